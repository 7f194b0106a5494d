# What the re module does differently from CPython's: a byte-level engine
# without flags, counted repeats, look-around or back-references; its own
# messages and printed forms.
import re


def show(m):
    if m is None:
        return None
    n = len(m.groups())
    return (m.span(), m.group(), m.groups())


def attempt(f, *args):
    try:
        return f(*args)
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e) if str(e) else type(e).__name__


print("-- printed forms")
r = re.compile("(a)(b)")
print(repr(r)[:6], repr(r)[-1], repr(r.match("ab")), str(re.match("a", "a")))
print(type(r), type(r.match("ab")))
print(attempt(r.match("ab").group, 3), attempt(r.match("ab").span, -1))  # IndexError carries the number

print("-- compile errors: malformed patterns, then code that does not fit")
for pat in ["*a", "a|*", "(*)", "a**", "a+*", "a??*", "^*", "$+", "[a", "[^", "a\\", "[a\\", "(a", "a)", "(?:a",
            "(?=a)", "(?P<n>a)", "[\x00]", "\x00*|[\x00-a]",
            "x" * 63 + "|b", "x" * 200 + "|b", "(" + "x" * 130 + ")*", "[" + "a" * 128 + "]", "(a)" * 64, "(?:" * 10000,
            "(" * 10000 + ")" * 10000]:
    print(repr(pat[:12]), attempt(lambda: re.compile(pat) and "ok"))
print(attempt(lambda: re.compile("x" * 62 + "|b").match("b").span()))
print(attempt(lambda: len(re.compile("(a)" * 63).match("a" * 63).groups())))
print(attempt(lambda: re.compile("[" + "a" * 127 + "]").match("a").span()))
print(attempt(lambda: re.compile("a", 12345).match("a").span()))  # flags are ignored

print("-- syntax the engine reads otherwise")
for pat, s in [
    (".", "\n"),             # '.' is any byte, newline included
    ("a$", "a\n"),           # '$' only at the very end
    ("a\\b", "a\x08"),       # \b is backspace
    ("\\q\\0\\1", "q01"),    # other escapes stand for themselves
    ("\\x41", "x41"),
    ("a{2}", "a{2}"),        # braces are ordinary characters
    ("a{2}", "aa"),
    ("[]a]", "a]"),          # a class may be empty: [] then "a]"
    ("[^]", "\n"),           # ... or match any byte
    ("[z-a]x", "x"),         # a reversed range is empty
    ("[z-a]*x", "x"),
    ("[^z-a]+", "ab"),
    ("[%-\\]", "A"),         # the upper bound of a range is taken as it is
    ("[\\d-z]", "-"),
    ("\\w+", "éa"),          # named classes are ASCII
    ("\\s", "\x1c"),
    ("\\d", "٣"),
]:
    print(repr(pat), repr(s), attempt(lambda: show(re.search(pat, s))))
# Mixed str and bytes.
print(show(re.match("a", b"ab")), show(re.match(b"(a)", "ab")), show(re.compile("é").search(b"\xc3\xa9")))

print("-- bytes inside characters")
m = re.match("(.)", "é")
print(m.span(), m.span(1), attempt(m.group, 1), show(re.match("..", "é")))
print(attempt(lambda: re.search("[é]", "aé").group()), re.search("[é]", "aé").span())
print(attempt(lambda: re.sub("[é]", "x", "é", 1)), re.sub("[é]", "x", "é"))
print(attempt(lambda: re.compile("[é]").split("aé", 1)), attempt(lambda: re.compile("[é]").split("aé")))
print(re.search("\\W\\W", "é").span(), attempt(lambda: re.search("\\W", "é").group()))

print("-- pos and endpos")
r = re.compile("")
print(show(r.match("abc", 2, 1)), show(r.search("abc", 3, 0)), show(re.compile("b*").match("abbc", 1, -3)))
print(attempt(lambda: re.match("a", "a", 0)), attempt(lambda: re.search("a", "ba", 1)))

print("-- sub and split stop at an empty match")
s = "abc"
print(re.sub("x*", "-", s), re.sub("x*", "-", s) is s, re.sub("b*", "-", "bba"), re.sub("a|", "-", "aab"))
print(re.compile("x*").split("axb"), re.compile(",|").split("a,b,c"), re.compile("").split("ab"))
print("-- counts below 0 are no limit")
print(re.sub("a", "x", "aaa", -1), re.compile("a").sub("x", "aaa", -2), re.compile(",").split("a,b,c", -1))

print("-- split with groups")
print(re.compile("(,)").split("abc"))
print(attempt(re.compile("(,)").split, "a,b"), attempt(re.compile("a(b)?").split, "xay"))

print("-- replacement templates")
for tmpl in ["\\0", "<\\n\\t>", "\\q", "\\g", "\\g0", "\\\\1", "\\1\\2", "\\01", "\\", "x\\", "\\g<1", "\\g<", "\\g<>",
             "\\g<x>", "\\g<1x>", "\\g<-1>", "\\9", "\\99999999999999999999", "\\g<99999999999999999999>",
             "\\g<0001>"]:
    print(repr(tmpl), attempt(re.sub, "(a)(b)?", tmpl, "xaz"))
print(re.sub("(a)", "\\g<1", "b"))  # a template is read only for a match

print("-- recursion limits")
# A loop whose every iteration leaves a choice to come back to nests a walk
# per iteration, and the machine stack bounds how many there can be.
print(attempt(lambda: re.match("(?:(\\d+)\\.)*\\d+$", "12." * 5000 + "3")))
print(re.match("(?:(\\d+)\\.)*\\d+$", "12." * 20 + "3").span(1))
