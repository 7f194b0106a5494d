// The settings file reader over settings text held in memory: the accepted
// syntax, each typed query, the errors and their console reports, and the
// limits of the callers' buffers.
#include <math.h>

#include <string>

#include "py/objstr.h"
#include "supervisor/shared/settings.h"
#include "test_support.h"

namespace {

// The file the opener hands out: text, or no file at all.
struct memory_file_t {
    const char *text;
    size_t len;
    size_t pos;
    int opens;
    int closes;
} file;

int mem_read_byte(void *data) {
    memory_file_t *f = (memory_file_t *)data;
    return f->pos < f->len ? (uint8_t)f->text[f->pos++] : -1;
}

void mem_close(void *data) {
    ((memory_file_t *)data)->closes++;
}

bool mem_open(settings_source_t *src) {
    if (file.text == nullptr) {
        return false;
    }
    file.pos = 0;
    file.opens++;
    src->data = &file;
    src->read_byte = mem_read_byte;
    src->close = mem_close;
    return true;
}

class SettingsTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        settings_set_opener(mem_open);
        file = {};
    }
    void TearDown() override {
        settings_set_opener(nullptr);
        NxHeapTest::TearDown();
    }
    void use(const std::string &text) {
        held = text;
        file.text = held.data();
        file.len = held.size();
    }
    // The raw value of key, or "<error N>".
    std::string raw(const char *key, bool *quoted = nullptr) {
        char buf[64];
        bool q = false;
        settings_err_t err = settings_get_buf_terminated(key, buf, sizeof(buf), &q);
        if (quoted != nullptr) {
            *quoted = q;
        }
        return err == SETTINGS_OK ? std::string(buf) : "<error " + std::to_string(err) + ">";
    }
    std::string held;
};

TEST_F(SettingsTest, ValuesAndSyntax) {
    use("# a comment line\n"
        "PLAIN = hello world   \n"
        "COMMENTED = 12 # the rest is a comment\n"
        "  INDENTED=7\n"
        "QUOTED = \"a \\\"b\\\" \\\\ c\"  # comment\n"
        "ESCAPES = \"\\b\\f\\n\\r\\t\\v\\q\"\n"
        "U4 = \"\\u00e9\"\n"
        "U8 = \"\\U0001F600\"\n"
        "EMPTY_QUOTED = \"\"\n"
        "CRLF = value\r\n"
        "QCRLF = \"v\"\r\n"
        "KEYX = no\n"
        "KEY = first\n"
        "KEY = second\n"
        "[table]\n"
        "AFTER = 1\n");
    const struct {
        const char *key;
        const char *value;  // nullptr: not found
        bool quoted;
    } cases[] = {
        {"PLAIN", "hello world", false},
        {"COMMENTED", "12", false},
        {"INDENTED", "7", false},
        {"QUOTED", "a \"b\" \\ c", true},
        {"ESCAPES", "\b\f\n\r\t\vq", true},
        {"U4", "\xc3\xa9", true},
        {"U8", "\xf0\x9f\x98\x80", true},
        {"EMPTY_QUOTED", "", true},
        {"CRLF", "value", false},
        {"QCRLF", "v", true},
        {"KEY", "first", false},      // the first line that names the key
        {"KE", nullptr, false},       // a key is matched whole
        {"AFTER", nullptr, false},    // only keys before the first table count
        {"MISSING", nullptr, false},
    };
    for (const auto &c : cases) {
        bool quoted = !c.quoted;
        std::string got = raw(c.key, &quoted);
        if (c.value == nullptr) {
            EXPECT_EQ(got, "<error 4>") << c.key;
        } else {
            EXPECT_EQ(got, c.value) << c.key;
            EXPECT_EQ(quoted, c.quoted) << c.key;
        }
    }
    // Every query opened the file afresh and closed it.
    EXPECT_EQ(file.opens, (int)(sizeof(cases) / sizeof(cases[0])));
    EXPECT_EQ(file.closes, file.opens);
}

TEST_F(SettingsTest, MalformedValues) {
    const struct {
        const char *line;
        settings_err_t err;
    } cases[] = {
        {"K =\n", SETTINGS_ERR_BAD_VALUE},               // empty
        {"K =   # only a comment\n", SETTINGS_ERR_BAD_VALUE},
        {"K = \"open\n", SETTINGS_ERR_BAD_VALUE},        // line end inside the quotes
        {"K = \"open", SETTINGS_ERR_BAD_VALUE},          // file end inside the quotes
        {"K = \"a\\", SETTINGS_ERR_BAD_VALUE},           // file end after a backslash
        {"K = \"a\\\nb\"\n", SETTINGS_ERR_BAD_VALUE},     // line end after a backslash
        {"K = \"\\u12G4\"\n", SETTINGS_ERR_BAD_VALUE},   // not a hex digit
        {"K = \"\\u12\"\n", SETTINGS_ERR_BAD_VALUE},     // too few digits
        {"K = \"x\" y\n", SETTINGS_ERR_BAD_VALUE},       // text after the closing quote
        {"K = \"\\U00110000\"\n", SETTINGS_ERR_UNICODE},  // beyond Unicode
        {"K = \"\\uD800\"\n", SETTINGS_ERR_UNICODE},      // surrogates cannot be UTF-8
        {"K = \"\\uDFFF\"\n", SETTINGS_ERR_UNICODE},
        {"K = \"\\U0000DC00\"\n", SETTINGS_ERR_UNICODE},
        {"K = \"\xff\xfe\"\n", SETTINGS_ERR_UNICODE},     // the file's bytes are not UTF-8
        {"K = \"\\uD7FF\"\n", SETTINGS_OK},               // the neighbours are fine
        {"K = \"\\uE000\"\n", SETTINGS_OK},
    };
    for (const auto &c : cases) {
        use(c.line);
        char buf[32];
        EXPECT_EQ(settings_get_buf_terminated("K", buf, sizeof(buf), nullptr), c.err) << c.line;
    }
}

TEST_F(SettingsTest, NoFileAndBufferLimits) {
    settings_set_opener(nullptr);
    char buf[8];
    EXPECT_EQ(settings_get_buf_terminated("K", buf, sizeof(buf), nullptr), SETTINGS_ERR_OPEN);
    settings_set_opener(mem_open);
    EXPECT_EQ(settings_get_buf_terminated("K", buf, sizeof(buf), nullptr), SETTINGS_ERR_OPEN);  // no file

    // Seven bytes and the NUL fit in eight; one more does not, and the
    // buffer is never written past its end.
    use("A = 1234567\nB = 12345678\nC = \"\\U0001F600\\U0001F600\"\n");
    char guarded[12];
    memset(guarded, '#', sizeof(guarded));
    EXPECT_EQ(settings_get_buf_terminated("A", guarded, 8, nullptr), SETTINGS_OK);
    EXPECT_STREQ(guarded, "1234567");
    memset(guarded, '#', sizeof(guarded));
    EXPECT_EQ(settings_get_buf_terminated("B", guarded, 8, nullptr), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(guarded[8], '#');
    EXPECT_EQ(settings_get_buf_terminated("C", guarded, 8, nullptr), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(guarded[8], '#');

    // A growing buffer takes a value of any length.
    std::string longer(3000, 'x');
    use("L = " + longer + "\n");
    vstr_t v;
    vstr_init(&v, 4);
    EXPECT_EQ(settings_get_raw_vstr("L", &v), SETTINGS_OK);
    EXPECT_EQ(std::string(v.buf, v.len), longer);
    vstr_clear(&v);
}

TEST_F(SettingsTest, Integers) {
    const struct {
        const char *text;
        settings_err_t err;
        nx_int_t value;
    } cases[] = {
        {"0", SETTINGS_OK, 0},
        {"42", SETTINGS_OK, 42},
        {"+42", SETTINGS_OK, 42},
        {"-42", SETTINGS_OK, -42},
        {"0x10000", SETTINGS_OK, 65536},
        {"0XfF", SETTINGS_OK, 255},
        {"0o17", SETTINGS_OK, 15},
        {"0b101", SETTINGS_OK, 5},
        {"1_000", SETTINGS_OK, 1000},
        {"2147483647", SETTINGS_OK, 2147483647},
        {"-2147483648", SETTINGS_OK, INT32_MIN},
        {"2147483648", SETTINGS_ERR_BAD_VALUE, 0},
        {"-2147483649", SETTINGS_ERR_BAD_VALUE, 0},
        {"0xFFFFFFFFF", SETTINGS_ERR_BAD_VALUE, 0},  // past 32 bits
        {"010", SETTINGS_ERR_BAD_VALUE, 0},          // no leading zeros
        {"_1", SETTINGS_ERR_BAD_VALUE, 0},
        {"1_", SETTINGS_ERR_BAD_VALUE, 0},
        {"0x", SETTINGS_ERR_BAD_VALUE, 0},
        {"0b2", SETTINGS_ERR_BAD_VALUE, 0},
        {"12a", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.5", SETTINGS_ERR_BAD_VALUE, 0},
        {"\"12\"", SETTINGS_ERR_BAD_VALUE, 0},       // a quoted number is text
        {"123456789012345", SETTINGS_ERR_BAD_VALUE, 0},
        {"1234567890123456", SETTINGS_ERR_LENGTH, 0},  // 16 characters: past the buffer
    };
    for (const auto &c : cases) {
        use(std::string("N = ") + c.text + "\n");
        nx_int_t value = -7;
        nx_test_console_capture_start();
        EXPECT_EQ(settings_get_int("N", &value), c.err) << c.text;
        std::string out = nx_test_console_capture_stop();
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(out, "") << c.text;
        } else {
            const char *why = c.err == SETTINGS_ERR_LENGTH ? "Internal error" : "Invalid format";
            EXPECT_EQ(out, std::string("An error occurred while retrieving 'N':\r\n") + why + "\r\n") << c.text;
        }
    }
    // A missing key or file is silent.
    use("OTHER = 1\n");
    nx_int_t value = 5;
    nx_test_console_capture_start();
    EXPECT_EQ(settings_get_int("N", &value), SETTINGS_ERR_NOT_FOUND);
    EXPECT_EQ(nx_test_console_capture_stop(), "");
    EXPECT_EQ(value, 5);
    use("N = \"\\U00110000\"\n");
    nx_test_console_capture_start();
    EXPECT_EQ(settings_get_int("N", &value), SETTINGS_ERR_UNICODE);
    EXPECT_EQ(nx_test_console_capture_stop(),
              "An error occurred while retrieving 'N':\r\nInvalid unicode escape\r\n");
}

TEST_F(SettingsTest, FloatsAndBooleans) {
    const struct {
        const char *text;
        settings_err_t err;
        float value;
    } floats[] = {
        {"1.5", SETTINGS_OK, 1.5f},
        {"-0.25", SETTINGS_OK, -0.25f},
        {"+3", SETTINGS_OK, 3.0f},
        {"1e3", SETTINGS_OK, 1000.0f},
        {"0.5", SETTINGS_OK, 0.5f},
        {"inf", SETTINGS_OK, INFINITY},
        {"-inf", SETTINGS_OK, -INFINITY},
        {"01.5", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.5x", SETTINGS_ERR_BAD_VALUE, 0},
        {"1e", SETTINGS_ERR_BAD_VALUE, 0},
        {"Inf", SETTINGS_ERR_BAD_VALUE, 0},
        {"\"1.5\"", SETTINGS_ERR_BAD_VALUE, 0},
    };
    for (const auto &c : floats) {
        use(std::string("F = ") + c.text + "\n");
        float value = 0;
        nx_test_console_capture_start();
        EXPECT_EQ(settings_get_float("F", &value), c.err) << c.text;
        nx_test_console_capture_stop();
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    use("F = nan\n");
    float f = 0;
    EXPECT_EQ(settings_get_float("F", &f), SETTINGS_OK);
    EXPECT_TRUE(isnan(f));

    const struct {
        const char *text;
        settings_err_t err;
        bool value;
    } bools[] = {
        {"true", SETTINGS_OK, true},
        {"false", SETTINGS_OK, false},
        {"True", SETTINGS_ERR_BAD_VALUE, false},
        {"\"true\"", SETTINGS_ERR_BAD_VALUE, false},
        {"1", SETTINGS_ERR_BAD_VALUE, false},
    };
    for (const auto &c : bools) {
        use(std::string("B = ") + c.text + "\n");
        bool value = !c.value;
        EXPECT_EQ(settings_get_bool("B", &value), c.err) << c.text;
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(SettingsTest, ProgramObjects) {
    use("S = \"text\"\nQN = \"12\"\nT = true\nI = 0x10\nF = 2.5\nX = what\n");
    const struct {
        const char *key;
        const char *repr;  // nullptr: a bad value
    } cases[] = {
        {"S", "'text'"}, {"QN", "'12'"}, {"T", "True"}, {"I", "16"}, {"F", "2.5"}, {"X", nullptr},
    };
    for (const auto &c : cases) {
        nx_obj_t value = NX_OBJ_NULL;
        settings_err_t err = settings_get_obj(c.key, &value);
        if (c.repr == nullptr) {
            EXPECT_EQ(err, SETTINGS_ERR_BAD_VALUE) << c.key;
        } else {
            ASSERT_EQ(err, SETTINGS_OK) << c.key;
            EXPECT_EQ(nx_test_print(value, PRINT_REPR), c.repr) << c.key;
        }
    }
    nx_obj_t value = NX_OBJ_NULL;
    EXPECT_EQ(settings_get_obj("NONE", &value), SETTINGS_ERR_NOT_FOUND);
    EXPECT_EQ(file.closes, file.opens);
}

}  // namespace
