# The modules of this dialect: nimbex with const(), usys as sys, and
# built-in modules other than builtins and sys refuse new attributes.
import nimbex, sys, usys
from nimbex import const
N = const(7)
print(nimbex.__name__, nimbex.const(3), N, usys is sys)
print(sys.modules.get('nimbex'), sys.modules.get('usys'))
import array, collections, errno, gc, io, __future__
for m in (array, collections, errno, gc, io, __future__, nimbex):
    try:
        m.extra = 1
        print(m.__name__, 'took an attribute')
    except AttributeError:
        print(m.__name__, 'refused')
