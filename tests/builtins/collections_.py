# Built-ins over iterables: min, max, sorted, all, any, iter, next.
print(min(3, 1, 2), max(3, 1, 2), min([5, 4, 6]), max('hello'), min('b', 'a', 'c'))
print(max([1, 3, 3]), min([], default=0), max([], default='none'), max([7], default=0))
print(min([3, -4, 2], key=abs), max(['aa', 'b', 'ccc'], key=len), max([(1, 'a'), (1, 'b')], key=lambda p: p[0]))
print(max(1, 2, key=lambda x: -x), min((x for x in [4, 2, 8])))
a, b = [1], [1]
print(max([a, b]) is a, min([a, b]) is a)
print(sorted([3, 1, 2]), sorted('cba'), sorted([3, 1, 2], reverse=True), sorted(['bb', 'a', 'ccc'], key=len))
print(sorted({3: 'x', 1: 'y'}), sorted((2, 1)), sorted([]), sorted(range(5), key=lambda x: -x))
print(all([]), all([1, 2]), all([1, 0]), any([]), any([0, 0]), any([0, 3]))
print(all(x > 0 for x in [1, 2]), any(x > 1 for x in [1, 2]))
seen = []
def noisy(x):
    seen.append(x)
    return x
print(all(noisy(x) for x in [1, 0, 2]), any(noisy(x) for x in [0, 5, 6]), seen)
it = iter([1, 2])
print(next(it), next(it), next(it, 'end'))
try:
    next(it)
except StopIteration:
    print('StopIteration')
it = iter('ab')
print(next(it), list(it))
print(callable(len), callable(1), callable(lambda: 0), callable(int), callable('x'))
