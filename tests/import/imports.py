# Importing module files, packages and their submodules.
import sys

import mod_a
print(mod_a.value, mod_a.double(4), mod_a.__name__)
import mod_a
import mod_a as again
print(again is mod_a, sys.modules['mod_a'] is mod_a)
from mod_a import value, double as dbl
print(value, dbl(5))

import pkg.sub
print(pkg.pkg_value, pkg.sub.x, pkg.sub is sys.modules['pkg.sub'], 'pkg' in sys.modules)
from pkg import sub
print(sub is pkg.sub)
from pkg.sub import x
print(x)

import pkg.rel
print(pkg.rel.y, pkg.rel.sub is pkg.sub, pkg.rel.leaf.name, pkg.rel.leaf.up_x)
print(pkg.deep.leaf.sub is pkg.sub)

# A folder without __init__.py: an empty package whose submodules import.
import nspkg.inner
print(nspkg.inner.z)
from nspkg import inner
print(inner is nspkg.inner)

# A module that raises while loading is not kept, and loads again next time.
for attempt in range(2):
    try:
        import raises_on_import
    except ValueError as e:
        print('ValueError', e, 'raises_on_import' in sys.modules)

# Module-level __getattr__ answers names the module does not define.
import mod_getattr
print(mod_getattr.defined, mod_getattr.other)
# Called as methods: a function of the module, a name its __getattr__ makes.
print(mod_getattr.defined.upper(), mod_getattr.__getattr__("called"), mod_getattr.other.split(" "))

# The source file wins over a compiled file of the same name.
import both
print(both.where)

# Missing modules and submodules of modules that are not packages.
for name in ('no_such_module', 'mod_a.nothing', 'pkg.nothing'):
    try:
        __import__(name)
    except ImportError:
        print('ImportError', name)

# __import__ returns the top module, or the last one with a fromlist.
print(__import__('pkg.sub') is pkg, __import__('pkg.sub', None, None, ('x',)) is pkg.sub)

# Names stored in builtins are seen by every module.
import builtins
builtins.shared_by_builtins = 'shared'
import uses_builtin
print(uses_builtin.get(), shared_by_builtins)
