# print() and input().
print(1, 2, sep='-', end='!')
print()
print()
print('a', 'b', 'c', sep='')
print('no newline', end='')
print(' then', 'more', sep=None, end=None)
print(None, True, [1, 'two'], (3,), {'k': 'v'}, b'by', 'str')
print('x', end='\n\n')
print(*[1, 2, 3], sep=', ')
print('flush', flush=True)
import sys
print('to stdout', file=sys.stdout)
print('to None', file=None)
r = print('value of print')
print(r)
try:
    input()
except EOFError:
    print('EOFError')
