# Pi digits: the streaming spigot over linear fractional transformations,
# all in big integers. Prints the digits ten to a line with a running count,
# as the classic program does, then a digest of the whole string.


def compose(a, b):
    aq, ar, as_, at = a
    bq, br, bs, bt = b
    return (aq * bq, aq * br + ar * bt, as_ * bq + at * bs, as_ * br + at * bt)


def extract(z, x):
    q, r, s, t = z
    return (q * x + r) // (s * x + t)


def pi_digits(count):
    z = (1, 0, 0, 1)
    k = 1
    out = []
    while len(out) < count:
        y = extract(z, 3)
        if y == extract(z, 4):
            out.append(y)
            z = compose((10, -10 * y, 0, 1), z)
        else:
            z = compose(z, (k, 4 * k + 2, 0, 2 * k + 1))
            k += 1
    return out


digits = pi_digits(2400)
text = "".join(str(d) for d in digits)
for i in range(0, 50, 10):
    print("%s\t:%d" % (text[i:i + 10], i + 10))
print(len(text), sum(digits), text[-20:], int(text[-300:]) % 1000000007)
