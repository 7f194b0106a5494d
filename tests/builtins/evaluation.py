# eval, exec and compile.
x = 10
print(eval('x + 1'), eval('[i * i for i in range(4)]'), eval('2 ** 10'))
d = {}
exec('y = 5\ndef g():\n    return y * 2\n', d)
print(d['y'], d['g'](), 'y' in globals())
print(eval('x', {'x': 'from dict'}), eval('x'), eval('x + z', {'x': 1}, {'z': 2}))
exec('x = 99')
print(x)
print(exec('1 + 1'))
try:
    eval('1 +')
except SyntaxError:
    print('SyntaxError')
print(x)
try:
    exec('raise KeyError(3)', {})
except KeyError as e:
    print('KeyError', e)
print(x)

code = compile('a = 6\nb = a * 7\n', '<made>', 'exec')
ns = {}
exec(code, ns)
print(ns['a'], ns['b'])
ns2 = {}
exec(code, ns2)
print(ns2['b'], 'a' in globals())
e = compile('40 + 2', '<e>', 'eval')
print(eval(e), eval(e, {}))
print(eval(b'3 * 3'))
