# Integer loops: a sieve, a digit-sum loop and a collatz search.
def sieve(n):
    flags = [True] * (n + 1)
    flags[0] = flags[1] = False
    i = 2
    while i * i <= n:
        if flags[i]:
            for j in range(i * i, n + 1, i):
                flags[j] = False
        i += 1
    return sum(1 for f in flags if f)

def digit_sums(n):
    total = 0
    for i in range(n):
        while i:
            total += i % 10
            i //= 10
    return total

def collatz_longest(limit):
    best, best_len = 1, 1
    for start in range(1, limit):
        n, length = start, 1
        while n != 1:
            n = n // 2 if n % 2 == 0 else 3 * n + 1
            length += 1
        if length > best_len:
            best, best_len = start, length
    return best, best_len

print([sieve(50000) for _ in range(6)])
print(digit_sums(300000))
print(collatz_longest(30000))
