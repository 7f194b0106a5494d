# In-memory text files: writing, reading, lines, iteration and print(file=).
import io

s = io.StringIO()
print(s.write('hello'), s.write(' world'), s.write(''))
print(repr(s.getvalue()), s.tell())
print(s.seek(0), repr(s.read(5)), repr(s.read()), repr(s.read()))

# read(n) counts characters, not bytes.
s = io.StringIO('h\u00e9llo w\u00f6rld')
print(repr(s.read(2)), repr(s.read(3)), repr(s.read(100)), repr(s.read(1)))
s = io.StringIO('\u20ac\U0001f600x')
print(repr(s.read(1)), repr(s.read(1)), repr(s.read(1)), repr(s.read(1)))
s = io.StringIO('abc')
print(repr(s.read(0)), repr(s.read(-1)))

# Lines.
s = io.StringIO('a\nb')
print(repr(s.readline()), repr(s.readline()), repr(s.readline()))
s = io.StringIO('\u00e9\u00e9\u00e9\nz')
print(repr(s.readline(1)), repr(s.readline(0)), repr(s.readline(2)), repr(s.readline(-1)), repr(s.readline()))
s = io.StringIO('one\ntwo\n\nthree')
for line in s:
    print(repr(line))
print(list(io.StringIO('x\ny\n')))

# Overwriting inside the content, writing past the end.
s = io.StringIO('abcdef')
s.seek(2)
s.write('XY')
print(repr(s.getvalue()), s.tell(), repr(s.read()))
s.seek(0, 2)
s.write('!')
print(repr(s.getvalue()))

# print() into a StringIO.
s = io.StringIO()
print('a', 1, [2, 3], file=s)
print('b', 'c', sep='-', end='|', file=s)
print(file=s)
print(repr(s.getvalue()))

# Context manager: the object itself, closed afterwards.
with io.StringIO('ctx') as f:
    print(f.read())
for name, op in (('read', f.read), ('getvalue', f.getvalue), ('tell', f.tell), ('readline', f.readline),
                 ('seek', lambda: f.seek(0))):
    try:
        op()
    except ValueError:
        print('ValueError', name)
try:
    f.write('x')
except ValueError:
    print('ValueError write')
f.close()
print('closed twice')

# write takes only text.
try:
    io.StringIO().write(b'x')
except TypeError:
    print('TypeError')
