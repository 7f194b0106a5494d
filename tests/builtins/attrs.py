# getattr, setattr, delattr, hasattr, dir, globals, locals, isinstance.
class Point:
    def __init__(self, x):
        self.x = x

    def get(self):
        return self.x

p = Point(3)
print(getattr(p, 'x'), getattr(p, 'y', None), getattr(p, 'get')(), hasattr(p, 'x'), hasattr(p, 'y'))
setattr(p, 'y', 4)
print(p.y, hasattr(p, 'y'))
delattr(p, 'y')
print(hasattr(p, 'y'))
try:
    getattr(p, 'missing')
except AttributeError:
    print('AttributeError')
print(getattr([], 'append') is not None, getattr(1, 'no_such', 'no'))

class Prop:
    @property
    def bad(self):
        raise ValueError('from the property')

    @property
    def fine(self):
        return 'fine'

q = Prop()
print(hasattr(q, 'fine'))
try:
    hasattr(q, 'bad')
except ValueError as e:
    print('ValueError', e)

module_name = 'value'
names = sorted(dir())
print('module_name' in names, 'Point' in names, 'p' in names)
print(globals()['module_name'], globals() is locals())

g = globals()
g['made_here'] = 7
print(made_here)
print(isinstance(1, int), isinstance('s', (int, str)), isinstance(p, Point), issubclass(int, (str, list)))
print('append' in dir([]), 'get' in dir(p), 'x' in dir(p))
