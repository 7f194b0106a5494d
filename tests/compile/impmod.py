# fixture module for imports.py
value = 10
_private = 1
def double(x):
    return 2 * x
class Thing:
    kind = "thing"
