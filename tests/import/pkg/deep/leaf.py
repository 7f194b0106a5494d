# Two levels up from pkg.deep.leaf is pkg.
from .. import sub
from ..sub import x as up_x
name = __name__
