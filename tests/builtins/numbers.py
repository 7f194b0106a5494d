# Numeric and text built-ins.
print(abs(-5), abs(7), abs(-2 ** 40), abs(True))
print(divmod(17, 5), divmod(-17, 5), divmod(17, -5), divmod(2 ** 70, 7))
print(pow(2, 10), pow(2, 100), pow(3, 4, 5), pow(2, 100, 1000), pow(-7, 3, 10), pow(5, 2, None))
for n in (0, 1, -1, 10, -10, 255, 2 ** 40, -(2 ** 40)):
    print(bin(n), oct(n), hex(n))
print(chr(65), chr(0xe9), chr(0x20ac), chr(0x1f600), chr(0), ord('A'), ord('\u00e9'), ord('\U0001f600'))
print(ord(b'a'), ord(bytearray(b'z')), [chr(i) for i in range(97, 100)])
for v in (25, 35, 15, -25, 1234, 5, 50, 150, 250, -150, 2 ** 70 + 5):
    print(v, round(v, -1), round(v, -2), round(v, 0), round(v), round(v, 3))
print(round(True), round(2 ** 80, -20))
# Far coarser than the value: 0, without computing 10 ** 10 ** 6.
print([round(v, n) for v in (12345, -2 ** 70, 7 ** 60, 5 * 10 ** 40) for n in (-40, -41, -10 ** 6)])
print(sum([]), sum([1, 2, 3]), sum([[1], [2]], []), sum((1, 2), 10), sum(range(101)))
print(hash(5) == hash(5), hash(-1) == hash(-1), hash('a') == hash('a'))
print(repr('a\nb'), repr(b'\x00'), repr([1, 'x', None]), repr(()), repr({1: 'y'}))
print(len('abc'), len([1, 2]), len({}), len(b'xy'), len(range(10)))
print(id(None) == id(None), id([]) != 0)
