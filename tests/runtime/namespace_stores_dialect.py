# A module's namespace that is a constant table refuses stores, also the
# repeated store of a name it holds.
import sys

for _ in range(2):
    try:
        exec("version = 1", {}, sys.__dict__)
    except TypeError:
        print("TypeError")
print(type(sys.version).__name__)
