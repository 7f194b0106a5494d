// The script executor: result codes and records, the console's view of a
// run, exit callbacks run as programs, and the REPL's rule for when an
// input is complete.
#include <string>

#include "py/gc.h"
#include "py/scheduler.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared/runtime/pyexec.h"
#include "source_support.h"
#include "supervisor/shared/instance.h"
#include "test_support.h"

namespace {

class PyexecTest : public NxSourceTest {
protected:
    void TearDown() override {
        nx_hal_set_interrupt_char(-1);
        NxSourceTest::TearDown();
    }
    // Runs src as the text of a REPL buffer with the given flags; the
    // console output comes back in *out.
    int exec(const char *src, int input_kind, int flags, pyexec_result_t *result, std::string *out) {
        vstr_t vstr;
        vstr_init(&vstr, 32);
        vstr_add_str(&vstr, src);
        nx_test_console_capture_start();
        int code = parse_compile_execute(&vstr, input_kind, flags | EXEC_FLAG_SOURCE_IS_VSTR, result);
        *out = nx_test_console_capture_stop();
        return code;
    }
};

TEST_F(PyexecTest, ResultCodesAndRecords) {
    const struct {
        const char *src;
        int code;
        const char *out;
        int line;  // exception_line; 0: the record holds no exception
    } cases[] = {
        {"print(1)", 0, "1\r\n", 0},
        // SystemExit: its code OR-ed into the forced exit, nothing reported.
        {"import sys\nsys.exit()", 0x100, "", 2},
        {"import sys\nsys.exit(3)", 0x103, "", 2},
        // Only the low byte is the program's: no value sets the reload or
        // deep-sleep bits.
        {"raise SystemExit(-1)", 0x1FF, "", 1},
        {"raise SystemExit(0x800)", 0x100, "", 1},
        {"raise SystemExit(0x400)", 0x100, "", 1},
        {"raise SystemExit(0x3FF)", 0x1FF, "", 1},
        {"raise SystemExit('bye')", 0x101, "bye\r\n", 1},
        {"raise SystemExit(2**40 + 5)", 0x105, "", 1},  // truncated to a machine word
        {"x = 1\n\ndef f():\n    raise ValueError('v')\nf()", 1,
         "Traceback (most recent call last):\r\n  File \"<stdin>\", line 5, in <module>\r\n"
         "  File \"<stdin>\", line 4, in f\r\nValueError: v\r\n",
         4},
        {"raise KeyboardInterrupt", 130,
         "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\nKeyboardInterrupt: \r\n", 1},
        {"1 +", 1, "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1\r\nSyntaxError: invalid syntax\r\n",
         1},
    };
    for (const auto &c : cases) {
        pyexec_result_t result = {};
        std::string out;
        int code = exec(c.src, NX_PARSE_FILE_INPUT, 0, &result, &out);
        EXPECT_EQ(code, c.code) << c.src;
        EXPECT_EQ(result.return_code, c.code) << c.src;
        EXPECT_EQ(out, c.out) << c.src;
        if (c.line == 0) {
            EXPECT_EQ(result.exception, NX_OBJ_NULL) << c.src;
        } else {
            EXPECT_NE(result.exception, NX_OBJ_NULL) << c.src;
            EXPECT_EQ(result.exception_line, c.line) << c.src;
            if (c.line > 0) {
                EXPECT_STREQ(result.exception_filename, "<stdin>") << c.src;
            }
        }
        EXPECT_EQ(nx_interrupt_char, -1) << c.src;
    }
}

TEST_F(PyexecTest, ReloadPendingAtTheEndStopsTheRunQuietly) {
    pyexec_result_t result = {};
    std::string out;
    nx_sched_exception(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception)));
    EXPECT_EQ(exec("x = 1", NX_PARSE_FILE_INPUT, 0, &result, &out), PYEXEC_RELOAD);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(nx_hal_is_interrupted());
}

TEST_F(PyexecTest, RawReplEndMarks) {
    // Normal end: output, 0x04, 0x04. An exception: output, 0x04, the
    // report, 0x04.
    std::string out;
    EXPECT_EQ(exec("print(1)", NX_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF, NULL, &out), 0);
    EXPECT_EQ(out, "1\r\n\x04\x04");
    EXPECT_EQ(exec("print(2)\n1/0", NX_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF, NULL, &out), 1);
    EXPECT_EQ(out,
              "2\r\n\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 2, in <module>\r\n"
              "ZeroDivisionError: division by zero\r\n\x04");
}

TEST_F(PyexecTest, ReplInputPrintsItsValue) {
    std::string out;
    EXPECT_EQ(exec("6 * 7", NX_PARSE_SINGLE_INPUT, EXEC_FLAG_IS_REPL, NULL, &out), 0);
    EXPECT_EQ(out, "42\r\n");
}

TEST_F(PyexecTest, FileRunKeepsAShortenedFileName) {
    static const char name[] = "/a/very/long/folder/name/for/the/program.py";  // 43 characters
    nx_test_platform.reader_new_file = [](nx_reader_t *reader, qstr filename) {
        EXPECT_STREQ(qstr_str(filename), name);
        static const char text[] = "x = 1\nraise OSError(5)\n";
        nx_reader_new_mem(reader, (const uint8_t *)text, sizeof(text) - 1, NX_READER_IS_ROM);
    };
    pyexec_result_t result = {};
    nx_test_console_capture_start();
    EXPECT_EQ(pyexec_file(name, &result), 1);
    nx_test_console_capture_stop();
    EXPECT_EQ(result.exception_line, 2);
    EXPECT_EQ(std::string(result.exception_filename), std::string(name, 32));
    EXPECT_EQ(eval("__file__"), std::string("'") + name + "'");
}

// ---- Exit callbacks ---------------------------------------------------------------------

TEST_F(PyexecTest, ExitCallbacksRunLastFirstAndAnErrorDoesNotStopThem) {
    run("import atexit, sys\n"
        "def f(*a, **k):\n"
        "    print('f', a, sorted(k.items()))\n"
        "def bad():\n"
        "    print('bad')\n"
        "    1/0\n"
        "def leave():\n"
        "    sys.exit(7)\n"
        "atexit.register(f, 1)\n"
        "atexit.register(bad)\n"
        "atexit.register(f, 2, x=3, y=4)\n"
        "atexit.register(leave)\n"
        "atexit.register(f)\n");
    pyexec_result_t result = {};
    result.return_code = 5;
    nx_test_console_capture_start();
    shared_module_atexit_execute(&result);
    EXPECT_EQ(nx_test_console_capture_stop(),
              "f () []\r\n"
              "f (2,) [('x', 3), ('y', 4)]\r\n"
              "bad\r\n"
              "Traceback (most recent call last):\r\n  File \"<stdin>\", line 6, in bad\r\n"
              "ZeroDivisionError: division by zero\r\n"
              "f (1,) []\r\n");
    // Only a callback ending in deep sleep would change the caller's record.
    EXPECT_EQ(result.return_code, 5);
}

TEST_F(PyexecTest, RegisteringWhileTheCallbacksRun) {
    // Each callback registers many more, which moves the array: the walk
    // reads it afresh. What is registered during the walk is not run.
    run("import atexit, gc\n"
        "order = []\n"
        "def late():\n"
        "    order.append('late')\n"
        "def grow(n):\n"
        "    order.append(n)\n"
        "    for i in range(50):\n"
        "        atexit.register(late)\n"
        "    gc.collect()\n"
        "def drop():\n"
        "    order.append('drop')\n"
        "    atexit.unregister(grow)\n"
        "atexit.register(grow, 1)\n"
        "atexit.register(drop)\n"
        "atexit.register(grow, 2)\n"
        "atexit.register(grow, 3)\n");
    nx_test_console_capture_start();
    shared_module_atexit_execute(NULL);
    EXPECT_EQ(nx_test_console_capture_stop(), "");
    EXPECT_EQ(eval("order"), "[3, 2, 'drop']");
}

TEST_F(PyexecTest, ProgramExceptionOutlivesTheCallbacks) {
    // The run loop keeps the report of the program's exception after the
    // callbacks ran; they allocate and collect in between.
    // The record is static, as the run loop's is: not on the scanned stack.
    static pyexec_result_t result;
    result = {};
    std::string out;
    exec("import atexit, gc\n"
         "def churn(gc=gc):\n"
         "    gc.collect()\n"
         "    fill = [[j, j + 1, j + 2] for j in range(3000)]\n"  // takes up the freed blocks
         "    print(len(fill))\n"
         "atexit.register(churn)\n"
         "raise ValueError('kept ' + 'report')\n",
         NX_PARSE_FILE_INPUT, 0, &result, &out);
    ASSERT_EQ(result.return_code, 1);
    run("globals().clear()");  // nothing of the program refers to the exception any more
    nx_test_console_capture_start();
    shared_module_atexit_execute(&result);
    EXPECT_EQ(nx_test_console_capture_stop(), "3000\r\n");
    // The collector's root set alone (no stale machine-stack words) keeps it.
    gc_collect_start();
    gc_collect_root_set();
    gc_collect_end();
    EXPECT_NE(gc_nbytes(NX_OBJ_TO_PTR(result.exception)), 0u);
    cleanup_after_vm(result.exception);
    ASSERT_NE(prev_traceback_string, nullptr);
    EXPECT_EQ(std::string(prev_traceback_string),
              "Traceback (most recent call last):\r\n  File \"<stdin>\", line 7, in <module>\r\n"
              "ValueError: kept report\n");
    nx_test_vm_init(heap_bytes());  // for the fixture's tear-down
}

TEST_F(PyexecTest, InterruptStopsAnEndlessExitCallback) {
    // The interrupt is taken inside the callback; the next one still runs.
    run("import atexit\n"
        "def spin():\n"
        "    while True:\n"
        "        pass\n"
        "atexit.register(print, 'next')\n"
        "atexit.register(spin)\n");
    nx_sched_keyboard_interrupt();
    pyexec_result_t result = {};
    nx_test_console_capture_start();
    shared_module_atexit_execute(&result);
    std::string out = nx_test_console_capture_stop();
    EXPECT_NE(out.find("in spin\r\nKeyboardInterrupt: \r\nnext\r\n"), std::string::npos) << out;
    EXPECT_EQ(result.return_code, 0);
    EXPECT_EQ(nx_interrupt_char, -1);
}

TEST_F(PyexecTest, TheInstanceEndDropsTheCallbacks) {
    run("import atexit\natexit.register(print, 'from the last instance')");
    cleanup_after_vm(NX_OBJ_NULL);
    nx_test_vm_init(heap_bytes());
    nx_test_console_capture_start();
    shared_module_atexit_execute(NULL);
    EXPECT_EQ(nx_test_console_capture_stop(), "");
    run("import atexit\natexit.register(print, 'new')");
    nx_test_console_capture_start();
    shared_module_atexit_execute(NULL);
    EXPECT_EQ(nx_test_console_capture_stop(), "new\r\n");
}

TEST_F(PyexecTest, NothingRegisteredNothingRuns) {
    pyexec_result_t result = {};
    nx_test_console_capture_start();
    shared_module_atexit_execute(&result);
    shared_module_atexit_execute(NULL);
    EXPECT_EQ(nx_test_console_capture_stop(), "");
}

// ---- When an interactive input is complete --------------------------------------------

TEST(ReplContinue, NeedsMoreInput) {
    const struct {
        const char *input;
        bool more;
    } cases[] = {
        {"", false},
        {"x = 1", false},
        {"for i in range(3):", true},
        {"for i in range(3):\n    print(i)", true},
        {"for i in range(3):\n    print(i)\n", false},  // ended by an empty line
        {"if x:", true},
        {"while 1:", true},
        {"try:", true},
        {"with a:", true},
        {"def f():", true},
        {"class C:", true},
        {"async def f():", true},
        {"@decorator", true},
        {"if", true},
        {"iffy = 1", false},  // a keyword only as a whole word
        {"format(1)", false},
        {"forty = 4", false},
        {"f(1,", true},
        {"f(1,\n2)", false},
        {"[1, [2,", true},
        {"{1: (2", true},
        {"x = '('", false},  // brackets inside a string do not count
        {"x = \"[\"", false},
        {"x = '''abc", true},
        {"x = '''abc\ndef'''", false},
        {"x = \"\"\"abc", true},
        {"x = \"\"\"a'''b", true},
        {"x = 'it''s'", false},
        {"x = 'a\\'b'", false},   // escaped quote
        {"x = 'a\\\\'", false},   // escaped backslash, then the closing quote
        {"x = 1 + \\", true},
        {"x = ')'  + (", true},
        {"x = 1)", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nx_repl_continue_with_input(c.input), c.more) << c.input;
        EXPECT_EQ(nx_repl_continue_with_input_n(c.input, strlen(c.input)), c.more) << c.input;
    }
}

}  // namespace
