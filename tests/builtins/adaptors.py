# The iterator adaptors and the builtins that take iterables.
print(list(enumerate("abc")), list(enumerate([5, 6], start=10)))
print(list(zip([1, 2, 3], "ab")), list(zip()), list(zip(range(3), range(10, 13), "xyz")))
print(list(map(abs, [-1, 2, -3])), list(map(lambda a, b: a * b, [1, 2, 3], [4, 5])))
print(list(filter(None, [0, 1, "", "x", None, [], [0]])), list(filter(lambda x: x % 2, range(7))))
print(list(reversed([1, 2, 3])), list(reversed(range(5))), "".join(reversed("abc")))
pairs = dict(zip("abc", range(3)))
print(sorted(pairs.items()), sum(v for k, v in pairs.items()))
it = enumerate(map(str, filter(lambda x: x > 1, [1, 2, 3])))
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print("stopped")

class Countdown:
    def __init__(self, n):
        self.n = n

    def __reversed__(self):
        return iter(range(1, self.n + 1))

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        return self.n - i

print(list(reversed(Countdown(3))), list(Countdown(3)))
print(format(255, "#x"), format(3.5, ">8"), format("ab", "^6"), format(12345678, ","))
print("{:>6}|{:<6}|{:^6}".format(1, "a", "bc"), "%5.2f|%-4d|%s" % (3.25, 7, [1]))
