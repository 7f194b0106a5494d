// String formatting: the % operator, the format method of str and bytes and
// the format() builtin. The table's results were computed with CPython
// (tests/unit/data/gen_format_cases.py); the errors carry this system's own
// message texts.
#include <math.h>
#include <string.h>

#include <string>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/stackctrl.h"
#include "test_support.h"

namespace {

struct FmtVal {
    char kind;  // i int (decimal text), f float (bits), s str, b bytes, T/F bool, n None, l/t list/tuple (repr)
    const char *data;
    unsigned len;
    uint32_t bits;
    const char *key;  // keyword name (format) or dict key (%), else null
};

struct FmtCase {
    char form;   // 1 single value, t tuple, d dict (all %); F format method; B format()
    char tkind;  // s str template, b bytes template
    const char *tmpl;
    unsigned tlen;
    int n;
    FmtVal vals[6];
    const char *expect;
    unsigned elen;
};

const FmtCase kCases[] = {
#include "data/format_cases.inc"
};

nx_obj_t make_int(const std::string &text) {
    const char *s = text.c_str();
    bool neg = *s == '-';
    if (neg) {
        ++s;
    }
    return nx_obj_new_int_from_str_len(&s, strlen(s), neg, 10);
}

// Items of a list or tuple repr holding ints and quoted texts.
nx_obj_t make_sequence(char kind, const std::string &repr) {
    nx_obj_t items[8];
    size_t n = 0;
    std::string body = repr.substr(1, repr.size() - 2);
    size_t pos = 0;
    while (pos < body.size() && n < 8) {
        size_t end = body.find(',', pos);
        if (end == std::string::npos) {
            end = body.size();
        }
        std::string item = body.substr(pos, end - pos);
        while (!item.empty() && item[0] == ' ') {
            item.erase(0, 1);
        }
        if (!item.empty()) {
            items[n++] = item[0] == '\'' ? nx_obj_new_str(item.data() + 1, item.size() - 2) : make_int(item);
        }
        pos = end + 1;
    }
    return kind == 'l' ? nx_obj_new_list(n, items) : nx_obj_new_tuple(n, items);
}

nx_obj_t make_value(const FmtVal &v) {
    switch (v.kind) {
        case 'i':
            return make_int(std::string(v.data, v.len));
        case 'f':
            return nx_obj_new_float_bits(v.bits);
        case 's':
            return nx_obj_new_str(v.data, v.len);
        case 'b':
            return nx_obj_new_bytes((const uint8_t *)v.data, v.len);
        case 'T':
            return nx_const_true;
        case 'F':
            return nx_const_false;
        case 'n':
            return nx_const_none;
        default:
            return make_sequence(v.kind, std::string(v.data, v.len));
    }
}

nx_obj_t make_template(char tkind, const char *data, size_t len) {
    return tkind == 'b' ? nx_obj_new_bytes((const uint8_t *)data, len) : nx_obj_new_str(data, len);
}

nx_obj_t S(const char *s) {
    return nx_obj_new_str(s, strlen(s));
}

nx_obj_t B(const char *s) {
    return nx_obj_new_bytes((const uint8_t *)s, strlen(s));
}

nx_obj_t Q(const char *s) {
    return NX_OBJ_NEW_QSTR(qstr_from_str(s));
}

nx_obj_t I(nx_int_t v) {
    return nx_obj_new_int(v);
}

nx_obj_t Fl(float f) {
    return nx_obj_new_float(f);
}

nx_obj_t T(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_tuple(items.size(), items.begin());
}

// template % rhs through the binary operator.
nx_obj_t modulo(nx_obj_t tmpl, nx_obj_t rhs) {
    return nx_binary_op(NX_BINARY_OP_MODULO, tmpl, rhs);
}

// template.format(*args, **kw) through the method table; kw alternates
// names and values.
nx_obj_t format_method(nx_obj_t tmpl, std::initializer_list<nx_obj_t> args,
                       std::initializer_list<nx_obj_t> kw = {}) {
    nx_obj_t call[2 + 16];
    nx_load_method(tmpl, NX_QSTR_format, call);
    size_t n = 2;
    for (nx_obj_t a : args) {
        call[n++] = a;
    }
    for (nx_obj_t a : kw) {
        call[n++] = a;
    }
    return nx_call_method_n_kw(args.size(), kw.size() / 2, call);
}

nx_obj_t builtin_format(std::initializer_list<nx_obj_t> args) {
    return nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_builtin_format_obj), args.size(), 0, args.begin());
}

// The bytes of a str or bytes result, "<type>:" in front for anything else.
std::string text_of(nx_obj_t o) {
    if (!nx_obj_is_str_or_bytes(o)) {
        return std::string("<") + nx_obj_get_type_str(o) + ">";
    }
    size_t len;
    const char *s = nx_obj_str_get_data(o, &len);
    return std::string(s, len);
}

class StrFormatTest : public NxHeapTest {};

std::string describe(const FmtCase &c) {
    return std::string(1, c.form) + " " + std::string(1, c.tkind) + ":" + std::string(c.tmpl, c.tlen);
}

nx_obj_t run_case(const FmtCase &c) {
    // Values live on the machine stack, where the collector sees them.
    nx_obj_t vals[6];
    for (int i = 0; i < c.n; ++i) {
        vals[i] = make_value(c.vals[i]);
    }
    nx_obj_t tmpl = make_template(c.tkind, c.tmpl, c.tlen);
    switch (c.form) {
        case '1':
            return modulo(tmpl, vals[0]);
        case 't':
            return modulo(tmpl, nx_obj_new_tuple((size_t)c.n, vals));
        case 'd': {
            nx_obj_t d = nx_obj_new_dict(0);
            for (int i = 0; i < c.n; ++i) {
                nx_obj_dict_store(d, make_template(c.tkind, c.vals[i].key, strlen(c.vals[i].key)), vals[i]);
            }
            return modulo(tmpl, d);
        }
        case 'F': {
            nx_obj_t call[2 + 12];
            nx_load_method(tmpl, NX_QSTR_format, call);
            size_t n_pos = 0;
            size_t n_kw = 0;
            for (int i = 0; i < c.n; ++i) {
                if (c.vals[i].key == nullptr) {
                    call[2 + n_pos++] = vals[i];
                }
            }
            for (int i = 0; i < c.n; ++i) {
                if (c.vals[i].key != nullptr) {
                    call[2 + n_pos + 2 * n_kw] = NX_OBJ_NEW_QSTR(qstr_from_str(c.vals[i].key));
                    call[2 + n_pos + 2 * n_kw + 1] = vals[i];
                    ++n_kw;
                }
            }
            return nx_call_method_n_kw(n_pos, n_kw, call);
        }
        default:
            return nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_builtin_format_obj), (size_t)c.n, 0, vals);
    }
}

TEST_F(StrFormatTest, TableMatchesCPython) {
    for (const FmtCase &c : kCases) {
        SCOPED_TRACE(describe(c));
        nx_obj_t result = NX_OBJ_NULL;
        nx_obj_t exc = nx_test_catch_call([&] { result = run_case(c); });
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        // The result has the template's type.
        bool want_bytes = c.tkind == 'b';
        EXPECT_EQ(want_bytes ? nx_obj_is_exact_type(result, &nx_type_bytes) : nx_obj_is_str(result), true);
        EXPECT_EQ(text_of(result), std::string(c.expect, c.elen));
    }
}

// "Type: message" of what f raises.
std::string raises(std::function<void()> f) {
    return nx_test_exc_of(f);
}

// ---- The % operator ---------------------------------------------------------------------------------

TEST_F(StrFormatTest, ModuloEdgeCases) {
    EXPECT_EQ(text_of(modulo(S("%5.2f"), Fl(3.14159f))), " 3.14");
    EXPECT_EQ(text_of(modulo(S("%-5d|"), I(7))), "7    |");
    EXPECT_EQ(text_of(modulo(S("%05d"), I(-3))), "-0003");
    EXPECT_EQ(text_of(modulo(S("%x"), I(255))), "ff");
    EXPECT_EQ(text_of(modulo(S("%#o"), I(8))), "0o10");
    nx_obj_t d = nx_obj_new_dict(0);
    nx_obj_dict_store(d, S("a"), I(1));
    EXPECT_EQ(text_of(modulo(S("%(a)s"), d)), "1");
    EXPECT_EQ(text_of(modulo(S("%c"), I(65))), "A");
    // In place, as with an augmented assignment.
    EXPECT_EQ(text_of(nx_binary_op(NX_BINARY_OP_INPLACE_MODULO, S("<%s>"), S("x"))), "<x>");
    // An interned template works as a heap one does.
    EXPECT_EQ(text_of(modulo(NX_OBJ_NEW_QSTR(NX_QSTR_format), T({}))), "format");
}

TEST_F(StrFormatTest, ModuloResultInternedWhenKnown) {
    nx_obj_t r = modulo(S("%s"), S("format"));
    ASSERT_TRUE(nx_obj_is_qstr(r));
    EXPECT_EQ(NX_OBJ_QSTR_VALUE(r), NX_QSTR_format);
}

TEST_F(StrFormatTest, ModuloErrors) {
    nx_obj_t d = nx_obj_new_dict(0);
    nx_obj_dict_store(d, S("a"), I(1));
    struct {
        std::function<nx_obj_t()> call;
        const char *expect;
    } cases[] = {
        {[] { return modulo(S("%s %s"), T({S("a")})); }, "TypeError: format string needs more arguments"},
        {[] { return modulo(S("%s"), T({S("a"), S("b")})); }, "TypeError: format string didn't convert all arguments"},
        {[] { return modulo(S("abc"), I(5)); }, "TypeError: format string didn't convert all arguments"},
        {[] { return modulo(S("%"), T({})); }, "ValueError: incomplete format"},
        {[] { return modulo(S("abc%"), I(1)); }, "ValueError: incomplete format"},
        {[] { return modulo(S("%5"), I(1)); }, "ValueError: incomplete format"},
        {[] { return modulo(S("%-.3"), I(1)); }, "ValueError: incomplete format"},
        {[&] { return modulo(S("%(a"), d); }, "ValueError: incomplete format key"},
        {[&] { return modulo(S("%(a)"), d); }, "ValueError: incomplete format"},
        {[] { return modulo(S("%(a)s"), T({I(1)})); }, "TypeError: format needs a dict"},
        {[] { return modulo(S("%(a)s"), I(1)); }, "TypeError: format needs a dict"},
        {[&] { return modulo(S("%(b)s"), d); }, "KeyError: b"},
        // After a keyed conversion there are no positional arguments left.
        {[&] { return modulo(S("%(a)s %s"), d); }, "TypeError: format string needs more arguments"},
        {[] { return modulo(S("%c"), S("ab")); }, "TypeError: %c needs int or char"},
        {[] { return modulo(S("%c"), S("")); }, "TypeError: %c needs int or char"},
        {[] { return modulo(S("%c"), Fl(1.5f)); }, "TypeError: %c needs int or char"},
        {[] { return modulo(S("%c"), nx_const_none); }, "TypeError: %c needs int or char"},
        {[] { return modulo(S("%y"), I(1)); }, "ValueError: unsupported format character 'y' (0x79) at index 1"},
        {[] { return modulo(S("ab%-5k"), I(1)); }, "ValueError: unsupported format character 'k' (0x6b) at index 5"},
        {[] { return modulo(S("%a"), I(1)); }, "ValueError: unsupported format character 'a' (0x61) at index 1"},
        {[] { return modulo(S("%*d"), T({})); }, "TypeError: format string needs more arguments"},
        {[] { return modulo(S("%*d"), T({I(5)})); }, "TypeError: format string needs more arguments"},
        {[] { return modulo(S("%.*f"), T({I(2)})); }, "TypeError: format string needs more arguments"},
        {[] { return modulo(S("%f"), S("a")); }, "TypeError: can't convert str to float"},
        {[] { return modulo(S("%d"), Fl(INFINITY)); }, "OverflowError: can't convert inf to int"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expect);
        EXPECT_EQ(raises([&] { c.call(); }), c.expect);
    }
    // A template that is not text at all leaves the operator to others.
    EXPECT_EQ(nx_test_exc_of([] { modulo(I(5), S("a")); }).rfind("TypeError: ", 0), 0u);
}

// ---- The format method ------------------------------------------------------------------------------

TEST_F(StrFormatTest, FormatEdgeCases) {
    // Two empty fields take two arguments in order.
    EXPECT_EQ(text_of(format_method(S("{}{}"), {S("a"), S("b")})), "ab");
    // A width that is itself a nested field takes the next argument.
    EXPECT_EQ(text_of(format_method(S("[{:{}}]"), {S("x"), I(3)})), "[x  ]");
    EXPECT_EQ(text_of(format_method(S("{:08.3f}"), {Fl(-2.5f)})), "-002.500");
    EXPECT_EQ(text_of(format_method(S("{:,}"), {I(1234567)})), "1,234,567");
    // A conversion makes a list text, which a text spec then pads.
    EXPECT_EQ(text_of(format_method(S("{!s:>5}"), {nx_obj_new_list(0, NULL)})), "   []");
    // Numbers without a type are formatted as with 'g' when a spec is given.
    EXPECT_EQ(text_of(format_method(S("[{:5}]"), {Fl(2.0f)})), "[    2]");
    EXPECT_EQ(text_of(format_method(S("{:n}"), {Fl(1234567.0f)})), "1.23457e+06");
    // A nested field that expands to nothing leaves the plain text form.
    EXPECT_EQ(text_of(format_method(S("{:{}}"), {Fl(0.5f), S("")})), "0.5");
    // Keyword arguments only: numbering is untouched.
    EXPECT_EQ(text_of(format_method(S("{a}{}{b}{}"), {I(1), I(2)}, {Q("a"), S("A"),
                                                                        Q("b"), S("B")})),
              "A1B2");
}

TEST_F(StrFormatTest, FormatErrors) {
    nx_obj_t list = nx_obj_new_list(0, NULL);
    struct {
        std::function<nx_obj_t()> call;
        const char *expect;
    } cases[] = {
        {[] { return format_method(S("{} {}"), {I(1)}); }, "IndexError: tuple index out of range"},
        {[] { return format_method(S("{1}"), {I(1)}); }, "IndexError: tuple index out of range"},
        {[] { return format_method(S("{}"), {}); }, "IndexError: tuple index out of range"},
        {[] { return format_method(S("{0}{}"), {I(1), I(2)}); },
         "ValueError: can't switch from manual field specification to automatic field numbering"},
        {[] { return format_method(S("{}{0}"), {I(1), I(2)}); },
         "ValueError: can't switch from automatic field numbering to manual field specification"},
        // Numbering inside a nested spec is the same numbering.
        {[] { return format_method(S("{0:{}}"), {I(1), I(2)}); },
         "ValueError: can't switch from manual field specification to automatic field numbering"},
        {[] { return format_method(S("{"), {}); }, "ValueError: unmatched '{' in format"},
        {[] { return format_method(S("{0"), {I(1)}); }, "ValueError: unmatched '{' in format"},
        {[] { return format_method(S("{:"), {I(1)}); }, "ValueError: unmatched '{' in format"},
        {[] { return format_method(S("{:{}"), {I(1)}); }, "ValueError: unmatched '{' in format"},
        {[] { return format_method(S("{!r"), {I(1)}); }, "ValueError: unmatched '{' in format"},
        {[] { return format_method(S("{!"), {I(1)}); }, "ValueError: unmatched '{' in format"},
        {[] { return format_method(S("}"), {}); }, "ValueError: unmatched '}' in format"},
        {[] { return format_method(S("a}b"), {}); }, "ValueError: unmatched '}' in format"},
        {[] { return format_method(S("{!a}"), {I(1)}); }, "ValueError: bad conversion specifier"},
        {[] { return format_method(S("{!}"), {I(1)}); }, "ValueError: bad conversion specifier"},
        {[] { return format_method(S("{!rr}"), {I(1)}); }, "ValueError: expected ':' after format specifier"},
        {[] { return format_method(S("{0.real}"), {I(1)}); }, "NotImplementedError: attributes not supported"},
        {[] { return format_method(S("{0[0]}"), {I(1)}); }, "NotImplementedError: attributes not supported"},
        {[] { return format_method(S("{a.b}"), {}, {Q("a"), I(1)}); },
         "NotImplementedError: attributes not supported"},
        {[] { return format_method(S("{x}"), {}); }, "KeyError: x"},
        {[] { return format_method(S("{x}"), {}, {Q("a"), I(1)}); }, "KeyError: x"},
        {[] { return format_method(S("{:x}"), {Fl(1.5f)}); },
         "ValueError: unknown format code 'x' for object of type 'float'"},
        {[] { return format_method(S("{:s}"), {I(1)}); },
         "ValueError: unknown format code 's' for object of type 'int'"},
        {[] { return format_method(S("{:d}"), {S("a")}); },
         "ValueError: unknown format code 'd' for object of type 'str'"},
        {[] { return format_method(S("{:s}"), {nx_const_true}); },
         "ValueError: unknown format code 's' for object of type 'bool'"},
        {[&] { return format_method(S("{:>10}"), {list}); },
         "TypeError: can't convert 'list' object to str implicitly"},
        {[] { return format_method(S("{:5}"), {nx_const_none}); },
         "TypeError: can't convert 'NoneType' object to str implicitly"},
        {[] { return format_method(S("{:+s}"), {S("a")}); },
         "ValueError: sign not allowed in string format specifier"},
        {[] { return format_method(S("{: s}"), {S("a")}); },
         "ValueError: sign not allowed in string format specifier"},
        {[] { return format_method(S("{:+c}"), {I(65)}); },
         "ValueError: sign not allowed with integer format specifier 'c'"},
        {[] { return format_method(S("{:=5}"), {S("a")}); },
         "ValueError: '=' alignment not allowed in string format specifier"},
        {[] { return format_method(S("{:5q}"), {I(1)}); }, "ValueError: invalid format specifier"},
        // A fill may itself be an alignment character ("<<5"); a second
        // alignment after the width is left over.
        {[] { return format_method(S("{:<5<}"), {I(1)}); }, "ValueError: invalid format specifier"},
        {[] { return format_method(S("{:,,}"), {I(1)}); }, "ValueError: cannot specify ',' with ','."},
        {[] { return format_method(S("{:5.2}"), {I(1)}); },
         "ValueError: precision not allowed in integer format specifier"},
        {[] { return format_method(S("{:dd}"), {I(1)}); }, "ValueError: invalid format specifier"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expect);
        EXPECT_EQ(raises([&] { c.call(); }), c.expect);
    }
}

TEST_F(StrFormatTest, BytesTemplates) {
    // The format method of bytes and bytearray gives the template's type.
    nx_obj_t r = format_method(B("<{}>"), {I(5)});
    EXPECT_TRUE(nx_obj_is_exact_type(r, &nx_type_bytes));
    EXPECT_EQ(text_of(r), "<5>");
    nx_obj_t ba = nx_obj_new_bytearray(4, "{}{}");
    r = format_method(ba, {I(1), S("x")});
    ASSERT_TRUE(nx_obj_is_exact_type(r, &nx_type_bytearray));
    nx_buffer_info_t info;
    nx_get_buffer_raise(r, &info, NX_BUFFER_READ);
    EXPECT_EQ(std::string((const char *)info.buf, info.len), "1x");
    // A str value inside a bytes template is written as its text.
    EXPECT_EQ(text_of(modulo(B("%s|%5s"), T({S("t"), S("ab")}))), "t|   ab");
    EXPECT_EQ(text_of(modulo(B("%s"), I(5))), "5");
    // Dict keys of a bytes template are bytes.
    nx_obj_t d = nx_obj_new_dict(0);
    nx_obj_dict_store(d, B("k"), B("v"));
    EXPECT_EQ(text_of(modulo(B("%(k)s"), d)), "v");
    // Widths count bytes in a bytes template.
    EXPECT_EQ(text_of(modulo(B("[%4s]"), B("\xc3\xa9"))), "[  \xc3\xa9]");
    EXPECT_EQ(text_of(modulo(B("[%.1s]"), B("\xc3\xa9"))), "[\xc3]");
}

TEST_F(StrFormatTest, FormatBuiltin) {
    EXPECT_EQ(text_of(builtin_format({I(42)})), "42");
    EXPECT_EQ(text_of(builtin_format({I(255), S("#x")})), "0xff");
    EXPECT_EQ(text_of(builtin_format({Fl(0.5f), S("")})), "0.5");
    // The format specifier is used as it is: braces in it are not fields.
    EXPECT_EQ(raises([] { builtin_format({I(1), S("{}")}); }), "ValueError: invalid format specifier");
    EXPECT_EQ(raises([] { builtin_format({I(1), B("x")}); }), "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(raises([] { builtin_format({I(1), S("s")}); }),
              "ValueError: unknown format code 's' for object of type 'int'");
}

// ---- Sizes, characters and fills ---------------------------------------------------------------------

TEST_F(StrFormatTest, NumbersInTemplatesAreLimited) {
    const char *too_many = "ValueError: Too many decimal digits in format string";
    EXPECT_EQ(raises([] { modulo(S("%99999999999d"), I(1)); }), too_many);
    EXPECT_EQ(raises([] { modulo(S("%.99999999999f"), Fl(1.5f)); }), too_many);
    EXPECT_EQ(raises([] { modulo(S("%4294967297d"), I(1)); }), too_many);
    EXPECT_EQ(raises([] { format_method(S("{:99999999999}"), {I(1)}); }), too_many);
    EXPECT_EQ(raises([] { format_method(S("{:.4294967296}"), {S("a")}); }), too_many);
    EXPECT_EQ(raises([] { format_method(S("{99999999999}"), {I(1)}); }), too_many);
    // An index that wraps to a small number as 32 bits is still too large.
    EXPECT_EQ(raises([] { format_method(S("{4294967296}"), {I(1)}); }), too_many);
    EXPECT_EQ(raises([] { format_method(S("{:1073741824}"), {I(1)}); }), too_many);
    // The largest accepted number is read and then compared as it is.
    EXPECT_EQ(raises([] { format_method(S("{1073741823}"), {I(1)}); }), "IndexError: tuple index out of range");
    // A huge precision on a short text cuts nothing.
    EXPECT_EQ(text_of(format_method(S("{:.1073741823}"), {S("abc")})), "abc");
    EXPECT_EQ(text_of(modulo(S("%.1073741823s"), S("abc"))), "abc");
    // Widths from arguments that no memory could hold are limited the same
    // way: the floats' own text stays within its buffer.
    EXPECT_EQ(text_of(modulo(S("%.*f"), T({I(0x7fffffff), Fl(0.5f)}))).substr(0, 4), "0.50");
}

TEST_F(StrFormatTest, CharacterCodesOutOfRange) {
    const char *uni = "OverflowError: char not in range(0x110000)";
    EXPECT_EQ(raises([] { modulo(S("%c"), I(-1)); }), uni);
    EXPECT_EQ(raises([] { modulo(S("%c"), I(0x110000)); }), uni);
    EXPECT_EQ(raises([] { modulo(S("%c"), make_int("1099511627776")); }), uni);
    EXPECT_EQ(raises([] { modulo(S("%c"), make_int("-1099511627776")); }), uni);
    EXPECT_EQ(raises([] { format_method(S("{:c}"), {I(-1)}); }), uni);
    EXPECT_EQ(raises([] { format_method(S("{:c}"), {I(-0x7fffffff)}); }), uni);
    EXPECT_EQ(raises([] { format_method(S("{:c}"), {I(0x110000)}); }), uni);
    EXPECT_EQ(text_of(modulo(S("%c"), I(0x10ffff))), "\xf4\x8f\xbf\xbf");
    EXPECT_EQ(text_of(format_method(S("{:c}"), {I(0)})), std::string("\0", 1));
    // A bytes template holds single bytes.
    const char *byte = "OverflowError: char not in range(256)";
    EXPECT_EQ(raises([] { modulo(B("%c"), I(256)); }), byte);
    EXPECT_EQ(raises([] { modulo(B("%c"), I(-1)); }), byte);
    EXPECT_EQ(raises([] { format_method(B("{:c}"), {I(0x20ac)}); }), byte);
    EXPECT_EQ(text_of(modulo(B("%c"), I(255))), "\xff");
    EXPECT_EQ(text_of(format_method(B("{:c}"), {I(128)})), "\x80");
}

TEST_F(StrFormatTest, PrecisionCutsWholeCharacters) {
    struct {
        nx_obj_t (*call)();
        const char *expect;
    } cases[] = {
        {[] { return modulo(S("%.1s"), S("\xc3\xa9t\xc3\xa9")); }, "\xc3\xa9"},
        {[] { return modulo(S("%.2s"), S("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")); }, "\xe6\x97\xa5\xe6\x9c\xac"},
        {[] { return modulo(S("%.1r"), S("\xc3\xa9")); }, "'"},
        {[] { return modulo(S("%.2r"), S("\xc3\xa9")); }, "'\xc3\xa9"},
        {[] { return format_method(S("{:.1}"), {S("\xf0\x9f\x98\x80x")}); }, "\xf0\x9f\x98\x80"},
        {[] { return format_method(S("{!r:.2}"), {S("\xc3\xa9")}); }, "'\xc3\xa9"},
        {[] { return format_method(S("{:.0}"), {S("\xc3\xa9")}); }, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expect);
        nx_obj_t r = c.call();
        ASSERT_TRUE(nx_obj_is_str(r));
        EXPECT_EQ(text_of(r), c.expect);
        size_t len;
        const char *s = nx_obj_str_get_data(r, &len);
        EXPECT_TRUE(unicode_encoding_check(NX_ENCODING_UTF8, (const uint8_t *)s, len));
    }
}

TEST_F(StrFormatTest, WideFillCharacters) {
    // Fills of two, three and four bytes, with every alignment and type.
    EXPECT_EQ(text_of(format_method(S("{:\xc3\xa9<4}"), {S("a")})), "a\xc3\xa9\xc3\xa9\xc3\xa9");
    EXPECT_EQ(text_of(format_method(S("{:\xe2\x82\xac>3}"), {I(7)})), "\xe2\x82\xac\xe2\x82\xac" "7");
    EXPECT_EQ(text_of(format_method(S("{:\xf0\x9f\x98\x80^4}"), {S("ab")})),
              "\xf0\x9f\x98\x80" "ab\xf0\x9f\x98\x80");
    EXPECT_EQ(text_of(format_method(S("{:\xc3\xa9=7.1f}"), {Fl(-2.5f)})), "-\xc3\xa9\xc3\xa9\xc3\xa9" "2.5");
    EXPECT_EQ(text_of(format_method(S("{:\xc3\xa9>4c}"), {I(0xe9)})), "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    EXPECT_EQ(text_of(format_method(S("{:\xc3\xa9^7b}"), {I(5)})), "\xc3\xa9\xc3\xa9" "101\xc3\xa9\xc3\xa9");
    // Wider than the field: nothing to pad.
    EXPECT_EQ(text_of(format_method(S("{:\xc3\xa9>2}"), {S("abc")})), "abc");
    // A non-ASCII character that is no fill is an invalid spec.
    EXPECT_EQ(raises([] { format_method(S("{:\xc3\xa9}"), {I(1)}); }), "ValueError: invalid format specifier");
    // In a bytes template the fill is one byte.
    EXPECT_EQ(text_of(format_method(B("{:\xff>3}"), {I(1)})), "\xff\xff" "1");
}

TEST_F(StrFormatTest, NonAsciiConversionCharacterNamedByCode) {
    EXPECT_EQ(raises([] { modulo(S("%\xc3\xa9"), I(1)); }),
              "ValueError: unsupported format character '?' (0xe9) at index 1");
    EXPECT_EQ(raises([] { modulo(S("ab%\xe2\x82\xac"), I(1)); }),
              "ValueError: unsupported format character '?' (0x20ac) at index 3");
}

TEST_F(StrFormatTest, LeftAdjustWinsOverZeroFill) {
    EXPECT_EQ(text_of(modulo(S("[%-05d]"), I(-3))), "[-3   ]");
    EXPECT_EQ(text_of(modulo(S("[%0-6x]"), I(255))), "[ff    ]");
    EXPECT_EQ(text_of(modulo(S("[%-07.2f]"), Fl(1.5f))), "[1.50   ]");
    EXPECT_EQ(text_of(modulo(S("[%-0*d]"), T({I(4), I(1)}))), "[1   ]");
}

TEST_F(StrFormatTest, DeeplyNestedSpecsStopCleanly) {
    // Keyword fields, so that no numbering runs out first.
    std::string tmpl;
    for (int i = 0; i < 5000; ++i) {
        tmpl += "{a:";
    }
    tmpl += std::string(5000, '}');
    nx_obj_t t = S(tmpl.c_str());
    // A machine stack of 16 KB from here, as a small board's would be.
    size_t saved = NX_STATE_THREAD(stack_limit);
    nx_stack_set_limit(nx_stack_usage() + 16 * 1024);
    nx_obj_t exc = nx_test_catch_call([&] { format_method(t, {}, {Q("a"), I(1)}); });
    // A few levels are fine: each expands to a width of 1.
    nx_obj_t few = NX_OBJ_NULL;
    nx_obj_t few_exc = nx_test_catch_call([&] { few = format_method(S("{a:{a:{a:{a:}}}}"), {}, {Q("a"), I(1)}); });
    nx_stack_set_limit(saved);
    ASSERT_NE(exc, NX_OBJ_NULL);
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_RuntimeError)) << nx_test_exc_text(exc);
    ASSERT_EQ(few_exc, NX_OBJ_NULL);
    EXPECT_EQ(text_of(few), "1");
}

TEST_F(StrFormatTest, DigitRunsAndCharacterPrinter) {
    // No digits: the number is left as it was and the position stays.
    const char *text = "x12";
    int num = -7;
    EXPECT_EQ(str_to_int(text, text + 3, &num), text);
    EXPECT_EQ(num, -7);
    EXPECT_EQ(str_to_int(text + 1, text + 3, &num), text + 3);
    EXPECT_EQ(num, 12);
    // The end bound is kept even when digits follow it.
    EXPECT_EQ(str_to_int(text + 1, text + 2, &num), text + 2);
    EXPECT_EQ(num, 1);
    const char *limit = "1073741823";
    EXPECT_EQ(str_to_int(limit, limit + 10, &num), limit + 10);
    EXPECT_EQ(num, 0x3fffffff);

    vstr_t vstr;
    nx_print_t print;
    vstr_init_print(&vstr, 16, &print);
    nx_print_char(&print, I(0x20ac), PF_FLAG_CENTER_ADJUST, '*', 3);
    nx_print_char(&print, nx_const_true, 0, ' ', 0);
    EXPECT_EQ(std::string(vstr.buf, vstr.len), "*\xe2\x82\xac*\x01");
    vstr_clear(&vstr);
}

}  // namespace
