# List slicing: copies, strided reads, slice assignment that grows and
# shrinks, deletion of ranges, rotations, windows and chunking on lists;
# plain slices of tuples and strings.


def rotate(seq, k):
    k %= len(seq)
    return seq[k:] + seq[:k]


def windows(seq, width):
    return [seq[i:i + width] for i in range(len(seq) - width + 1)]


def work(n):
    data = list(range(n))
    total = 0
    for k in range(1, 40):
        r = rotate(data, k * 7)
        total += r[0] + r[-1] + len(r[::k]) + sum(r[k:k + 5])
        evens = data[::2]
        odds = data[1::2]
        total += evens[-1] - odds[0] + len(data[::-k])
    m = data[:]
    for k in range(200):
        m[k:k + 3] = [k, k, k, k]
        del m[k + 1:k + 2]
        m[-5:] = m[-3:]
        total += len(m)
    w = windows(data[:300], 16)
    total += sum(x[0] + x[-1] for x in w)
    chunks = [data[i:i + 64] for i in range(0, n, 64)]
    total += sum(len(c) for c in chunks)
    t = tuple(data[:500])
    total += sum(t[100:200]) - sum(t[-50:]) + len(t[3:-3] + t[:10])
    s = "abcdefghijklmnopqrstuvwxyz" * 20
    for k in range(1, 60):
        total += len(s[k:-k]) + len(s[:k] + s[-k:]) + ord(s[-k])
    r = data[:]
    r[10:-10] = r[-20:10:-3]
    total += r[10] + r[11] + r[-11] + len(r)
    return total


result = 0
for rep in range(220):
    result += work(2000 + rep * 25)
print(result)
