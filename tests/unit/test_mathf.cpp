// The single-precision maths library against a table of CPython's double
// results rounded to float (data/gen_mathf_cases.py): every result within
// one unit in the last place, exact where the operation or the result is
// exact, NaN where NaN is due and zeros with the right sign.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "lib/mathf/mathf.h"

namespace {

struct MathfCase {
    const char *fn;
    uint32_t x;
    uint32_t y;
    uint32_t want;
    uint32_t want2;
    int exact;
};

const MathfCase kCases[] = {
#include "data/mathf_cases.inc"
};

float float_of(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

uint32_t bits_of(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

bool is_nan_bits(uint32_t u) {
    return (u & 0x7fffffffu) > 0x7f800000u;
}

// Distance in units in the last place of two non-NaN floats (the two zeros
// are 0 apart, the largest float and infinity 1).
int64_t ulps(uint32_t a, uint32_t b) {
    auto ord = [](uint32_t u) -> int64_t {
        return (u & 0x80000000u) ? -(int64_t)(u & 0x7fffffffu) : (int64_t)u;
    };
    int64_t d = ord(a) - ord(b);
    return d < 0 ? -d : d;
}

struct Unary {
    const char *name;
    float (*fn)(float);
};
const Unary kUnary[] = {
    {"sqrt", mathf_sqrt},   {"exp", mathf_exp},       {"exp2", mathf_exp2},     {"expm1", mathf_expm1},
    {"log", mathf_log},     {"log2", mathf_log2},     {"log10", mathf_log10},   {"log1p", mathf_log1p},
    {"sin", mathf_sin},     {"cos", mathf_cos},       {"tan", mathf_tan},       {"asin", mathf_asin},
    {"acos", mathf_acos},   {"atan", mathf_atan},     {"sinh", mathf_sinh},     {"cosh", mathf_cosh},
    {"tanh", mathf_tanh},   {"asinh", mathf_asinh},   {"acosh", mathf_acosh},   {"atanh", mathf_atanh},
    {"erf", mathf_erf},     {"erfc", mathf_erfc},     {"tgamma", mathf_tgamma}, {"lgamma", mathf_lgamma},
    {"trunc", mathf_trunc}, {"floor", mathf_floor},   {"ceil", mathf_ceil},     {"fabs", mathf_fabs},
};

struct Binary {
    const char *name;
    float (*fn)(float, float);
};
const Binary kBinary[] = {
    {"pow", mathf_pow},     {"atan2", mathf_atan2},       {"fmod", mathf_fmod},
    {"hypot", mathf_hypot}, {"copysign", mathf_copysign},
};

// The result of case c, with a second result for frexp and modf.
uint32_t run(const MathfCase &c, uint32_t *second) {
    float x = float_of(c.x);
    std::string name = c.fn;
    for (const Unary &u : kUnary) {
        if (name == u.name) {
            return bits_of(u.fn(x));
        }
    }
    for (const Binary &b : kBinary) {
        if (name == b.name) {
            return bits_of(b.fn(x, float_of(c.y)));
        }
    }
    if (name == "ldexp") {
        return bits_of(mathf_ldexp(x, (int)(int32_t)c.y));
    }
    if (name == "frexp") {
        int e = -12345;
        float m = mathf_frexp(x, &e);
        *second = (uint32_t)e;
        return bits_of(m);
    }
    if (name == "modf") {
        float ip = 0;
        float fr = mathf_modf(x, &ip);
        *second = bits_of(ip);
        return bits_of(fr);
    }
    ADD_FAILURE() << "no function " << name;
    return 0;
}

std::string describe(const MathfCase &c, uint32_t got) {
    char buf[200];
    snprintf(buf, sizeof buf, "%s(%a [%08x], %a [%08x]) = %a [%08x], expected %a [%08x]", c.fn,
             (double)float_of(c.x), c.x, (double)float_of(c.y), c.y, (double)float_of(got), got,
             (double)float_of(c.want), c.want);
    return buf;
}

TEST(MathfTest, TableOfResults) {
    for (const MathfCase &c : kCases) {
        uint32_t second = 0;
        uint32_t got = run(c, &second);
        if (is_nan_bits(c.want)) {
            EXPECT_TRUE(is_nan_bits(got)) << describe(c, got);
            continue;
        }
        if (c.exact) {
            EXPECT_EQ(got, c.want) << describe(c, got);
        } else {
            EXPECT_FALSE(is_nan_bits(got)) << describe(c, got);
            EXPECT_LE(ulps(got, c.want), 1) << describe(c, got);
            // A zero or infinity within one unit still has the expected sign.
            EXPECT_EQ(got >> 31, c.want >> 31) << describe(c, got);
        }
        std::string name = c.fn;
        if (name == "frexp") {
            EXPECT_EQ((int32_t)second, (int32_t)c.want2) << describe(c, got);
        } else if (name == "modf") {
            if (is_nan_bits(c.want2)) {
                EXPECT_TRUE(is_nan_bits(second)) << describe(c, got);
            } else {
                EXPECT_EQ(second, c.want2) << describe(c, got);
            }
        }
    }
}

// Results the firmware relies on beyond the table: exact powers for number
// text, exact square roots, and identities at the quadrant boundaries.
TEST(MathfTest, ExactAnchors) {
    float p = 1.0f;
    for (int e = 0; e <= 10; e++) {
        EXPECT_EQ(mathf_pow(5.0f, (float)e), p) << e;  // 5^0..5^10 fit in 24 bits
        p *= 5.0f;
    }
    p = 1.0f;
    for (int e = 0; e <= 10; e++) {
        EXPECT_EQ(mathf_pow(10.0f, (float)e), p) << e;
        p *= 10.0f;
    }
    for (int e = -149; e <= 127; e++) {
        EXPECT_EQ(mathf_exp2((float)e), mathf_ldexp(1.0f, e)) << e;
        EXPECT_EQ(mathf_log2(mathf_ldexp(1.0f, e)), (float)e) << e;
    }
    for (int i = 0; i <= 4096; i++) {
        float f = (float)i;
        EXPECT_EQ(mathf_sqrt(f * f), f) << i;
    }
    EXPECT_EQ(mathf_sin(0.0f), 0.0f);
    EXPECT_EQ(mathf_cos(0.0f), 1.0f);
    EXPECT_EQ(mathf_exp(0.0f), 1.0f);
    EXPECT_EQ(mathf_log(1.0f), 0.0f);
    EXPECT_EQ(mathf_atan2(0.0f, -1.0f), 0x1.921fb6p+1f);  // pi, correctly rounded
    EXPECT_EQ(mathf_tgamma(5.0f), 24.0f);
}

// The reduction of large arguments: x and 2x take windows of 2/pi one bit
// apart, so the double-angle formulas catch a wrong window, shift or
// quadrant at every size (wrong bits of 2/pi itself are the table's to
// catch); sin is odd and cos even.
TEST(MathfTest, LargeArgumentIdentities) {
    uint32_t seed = 1;
    for (int i = 0; i < 20000; i++) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t u = 0x3f000000u + (seed & 0x7fffffffu) % (0x7f000000u - 0x3f000000u);  // 0.5 to 2^127
        float x = float_of(u);
        double s = mathf_sin(x);
        double c = mathf_cos(x);
        EXPECT_NEAR(mathf_sin(2 * x), 2 * s * c, 4e-7) << x;
        EXPECT_NEAR(mathf_cos(2 * x), c * c - s * s, 4e-7) << x;
        EXPECT_EQ(bits_of(mathf_sin(-x)), bits_of((float)s) ^ 0x80000000u) << x;
        EXPECT_EQ(mathf_cos(-x), (float)c) << x;
    }
}

}  // namespace
