// The compiler: the bytecode chosen for each construct (checked on the
// disassembly), name resolution and local numbering, compile errors with
// their lines and scope names, the operand limits, the recursion-depth
// check, and running compiled snippets.
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "test_support.h"

namespace {

// The tests hand small source strings to the helpers below and compare text. disasm() gives the
// bytecode listing, compile_error() the exception of a failed compilation, and run() the value a
// snippet leaves in r. An exception inside a helper comes back as part of its result string, so a
// failed expectation that streams the listing shows it.
class CompileTest : public NxHeapTest {
protected:
    size_t heap_bytes() const override {
        return 256 * 1024;
    }
};

// data must point to a std::string, as the print object in disasm() arranges. The text is appended
// by length, so str needs no terminating zero.
void string_sink(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

// Lexing and parsing can raise on bad source, so both callers invoke this inside
// nx_test_catch_call.
nx_parse_tree_t parse_src(const std::string &src, nx_parse_input_kind_t kind) {
    nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_string_gt_, src.data(), src.size(), 0);
    return nx_parse(lex, kind);
}

// The disassembly of every function of the compiled source, one
// instruction per line without its offset ("LOAD_NAME x").
std::string disasm(const std::string &src, bool is_repl = false,
                   nx_parse_input_kind_t kind = NX_PARSE_FILE_INPUT) {
    // Declared outside the lambda so that the listing outlives the guarded call. If anything in
    // there raises, whatever was printed so far is dropped and the exception text is returned
    // instead.
    std::string text;
    nx_obj_t exc = nx_test_catch_call([&] {
        nx_parse_tree_t tree = parse_src(src, kind);
        nx_compiled_module_t cm;
        // Compiles to raw code and not to a callable, because the bytecode printer needs the raw
        // code and its context from cm.
        nx_compile_to_raw_code(&tree, NX_QSTR__lt_string_gt_, is_repl, &cm);
        nx_print_t print = {&text, string_sink};
        nx_bytecode_print(&print, cm.rc, cm.context);
    });
    if (exc != NX_OBJ_NULL) {
        return "raised " + nx_test_exc_text(exc);
    }
    // Drop the offsets ("  12: ") so that the listings compare by content.
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline ends at the end of the text, which stops the loop after
        // it.
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) {
            eol = text.size();
        }
        std::string line = text.substr(pos, eol - pos);
        size_t colon = line.find(": ");
        size_t first = line.find_first_not_of(' ');
        // Strips a prefix only when the line's first non-blank characters are digits running right
        // up to the first ": ". In "  12: LOAD_NAME x" the digits start at 2 and end at 4, where
        // the colon is, so "LOAD_NAME x" remains. "  cells: 1" starts with a letter and keeps its
        // indentation, which is why tests spell such header lines with two leading blanks.
        if (colon != std::string::npos && first != std::string::npos && isdigit((unsigned char)line[first]) &&
            line.find_first_not_of("0123456789", first) == colon) {
            line = line.substr(colon + 2);
        }
        out += line + "\n";
        pos = eol + 1;
    }
    return out;
}

// A trailing newline adds no empty last element, and empty text gives an empty vector. Blank lines
// in between are kept: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) {
            eol = text.size();
        }
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol + 1;
    }
    return lines;
}

// A listing line matches an expected one when equal, or when the expected
// text is the line without its operands ("JUMP" matches "JUMP 12").
bool line_matches(const std::string &line, const std::string &want) {
    // The short form applies only when want holds no blank, so "LOAD_FAST 1" matches neither
    // "LOAD_FAST 12" nor a line with further operands. The character after the prefix must be a
    // blank, which keeps "JUMP" from matching a longer opcode name that starts the same way.
    return line == want || (line.size() > want.size() && line.compare(0, want.size(), want) == 0 &&
                            line[want.size()] == ' ' && want.find(' ') == std::string::npos);
}

// True when the listing has these lines one after the other.
bool has_seq(const std::string &listing, const std::vector<std::string> &seq) {
    std::vector<std::string> lines;
    for (const std::string &line : split_lines(listing)) {
        // Source line markers may stand between two instructions of one expected sequence, so they
        // are left out before matching. Other header lines stay in and can be searched for.
        if (line.compare(0, 7, "  line ") != 0) {
            lines.push_back(line);
        }
    }
    // Adding to start, and not subtracting from lines.size(), keeps the unsigned arithmetic from
    // wrapping when seq is longer than the listing. In that case the loop body does not run and
    // the result is false.
    for (size_t start = 0; start + seq.size() <= lines.size(); start++) {
        size_t i = 0;
        while (i < seq.size() && line_matches(lines[start + i], seq[i])) {
            i++;
        }
        if (i == seq.size()) {
            return true;
        }
    }
    return false;
}

// A sequence of one line, so the rule for opcodes given without operands holds here too.
bool has_line(const std::string &listing, const std::string &line) {
    return has_seq(listing, {line});
}

// Compiles and runs src with fresh globals; the repr of global `r`, or the
// text of the exception raised.
std::string run(const std::string &src) {
    std::string out;
    nx_obj_t exc = nx_test_catch_call([&] {
        // One dict serves as globals and locals, as for module-level code, so a plain assignment
        // to r in src lands where the lookup below finds it.
        nx_obj_t globals = nx_obj_new_dict(0);
        nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        nx_parse_compile_execute(lex, NX_PARSE_FILE_INPUT, (nx_obj_dict_t *)NX_OBJ_TO_PTR(globals),
                                 (nx_obj_dict_t *)NX_OBJ_TO_PTR(globals));
        // The lookup is inside the guarded call as well, so a failure there is reported as text
        // like an exception from the snippet. A string result comes back in quotes, as in
        // "'kept'", and so can't be mistaken for an exception text.
        nx_obj_t r = nx_obj_dict_get(globals, NX_OBJ_NEW_QSTR(qstr_from_str("r")));
        out = nx_test_print(r, PRINT_REPR);
    });
    if (exc != NX_OBJ_NULL) {
        return nx_test_exc_text(exc);
    }
    return out;
}

// The exception compiling src raises: its text and its traceback entries
// as "line block" pairs.
std::string compile_error(const std::string &src) {
    // The source is compiled but not run, so undefined names in the test sources do no harm.
    nx_obj_t exc = nx_test_catch_call([&] {
        nx_parse_tree_t tree = parse_src(src, NX_PARSE_FILE_INPUT);
        nx_compile(&tree, NX_QSTR__lt_string_gt_, false);
    });
    if (exc == NX_OBJ_NULL) {
        return "(compiled)";
    }
    std::string out = nx_test_exc_text(exc);
    size_t n;
    size_t *values;
    nx_obj_exception_get_traceback(exc, &n, &values);
    for (size_t i = 0; i + 3 <= n; i += 3) {
        out += " @" + std::to_string(values[i + 1]) + " " + qstr_str(values[i + 2]);
    }
    return out;
}

// ---- Names and scopes ---------------------------------------------------------------------

TEST_F(CompileTest, NameResolutionByScope) {
    std::string d = disasm("x = 1\nprint(y)\n");
    EXPECT_TRUE(has_line(d, "STORE_NAME x")) << d;
    EXPECT_TRUE(has_line(d, "LOAD_NAME y")) << d;

    d = disasm("def f():\n    x = 1\n    return y\n");
    // The assignment makes x a local with a numbered slot, while y, which f only reads, is looked
    // up by name among the globals.
    EXPECT_TRUE(has_line(d, "STORE_FAST 0")) << d;
    EXPECT_TRUE(has_line(d, "LOAD_GLOBAL y")) << d;

    d = disasm("def f():\n    global x\n    x = 1\n    del x\n");
    // The global declaration moves both the store and the delete from a local slot to the global
    // name.
    EXPECT_TRUE(has_line(d, "STORE_GLOBAL x")) << d;
    EXPECT_TRUE(has_line(d, "DELETE_GLOBAL x")) << d;

    // A class body's names go through the class namespace.
    d = disasm("class C:\n    a = 1\n    b = a\n");
    // A class body starts by copying the module's __name__ into __module__ and storing its own
    // name as __qualname__, before the statements of the body.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME __name__", "STORE_NAME __module__", "LOAD_CONST_STRING C",
                            "STORE_NAME __qualname__"})) << d;
    EXPECT_TRUE(has_line(d, "LOAD_NAME a")) << d;
}

TEST_F(CompileTest, ClosuresCellsAndFreeVariables) {
    std::string d = disasm("def f():\n    x = 1\n    def g():\n        return x\n    return g\n");
    // x is a cell of f (made at entry), passed to g, and g's local 0.
    EXPECT_TRUE(has_line(d, "  cells: 1")) << d;
    // The value is stored through the cell in slot 1 with STORE_DEREF, but LOAD_FAST on the same
    // slot pushes the cell itself for MAKE_CLOSURE. That way g shares the variable and not a copy
    // of its value.
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_SMALL_INT 1", "STORE_DEREF 1", "LOAD_FAST 1", "MAKE_CLOSURE 0 1"})) << d;
    EXPECT_TRUE(has_seq(d, {"LOAD_DEREF 0", "RETURN_VALUE"})) << d;

    // The middle function only passes the cell on.
    d = disasm("def a():\n    v = 1\n    def b():\n        def c():\n            return v\n        return c\n"
               "    return b\n");
    size_t b_start = d.find("function b");
    ASSERT_NE(b_start, std::string::npos) << d;
    // Cuts out b's part of the listing, which relies on b being printed before c. b doesn't use v
    // itself, yet it has to build a closure so that c can reach the cell.
    std::string b_part = d.substr(b_start, d.find("function c") - b_start);
    EXPECT_NE(b_part.find("MAKE_CLOSURE"), std::string::npos) << d;
    EXPECT_EQ(run("def a():\n    v = 7\n    def b():\n        def c():\n            return v\n        return c\n"
                  "    return b\nr = a()()()\n"),
              "7");
}

TEST_F(CompileTest, ParameterNumberingAndSignature) {
    // *args follows the keyword-only parameters: locals a, d, c, b, e.
    std::string d = disasm("def f(a, *b, c, d=1, **e):\n    return (a, b, c, d, e)\n");
    // The slots are a=0, d=1, c=2, b=3 and e=4, so the tuple (a, b, c, d, e) loads 0, 3, 2, 1, 4.
    // The default of d is keyword-only and does not count in "defaults 0".
    EXPECT_TRUE(has_line(d, "  arg names: a d c")) << d;
    EXPECT_NE(d.find("flags 0x0e, args 1, kwonly 2, defaults 0"), std::string::npos) << d;
    EXPECT_TRUE(has_seq(d, {"LOAD_FAST 0", "LOAD_FAST 3", "LOAD_FAST 2", "LOAD_FAST 1", "LOAD_FAST 4",
                            "BUILD_TUPLE 5"})) << d;
    // Position 1 fills a, the surplus 2 and 3 go to b, c=4 is given by name, d falls back to 1 and
    // the unknown z ends up in e.
    EXPECT_EQ(run("def f(a, *b, c, d=1, **e):\n    return (a, b, c, d, e)\nr = f(1, 2, 3, c=4, z=5)\n"),
              "(1, (2, 3), 4, 1, {'z': 5})");

    // Positional defaults: a tuple and null; keyword-only defaults: a dict.
    d = disasm("def f(a, b=2, c=3):\n    pass\n");
    // MAKE_FUNCTION_DEFARGS takes two values, the positional defaults and the keyword-only ones. A
    // null stands in for whichever is absent: here the second, and in the def f(*, k=2) case below
    // the first.
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_SMALL_INT 2", "LOAD_CONST_SMALL_INT 3", "BUILD_TUPLE 2", "LOAD_NULL",
                            "MAKE_FUNCTION_DEFARGS 0"})) << d;
    EXPECT_NE(d.find("args 3, kwonly 0, defaults 2"), std::string::npos) << d;
    d = disasm("def f(a=1, *, k=2):\n    pass\n");
    // STORE_MAP expects the value below the key, hence 2 is loaded before k.
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_SMALL_INT 1", "BUILD_TUPLE 1", "BUILD_MAP 0", "LOAD_CONST_SMALL_INT 2",
                            "LOAD_CONST_STRING k", "STORE_MAP", "MAKE_FUNCTION_DEFARGS 0"})) << d;
    d = disasm("def f(*, k=2):\n    pass\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_NULL", "BUILD_MAP 0"})) << d;
    EXPECT_NE(d.find("flags 0x08"), std::string::npos) << d;
}

TEST_F(CompileTest, ClassBodyReturnsClassCellOnlyWhenUsed) {
    std::string d = disasm("class C:\n    def m(self):\n        return 1\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_NONE", "RETURN_VALUE"})) << d;
    d = disasm("class C:\n    def m(self):\n        return __class__\n");
    size_t c_start = d.find("function C");
    ASSERT_NE(c_start, std::string::npos) << d;
    // Only the part for class C is searched, because a return of None by other code in the listing
    // would spoil the negative check.
    std::string c_part = d.substr(c_start, d.find("function m") - c_start);
    EXPECT_FALSE(has_seq(c_part, {"LOAD_CONST_NONE", "RETURN_VALUE"})) << d;
    // The class body keeps the cell in its local 0, passes it to the closure for m and returns it
    // as its result in place of None. The run below shows that __class__ inside m then yields the
    // finished class.
    EXPECT_TRUE(has_seq(c_part, {"LOAD_FAST 0", "MAKE_CLOSURE 0 1", "STORE_NAME m", "LOAD_FAST 0", "RETURN_VALUE"}))
        << d;
    EXPECT_EQ(run("class C:\n    def m(self):\n        return __class__\nr = C().m() is C\n"), "True");
    // In the class body itself __class__ is an ordinary name, never a slot.
    EXPECT_EQ(run("class C:\n    try:\n        __class__\n    except NameError:\n        seen = 'unbound'\n"
                  "r = C.seen\n"),
              "'unbound'");
    EXPECT_EQ(run("class C:\n    __class__ = 5\n    x = __class__ + 1\nr = C.x\n"), "6");
    d = disasm("class C:\n    __class__ = 5\n");
    EXPECT_TRUE(has_line(d, "STORE_NAME __class__")) << d;

    // super(): the class cell and the first parameter; a method call form.
    d = disasm("class C(B):\n    def m(self, x):\n        return super().f(x)\n    def n(this):\n"
               "        return super()\n");
    // The closed-over class cell takes local 0, which shifts the parameters: self is 1 and x is 2.
    // LOAD_SUPER_METHOD consumes the loaded values directly, so super is not called as a function
    // in this form.
    EXPECT_TRUE(has_seq(d, {"LOAD_GLOBAL super", "LOAD_DEREF 0", "LOAD_FAST 1", "LOAD_SUPER_METHOD f",
                            "LOAD_FAST 2", "CALL_METHOD n=1 nkw=0"})) << d;
    // Without an attribute call after it, super() becomes an ordinary call with two arguments. The
    // second is the first parameter by position, so the name "this" works as well as self.
    EXPECT_TRUE(has_seq(d, {"LOAD_GLOBAL super", "LOAD_DEREF 0", "LOAD_FAST 1", "CALL_FUNCTION n=2 nkw=0"})) << d;
    EXPECT_EQ(compile_error("def f():\n    return super()\n"), "SyntaxError: super() can't find self @2 f");
}

// ---- Expressions --------------------------------------------------------------------------

TEST_F(CompileTest, ConditionsAndComparisons) {
    std::string d = disasm("r = a < b < c\n");
    // b is evaluated once and kept for the second comparison. The stack goes from a b to a b b,
    // then ROT_THREE makes it b a b, and LESS leaves b below the result.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME a", "LOAD_NAME b", "DUP_TOP", "ROT_THREE", "BINARY_OP LESS"})) << d;
    // When the first comparison is false the spare b is still below the result. Swapping and
    // popping removes it, so both paths reach the store with one value.
    EXPECT_TRUE(has_seq(d, {"ROT_TWO", "POP_TOP", "STORE_NAME r"})) << d;

    // Constant conditions compile only the branch taken.
    d = disasm("r = x if True else y\n");
    EXPECT_TRUE(has_line(d, "LOAD_NAME x")) << d;
    EXPECT_FALSE(has_line(d, "LOAD_NAME y")) << d;

    // not (a or b): two jumps, no UNARY_OP NOT.
    d = disasm("if not (a or b):\n    f()\n");
    EXPECT_EQ(d.find("UNARY_OP"), std::string::npos) << d;
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME a", "POP_JUMP_IF_TRUE"}) || d.find("POP_JUMP_IF_TRUE") != std::string::npos)
        << d;

    d = disasm("r = a is not b\nr = a not in b\n");
    // There is no opcode for "is not" or "not in"; each is the positive operator followed by NOT.
    EXPECT_TRUE(has_seq(d, {"BINARY_OP IS", "UNARY_OP NOT"})) << d;
    EXPECT_TRUE(has_seq(d, {"BINARY_OP IN", "UNARY_OP NOT"})) << d;

    // 3 < 2 is false, so v(1) is not called and calls holds [3, 2].
    EXPECT_EQ(run("calls = []\ndef v(x):\n    calls.append(x)\n    return x\nr = (v(3) < v(2) < v(1), calls)\n"),
              "(False, [3, 2])");
    EXPECT_EQ(run("r = [1 < 2 < 3, 3 > 2 > 2, 1 == 1 != 2, 0 or 5, 4 and 0, not []]\n"),
              "[True, False, True, 5, 0, True]");
}

TEST_F(CompileTest, CallsStarBitmapAndLimits) {
    std::string d = disasm("f(*a, *b, c, **d, e=1)\n");
    // The small int loaded last is a bitmap of the starred positions: *a at 0 and *b at 1 give 1 +
    // 2 = 3. **d is passed as a keyword pair with a null name, so it counts in nkw=2 together with
    // e.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME f", "LOAD_NAME a", "LOAD_NAME b", "LOAD_NAME c", "LOAD_NULL", "LOAD_NAME d",
                            "LOAD_CONST_STRING e", "LOAD_CONST_SMALL_INT 1", "LOAD_CONST_SMALL_INT 3",
                            "CALL_FUNCTION_VAR_KW n=3 nkw=2"})) << d;
    // A class definition's two extra positionals count in the bitmap.
    d = disasm("class C(*bases, metaclass=M):\n    pass\n");
    // The two extra positionals occupy positions 0 and 1, so *bases is at position 2, which gives
    // bit value 4 and n=3.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME bases", "LOAD_CONST_STRING metaclass", "LOAD_NAME M",
                            "LOAD_CONST_SMALL_INT 4", "CALL_FUNCTION_VAR_KW n=3 nkw=1"})) << d;
    EXPECT_EQ(run("class B:\n    k = 5\nbases = (B,)\nclass C(*bases):\n    pass\nr = C.k\n"), "5");
    // Method calls.
    d = disasm("o.m(1, k=2)\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME o", "LOAD_METHOD m", "LOAD_CONST_SMALL_INT 1", "LOAD_CONST_STRING k",
                            "LOAD_CONST_SMALL_INT 2", "CALL_METHOD n=1 nkw=1"})) << d;

    // 255 positional and 255 keyword arguments fit; one more does not.
    auto call_with = [](int n_pos, int n_kw) {
        // call_with(2, 1) gives "f(1,1,k0=1,)". The keyword names are numbered so that they don't
        // repeat.
        std::string s = "f(";
        for (int i = 0; i < n_pos; i++) {
            s += "1,";
        }
        for (int i = 0; i < n_kw; i++) {
            s += "k" + std::to_string(i) + "=1,";
        }
        return s + ")\n";
    };
    // Positional and keyword arguments are counted separately, so 255 of each compile together
    // while 256 of either kind fail.
    EXPECT_EQ(compile_error(call_with(255, 255)), "(compiled)");
    EXPECT_EQ(compile_error(call_with(256, 0)), "SyntaxError: too many args @1 <module>");
    EXPECT_EQ(compile_error(call_with(0, 256)), "SyntaxError: too many args @1 <module>");
    // Star arguments are marked up to position 29.
    std::string stars = "f(";
    for (int i = 0; i < 30; i++) {
        stars += "*a,";
    }
    EXPECT_EQ(compile_error(stars + ")\n"), "(compiled)");
    // The loop above used positions 0 to 29, so the added star falls on position 30 and is
    // refused.
    EXPECT_EQ(compile_error(stars + "*a)\n"), "SyntaxError: too many args @1 <module>");
    // substr(2) drops the leading "f(". With the two extra positionals and a in front, the 30
    // stars occupy positions 3 to 32 and pass the limit.
    EXPECT_EQ(compile_error("class C(a, " + stars.substr(2) + "):\n    pass\n"),
              "SyntaxError: too many args @1 <module>");
}

TEST_F(CompileTest, OrderedDictFormOnlyForKeyValueDisplays) {
    std::string d = disasm("r = OrderedDict({'b': 1, 'a': 2})\n");
    // An empty OrderedDict is created first and the pairs are stored straight into it in source
    // order, b before a, with no plain dict in between.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME OrderedDict", "CALL_FUNCTION n=0 nkw=0", "LOAD_CONST_SMALL_INT 1",
                            "LOAD_CONST_STRING b", "STORE_MAP", "LOAD_CONST_SMALL_INT 2", "LOAD_CONST_STRING a",
                            "STORE_MAP", "STORE_NAME r"})) << d;
    // These must stay ordinary calls: a set, an empty display, a variable, a dict comprehension
    // and a display followed by another argument.
    for (const char *src : {"r = OrderedDict({1, 2})\n", "r = OrderedDict({})\n", "r = OrderedDict(x)\n",
                            "r = OrderedDict({k: v for k, v in x})\n", "r = OrderedDict({1: 2}, a=1)\n"}) {
        d = disasm(src);
        EXPECT_EQ(d.find("CALL_FUNCTION n=0 nkw=0"), std::string::npos) << src << d;
    }
}

TEST_F(CompileTest, ComprehensionsAndGeneratorExpressions) {
    std::string d = disasm("r = [x * y for x in a if x for y in b]\n");
    // One function, two loops; the element goes into the list 9 slots down.
    EXPECT_TRUE(has_seq(d, {"BUILD_LIST 0", "LOAD_FAST 0", "GET_ITER_STACK"})) << d;
    EXPECT_TRUE(has_line(d, "STORE_COMP 36")) << d;
    // Finding the first and the last occurrence at the same place proves that both for clauses
    // share one function.
    EXPECT_EQ(d.find("function <listcomp>"), d.rfind("function <listcomp>")) << d;
    // A generator expression receives an iterator made in the caller.
    d = disasm("r = (x for x in it)\n");
    // The iterable is evaluated and turned into an iterator before the generator function is
    // called, so errors in it appear at once in the caller.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME it", "GET_ITER", "CALL_FUNCTION n=1 nkw=0"})) << d;
    // The iterator arrives ready-made as local 0, so it is placed among nulls to fill the four
    // stack slots a for loop uses, without GET_ITER_STACK.
    EXPECT_TRUE(has_seq(d, {"LOAD_NULL", "LOAD_FAST 0", "LOAD_NULL", "LOAD_NULL"})) << d;
    d = disasm("r = {k: v for k, v in x}\n");
    EXPECT_TRUE(has_line(d, "STORE_COMP 25")) << d;
    d = disasm("r = {v for v in x}\n");
    EXPECT_TRUE(has_line(d, "STORE_COMP 22")) << d;

    // x=1 gives 10 and 20, x=2 is filtered out, and x=3 gives 30 and 60.
    EXPECT_EQ(run("r = [x * y for x in [1, 2, 3] if x != 2 for y in [10, 20]]\n"), "[10, 20, 30, 60]");
    EXPECT_EQ(run("r = sorted({x % 3 for x in range(7)})\n"), "[0, 1, 2]");
    // The := inside the comprehension binds z in the enclosing scope, so z is readable afterwards
    // and holds the last value, 2.
    EXPECT_EQ(run("r = [y := 5, y * 2, [z := i for i in range(3)], z]\n"), "[5, 10, [0, 1, 2], 2]");

    // yield and await have no place in a comprehension.
    EXPECT_EQ(compile_error("def f():\n    return [(yield x) for x in y]\n"),
              "SyntaxError: 'yield' outside function @2 <listcomp>");
    EXPECT_EQ(compile_error("def f():\n    return {(yield) for x in y}\n"),
              "SyntaxError: 'yield' outside function @2 <setcomp>");
    EXPECT_EQ(compile_error("async def f():\n    return [await x for x in y]\n"),
              "SyntaxError: 'await' outside function @2 <listcomp>");
    // The outermost iterable belongs to the enclosing function.
    EXPECT_EQ(compile_error("def f():\n    return [x for x in (yield)]\n"), "(compiled)");
}

TEST_F(CompileTest, AssignmentForms) {
    std::string d = disasm("a, b = c, d\n");
    // A small swap needs no tuple: after ROT_TWO the value of c is on top and goes to a, then d
    // goes to b.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME c", "LOAD_NAME d", "ROT_TWO", "STORE_NAME a", "STORE_NAME b"})) << d;
    EXPECT_EQ(d.find("BUILD_TUPLE"), std::string::npos) << d;
    d = disasm("a, b = 1, 2\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_OBJ (1, 2)", "UNPACK_SEQUENCE 2"})) << d;
    d = disasm("a[i] += 1\n");
    // Object and index are evaluated once and duplicated, one pair for the load and one for the
    // store. ROT_THREE then moves the sum below the remaining pair, the order STORE_SUBSCR takes.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME a", "LOAD_NAME i", "DUP_TOP_TWO", "LOAD_SUBSCR", "LOAD_CONST_SMALL_INT 1",
                            "BINARY_OP INPLACE_ADD", "ROT_THREE", "STORE_SUBSCR"})) << d;
    d = disasm("o.v -= 2\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME o", "DUP_TOP", "LOAD_ATTR v", "LOAD_CONST_SMALL_INT 2",
                            "BINARY_OP INPLACE_SUBTRACT", "ROT_TWO", "STORE_ATTR v"})) << d;
    d = disasm("a = b = c\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME c", "DUP_TOP", "STORE_NAME a", "STORE_NAME b"})) << d;
    d = disasm("a, *b, c = x\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME x", "UNPACK_EX 257"}) || d.find("UNPACK_EX") != std::string::npos) << d;
    d = disasm("del a[0], b.c, d\n");
    // Items and attributes have no delete opcode; a store of null deletes them. Only the plain
    // name uses DELETE_NAME.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME a", "LOAD_CONST_SMALL_INT 0", "LOAD_NULL", "ROT_THREE", "STORE_SUBSCR",
                            "LOAD_NAME b", "LOAD_NULL", "ROT_TWO", "STORE_ATTR c", "DELETE_NAME d"})) << d;
    d = disasm("def f():\n    x: int\n    return x\n");
    // An annotation without a value still makes x local to f, so the return reads slot 0 and not a
    // global.
    EXPECT_TRUE(has_line(d, "LOAD_FAST 0")) << d;

    EXPECT_EQ(run("a, (b, *c), [d] = 1, (2, 3, 4), [5]\nr = (a, b, c, d)\n"), "(1, 2, [3, 4], 5)");
    EXPECT_EQ(run("x = [1, 2]\ny = {}\ny['k'] = 3\ny['k'] **= 2\nx[0], x[1] = x[1], x[0]\nr = (x, y)\n"),
              "([2, 1], {'k': 9})");

    // More than 255 targets on either side of a star do not fit UNPACK_EX.
    std::string many;
    for (int i = 0; i < 256; i++) {
        many += "t" + std::to_string(i) + ", ";
    }
    // The limit holds for each side of the star by itself: 256 targets fail on either side, while
    // 255 before and 255 after, checked below, compile.
    EXPECT_EQ(compile_error(many + "*s = x\n"), "SyntaxError: too many targets around *x @1 <module>");
    EXPECT_EQ(compile_error("*s, " + many + "= x\n"), "SyntaxError: too many targets around *x @1 <module>");
    std::string fits;
    for (int i = 0; i < 255; i++) {
        fits += "t" + std::to_string(i) + ", ";
    }
    EXPECT_EQ(compile_error(fits + "*s, " + fits + "= x\n"), "(compiled)");
    EXPECT_EQ(compile_error(many + "= x\n"), "(compiled)");  // no star: any count
}

// ---- Statements ---------------------------------------------------------------------------

TEST_F(CompileTest, LoopForms) {
    // while True has only the back jump; while False only its else.
    std::string d = disasm("while True:\n    f()\n");
    EXPECT_EQ(d.find("POP_JUMP_IF"), std::string::npos) << d;
    EXPECT_NE(d.find("JUMP"), std::string::npos) << d;
    d = disasm("while False:\n    f()\nelse:\n    g()\n");
    EXPECT_EQ(d.find("LOAD_NAME f"), std::string::npos) << d;
    EXPECT_TRUE(has_line(d, "LOAD_NAME g")) << d;

    // range loops build no range object.
    d = disasm("for i in range(10):\n    f(i)\n");
    EXPECT_EQ(d.find("range"), std::string::npos) << d;
    EXPECT_EQ(d.find("GET_ITER"), std::string::npos) << d;
    // The loop keeps a plain counter on the stack and compares a copy of it with the end value. A
    // negative step, as in the next case, turns LESS into MORE.
    EXPECT_TRUE(has_seq(d, {"DUP_TOP", "LOAD_CONST_SMALL_INT 10", "BINARY_OP LESS", "POP_JUMP_IF_TRUE"})) << d;
    d = disasm("for i in range(10, 0, -1):\n    pass\n");
    EXPECT_TRUE(has_line(d, "BINARY_OP MORE")) << d;
    // A variable end is checked as range() checks it; start comes first.
    d = disasm("for i in range(a, b):\n    pass\n");
    size_t pa = d.find("LOAD_NAME a"), pb = d.find("LOAD_NAME b");
    ASSERT_NE(pa, std::string::npos);
    ASSERT_NE(pb, std::string::npos);
    EXPECT_LT(pa, pb) << d;
    // The end value b is passed through a one-argument call before the loop uses it, and ROT_TWO
    // then restores the order of the values on the stack.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME b", "CALL_FUNCTION n=1 nkw=0", "ROT_TWO"})) << d;
    // Each of these falls back to a real range object. With a variable step, for example, the
    // compiler can't know whether to compare with LESS or MORE.
    for (const char *src : {"for i in range(0, n, 0):\n    pass\n", "for i in range(*a):\n    pass\n",
                            "for i in range(n, step=1):\n    pass\n", "for i in range(0, n, k):\n    pass\n",
                            "for i, j in range(3):\n    pass\n", "for i in range(1, 2, 3, 4):\n    pass\n"}) {
        d = disasm(src);
        EXPECT_TRUE(has_line(d, "LOAD_NAME range") && has_line(d, "GET_ITER_STACK")) << src << d;
    }
    // The loop variable keeps the last value the body saw, 7, and not the 10 that ended the loop.
    EXPECT_EQ(run("r = []\nfor i in range(1, 10, 3):\n    r.append(i)\nr.append(i)\n"), "[1, 4, 7, 7]");
    // break skips the else branch, so r holds just the final i, which is 1.
    EXPECT_EQ(run("r = []\nfor i in range(3):\n    if i == 1:\n        break\nelse:\n    r.append('else')\n"
                  "r.append(i)\n"),
              "[1]");
    EXPECT_EQ(run("r = []\nfor i in range(2):\n    pass\nelse:\n    r.append('else')\n"), "['else']");
    EXPECT_EQ(run("r = 0\nfor i in range(2.5):\n    pass\n"), "TypeError: can't convert float to int");
    EXPECT_EQ(run("r = 0\nfor i in range(0, 'x'):\n    pass\n"), "TypeError: can't convert str to int");
    EXPECT_EQ(run("r = []\nfor i in range(False, True + 2):\n    r.append(i)\n"), "[0, 1, 2]");

    // break through handlers unwinds them; from a plain for it drops the iterator.
    d = disasm("for x in y:\n    try:\n        break\n    finally:\n        f()\n");
    EXPECT_NE(d.find("UNWIND_JUMP"), std::string::npos) << d;
    d = disasm("for x in y:\n    break\n");
    // The four pops remove the iterator, which occupies four stack slots, before the jump out of
    // the loop.
    EXPECT_TRUE(has_seq(d, {"POP_TOP", "POP_TOP", "POP_TOP", "POP_TOP", "JUMP"})) << d;
    EXPECT_EQ(d.find("UNWIND_JUMP"), std::string::npos) << d;
}

TEST_F(CompileTest, TryExceptAndWith) {
    std::string d = disasm("try:\n    f()\nexcept E as e:\n    g()\n");
    // The match works on a copy, so the exception itself is still on the stack to be bound to e.
    EXPECT_TRUE(has_seq(d, {"DUP_TOP", "LOAD_NAME E", "BINARY_OP EXCEPTION_MATCH"})) << d;
    // e is set to None before it is deleted, so the delete succeeds even if the handler body has
    // already removed e.
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_NONE", "STORE_NAME e", "DELETE_NAME e", "END_FINALLY"})) << d;
    // One level is for the try itself and one for the hidden cleanup that clears e.
    EXPECT_NE(d.find("n_exc_stack 2"), std::string::npos) << d;
    d = disasm("with a as x, b:\n    f()\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME a", "SETUP_WITH"}) || d.find("SETUP_WITH") != std::string::npos) << d;
    EXPECT_NE(d.find("n_exc_stack 2"), std::string::npos) << d;

    EXPECT_EQ(run("def f():\n    try:\n        return 1\n    finally:\n        return 2\nr = f()\n"), "2");
    // The continue at i=1 leaves through the finally, so that round adds 'f' without its number.
    EXPECT_EQ(run("r = []\nfor i in range(3):\n    try:\n        try:\n            if i == 1:\n                continue\n"
                  "            r.append(i)\n        finally:\n            r.append('f')\n    except:\n        pass\n"),
              "[0, 'f', 'f', 2, 'f']");
    EXPECT_EQ(run("try:\n    raise KeyError(1)\nexcept KeyError as e:\n    pass\ntry:\n    e\n    r = 'kept'\n"
                  "except NameError:\n    r = 'cleared'\n"),
              "'cleared'");
    EXPECT_EQ(compile_error("try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n"),
              "SyntaxError: default 'except' must be last @3 <module>");
}

TEST_F(CompileTest, BuiltInTypesAreConstants) {
    // assert, async for and async with load the built-in types themselves.
    std::string d = disasm("assert x, 'm'\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_OBJ <class 'AssertionError'>", "LOAD_CONST_STRING m",
                            "CALL_FUNCTION n=1 nkw=0", "RAISE_OBJ"})) << d;
    EXPECT_EQ(d.find("LOAD_GLOBAL"), std::string::npos) << d;
    d = disasm("async def f():\n    async for x in y:\n        pass\n    async with m as v:\n        pass\n");
    EXPECT_TRUE(has_line(d, "LOAD_CONST_OBJ <class 'StopAsyncIteration'>")) << d;
    EXPECT_TRUE(has_line(d, "LOAD_CONST_OBJ <class 'BaseException'>")) << d;
    EXPECT_EQ(d.find("LOAD_GLOBAL StopAsyncIteration"), std::string::npos) << d;
    EXPECT_EQ(d.find("LOAD_GLOBAL BaseException"), std::string::npos) << d;
    // The global AssertionError is rebound to None, yet the assert still raises the built-in
    // class.
    EXPECT_EQ(run("AssertionError = None\ntry:\n    assert 0\nexcept BaseException as e:\n"
                  "    r = type(e).__name__\n"),
              "'AssertionError'");

    // Optimisation level 1 drops asserts.
    NX_STATE_VM(nx_optimise_value) = 1;
    d = disasm("assert x\n");
    // The level is interpreter state and not an argument of disasm(), so it is put back before the
    // expectations and before further compilations.
    NX_STATE_VM(nx_optimise_value) = 0;
    EXPECT_EQ(d.find("AssertionError"), std::string::npos) << d;
    EXPECT_EQ(d.find("LOAD_NAME x"), std::string::npos) << d;
}

TEST_F(CompileTest, Imports) {
    std::string d = disasm("import a.b.c\nimport a.b.c as d\n");
    // A dotted import without "as" binds the top package a. With "as", checked next, the compiler
    // walks from a through b to c and binds that.
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_SMALL_INT 0", "LOAD_CONST_NONE", "IMPORT_NAME a.b.c", "STORE_NAME a"})) << d;
    EXPECT_TRUE(has_seq(d, {"IMPORT_NAME a.b.c", "LOAD_ATTR b", "LOAD_ATTR c", "STORE_NAME d"})) << d;
    d = disasm("from .. import x as y\n");
    // The leading dots become the level, here 2, and the module name is empty, hence the trailing
    // blank after IMPORT_NAME. The imported names travel as a tuple, and the module is popped once
    // they are bound.
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_SMALL_INT 2", "LOAD_CONST_STRING x", "BUILD_TUPLE 1", "IMPORT_NAME ",
                            "IMPORT_FROM x", "STORE_NAME y", "POP_TOP"})) << d;
    d = disasm("from ... import x\nfrom .m.n import z\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_SMALL_INT 3", "LOAD_CONST_STRING x"})) << d;
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_SMALL_INT 1", "LOAD_CONST_STRING z", "BUILD_TUPLE 1",
                            "IMPORT_NAME m.n"})) << d;
    d = disasm("from m import *\n");
    EXPECT_TRUE(has_seq(d, {"LOAD_CONST_SMALL_INT 0", "LOAD_CONST_STRING *", "BUILD_TUPLE 1", "IMPORT_NAME m",
                            "IMPORT_STAR"})) << d;
    EXPECT_EQ(compile_error("def f():\n    from m import *\n"),
              "SyntaxError: import * not at module level @2 f");
}

TEST_F(CompileTest, ExpressionStatementsAndRepl) {
    std::string d = disasm("1\n'doc'\nx\n");
    // Constants standing alone as statements have no effect and are dropped, while x is still
    // loaded and popped, because looking it up can raise.
    EXPECT_EQ(d.find("LOAD_CONST_SMALL_INT 1"), std::string::npos) << d;
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME x", "POP_TOP"})) << d;
    d = disasm("1\n", true, NX_PARSE_SINGLE_INPUT);
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME __repl_print__", "LOAD_CONST_SMALL_INT 1", "CALL_FUNCTION n=1 nkw=0",
                            "POP_TOP"})) << d;
    // Inside a function at the prompt, values are not printed.
    d = disasm("def f():\n    1 + x\n", true, NX_PARSE_SINGLE_INPUT);
    size_t f_start = d.find("function f");
    ASSERT_NE(f_start, std::string::npos) << d;
    EXPECT_EQ(d.find("__repl_print__", f_start), std::string::npos) << d;
    // Eval input returns the expression's value.
    d = disasm("a + 1", false, NX_PARSE_EVAL_INPUT);
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME a", "LOAD_CONST_SMALL_INT 1", "BINARY_OP ADD", "RETURN_VALUE"})) << d;
}

TEST_F(CompileTest, ByteOperandsThatDoNotFitAreErrors) {
    // An unwind jump leaves at most 127 blocks (the byte's top bit marks a for loop).
    auto nested_with = [](int n) {
        // nested_with(2) gives a loop whose body is "with m, m:" around a break, so the jump has
        // to unwind n managers.
        std::string s = "for x in y:\n    with ";
        for (int i = 0; i < n; i++) {
            s += i ? ", m" : "m";
        }
        return s + ":\n        break\n";
    };
    EXPECT_EQ(compile_error(nested_with(127)), "(compiled)");
    // Only the 12 characters "SyntaxError:" are compared, which leaves the wording of the message
    // open.
    EXPECT_EQ(compile_error(nested_with(128)).substr(0, 12), "SyntaxError:");
    // A closure takes at most 255 cells.
    auto closure = [](int n) {
        // closure(2) defines v0 and v1 in f and lets g return v0+v1, so g needs one cell per
        // variable.
        std::string s = "def f():\n";
        std::string sum;
        for (int i = 0; i < n; i++) {
            s += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
            sum += (i ? "+v" : "v") + std::to_string(i);
        }
        return s + "    def g():\n        return " + sum + "\n    return g()\nr = f()\n";
    };
    EXPECT_EQ(compile_error(closure(255)), "(compiled)");
    EXPECT_EQ(compile_error(closure(256)).substr(0, 12), "SyntaxError:");
}

// ---- Errors --------------------------------------------------------------------------------

TEST_F(CompileTest, ErrorsCarryLineAndScope) {
    struct Case {
        const char *src;
        const char *expected;
    };
    // The number after @ is the line of the error and the word after it the scope being compiled.
    // The scope can differ from where the text seems to belong: a reused parameter name is
    // reported in f, but a bad default in <module>.
    static const Case cases[] = {
        {"x = 1\ndef f(a, a):\n    pass\n", "SyntaxError: argument name reused @2 f"},
        // Defaults are compiled in the enclosing scope.
        {"def f(a=1, b):\n    pass\n", "SyntaxError: non-default argument follows default argument @1 <module>"},
        {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n",
         "SyntaxError: identifier redefined as nonlocal @5 g"},
        {"def f():\n    nonlocal q\n", "SyntaxError: no binding for nonlocal found @2 f"},
        {"x = 1\nnonlocal x\n", "SyntaxError: can't declare nonlocal in outer code @2 <module>"},
        {"def f():\n    y = 1\n    global y\n", "SyntaxError: identifier redefined as global @3 f"},
        {"\n\nx = *a\n", "SyntaxError: *x must be assignment target @3 <module>"},
        {"f() = 1\n", "SyntaxError: can't assign to expression @1 <module>"},
        {"a, *b, *c = d\n", "SyntaxError: multiple *x in assignment @1 <module>"},
        {"del f()\n", "SyntaxError: can't delete expression @1 <module>"},
        {"x = {1: 2, 3}\n", "SyntaxError: expecting key:value for dict @1 <module>"},
        {"x = {1, 2: 3}\n", "SyntaxError: expecting just a value for set @1 <module>"},
        {"f(**a, b)\n", "SyntaxError: positional arg after ** @1 <module>"},
        {"f(a=1, b)\n", "SyntaxError: positional arg after keyword arg @1 <module>"},
        {"f(**a, *b)\n", "SyntaxError: * arg after ** @1 <module>"},
        {"f(a=1, *b)\n", "SyntaxError: * arg after kwarg @1 <module>"},
        {"f(1=2)\n", "SyntaxError: LHS of keyword arg must be an id @1 <module>"},
        {"yield 1\n", "SyntaxError: 'yield' outside function @1 <module>"},
        {"async def f():\n    yield from x\n", "SyntaxError: 'yield from' inside async function @2 f"},
        {"class C:\n    await x\n", "SyntaxError: 'await' outside function @2 C"},
        {"x = 1\nbreak\n", "SyntaxError: 'break'/'continue' outside loop @2 <module>"},
        {"while x:\n    def f():\n        continue\n", "SyntaxError: 'break'/'continue' outside loop @3 f"},
        {"return\n", "SyntaxError: 'return' outside function @1 <module>"},
        {"def f():\n    async with x:\n        pass\n",
         "SyntaxError: async for/with outside async function @2 f"},
        {"@nimbex.native\ndef f():\n    pass\n", "SyntaxError: invalid nimbex decorator @1 <module>"},
        {"@nimbex.native(optional=False)\ndef f():\n    pass\n", "SyntaxError: invalid nimbex decorator @1 <module>"},
        {"def f(*a, *b):\n    pass\n", "SyntaxError: invalid syntax @1 f"},
        {"def f(**k, a):\n    pass\n", "SyntaxError: invalid syntax @1 f"},
        {"lambda a, a: 0\n", "SyntaxError: argument name reused @1 <lambda>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(compile_error(c.src), c.expected) << c.src;
    }
    // Accepted decorator forms compile to nothing of their own.
    std::string d = disasm("@nimbex.native(optional=True)\n@nimbex.bytecode\n@deco\ndef f():\n    pass\n");
    // Both nimbex decorators vanish, so only deco is loaded and called once with the new function.
    EXPECT_TRUE(has_seq(d, {"LOAD_NAME deco", "MAKE_FUNCTION 0", "CALL_FUNCTION n=1 nkw=0", "STORE_NAME f"})) << d;
    EXPECT_EQ(d.find("nimbex"), std::string::npos) << d;
}

TEST_F(CompileTest, DeepNestingRaisesRecursionError) {
    // The board's machine stack, roughly.
    size_t saved_limit = 1024 * 1024;
    // The limit is measured from the stack already in use by the test runner, which leaves the
    // compiler 24 * 1024 = 24,576 bytes.
    nx_stack_set_limit(nx_stack_usage() + 24 * 1024);
    std::string minus = "x = " + std::string(4000, '-') + "y\n";
    // The text has no " @line scope" part, because the exception is expected without traceback
    // entries.
    EXPECT_EQ(compile_error(minus), "RuntimeError: maximum recursion depth exceeded");
    std::string calls = "x = ";
    for (int i = 0; i < 600; i++) {
        calls += "f(";
    }
    calls += std::string(600, ')') + "\n";
    EXPECT_EQ(compile_error(calls), "RuntimeError: maximum recursion depth exceeded");
    std::string nots = "if ";
    for (int i = 0; i < 3000; i++) {
        nots += "not ";
    }
    nots += "x:\n    pass\n";
    std::string nots_result = compile_error(nots);
    // Either outcome is accepted for the chain of 3000 nots; what matters is that it ends in a
    // result or a catchable error.
    EXPECT_TRUE(nots_result == "(compiled)" || nots_result == "RuntimeError: maximum recursion depth exceeded")
        << nots_result;
    std::string targets = std::string(2000, '[') + "a" + std::string(2000, ']') + " = x\n";
    EXPECT_EQ(compile_error(targets), "RuntimeError: maximum recursion depth exceeded");
    nx_stack_set_limit(saved_limit);
    // After the error the interpreter goes on compiling normally.
    EXPECT_EQ(run("r = -(-(-(-1)))\n"), "1");
}

}  // namespace
