# Iterator objects where this system has its own rules and texts.
def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

# Iterators print by their type name; built-in container iterators are all "iterator".
print(enumerate([]), filter(None, []), map(abs, []), zip(), reversed([1]))
print(type(iter([])).__name__, type(iter(())).__name__, type(iter("")).__name__, type(iter(range(2))).__name__)
print(type(iter(b"")).__name__, type(iter({1})).__name__, type(iter(bytearray(1))).__name__)

# iter() takes one argument: there is no callable-and-sentinel form.
show(lambda: iter(lambda: 0, 0))
show(lambda: iter(5))
show(lambda: next([1]))
show(lambda: next(iter([]), 1, 2))

# The __getitem__ fallback ends only on exactly IndexError or StopIteration.
class MyIndexError(IndexError):
    pass

class Items:
    def __init__(self, n, exc):
        self.n = n
        self.exc = exc
    def __getitem__(self, i):
        if i >= self.n:
            raise self.exc("at %d" % i)
        return i

print(list(Items(3, IndexError)), list(Items(2, StopIteration)))
show(lambda: list(Items(2, MyIndexError)))
show(lambda: list(Items(1, KeyError)))

# Argument rules of the adaptors.
show(lambda: enumerate())
show(lambda: enumerate([1], "0"))
show(lambda: list(enumerate([1], start=1.5)))
show(lambda: filter(None))
show(lambda: map(abs))
show(lambda: reversed())
show(lambda: reversed([1], [2]))
show(lambda: reversed(5))
show(lambda: zip([1], 5))
