# Sorting, with and without keys: list.sort and sorted over ints, strings,
# tuples and records, with key functions (lambdas, a method, len), reverse
# order and already ordered input. Ties in the keys are broken inside the
# key or left out of the checksum, which reads the sequence of keys.


class Record:
    def __init__(self, ident, name, age, score):
        self.ident = ident
        self.name = name
        self.age = age
        self.score = score

    def rank(self):
        return (-self.score, self.name, self.ident)


def lcg_values(n, seed, mod):
    out = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((seed >> 8) % mod)
    return out


def digest(seq):
    h = 0
    for x in seq:
        h = (h * 31 + hash(x) % 1000003) % 1000000007 if isinstance(x, int) else (h * 31 + len(x)) % 1000000007
    return h


def plain_sorts(rep):
    nums = lcg_values(5000, 7 + rep, 1000000)
    a = sorted(nums)
    b = sorted(nums, reverse=True)
    c = nums[:]
    c.sort()
    c.sort()  # sorting sorted data
    words = ["w%x" % v for v in nums[:3000]]
    words.sort()
    pairs = [(v % 100, v) for v in nums[:3000]]
    pairs.sort()
    return (a[0], a[-1], a[2500], b[0], c == a, words[0], words[-1],
            pairs[0], pairs[-1], digest(a[::50]))


def key_sorts(rep):
    vals = lcg_values(3000, 11 + rep, 100000)
    names = ["n%d" % (v % 997) for v in vals]
    recs = [Record(i, names[i], vals[i] % 90, vals[i] % 1000) for i in range(len(vals))]
    by_age = sorted(recs, key=lambda r: r.age)
    by_rank = sorted(recs, key=Record.rank)
    by_name_len = sorted(names, key=len, reverse=True)
    by_last = sorted(vals, key=lambda v: (v % 10, v))
    recs.sort(key=lambda r: (r.age, -r.score, r.ident), reverse=True)
    return ([r.age for r in by_age[::300]], by_rank[0].ident, by_rank[-1].ident,
            len(by_name_len[0]), len(by_name_len[-1]), by_last[:3], by_last[-1],
            recs[0].ident, recs[-1].ident)


for rep in range(26):
    p = plain_sorts(rep)
    k = key_sorts(rep)
print(p)
print(k)
