# Imported by the recursion tests: takes itself out of sys.modules and
# imports itself again, so each import starts the next.
import sys

del sys.modules[__name__]
import reimport_self
