# import forms: plain, dotted, as, from, relative (in the fixtures), star
import impmod
print(impmod.value, impmod.double(4), impmod.Thing.kind)
import impmod as im
print(im is impmod)
from impmod import double, value as v, Thing
print(double(5), v, Thing.kind)
import imppkg.leaf
print(imppkg.pkg_value, imppkg.leaf.info())
import imppkg.inner.deep as dp
print(dp.where, dp.pkg_value, dp.leaf_name)
from imppkg import leaf
print(leaf.name)
from imppkg.inner import deep
print(deep is dp)
from impmod import (
    value,
    double as dbl,
)
print(value, dbl(1))
from impmod import *
print(Thing.kind, "_private" in dir())
def importer():
    import impmod as local_mod
    from impmod import value as local_value
    return local_mod.value + local_value
print(importer(), "local_mod" in dir())
try:
    import no_such_module_here
except ImportError:
    print("ImportError")
try:
    from impmod import no_such_name
except ImportError:
    print("ImportError from")
