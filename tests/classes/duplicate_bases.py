# A class cannot name the same base twice, whichever way it is created; a
# rejected class leaves its bases as they were.


class A:
    pass


class B(A):
    pass


def attempt(label, make):
    try:
        cls = make()
        print(label, "->", cls.__name__, [b.__name__ for b in cls.__bases__])
    except TypeError as e:
        print(label, "-> TypeError:", e)


def statement_form():
    class C(A, A):
        pass
    return C


def three_bases():
    class C(A, B, A):
        pass
    return C


attempt("class C(A, A)", statement_form)
attempt("class C(A, B, A)", three_bases)
attempt("type(A, A)", lambda: type("C", (A, A), {}))
attempt("type(int, int)", lambda: type("C", (int, int), {}))
attempt("type(object, object)", lambda: type("C", (object, object), {}))
attempt("type(B, A)", lambda: type("C", (B, A), {"x": 1}))
attempt("type(A)", lambda: type("C", (A,), {}))

# A was not marked as subclassed by the rejected classes: special methods can
# still be added to a fresh class used only in a rejected creation.


class Fresh:
    pass


attempt("type(Fresh, Fresh)", lambda: type("C", (Fresh, Fresh), {}))
Fresh.__setattr__ = lambda self, name, value: print("set", name, value)
Fresh().v = 5
