// Float to text and the decimal core that reads text back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "py/formatfloat.h"

namespace {

uint32_t bits_of(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

float float_of(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

std::string ff(float f, char fmt, int prec, char sign = 0, size_t size = 34) {
    char buf[128];
    memset(buf, '#', sizeof(buf));
    int n = nx_format_float(f, buf, size, fmt, prec, sign);
    EXPECT_GE(n, 0);
    EXPECT_LT((size_t)n, size);
    EXPECT_EQ(strlen(buf), (size_t)n) << "terminator";
    EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
    return std::string(buf);
}

// A deterministic spread of float bit patterns over every exponent.
struct Patterns {
    uint32_t state = 0x9e3779b9u;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

const int SHORTEST = NX_FORMAT_FLOAT_PREC_SHORTEST;

TEST(FormatFloat, Table) {
    struct {
        float f;
        char fmt;
        int prec;
        char sign;
        const char *expected;
    } cases[] = {
        // The shortest form that reads back as the same value.
        {0.1f, 'g', SHORTEST, 0, "0.1"},
        {1.0f, 'g', SHORTEST, 0, "1"},
        {1.5f, 'g', SHORTEST, 0, "1.5"},
        {100.0f, 'g', SHORTEST, 0, "100"},
        {123.456f, 'g', SHORTEST, 0, "123.456"},
        {12345.678f, 'g', SHORTEST, 0, "12345.678"},
        {0.000123456f, 'g', SHORTEST, 0, "0.000123456"},
        {1e10f, 'g', SHORTEST, 0, "10000000000"},
        {1e15f, 'g', SHORTEST, 0, "1000000000000000"},  // still without exponent
        {1e16f, 'g', SHORTEST, 0, "1e+16"},             // from 10^16 on, with one
        {1.5e15f, 'g', SHORTEST, 0, "1500000000000000"},
        {0.0001f, 'g', SHORTEST, 0, "0.0001"},           // exponent -4: fixed
        {0.00001f, 'g', SHORTEST, 0, "1e-05"},           // exponent -5: exponent form
        {2e-38f, 'g', SHORTEST, 0, "2e-38"},
        {-2.5f, 'g', SHORTEST, 0, "-2.5"},
        {1e38f, 'e', SHORTEST, 0, "1e+38"},
        {123.456f, 'e', SHORTEST, 0, "1.23456e+02"},
        {123.456f, 'f', SHORTEST, 0, "123.456"},
        {2e-38f, 'E', SHORTEST, '+', "+2E-38"},
        // Zero and the signs.
        {0.0f, 'g', SHORTEST, 0, "0"},
        {-0.0f, 'g', SHORTEST, 0, "-0"},
        {0.0f, 'e', -1, 0, "0.000000e+00"},
        {0.0f, 'f', 2, 0, "0.00"},
        {-0.0f, 'E', 3, '+', "-0.000E+00"},
        {0.0f, 'g', 3, ' ', " 0"},
        {1.5f, 'g', SHORTEST, '+', "+1.5"},
        {1.5f, 'g', SHORTEST, ' ', " 1.5"},
        {-1.5f, 'g', SHORTEST, '+', "-1.5"},
        // Infinity and NaN (a NaN never shows a minus sign).
        {INFINITY, 'g', SHORTEST, 0, "inf"},
        {-INFINITY, 'g', SHORTEST, 0, "-inf"},
        {-INFINITY, 'F', 3, 0, "-INF"},
        {INFINITY, 'e', 3, ' ', " inf"},
        {NAN, 'g', SHORTEST, 0, "nan"},
        {-NAN, 'g', 3, 0, "nan"},
        {NAN, 'G', 3, '+', "+NAN"},
        {INFINITY, 'E', 2, '+', "+INF"},
        // Default precision.
        {3.14159265f, 'f', -1, 0, "3.141593"},
        {3.14159265f, 'e', -1, 0, "3.141593e+00"},
        {3.14159265f, 'g', -1, 0, "3.14159"},
        // 'g' switches to exponent form at the precision, and after rounding.
        {123456.0f, 'g', 6, 0, "123456"},
        {1234567.0f, 'g', 6, 0, "1.23457e+06"},
        {999999.5f, 'g', 6, 0, "1e+06"},
        {1.5f, 'g', 0, 0, "2"},  // precision 0 means 1
        {1.0f, 'g', 0, 0, "1"},
        {0.00012345f, 'G', 3, 0, "0.000123"},
        {0.000012345f, 'G', 3, 0, "1.23E-05"},
        // A mantissa that rounds up to a power of ten.
        {9.9999999f, 'e', 6, 0, "1.000000e+01"},
        {9.5f, 'e', 0, 0, "1e+01"},
        {9.5f, 'f', 0, 0, "10"},
        {99.96f, 'f', 1, 0, "100.0"},
        {0.96f, 'f', 1, 0, "1.0"},
        // Fixed notation: digits below the last place shown.
        {0.95f, 'f', 1, 0, "0.9"},  // 0.949999988...
        {0.05f, 'f', 1, 0, "0.1"},  // 0.0500000007...
        {0.0000005f, 'f', 6, 0, "0.000000"},
        {0.0000006f, 'f', 6, 0, "0.000001"},
        {0.004f, 'f', 2, 0, "0.00"},
        {0.006f, 'f', 2, 0, "0.01"},
        {1e-30f, 'f', 3, 0, "0.000"},
        {0.00123f, 'f', 6, 0, "0.001230"},
        // The nearest digits; an exact tie goes to the even one.
        {2.5f, 'f', 0, 0, "2"},
        {3.5f, 'f', 0, 0, "4"},
        {0.5f, 'f', 0, 0, "0"},
        {1.5f, 'f', 0, 0, "2"},
        {0.125f, 'f', 2, 0, "0.12"},
        {0.375f, 'f', 2, 0, "0.38"},
        {0.625f, 'f', 2, 0, "0.62"},
        {2.5f, 'e', 0, 0, "2e+00"},
        {0.015f, 'f', 2, 0, "0.01"},   // 0.0149999996...
        {2.675f, 'f', 2, 0, "2.67"},   // 2.67499995...
        {1234.5678f, 'f', 3, 0, "1234.568"},
        // Digits beyond those that read back are zeros (the value has no more).
        {0.1f, 'e', 8, 0, "1.00000000e-01"},
        {0.1f, 'f', 12, 0, "0.100000000000"},
        {1234.5678f, 'f', 6, 0, "1234.567700"},
        {123456789.0f, 'f', 1, 0, "123456790.0"},
        {1e20f, 'f', 1, 0, "100000000000000000000.0"},
        {0.1f, 'g', 9, 0, "0.1"},
        {16777216.0f, 'f', 0, 0, "16777216"},
        // Extremes.
        {3.4028235e38f, 'e', 6, 0, "3.402823e+38"},
        {3.4028235e38f, 'g', SHORTEST, 0, "3.402823e+38"},
        {1.17549435e-38f, 'e', 3, 0, "1.175e-38"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ff(c.f, c.fmt, c.prec, c.sign), c.expected)
            << "value " << c.f << " (0x" << std::hex << bits_of(c.f) << std::dec << ") '" << c.fmt << "' prec "
            << c.prec;
    }
}

// With at most six significant digits the text holds the nearest digits of
// the value (ties to even), the same as the C library's correctly rounded
// conversion of the same single-precision value.
TEST(FormatFloat, UpToSixDigitsAreTheNearestOnes) {
    Patterns p;
    int mismatches = 0;
    for (int i = 0; i < 20000; ++i) {
        uint32_t u = p.next();
        if ((u & 0x7f800000u) == 0x7f800000u) {
            continue;
        }
        float f = float_of(u);
        char host[64];
        for (int prec = 0; prec <= 5; ++prec) {
            snprintf(host, sizeof(host), "%.*e", prec, (double)f);
            std::string ours = ff(f, 'e', prec);
            if (ours != host && mismatches++ < 10) {
                ADD_FAILURE() << "0x" << std::hex << u << std::dec << " %." << prec << "e: " << ours << " vs "
                              << host;
            }
        }
        for (int prec = 1; prec <= 6; ++prec) {
            snprintf(host, sizeof(host), "%.*G", prec, (double)f);
            std::string ours = ff(f, 'G', prec);
            if (ours != host && mismatches++ < 10) {
                ADD_FAILURE() << "0x" << std::hex << u << std::dec << " %." << prec << "G: " << ours << " vs "
                              << host;
            }
        }
        // Fixed notation for values whose digits fit six places.
        float g = ldexpf((float)(u & 0xffffff) / 16777216.0f, (int)((u >> 24) % 24) - 12);
        int e = g == 0 ? 0 : (int)floor(log10((double)g));
        for (int prec = 0; prec <= 6; ++prec) {
            if (e + prec + 1 > 6) {
                continue;
            }
            snprintf(host, sizeof(host), "%.*f", prec, (double)g);
            std::string ours = ff(g, 'f', prec);
            if (ours != host && mismatches++ < 10) {
                ADD_FAILURE() << g << " %." << prec << "f: " << ours << " vs " << host;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The shortest form reads back to the same value word (the two lowest
// mantissa bits are not kept) and has at most 9 significant digits.
TEST(FormatFloat, ShortestFormReadsBack) {
    Patterns p;
    int failures = 0;
    for (int i = 0; i < 30000; ++i) {
        uint32_t u = p.next();
        if ((u & 0x7f800000u) == 0x7f800000u) {
            continue;
        }
        float f = float_of(u);
        std::string s = ff(f, 'g', SHORTEST, 0, NX_FORMAT_FLOAT_MIN_BUF_SIZE);
        const char *text = s.c_str();
        bool neg = *text == '-';
        if (neg) {
            ++text;
        }
        float back = -1;
        const char *end = nx_parse_float_internal(text, strlen(text), &back);
        if (neg) {
            back = -back;
        }
        int digits = 0;
        bool leading = true;
        for (const char *c = text; *c && *c != 'e'; ++c) {
            if (*c >= '1' && *c <= '9') {
                leading = false;
            }
            if (*c >= '0' && *c <= '9' && !leading) {
                ++digits;
            }
        }
        bool integral = strchr(text, '.') == NULL && strchr(text, 'e') == NULL;
        if (end != text + strlen(text) || (bits_of(back) >> 2) != (u >> 2) || (!integral && digits > 9)) {
            if (failures++ < 10) {
                ADD_FAILURE() << "0x" << std::hex << u << std::dec << " -> " << s;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(FormatFloat, ShortestPrefersTheClosestOfEqualLength) {
    // 123456790 and 123456780 both give the same value word; the first is
    // nearer to 123456792.
    EXPECT_EQ(ff(123456789.0f, 'g', SHORTEST), "123456790");
}

TEST(FormatFloat, StaysWithinTheBuffer) {
    Patterns p;
    const char fmts[] = "efgEFG";
    for (int i = 0; i < 20000; ++i) {
        uint32_t u = p.next();
        float f = float_of(u);
        char fmt = fmts[p.next() % 6];
        int prec = (int)(p.next() % 60) - 1;
        if (p.next() % 5 == 0) {
            prec = SHORTEST;
        }
        size_t size = NX_FORMAT_FLOAT_MIN_BUF_SIZE + p.next() % 24;
        char sign = (p.next() & 1) ? '+' : 0;
        ff(f, fmt, prec, sign, size);  // checks length, terminator and guard
    }
}

TEST(FormatFloat, PrecisionIsCutToTheBuffer) {
    EXPECT_EQ(ff(1.5f, 'f', 40, 0, 34).substr(0, 8), "1.500000");
    EXPECT_LE(ff(1.5f, 'f', 40, 0, 34).size(), 33u);
    std::string e = ff(1.5f, 'e', 40, '+', 19);
    EXPECT_EQ(e.substr(0, 5), "+1.50");
    EXPECT_EQ(e.substr(e.size() - 4), "e+00");
    EXPECT_EQ(ff(1.5f, 'g', 40, 0, 19), "1.5");
    // Fixed notation that cannot fit at all becomes exponent notation.
    EXPECT_EQ(ff(3.4028235e38f, 'f', 6, 0, 34), "3.402823e+38");
    EXPECT_EQ(ff(-3.0e30f, 'f', 2, 0, 19), "-3.00e+30");
    // 31 integer digits fit 33 characters, the two decimals would not: they go.
    std::string big = ff(3.0e30f, 'f', 2, 0, 34);
    EXPECT_EQ(big.size(), 31u) << big;
    EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos) << big;
}

TEST(FormatFloat, SmallestBufferHoldsEveryShortestForm) {
    const float hard[] = {-1.17549435e-38f, -3.4028235e38f, -1.23456789e-20f, -1.23456789e15f, -9.87654321e-5f,
                          -1.4e-45f, -123456792.0f, -0.000123456791f};
    for (float f : hard) {
        std::string s = ff(f, 'g', SHORTEST, 0, NX_FORMAT_FLOAT_MIN_BUF_SIZE);
        EXPECT_LE(s.size(), 18u) << s;
        EXPECT_EQ(s[0], '-');
    }
}

// ---- The decimal core ---------------------------------------------------------------

float parse(const char *s, size_t *consumed = nullptr) {
    float f = -1;
    const char *end = nx_parse_float_internal(s, strlen(s), &f);
    if (consumed) {
        *consumed = end ? (size_t)(end - s) : (size_t)-1;
    }
    return f;
}

TEST(ParseFloat, Numbers) {
    struct {
        const char *text;
        float expected;
        size_t consumed;
    } cases[] = {
        {"1.5", 1.5f, 3},
        {"0", 0.0f, 1},
        {"0.000", 0.0f, 5},
        {"12", 12.0f, 2},
        {"12.", 12.0f, 3},
        {".5", 0.5f, 2},
        {"1_000.5", 1000.5f, 7},
        {"1e10", 1e10f, 4},
        {"1E10", 1e10f, 4},
        {"2.5e-3", 0.0025f, 6},
        {"2.5e+3", 2500.0f, 6},
        {"0.1", 0.1f, 3},
        {"100", 100.0f, 3},
        {"3.4028235e38", 3.4028235e38f, 12},
        {"12abc", 12.0f, 2},         // stops at the first other character
        {"1.5.6", 1.5f, 3},          // one point only
        {"1e5x", 1e5f, 3},
        {"7 ", 7.0f, 1},
        {"1e99999999999", INFINITY, 13},
        {"1e-99999999999", 0.0f, 14},
        {"5e-1", 0.5f, 4},
    };
    for (auto &c : cases) {
        size_t consumed;
        float f = parse(c.text, &consumed);
        EXPECT_EQ(consumed, c.consumed) << c.text;
        EXPECT_EQ(bits_of(f), bits_of(c.expected)) << c.text << " gave " << f;
    }
}

TEST(ParseFloat, NoNumber) {
    size_t consumed;
    parse("", &consumed);
    EXPECT_EQ(consumed, 0u);
    parse(".", &consumed);
    EXPECT_EQ(consumed, 0u);
    parse("abc", &consumed);
    EXPECT_EQ(consumed, 0u);
    parse("e5", &consumed);
    EXPECT_EQ(consumed, 0u);
    // An exponent marker without digits is a failure.
    float f;
    EXPECT_EQ(nx_parse_float_internal("1e", 2, &f), nullptr);
    EXPECT_EQ(nx_parse_float_internal("1e+", 3, &f), nullptr);
    EXPECT_EQ(nx_parse_float_internal("1.5E-x", 6, &f), nullptr);
}

TEST(ParseFloat, LengthBoundsTheText) {
    float f;
    const char *s = "12345";
    EXPECT_EQ(nx_parse_float_internal(s, 3, &f), s + 3);
    EXPECT_EQ(f, 123.0f);
    EXPECT_EQ(nx_parse_float_internal("1e25", 2, &f), nullptr);  // "1e" as far as the length goes
}

TEST(ParseFloat, DigitsBeyondTheMantissaAreTruncated) {
    // Only what fits a 32-bit mantissa counts; later digits only scale.
    EXPECT_EQ(bits_of(parse("12345678909999999999")), bits_of(parse("12345678900000000000")));
    EXPECT_EQ(bits_of(parse("12345678909999999999")), bits_of(nx_decimal_exp(1234567890.0f, 10)));
    EXPECT_EQ(bits_of(parse("0.12345678909999")), bits_of(nx_decimal_exp(1234567890.0f, -10)));
    // Zeros cost no mantissa digits: a long run of them still leaves room.
    EXPECT_EQ(bits_of(parse("1000000000000000000000000000001")), bits_of(parse("1e30")));
    EXPECT_EQ(bits_of(parse("0.00000000000000000000000000012")), bits_of(nx_decimal_exp(12.0f, -29)));
    EXPECT_EQ(bits_of(parse("4294967279")), bits_of(4294967279.0f));  // 429496727, then one more digit
}

TEST(DecimalExp, Scaling) {
    EXPECT_EQ(nx_decimal_exp(1.0f, 0), 1.0f);
    EXPECT_EQ(nx_decimal_exp(0.0f, 30), 0.0f);
    EXPECT_EQ(nx_decimal_exp(3.0f, 2), 300.0f);
    EXPECT_EQ(nx_decimal_exp(5.0f, -1), 0.5f);
    EXPECT_EQ(nx_decimal_exp(1.0f, -1), 0.1f);
    EXPECT_EQ(nx_decimal_exp(1.0f, -10), 1e-10f);  // 5^10 is exact: one rounding
    EXPECT_EQ(nx_decimal_exp(123.0f, -3), 0.123f);
    EXPECT_EQ(nx_decimal_exp(1.0f, 39), INFINITY);
    EXPECT_EQ(nx_decimal_exp(1.0f, -46), 0.0f);
    EXPECT_EQ(nx_decimal_exp(1.0f, -45), float_of(1));  // the smallest subnormal
    EXPECT_EQ(nx_decimal_exp(1.0f, 38), 1e38f);
}

}  // namespace
