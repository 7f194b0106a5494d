# binascii's conversions and CRC-32, where the dialect and CPython agree.
import binascii


def lcg_bytes(seed, n):
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 75 + 74) % 65537
        out[i] = x & 0xFF
    return bytes(out)


def attempt(f, *args, **kw):
    try:
        return f(*args, **kw)
    except ValueError:
        return "ValueError"
    except TypeError:
        return "TypeError"


# hexlify with and without a separator, over every buffer kind.
for data in [b"", b"\x00", b"abc", bytearray(b"\xff\x10"), memoryview(b"xyz")[1:], bytes(range(0, 256, 37))]:
    print(binascii.hexlify(data), binascii.hexlify(data, "-"), binascii.hexlify(data, b":"))
for sep in ["--", "", b"ab"]:
    print(repr(sep), attempt(binascii.hexlify, b"abc", sep))

# unhexlify: both cases of digits, str and bytes-like input; bad digits.
for text in ["", "6162", b"4A4b", bytearray(b"00ff"), "DEADbeef", "6", "616", "zz", "6g"]:
    print(repr(text), attempt(binascii.unhexlify, text))
for n in range(0, 40, 7):
    data = lcg_bytes(n, n)
    print(n, binascii.unhexlify(binascii.hexlify(data)) == data)

# b2a_base64: every length of remainder, with and without the newline.
for n in range(12):
    data = lcg_bytes(n + 1, n)
    print(n, binascii.b2a_base64(data), binascii.b2a_base64(data, newline=False))
print(binascii.b2a_base64(bytearray(b"board")), binascii.b2a_base64(memoryview(b"pins")))
print(binascii.b2a_base64(bytes(range(256)), newline=False)[-12:])
print(attempt(binascii.b2a_base64, b"ab", False))

# a2b_base64: padding, pads that end the data, skipped characters, errors.
for text in ["", "YQ==", "YQ=", "YQ", "YWI=", "YWI", "YWJj", "YWJjZA==", "Y W J j", "YW\nJj\n", "YQ==YWJj",
             "YQ=A=", "YQ=!=", "=YQ==", "YQ===", "YWI=x", "Y", "YWJjZ", "!!!", "====", "YW=I=", "YWJj=",
             "YWJjZA=", "YWJjZA=!=", b"YWJj", bytearray(b"YQ=="), "a-b_c"]:
    print(repr(text), attempt(binascii.a2b_base64, text))

# Generated text over the alphabet, pads and skipped characters.
chars = "AQgw+/=  \n!-"
x = 11
for i in range(120):
    n = i % 9 + 1
    s = ""
    for k in range(n):
        x = (x * 75 + 74) % 65537
        s += chars[x % len(chars)]
    print(repr(s), attempt(binascii.a2b_base64, s))

# Round trips.
for n in [0, 1, 2, 3, 57, 58, 200]:
    data = lcg_bytes(n + 3, n)
    print(n, binascii.a2b_base64(binascii.b2a_base64(data)) == data)

# crc32: known values, start values of every size and sign, chaining.
print(binascii.crc32(b"123456789"), hex(binascii.crc32(b"123456789")), binascii.crc32(b""))
for start in [0, 1, 0xFFFFFFFF, -1, 2**31, 2**32 + 5, -2**40, 12345678901234567890]:
    print(start, binascii.crc32(b"board", start), binascii.crc32(b"", start))
data = lcg_bytes(99, 1000)
whole = binascii.crc32(data)
print(whole, all(binascii.crc32(data[k:], binascii.crc32(data[:k])) == whole for k in range(0, 1001, 37)))
print(binascii.crc32(bytearray(b"abc")), binascii.crc32(memoryview(b"xabc")[1:]), binascii.crc32(b"\x00" * 64))
for args in [("x",), (b"x", "1"), (b"x", 1.5), (1,), (None,)]:
    print(attempt(binascii.crc32, *args))
print(attempt(binascii.b2a_base64, "text"), attempt(binascii.b2a_base64, 5))
