# pow(base, exp, mod): negative exponents raise the modular inverse; a base
# that shares a factor with the modulus has none.
def show(b, e, m):
    try:
        r = pow(b, e, m)
    except ValueError as ex:
        r = "ValueError: %s" % ex
    print("pow(%d, %d, %d) =" % (b, e, m), r)


for b, e, m in [(3, -1, 7), (3, -1, -7), (-3, -1, 7), (-3, -1, -7), (2, -1, 5), (2, -5, 13), (10, -3, 2**31 - 1),
                (3, -1, 1), (0, -1, 1), (5, -2, -1), (0, -1, 7), (2, -1, 4), (6, -1, -9), (7, -1, 7), (-14, -2, 21),
                (1, -1, 2), (-1, -1, 2), (2**64 + 1, -1, 2**61 - 1), (3**70, -7, -(2**89 - 1)), (2**100, -1, 2**64),
                (12345678901234567890, -(2**40), 10**20 + 39), (-5**60, -3, 2**31 - 1), (2**30, -1, -2**31 + 1),
                (7, 0, -5), (7, -0, 5), (0, 3, 7)]:
    show(b, e, m)
# The inverse times the base is 1 modulo the modulus.
for m in (97, 2**31 - 1, 2**61 - 1, 10**30 + 57):
    for b in (2, 3, 2**40 + 5, -17):
        inv = pow(b, -1, m)
        print(m, b, inv, (inv * b) % m == 1, 0 <= inv < m)
