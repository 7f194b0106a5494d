// The formatted-print engine: every directive of nx_printf as tables of
// cases, the padded printers for strings, integers and floats, the
// compressed-format printers, the bounded-buffer printer and the console
// sinks with their newline conversion.
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "py/nxprint.h"
#include "py/objint.h"
#include "py/qstr.h"
#include "supervisor/shared/translate/translate.h"
#include "test_support.h"

namespace {

// The opaque data pointer has to be the std::string that a test stored next to this function in
// its nx_print_t. The text is appended by length, so no terminator is needed, and successive
// writes accumulate until the test clears the string.
void string_sink(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

// Sink that also counts the writes, to see the padding go out in pieces.
struct Counting {
    // Output gathered over all writes, so a test can check the text apart from how it was cut up.
    std::string out;
    // Number of sink calls, not of characters: one call with 16 spaces adds 1.
    int writes = 0;
};
// Data must point to a Counting. A write of length zero would be counted too, which is what lets
// PrintStr show that an empty string causes no call.
void counting_sink(void *data, const char *str, size_t len) {
    Counting *c = (Counting *)data;
    c->out.append(str, len);
    c->writes++;
}

// Formats with nx_vprintf into a string; checks that the returned count is
// the number of characters written.
std::string fmt(const char *f, ...) {
    // Each call starts with its own empty string, so the count returned by the engine can be
    // compared with the whole size. The default promotions of variadic calls apply here: a char
    // arrives as int and a float as double.
    std::string out;
    nx_print_t print = {&out, string_sink};
    va_list ap;
    va_start(ap, f);
    int n = nx_vprintf(&print, f, ap);
    va_end(ap);
    // EXPECT rather than ASSERT: a wrong count is reported, and the text still goes back to the
    // caller for its own comparison.
    EXPECT_EQ((size_t)n, out.size()) << "count returned for \"" << f << "\"";
    return out;
}

// Tests that need the interpreter state: interned strings, int objects, the heap.
class PrintfHeapTest : public NxHeapTest {};

// ---- nx_printf directives, one table per argument type -----------------------------

TEST(Printf, DirectivesWithoutArguments) {
    // An escaped percent takes width and flags like a one-character string: "%5%" gives four
    // spaces and the sign. A directive cut off by the end of the format prints nothing, not even
    // the width it had already read.
    struct {
        const char *format;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"%%", "%"},
        {"100%%", "100%"},
        {"%5%|", "    %|"},
        {"%-3%|", "%  |"},
        {"a%%b%%c", "a%b%c"},
        {"abc%", "abc"},      // the format ends after "%": so does the output
        {"abc%-5", "abc"},    // ... also after flags and width
        {"abc%.", "abc"},
        {"abc%l", "abc"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(fmt(c.format), c.expected) << "format \"" << c.format << "\"";
    }
}

// The table holds every argument as int, so large unsigned values are cast on the way in and the
// directive decides how the bits are read: -1 prints as 4294967295 with %u and as ffffffff with
// %x. Zero fill goes between sign and digits, and the sign counts in the width. INT_MIN takes 11
// characters, so width 10 adds nothing and width 12 adds exactly one zero.
TEST(Printf, IntegerDirectives) {
    struct {
        const char *format;
        int arg;
        const char *expected;
    } cases[] = {
        {"%d", 0, "0"},
        {"%d", 123, "123"},
        {"%d", -123, "-123"},
        {"%d", INT_MAX, "2147483647"},
        {"%d", INT_MIN, "-2147483648"},
        {"%ld", 77, "77"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"},
        {"%05d", 42, "00042"},
        {"%+d", 5, "+5"},
        {"%+d", -5, "-5"},
        {"%+d", 0, "+0"},
        {"% d", 5, " 5"},
        {"% d", -5, "-5"},
        {"%+05d", 5, "+0005"},
        {"% 5d", 5, "    5"},
        {"%+5d", 5, "   +5"},
        {"%2d", 12345, "12345"},   // width never cuts
        {"%-05d|", -42, "-42  |"},  // "-" wins over "0": no zeros after the number
        {"%010d", INT_MIN, "-2147483648"},
        {"%012d", INT_MIN, "-02147483648"},
        {"%.3d", 5, "5"},           // integer directives take no precision
        {"%u", 0, "0"},
        {"%u", (int)4000000000u, "4000000000"},
        {"%u", -1, "4294967295"},
        {"%lu", 12, "12"},
        {"%6u", 12, "    12"},
        {"%+u", 12, "12"},          // unsigned: no sign
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%x", 0, "0"},
        {"%x", -1, "ffffffff"},
        {"%X", (int)0xDEADBEEF, "DEADBEEF"},
        {"%08x", 0xbeef, "0000beef"},
        {"%-8x|", 0xbeef, "beef    |"},
        {"%lx", 0x1234, "1234"},
        {"%c", 'A', "A"},
        {"%3c", 'x', "  x"},
        {"%-3c|", 'x', "x  |"},
        {"%c", 0x141, "A"},         // one byte: the low 8 bits
        {"%b", 1, "true"},
        {"%b", 0, "false"},
        {"%b", -7, "true"},
        {"%6b", 0, " false"},
        {"%-6b|", 1, "true  |"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(fmt(c.format, c.arg), c.expected) << "format \"" << c.format << "\" arg " << c.arg;
    }
}

// Precision cuts first and width pads what is left: "%6.2s" keeps "ab" and puts four spaces before
// it. A null pointer is replaced by the six characters "(null)", which then go through the same
// two steps, hence two spaces at width 8 and nothing at precision 0.
TEST(Printf, StringDirective) {
    struct {
        const char *format;
        const char *arg;
        const char *expected;
    } cases[] = {
        {"%s", "abc", "abc"},
        {"%s", "", ""},
        {"%5s", "ab", "   ab"},
        {"%-5s|", "ab", "ab   |"},
        {"%3s", "", "   "},
        {"%2s", "abcdef", "abcdef"},
        {"%.3s", "abcdef", "abc"},
        {"%.0s", "abcdef", ""},
        {"%.10s", "abc", "abc"},
        {"%6.2s|", "abcdef", "    ab|"},
        {"%-6.2s|", "abcdef", "ab    |"},
        {"%05s", "ab", "000ab"},
        {"%s", nullptr, "(null)"},
        {"%.0s", nullptr, ""},
        {"%8s", nullptr, "  (null)"},
        {"%s and %%s", "x", "x and %s"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(fmt(c.format, c.arg), c.expected) << "format \"" << c.format << "\"";
    }
}

TEST(Printf, StringPrecisionNeverReadsPastIt) {
    // The bytes after the precision need not exist as a terminated string.
    char unterminated[3] = {'x', 'y', 'z'};
    // The precision equals the array size, so taking strlen of the argument before cutting would
    // read beyond the array. The lookup of the length has to stop at the precision.
    EXPECT_EQ(fmt("%.3s|", unterminated), "xyz|");
    EXPECT_EQ(fmt("%.2s|", unterminated), "xy|");
}

TEST(Printf, PrecisionFromTheArguments) {
    // The star takes an int from the argument list before the value itself, so the order of the
    // arguments is precision, then string.
    EXPECT_EQ(fmt("%.*s|", 3, "abcdef"), "abc|");
    EXPECT_EQ(fmt("%.*s|", 0, "abcdef"), "|");
    EXPECT_EQ(fmt("%.*s|", -2, "abcdef"), "|");  // negative is 0
    EXPECT_EQ(fmt("%8.*s|", 2, "abcdef"), "      ab|");
    // The trailing %d shows that the star used up exactly one argument: were it miscounted, the 7
    // would not be found.
    EXPECT_EQ(fmt("%.*s/%d", 1, "zz", 7), "z/7");
    EXPECT_EQ(fmt("%.*f", 2, 3.14159), "3.14");
}

// The "0x" prefix counts in the width, and zero fill goes after it: "%010p" leaves 10 - 2 = 8
// columns for the digits, so 1234 becomes 00001234. With %P the digits turn upper case while the x
// stays lower case.
TEST(Printf, PointerDirectives) {
    struct {
        const char *format;
        uintptr_t arg;
        const char *expected;
    } cases[] = {
        {"%p", 0x1234, "0x1234"},
        {"%P", 0xabc, "0xABC"},
        {"%p", 0, "0x0"},
        {"%p", 0xffffffffu, "0xffffffff"},
        {"%10p", 0x1234, "    0x1234"},
        {"%-10p|", 0x1234, "0x1234    |"},
        {"%010p", 0x1234, "0x00001234"},
    };
    for (auto &c : cases) {
        // The table keeps plain integers for readability. The cast makes the variadic argument a
        // real pointer, which is the type the directive stands for.
        EXPECT_EQ(fmt(c.format, (void *)c.arg), c.expected) << "format \"" << c.format << "\"";
    }
}

// The rounding cases use 2.5, 3.5, 0.125 and 0.25 because binary floating point holds them
// exactly, so they are true ties. %g changes to exponent form below 1e-4 and from 1e6 on at its
// default six digits, so each limit has a case on both sides. Zero fill is used only with finite
// numbers here; infinities and NaN are tested with spaces.
TEST(Printf, FloatDirectives) {
    struct {
        const char *format;
        double arg;
        const char *expected;
    } cases[] = {
        {"%f", 1.5, "1.500000"},
        {"%f", 0.0, "0.000000"},
        {"%.2f", 3.14159, "3.14"},
        {"%.0f", 2.5, "2"},  // nearest, a tie to even
        {"%.0f", 3.5, "4"},
        {"%.2f", 0.125, "0.12"},
        {"%.1f", 0.25, "0.2"},
        {"%10.3f", -1.5, "    -1.500"},
        {"%-10.3f|", 1.5, "1.500     |"},
        {"%010.3f", -1.5, "-00001.500"},
        {"%+f", 1.0, "+1.000000"},
        {"% f", 1.0, " 1.000000"},
        {"%+.1f", -0.0, "-0.0"},
        {"%F", 2.0, "2.000000"},
        {"%e", 12345.678, "1.234568e+04"},
        {"%E", 12345.678, "1.234568E+04"},
        {"%.0e", 5.0, "5e+00"},
        {"%e", 0.0, "0.000000e+00"},
        {"%.3e", 1e-10, "1.000e-10"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 0.00001, "1e-05"},
        {"%G", 0.00001, "1E-05"},
        {"%g", 100000.0, "100000"},
        {"%g", 1000000.0, "1e+06"},
        {"%g", 123456.0, "123456"},
        {"%g", 1234567.0, "1.23457e+06"},
        {"%.3g", 3.14159, "3.14"},
        {"%g", 0.0, "0"},
        {"%g", -0.0, "-0"},
        {"%g", 1.0 / 3.0, "0.333333"},
        {"%8g|", 2.5, "     2.5|"},
        {"%f", INFINITY, "inf"},
        {"%F", INFINITY, "INF"},
        {"%f", -INFINITY, "-inf"},
        {"%e", NAN, "nan"},
        {"%G", NAN, "NAN"},
        {"%+f", NAN, "+nan"},
        {"%+f", INFINITY, "+inf"},
        {"%8.3f|", NAN, "     nan|"},
        {"%-6g|", INFINITY, "inf   |"},
        // Fixed notation that cannot fit the 33 characters goes to exponent form.
        {"%f", 3.0e38, "3.000000e+38"},
    };
    // Comparing text instead of values is what makes the NaN and negative zero cases possible: NaN
    // is unequal to itself, and -0.0 equals 0.0.
    for (auto &c : cases) {
        EXPECT_EQ(fmt(c.format, c.arg), c.expected) << "format \"" << c.format << "\" arg " << c.arg;
    }
}

TEST(Printf, FloatArgumentIsNarrowedToSinglePrecision) {
    // 0.1 as a double differs from 0.1f; the shortest single-precision text is 0.1.
    EXPECT_EQ(fmt("%.8e", 0.1), "1.00000000e-01");
    // 16777217 is not a float: it is narrowed to 16777216.
    EXPECT_EQ(fmt("%.0f", 16777217.0), "16777216");
}

TEST_F(PrintfHeapTest, InternedStrings) {
    qstr q = qstr_from_str("interned");
    // The cast gives the variadic argument the type qstr itself, whatever type the constant has;
    // no prototype is there to convert it.
    EXPECT_EQ(fmt("%q", (qstr)NX_QSTR_int), "int");
    EXPECT_EQ(fmt("[%q]", q), "[interned]");
    EXPECT_EQ(fmt("%10q|", q), "  interned|");
    EXPECT_EQ(fmt("%-10q|", q), "interned  |");
    EXPECT_EQ(fmt("%.3q", q), "int");
    // The star works as it does for %s: the int comes first, then the interned string, and the cut
    // counts characters of its text.
    EXPECT_EQ(fmt("%.*q|", 5, q), "inter|");
    EXPECT_EQ(fmt("%.*q|", 0, q), "|");
    EXPECT_EQ(fmt("%.20q|", q), "interned|");
    EXPECT_EQ(fmt("%q.%q", (qstr)NX_QSTR_int, (qstr)NX_QSTR_str), "int.str");
}

TEST_F(PrintfHeapTest, CompressedTextDirective) {
    const compressed_string *msg = NX_ERROR_TEXT("division by zero");
    EXPECT_EQ(fmt("%S", msg), "division by zero");
    EXPECT_EQ(fmt("<%S>", msg), "<division by zero>");
    // Precision and width are measured on the decompressed text, not on the stored bytes: 8 keeps
    // the word "division", and width 20 adds four spaces to the 16 characters.
    EXPECT_EQ(fmt("%.8S|", msg), "division|");
    EXPECT_EQ(fmt("%.*S|", 3, msg), "div|");
    EXPECT_EQ(fmt("%20S|", msg), "    division by zero|");
    EXPECT_EQ(fmt("%-20S|", msg), "division by zero    |");
    // The cast is needed because a bare nullptr in a variadic call is passed as void pointer, not
    // as the type this directive takes.
    EXPECT_EQ(fmt("%S", (const compressed_string *)nullptr), "(null)");
}

TEST(Printf, MixedArguments) {
    EXPECT_EQ(fmt("%s=%d, %x, %c, %b", "v", -3, 0x1f, 'q', 0), "v=-3, 1f, q, false");
    EXPECT_EQ(fmt("%5s|%-4d|%04x|%.2f", "ab", 7, 0xa, 2.5), "   ab|7   |000a|2.50");
    // "%%" between two directives must not use up an argument, or the second %d would lose its 2.
    EXPECT_EQ(fmt("%d%%%d", 1, 2), "1%2");
    // 64-bit doubles and 32-bit ints interleave correctly.
    EXPECT_EQ(fmt("%d %f %d %e %d", 1, 0.5, 2, 0.25, 3), "1 0.500000 2 2.500000e-01 3");
}

TEST(Printf, TextBetweenDirectivesIsOneWrite) {
    Counting c;
    nx_print_t print = {&c, counting_sink};
    nx_printf(&print, "hello world");
    // A run of ordinary characters has to reach the sink whole; sending it character by character
    // would give the same text but 11 writes.
    EXPECT_EQ(c.writes, 1);
    EXPECT_EQ(c.out, "hello world");
}

TEST_F(PrintfHeapTest, CompressedFormats) {
    std::string out;
    nx_print_t print = {&out, string_sink};
    // The template itself is compressed here, unlike the %S case where only an argument is. The
    // directives inside the decompressed text must still pick up their arguments in order.
    int n = nx_cprintf(&print, NX_ERROR_TEXT("function expected at most %d arguments, got %d"), 2, 3);
    EXPECT_EQ(out, "function expected at most 2 arguments, got 3");
    EXPECT_EQ((size_t)n, out.size());
    // The sink appends, so the string has to be emptied before each further call or the comparison
    // would include the earlier message.
    out.clear();
    nx_cprintf(&print, NX_ERROR_TEXT("can't convert %q to %q"), (qstr)NX_QSTR_int, (qstr)NX_QSTR_str);
    EXPECT_EQ(out, "can't convert int to str");
    out.clear();
    // The value is larger than INT_MAX, so a signed conversion would show a negative number.
    nx_cprintf(&print, NX_ERROR_TEXT("memory allocation failed, allocating %u bytes"), 4000000000u);
    EXPECT_EQ(out, "memory allocation failed, allocating 4000000000 bytes");
}

// ---- The bounded-buffer printer -----------------------------------------------------

TEST(Snprintf, CutsAndTerminates) {
    // The buffer is filled with '#' before each call. A byte that still holds '#' afterwards was
    // not touched, which shows both overruns and missing writes.
    char buf[8];
    memset(buf, '#', sizeof(buf));
    // The result is the length the full text would have had, not what was stored. A result equal
    // to or greater than the size tells the caller that the text was cut, as here with 5 against
    // 4.
    EXPECT_EQ(nx_snprintf(buf, 4, "%s", "hello"), 5);
    // Both strings are built with an explicit length because the terminator is part of what is
    // checked: size 4 leaves room for three characters and the NUL.
    EXPECT_EQ(std::string(buf, 4), std::string("hel\0", 4));
    EXPECT_EQ(buf[4], '#');

    memset(buf, '#', sizeof(buf));
    EXPECT_EQ(nx_snprintf(buf, 6, "hello"), 5);  // exactly fits
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(buf[6], '#');

    memset(buf, '#', sizeof(buf));
    // The boundary of the rule above: the result 5 equals the size 5, so one character had to give
    // way to the terminator.
    EXPECT_EQ(nx_snprintf(buf, 5, "hello"), 5);  // one short
    EXPECT_STREQ(buf, "hell");

    memset(buf, '#', sizeof(buf));
    // With size 1 the terminator takes the only place, and no character of the text is stored.
    EXPECT_EQ(nx_snprintf(buf, 1, "hello"), 5);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');

    // Size 0 writes nothing at all, and still reports the full length.
    memset(buf, '#', sizeof(buf));
    EXPECT_EQ(nx_snprintf(buf, 0, "%d-%s", 1234, "abc"), 8);
    // No terminator was written, so the array is compared by its length; reading it as a C string
    // would run past the end.
    EXPECT_EQ(std::string(buf, 8), "########");

    memset(buf, '#', sizeof(buf));
    EXPECT_EQ(nx_snprintf(buf, sizeof(buf), ""), 0);
    // Empty output still has to be terminated, since the caller may read the buffer as a string.
    EXPECT_EQ(buf[0], '\0');
}

TEST(Snprintf, CountsEverythingAcrossManyWrites) {
    char buf[10];
    memset(buf, '#', sizeof(buf));
    // Text runs, padding in pieces, numbers: all counted, the excess dropped.
    int n = nx_snprintf(buf, 8, "ab%20s|%d|%x", "x", -12345, 0xabc);
    // The full text has 2 + 19 + 1 + 11 = 33 characters, where the 19 spaces fill the field of 20
    // before the x. The buffer keeps "ab", five of those spaces and the NUL, so the cut falls in
    // the middle of the padding and everything later is only counted.
    std::string full = "ab" + std::string(19, ' ') + "x|-12345|abc";
    EXPECT_EQ(n, (int)full.size());
    EXPECT_EQ(std::string(buf, 8), full.substr(0, 7) + std::string(1, '\0'));
    EXPECT_EQ(buf[8], '#');
    EXPECT_EQ(buf[9], '#');
}

// nx_vsnprintf takes a va_list, which only a variadic function can make, so this wrapper turns an
// ordinary argument list into one. The va_list is used for a single pass and then closed.
int call_vsnprintf(char *buf, size_t size, const char *f, ...) {
    va_list ap;
    va_start(ap, f);
    int n = nx_vsnprintf(buf, size, f, ap);
    va_end(ap);
    return n;
}

TEST(Snprintf, VsnprintfMatchesTheEngine) {
    char buf[64];
    const char *f = "%s:%5d:%-4x:%.3f:%c";
    int n = call_vsnprintf(buf, sizeof(buf), f, "key", 42, 0xab, 2.0, 'z');
    EXPECT_EQ(std::string(buf), "key:   42:ab  :2.000:z");
    EXPECT_EQ(n, (int)strlen(buf));
    // The same format and arguments go through the unbounded path, so a difference between the two
    // printers would show even if both looked plausible.
    EXPECT_EQ(std::string(buf), fmt(f, "key", 42, 0xab, 2.0, 'z'));
}

// ---- Padding -------------------------------------------------------------------------

TEST(PrintStrn, Padding) {
    // The separator travels as a character in the upper part of the flags word. This printer gets
    // no number base, so the separator also decides the group size of the zero fill: three digits
    // for a comma, four for an underscore. For "1" at width 8 the fill would give ",000,001"; as a
    // field may not start with a separator, one more zero makes it nine characters, while width 7
    // fits exactly as "000,001".
    const unsigned SEP_COMMA = ',' << PF_FLAG_SEP_POS;
    const unsigned SEP_UNDER = '_' << PF_FLAG_SEP_POS;
    struct {
        const char *str;
        unsigned flags;
        char fill;
        int width;
        const char *expected;
    } cases[] = {
        {"ab", 0, ' ', 5, "   ab"},
        {"ab", 0, '\0', 5, "   ab"},  // fill 0 means a space
        {"ab", PF_FLAG_LEFT_ADJUST, ' ', 5, "ab   "},
        {"ab", PF_FLAG_CENTER_ADJUST, ' ', 6, "  ab  "},
        {"ab", PF_FLAG_CENTER_ADJUST, ' ', 5, " ab  "},  // the odd one goes right
        {"ab", PF_FLAG_CENTER_ADJUST, '*', 7, "**ab***"},
        {"ab", 0, '*', 4, "**ab"},
        {"ab", 0, '0', 4, "00ab"},
        {"ab", 0, ' ', 2, "ab"},
        {"ab", 0, ' ', 1, "ab"},
        {"ab", 0, ' ', 0, "ab"},
        {"ab", 0, ' ', -3, "ab"},
        {"", 0, ' ', 3, "   "},
        {"", 0, ' ', 0, ""},
        {"x", 0, ' ', 40, "                                       x"},
        {"x", PF_FLAG_LEFT_ADJUST, '-', 20, "x-------------------"},
        {"7", 0, '0', 20, "00000000000000000007"},
        // Zero padding that continues the digit groups; the field never
        // starts with a separator (one more zero instead).
        {"1", SEP_COMMA, '0', 8, "0,000,001"},
        {"1", SEP_COMMA, '0', 7, "000,001"},
        {"1", SEP_COMMA, '0', 6, "00,001"},
        {"1", SEP_COMMA, '0', 5, "0,001"},
        {"1", SEP_COMMA, '0', 4, "0,001"},
        {"1", SEP_COMMA, '0', 3, "001"},
        {"1,234", SEP_COMMA, '0', 8, "0,001,234"},
        {"1,234", SEP_COMMA, '0', 7, "001,234"},
        {"1,234", SEP_COMMA, '0', 5, "1,234"},
        {"1", SEP_COMMA, '0', 20, "0,000,000,000,000,001"},
        {"1", SEP_UNDER, '0', 10, "0_0000_0001"},
        {"1", SEP_UNDER, '0', 9, "0000_0001"},
        {"ab", SEP_COMMA, ' ', 5, "   ab"},  // spaces are not grouped
        // Zeros written after or around the digits are not grouped.
        {"7", SEP_COMMA | PF_FLAG_LEFT_ADJUST, '0', 15, "700000000000000"},
        {"1,234", SEP_COMMA | PF_FLAG_LEFT_ADJUST, '0', 8, "1,234000"},
        {"7", SEP_UNDER | PF_FLAG_CENTER_ADJUST, '0', 5, "00700"},
        {"0.00098", SEP_UNDER | PF_FLAG_LEFT_ADJUST, '0', 10, "0.00098000"},
    };
    for (auto &c : cases) {
        std::string out;
        nx_print_t print = {&out, string_sink};
        // The length is passed separately, and the width is only a minimum: zero, negative or too
        // small widths leave the text as it is.
        int n = nx_print_strn(&print, c.str, strlen(c.str), c.flags, c.fill, c.width);
        EXPECT_EQ(out, c.expected) << "\"" << c.str << "\" width " << c.width << " fill '" << c.fill << "'";
        // The count covers text, fill and inserted separators, so it can exceed the requested
        // width when the extra leading zero is added.
        EXPECT_EQ((size_t)n, out.size());
    }
}

TEST(PrintStrn, LongPaddingGoesOutInPieces) {
    Counting c;
    nx_print_t print = {&c, counting_sink};
    nx_print_strn(&print, "x", 1, 0, ' ', 40);
    EXPECT_EQ(c.out, std::string(39, ' ') + "x");
    // This number pins the block size of the fill. Changing that block would alter the count while
    // the printed text stayed the same.
    EXPECT_EQ(c.writes, 4);  // 16 + 16 + 7 spaces, then the text
}

TEST(PrintStr, WritesTheWholeString) {
    Counting c;
    nx_print_t print = {&c, counting_sink};
    EXPECT_EQ(nx_print_str(&print, "hello"), 5);
    EXPECT_EQ(nx_print_str(&print, ""), 0);
    EXPECT_EQ(c.out, "hello");
    EXPECT_EQ(c.writes, 1);  // nothing is written for the empty string
}

// ---- Integer objects -----------------------------------------------------------------

struct IntCase {
    // Must lie in the small integer range, because the loop wraps it directly as a small int
    // object. Larger values have their own test.
    nx_int_t value;
    unsigned base;
    // 'a' or 'A': the case of the digits above 9 and also of the prefix letter, so 255 gives 0xff
    // or 0XFF.
    char base_char;
    int flags;
    char fill;
    int width;
    // Minimum number of digits, filled with zeros; 0 asks for none. Sign and prefix do not count
    // in it.
    int prec;
    const char *expected;
};

// Returns the text and hands the count back through the pointer, so one call yields both for
// checking. A conversion expected to raise is not sent through here but made inside
// nx_test_catch_call.
std::string print_int(nx_obj_t x, unsigned base, char base_char, int flags, char fill, int width, int prec,
                      int *count) {
    std::string out;
    nx_print_t print = {&out, string_sink};
    *count = nx_print_nx_int(&print, x, base, base_char, flags, fill, width, prec);
    return out;
}

TEST_F(PrintfHeapTest, IntObjects) {
    const int COMMA = ',' << PF_FLAG_SEP_POS;
    const int UNDER = '_' << PF_FLAG_SEP_POS;
    // Moves the fill between sign or prefix and the digits: -42 at width 5 becomes -0042, while
    // without the flag -5 becomes 000-5. With grouping, the sign and prefix are taken off the
    // width first: -1 at width 8 leaves 7 columns, which "000,001" fills exactly. With 0x at width
    // 12, 10 columns are left and would begin with an underscore, so a zero is added and the
    // result has 13 characters.
    const int PAD = PF_FLAG_PAD_AFTER_SIGN;
    // Adds 0x or 0b, but a bare 0 for base 8 unless the octal letter flag is set as well.
    const int PREFIX = PF_FLAG_SHOW_PREFIX;
    // Steps add up from the inside: 255 in base 16 with precision 3 becomes 0ff, the prefix makes
    // it 0x0ff, and width 7 puts two spaces before that. The smallest small int is -2^30, so in
    // base 2 it has a one and 30 zeros; its 31 digits split into a first group of three and seven
    // groups of four.
    const IntCase cases[] = {
        {0, 10, 'a', 0, ' ', 0, 0, "0"},
        {42, 10, 'a', 0, ' ', 0, 0, "42"},
        {-42, 10, 'a', 0, ' ', 0, 0, "-42"},
        {NX_SMALL_INT_MAX, 10, 'a', 0, ' ', 0, 0, "1073741823"},
        {NX_SMALL_INT_MIN, 10, 'a', 0, ' ', 0, 0, "-1073741824"},
        {5, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 0, "+5"},
        {5, 10, 'a', PF_FLAG_SPACE_SIGN, ' ', 0, 0, " 5"},
        {-5, 10, 'a', PF_FLAG_SPACE_SIGN, ' ', 0, 0, "-5"},
        {42, 10, 'a', 0, ' ', 6, 0, "    42"},
        {42, 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 6, 0, "42    "},
        {42, 10, 'a', PF_FLAG_CENTER_ADJUST, '*', 5, 0, "*42**"},
        {-42, 10, 'a', PAD, '0', 5, 0, "-0042"},
        {-5, 10, 'a', 0, '0', 5, 0, "000-5"},  // "0>5": the fill goes before the sign
        {5, 10, 'a', PAD | PF_FLAG_SHOW_SIGN, '0', 4, 0, "+005"},
        // Bases, prefixes and letter case.
        {255, 16, 'a', 0, ' ', 0, 0, "ff"},
        {255, 16, 'A', 0, ' ', 0, 0, "FF"},
        {255, 16, 'a', PREFIX, ' ', 0, 0, "0xff"},
        {-255, 16, 'A', PREFIX, ' ', 0, 0, "-0XFF"},
        {0, 16, 'a', PREFIX, ' ', 0, 0, "0x0"},
        {5, 2, 'a', PREFIX, ' ', 0, 0, "0b101"},
        {5, 2, 'A', PREFIX, ' ', 0, 0, "0B101"},
        {8, 8, 'a', PREFIX, ' ', 0, 0, "010"},
        {8, 8, 'a', PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0, "0o10"},
        {-8, 8, 'a', PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0, "-0o10"},
        {255, 16, 'a', PREFIX, ' ', 8, 0, "    0xff"},
        {255, 16, 'a', PREFIX | PAD, '0', 8, 0, "0x0000ff"},
        {-1, 2, 'a', 0, ' ', 0, 0, "-1"},
        {NX_SMALL_INT_MIN, 2, 'a', PREFIX, ' ', 0, 0, "-0b1000000000000000000000000000000"},
        // Digit grouping: by 3 in base 10, by 4 in the other bases.
        {1234567, 10, 'a', COMMA, ' ', 0, 0, "1,234,567"},
        {-1234567, 10, 'a', COMMA, ' ', 0, 0, "-1,234,567"},
        {123, 10, 'a', COMMA, ' ', 0, 0, "123"},
        {1234567, 10, 'a', UNDER, ' ', 0, 0, "1_234_567"},
        {0x12345678, 16, 'a', UNDER, ' ', 0, 0, "1234_5678"},
        {0x1234567, 16, 'a', COMMA, ' ', 0, 0, "123,4567"},
        {255, 2, 'a', UNDER, ' ', 0, 0, "1111_1111"},
        {NX_SMALL_INT_MIN, 2, 'a', UNDER | PREFIX, ' ', 0, 0, "-0b100_0000_0000_0000_0000_0000_0000_0000"},
        {1, 10, 'a', COMMA | PAD, '0', 8, 0, "0,000,001"},   // '08,'
        {1, 10, 'a', COMMA | PAD, '0', 7, 0, "000,001"},     // '07,'
        {-1, 10, 'a', COMMA | PAD, '0', 8, 0, "-000,001"},   // '08,'
        {1234, 10, 'a', COMMA | PAD, '0', 8, 0, "0,001,234"},
        {5, 10, 'a', UNDER | PAD | PF_FLAG_SHOW_SIGN, '0', 8, 0, "+000_005"},  // '0=+8_'
        {255, 16, 'a', UNDER | PAD, '0', 12, 0, "00_0000_00ff"},              // '012_x'
        {255, 16, 'a', UNDER | PAD | PREFIX, '0', 12, 0, "0x0_0000_00ff"},    // '#012_x'
        {1, 16, 'a', UNDER | PAD, '0', 10, 0, "0_0000_0001"},
        // A precision pads the digits with zeros ("%.3d" and friends).
        {5, 10, 'a', 0, ' ', 0, 3, "005"},
        {5, 10, 'a', 0, ' ', 5, 3, "  005"},
        {5, 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 5, 3, "005  "},
        {5, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 3, "+005"},
        {-5, 10, 'a', 0, ' ', 6, 3, "  -005"},
        {12345, 10, 'a', 0, ' ', 0, 3, "12345"},
        {255, 16, 'a', PREFIX, ' ', 0, 3, "0x0ff"},
        {255, 16, 'a', PREFIX, ' ', 7, 3, "  0x0ff"},
        {5, 10, 'a', PAD, '0', 8, 3, "00000005"},  // "%08.3d": the zeros win
        {5, 10, 'a', 0, ' ', 0, 1, "5"},
    };
    for (auto &c : cases) {
        int n;
        std::string out = print_int(NX_OBJ_NEW_SMALL_INT(c.value), c.base, c.base_char, c.flags, c.fill, c.width,
                                    c.prec, &n);
        // std::hex stays in force on a stream until changed, so std::dec has to follow the flags
        // or width and precision would be shown in hexadecimal.
        EXPECT_EQ(out, c.expected) << c.value << " base " << c.base << " flags 0x" << std::hex << c.flags
                                   << std::dec << " width " << c.width << " prec " << c.prec;
        EXPECT_EQ((size_t)n, out.size());
    }
}

TEST_F(PrintfHeapTest, IntConvertsNonIntegers) {
    int n;
    // Booleans are converted to 1 and 0 before printing, so base, prefix and width apply to them
    // as to any integer.
    EXPECT_EQ(print_int(nx_const_true, 10, 'a', 0, ' ', 0, 0, &n), "1");
    EXPECT_EQ(print_int(nx_const_false, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 4, 0, &n), " 0x0");
    // None has no integer value, so the call raises. The helper hands the exception object back,
    // which allows a check of its type.
    nx_obj_t exc = nx_test_catch_call([] {
        std::string out;
        nx_print_t print = {&out, string_sink};
        nx_print_nx_int(&print, nx_const_none, 10, 'a', 0, ' ', 0, 0);
    });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError)) << nx_test_exc_text(exc);
}

// Integers outside the small range print with the same padding rules.

TEST_F(PrintfHeapTest, BigIntegersPrintThroughTheSamePadding) {
    // The lambda below captures nothing, so it can reach only variables with static storage. The
    // sink target is shared by all cases and therefore cleared for each one.
    static std::string out;
    struct {
        long long value;
        int base, flags, width;
        char fill;
        const char *text;
    } cases[] = {
        {1LL << 40, 10, 0, 15, ' ', "  1099511627776"},
        {-(1LL << 40), 16, PF_FLAG_SHOW_PREFIX, 0, ' ', "-0x10000000000"},
        {1LL << 31, 10, PF_FLAG_PAD_AFTER_SIGN, 12, '0', "002147483648"},
        {(1LL << 35) + 5, 2, 0, 0, ' ', "100000000000000000000000000000000101"},
    };
    for (auto &c : cases) {
        out.clear();
        static nx_obj_t big;
        // Declared and assigned in two steps on purpose of the loop: an initializer on a static
        // runs only once, and the later cases would print the first value again. The values exceed
        // the small range, whose top is 2^30 - 1; the nearest one here is 2^31.
        big = nx_obj_new_int_from_ll(c.value);
        static int base, flags, width;
        static char fill;
        base = c.base;
        flags = c.flags;
        width = c.width;
        fill = c.fill;
        nx_obj_t exc = nx_test_catch_call([] {
            nx_print_t print = {&out, string_sink};
            nx_print_nx_int(&print, big, (unsigned)base, 'a', flags, fill, width, 0);
        });
        // A null object means that nothing was raised. This is checked first because the text
        // would be incomplete after an exception.
        EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(PrintfHeapTest, IntFormattedReplacesASmallBuffer) {
    char small[4];
    char *buf = small;
    size_t size = sizeof(small);
    size_t fmt_size = 0;
    // Buffer pointer and size are both input and output. The text "-0x1_e240" needs 9 characters
    // and a terminator, which 4 bytes cannot hold, so the call puts a heap buffer and its size in
    // their place. The reported text length leaves the terminator out.
    char *s = nx_obj_int_formatted(&buf, &size, &fmt_size, NX_OBJ_NEW_SMALL_INT(-123456), 16, "0x", 'a', '_');
    EXPECT_NE(buf, small);
    EXPECT_TRUE(gc_ptr_on_heap(buf));
    EXPECT_EQ(s, buf);
    EXPECT_EQ(std::string(s), "-0x1_e240");
    EXPECT_EQ(fmt_size, 9u);
    EXPECT_GE(size, 10u);
    // The replacement belongs to the caller. It is released with the size the call wrote back, not
    // with the size of the small array.
    m_del(char, buf, size);

    // A buffer that is large enough is used as it is.
    char big[16];
    buf = big;
    size = sizeof(big);
    s = nx_obj_int_formatted(&buf, &size, &fmt_size, NX_OBJ_NEW_SMALL_INT(1234567), 10, NULL, 'a', ',');
    EXPECT_EQ(buf, big);
    EXPECT_EQ(size, sizeof(big));
    EXPECT_EQ(std::string(s), "1,234,567");
    EXPECT_EQ(fmt_size, 9u);

    // Exactly the room needed, terminator included.
    char exact[4];
    buf = exact;
    size = sizeof(exact);
    // The general bound for 32 bits in base 10 is 13 bytes, yet these 4 bytes are accepted: the
    // buffer is replaced only if the actual text, here "-99" and its terminator, does not fit.
    s = nx_obj_int_formatted(&buf, &size, &fmt_size, NX_OBJ_NEW_SMALL_INT(-99), 10, NULL, 'a', 0);
    EXPECT_EQ(buf, exact);
    EXPECT_STREQ(s, "-99");
}

// The expected sizes agree with this sum: bits divided by the whole bits per digit (3 for base 10)
// plus one, separators, prefix, sign and terminator. For 32 bits in base 10 with commas that is 11
// digits + 3 + 2 = 16; in base 2 with underscores 33 + 8 + 2 = 43.
TEST(IntFormat, SizeBound) {
    EXPECT_EQ(nx_int_format_size(32, 10, NULL, 0), 13u);
    EXPECT_EQ(nx_int_format_size(32, 10, NULL, ','), 16u);
    EXPECT_EQ(nx_int_format_size(32, 16, "0x", 0), 13u);
    EXPECT_EQ(nx_int_format_size(32, 2, NULL, '_'), 43u);
    EXPECT_EQ(nx_int_format_size(32, 8, "0o", 0), 15u);
    EXPECT_EQ(nx_int_format_size(16 * 3, 16, NULL, 0), 15u);
    // Sizes that would wrap saturate, so that an allocation of them fails.
    EXPECT_EQ(nx_int_format_size(SIZE_MAX, 2, NULL, ','), SIZE_MAX);
}

TEST(IntFormat, SizeBoundHoldsForEveryMachineInteger) {
    // Mostly pairs around points where another digit or separator becomes necessary, such as 999
    // and 1000 or 65535 and 65536, together with the ends of the signed, unsigned and small
    // integer ranges.
    const uint32_t samples[] = {0, 1, 7, 8, 9, 10, 99, 100, 999, 1000, 4095, 4096, 65535, 65536, 999999, 1000000,
                                0x7fffffff, 0x80000000u, 0xfffffffeu, 0xffffffffu, 1073741823, 1073741824};
    for (unsigned base : {2u, 8u, 10u, 16u}) {
        for (char comma : {'\0', ','}) {
            for (uint32_t v : samples) {
                char buf[64];
                // Digits are written backwards from this end pointer and the start is returned, so
                // the length is the distance between the two. The longest case, 32 binary digits
                // with seven separators, takes 39 of the 64 bytes.
                char *end = buf + sizeof(buf);
                char *s = nx_uint_format_digits(end, v, base, 'a', comma);
                size_t len = (size_t)(end - s) + 1 + 2;  // '-' and a two-letter prefix
                // The extra 1 is the terminator, which the bound includes and the digit writer
                // does not store.
                EXPECT_LE(len + 1, nx_int_format_size(32, (int)base, "0x", comma)) << v << " base " << base;
            }
        }
    }
}

TEST(IntFormat, Digits) {
    struct {
        uint32_t v;
        unsigned base;
        char base_char;
        char comma;
        const char *expected;
    } cases[] = {
        {0, 10, 'a', 0, "0"},
        {0, 2, 'a', ',', "0"},
        {4294967295u, 10, 'a', 0, "4294967295"},
        {4294967295u, 10, 'a', ',', "4,294,967,295"},
        {4294967295u, 16, 'A', 0, "FFFFFFFF"},
        {4294967295u, 16, 'a', '_', "ffff_ffff"},
        {4294967295u, 8, 'a', 0, "37777777777"},
        {4294967295u, 2, 'a', 0, "11111111111111111111111111111111"},
        {1000, 10, 'a', ',', "1,000"},
        {999, 10, 'a', ',', "999"},
        {0x10000, 16, 'a', '_', "1_0000"},
        {0xffff, 16, 'a', '_', "ffff"},
        {0xabcdef, 16, 'A', 0, "ABCDEF"},
    };
    for (auto &c : cases) {
        char buf[64];
        char *end = buf + sizeof(buf);
        char *s = nx_uint_format_digits(end, c.v, c.base, c.base_char, c.comma);
        // The string is built from the two pointers because no terminator follows the digits: the
        // end pointer already lies just past the array. Zero must still give one digit, not an
        // empty range.
        EXPECT_EQ(std::string(s, end), c.expected) << c.v << " base " << c.base;
    }
}

// ---- Floats through the padded printer ---------------------------------------------

TEST(PrintFloat, FlagsFillAndWidth) {
    const unsigned COMMA = ',' << PF_FLAG_SEP_POS;
    const unsigned PAD = PF_FLAG_PAD_AFTER_SIGN;
    // Appends ".0" to a text that has neither point nor exponent, so 100 becomes 100.0 while
    // 1e+16, inf and nan stay as they are.
    const unsigned REPR = PF_FLAG_ALWAYS_DECIMAL;
    struct {
        float f;
        char fmt;
        unsigned flags;
        char fill;
        int width;
        // 99 with 'g' appears throughout as the request for the shortest text, so 0.1f prints as
        // 0.1. In that form 1e15 is still written out and 1e16 takes an exponent.
        int prec;
        const char *expected;
    } cases[] = {
        // The printed form of float objects: shortest, always with a point or an exponent.
        {1.0f, 'g', REPR, '\0', 0, 99, "1.0"},
        {0.1f, 'g', REPR, '\0', 0, 99, "0.1"},
        {100.0f, 'g', REPR, '\0', 0, 99, "100.0"},
        {1e15f, 'g', REPR, '\0', 0, 99, "1000000000000000.0"},
        {1e16f, 'g', REPR, '\0', 0, 99, "1e+16"},
        {1.5e-5f, 'g', REPR, '\0', 0, 99, "1.5e-05"},
        {-0.0f, 'g', REPR, '\0', 0, 99, "-0.0"},
        {INFINITY, 'g', REPR, '\0', 0, 99, "inf"},
        {-INFINITY, 'g', REPR, '\0', 0, 99, "-inf"},
        {NAN, 'g', REPR, '\0', 0, 99, "nan"},
        // Upper case forms get no ".0" either.
        {1e16f, 'G', REPR, '\0', 0, 99, "1E+16"},
        {INFINITY, 'G', REPR, '\0', 0, 99, "INF"},
        {NAN, 'G', REPR, '\0', 0, 99, "NAN"},
        {2.0f, 'G', REPR, '\0', 0, 99, "2.0"},
        // Signs.
        {1.5f, 'g', PF_FLAG_SHOW_SIGN, ' ', 0, 99, "+1.5"},
        {1.5f, 'g', PF_FLAG_SPACE_SIGN, ' ', 0, 99, " 1.5"},
        {-1.5f, 'g', PF_FLAG_SPACE_SIGN, ' ', 0, 99, "-1.5"},
        {NAN, 'f', PF_FLAG_SHOW_SIGN, ' ', 0, 2, "+nan"},
        // Percent.
        {50.0f, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 1, "50.0%"},
        {50.0f, 'f', PF_FLAG_ADD_PERCENT, ' ', 8, 1, "   50.0%"},
        // Padding.
        {1.5f, 'f', 0, ' ', 8, 2, "    1.50"},
        {1.5f, 'f', PF_FLAG_LEFT_ADJUST, ' ', 8, 2, "1.50    "},
        {1.5f, 'f', PF_FLAG_CENTER_ADJUST, ' ', 9, 2, "  1.50   "},
        {-1.5f, 'f', PAD, '0', 8, 3, "-001.500"},   // '08.3f': zeros after the sign
        {-1.5f, 'f', 0, '0', 8, 3, "00-1.500"},     // '0>8.3f': the fill goes first
        {-1.5f, 'f', PAD, ' ', 8, 1, "-    1.5"},   // '=8.1f'
        {1.5f, 'f', PAD | PF_FLAG_SHOW_SIGN, '0', 7, 1, "+0001.5"},
        {INFINITY, 'f', 0, ' ', 6, 2, "   inf"},
        // Grouping of the integer part, and zero padding that continues it.
        {1234.5f, 'f', COMMA, ' ', 0, 1, "1,234.5"},
        {1234567.0f, 'f', COMMA, ' ', 0, 0, "1,234,567"},
        {123.0f, 'f', COMMA, ' ', 0, 0, "123"},
        {-1234.5f, 'f', COMMA, ' ', 0, 2, "-1,234.50"},
        {1.5f, 'g', COMMA | PAD, '0', 8, 99, "00,001.5"},          // '08,'
        {1234.5f, 'g', COMMA | PAD, '0', 10, 99, "0,001,234.5"},   // '010,'
        {-1234.5f, 'f', COMMA | PAD, '0', 12, 2, "-0,001,234.50"}, // '012,.2f'
        {12345678.0f, 'f', COMMA | PAD, '0', 15, 1, "0,012,345,678.0"},
        {1e10f, 'e', COMMA, ' ', 0, 2, "1.00e+10"},
    };
    for (auto &c : cases) {
        std::string out;
        nx_print_t print = {&out, string_sink};
        // The function is called directly with a float, so no variadic promotion or narrowing
        // takes part as it does with the directives.
        int n = nx_print_float(&print, c.f, c.fmt, c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ(out, c.expected) << c.f << " '" << c.fmt << "' flags 0x" << std::hex << c.flags << std::dec
                                   << " width " << c.width << " prec " << c.prec;
        EXPECT_EQ((size_t)n, out.size());
    }
}

TEST(PrintFloat, TextIsLimitedTo33CharactersPlusSuffixes) {
    // A huge precision is cut to what the 33 characters allow, never beyond.
    std::string out;
    nx_print_t print = {&out, string_sink};
    int n = nx_print_float(&print, 1.5f, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 200);
    EXPECT_EQ((size_t)n, out.size());
    // 33 characters for the number and one for the percent sign. Only the limit, the start and the
    // end are checked, which leaves the exact number of decimals open.
    EXPECT_LE(out.size(), 34u);
    EXPECT_EQ(out.substr(0, 6), "1.5000");
    EXPECT_EQ(out.back(), '%');
}

// ---- Console sinks ---------------------------------------------------------------------

TEST(Console, CookedOutputAddsCarriageReturns) {
    // A carriage return is inserted before a newline unless the byte just before it is one
    // already. In "\r\n\n" the first newline keeps its own and only the second gets a new one.
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"\n", "\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\r\n\n", "\r\n\r\n"},
        {"\r\r\n", "\r\r\n"},
        {"x\ry\n", "x\ry\r\n"},
        {"no newline", "no newline"},
        {"", ""},
        {"end\n", "end\r\n"},
    };
    for (auto &c : cases) {
        // Each case has its own capture, started before the write and read when it stops, so no
        // output carries over to the next comparison.
        nx_test_console_capture_start();
        nx_hal_stdout_tx_strn_cooked(c.in, strlen(c.in));
        EXPECT_EQ(nx_test_console_capture_stop(), c.out) << "input \"" << c.in << "\"";
    }
}

TEST(Console, CarriageReturnIsOnlyTrackedWithinOneCall) {
    nx_test_console_capture_start();
    nx_hal_stdout_tx_strn_cooked("a\r", 2);
    // The newline is the first byte of this call and the return sent before is not remembered, so
    // another one is inserted and two stand in a row.
    nx_hal_stdout_tx_strn_cooked("\nb", 2);
    EXPECT_EQ(nx_test_console_capture_stop(), "a\r\r\nb");
}

TEST(Console, PlatformPrintAndPrintf) {
    nx_test_console_capture_start();
    // The three calls take different ways to the console: the platform shortcut, the platform
    // printer passed explicitly and the system output printer. All three must convert newlines.
    int n = nx_plat_printf("value %d\n", 7);
    nx_printf(&nx_plat_print, "%s|\n", "x");
    nx_print_str(&nx_sys_stdout_print, "out\n");
    EXPECT_EQ(nx_test_console_capture_stop(), "value 7\r\nx|\r\nout\r\n");
    // "value 7\n" has 8 characters, while the console received 9 with the added carriage return.
    EXPECT_EQ(n, 8);  // characters formatted, before the newline conversion
}

}  // namespace
