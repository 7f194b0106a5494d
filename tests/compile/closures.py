# closures: cells, free variables passed through several levels, nonlocal
def make_counter():
    count = 0
    def inc(step=1):
        nonlocal count
        count += step
        return count
    return inc
c1 = make_counter()
c2 = make_counter()
print(c1(), c1(), c1(10), c2())
def outer():
    x = "x"
    def middle():
        def inner():
            return x
        return inner
    return middle()()
print(outer())
def late_binding():
    fns = []
    for i in range(3):
        fns.append(lambda: i)
    return [f() for f in fns]
print(late_binding())
def bind_default():
    return [(lambda i=i: i)() for i in range(3)]
print(bind_default())
def param_cell(a, b):
    def get():
        return a + b
    a = a * 10
    return get()
print(param_cell(1, 2))
def cell_before_assignment():
    def get():
        return v
    try:
        get()
    except NameError:
        print("free variable not yet bound")
    v = 1
    return get()
print(cell_before_assignment())
def nonlocal_chain():
    n = 0
    def a():
        def b():
            nonlocal n
            n += 1
        b()
        b()
    a()
    return n
print(nonlocal_chain())
def shadow():
    x = 1
    def inner():
        x = 2
        return x
    return inner(), x
print(shadow())
def closure_in_class_body():
    secret = 42
    class C:
        value = secret
        def get(self):
            return secret
    return C.value, C().get()
print(closure_in_class_body())
def many_cells():
    a, b, c, d = 1, 2, 3, 4
    def f():
        return a + b + c + d
    def g():
        return d - a
    return f(), g()
print(many_cells())
def star_args_cells(*args, **kw):
    def f():
        return args, sorted(kw)
    return f()
print(star_args_cells(1, 2, z=3))
def deleted_cell():
    v = 1
    def f():
        return v
    del v
    try:
        return f()
    except NameError:
        return "deleted"
print(deleted_cell())
def gen_closure(n):
    def g():
        for i in range(n):
            yield i * n
    return list(g())
print(gen_closure(3))
