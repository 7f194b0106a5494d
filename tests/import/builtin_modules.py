# Every module built into the core: its name, and the special ones at work.
from __future__ import annotations
import array, builtins, collections, errno, gc, io, sys
import __main__
import __future__
for m in (array, builtins, collections, errno, gc, io, sys, __main__, __future__):
    print(m.__name__, type(m).__name__)
print(__future__.annotations is not None)

# __main__ is the running program's namespace, both ways.
x = 5
__main__.y = 6
print(__main__.x, y, __main__.__dict__ is globals())
del __main__.x
print('x' in globals())

# builtins takes new names, seen as globals everywhere; sys.path is replaceable.
builtins.everywhere = 'seen'
print(everywhere)
del builtins.everywhere
print('everywhere' in dir(builtins))
saved = sys.path
sys.path = ['x']
print(sys.path)
sys.path = saved
