# Making instances: __init__ in the class, in a base or nowhere, __new__ in
# a class or a base, __init__ returning something, several bases, native
# bases, and arguments the __init__ does not take.


class Plain:
    pass


class WithInit:
    def __init__(self, a, b=2):
        self.ab = (a, b)


class Inherits(WithInit):
    pass


class Deeper(Inherits):
    def __init__(self):
        super().__init__(10)
        self.deep = True


class Made:
    def __new__(cls, *args):
        o = super().__new__(cls)
        o.made_with = args
        return o

    def __init__(self, *args):
        self.inited = len(args)


class MadeChild(Made):
    pass


class Other:
    def __new__(cls):
        return 42


class Left:
    def __init__(self):
        self.side = "left"


class Right:
    def __init__(self):
        self.side = "right"


class Both(Left, Right):
    pass


class Numbers(list):
    def __init__(self, n):
        super().__init__(range(n))


class Returns:
    def __init__(self):
        return 1


p = Plain()
print(type(p).__name__, WithInit(1).ab, WithInit(1, 3).ab, Inherits(5).ab)
d = Deeper()
print(d.ab, d.deep)
m = Made(1, 2)
print(m.made_with, m.inited, MadeChild(3).made_with, MadeChild(3).inited)
print(Other(), Both().side, Numbers(4), len(Numbers(3)))
for make in (lambda: Returns(), lambda: WithInit(), lambda: WithInit(1, 2, 3)):
    try:
        make()
        print("made")
    except TypeError:
        print("TypeError")
WithInit.__init__ = lambda self: setattr(self, "ab", "replaced")
print(WithInit().ab, Inherits().ab)
