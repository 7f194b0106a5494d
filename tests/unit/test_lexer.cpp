// The lexer: token streams for a table of sources (boundaries as the
// language's reference tokenizer finds them, where the dialect agrees),
// layout and indentation errors, string literals and escapes, f-string
// rewriting, error tokens, readers and the lexer's life cycle.
#include <cstring>
#include <string>
#include <vector>

#include "py/lexer.h"
#include "py/moderrno.h"
#include "py/nxstate.h"
#include "py/runtime.h"
#include "test_support.h"

namespace {

class LexerTest : public NxHeapTest {};

// Text of each token kind in a dump: keywords and operators as spelled, the
// other kinds by name, shortened to its first letter for the kinds that
// carry text (N:x, I:1, F:1.5, S:s, B:b).
std::string kind_text(int k) {
    static const char *const texts[] = {NX_TOKEN_TEXTS};
    if (k >= NX_TOKEN_NAME && k <= NX_TOKEN_BYTES) {
        return std::string(1, texts[k][0]);
    }
    return texts[k];
}

std::string escape(const char *s, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = (uint8_t)s[i];
        if (c >= 0x21 && c <= 0x7e && c != '\\') {
            out += (char)c;
        } else {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

bool is_layout(nx_token_kind_t k) {
    return k == NX_TOKEN_END || k == NX_TOKEN_NEWLINE || k == NX_TOKEN_INDENT || k == NX_TOKEN_DEDENT;
}

// Appends the current token to out.
void dump_token(nx_lexer_t *lex, bool with_pos, std::string *out) {
    nx_token_kind_t k = lex->tok_kind;
    if (!out->empty()) {
        *out += ' ';
    }
    *out += kind_text(k);
    if (k >= NX_TOKEN_NAME && k <= NX_TOKEN_BYTES) {
        *out += ':';
        *out += escape(lex->vstr.buf, lex->vstr.len);
    }
    if (with_pos && !is_layout(k)) {
        *out += "@" + std::to_string(lex->tok_line) + ":" + std::to_string(lex->tok_column);
    }
}

// Checks the lexer's invariants after a token.
void check_state(nx_lexer_t *lex) {
    ASSERT_LT((int)lex->tok_kind, (int)NX_TOKEN_NUMBER_OF);
    ASSERT_GE(lex->nested_bracket_level, 0);
    ASSERT_GE(lex->num_indent_level, 1u);
    ASSERT_LE(lex->num_indent_level, lex->alloc_indent_level);
    ASSERT_EQ(lex->indent_level[0], 0);
    for (size_t i = 1; i < lex->num_indent_level; ++i) {
        ASSERT_GT(lex->indent_level[i], lex->indent_level[i - 1]);
    }
    ASSERT_LE(lex->inject_chrs_idx, lex->inject_chrs.len);
}

// Tokens of src up to END (at most max_tokens); a raised exception ends
// the dump with "RAISE(Type: message)". The lexer is always freed.
std::string dump(const std::string &src, bool with_pos = true, size_t max_tokens = 10000) {
    std::string out;
    std::string *outp = &out;
    const char *data = src.data();
    size_t len = src.size();
    nx_lexer_t *volatile lex = nullptr;
    nx_obj_t exc = nx_test_catch_call([&]() {
        lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, data, len, 0);
        for (size_t n = 0; n < max_tokens; ++n) {
            check_state(lex);
            dump_token(lex, with_pos, outp);
            if (lex->tok_kind == NX_TOKEN_END) {
                return;
            }
            nx_lexer_to_next(lex);
        }
        *outp += " TOO_MANY_TOKENS";
    });
    if (exc != NX_OBJ_NULL) {
        out += (out.empty() ? "" : " ");
        out += "RAISE(" + nx_test_exc_text(exc) + ")";
    }
    nx_lexer_free(lex);
    return out;
}

struct LexCase {
    const char *src;
    const char *tokens;
};

// Each source of the table lexes to its tokens (dumped with positions or not).
template <size_t N>
void expect_tokens(const LexCase (&cases)[N], bool with_pos = false) {
    for (const LexCase &c : cases) {
        EXPECT_EQ(dump(c.src, with_pos), c.tokens) << "source: " << c.src;
    }
}

// ---- Sources on which the dialect agrees with the language's reference tokenizer ----
// Expected streams written by data/lexer/make_reference_cases.py from the
// host's Python 3 tokenize module (adjacent string literals joined, number
// texts as this lexer keeps them, columns in bytes from 1, tabs to multiples of 8).
const LexCase reference_cases[] = {
#include "data/lexer/reference_cases.inc"
};

TEST_F(LexerTest, ReferenceTokenStreams) {
    expect_tokens(reference_cases, true);
}

// ---- Layout ---------------------------------------------------------------------

const LexCase layout_cases[] = {
    {"", "END"},
    {"\n", "NEWLINE END"},
    {"x", "N:x NEWLINE END"},
    // blank and comment-only lines make no tokens of their own
    {"if a:\n\n   \n  # c\n    b\n", "if N:a : NEWLINE INDENT N:b NEWLINE DEDENT END"},
    // CR, LF and CR LF all end lines
    {"a\r\nb\rc\nd", "N:a NEWLINE N:b NEWLINE N:c NEWLINE N:d NEWLINE END"},
    {"a\r\r\nb", "N:a NEWLINE N:b NEWLINE END"},
    // a tab indents to column 8
    {"if x:\n\tpass\n", "if N:x : NEWLINE INDENT pass NEWLINE DEDENT END"},
    // tabs and spaces mix freely: only the column counts
    {"if x:\n        a\n\tb\n  \tc\n", "if N:x : NEWLINE INDENT N:a NEWLINE N:b NEWLINE N:c NEWLINE DEDENT END"},
    {"if x:\n\ta\n         b\n", "if N:x : NEWLINE INDENT N:a NEWLINE INDENT N:b NEWLINE DEDENT DEDENT END"},
    // dedent to a column no block has
    {"if a:\n    if b:\n        c\n   d\n",
     "if N:a : NEWLINE INDENT if N:b : NEWLINE INDENT N:c DEDENT_MISMATCH DEDENT DEDENT N:d NEWLINE END"},
    // an indented first line is reported as INDENT
    {"  x = 1\n", "INDENT = I:1 NEWLINE END"},
    {"\n  x\n", "NEWLINE INDENT N:x NEWLINE DEDENT END"},
    // newlines inside brackets are white space; a stray closer does not change that
    {"(1,\n2)\n", "( I:1 , I:2 ) NEWLINE END"},
    {")\nx\n", ") NEWLINE N:x NEWLINE END"},
    {"x = 1 + \\\n 2\n", "N:x = I:1 + I:2 NEWLINE END"},
    // a backslash not before a newline is no continuation
    {"a \\ b\n", "N:a INVALID N:b NEWLINE END"},
};

TEST_F(LexerTest, Layout) {
    expect_tokens(layout_cases);
    EXPECT_EQ(dump(std::string("a\0b\n", 4), false), "N:a INVALID N:b NEWLINE END");
    EXPECT_EQ(dump(std::string("'a\0b'", 5), false), "S:a\\x01b NEWLINE END");
}

TEST_F(LexerTest, NewlineAndTokenPositions) {
    // NEWLINE carries the position of the newline that ends its line; the
    // tab moves the column to the next multiple of 8, plus 1.
    std::string out;
    std::string *outp = &out;
    nx_obj_t exc = nx_test_catch_call([&]() {
        const char src[] = "ab\n\tc  d\n";
        nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, src, sizeof(src) - 1, 0);
        for (;;) {
            *outp += kind_text(lex->tok_kind) + "@" + std::to_string(lex->tok_line) + ":" +
                     std::to_string(lex->tok_column) + " ";
            if (lex->tok_kind == NX_TOKEN_END) {
                break;
            }
            nx_lexer_to_next(lex);
        }
        nx_lexer_free(lex);
    });
    ASSERT_EQ(exc, NX_OBJ_NULL);
    EXPECT_EQ(out, "N@1:1 NEWLINE@1:3 INDENT@2:9 N@2:9 N@2:12 NEWLINE@2:13 DEDENT@3:1 END@3:1 ");
}

TEST_F(LexerTest, DeepIndentationGrowsTheStack) {
    // 30 levels: the stack starts with 10 entries and grows by 8
    std::string src;
    for (int i = 0; i < 30; ++i) {
        src += std::string(i, ' ') + "if x:\n";
    }
    src += std::string(30, ' ') + "pass\n";
    std::string out = dump(src, false);
    size_t indents = 0, dedents = 0;
    for (size_t p = out.find("INDENT"); p != std::string::npos; p = out.find("INDENT", p + 1)) {
        if (p == 0 || out[p - 1] == ' ') {
            indents++;
        }
    }
    for (size_t p = out.find("DEDENT"); p != std::string::npos; p = out.find("DEDENT", p + 1)) {
        dedents++;
    }
    EXPECT_EQ(indents, 30u);
    EXPECT_EQ(dedents, 30u);
    EXPECT_EQ(out.find("RAISE"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 3), "END");
}

TEST_F(LexerTest, IndentationColumnLimit) {
    // columns up to 65535 fit the 16-bit stack; beyond that it is an error,
    // not a column that wraps around to a small one
    std::string ok = "if x:\n" + std::string(65535, ' ') + "y\n";
    EXPECT_EQ(dump(ok, false), "if N:x : NEWLINE INDENT N:y NEWLINE DEDENT END");
    std::string big = "if x:\n" + std::string(65536, ' ') + "y\n";
    EXPECT_EQ(dump(big, false), "if N:x : RAISE(IndentationError: indentation too large)");
    std::string wraps = "if x:\n" + std::string(65536 + 4, ' ') + "y\n    z\n";
    EXPECT_EQ(dump(wraps, false), "if N:x : RAISE(IndentationError: indentation too large)");
    std::string tabs = "if x:\n" + std::string(8192, '\t') + "y\n";
    EXPECT_EQ(dump(tabs, false), "if N:x : RAISE(IndentationError: indentation too large)");
}

// ---- Names, keywords, numbers, operators ---------------------------------------

const LexCase atom_cases[] = {
    {"iff Falsey _ nonlocals assert_ yield2 inn", "N:iff N:Falsey N:_ N:nonlocals N:assert_ N:yield2 N:inn NEWLINE END"},
    {"\xc3\xa9t\xc3\xa9 x\xe2\x82\xac", "N:\\xc3\\xa9t\\xc3\\xa9 N:x\\xe2\\x82\\xac NEWLINE END"},
    // number texts: classification only, no validation
    {"0x1e5 0X1E+5 0b1e 1_000 1e-3 1E+3 3j 3J .5 5. 1.5j 0o17 1__0", "I:0x1e5 I:0X1E + I:5 I:0b1e I:1000 F:1e-3 F:1e+3 F:3j F:3J F:.5 F:5. F:1.5j I:0o17 I:10 NEWLINE END"},
    {"1if 1.5.real 12abc", "I:1if F:1.5.real I:12abc NEWLINE END"},
    {"x.y ... .. . 1.", "N:x . N:y ... . . . F:1. NEWLINE END"},
    {"! != !x", "INVALID != INVALID N:x NEWLINE END"},
    {"$ ? `", "INVALID INVALID INVALID NEWLINE END"},
    {"a->b:=c**=d<<=e>>=f//=g", "N:a -> N:b := N:c **= N:d <<= N:e >>= N:f //= N:g NEWLINE END"},
    {"<<<>>>***///===", "<< < >> > ** * // /= == NEWLINE END"},
    {"<> ~= -> - >", "< > ~ = -> - > NEWLINE END"},
};

TEST_F(LexerTest, NamesNumbersOperators) {
    expect_tokens(atom_cases);
}

TEST_F(LexerTest, TokenNumbering) {
    EXPECT_EQ(NX_TOKEN_KW_FALSE, 14);
    EXPECT_EQ(NX_TOKEN_KW___DEBUG__, 17);
    EXPECT_EQ(NX_TOKEN_KW_YIELD, 49);
    EXPECT_EQ(NX_TOKEN_OP_ASSIGN, 50);
    // comparisons and binary operators line up with the operations
    EXPECT_EQ(NX_TOKEN_OP_NOT_EQUAL - NX_TOKEN_OP_LESS, NX_BINARY_OP_NOT_EQUAL - NX_BINARY_OP_LESS);
    EXPECT_EQ(NX_TOKEN_OP_MORE_EQUAL - NX_TOKEN_OP_LESS, NX_BINARY_OP_MORE_EQUAL - NX_BINARY_OP_LESS);
    EXPECT_EQ(NX_TOKEN_OP_DBL_STAR - NX_TOKEN_OP_DBL_LESS, NX_BINARY_OP_POWER - NX_BINARY_OP_LSHIFT);
    EXPECT_EQ(NX_TOKEN_OP_SLASH - NX_TOKEN_OP_DBL_LESS, NX_BINARY_OP_TRUE_DIVIDE - NX_BINARY_OP_LSHIFT);
    EXPECT_EQ(NX_TOKEN_DEL_DBL_STAR_EQUAL - NX_TOKEN_DEL_PIPE_EQUAL,
              NX_BINARY_OP_INPLACE_POWER - NX_BINARY_OP_INPLACE_OR);
    EXPECT_EQ(NX_TOKEN_DEL_AT_EQUAL - NX_TOKEN_DEL_PIPE_EQUAL,
              NX_BINARY_OP_INPLACE_MAT_MULTIPLY - NX_BINARY_OP_INPLACE_OR);
    EXPECT_EQ(NX_TOKEN_DEL_MINUS_MORE, 95);
    EXPECT_EQ(NX_TOKEN_NUMBER_OF, 96);
    // every keyword and operator spelling lexes to its own kind
    for (int k = NX_TOKEN_KW_FALSE; k < NX_TOKEN_NUMBER_OF; ++k) {
        if (k == NX_TOKEN_KW___DEBUG__) {
            continue;  // True or False: DebugFollowsOptimisationLevel
        }
        // after an opening bracket the final newline is white space
        bool opens = k == NX_TOKEN_DEL_PAREN_OPEN || k == NX_TOKEN_DEL_BRACKET_OPEN || k == NX_TOKEN_DEL_BRACE_OPEN;
        EXPECT_EQ(dump(std::string("a ") + kind_text(k) + " b", false),
                  std::string("N:a ") + kind_text(k) + (opens ? " N:b END" : " N:b NEWLINE END"))
            << "kind " << k;
    }
    EXPECT_EQ(dump("a ... b", false), "N:a ... N:b NEWLINE END");
}

TEST_F(LexerTest, DebugFollowsOptimisationLevel) {
    NX_STATE_VM(nx_optimise_value) = 0;
    EXPECT_EQ(dump("__debug__", false), "True NEWLINE END");
    NX_STATE_VM(nx_optimise_value) = 1;
    EXPECT_EQ(dump("__debug__ __debug", false), "False N:__debug NEWLINE END");
    NX_STATE_VM(nx_optimise_value) = 0;
}

// ---- String literals ----------------------------------------------------------------

const LexCase string_cases[] = {
    // joining: same kind joins, the other kind starts the next token
    {"'a' \"b\"", "S:ab NEWLINE END"},
    {"'a' b'b'", "S:a B:b NEWLINE END"},
    {"b'a' 'b' b'c'", "B:a S:b B:c NEWLINE END"},
    {"'a' # c\n'b'", "S:a NEWLINE S:b NEWLINE END"},
    {"('a' # c\n'b')", "( S:ab ) NEWLINE END"},
    {"'a' \\\n 'b'", "S:ab NEWLINE END"},
    // prefixes are lower case only; the unknown ones are names
    {"R'x' B'x' F'x' U'x' Rb'x' ub'x'", "N:R S:x N:B S:x N:F S:x N:U S:x N:Rb S:x N:ub S:x NEWLINE END"},
    {"u'x' r'\\n' rb'\\n' br'\\n' b'x'", "S:x\\x5cn B:\\x5cn\\x5cnx NEWLINE END"},
    // escapes
    {"'\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"'", "S:\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b\\x5c'\" NEWLINE END"},
    {"'\\101\\0\\7\\1234'", "S:A\\x00\\x07S4 NEWLINE END"},
    {"'\\777' b'\\377'", "S:\\xc7\\xbf B:\\xff NEWLINE END"},
    {"b'\\777'", "INVALID NEWLINE END"},
    {"'\\x41\\xff\\u00e9\\u20ac\\U0001F600\\U0010ffff'",
     "S:A\\xc3\\xbf\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80\\xf4\\x8f\\xbf\\xbf NEWLINE END"},
    {"b'\\x41\\xff\\u1234\\U00012345\\N{x}'", "B:A\\xff\\x5cu1234\\x5cU00012345\\x5cN{x} NEWLINE END"},
    {"'\\x4g'", "INVALID NEWLINE END"},
    {"'\\u12'", "INVALID NEWLINE END"},
    {"'\\U00110000'", "INVALID NEWLINE END"},
    {"'\\q\\8\\ '", "S:\\x5cq\\x5c8\\x5c\\x20 NEWLINE END"},
    // a line continuation inside a literal
    {"'a\\\nb'", "S:ab NEWLINE END"},
    {"'''a\nb'''", "S:a\\x0ab NEWLINE END"},
    {"'''a''b'''", "S:a''b NEWLINE END"},
    {"'''a'''''", "S:a NEWLINE END"},
    {"''''''", "S: NEWLINE END"},
    {"'' 'x'", "S:x NEWLINE END"},
    // raw: the byte after a backslash is taken as it is, quote included
    {"r'\\'' r\"a\\\"b\"", "S:\\x5c'a\\x5c\"b NEWLINE END"},
    {"r'\\\nx'", "S:\\x5c\\x0ax NEWLINE END"},
    // CR LF inside a triple-quoted literal is one newline
    {"'''a\r\nb\rc'''", "S:a\\x0ab\\x0ac NEWLINE END"},
    // unterminated
    {"'abc\nx", "LONELY_STRING_OPEN NEWLINE N:x NEWLINE END"},
    {"'abc", "LONELY_STRING_OPEN NEWLINE END"},
    {"'''abc\nx\n", "LONELY_STRING_OPEN END"},
    {"'abc\\", "LONELY_STRING_OPEN END"},  // the backslash takes the last newline
    {"r'abc\\'", "LONELY_STRING_OPEN NEWLINE END"},
};

TEST_F(LexerTest, StringLiterals) {
    expect_tokens(string_cases);
}

TEST_F(LexerTest, KeptBackslashKeepsHighBytes) {
    // a byte of 0x80 or above after a kept backslash is kept as it is, so
    // the UTF-8 text around it stays intact
    EXPECT_EQ(dump("'\\\xc3\xa9'", false), "S:\\x5c\\xc3\\xa9 NEWLINE END");
    EXPECT_EQ(dump("r'\\\xc3\xa9'", false), "S:\\x5c\\xc3\\xa9 NEWLINE END");
    EXPECT_EQ(dump("b'\\\xc3\xa9'", false), "B:\\x5c\\xc3\\xa9 NEWLINE END");
    EXPECT_EQ(dump("'caf\xc3\xa9 \\\xe2\x82\xac'", false), "S:caf\\xc3\\xa9\\x20\\x5c\\xe2\\x82\\xac NEWLINE END");
    // values of escapes are what is encoded
    EXPECT_EQ(dump("'\\xc3\\xa9'", false), "S:\\xc3\\x83\\xc2\\xa9 NEWLINE END");
}

// ---- Source text as UTF-8 ------------------------------------------------------------

// The exception that lexing src to its end raises (NX_OBJ_NULL if none).
nx_obj_t lex_to_end(const std::string &src) {
    const char *data = src.data();
    size_t len = src.size();
    nx_lexer_t *volatile lex = nullptr;
    nx_obj_t exc = nx_test_catch_call([&]() {
        lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, data, len, 0);
        while (lex->tok_kind != NX_TOKEN_END) {
            nx_lexer_to_next(lex);
        }
    });
    nx_lexer_free(lex);
    return exc;
}

// Sources that are not UTF-8, and the line the error names.
const struct {
    const char *src;
    size_t line;
} not_utf8_cases[] = {
    // overlong forms
    {"x = '\xc0\xaf'", 1},
    {"x = '\xc1\xbf'", 1},
    {"x = '\xe0\x80\xaf'", 1},
    {"x = '\xe0\x9f\xbf'", 1},
    {"x = '\xf0\x80\x80\xaf'", 1},
    {"x = '\xf0\x8f\xbf\xbf'", 1},
    // encoded surrogates
    {"x = '\xed\xa0\x80'", 1},
    {"x = '\xed\xbf\xbf'", 1},
    // beyond U+10FFFF, and bytes that lead nothing
    {"x = '\xf4\x90\x80\x80'", 1},
    {"x = '\xf5\x80\x80\x80'", 1},
    {"x = '\xff'", 1},
    {"x = '\xfe'", 1},
    // a continuation byte without a lead, a lead without its continuations
    {"a\x80 = 1", 1},
    {"\x80", 1},
    {"x = '\xc3('", 1},
    {"x = '\xe2\x82x'", 1},
    {"x = '\xf0\x9f\x98'", 1},
    {"x = 1\ny = '\xe2\x82", 2},
    {"\xe2", 1},
    // wherever it stands: names, comments, bytes, f-string text and fields,
    // triple-quoted text, after line continuations and blank lines
    {"x\xff = 1", 1},
    {"\xc3\xa9t\xc3\xa9\xc3 = 1", 1},
    {"x = 1  # \xc0\xaf\n", 1},
    {"x = b'\xff'", 1},
    {"x = f'{a}\xff'", 1},
    {"x = f'{a\xc0\xaf}'", 1},
    {"x = '''\n\n\xfe'''", 3},
    {"x = 1\n\n\n# \xed\xa0\x80\ny = 2\n", 4},
    {"x = 1 + \\\n \\\n \xff", 3},
    {"x = (\r\n\r\n\xff)", 3},
    {"\n\xff", 2},
};

TEST_F(LexerTest, SourceMustBeUtf8) {
    for (const auto &c : not_utf8_cases) {
        std::string shown = escape(c.src, strlen(c.src));
        nx_obj_t exc = lex_to_end(c.src);
        ASSERT_NE(exc, NX_OBJ_NULL) << shown;
        EXPECT_EQ(nx_test_exc_text(exc), "SyntaxError: invalid UTF-8 in source text") << shown;
        size_t n;
        size_t *values;
        nx_obj_exception_get_traceback(exc, &n, &values);
        ASSERT_EQ(n, 3u) << shown;
        EXPECT_EQ(values[1], c.line) << shown;
    }
}

TEST_F(LexerTest, Utf8AtTheEdgesOfEachForm) {
    // the smallest and largest value of each length, and those next to the
    // surrogates, are text in strings, bytes, names and comments alike
    const char *valid[] = {
        "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbf", "\xf0\x90\x80\x80",
        "\xf4\x8f\xbf\xbf",
    };
    for (const char *v : valid) {
        std::string text = escape(v, strlen(v));
        EXPECT_EQ(dump(std::string("'") + v + "' b'" + v + "' x" + v + " # " + v, false),
                  "S:" + text + " B:" + text + " N:x" + text + " NEWLINE END")
            << text;
    }
    // escapes make any code point, surrogates included
    EXPECT_EQ(dump("'\\ud800\\U0010ffff'", false), "S:\\xed\\xa0\\x80\\xf4\\x8f\\xbf\\xbf NEWLINE END");
}

TEST_F(LexerTest, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string bom = "\xef\xbb\xbf";
    // with it the tokens, their positions and the layout are as without it
    const char *sources[] = {"", "\n", "x", "x = 1\n", "  x\n", "# c\nif a:\n    b\n", "'s' + f'{t}'", "\xc3\xa9 = 1"};
    for (const char *src : sources) {
        EXPECT_EQ(dump(bom + src), dump(src)) << escape(src, strlen(src));
    }
    // only a whole mark at the very start is one
    EXPECT_EQ(dump(bom + bom + "x", false), "N:\\xef\\xbb\\xbfx NEWLINE END");
    EXPECT_EQ(dump("x" + bom, false), "N:x\\xef\\xbb\\xbf NEWLINE END");
    EXPECT_EQ(dump("\xef\xbb\xbe", false), "N:\\xef\\xbb\\xbe NEWLINE END");
    const char *cut[] = {"\xef\xbb", "\xef", "\xef\xbb x"};
    for (const char *src : cut) {
        EXPECT_EQ(dump(src, false), "RAISE(SyntaxError: invalid UTF-8 in source text)") << escape(src, strlen(src));
    }
    EXPECT_EQ(dump(std::string("\xef\xbb\0", 3), false), "RAISE(SyntaxError: invalid UTF-8 in source text)");
}

TEST_F(LexerTest, StringErrorsCarryTheirLine) {
    nx_lexer_t *volatile lex = nullptr;
    nx_obj_t exc = nx_test_catch_call([&]() {
        const char src[] = "x = 1\n\ny = '\\N{DASH}'\n";
        lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, src, sizeof(src) - 1, 0);
        while (lex->tok_kind != NX_TOKEN_END) {
            nx_lexer_to_next(lex);
        }
    });
    ASSERT_NE(exc, NX_OBJ_NULL);
    EXPECT_EQ(nx_test_exc_text(exc), "NotImplementedError: unicode name escapes");
    size_t n;
    size_t *values;
    nx_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[0], (size_t)NX_QSTR__lt_stdin_gt_);
    EXPECT_EQ(values[1], 3u);
    nx_lexer_free(lex);
}

// ---- f-strings ----------------------------------------------------------------------

// An f-string lexes exactly as its rewritten form.
const LexCase fstring_equivalents[] = {
    {"f\"x{a}y{b!r:>4}\"", "\"x{}y{!r:>4}\".format((a),(b),)"},
    {"f'{x!r}'", "'{!r}'.format((x),)"},
    {"f'{x!s:^{w}}'", "'{!s:^{}}'.format((x),(w),)"},
    {"f\"{d['k']}\"", "\"{}\".format((d['k']),)"},
    {"f'{a[1:2]}'", "'{}'.format((a[1:2]),)"},
    {"f'{ {1: 2}[1] }'", "'{}'.format(( {1: 2}[1] ),)"},
    {"f'{a!=b}'", "'{}'.format((a!=b),)"},
    {"f'{a=}'", "'a={}'.format((a),)"},
    {"f'{a+b=:>5}'", "'a+b={:>5}'.format((a+b),)"},
    {"f'plain'", "'plain'.format()"},
    {"f'{{}}{{x}}'", "'{{}}{{x}}'.format()"},
    {"f'}}'", "'}}'.format()"},
    {"rf'{a}\\n' fr'\\d'", "'{}\\\\n\\\\d'.format((a),)"},
    // an f-string inside a field: injection while injecting
    {"f'{f\"{x}\"}'", "'{}'.format((\"{}\".format((x),)),)"},
    {"f'''{f\"{f'{x}'}\"}'''", "'{}'.format((\"{}\".format(('{}'.format((x),)),)),)"},
    // plain literals joined to an f-string keep their braces literal
    {"'{' f'{x}'", "'{{{}'.format((x),)"},
    {"f'{x}' '}'", "'{}}}'.format((x),)"},
    {"'{a}' f'' '{b}'", "'{{a}}{{b}}'.format()"},
    {"'\\x7b' f'{x}'", "'{{{}'.format((x),)"},
    {"f'\\x7b\\x7d{x}'", "'{{}}{}'.format((x),)"},
    // a backslash before a brace stays, the brace is the f-string's
    {"rf'\\{x}'", "'\\\\{}'.format((x),)"},
    {"f'\\{x}'", "'\\\\{}'.format((x),)"},
    // joined over lines inside brackets
    {"(f'{a}'\n f'{b}')", "('{}{}'.format((a),(b),))"},
    {"x = f'{a}' + f'{b}'\ny", "x = '{}'.format((a),) + '{}'.format((b),)\ny"},
    {"f'{a}' # c", "'{}'.format((a),)"},
    {"f'''{a +\n b}'''", "'{}'.format((a +\n b),)"},
    {"f'{d[\"#\"]}'", "'{}'.format((d[\"#\"]),)"},
    // bytes and f-strings do not join
    {"b'a' f'{x}'", "b'a' '{}'.format((x),)"},
};

TEST_F(LexerTest, FStringRewriting) {
    for (const LexCase &c : fstring_equivalents) {
        EXPECT_EQ(dump(c.src, false), dump(c.tokens, false)) << "source: " << c.src;
    }
    EXPECT_EQ(dump("f'x{a}y'", false), "S:x{}y . N:format ( ( N:a ) , ) NEWLINE END");
}

TEST_F(LexerTest, FStringPositions) {
    // the generated call sits where the literal ends and moves nothing
    EXPECT_EQ(dump("f'{a}' + b\n"),
              "S:{}@1:1 .@1:8 N:format@1:8 (@1:8 (@1:8 N:a@1:8 )@1:8 ,@1:8 )@1:8 +@1:8 N:b@1:10 NEWLINE END");
    // newlines copied from a field are not counted twice
    EXPECT_EQ(dump("x = f'''{a +\n b}'''\ny\n"),
              "N:x@1:1 =@1:3 S:{}@1:5 .@2:7 N:format@2:7 (@2:7 (@2:7 N:a@2:7 +@2:7 N:b@2:7 )@2:7 ,@2:7 "
              ")@2:7 NEWLINE N:y@3:1 NEWLINE END");
    // a nested f-string
    EXPECT_EQ(dump("f'{f\"{x}\"}'\nz"),
              "S:{}@1:1 .@1:12 N:format@1:12 (@1:12 (@1:12 S:{}@1:12 .@1:12 N:format@1:12 (@1:12 (@1:12 "
              "N:x@1:12 )@1:12 ,@1:12 )@1:12 )@1:12 ,@1:12 )@1:12 NEWLINE N:z@2:1 NEWLINE END");
}

const LexCase fstring_errors[] = {
    {"f'{}'", "MALFORMED_FSTRING NEWLINE END"},
    {"f'{ }'", "MALFORMED_FSTRING NEWLINE END"},
    {"f'{=}'", "MALFORMED_FSTRING NEWLINE END"},
    {"f'{!r}'", "MALFORMED_FSTRING NEWLINE END"},
    {"f'{:>3}'", "MALFORMED_FSTRING NEWLINE END"},
    {"f'{a#}'", "MALFORMED_FSTRING NEWLINE END"},
    // an unclosed field ends with its literal: the lines after it are not swallowed
    {"f'{a'\nb = 1\n", "MALFORMED_FSTRING NEWLINE N:b = I:1 NEWLINE END"},
    {"f'{a\nb = 1\n", "MALFORMED_FSTRING NEWLINE N:b = I:1 NEWLINE END"},
    {"f'{a' + 'x'\n", "MALFORMED_FSTRING + S:x NEWLINE END"},
    {"f'''{a'''\nb\n", "MALFORMED_FSTRING NEWLINE N:b NEWLINE END"},
    {"f'''{a[''']\n", "MALFORMED_FSTRING ] NEWLINE END"},
    {"f'{a", "MALFORMED_FSTRING NEWLINE END"},
    // an unterminated f-string injects nothing
    {"f'{a}\nx", "LONELY_STRING_OPEN NEWLINE N:x NEWLINE END"},
    {"f'{a}' 'b", "LONELY_STRING_OPEN NEWLINE END"},
    {"f'{a}\\N{x}'", "RAISE(NotImplementedError: unicode name escapes)"},
};

TEST_F(LexerTest, FStringErrors) {
    expect_tokens(fstring_errors);
}

// ---- Readers and life cycle -------------------------------------------------------

// A reader over a C string that counts calls, and may raise at a byte.
struct CountingReader {
    const char *text;
    size_t pos;
    size_t reads_after_eof;
    int closes;
    size_t raise_at;  // index of the byte whose read raises, or SIZE_MAX
    bool eof_seen;
};

size_t counting_readbyte(void *data) {
    CountingReader *r = (CountingReader *)data;
    if (r->pos == r->raise_at) {
        nx_raise_OSError(NX_EIO);
    }
    if (r->eof_seen) {
        r->reads_after_eof++;
        return 'x';  // a reader misbehaving after its end is not believed
    }
    if (r->text[r->pos] == 0) {
        r->eof_seen = true;
        return NX_READER_EOF;
    }
    return (uint8_t)r->text[r->pos++];
}

void counting_close(void *data) {
    ((CountingReader *)data)->closes++;
}

nx_reader_t counting_reader(CountingReader *r) {
    nx_reader_t reader = {r, counting_readbyte, counting_close};
    return reader;
}

TEST_F(LexerTest, ReaderClosedOnceByFree) {
    CountingReader r = {"f'{a}'", 0, 0, 0, SIZE_MAX, false};
    std::string out;
    std::string *outp = &out;
    nx_obj_t exc = nx_test_catch_call([&]() {
        nx_lexer_t *lex = nx_lexer_new(NX_QSTR__lt_string_gt_, counting_reader(&r));
        EXPECT_EQ(lex->source_name, (qstr)NX_QSTR__lt_string_gt_);
        while (lex->tok_kind != NX_TOKEN_END) {
            dump_token(lex, false, outp);
            nx_lexer_to_next(lex);
        }
        EXPECT_EQ(r.closes, 0);
        nx_lexer_free(lex);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL);
    EXPECT_EQ(out, "S:{} . N:format ( ( N:a ) , ) NEWLINE");
    EXPECT_EQ(r.closes, 1);
    EXPECT_EQ(r.reads_after_eof, 0u);
    nx_lexer_free(nullptr);
}

TEST_F(LexerTest, ReaderClosedWhenCreationRaises) {
    struct {
        const char *src;
        size_t raise_at;
        const char *exc;
    } cases[] = {
        {"'\\N{DASH}'", SIZE_MAX, "NotImplementedError: unicode name escapes"},
        {"'\xff'", SIZE_MAX, "SyntaxError: invalid UTF-8 in source text"},
        {"\xef\xbb", SIZE_MAX, "SyntaxError: invalid UTF-8 in source text"},
        {"if x:\n", 0, "OSError"},
        {"abcdef", 3, "OSError"},
    };
    for (auto &c : cases) {
        CountingReader r = {c.src, 0, 0, 0, c.raise_at, false};
        nx_lexer_t *volatile lex = nullptr;
        nx_obj_t exc = nx_test_catch_call([&]() { lex = nx_lexer_new(NX_QSTR__lt_stdin_gt_, counting_reader(&r)); });
        ASSERT_NE(exc, NX_OBJ_NULL) << c.src;
        EXPECT_EQ(nx_test_exc_text(exc).substr(0, strlen(c.exc)), c.exc) << c.src;
        EXPECT_EQ(lex, nullptr);
        EXPECT_EQ(r.closes, 1) << c.src;
    }
}

TEST_F(LexerTest, CreationFailsForLackOfMemory) {
    // a heap too full for the lexer record: MemoryError, and the reader is closed
    CountingReader r = {"x", 0, 0, 0, SIZE_MAX, false};
    gc_lock();
    nx_obj_t exc = nx_test_catch_call([&]() { nx_lexer_new(NX_QSTR__lt_stdin_gt_, counting_reader(&r)); });
    gc_unlock();
    ASSERT_NE(exc, NX_OBJ_NULL);
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError));
    EXPECT_EQ(r.closes, 1);
}

TEST_F(LexerTest, MemoryReaderFreesOnlyItsOwnBuffer) {
    const char text[] = "x y";
    // free_len 0 and NX_READER_IS_ROM: the buffer stays
    char *buf = (char *)m_malloc(16);
    memcpy(buf, text, 3);
    nx_obj_t exc = nx_test_catch_call([&]() {
        nx_reader_t reader;
        nx_reader_new_mem(&reader, (const uint8_t *)buf, 3, NX_READER_IS_ROM);
        EXPECT_EQ(reader.readbyte(reader.data), (size_t)'x');
        EXPECT_EQ(reader.readbyte(reader.data), (size_t)' ');
        EXPECT_EQ(reader.readbyte(reader.data), (size_t)'y');
        EXPECT_EQ(reader.readbyte(reader.data), NX_READER_EOF);
        EXPECT_EQ(reader.readbyte(reader.data), NX_READER_EOF);
        reader.close(reader.data);
        EXPECT_GT(gc_nbytes(buf), 0u);
        nx_lexer_free(nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, buf, 3, 0));
        EXPECT_GT(gc_nbytes(buf), 0u);
        // a buffer handed over with its size is freed with the reader
        nx_lexer_free(nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, buf, 3, 16));
        EXPECT_EQ(gc_nbytes(buf), 0u);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL);
}

// A file system for the file-reader hook: one file, "main.py".
const char *test_file_text = "import os\n";
int test_file_closes = 0;

void test_file_close(void *data) {
    test_file_closes++;
    m_free(data);
}

size_t test_file_readbyte(void *data) {
    size_t *pos = (size_t *)data;
    if (test_file_text[*pos] == 0) {
        return NX_READER_EOF;
    }
    return (uint8_t)test_file_text[(*pos)++];
}

void test_file_open(nx_reader_t *reader, qstr filename) {
    if (strcmp(qstr_str(filename), "main.py") != 0) {
        nx_raise_OSError(NX_ENOENT);
    }
    size_t *pos = (size_t *)m_malloc(sizeof(size_t));
    *pos = 0;
    reader->data = pos;
    reader->readbyte = test_file_readbyte;
    reader->close = test_file_close;
}

TEST_F(LexerTest, FromFile) {
    // No filesystem: no file at all.
    nx_obj_t exc = nx_test_catch_call([&]() { nx_lexer_new_from_file(qstr_from_str("main.py")); });
    ASSERT_NE(exc, NX_OBJ_NULL);
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_OSError));

    nx_test_platform.reader_new_file = test_file_open;
    exc = nx_test_catch_call([&]() { nx_lexer_new_from_file(qstr_from_str("other.py")); });
    ASSERT_NE(exc, NX_OBJ_NULL);
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_OSError));

    test_file_closes = 0;
    std::string out;
    std::string *outp = &out;
    exc = nx_test_catch_call([&]() {
        qstr name = qstr_from_str("main.py");
        nx_lexer_t *lex = nx_lexer_new_from_file(name);
        EXPECT_EQ(lex->source_name, name);
        while (lex->tok_kind != NX_TOKEN_END) {
            dump_token(lex, false, outp);
            nx_lexer_to_next(lex);
        }
        nx_lexer_free(lex);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL);
    EXPECT_EQ(out, "import N:os NEWLINE");
    EXPECT_EQ(test_file_closes, 1);

    // a file whose first token fails is closed too
    test_file_closes = 0;
    test_file_text = "'\\N{x}'";
    exc = nx_test_catch_call([&]() { nx_lexer_new_from_file(qstr_from_str("main.py")); });
    test_file_text = "import os\n";
    ASSERT_NE(exc, NX_OBJ_NULL);
    EXPECT_EQ(test_file_closes, 1);
}

// ---- Robustness -------------------------------------------------------------------

// Random bytes, biased towards the characters that steer the lexer, never
// crash it or make it loop: every run ends with END or an exception.
TEST_F(LexerTest, RandomInputTerminates) {
    static const char steer[] = "'\"'\"{}{}[]()fbrfrb\\\\\n\n\r\t  #=!:.0123456789eEjx_aN";
    uint32_t seed = 12345;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const int iterations = NIMBEX_GC_STRESS ? 60 : 3000;
    for (int it = 0; it < iterations; ++it) {
        size_t len = rnd() % 96;
        std::string src;
        for (size_t i = 0; i < len; ++i) {
            uint32_t r = rnd();
            if (r % 4 == 0) {
                src += (char)(rnd() & 0xff);
            } else {
                src += steer[rnd() % (sizeof(steer) - 1)];
            }
        }
        std::string out = dump(src, false, 64 * len + 64);
        ASSERT_EQ(out.find("TOO_MANY_TOKENS"), std::string::npos) << escape(src.data(), src.size());
        bool ended = out.size() >= 3 && out.compare(out.size() - 3, 3, "END") == 0;
        bool raised = out.find("RAISE(SyntaxError") != std::string::npos ||
                      out.find("RAISE(NotImplementedError") != std::string::npos;
        ASSERT_TRUE(ended || raised) << out << " for " << escape(src.data(), src.size());
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Valid sources with a few bytes inserted, replaced or removed reach the
// deeper states (indentation, f-string fields, joins) that noise rarely does.
TEST_F(LexerTest, MutatedSourcesTerminate) {
    static const char steer[] = "'\"{}[]()fr\\\n\t #=!:.0e_\x80\xff";
    uint32_t seed = 777;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const int rounds = NIMBEX_GC_STRESS ? 2 : 40;
    for (int round = 0; round < rounds; ++round) {
        for (const LexCase &c : reference_cases) {
            std::string src = c.src;
            for (uint32_t m = 1 + rnd() % 3; m > 0 && !src.empty(); --m) {
                size_t at = rnd() % src.size();
                char ch = (rnd() % 3 == 0) ? (char)(rnd() & 0xff) : steer[rnd() % (sizeof(steer) - 1)];
                switch (rnd() % 3) {
                    case 0:
                        src.insert(at, 1, ch);
                        break;
                    case 1:
                        src[at] = ch;
                        break;
                    default:
                        src.erase(at, 1);
                        break;
                }
            }
            std::string out = dump(src, false, 64 * src.size() + 64);
            bool ended = out.size() >= 3 && out.compare(out.size() - 3, 3, "END") == 0;
            bool raised = out.find("RAISE(SyntaxError") != std::string::npos ||
                          out.find("RAISE(NotImplementedError") != std::string::npos;
            ASSERT_TRUE(ended || raised) << out << " for " << escape(src.data(), src.size());
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace
