// Built-in functions whose behaviour is not visible from a program's output
// alone: float rounding, namespaces restored after errors, help, input,
// the interactive print, __build_class__.
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "source_support.h"
#include "test_support.h"

namespace {

class BuiltinsTest : public NxSourceTest {
protected:
    // Calls a built-in with positional arguments only. The array holds six and the count is not
    // checked, so a longer list would overrun it.
    nx_obj_t call(const nx_obj_fun_builtin_var_t *f, std::initializer_list<nx_obj_t> args) {
        nx_obj_t a[6];
        size_t n = 0;
        for (nx_obj_t x : args) {
            a[n++] = x;
        }
        return nx_call_function_n_kw(NX_OBJ_FROM_PTR(f), n, 0, a);
    }
};

nx_obj_t F(float f) { return nx_obj_new_float(f); }
nx_obj_t I(nx_int_t v) { return NX_OBJ_NEW_SMALL_INT(v); }

TEST_F(BuiltinsTest, RoundFloats) {
    // Without n: the nearest integer, ties to even, as an int.
    struct {
        float x;
        nx_int_t want;
    } ints[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-3.5f, -4}, {0.49999997f, 0}, {12.5f, 12}, {13.5f, 14}};
    // 0.49999997f guards against rounding by adding 0.5: in single precision that sum is exactly
    // 1.0, which would give 1 instead of 0.
    for (auto &c : ints) {
        EXPECT_EQ(call(&nx_builtin_round_obj, {F(c.x)}), I(c.want)) << c.x;
    }
    // With n: nearbyint(x * 10^n) / 10^n in single precision.
    struct {
        float x;
        nx_int_t n;
        float want;
    } floats[] = {{1.23456f, 2, nearbyintf(nx_obj_float_get(F(1.23456f)) * 100.0f) / 100.0f},
                  {2.675f, 2, nearbyintf(nx_obj_float_get(F(2.675f)) * 100.0f) / 100.0f},
                  {1234.5f, -2, 1200.0f},
                  {-1.5f, 0, -2.0f},
                  {0.5f, 0, 0.0f}};
    // A negative n rounds to the left of the point: 1234.5 with n = -2 becomes 12.345, then 12,
    // then 1200. With n = 0 the result is still a float, unlike the call without n.
    for (auto &c : floats) {
        nx_obj_t r = call(&nx_builtin_round_obj, {F(c.x), I(c.n)});
        ASSERT_TRUE(nx_obj_is_float(r));
        // Values as a float object holds them (the word keeps 30 of the 32 bits).
        EXPECT_EQ(nx_obj_float_get(r), nx_obj_float_get(F(c.want))) << c.x << " " << c.n;
    }
    // 10^n beyond the float range: x itself; far below it: a zero with x's sign.
    EXPECT_EQ(nx_obj_float_get(call(&nx_builtin_round_obj, {F(1.5f), I(60)})), 1.5f);
    // Here 10^5 itself fits a float but 3e38 * 10^5 does not; x comes back unchanged in this case
    // too.
    EXPECT_EQ(nx_obj_float_get(call(&nx_builtin_round_obj, {F(3e38f), I(5)})), nx_obj_float_get(F(3e38f)));
    nx_obj_t z = call(&nx_builtin_round_obj, {F(-1.5f), I(-60)});
    EXPECT_EQ(nx_obj_float_get(z), 0.0f);
    // -0.0f equals 0.0f in a comparison, so the sign is tested apart.
    EXPECT_TRUE(signbit(nx_obj_float_get(z)));
    // Infinity and NaN cannot become integers; with n they stay as they are.
    EXPECT_EQ(nx_test_exc_of([&] { call(&nx_builtin_round_obj, {F(INFINITY)}); }),
              "OverflowError: can't convert inf to int");
    EXPECT_EQ(nx_test_exc_of([&] { call(&nx_builtin_round_obj, {F(NAN)}); }), "ValueError: can't convert NaN to int");
    EXPECT_TRUE(isinf(nx_obj_float_get(call(&nx_builtin_round_obj, {F(-INFINITY), I(2)}))));
    EXPECT_TRUE(isnan(nx_obj_float_get(call(&nx_builtin_round_obj, {F(NAN), I(2)}))));
    // Ten characters are the length of "TypeError:", so the kind of error is checked and its
    // wording left open.
    EXPECT_EQ(nx_test_exc_of([&] { call(&nx_builtin_round_obj, {NX_OBJ_NEW_QSTR(qstr_from_str("x"))}); }).substr(0, 10),
              "TypeError:");
}

TEST_F(BuiltinsTest, EvalExecRestoreNamespacesOnError) {
    // Both pointers are kept and compared after each failing call: a namespace left switched would
    // make later code look up names in the wrong dict.
    nx_obj_dict_t *g = nx_globals_get();
    nx_obj_dict_t *l = nx_locals_get();
    // The outer eval is the fixture's helper, which returns the repr of the result or the text of
    // the exception. The eval inside the string is the built-in being tested.
    EXPECT_EQ(eval("eval('1 +')"), "SyntaxError: invalid syntax");
    EXPECT_EQ(nx_globals_get(), g);
    EXPECT_EQ(nx_locals_get(), l);
    // The {} gives the executed code a dict of its own, so the raise happens while other globals
    // are in place.
    EXPECT_EQ(eval("exec('raise ValueError(1)', {})"), "ValueError: 1");
    EXPECT_EQ(nx_globals_get(), g);
    EXPECT_EQ(nx_locals_get(), l);
    // The same with a code object compiled beforehand, which fails while running and not while
    // being parsed.
    EXPECT_EQ(eval("exec(compile('q = 1 / 0', 'f', 'exec'), {})"), "ZeroDivisionError: division by zero");
    EXPECT_EQ(nx_globals_get(), g);
    EXPECT_EQ(nx_locals_get(), l);
    // Each run of a code object gets its own namespace binding.
    EXPECT_EQ(eval("[exec(c, d) for c in [compile('v = 7', 'f', 'exec')] for d in [{}, {}]]"), "[None, None]");
    EXPECT_EQ(eval("exec(5)"), "TypeError: object with buffer protocol required");
    EXPECT_EQ(eval("type(compile('1', 'f', 'eval')).__name__"), "'code'");
}

TEST_F(BuiltinsTest, BuildClassChecksAndCell) {
    EXPECT_EQ(nx_test_exc_of([] { nx_call_function_1(NX_OBJ_FROM_PTR(&nx_builtin___build_class___obj), I(1)); })
                  .substr(0, 10),
              "TypeError:");
    // A body returning something that is not a cell leaves it alone.
    EXPECT_EQ(eval("__build_class__(lambda: 5, 'C').__name__"), "'C'");
    EXPECT_EQ(eval("type(__build_class__(lambda: None, 'D', object)).__name__"), "'type'");
}

TEST_F(BuiltinsTest, ReplPrintStoresUnderscore) {
    nx_test_console_capture_start();
    nx_call_function_1(NX_OBJ_FROM_PTR(&nx_builtin___repl_print___obj), I(42));
    // None prints nothing: the captured output has lines for 42 and 'abc' alone. The string
    // appears with quotes, as its repr.
    nx_call_function_1(NX_OBJ_FROM_PTR(&nx_builtin___repl_print___obj), nx_const_none);
    nx_call_function_1(NX_OBJ_FROM_PTR(&nx_builtin___repl_print___obj), NX_OBJ_NEW_QSTR(qstr_from_str("abc")));
    std::string out = nx_test_console_capture_stop();
    EXPECT_EQ(out, "42\r\n'abc'\r\n");
    EXPECT_EQ(nx_load_global(NX_QSTR__), NX_OBJ_NEW_QSTR(qstr_from_str("abc")));
}

// The input still to be read. fake_readline consumes it from the front, so successive calls to
// input() continue where the last one stopped.
std::string g_lines;
// Stands in for the console line reader. The tests below show what input() makes of the result: 0
// gives the line, 3 raises KeyboardInterrupt and 4 raises EOFError. The prompt argument is
// ignored.
int fake_readline(vstr_t *line, const char *) {
    if (g_lines.empty()) {
        return 4;
    }
    if (g_lines[0] == '\x03') {
        // Only the control character is removed, so the text after it is left for the next call.
        g_lines.erase(0, 1);
        return 3;
    }
    // The newline is consumed but not added to the line. Without one, the rest of the text is the
    // line.
    size_t nl = g_lines.find('\n');
    vstr_add_strn(line, g_lines.data(), nl == std::string::npos ? g_lines.size() : nl);
    g_lines.erase(0, nl == std::string::npos ? g_lines.size() : nl + 1);
    return 0;
}

TEST_F(BuiltinsTest, InputThroughTheLineReader) {
    nx_test_platform.readline = fake_readline;
    g_lines = "first\n\x03second";
    nx_test_console_capture_start();
    std::string r = eval("input('? ')");
    std::string out = nx_test_console_capture_stop();
    EXPECT_EQ(r, "'first'");
    EXPECT_EQ(out, "? ");
    EXPECT_EQ(eval("input()"), "KeyboardInterrupt: ");
    EXPECT_EQ(eval("input()"), "'second'");
    EXPECT_EQ(eval("input()"), "EOFError: ");
    nx_test_platform.readline = NULL;  // no console input at all
    EXPECT_EQ(eval("input()"), "EOFError: ");
}

TEST_F(BuiltinsTest, Help) {
    nx_test_console_capture_start();
    eval("help()");
    std::string out = nx_test_console_capture_stop();
    EXPECT_EQ(out.substr(0, 35), "Welcome to Halvery Korvane " NX_FIRMWARE_VERSION "!\r\n");
    EXPECT_NE(out.find("To list built-in modules type `help(\"modules\")`.\r\n"), std::string::npos);
    nx_test_console_capture_start();
    eval("help('modules')");
    out = nx_test_console_capture_stop();
    // Every module of both tables, sorted, in 4 columns of 18 filled top to
    // bottom (the list grows with the firmware, so it is taken from the tables).
    std::vector<std::string> names;
    for (const nx_map_t *map : {&nx_builtin_module_map, &nx_builtin_extensible_module_map}) {
        for (size_t i = 0; i < map->used; ++i) {
            if (map->table[i].value != NX_OBJ_NULL) {  // board modules are not linked here
                names.push_back(qstr_str(NX_OBJ_QSTR_VALUE(map->table[i].key)));
            }
        }
    }
    std::sort(names.begin(), names.end());
    size_t rows = (names.size() + 3) / 4;
    std::string expected;
    for (size_t r = 0; r < rows; ++r) {
        std::string line;
        for (size_t i = r; i < names.size(); i += rows) {
            if (!line.empty()) {
                line.resize((line.size() / 18 + 1) * 18, ' ');
            }
            line += names[i];
        }
        expected += line + "\r\n";
    }
    EXPECT_EQ(out, expected + "Plus any modules on the filesystem\r\n");
    for (const char *name : {"__future__", "builtins", "json", "re", "sys", "time", "zlib"}) {
        EXPECT_NE(out.find(name), std::string::npos) << name;
    }
    nx_test_console_capture_start();
    eval("help(__import__('gc'))");
    out = nx_test_console_capture_stop();
    EXPECT_EQ(out.substr(0, 44), "object <module 'gc'> is of type module\r\n  __");
    EXPECT_NE(out.find("  collect -- <built-in function at 0x"), std::string::npos) << out;
}

TEST_F(BuiltinsTest, DirInQstrOrder) {
    // dir(o): names in interned-string order (the constant pools first).
    EXPECT_EQ(eval("dir(5)[:1]"), "['__class__']");
    // The comprehension keeps the order in which dir returns the names, so the filtered list still
    // tests that order.
    EXPECT_EQ(eval("[n for n in dir([]) if n in ('append', 'sort', 'pop', 'clear')]"),
              "['append', 'clear', 'pop', 'sort']");
    EXPECT_EQ(eval("'from_bytes' in dir(int)"), "True");
}

}  // namespace
