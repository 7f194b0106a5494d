# The checks of relative imports and of __import__'s arguments.
try:
    from . import mod_a
except ImportError as e:
    print('ImportError', e)

cases = (
    ('', None, 0),
    ('mod_a', None, -1),
    ('mod_a', 5, 1),
    ('mod_a', {}, 1),
    ('mod_a', {'__name__': 5}, 1),
    ('sub', {'__name__': 'pkg.sub'}, 3),
    ('x', {'__name__': 'top'}, 1),
    ('', {'__name__': 'pkg', '__path__': 'pkg'}, 2),
)
for name, globals_, level in cases:
    try:
        __import__(name, globals_, None, None, level)
        print('imported', name)
    except ImportError as e:
        print('ImportError', e)
    except ValueError:
        print('ValueError')
    except TypeError:
        print('TypeError')

# A relative import resolved against given globals.
m = __import__('sub', {'__name__': 'pkg', '__path__': 'pkg'}, None, ('x',), 1)
print(m.x)
m = __import__('', {'__name__': 'pkg.sub'}, None, ('x',), 1)
print(m.pkg_value)
try:
    __import__('a..b')
except ImportError as e:
    print('ImportError', e)
