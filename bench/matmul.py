# Matrix product over lists of lists: the triple loop with indexes, the
# row-by-column form over a transposed copy, integer and float matrices,
# and a matrix power by repeated squaring (kept small by a modulus).


def make(n, m, seed):
    rows = []
    for i in range(n):
        row = []
        for j in range(m):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            row.append((seed >> 16) % 10)
        rows.append(row)
    return rows


def mul_indexed(a, b):
    n, m, p = len(a), len(b), len(b[0])
    c = [[0] * p for _ in range(n)]
    for i in range(n):
        ai = a[i]
        ci = c[i]
        for k in range(m):
            aik = ai[k]
            bk = b[k]
            for j in range(p):
                ci[j] += aik * bk[j]
    return c


def mul_transposed(a, b):
    bt = [list(col) for col in zip(*b)]
    out = []
    for row in a:
        out_row = []
        for col in bt:
            s = 0
            for x, y in zip(row, col):
                s += x * y
            out_row.append(s)
        out.append(out_row)
    return out


def mat_pow_mod(a, e, mod):
    n = len(a)
    result = [[int(i == j) for j in range(n)] for i in range(n)]
    while e:
        if e & 1:
            result = [[x % mod for x in row] for row in mul_indexed(result, a)]
        a = [[x % mod for x in row] for row in mul_indexed(a, a)]
        e >>= 1
    return result


for seed in range(4):
    a = make(80, 80, 1 + seed)
    b = make(80, 80, 2 + seed)
    c1 = mul_indexed(a, b)
    c2 = mul_transposed(a, b)
    print(c1 == c2, sum(map(sum, c1)), c1[7][11])
f = [[x / 8.0 for x in row] for row in make(30, 30, 3)]
g = mul_indexed(f, f)
print("%.1f" % sum(map(sum, g)))
p = mat_pow_mod(make(24, 24, 4), 10 ** 6, 10007)
print(sum(map(sum, p)), p[0][:4])
