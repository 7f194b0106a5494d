# In-memory byte files.
import io

b = b'abc'
s = io.BytesIO(b)
print(s.read(1), s.read(), s.read(), s.read(5))
s.seek(0)
# The constructor's bytes stay unchanged when the file is written.
print(s.write(b'X'), b, s.getvalue())

s = io.BytesIO()
print(s.seek(5), s.write(b'x'), s.getvalue(), s.tell())

s = io.BytesIO(b'0123456789')
print(s.seek(3), s.seek(-10, 1), s.seek(-2, 2), s.read(), s.seek(20), s.read(), s.tell())

ba = bytearray(4)
s = io.BytesIO(b'xyzzy!')
print(s.readinto(ba), ba, s.readinto(ba), ba, s.readinto(ba))

s = io.BytesIO(bytearray(b'copy'))
print(s.read())
s = io.BytesIO(b'l1\nl2\nl3')
print(s.readline(), s.readline(1), s.readline(), s.readline(), s.readline())
print(list(io.BytesIO(b'a\nb\n\nc')))

s = io.BytesIO()
s.write(bytearray(b'ab'))
s.write(b'cd')
print(s.getvalue(), s.tell())
with io.BytesIO(b'w') as f:
    print(f.read())
try:
    f.read()
except ValueError:
    print('ValueError')
