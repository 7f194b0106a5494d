x = 1 + 2 * 3
def f(a, *b, c=1, **d):
    return [x for x in a if x]
