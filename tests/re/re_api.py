# The re module's functions, regex methods and match objects, where they
# behave as CPython's.
import re


def show(m):
    if m is None:
        return None
    n = len(m.groups())
    return (m.span(), m.group(), m.groups(), [m.span(i) for i in range(1, n + 1)])


def exc_name(f, *args):
    try:
        f(*args)
        return "no error"
    except Exception as e:
        return type(e).__name__


# Repeats, greedy and lazy; alternation order; groups that take no part.
for pat, s in [
    ("a+b", "aaab"),
    ("a+?", "aaa"),
    ("a*?b", "aaab"),
    ("(a|ab)(c|bcd)(d*)", "abcd"),
    ("(a)|b", "b"),
    ("(?:(a)|b)*", "ab"),
    ("(a|b)*c", "abac"),
    ("x(y(z)?)?", "xy"),
    ("[^,]*,", "abc,def"),
    ("\\d+\\.\\d*", "12.5x"),
    ("(\\w+)@(\\w+)\\.com", "bob@example.com"),
    ("", "abc"),
    # Loops whose body can match empty end after an empty iteration.
    ("(a?)*", "aa"),
    ("(a*)*", "b"),
    ("(a*)+", "b"),
    ("(?:a|)*b", "aab"),
    ("(a|)*?b", "aab"),
    ("(a|b?)+?c", "abc"),
    ("(?:)*", "ab"),
    ("()+", "ab"),
    ("(a*?)*?x", "aax"),
    ("(a|b?)*c", "abc"),
    ("((a)|b?)*", "ab"),
    ("(a?)+", "aa"),
    ("(?:a?)*?$", "aa"),
    ("(a?b?)*c", "ababc"),
    ("(?:(a)|b|)*", "ab"),
    ("(?:a|b?)*?c", "x"),
    ("((?:x*)*y)*z", "xyyxz"),
]:
    print(repr(pat), repr(s), show(re.match(pat, s)), show(re.search(pat, s)), show(re.fullmatch(pat, s)))

m = re.match("(a)|b", "b")
print(m.group(1), m.span(1), m.start(1), m.end(1), m.groups())
m = re.search("(\\d+)-(\\d+)", "call 555-1234 now")
print(m.group(), m.group(0), m.group(1), m.group(2), m.span(), m.span(2), m.start(), m.end(2))
print(re.search("b", "abc").span())

# Positions of str subjects count characters; pos and endpos too.
print(re.search("b", "ébc").span(), re.search("€+", "a€€b").span(), re.search("𝄞(b)", "é𝄞b").span(1))
r = re.compile("b")
print(show(r.search("ébéb", 2)), show(r.search("ébéb", 0, 1)), show(r.match("ébéb", 1)), show(r.match("ébéb", 2)))
print(re.compile("é+").fullmatch("aéé", 1).span(), re.match("é+", "ééé").group())

# pos and endpos are clamped to the subject; ^ never matches after pos 0,
# $ matches at endpos.
r = re.compile("^a")
print(r.match("xa", 1), r.search("ba"), show(r.search("ab", -5)))
r = re.compile("a$")
print(show(r.search("aab", 0, 2)), show(r.search("ab", 0, 99)), show(r.search("ba", 9)))

# A compiled regex in place of a pattern; compiling one gives it back.
r = re.compile("[a-c]+")
print(show(re.match(r, "cab!")), show(re.search(r, "!!b")), re.compile(r) is r)
print(show(re.compile(b"a+").search(b"xaa")), show(re.match(b"(b)", b"bb")))
print(re.compile(b"(a)(b)?").match(b"a").groups())
# A class whose last range is "`" to a byte of 128 or more before a repeat.
print(re.match(b"[`-\xfa]?", b"a").span(), re.match(b"([`-\xfa]?)x", b"ax").span(1), re.match(b"(?:x[`-\xf8])*", b"xaxb").span())

# sub: templates, count, callables, bytes, nothing replaced.
print(re.sub("a", "\\\\", "a"), re.sub("(a)", "<\\g<1>>", "a"), re.sub("(a)", "<\\1\\1>", "xax"))
print(re.sub("(\\d+)-(\\d+)", "\\2:\\1", "x 12-34 y 5-6"), re.sub("(a)|b", "[\\1]", "ab"))
print(re.sub("o", "0", "foo boo", 2), re.compile("o").sub("0", "foo boo", 1), re.sub("o", "0", "foo", 0))
print(re.sub("(\\w+)", "\\g<1>\\g<1>", "ab cd"), re.sub("x", "\\g<0>\\g<0>", "axb"))
print(re.sub(b"(b+)", b"<\\1>", b"abba"), re.compile(b",").sub(b";", b"a,b,c"))
print(re.sub("é", "e", "café née"), re.sub("[ab]", "€", "xaby"))
s = "nothing here"
print(re.sub("z", "y", s) is s, re.compile("z").sub("y", s) is s)
kept = []


def upper_and_keep(m):
    kept.append(m)
    return m.group(0).upper()


print(re.sub("o+", upper_and_keep, "foo boo zoo"), re.compile("(b)(x)?").sub(lambda m: str(m.span(1)), "abcb"))
# The matches handed to the callable stay valid after sub returns.
print([(k.group(), k.span()) for k in kept])
print(re.sub("o", lambda m: "\\1", "foo"))  # what the callable returns is used as it is

# split
r = re.compile(",")
print(r.split("a,b,,c"), r.split("a,b,,c", 1), r.split("a,b,,c", 2), r.split(""), r.split(","), r.split("abc"))
print(re.compile("\\s+").split(" a  b\tc "), re.compile(b"-").split(b"1-2"), re.compile("é").split("aébéc"))
print(re.compile("(?:,)").split("x,y"))

# Long greedy runs over one byte need no deep recursion.
n = 50000
print(re.match("a*", "a" * n).end(), re.match("a+b", "a" * n + "b").end(), re.search(".*x", "y" * n + "x").end())
print(re.match("[^,]*,", "q" * n + ",").end(), re.match("\\w+?!", "w" * 2000 + "!").end())
print(re.match("(\\d+)(\\d)", "1" * n).span(2), re.fullmatch("a*a*b", "a" * 300 + "b") is not None)
# ... nor do loops whose iterations the next byte decides, or that end the
# pattern.
n = 20000
print(re.match("(a|b)*", "ab" * n).span(1), re.match("(?:a|b)*c", "ab" * n), re.match("(a|b)*?c", "ab" * n + "c").end())
print(re.match("(\\w+,)*$", "ab," * n).span(1), re.match("(?:(\\w+)=(\\w+);)*$", "k=v;" * n).span(2))
print(re.match("x(?:(a)|b)+", "x" + "ab" * n).span(1), re.search("(?:a|ab)*c", "ab" * n), re.match("(a|ab)*", "abab").span())

# Errors that match CPython's: bad argument types, out-of-range groups.
m = re.match("(a)", "a")
print(exc_name(m.group, 2), exc_name(m.group, -1), exc_name(m.span, 5), exc_name(m.start, 2))
print(exc_name(re.match, "a", 5), exc_name(re.compile("a").search, None), exc_name(re.sub, "a", 5, "a"))
print(exc_name(re.compile, 5), exc_name(re.compile("a").split, 5), exc_name(re.compile("a").sub, "b", 7))
print(exc_name(re.sub, "a", lambda m: 5, "a"), exc_name(re.sub, "a", lambda m: 1 / 0, "a"))

# A pattern compiled for one call stays alive while a callable collects
# garbage, and so do the subject and the callable's results.


def noisy(m):
    junk = [str(i) * 10 for i in range(40)]
    return m.group(0).upper() + str(len(junk))


print(re.sub("[a-z]+", noisy, "ab cd " + "ef gh"), re.sub(b"x", lambda m: bytes(5), b"axbx"))
print([re.match("(\\w+) (\\w+)", "%d abc" % i).groups() for i in range(3)])
