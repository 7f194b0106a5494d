// The reduction of trigonometric arguments, and sin(pi x).
#include "lib/mathf/mathf_internal.h"

int mf_reduce_pio2(uint32_t ax, double *r) {
    if (ax < 0x3f490fdbu) {  // below pi/4
        *r = (double)mf_float(ax);
        return 0;
    }
    // |x| = m * 2^e with m a 24-bit integer. Bits of 2/pi of weight 2^-i
    // with i < e - 1 only add multiples of 4 to x * 2/pi, so a 128-bit
    // window from bit e - 1 on gives x * 2/pi mod 4 with 126 fraction bits.
    int e = (int)(ax >> 23) - 150;
    uint32_t m = (ax & 0x7fffffu) | 0x800000u;
    int p0 = e + 30;  // table bit of fraction bit e - 1 (word 0 is the padding)
    int w = p0 >> 5;
    int sh = p0 & 31;
    uint32_t win[4];
    for (int i = 0; i < 4; i++) {
        uint32_t hi = mf_two_over_pi_bits[w + i];
        uint32_t lo = mf_two_over_pi_bits[w + i + 1];
        win[i] = sh ? (hi << sh) | (lo >> (32 - sh)) : hi;
    }
    // P = m * window: 152 bits in p[0] (top) .. p[4]; its value is P * 2^-126.
    uint32_t p[5];
    uint64_t acc = 0;
    for (int i = 3; i >= 0; i--) {
        acc += (uint64_t)m * win[i];
        p[i + 1] = (uint32_t)acc;
        acc >>= 32;
    }
    p[0] = (uint32_t)acc;
    int q = (int)(p[1] >> 30) & 3;
    // The fraction, left-aligned in 128 bits.
    uint32_t f[4] = {
        (p[1] << 2) | (p[2] >> 30),
        (p[2] << 2) | (p[3] >> 30),
        (p[3] << 2) | (p[4] >> 30),
        p[4] << 2,
    };
    bool neg = (f[0] & 0x80000000u) != 0;
    if (neg) {
        // Past the half: round up to the next quadrant, r = -(1 - fraction).
        q = (q + 1) & 3;
        uint32_t carry = 1;
        for (int i = 3; i >= 0; i--) {
            uint32_t v = ~f[i] + carry;
            carry = (carry && v == 0) ? 1 : 0;
            f[i] = v;
        }
    }
    int shift = 0;
    while (f[0] == 0 && shift < 96) {
        f[0] = f[1];
        f[1] = f[2];
        f[2] = f[3];
        f[3] = 0;
        shift += 32;
    }
    if (f[0] == 0) {
        *r = 0.0;  // not reached: no float is a multiple of pi/2
        return q;
    }
    int lz = __builtin_clz(f[0]);
    if (lz) {
        f[0] = (f[0] << lz) | (f[1] >> (32 - lz));
        f[1] = (f[1] << lz) | (f[2] >> (32 - lz));
    }
    shift += lz;
    // The top 53 bits convert exactly; the fraction is top * 2^(-53 - shift).
    uint64_t top = (((uint64_t)f[0] << 32) | f[1]) >> 11;
    double v = (double)(int64_t)top * mf_pow2(-53 - shift) * MF_PIO2;
    *r = neg ? -v : v;
    return q;
}

double mf_sinpi_d(double x) {
    // x = n/2 + r with |r| <= 1/4, both exact.
    double x2 = x * 2.0;
    int n = mf_nearest_int(x2);
    double r = (x2 - (double)n) * 0.5;
    double a = r * MF_PI;
    switch (n & 3) {
        case 0:
            return mf_sin_core(a);
        case 1:
            return mf_cos_core(a);
        case 2:
            return -mf_sin_core(a);
        default:
            return -mf_cos_core(a);
    }
}
