# Built-ins where the system has its own messages and rules.
def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

show(lambda: chr(-1))
show(lambda: chr(0x110000))
show(lambda: ord('ab'))
show(lambda: ord(''))
show(lambda: ord(b'abc'))
show(lambda: max([]))
show(lambda: min(()))
show(lambda: sorted([2, 1], None))
show(lambda: compile('1', 'f', 'run'))
show(lambda: eval('1', 5))
show(lambda: eval('1', {}, 5))
show(lambda: exec('1', []))
show(lambda: round(2.5))
show(lambda: round(3.5))
show(lambda: round(-2.5))
show(lambda: getattr(1, 2))
show(lambda: __build_class__(lambda: None))
show(lambda: hex('1'))
import builtins
print(builtins.abs is abs, builtins.__name__)
builtins.print_alias = print
print_alias('through the builtins')
show(lambda: undefined_name)
def make():
    class Inner:
        value = 5
    return Inner
print(make().value, make().__name__)
