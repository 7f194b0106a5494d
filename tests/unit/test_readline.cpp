// The console line editor over scripted key bytes (editing, cursor keys,
// UTF-8 input and hostile bytes, history, automatic indentation, Tab
// completion, what reaches the terminal), and the REPLs over a scripted
// console: friendly, paste, raw and raw paste, and how they recover from
// failed input.
#include <string>
#include <vector>

using namespace std::string_literals;

#include "py/objstr.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "source_support.h"
#include "test_support.h"

namespace {

struct edit_t {
    int ret;
    std::string line;
    std::string out;
};

// Feeds keys to the editor for one line after prefix (the lines it
// continues); a key of 0x100 stands for the end of the input.
edit_t edit(const std::vector<int> &keys, const char *prefix = "", const char *prompt = "> ") {
    vstr_t line;
    vstr_init(&line, 8);
    vstr_add_str(&line, prefix);
    nx_test_console_capture_start();
    readline_init(&line, prompt);
    int r = -1;
    for (int k : keys) {
        r = readline_process_char(k == 0x100 ? -1 : k);
        if (r >= 0) {
            break;
        }
    }
    edit_t e = {r, std::string(line.buf, line.len), nx_test_console_capture_stop()};
    vstr_clear(&line);
    return e;
}

std::vector<int> keys(const std::string &s) {
    std::vector<int> v;
    for (char c : s) {
        v.push_back((uint8_t)c);
    }
    return v;
}

edit_t edit(const std::string &s, const char *prefix = "", const char *prompt = "> ") {
    return edit(keys(s), prefix, prompt);
}

class ReadlineTest : public NxSourceTest {};

TEST_F(ReadlineTest, EditingKeys) {
    const struct {
        const char *keys;
        const char *line;
    } cases[] = {
        {"abc\r", "abc"},
        {"abc\n", "abc"},
        {"abc\x1b[D\x1b[DX\r", "aXbc"},       // left
        {"abc\x1b[D\x1b[D\x1b[CX\r", "abXc"},  // left, right
        {"ab\x1b[C\x1b[CX\r", "abX"},          // right at the end does nothing
        {"ab\x1b[D\x1b[D\x1b[DX\r", "Xab"},    // left at the start does nothing
        {"abc\x01X\r", "Xabc"},                // Ctrl-A: home
        {"abc\x01\x05X\r", "abcX"},            // Ctrl-E: end
        {"abc\x1b[HX\r", "Xabc"},
        {"abc\x1b[H\x1b[FX\r", "abcX"},
        {"abc\x1b[1~X\r", "Xabc"},
        {"abc\x1b[7~X\r", "Xabc"},
        {"abc\x1b[H\x1b[4~X\r", "abcX"},
        {"abc\x1b[H\x1b[8~X\r", "abcX"},
        {"abc\x1bOHX\r", "Xabc"},
        {"abc\x1bOH\x1bOFX\r", "abcX"},
        {"abc\x08\r", "ab"},                  // backspace
        {"abc\x7f\x7f\r", "a"},               // DEL as backspace
        {"\x08\x08x\r", "x"},                 // backspace on nothing
        {"abc\x1b[D\x1b[3~\r", "ab"},          // delete under the cursor
        {"abc\x1b[3~\r", "abc"},               // delete at the end does nothing
        {"abcd\x1b[D\x1b[D\x0b\r", "ab"},      // Ctrl-K: to the end
        {"abcd\x1b[D\x15\r", "d"},             // Ctrl-U: to the start
        {"ab\x04\x02" "c\r", "abc"},              // Ctrl-D, Ctrl-B with text: ignored
        {"a\x1b[Zb\r", "ab"},                  // an unknown sequence is dropped
        {"a\x1bxb\r", "ab"},
        {"a\x1b[5xb\r", "ab"},
        {"a\x1b[1;5Cb\r", "ab"},              // longer sequences are dropped whole
        {"a\x1b[15~b\r", "ab"},
        {"abc\x1b[33~\r", "abc"},
        {"a\x07\x0e" "b\r", "ab"},                // other control bytes are ignored
        {"x \t\r", "x     "},                  // Tab after a blank: four spaces
        {"\x0c" "ab\r", "ab"},                 // Ctrl-L redraws
    };
    for (const auto &c : cases) {
        edit_t e = edit(c.keys);
        EXPECT_EQ(e.ret, 0) << c.keys;
        EXPECT_EQ(e.line, c.line) << c.keys;
    }
}

TEST_F(ReadlineTest, ControlKeysThatEndTheLine) {
    const struct {
        std::vector<int> keys;
        int ret;
        const char *line;
    } cases[] = {
        {{1}, CHAR_CTRL_A, ""}, {{2}, CHAR_CTRL_B, ""}, {{3}, CHAR_CTRL_C, ""},
        {{4}, CHAR_CTRL_D, ""}, {{5}, CHAR_CTRL_E, ""},
        {{'a', 'b', 3}, CHAR_CTRL_C, "ab"},   // cancels a line with text
        {{'a', 27, 3}, CHAR_CTRL_C, "a"},     // also inside an escape sequence
        {{0x100}, CHAR_CTRL_D, ""},           // the end of the input
        {{'a', 'b', 0x100}, 0, "ab"},         // ends a line with text
    };
    for (const auto &c : cases) {
        edit_t e = edit(c.keys);
        EXPECT_EQ(e.ret, c.ret);
        EXPECT_EQ(e.line, c.line);
    }
}

TEST_F(ReadlineTest, Utf8AndHostileBytes) {
    const struct {
        const char *keys;
        const char *line;
    } cases[] = {
        {"a\xc3\xa9\r", "a\xc3\xa9"},
        {"a\xc3\xa9\x1b[D\x1b[DX\r", "Xa\xc3\xa9"},                    // left steps a whole character
        {"\xc3\xa9\xe2\x82\xac\x1b[DX\r", "\xc3\xa9X\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80z\x1b[D\x1b[DX\x1b[CY\r", "X\xf0\x9f\x98\x80Yz"},  // right over four bytes
        {"a\xe2\x82\xac\x08\r", "a"},                                   // backspace: the whole character
        {"\xe2\x82\xac\x1b[D\x1b[3~\r", ""},                           // delete: the whole character
        {"ac\x1b[D\xc3\xa9\r", "a\xc3\xa9" "c"},                      // inserted between two
        // Bytes that are no character are dropped; an unfinished one with them.
        {"a\x80\xbf" "b\r", "ab"},
        {"a\xf8\xff\xfe" "b\r", "ab"},
        {"a\xc3" "b\r", "ab"},
        {"\xe2\x82x\r", "x"},
        {"\xc0\xaf\xe0\x80\x80\r", ""},           // overlong forms
        {"\xed\xa0\x80\r", ""},                   // a surrogate
        {"\xf4\x90\x80\x80\xf5\x80\x80\x80\r", ""},  // beyond U+10FFFF
        {"\xc3\x1b[D\xa9\r", ""},                  // an escape between the bytes
    };
    for (const auto &c : cases) {
        edit_t e = edit(c.keys);
        EXPECT_EQ(e.ret, 0) << c.keys;
        EXPECT_EQ(e.line, c.line) << c.keys;
        EXPECT_TRUE(unicode_encoding_check(NX_ENCODING_UTF8, (const uint8_t *)e.line.data(), e.line.size()));
    }
    // The earlier lines of a statement are out of reach: left, Home,
    // backspace and Ctrl-U stop at the start of this line, whatever the
    // bytes before it.
    const char *prefixes[] = {"ab\n", "\xe2\x82\n", "\x80\x80\x80\n", "\xc3"};
    for (const char *prefix : prefixes) {
        edit_t e = edit("\x1b[D\x1b[D\x08\x08\x1b[H\x15X\x1b[D\x1b[DY\r", prefix);
        EXPECT_EQ(e.line, std::string(prefix) + "YX") << prefix;
    }
}

TEST_F(ReadlineTest, WhatTheTerminalSees) {
    const struct {
        const char *keys;
        const char *out;
    } cases[] = {
        {"ab", "> ab"},
        {"ac\x1b[Db", "> ac\bbc\b"},                 // insertion redraws the rest
        {"ab\x08", "> ab\b\x1b[K"},                  // a shorter line erases its end
        {"abcdef\x1b[H", "> abcdef\x1b[6D"},         // five columns and more: the escape form
        {"abcd\x1b[H", "> abcd\b\b\b\b"},           // four and fewer: backspaces
        {"ac\x1b[D\xc3\xa9", "> ac\b\xc3\xa9" "c\b"},  // a character shows once complete
        {"\xc3\xa9\xc3\xa9\x1b[H", "> \xc3\xa9\xc3\xa9\b\b"},  // columns, not bytes
        {"\r", "> \r\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(edit(c.keys).out, c.out) << c.keys;
    }
}

TEST_F(ReadlineTest, LineEndPairs) {
    // CR LF (or LF CR) ends one line: the second byte does not end a
    // second, empty one; CR CR gives two lines.
    EXPECT_EQ(edit("a\r").line, "a");
    EXPECT_EQ(edit("\nb\r").line, "b");
    edit_t e = edit("\r");
    EXPECT_EQ(e.ret, 0);
    EXPECT_EQ(e.line, "");
    EXPECT_EQ(edit("x\n").line, "x");
    EXPECT_EQ(edit("\ry\n").line, "y");
}

TEST_F(ReadlineTest, AutomaticIndentation) {
    const struct {
        const char *prefix;
        const char *keys;
        const char *line;
    } cases[] = {
        {"if x:\n", "y\r", "if x:\n    y"},                     // one level after a colon
        {"if x:\n    if y:\n", "z\r", "if x:\n    if y:\n        z"},
        {"if x:\n    a\n", "\r", "if x:\n    a\n    "},          // same level
        {"if x:\n", " y\r", "if x:\n y"},                       // a pasted line's own space
        {"if x:\n", "\ty\r", "if x:\n    y"},                   // Tab: no more automatic indent
        {"if x:\n    if y:\n", "\x08z\r", "if x:\n    if y:\n    z"},  // backspace: a level
        {"if x:\n    a\n    \n", "\r", "if x:\n    a\n    \n    "},
        {"if x:\n    a\n    \n    \n", "\r", "if x:\n    a\n    \n    \n"},  // two blank lines end it
        {"x = (1,\n", " 2)\r", "x = (1,\n 2)"},                  // nothing to indent: a space is a space
    };
    for (const auto &c : cases) {
        edit_t e = edit("", "", "");  // an empty line turns automatic indentation on
        (void)e;
        edit_t r = edit(c.keys, c.prefix, "... ");
        EXPECT_EQ(r.line, c.line) << c.prefix << c.keys;
    }
    // After Tab turned it off, the statement's next lines are not indented.
    edit("", "", "");
    edit("\t\r", "if x:\n", "... ");
    EXPECT_EQ(edit("y\r", "if x:\n    \n", "... ").line, "if x:\n    \ny");
}

TEST_F(ReadlineTest, History) {
    // Up with nothing entered does nothing.
    EXPECT_EQ(edit("\x1b[Ax\r").line, "x");
    readline_init0();
    edit("one\r");
    edit("two\r");
    edit("two\r");     // the newest entry again: not stored twice
    edit("    \r");    // only indentation: not stored
    edit("three\r");
    const struct {
        const char *keys;
        const char *line;
    } cases[] = {
        {"\x1b[A\r", "three"},
        {"\x1b[A\x1b[A\x1b[A\r", "one"},
        {"\x1b[A\x1b[A\x1b[A\x1b[A\r", "one"},  // no older entry
        {"\x1b[A\x1b[A\x1b[B\r", "three"},
        {"\x1b[A\x1b[B\r", ""},                 // back down to an empty line
        {"long text\x1b[A\r", "three"},
    };
    for (const auto &c : cases) {
        readline_init0();
        edit("one\r");
        edit("two\r");
        edit("three\r");
        EXPECT_EQ(edit(c.keys).line, c.line) << c.keys;
    }
    // Only the last eight lines are kept.
    readline_init0();
    for (int i = 0; i < 10; i++) {
        edit(std::to_string(i) + "\r");
    }
    std::string ups;
    for (int i = 0; i < 12; i++) {
        ups += "\x1b[A";
    }
    EXPECT_EQ(edit(ups + "\r").line, "2");
    // A shorter entry erases the rest of a longer line.
    readline_init0();
    edit("ab\r");
    EXPECT_EQ(edit("abcdef\x1b[A").out, "> abcdef\x1b[6Dab\x1b[K");
}

TEST_F(ReadlineTest, TabCompletion) {
    ASSERT_EQ(run("alpha_one = 1\nalpha_two = 2\nbeta_value = 3\n_hidden = 4\n"), "");
    const struct {
        const char *keys;
        const char *line;
    } cases[] = {
        {"beta_v\t\r", "beta_value"},
        {"alp\t\r", "alpha_"},                 // the common part of two names
        {"pri\t\r", "print"},                   // builtins complete too
        {"impo\t\r", "import "},
        {"import mat\t\r", "import math"},     // module names after import
        {"beta_value.to_b\t\r", "beta_value.to_bytes"},  // attributes
        {"nosuch.x\t\r", "nosuch.x"},          // an unknown name: nothing
        {"beta_value.zz\t\r", "beta_value.zz"},
        {"x = beta_v\t\r", "x = beta_value"},
        {"beta_value\x01\t\r", "beta_value"},  // at the start: the globals listed, the line kept
    };
    for (const auto &c : cases) {
        EXPECT_EQ(edit(c.keys).line, c.line) << c.keys;
    }
    // Several candidates: listed in columns, then the line is drawn again.
    edit_t e = edit("alpha_\t");
    EXPECT_EQ(e.out, "> alpha_\r\nalpha_one       alpha_two\r\n> alpha_");
    // On an empty line: the program's globals without a leading underscore.
    e = edit("\t");
    EXPECT_NE(e.out.find("alpha_one"), std::string::npos);
    EXPECT_NE(e.out.find("beta_value"), std::string::npos);
    EXPECT_EQ(e.out.find("_hidden"), std::string::npos);
    EXPECT_EQ(e.out.find("print"), std::string::npos);
}

TEST_F(ReadlineTest, CompletionCallsDirectly) {
    ASSERT_EQ(run("only_one = 1\n"), "");
    const char *compl_str = nullptr;
    // A single global is completed even from an empty prefix.
    EXPECT_EQ(nx_repl_autocomplete("", 0, &nx_plat_print, &compl_str), strlen("only_one"));
    EXPECT_EQ(std::string(compl_str, 8), "only_one");
    EXPECT_EQ(nx_repl_autocomplete("only_one", 8, &nx_plat_print, &compl_str), 0u);  // already whole
    nx_test_console_capture_start();
    EXPECT_EQ(nx_repl_autocomplete("import ", 7, &nx_plat_print, &compl_str), SIZE_MAX);
    std::string listed = nx_test_console_capture_stop();
    EXPECT_NE(listed.find("math"), std::string::npos);
    EXPECT_NE(listed.find("json"), std::string::npos);
    EXPECT_TRUE(str_startswith_word("if x", "if"));
    EXPECT_TRUE(str_startswith_word("if", "if"));
    EXPECT_FALSE(str_startswith_word("iffy", "if"));
    EXPECT_FALSE(str_startswith_word("i", "if"));
}

TEST_F(ReadlineTest, OverlongLineIsAMemoryError) {
    vstr_t line;
    vstr_init(&line, 8);
    nx_test_console_capture_start();
    nx_obj_t exc = nx_test_catch_call([&] {
        readline_init(&line, "");
        for (size_t i = 0; i <= READLINE_INPUT_MAX; i++) {
            readline_process_char('x');
        }
    });
    nx_test_console_capture_stop();
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError));
    EXPECT_EQ(line.len, (size_t)READLINE_INPUT_MAX);
    vstr_clear(&line);
}

// ---- The REPLs over a scripted console ----------------------------------------------------

std::string script;
size_t script_pos;

// The console's bytes; 0xFE raises (an exception while waiting for input),
// then the end of the input.
int script_rx(void) {
    if (script_pos >= script.size()) {
        return -1;
    }
    uint8_t b = (uint8_t)script[script_pos++];
    if (b == 0xFE) {
        nlr_raise(nx_obj_new_exception(&nx_type_ValueError));
    }
    return b;
}

class ReplTest : public NxSourceTest {
protected:
    size_t heap_bytes() const override {
        return 512 * 1024;
    }
    void SetUp() override {
        NxSourceTest::SetUp();
        nx_test_platform.stdin_rx_chr = script_rx;
        nx_test_platform.readline = readline_edit;
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    }
    void TearDown() override {
        nx_test_platform.stdin_rx_chr = nullptr;
        nx_test_platform.readline = nullptr;
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        nx_hal_set_interrupt_char(-1);
        NxSourceTest::TearDown();
    }
    int session(int (*repl)(void), const std::string &input, std::string *out) {
        script = input;
        script_pos = 0;
        nx_test_console_capture_start();
        int code = repl();
        *out = nx_test_console_capture_stop();
        return code;
    }
    bool has(const std::string &out, const std::string &part) {
        return out.find(part) != std::string::npos;
    }
};

TEST_F(ReplTest, FriendlySessions) {
    const struct {
        const char *input;
        int code;
        const char *expect;  // a part of the output
    } cases[] = {
        {"1+1\r\x04", PYEXEC_FORCED_EXIT, ">>> 1+1\r\n2\r\n>>> \r\n"},
        {"\x04", PYEXEC_FORCED_EXIT, "with rar32690\r\n>>> \r\n"},
        {"for i in range(2):\rprint(i)\r\r\r\r", PYEXEC_FORCED_EXIT, "0\r\n1\r\n>>> "},
        {"(1,\r2)\r\x04", PYEXEC_FORCED_EXIT, "... 2)\r\n(1, 2)\r\n"},          // an open bracket
        {"'''a\rb'''\r\x04", PYEXEC_FORCED_EXIT, "'a\\nb'\r\n"},                 // a triple-quoted string
        {"1 + \\\r2\r\x04", PYEXEC_FORCED_EXIT, "\r\n3\r\n"},                    // a final backslash
        {"if 1:\rprint(8)\r\x03print(9)\r\x04", PYEXEC_FORCED_EXIT, "\r\n>>> print(9)\r\n9\r\n"},
        {"if 1:\rprint(8)\r\x04\x04", PYEXEC_FORCED_EXIT, "8\r\n>>> "},           // Ctrl-D runs the statement
        {"\x02\x04", PYEXEC_FORCED_EXIT, "\r\n\r\nHalvery Korvane"},             // Ctrl-B: the banner again
        {"\x05" "a = 6\rprint(a)\r\x04\x04", PYEXEC_FORCED_EXIT,
         "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== a = 6\r\n=== print(a)\r\n=== \r\n6\r\n>>> "},
        {"\x05print(7)\r\x03\x04", PYEXEC_FORCED_EXIT, "=== print(7)\r\n=== \r\n>>> "},  // cancelled
        {"import sys\rsys.exit(0x803)\r", 0x103, ">>> sys.exit(0x803)\r\n"},
        {"1/0\r\x04", PYEXEC_FORCED_EXIT, "ZeroDivisionError: division by zero\r\n>>> "},
        {"12\xfe" "3\r\x04", PYEXEC_FORCED_EXIT, "12\r\nValueError: \r\n>>> 3\r\n3\r\n"},  // the partial line is gone
        {"if 1:\r2\xfe" "5\r\x04", PYEXEC_FORCED_EXIT, "\r\nValueError: \r\n>>> 5\r\n5\r\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(session(pyexec_friendly_repl, c.input, &out), c.code) << c.input;
        EXPECT_TRUE(has(out, c.expect)) << c.input << "\n---\n" << out;
    }
    std::string out;
    EXPECT_EQ(session(pyexec_friendly_repl, "\x01", &out), 0);
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_RAW_REPL);
}

TEST_F(ReplTest, ReportsThatFailThemselves) {
    std::string out;
    const char *define = "class S:\r def __str__(self): raise ValueError\r\r\r";
    EXPECT_EQ(session(pyexec_friendly_repl, std::string(define) + "import sys\rsys.exit(S())\r", &out), 0x101);
    EXPECT_TRUE(has(out, "<exception str() failed>\r\n")) << out;
    EXPECT_EQ(session(pyexec_friendly_repl,
                      "class E(Exception):\r def __str__(self): raise ValueError\r\r\r"
                      "raise E()\r7\r\x04",
                      &out),
              PYEXEC_FORCED_EXIT);
    EXPECT_TRUE(has(out, "Traceback")) << out;
    EXPECT_TRUE(has(out, ">>> 7\r\n7\r\n")) << out;
}

TEST_F(ReplTest, OverlongInputIsAMemoryErrorAndTheReplGoesOn) {
    std::string big(PYEXEC_INPUT_MAX + 10, 'x');
    std::string out;
    // A line at the prompt.
    EXPECT_EQ(session(pyexec_friendly_repl, big + "\r7\r\x04", &out), PYEXEC_FORCED_EXIT);
    EXPECT_TRUE(has(out, "MemoryError")) << out.substr(out.size() - 200);
    EXPECT_TRUE(has(out, ">>> 7\r\n7\r\n"));
    // A paste: the rest of it up to its Ctrl-D is dropped.
    EXPECT_EQ(session(pyexec_friendly_repl, "\x05" + big + "print(1)\x04" "8\r\x04", &out), PYEXEC_FORCED_EXIT);
    EXPECT_TRUE(has(out, "MemoryError"));
    EXPECT_FALSE(has(out, "\r\n1\r\n"));
    EXPECT_TRUE(has(out, ">>> 8\r\n8\r\n"));
    // A raw block: answered like a block that raised.
    EXPECT_EQ(session(pyexec_raw_repl, big + "\x04print(2)\x04\x04", &out), PYEXEC_FORCED_EXIT);
    EXPECT_TRUE(has(out, ">OK\x04MemoryError: memory allocation failed")) << out;
    EXPECT_TRUE(has(out, "\x04>OK2\r\n\x04\x04>OK\r\n"));
}

TEST_F(ReplTest, RawSessions) {
    const struct {
        std::string input;
        int code;
        std::string expect;  // the whole output
    } cases[] = {
        {"print(1)\x04\x04", PYEXEC_FORCED_EXIT, "raw REPL; CTRL-B to exit\r\n>OK1\r\n\x04\x04>OK\r\n"},
        {"1/0\x04\x02", 0,
         "raw REPL; CTRL-B to exit\r\n>OK\x04Traceback (most recent call last):\r\n"
         "  File \"<stdin>\", line 1, in <module>\r\nZeroDivisionError: division by zero\r\n\x04>\r\n"},
        {"junk\x03print(3)\x04\x02", 0, "raw REPL; CTRL-B to exit\r\n>OK3\r\n\x04\x04>\r\n"},  // Ctrl-C empties
        {"junk\x01\x02", 0, "raw REPL; CTRL-B to exit\r\n>raw REPL; CTRL-B to exit\r\n>\r\n"},  // Ctrl-A starts over
        {"import sys\nsys.exit(4)\x04", 0x104, "raw REPL; CTRL-B to exit\r\n>OK\x04\x04"},
        {"\x05" "B\x01\x02", 0, "raw REPL; CTRL-B to exit\r\n>R\x00>\r\n"s},  // not offered
        {"\x05" "A\x01print(5)\x04\x02", 0,
         "raw REPL; CTRL-B to exit\r\n>R\x01\x80\x00\x01\x04" "5\r\n\x04\x04>\r\n"s},
        {"\x05" "A\x01print(\x04\x02", 0, ""},  // checked below: a syntax error
        {"\x05" "A\x01while True: pass\x03\x02", 0, ""},  // Ctrl-C abandons the text
        {"\xfe" "print(6)\x04\x02", 0, ""},  // an exception while waiting: answered at Ctrl-D
    };
    for (const auto &c : cases) {
        std::string out;
        pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
        EXPECT_EQ(session(pyexec_raw_repl, c.input, &out), c.code);
        if (!c.expect.empty()) {
            EXPECT_EQ(out, c.expect);
        }
        if (c.code == 0) {
            EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_FRIENDLY_REPL);
        }
    }
    std::string out;
    session(pyexec_raw_repl, "\x05" "A\x01print(\x04\x02", &out);
    EXPECT_TRUE(has(out, "\x04\x04Traceback")) << out;
    EXPECT_TRUE(has(out, "SyntaxError")) << out;
    session(pyexec_raw_repl, "\x05" "A\x01while True: pass\x03\x02", &out);
    EXPECT_TRUE(has(out, "\x04\x04KeyboardInterrupt")) << out;
    EXPECT_FALSE(has(out, "File")) << out;  // no traceback entries
    session(pyexec_raw_repl, "\xfe" "print(6)\x04\x02", &out);
    EXPECT_TRUE(has(out, ">OK\x04ValueError: \r\n\x04>")) << out;
}

TEST_F(ReplTest, RawPasteFlowControl) {
    // A window of 128 bytes: one 0x01 after every 128 received.
    std::string text;
    while (text.size() < 300) {
        text += "x = 1 # padding\n";
    }
    text.resize(300);
    text.back() = '\n';
    std::string out;
    pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
    session(pyexec_raw_repl, "\x05" "A\x01" + text + "\x04\x02", &out);
    size_t start = out.find("R\x01");
    ASSERT_NE(start, std::string::npos);
    std::string after = out.substr(start + 5);
    EXPECT_EQ(after, std::string("\x01\x01\x04\x04\x04>\r\n"));
    // The compiler failing early: 0x04 tells the host to stop, and what it
    // still sends up to its Ctrl-D is dropped.
    session(pyexec_raw_repl, "\x05" "A\x01)" + text + "\x04print(7)\x04\x02", &out);
    EXPECT_TRUE(has(out, "SyntaxError")) << out;
    EXPECT_TRUE(has(out, ">OK7\r\n\x04\x04>"));
}

}  // namespace
