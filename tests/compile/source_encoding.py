# Source text is UTF-8: a byte-order mark at the start is skipped, and bytes
# that are not UTF-8 are a SyntaxError wherever they stand.
import bom_module

print(bom_module.value, len(bom_module.value))
print(eval(b"\xef\xbb\xbf1 + 2"))
exec(b"\xef\xbb\xbfx = 'caf\xc3\xa9'\nprint(x, len(x))")
exec(b"x\xc3\xa9 = '\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf'\nprint(len(x\xc3\xa9))")

not_utf8 = [
    b"x = '\xc0\xaf'",  # overlong
    b"x = '\xe0\x80\xaf'",
    b"x = '\xed\xa0\x80'",  # an encoded surrogate
    b"x = '\xf4\x90\x80\x80'",  # beyond U+10FFFF
    b"x = '\xff'",
    b"a\x80 = 1",  # a continuation byte without its lead
    b"x\xff = 1",
    b"x = '\xe2\x82'",  # cut short
    b"x = '\xe2\x82",
    b"x = f'{a}\xfe'",  # f-string text and fields
    b"x = f'{a\xc0\xaf}'",
    b"x = 1\ny = 2\nz = '''\n\xe2'''",
]
for src in not_utf8:
    try:
        exec(src)
        print("accepted", src)
    except SyntaxError:
        print("SyntaxError")
