# Regular expressions over text of several kinds: a tokenizer that matches
# an alternation at successive positions of a source text, addresses and
# links found in prose by repeated search, markup stripped and rewritten by
# sub (templates and functions), fields validated by anchored patterns, and
# records split on separator classes.
import re

WORDS = ["sensor", "value", "alpha", "reading", "offset", "window", "delta", "node"]


def make_source(lines):
    out = []
    for i in range(lines):
        w = WORDS[i % 8]
        out.append("let %s%d = (%s%d + %d) * %d; if (%s%d >= %d) { emit(%s%d, %d); }" % (
            w, i, WORDS[(i + 3) % 8], i // 2, i * 7 % 100, i % 9 + 1, w, i, i % 50,
            w, i, i % 13))
    return out


def make_prose(lines):
    out = []
    for i in range(lines):
        user = WORDS[i % 8] + str(i % 23)
        out.append("Contact %s@%s.org or see http://www.%s.net/page%d.html for the <b>%s</b> notes, "
                   "ref <i>%d</i>; mirror https://cdn%d.example.com/x?id=%d" % (
                       user, WORDS[(i * 3) % 8], WORDS[(i + 5) % 8], i, WORDS[i % 8].upper(),
                       i * 13, i % 4, i))
    return out


token_re = re.compile(r" *(?:(\d+)|([A-Za-z_]\w*)|(>=|<=|==|[-+*/=<>(){};,]))")
email_re = re.compile(r"[\w.]+@\w+\.(?:org|net|com)")
url_re = re.compile(r"https?://[\w.]+(?:/[\w./?=]*)?")
tag_re = re.compile(r"</?\w+>")
bold_re = re.compile(r"<b>(.+?)</b>")
ident_re = re.compile(r"^[A-Za-z_]\w*$")
number_re = re.compile(r"^-?\d+(?:\.\d+)?$")
date_re = re.compile(r"^(\d\d\d\d)-(\d\d)-(\d\d)$")
sep_re = re.compile(r"[,;] *")


def tokenize(src):
    counts = [0, 0, 0]
    pos = 0
    n = len(src)
    while pos < n:
        m = token_re.match(src, pos)
        if m is None:
            break
        for k in range(3):
            if m.group(k + 1) is not None:
                counts[k] += 1
        pos = m.end()
    return counts


def find_all(regex, text):
    found = []
    pos = 0
    while True:
        m = regex.search(text, pos)
        if m is None:
            return found
        found.append(m.group(0))
        pos = m.end()


def scan(source, prose):
    tokens = [0, 0, 0]
    for line in source:
        c = tokenize(line)
        for k in range(3):
            tokens[k] += c[k]
    emails = urls = stripped = 0
    for line in prose:
        emails += len(find_all(email_re, line))
        for u in find_all(url_re, line):
            urls += len(u)
        plain = tag_re.sub("", line)
        stripped += len(line) - len(plain)
    return tokens, emails, urls, stripped


def rewrite(prose):
    total = 0
    last = ""
    for line in prose:
        s = bold_re.sub(r"*\1*", line)
        s = email_re.sub(lambda m: m.group(0).split("@")[0] + " at ...", s)
        parts = sep_re.split(s)
        total += len(s) + len(parts)
        last = s
    return total, last


def validate(fields):
    kinds = [0, 0, 0, 0]
    for f in fields:
        if ident_re.match(f):
            kinds[0] += 1
        elif number_re.match(f):
            kinds[1] += 1
        elif date_re.match(f):
            kinds[2] += 1
        else:
            kinds[3] += 1
    return kinds


source = make_source(120)
prose = make_prose(120)
fields = []
for i in range(300):
    fields.extend(["x%d" % i, str(i * 37 - 500), "%d.%d" % (i, i % 7), "2024-%02d-%02d" % (i % 12 + 1, i % 28 + 1),
                   "9lives", "a-b", "-%d.5" % i, "_t%d" % (i % 5)])
for rep in range(60):
    result = scan(source, prose)
    rewritten = rewrite(prose)
    kinds = validate(fields)
print(result)
print(rewritten)
print(kinds)
