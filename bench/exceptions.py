# Exceptions: raising and catching in loops, custom exception classes, finally blocks.
class AppError(Exception):
    def __init__(self, code):
        super().__init__("app error")
        self.code = code

def parse(s):
    try:
        return int(s)
    except ValueError:
        return -1

def check(i):
    if i % 7 == 0:
        raise AppError(i)
    if i % 11 == 0:
        raise KeyError(i)
    return i

codes = 0
keys = 0
finals = 0
for i in range(400000):
    try:
        check(i)
    except AppError as e:
        codes += e.code
    except KeyError:
        keys += 1
    finally:
        finals += 1
print(codes, keys, finals)

vals = ["12", "x", "7", "", "300", "-5", "3.5"] * 6000
print(sum(sum(parse(v) for v in vals) for _ in range(8)))

d = {}
misses = 0
for i in range(300000):
    try:
        d[i % 100] += 1
    except KeyError:
        d[i % 100] = 1
        misses += 1
print(misses, sum(d.values()))
