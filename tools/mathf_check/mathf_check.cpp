// Developer tool: checks the maths library against the host C library's
// double-precision functions rounded to float, over every float (unary
// functions) or many pairs (binary ones). Reports, per function, the largest
// difference in units in the last place, how many results are not the
// correctly rounded float, and the first arguments that differ by more than
// one unit or in a special value.
//
//   mathf_check [-j THREADS] [-s STRIDE] [NAME...]
//
// Not part of the firmware: it uses the host's libm and threads.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/mathf/mathf.h"

static uint32_t bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
static float from_bits(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

static double ref_lgamma(double x) {
    int s;
    return lgamma_r(x, &s);
}

struct Unary {
    const char *name;
    float (*ours)(float);
    double (*ref)(double);
};

static const Unary unary[] = {
    {"sqrt", mathf_sqrt, sqrt},     {"exp", mathf_exp, exp},       {"exp2", mathf_exp2, exp2},
    {"expm1", mathf_expm1, expm1},  {"log", mathf_log, log},       {"log2", mathf_log2, log2},
    {"log10", mathf_log10, log10},  {"log1p", mathf_log1p, log1p}, {"sin", mathf_sin, sin},
    {"cos", mathf_cos, cos},        {"tan", mathf_tan, tan},       {"asin", mathf_asin, asin},
    {"acos", mathf_acos, acos},     {"atan", mathf_atan, atan},    {"sinh", mathf_sinh, sinh},
    {"cosh", mathf_cosh, cosh},     {"tanh", mathf_tanh, tanh},    {"asinh", mathf_asinh, asinh},
    {"acosh", mathf_acosh, acosh},  {"atanh", mathf_atanh, atanh}, {"erf", mathf_erf, erf},
    {"erfc", mathf_erfc, erfc},     {"tgamma", mathf_tgamma, tgamma}, {"lgamma", mathf_lgamma, ref_lgamma},
    {"trunc", mathf_trunc, trunc},  {"floor", mathf_floor, floor}, {"ceil", mathf_ceil, ceil},
    {"fabs", mathf_fabs, fabs},
};

// Distance in units in the last place between two non-NaN floats.
static int64_t ulps(float a, float b) {
    auto ord = [](float f) -> int64_t {
        uint32_t u = bits(f);
        return (u & 0x80000000u) ? -(int64_t)(u & 0x7fffffffu) : (int64_t)u;
    };
    int64_t d = ord(a) - ord(b);
    return d < 0 ? -d : d;
}

struct Stats {
    int64_t max_ulps = 0;
    uint64_t off_by_one = 0;
    uint64_t bad = 0;
    uint64_t checked = 0;
    std::mutex lock;
    std::vector<uint32_t> examples;
    void note(uint32_t arg) {
        std::lock_guard<std::mutex> g(lock);
        if (examples.size() < 8) {
            examples.push_back(arg);
        }
    }
};

// 0: same; 1: one unit apart; 2: worse (or a special value differs).
static int compare(float got, float want) {
    bool gn = got != got, wn = want != want;
    if (gn || wn) {
        return gn == wn ? 0 : 2;
    }
    if (got == want) {
        return bits(got) == bits(want) ? 0 : 2;  // zero signs must agree
    }
    if (isinf(got) != isinf(want) && ulps(got, want) > 1) {
        return 2;
    }
    int64_t d = ulps(got, want);
    return d == 1 ? 1 : 2;
}

static void run_unary(const Unary &f, unsigned threads, uint32_t stride) {
    Stats st;
    std::atomic<int64_t> maxu{0};
    std::atomic<uint64_t> one{0}, bad{0}, checked{0};
    auto work = [&](unsigned t) {
        uint64_t o = 0, b = 0, c = 0;
        int64_t mu = 0;
        for (uint64_t u = (uint64_t)t * stride; u <= 0xffffffffull; u += (uint64_t)threads * stride) {
            float x = from_bits((uint32_t)u);
            float got = f.ours(x);
            float want = (float)f.ref((double)x);
            c++;
            int k = compare(got, want);
            if (k == 0) {
                continue;
            }
            if (k == 1) {
                o++;
                if (mu < 1) {
                    mu = 1;
                }
                continue;
            }
            b++;
            if (got == got && want == want) {
                int64_t d = ulps(got, want);
                if (d > mu) {
                    mu = d;
                }
            }
            st.note((uint32_t)u);
        }
        one += o;
        bad += b;
        checked += c;
        int64_t cur = maxu.load();
        while (mu > cur && !maxu.compare_exchange_weak(cur, mu)) {
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) {
        pool.emplace_back(work, t);
    }
    for (auto &th : pool) {
        th.join();
    }
    printf("%-7s checked %llu: not correctly rounded %llu, beyond one unit %llu (max %lld units)\n", f.name,
           (unsigned long long)checked.load(), (unsigned long long)one.load(), (unsigned long long)bad.load(),
           (long long)maxu.load());
    for (uint32_t a : st.examples) {
        float x = from_bits(a);
        printf("    x=%a (%.9g): ours %a, reference %a\n", x, x, f.ours(x), (float)f.ref((double)x));
    }
    fflush(stdout);
}

struct Binary {
    const char *name;
    float (*ours)(float, float);
    double (*ref)(double, double);
};

static const Binary binary[] = {
    {"pow", mathf_pow, pow},
    {"atan2", mathf_atan2, atan2},
    {"fmod", mathf_fmod, fmod},
    {"hypot", mathf_hypot, hypot},
    {"copysign", mathf_copysign, copysign},
};

// Pairs: x over a stride of every float, y from a small generator mixing
// random patterns with values near x's scale and small integers.
static void run_binary(const Binary &f, unsigned threads, uint32_t stride) {
    Stats st;
    std::atomic<int64_t> maxu{0};
    std::atomic<uint64_t> one{0}, bad{0}, checked{0};
    auto work = [&](unsigned t) {
        uint64_t o = 0, b = 0, c = 0;
        int64_t mu = 0;
        uint32_t seed = 12345u + t;
        for (uint64_t u = (uint64_t)t * stride; u <= 0xffffffffull; u += (uint64_t)threads * stride) {
            float x = from_bits((uint32_t)u);
            for (int k = 0; k < 4; k++) {
                seed = seed * 1664525u + 1013904223u;
                float y;
                switch (k) {
                    case 0:
                        y = from_bits(seed);
                        break;
                    case 1:
                        y = (float)((int)(seed >> 27) - 16);
                        break;
                    case 2:
                        y = from_bits((seed & 0x807fffffu) | (((seed >> 23) % 20 + 117) << 23));
                        break;
                    default:
                        y = from_bits(((uint32_t)u & 0xff800000u) ^ (seed & 0x807fffffu));
                        break;
                }
                float got = f.ours(x, y);
                float want = (float)f.ref((double)x, (double)y);
                c++;
                int r = compare(got, want);
                if (r == 0) {
                    continue;
                }
                if (r == 1) {
                    o++;
                    if (mu < 1) {
                        mu = 1;
                    }
                    continue;
                }
                b++;
                if (got == got && want == want) {
                    int64_t d = ulps(got, want);
                    if (d > mu) {
                        mu = d;
                    }
                }
                st.note((uint32_t)u);
                st.note(bits(y));
            }
        }
        one += o;
        bad += b;
        checked += c;
        int64_t cur = maxu.load();
        while (mu > cur && !maxu.compare_exchange_weak(cur, mu)) {
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) {
        pool.emplace_back(work, t);
    }
    for (auto &th : pool) {
        th.join();
    }
    printf("%-7s checked %llu pairs: not correctly rounded %llu, beyond one unit %llu (max %lld units)\n",
           f.name, (unsigned long long)checked.load(), (unsigned long long)one.load(),
           (unsigned long long)bad.load(), (long long)maxu.load());
    for (size_t i = 0; i + 1 < st.examples.size(); i += 2) {
        float x = from_bits(st.examples[i]), y = from_bits(st.examples[i + 1]);
        printf("    x=%a y=%a: ours %a, reference %a\n", x, y, f.ours(x, y), (float)f.ref((double)x, (double)y));
    }
    fflush(stdout);
}

int main(int argc, char **argv) {
    unsigned threads = 8;
    uint32_t stride = 1;
    std::vector<const char *> names;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-j") && i + 1 < argc) {
            threads = (unsigned)atoi(argv[++i]);
        } else if (!strcmp(argv[i], "-s") && i + 1 < argc) {
            stride = (uint32_t)strtoul(argv[++i], NULL, 0);
        } else {
            names.push_back(argv[i]);
        }
    }
    auto wanted = [&](const char *n) {
        if (names.empty()) {
            return true;
        }
        for (const char *w : names) {
            if (!strcmp(w, n)) {
                return true;
            }
        }
        return false;
    };
    for (const Unary &f : unary) {
        if (wanted(f.name)) {
            run_unary(f, threads, stride);
        }
    }
    for (const Binary &f : binary) {
        if (wanted(f.name)) {
            run_binary(f, threads, stride < 64 ? 64 : stride);
        }
    }
    return 0;
}
