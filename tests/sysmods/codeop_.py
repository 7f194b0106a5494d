# codeop.compile_command: None while an input needs more lines, else the
# compiled code, which runs.
import codeop

for source in ["x = 1", "if x:", "for i in range(3):", "for i in range(3):\n    print(i)",
               "for i in range(3):\n    print(i)\n", "def f():", "class C:", "while x:", "try:",
               "with a:", "@decorator", "f(1,", "f(1,\n2)", "[1, [2,", "{1: (2", "x = '('",
               "x = '''abc", "x = '''abc\ndef'''", 'x = """a', "x = 1 + \\", "print('ready')",
               "iffy = 2", "6 * 7"]:
    code = codeop.compile_command(source)
    print(repr(source), "None" if code is None else type(code).__name__)

code = codeop.compile_command("y = 6 * 7", "<mine>", "exec")
exec(code)
print(y)
exec(codeop.compile_command("z = 1\nz += 1", symbol="exec"))
print(z)
try:
    codeop.compile_command("x = = 1")
except SyntaxError:
    print("SyntaxError")
