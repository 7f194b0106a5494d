# Relative imports inside a package.
from . import sub
from .sub import x
from . import deep
from .deep import leaf
y = x + 1
