# Stream behaviour where the system has its own rules: errors as OSError
# numbers, the write(buf, off, len) form, the console objects.
import io
import sys

s = io.BytesIO(b'abc')
try:
    s.seek(-1)
except OSError as e:
    print('OSError', e.args[0])
s.seek(2)
try:
    s.seek(1, 7)
except OSError as e:
    print('OSError', e.args[0])
# Every operation on a closed in-memory file raises, flush too; close does not.
s.close()
for name, op in (('flush', s.flush), ('readinto', lambda: s.readinto(bytearray(1))), ('write', lambda: s.write(b'x'))):
    try:
        op()
    except ValueError as e:
        print('ValueError', name, e)
s.close()
# Relative seeks below the start stop at 0, in text files too.
t = io.StringIO('hello')
t.seek(3)
print(t.seek(-10, 1), t.seek(-2, 2), t.read())

# write(buf, len) and write(buf, offset, len): clamped, never negative.
s = io.BytesIO()
print(s.write(b'abcdef', 2), s.write(b'abcdef', 4, 100), s.write(b'abcdef', 100, 1), s.write(b'xyz', -5))
print(s.write(b'abcdef', 1, -3), s.getvalue())
ba = bytearray(b'......')
s = io.BytesIO(b'123456')
print(s.readinto(ba, 2), ba, s.readinto(ba, -1), ba)
t = io.StringIO()
print(t.write('h\u00e9llo', 3), t.getvalue() == 'h\u00e9')

# Objects that are not streams.
for target in (1, object(), [1]):
    try:
        print('x', file=target)
    except OSError as e:
        print('OSError', e.args[0])
try:
    io.BytesIO().write(5)
except TypeError as e:
    print('TypeError', e)

# print() arguments.
for sep, end in ((None, None), ('', '.'), (1, None), (None, b'x')):
    try:
        print('a', 'b', sep=sep, end=end)
        print()
    except TypeError as e:
        print('TypeError', e)

# Text from a byte buffer must be valid UTF-8.
t = io.StringIO(b'\xff\xfe')
try:
    t.read()
except UnicodeError:
    print('UnicodeError')

# The console objects.
print(sys.stdout, sys.stderr, sys.stdin)
print(sys.stdout.write('x\n'))
try:
    sys.stdin.write('x')
except OSError as e:
    print('OSError', e.args[0])
try:
    sys.stdout.read(1)
except OSError as e:
    print('OSError', e.args[0])
print(repr(sys.stdin.read(3)), repr(sys.stdin.readline()), sys.stdin.readlines())
print(sys.stdout.close() is sys.stdout)
print('still open')
print(repr(io.StringIO())[:12], repr(io.BytesIO())[:11])
