# global and nonlocal declarations, local/global name resolution
g = "module"
def read_global():
    return g
def write_global():
    global g
    g = "changed"
def local_shadow():
    g = "local"
    return g
print(read_global(), local_shadow(), g)
write_global()
print(g)
def make_new_global():
    global brand_new
    brand_new = 1
make_new_global()
print(brand_new)
def unbound_local():
    try:
        print(g)
    except NameError:
        print("unbound local")
    g = 1
unbound_local()
def global_in_nested():
    def inner():
        global g
        g = "inner"
    inner()
    return g
print(global_in_nested(), g)
def global_del():
    global brand_new
    del brand_new
global_del()
try:
    brand_new
except NameError:
    print("global deleted")
# class scopes: names are not visible in methods; __class__, super()
x = "global x"
class A:
    x = "class x"
    y = x
    def m(self):
        return x
    def cls_name(self):
        return __class__.__name__
print(A.y, A().m(), A().cls_name(), A.__module__, A.__qualname__)
class Base:
    def hello(self, n):
        return "base" + str(n)
# class with star bases and keywords in the argument list
bases = (Base,)
class FromStar(*bases):
    pass
print(FromStar().hello(2), FromStar.__bases__ if False else issubclass(FromStar, Base))
class Empty():
    pass
print(type(Empty()).__name__)
# nonlocal on a name assigned later in the enclosing function
def later():
    def set_it():
        nonlocal v
        v = "set"
    v = None
    set_it()
    return v
print(later())
# names at module level are globals, comprehension walrus included
[zz := i for i in range(3)]
print(zz)
def func_walrus():
    [ww := i for i in range(4)]
    return ww
print(func_walrus())
