# Big integers: digits of pi by a spigot algorithm, factorials and powers.
def pi_digits(n):
    q, r, t, k, m, x = 1, 0, 1, 1, 3, 3
    out = []
    while len(out) < n:
        if 4 * q + r - t < m * t:
            out.append(m)
            q, r, m = 10 * q, 10 * (r - m * t), (10 * (3 * q + r)) // t - 10 * m
        else:
            q, r, t, k, m, x = q * k, (2 * q + r) * x, t * x, k + 1, (q * (7 * k + 2) + r * x) // (t * x), x + 2
    return out

digits = pi_digits(2600)
print("".join(str(d) for d in digits[:50]))
print(sum(digits))

f = 1
for i in range(1, 1400):
    f *= i
print(len(str(f)), f % 1000000007)

print(pow(3, 10000, 10 ** 30), (7 ** 5000) % 999999937)
