# locale, getpass and codeop where the dialect differs from CPython.
import codeop
import getpass
import locale

# The language of the firmware's messages and the text encoding.
print(locale.getlocale())

# The REPL's rule decides: a compound keyword alone asks for more lines,
# the empty input is compiled (and is not a statement).
for source in ["for", "if", "async"]:
    print(repr(source), codeop.compile_command(source))


def attempt(f, *args, **kwargs):
    try:
        f(*args, **kwargs)
    except Exception as e:
        print(type(e).__name__ + ":", e)


attempt(codeop.compile_command, "")
attempt(codeop.compile_command, 5)
attempt(codeop.compile_command, b"x = 1")
attempt(codeop.compile_command, "x = 1", "<f>", "nonsense")

# Standard input is empty here: the end of the input on an empty line.
attempt(getpass.getpass)
attempt(getpass.getpass, "Key: ", None)
