# Prime sieve on a bytearray: Eratosthenes over flags for every number and
# over flags for the odd numbers only, then counts, twin primes, prime gaps
# and a segmented sieve over a window far from zero.


def sieve_loop(n):
    flags = bytearray(n + 1)
    flags[0] = flags[1] = 1
    i = 2
    while i * i <= n:
        if not flags[i]:
            for j in range(i * i, n + 1, i):
                flags[j] = 1
        i += 1
    return flags


def sieve_odds(n):
    # flags[k] stands for 2k + 1
    half = (n + 1) // 2
    flags = bytearray(half)
    flags[0] = 1
    k = 1
    while (2 * k + 1) * (2 * k + 1) <= n:
        if not flags[k]:
            p = 2 * k + 1
            for j in range((p * p) // 2, half, p):
                flags[j] = 1
        k += 1
    return flags


def primes_from(flags):
    return [i for i in range(len(flags)) if not flags[i]]


def segment(lo, hi, small):
    flags = bytearray(hi - lo)
    for p in small:
        if p * p >= hi:
            break
        start = max(p * p, (lo + p - 1) // p * p)
        for j in range(start, hi, p):
            flags[j - lo] = 1
    return [lo + i for i in range(hi - lo) if not flags[i]]


for rep in range(24):
    n = 60000 + 2003 * rep
    a = sieve_loop(n)
    b = sieve_odds(n)
    primes = primes_from(a)
    odd_count = sum(1 for f in b if not f)
    a = b = None
    twins = sum(1 for i in range(len(primes) - 1) if primes[i + 1] - primes[i] == 2)
    gap = max(primes[i + 1] - primes[i] for i in range(len(primes) - 1))
    window = segment(10 ** 9 + rep * 10 ** 6, 10 ** 9 + rep * 10 ** 6 + 30000, primes)
    if rep % 6 == 0:
        print(odd_count + 1 == len(primes), len(primes), primes[-1], sum(primes) % 1000003,
              twins, gap, len(window), window[0], window[-1])
