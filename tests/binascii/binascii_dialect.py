# What binascii does differently from CPython: its messages, unhexlify as
# bytes.fromhex (whitespace between digit pairs is skipped), a str's bytes
# taken as data where a buffer is read, and sep checked as by bytes.hex.
import binascii


def show(f, *args):
    try:
        print(repr(f(*args)))
    except Exception as e:
        print(type(e).__name__, e)


show(binascii.a2b_base64, "YWJ")
show(binascii.a2b_base64, "Y")
show(binascii.a2b_base64, "YWJjZ===")
show(binascii.b2a_base64, "text")
show(binascii.crc32, "x")
show(binascii.crc32, "")
show(binascii.unhexlify, "61 62\n63")
show(binascii.unhexlify, " 6162 ")
show(binascii.unhexlify, "616")
show(binascii.unhexlify, "6 1")
show(binascii.unhexlify, "zz")
show(binascii.hexlify, "ab")
show(binascii.hexlify, b"abc", "\u00e9")
show(binascii.hexlify, b"abc", 5)
show(binascii.a2b_base64, "YW\u00e9Jj")
show(binascii.hexlify, 5)
