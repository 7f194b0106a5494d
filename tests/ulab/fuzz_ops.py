# Random sequences of array operations (a fixed seed, so a failure repeats):
# each ends in a result or a clean ValueError, IndexError, TypeError or
# MemoryError; anything else is printed. The sanitizer build runs this too.
import random
from ulab import numpy as np

random.seed(23)
DTYPES = [np.uint8, np.int8, np.uint16, np.int16, np.float, np.bool]
CLEAN = (ValueError, IndexError, TypeError, MemoryError, ZeroDivisionError, OverflowError)


def rnd_shape():
    return tuple(random.randint(0, 4) for _ in range(random.randint(0, 4)))


def rnd_array():
    shape = rnd_shape()
    n = 1
    for d in shape:
        n *= d
    a = np.array([random.randint(-300, 300) for _ in range(n)], dtype=random.choice(DTYPES))
    return a.reshape(shape) if shape else a


def rnd_index(a):
    parts = []
    for _ in range(random.randint(1, 5)):
        k = random.randint(0, 5)
        if k == 0:
            parts.append(random.randint(-6, 6))
        elif k == 1:
            parts.append(slice(random.choice([None, -7, -1, 0, 2, 9]), random.choice([None, -3, 0, 3, 10]),
                               random.choice([None, -3, -1, 1, 2])))
        elif k == 2:
            parts.append([random.randint(-5, 5) for _ in range(random.randint(0, 3))])
        elif k == 3:
            return a > random.randint(-5, 5)
        else:
            parts.append(slice(None))
    return parts[0] if len(parts) == 1 else tuple(parts)


def scalar():
    return random.choice([0, 1, -1, 3, 255, 256, -129, 70000, 2.5, -0.5, True])


OPS = [
    lambda a, b: a + b, lambda a, b: a - b, lambda a, b: a * b, lambda a, b: a / b, lambda a, b: a // b,
    lambda a, b: a % b, lambda a, b: a ** scalar(), lambda a, b: a & b, lambda a, b: a | b, lambda a, b: a ^ b,
    lambda a, b: a << 2, lambda a, b: a >> 1, lambda a, b: a < b, lambda a, b: a == b, lambda a, b: a != b,
    lambda a, b: a + scalar(), lambda a, b: scalar() - a, lambda a, b: -a, lambda a, b: abs(a), lambda a, b: ~a,
    lambda a, b: a[rnd_index(a)], lambda a, b: a.T, lambda a, b: a.flatten(), lambda a, b: a.reshape(rnd_shape()),
    lambda a, b: a.reshape((-1,)), lambda a, b: a.tobytes(), lambda a, b: a.tolist(), lambda a, b: a.copy(),
    lambda a, b: np.sum(a, axis=random.choice([None, 0, 1, -1, 4])),
    lambda a, b: np.max(a, axis=random.choice([None, 0, -1])), lambda a, b: np.argmin(a),
    lambda a, b: np.std(a, axis=random.choice([None, 0])), lambda a, b: np.cumsum(a, axis=random.choice([None, 0])),
    lambda a, b: np.diff(a, n=random.randint(0, 3)), lambda a, b: np.sort(a, axis=random.choice([None, 0, -1])),
    lambda a, b: np.argsort(a), lambda a, b: np.clip(a, -3, 7), lambda a, b: np.where(a > 0, a, b),
    lambda a, b: np.concatenate((a, b), axis=random.choice([0, 1, -1])), lambda a, b: np.dot(a, b),
    lambda a, b: np.sin(a), lambda a, b: np.sqrt(a), lambda a, b: np.around(a, decimals=random.randint(-2, 2)),
    lambda a, b: np.frombuffer(a.tobytes(), dtype=random.choice(DTYPES), offset=random.randint(-1, 5)),
    lambda a, b: np.convolve(a, b), lambda a, b: np.interp(a, b, b), lambda a, b: np.polyval(a, b),
    lambda a, b: np.fft.fft(a), lambda a, b: np.linalg.inv(a), lambda a, b: np.linalg.det(a),
    lambda a, b: np.linalg.qr(a), lambda a, b: np.linalg.cholesky(a), lambda a, b: memoryview(a),
    lambda a, b: [x for x in a], lambda a, b: len(a), lambda a, b: bool(a),
]


def store(a, b):
    a[rnd_index(a)] = random.choice([b, scalar()])
    return a


def inplace(a, b):
    a += b
    return a


OPS.append(store)
OPS.append(inplace)

pool = [rnd_array() for _ in range(4)]
for step in range(700):
    a, b = random.choice(pool), random.choice(pool)
    try:
        r = random.choice(OPS)(a, b)
    except CLEAN:
        continue
    except Exception as e:
        print("step", step, type(e).__name__, e)
        continue
    if isinstance(r, np.ndarray) and r.size < 200:
        pool[random.randint(0, 3)] = r
    if random.randint(0, 9) == 0:
        pool[random.randint(0, 3)] = rnd_array()
print("done")
