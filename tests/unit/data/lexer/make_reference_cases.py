"""Writes reference_cases.inc: for each source in reference_sources.json,
the token stream the lexer must produce, in the dump format of
test_lexer.cpp, derived from the tokenize module of the host's Python 3.
Adjacent string literals are joined (by value), number texts are written as
the lexer keeps them (no underscores, exponent letter "e"), columns count
bytes from 1 with tabs to the next multiple of 8, and a first line that is
blank or holds only a comment gives a NEWLINE.

    python3 make_reference_cases.py reference_sources.json > reference_cases.inc
"""
import io
import json
import os
import sys
import tokenize

# The dialect's keywords, from the lexer's token list.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools"))
import make_grammar  # noqa: E402

KW = [text for text, kind in make_grammar.load_tokens()[1].items() if kind.startswith("NX_TOKEN_KW_")]

def esc(b):
    out = []
    for c in b:
        if 0x21 <= c <= 0x7e and c != 0x5c:
            out.append(chr(c))
        else:
            out.append('\\x%02x' % c)
    return ''.join(out)

def num(text):
    t = text
    forced = len(t) > 1 and t[0] == '0' and t[1] in 'bBoOxX'
    kind = 'F' if t[0] == '.' else 'I'
    out = ''
    for ch in t:
        if ch in 'eE' and not forced:
            kind = 'F'; out += 'e'
        elif ch == '_':
            pass
        else:
            if ch in '.jJ': kind = 'F'
            out += ch
    return kind, out

def gen(src):
    lines = src.split('\n')
    def col(row, c):
        if row > len(lines): return c + 1
        return len(lines[row-1][:c].expandtabs(8).encode()) + 1
    toks = list(tokenize.tokenize(io.BytesIO(src.encode()).readline))
    out = []
    first = True
    pend = None  # pending string run: [kind, bytes, pos]
    def flush():
        nonlocal pend
        if pend:
            out.append('%s:%s@%d:%d' % (pend[0], esc(pend[1]), pend[2][0], pend[2][1]))
            pend = None
    for t in toks:
        if t.type == tokenize.ENCODING:
            continue
        if first:
            first = False
            if t.type in (tokenize.NL, tokenize.COMMENT):
                out.append('NEWLINE')
        if t.type in (tokenize.NL, tokenize.COMMENT):
            continue
        if t.type == tokenize.STRING:
            v = eval(t.string)
            k = 'B' if isinstance(v, bytes) else 'S'
            b = v if isinstance(v, bytes) else v.encode('utf-8', 'surrogatepass')
            if pend and pend[0] == k:
                pend[1] += b
                continue
            flush()
            pend = [k, b, (t.start[0], col(t.start[0], t.start[1]))]
            continue
        flush()
        pos = '@%d:%d' % (t.start[0], col(t.start[0], t.start[1]))
        if t.type == tokenize.NEWLINE: out.append('NEWLINE')
        elif t.type == tokenize.INDENT: out.append('INDENT')
        elif t.type == tokenize.DEDENT: out.append('DEDENT')
        elif t.type == tokenize.ENDMARKER: out.append('END')
        elif t.type == tokenize.NAME:
            if t.string in KW: out.append(t.string + pos)
            else: out.append('N:' + esc(t.string.encode()) + pos)
        elif t.type == tokenize.NUMBER:
            k, v = num(t.string); out.append(k + ':' + v + pos)
        elif t.type == tokenize.OP:
            out.append(t.string + pos)
        else:
            raise Exception(repr(t))
    flush()
    return ' '.join(out)

def cstr(s):
    r = ''
    for ch in s.encode():
        c = chr(ch)
        if c == '\\': r += '\\\\'
        elif c == '"': r += '\\"'
        elif c == '\n': r += '\\n'
        elif c == '\t': r += '\\t'
        elif c == '\r': r += '\\r'
        elif 0x20 <= ch < 0x7f: r += c
        else: r += '\\x%02x""' % ch
    return '"' + r + '"'

srcs = json.load(open(sys.argv[1]))
for s in srcs:
    print('    {%s,\n     %s},' % (cstr(s), cstr(gen(s))))
