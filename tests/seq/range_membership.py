# Membership in ranges: ints are placed arithmetically (also near the 32-bit
# limits and for big ints), other values are compared item by item.
cases = [range(10), range(3, 20, 4), range(20, 3, -4), range(0), range(5, 5), range(-10, 10, 3),
         range(2**31 - 10, 2**31 - 1, 3), range(-2**31 + 1, 2**31 - 1, 1000000007), range(10, -10, -1)]
vals = [-11, -10, -3, -1, 0, 1, 2, 3, 7, 9, 10, 11, 19, 20, 2**30, 2**31 - 4, 2**31 - 1, 2**31, -2**31, 2**64, -2**64,
        True, False, 2.0, 3.5, "3", None]
for r in cases:
    print(r, "".join("1" if v in r else "0" for v in vals), "".join("1" if v not in r else "0" for v in vals))
print(10**9 in range(2**31 - 1), 10**9 + 1 in range(0, 2**31 - 1, 2), -1 in range(2**31 - 1))
