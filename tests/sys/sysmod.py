# The sys module.
import sys
print(sys.argv, sys.path, type(sys.modules).__name__)
print(sys.version_info, sys.version[:14], sys.byteorder, sys.maxsize, sys.maxsize + 1)
print(sys.implementation.name, sys.implementation.version[3], sys.implementation._machine)
print(sys.implementation._nxb, sys.implementation._build, sys.implementation)
sys.path.append('/more')
print(sys.path)
sys.path = ['', 'other']
print(sys.path)
print(sys.stdout.write('direct\n'))
try:
    sys.exit()
except SystemExit as e:
    print('SystemExit', e.args)
try:
    sys.exit(5)
except SystemExit as e:
    print('SystemExit', e.args)
try:
    sys.argv = []
except AttributeError:
    print('AttributeError')
