# Built-in modules that files cannot replace, and those that they can.
import sys
import gc
print(sys.__name__, gc.__name__, hasattr(sys, 'modules'))

# io is extensible: the file beside the script takes precedence.
import io
print(io.StringIO)
print('io' in sys.modules)

# With an empty sys.path loaded file modules are ignored and the built-in is used.
saved = sys.path
sys.path = []
import io
print(io.StringIO)
sys.path = saved
import io
print(io.StringIO)

# errno has no file here: the built-in one.
import errno
print(errno.ENOENT, errno.errorcode[errno.EINVAL], errno.__name__)
import usys
print(usys is sys)

# Entries of sys.path that are not text are skipped.
sys.path = [5, None, '']
del sys.modules['io']
import io
print(io.StringIO)

# Module objects print with their file when they have one.
print(sys)
print(repr(io)[:22])
import builtins
print(builtins, type(builtins).__name__)
try:
    sys.version = 'x'
except AttributeError:
    print('AttributeError')
try:
    gc.collect = None
except AttributeError:
    print('AttributeError')
