// getpass: reading a line from the console without echo, with the control
// characters the board's terminal sends.
#include <string>

#include "source_support.h"
#include "test_support.h"

namespace {

// What the console will deliver, and how far it has been read.
std::string typed;
size_t typed_pos;

int typed_rx_chr(void) {
    return typed_pos < typed.size() ? (uint8_t)typed[typed_pos++] : -1;
}

class GetpassTest : public NxSourceTest {
protected:
    void SetUp() override {
        NxSourceTest::SetUp();
        nx_test_platform.stdin_rx_chr = typed_rx_chr;
        run("import getpass, io");
    }
    // The result (or error) of expr with the console delivering input,
    // and the console output in *out.
    std::string with_input(const std::string &input, const char *expr, std::string *out) {
        typed = input;
        typed_pos = 0;
        nx_test_console_capture_start();
        std::string r = eval(expr);
        *out = nx_test_console_capture_stop();
        return r;
    }
};

TEST_F(GetpassTest, EditingAndEndOfLine) {
    const struct {
        const char *input;
        const char *result;
        size_t left;  // bytes still unread
    } cases[] = {
        {"secret\r", "'secret'", 0},
        {"ab\rcd\r", "'ab'", 3},                 // one line at a time
        {"abc\x08\x08x\r", "'ax'", 0},           // backspace
        {"abc\x7f\r", "'ab'", 0},                // DEL
        {"\x08\x7f" "a\r", "'a'", 0},            // nothing to remove yet
        {"a\nb\tc\x01\x1b\r", "'abc'", 0},       // other control characters are ignored
        {"ab\x04" "c\r", "'abc'", 0},            // Ctrl-D after text: ignored
        {"\r", "''", 0},
        {"caf\xc3\xa9\r", "'caf\xc3\xa9'", 0},   // UTF-8 text
        {"x\xff\r", "UnicodeError: ", 0},        // not UTF-8
        {"\x03", "KeyboardInterrupt: ", 0},
        {"ab\x03", "KeyboardInterrupt: ", 0},
        {"\x04", "EOFError: ", 0},
        {"", "EOFError: ", 0},                   // the PC's input ended
        {"tail", "'tail'", 0},                   // ended after some text: that is the line
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(with_input(c.input, "getpass.getpass()", &out), c.result) << c.input;
        EXPECT_EQ(typed.size() - typed_pos, c.left) << c.input;
        // Nothing typed is echoed; the end of the line is.
        bool ended = c.result[0] == '\'' || std::string(c.result).rfind("UnicodeError", 0) == 0;
        EXPECT_EQ(out, ended ? "Password: \r\n" : "Password: ") << c.input;
    }
}

TEST_F(GetpassTest, PromptAndStream) {
    std::string out;
    EXPECT_EQ(with_input("pw\r", "getpass.getpass('Key? ')", &out), "'pw'");
    EXPECT_EQ(out, "Key? \r\n");
    run("s = io.StringIO()");
    EXPECT_EQ(with_input("pw\r", "getpass.getpass(stream=s)", &out), "'pw'");
    EXPECT_EQ(out, "");
    EXPECT_EQ(eval("s.getvalue()"), "'Password: \\r\\n'");
    EXPECT_EQ(with_input("pw\r", "getpass.getpass('A', 5)", &out), "OSError: stream operation not supported");
    EXPECT_EQ(with_input("pw\r", "getpass.getpass(x=1)", &out), "TypeError: unexpected keyword argument 'x'");
}

}  // namespace
