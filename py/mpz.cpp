// Arbitrary-precision integer arithmetic over 32-bit digits (64-bit products and carries).
//
// Results are computed into scratch records whenever the destination could
// alias an operand in a way the digit loop cannot handle, so operands are
// never modified (a shared big integer must keep its value). Scratch digit
// arrays live in the collected heap and are referenced from the stack while
// in use; a raise (MemoryError) simply leaves them to the collector.
#include "py/mpz.h"

#include <math.h>
#include <string.h>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// One more than a 16-bit digit can hold (65536), so the constant is double width. Carries and
// quotient estimates are compared against it before they are narrowed to a digit.
#define DIG_BASE ((mpz_dbl_dig_t)1 << MPZ_DIG_SIZE)

// hi:lo / d for hi < d (the quotient fits one digit); *rem gets the remainder.
static inline mpz_dig_t div_dbl_by_dig(mpz_dig_t hi, mpz_dig_t lo, mpz_dig_t d, mpz_dig_t *rem) {
#if defined(__i386__) || defined(__x86_64__)
    // One divide instruction, where the compiler would call a 64-bit routine.
    mpz_dig_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    *rem = r;
    return q;
#else
    mpz_dbl_dig_t n = ((mpz_dbl_dig_t)hi << MPZ_DIG_SIZE) | lo;
    *rem = (mpz_dig_t)(n % d);
    return (mpz_dig_t)(n / d);
#endif
}

// i[0 .. n) = j + k, the carry out returned; i may be j or k.
static inline mpz_dig_t mpn_add_n(mpz_dig_t *idig, const mpz_dig_t *jdig, const mpz_dig_t *kdig, size_t n) {
#if defined(__i386__)
    // The carry flag runs through the loop (inc leaves it alone).
    if (n == 0) {
        return 0;
    }
    mpz_dig_t carry;
    intptr_t x = -(intptr_t)n;
    __asm__ volatile(
        "clc\n"
        "1:\n\t"
        "movl (%[j],%[x],4), %%eax\n\t"
        "adcl (%[k],%[x],4), %%eax\n\t"
        "movl %%eax, (%[i],%[x],4)\n\t"
        "incl %[x]\n\t"
        "jnz 1b\n\t"
        "sbbl %%eax, %%eax\n\t"
        "negl %%eax\n\t"
        : [x] "+r"(x), "=&a"(carry)
        : [i] "r"(idig + n), [j] "r"(jdig + n), [k] "r"(kdig + n)
        : "cc", "memory");
    return carry;
#else
    mpz_dig_t carry = 0;
    for (size_t c = 0; c < n; ++c) {
        mpz_dbl_dig_t t = (mpz_dbl_dig_t)jdig[c] + carry;
        t += kdig[c];
        idig[c] = (mpz_dig_t)t;
        carry = (mpz_dig_t)(t >> MPZ_DIG_SIZE);
    }
    return carry;
#endif
}

// i[0 .. n) = j - k, the borrow out returned; i may be j or k.
static inline mpz_dig_t mpn_sub_n(mpz_dig_t *idig, const mpz_dig_t *jdig, const mpz_dig_t *kdig, size_t n) {
#if defined(__i386__)
    if (n == 0) {
        return 0;
    }
    mpz_dig_t borrow;
    intptr_t x = -(intptr_t)n;
    __asm__ volatile(
        "clc\n"
        "1:\n\t"
        "movl (%[j],%[x],4), %%eax\n\t"
        "sbbl (%[k],%[x],4), %%eax\n\t"
        "movl %%eax, (%[i],%[x],4)\n\t"
        "incl %[x]\n\t"
        "jnz 1b\n\t"
        "sbbl %%eax, %%eax\n\t"
        "negl %%eax\n\t"
        : [x] "+r"(x), "=&a"(borrow)
        : [i] "r"(idig + n), [j] "r"(jdig + n), [k] "r"(kdig + n)
        : "cc", "memory");
    return borrow;
#else
    mpz_dig_t borrow = 0;
    for (size_t c = 0; c < n; ++c) {
        mpz_dbl_dig_t t = (mpz_dbl_dig_t)jdig[c] - borrow;
        t -= kdig[c];
        idig[c] = (mpz_dig_t)t;
        borrow = (mpz_dig_t)(t >> MPZ_DIG_SIZE) & 1;
    }
    return borrow;
#endif
}

// ---- Digit arrays ------------------------------------------------------------------------

size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len) {
    // Digits are stored least significant first, so zeros at the end of the array are leading
    // zeros of the number. A result of 0 is the only form of the value zero.
    while (len > 0 && dig[len - 1] == 0) {
        --len;
    }
    return len;
}

// Compares magnitudes only. The length shortcut holds only when both inputs have a non-zero top
// digit, which is why the digit routines trim their results before returning a length.
int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen) {
    if (ilen != jlen) {
        return ilen < jlen ? -1 : 1;
    }
    while (ilen-- > 0) {
        if (idig[ilen] != jdig[ilen]) {
            return idig[ilen] < jdig[ilen] ? -1 : 1;
        }
    }
    return 0;
}

size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    if (jlen < klen) {
        // The longer operand goes first (adding one to zero, for instance).
        const mpz_dig_t *t = jdig;
        jdig = kdig;
        kdig = t;
        size_t tl = jlen;
        jlen = klen;
        klen = tl;
    }
    mpz_dig_t carry = mpn_add_n(idig, jdig, kdig, klen);
    size_t i = klen;
    for (; i < jlen && carry != 0; ++i) {
        mpz_dig_t d = jdig[i] + 1;
        idig[i] = d;
        carry = d == 0;
    }
    if (idig != jdig && i < jlen) {
        memcpy(idig + i, jdig + i, (jlen - i) * sizeof(mpz_dig_t));
    }
    if (carry != 0) {
        idig[jlen++] = carry;
    }
    return mpn_remove_trailing_zeros(idig, jlen);
}

size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    mpz_dig_t borrow = mpn_sub_n(idig, jdig, kdig, klen);
    size_t i = klen;
    for (; i < jlen && borrow != 0; ++i) {
        mpz_dig_t d = jdig[i];
        idig[i] = d - 1;
        borrow = d == 0;
    }
    NX_ASSERT(borrow == 0);
    if (idig != jdig && i < jlen) {
        memcpy(idig + i, jdig + i, (jlen - i) * sizeof(mpz_dig_t));
    }
    return mpn_remove_trailing_zeros(idig, jlen);
}

size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    if (n_whole >= jlen) {
        return 0;
    }
    size_t out_len = jlen - n_whole;
    const mpz_dig_t *src = jdig + n_whole;
    // Bottom-up: digit i reads digits i + n_whole and above, never written yet.
    for (size_t i = 0; i + 1 < out_len; ++i) {
        mpz_dbl_dig_t d = ((mpz_dbl_dig_t)src[i + 1] << MPZ_DIG_SIZE) | src[i];
        idig[i] = (mpz_dig_t)(d >> n_part);
    }
    idig[out_len - 1] = src[out_len - 1] >> n_part;
    return mpn_remove_trailing_zeros(idig, out_len);
}

size_t mpn_shl(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    if (jlen == 0) {
        return 0;
    }
    size_t out_len = jlen + n_whole + 1;
    mpz_dig_t *dst = idig + n_whole;
    // Top-down: digit i reads digits below i - n_whole, never written yet.
    dst[jlen] = (mpz_dig_t)(((mpz_dbl_dig_t)jdig[jlen - 1] << n_part) >> MPZ_DIG_SIZE);
    for (size_t i = jlen - 1; i > 0; --i) {
        mpz_dbl_dig_t d = ((mpz_dbl_dig_t)jdig[i] << MPZ_DIG_SIZE) | jdig[i - 1];
        dst[i] = (mpz_dig_t)((d << n_part) >> MPZ_DIG_SIZE);
    }
    dst[0] = jdig[0] << n_part;
    for (size_t i = 0; i < n_whole; ++i) {
        idig[i] = 0;
    }
    return mpn_remove_trailing_zeros(idig, out_len);
}

// i[0 .. jlen] = j * m: writes jlen + 1 digits.
static void mpn_mul_1(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, mpz_dig_t m) {
    mpz_dig_t carry = 0;
    // Walking pointers leave the 32-bit target a register to spare.
    for (const mpz_dig_t *end = jdig + jlen; jdig != end;) {
        mpz_dbl_dig_t t = (mpz_dbl_dig_t)m * *jdig++ + carry;
        *idig++ = (mpz_dig_t)t;
        carry = (mpz_dig_t)(t >> MPZ_DIG_SIZE);
    }
    *idig = carry;
}

// i[0 .. jlen) += j * m; returns the carry out (the digit i[jlen] receives).
static mpz_dig_t mpn_addmul_1(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, mpz_dig_t m) {
    mpz_dig_t carry = 0;
    for (size_t c = 0; c < jlen; ++c) {
        // (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64.
        mpz_dbl_dig_t t = (mpz_dbl_dig_t)m * jdig[c] + idig[c] + carry;
        idig[c] = (mpz_dig_t)t;
        carry = (mpz_dig_t)(t >> MPZ_DIG_SIZE);
    }
    return carry;
}

// i[0 .. jlen + klen) = j * k, jlen >= klen >= 1, every digit written
// (operands may have zero top digits); i aliases neither. Schoolbook: one
// row per digit of k.
static void mpn_mul_basecase(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
                             size_t klen) {
    mpn_mul_1(idig, jdig, jlen, kdig[0]);
    for (size_t r = 1; r < klen; ++r) {
        // Each row: keep the console and USB serviced in long products.
        nx_handle_pending_background();
        idig[r + jlen] = mpn_addmul_1(idig + r, jdig, jlen, kdig[r]);
    }
    if (klen > 1) {
        nx_handle_pending_background();
    }
}

// Products with both operands at least this many digits long split them
// (Karatsuba): three half-size products in place of four.
#define MPZ_KARATSUBA_DIGITS (32)

// i[0 .. ilen) += k[0 .. klen) (klen <= ilen), the carry going up i; the
// sum fits ilen digits.
static void mpn_add_into(mpz_dig_t *idig, size_t ilen, const mpz_dig_t *kdig, size_t klen) {
    mpz_dig_t carry = mpn_add_n(idig, idig, kdig, klen);
    size_t i = klen;
    for (; carry != 0 && i < ilen; ++i) {
        carry = ++idig[i] == 0;
    }
}

// i[0 .. ilen) -= k[0 .. klen) (klen <= ilen); the difference is not negative.
static void mpn_sub_from(mpz_dig_t *idig, size_t ilen, const mpz_dig_t *kdig, size_t klen) {
    mpz_dig_t borrow = mpn_sub_n(idig, idig, kdig, klen);
    size_t i = klen;
    for (; borrow != 0 && i < ilen; ++i) {
        borrow = idig[i]-- == 0;
    }
}

// i[0 .. max(jlen, klen) + 1) = j + k, every digit written.
static size_t mpn_add_full(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    if (jlen < klen) {
        const mpz_dig_t *t = jdig;
        jdig = kdig;
        kdig = t;
        size_t tl = jlen;
        jlen = klen;
        klen = tl;
    }
    memcpy(idig, jdig, jlen * sizeof(mpz_dig_t));
    idig[jlen] = 0;
    mpn_add_into(idig, jlen + 1, kdig, klen);
    return jlen + 1;
}

// The workspace (digits) mpn_mul_rec needs for j * k, jlen >= klen.
static size_t mpn_mul_workspace(size_t jlen, size_t klen) {
    if (klen < MPZ_KARATSUBA_DIGITS) {
        return 0;
    }
    if (jlen >= 2 * klen) {
        // The first piece works from the start of the workspace, the others
        // after their product.
        size_t full = mpn_mul_workspace(klen, klen);
        size_t w = 2 * klen + full;
        size_t rest = jlen % klen;
        if (rest != 0) {
            size_t wr = klen + rest + mpn_mul_workspace(klen, rest);
            w = w > wr ? w : wr;
        }
        return w;
    }
    size_t m = (klen + 1) / 2;
    size_t ls1 = (m > jlen - m ? m : jlen - m) + 1, ls2 = m + 1;
    size_t w = mpn_mul_workspace(m, m);
    size_t w2 = mpn_mul_workspace(jlen - m, klen - m);
    size_t w3 = 2 * (ls1 + ls2) + mpn_mul_workspace(ls1 > ls2 ? ls1 : ls2, ls1 > ls2 ? ls2 : ls1);
    w = w > w2 ? w : w2;
    return w > w3 ? w : w3;
}

// i[0 .. jlen + klen) = j * k, jlen >= klen >= 1, every digit written; ws
// holds mpn_mul_workspace(jlen, klen) digits. Long operands of similar
// length split at m digits: with z0 = j0 k0 and z2 = j1 k1,
// j k = z2 B^2m + ((j0 + j1)(k0 + k1) - z0 - z2) B^m + z0; a much longer j
// is taken in pieces of klen digits.
static void mpn_mul_rec(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen,
                        mpz_dig_t *ws, const mpz_dig_t *ws_end) {
    if (klen < MPZ_KARATSUBA_DIGITS) {
        mpn_mul_basecase(idig, jdig, jlen, kdig, klen);
        return;
    }
    NX_ASSERT(ws + mpn_mul_workspace(jlen, klen) <= ws_end);
    nx_cstack_check();
    if (jlen >= 2 * klen) {
        mpn_mul_rec(idig, jdig, klen, kdig, klen, ws, ws_end);
        memset(idig + 2 * klen, 0, (jlen - klen) * sizeof(mpz_dig_t));
        for (size_t off = klen; off < jlen; off += klen) {
            size_t plen = jlen - off < klen ? jlen - off : klen;
            mpz_dig_t *t = ws;
            mpn_mul_rec(t, kdig, klen, jdig + off, plen, ws + klen + plen, ws_end);
            mpn_add_into(idig + off, jlen + klen - off, t, klen + plen);
        }
        return;
    }
    size_t m = (klen + 1) / 2;
    const mpz_dig_t *j0 = jdig, *j1 = jdig + m, *k0 = kdig, *k1 = kdig + m;
    size_t j1len = jlen - m, k1len = klen - m;
    mpn_mul_rec(idig, j0, m, k0, m, ws, ws_end);                  // z0 in i[0 .. 2m)
    mpn_mul_rec(idig + 2 * m, j1, j1len, k1, k1len, ws, ws_end);  // z2 in i[2m ..)
    mpz_dig_t *s1 = ws;
    size_t ls1 = mpn_add_full(s1, j0, m, j1, j1len);
    mpz_dig_t *s2 = s1 + ls1;
    size_t ls2 = mpn_add_full(s2, k0, m, k1, k1len);
    mpz_dig_t *t = s2 + ls2;
    size_t tlen = ls1 + ls2;
    if (ls1 >= ls2) {
        mpn_mul_rec(t, s1, ls1, s2, ls2, t + tlen, ws_end);
    } else {
        mpn_mul_rec(t, s2, ls2, s1, ls1, t + tlen, ws_end);
    }
    mpn_sub_from(t, tlen, idig, 2 * m);
    mpn_sub_from(t, tlen, idig + 2 * m, j1len + k1len);
    tlen = mpn_remove_trailing_zeros(t, tlen);
    mpn_add_into(idig + m, jlen + klen - m, t, tlen);
}

// i = j * k; i has room for jlen + klen digits and aliases neither. Returns
// the length of the product.
static size_t mpn_mul(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    if (jlen < klen) {
        const mpz_dig_t *t = jdig;
        jdig = kdig;
        kdig = t;
        size_t tl = jlen;
        jlen = klen;
        klen = tl;
    }
    size_t ws_len = mpn_mul_workspace(jlen, klen);
    mpz_dig_t *ws = NULL;
    if (ws_len != 0) {
        // Scratch only from the heap as it is: without it, the schoolbook
        // product needs none.
        ws = (mpz_dig_t *)m_malloc_maybe_without_collect(nx_size_mul_add(ws_len, sizeof(mpz_dig_t), 0));
    }
    if (ws != NULL) {
        mpn_mul_rec(idig, jdig, jlen, kdig, klen, ws, ws + ws_len);
        m_free(ws);
    } else {
        mpn_mul_basecase(idig, jdig, jlen, kdig, klen);
    }
    return mpn_remove_trailing_zeros(idig, jlen + klen);
}

// i = i * m + a for a multiplier m <= 2^32 and an addend a < m; i has room
// for one more digit.
static size_t mpn_mul_small_add(mpz_dig_t *idig, size_t ilen, mpz_dbl_dig_t m, mpz_dbl_dig_t a) {
    mpz_dbl_dig_t carry = a;
    for (size_t i = 0; i < ilen; ++i) {
        // (2^32 - 1) 2^32 + 2^32 - 1 < 2^64.
        carry += idig[i] * m;
        idig[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        idig[ilen++] = (mpz_dig_t)carry;
    }
    return ilen;
}

// i = i / d for a single digit divisor (in place); returns the remainder.
static mpz_dig_t mpn_div_small(mpz_dig_t *idig, size_t *ilen, mpz_dig_t d) {
    mpz_dig_t rem = 0;
    for (size_t i = *ilen; i-- > 0;) {
        idig[i] = div_dbl_by_dig(rem, idig[i], d, &rem);
    }
    *ilen = mpn_remove_trailing_zeros(idig, *ilen);
    return rem;
}

// ---- Storage ----------------------------------------------------------------------------------

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = NULL;
}

void mpz_init_from_int(mpz_t *z, nx_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

// The caller keeps ownership of dig, which must outlive the record. The record cannot grow past
// alloc (mpz_need_dig asserts this), and mpz_deinit does not release the array.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, nx_int_t val) {
    NX_ASSERT(alloc >= MPZ_NUM_DIG_FOR_INT);
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

// Accepts NULL and can be called twice, since the pointer and sizes are cleared afterwards. Digits
// supplied by the caller are left alone; only heap digits are released.
void mpz_deinit(mpz_t *z) {
    if (z != NULL && !z->fixed_dig && z->dig != NULL) {
        m_del(mpz_dig_t, z->dig, z->alloc);
    }
    if (z != NULL) {
        z->dig = NULL;
        z->alloc = 0;
        z->len = 0;
        z->neg = 0;
    }
}

// For records that are themselves on the heap, such as those from mpz_clone. A record on the stack
// takes mpz_deinit instead.
void mpz_free(mpz_t *z) {
    if (z != NULL) {
        mpz_deinit(z);
        m_del_obj(mpz_t, z);
    }
}

// Ensures capacity for n digits, with a minimum of 2, and never shrinks. The array may move, so
// digit pointers fetched earlier from this record are stale after the call. len and neg are not
// touched.
void mpz_need_dig(mpz_t *z, size_t n) {
    if (n < 2) {
        n = 2;
    }
    if (n <= z->alloc) {
        return;
    }
    NX_ASSERT(!z->fixed_dig);
    size_t bytes = nx_size_mul_add(n, sizeof(mpz_dig_t), 0);
    // The limit is tested before any allocation, so a request that is too large raises with the
    // record still unchanged.
    if (n > MPZ_MAX_DIG) {
        m_malloc_fail(bytes);
    }
    if (z->dig == NULL) {
        // A first digit array never starts a collection.
        z->dig = (mpz_dig_t *)m_malloc_without_collect(bytes);
    } else {
        z->dig = (mpz_dig_t *)m_realloc(z->dig, bytes);
    }
    z->alloc = n;
}

// The copy has its own heap digits even if the source uses caller-supplied ones, and its capacity
// is exactly the source length. A clone of zero has no array.
mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = m_new_obj(mpz_t);
    mpz_init_zero(z);
    z->neg = src->neg;
    z->len = src->len;
    if (src->len > 0) {
        z->dig = (mpz_dig_t *)m_malloc_without_collect(nx_size_mul_add(src->len, sizeof(mpz_dig_t), 0));
        z->alloc = src->len;
        memcpy(z->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    return z;
}

// Copies the value but keeps the storage and fixed_dig of dest. A fixed destination must already
// have capacity for src.
void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len > 0) {
        memmove(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

static inline void mpz_swap(mpz_t *a, mpz_t *b) {
    mpz_t t = *a;
    *a = *b;
    *b = t;
}

// Moves the digits of a scratch record into dest (freeing dest's own).
static void mpz_take(mpz_t *dest, mpz_t *scratch) {
    // A fixed destination must keep its caller-supplied array, so the digits are copied. Otherwise
    // the pointer itself changes owner, and the scratch record is reset so that the array has one
    // owner.
    if (dest->fixed_dig) {
        mpz_set(dest, scratch);
        mpz_deinit(scratch);
        return;
    }
    mpz_deinit(dest);
    *dest = *scratch;
    mpz_init_zero(scratch);
}

// ---- Setting ----------------------------------------------------------------------------------

void mpz_set_from_int(mpz_t *z, nx_int_t val) {
    mpz_set_from_ll(z, val, true);
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    unsigned long long mag;
    if (is_signed && val < 0) {
        // Negating in unsigned arithmetic also covers the most negative value, whose magnitude
        // 2^63 does not fit in a signed long long.
        mag = 0ull - (unsigned long long)val;
        z->neg = 1;
    } else {
        mag = (unsigned long long)val;
        z->neg = 0;
    }
    size_t n = 0;
    // Counts the digits actually needed, so the stored top digit is non-zero. For 0x12345 that is
    // 2, stored as 0x2345, 0x1; for 0 it is none.
    for (unsigned long long m = mag; m != 0; m >>= MPZ_DIG_SIZE) {
        ++n;
    }
    mpz_need_dig(z, n);
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = (mpz_dig_t)(mag >> (MPZ_DIG_SIZE * i));
    }
    z->len = n;
    if (n == 0) {
        z->neg = 0;
    }
}

// Takes the bits of a 32-bit IEEE float apart and truncates toward zero. NaN and infinity share
// the exponent 128 and must be ruled out by the caller. For 2.75, exp is 1 and mant is 0xb00000;
// shifting right by 22 gives 2.
void mpz_set_from_float(mpz_t *z, nx_float_t src) {
    uint32_t u;
    memcpy(&u, &src, 4);
    int exp = (int)((u >> 23) & 0xff) - 127;
    bool neg = (u >> 31) != 0;
    NX_ASSERT(exp != 128);  // finite only
    z->neg = 0;
    z->len = 0;
    if (exp < 0) {
        return;  // |src| < 1
    }
    // Restores the leading 1 bit that normal floats do not store. Subnormals and zero have already
    // left through the exp < 0 branch.
    uint32_t mant = (u & 0x7fffff) | 0x800000;
    // value = mant * 2^(exp - 23)
    if (exp <= 23) {
        mpz_set_from_ll(z, (long long)(mant >> (23 - exp)), false);
    } else {
        mpz_set_from_ll(z, (long long)mant, false);
        mpz_shl_inpl(z, z, (size_t)(exp - 23));
    }
    // The sign is set last because the mpz_set_from_ll calls above clear it.
    z->neg = neg && z->len != 0;
}

static int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 5 maps upper case letters onto lower case. It comes after the decimal digit test
    // so that it cannot turn another character into a digit.
    c |= 0x20;  // lower case
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    // Larger than any accepted base, so the caller's d >= base test stops at this character.
    return 99;
}

// Returns the number of characters consumed, underscores included. A result below len means
// parsing stopped at a character that is not a digit in this base. A prefix or sign is not handled
// here; the sign comes in through neg.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    NX_ASSERT(base >= 2 && base <= 36);
    // Presize: ceil(log2(base)) <= 6 bits per character.
    unsigned bits = 1;
    // Finds the bits per character, rounded up: 4 for base 10, since 2^3 < 10 <= 2^4. Sizing by
    // this bound means the loop below never has to grow the array.
    while ((1u << bits) < base) {
        ++bits;
    }
    mpz_need_dig(z, nx_size_mul_add(len, bits, MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE + 1);
    z->len = 0;
    z->neg = 0;
    // Digits are gathered in chunks: chunk_mul, a power of base, stays at
    // most 2^32.
    mpz_dbl_dig_t chunk = 0, chunk_mul = 1;
    size_t i = 0;
    for (; i < len; ++i) {
        char c = str[i];
        if (c == '_') {
            continue;
        }
        unsigned d = (unsigned)digit_value(c);
        if (d >= base) {
            break;
        }
        chunk = chunk * base + d;
        chunk_mul *= base;
        // Flushes when one more character could overflow a chunk. In base 10 this happens after 4
        // characters, as 10000 * 10 exceeds 65536, and the number becomes number * 10000 + chunk.
        if (chunk_mul * base > DIG_BASE) {
            z->len = mpn_mul_small_add(z->dig, z->len, chunk_mul, chunk);
            z->len = mpn_remove_trailing_zeros(z->dig, z->len);
            chunk = 0;
            chunk_mul = 1;
        }
    }
    // Folds in a partial chunk. For "123456" the first flush gives 1234, then 56 remains with
    // chunk_mul 100, giving 1234 * 100 + 56. The test is on chunk_mul because trailing zeros leave
    // chunk at 0 but still have to scale the number.
    if (chunk_mul > 1) {
        z->len = mpn_mul_small_add(z->dig, z->len, chunk_mul, chunk);
        z->len = mpn_remove_trailing_zeros(z->dig, z->len);
    }
    z->neg = neg && z->len != 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    const size_t per_dig = sizeof(mpz_dig_t);
    size_t n = len / per_dig + (len % per_dig != 0);
    mpz_need_dig(z, n);
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = 0;
    }
    // Byte k counts from the least significant end.
    for (size_t k = 0; k < len; ++k) {
        uint8_t b = big_endian ? buf[len - 1 - k] : buf[k];
        z->dig[k / per_dig] |= (mpz_dig_t)b << (8 * (k % per_dig));
    }
    z->len = mpn_remove_trailing_zeros(z->dig, n);
    z->neg = 0;
}

// ---- Comparison, sign ----------------------------------------------------------------------

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    // Relies on zero never carrying a sign; a negative zero would compare below zero. For two
    // negatives the magnitude order is reversed: -3 against -5 gives -1 for the magnitudes and 1
    // overall.
    if (lhs->neg != rhs->neg) {
        return lhs->neg ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return lhs->neg ? -c : c;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    // Works when dest is z, because the old sign is read before the new one is stored. Zero stays
    // unsigned.
    dest->neg = dest->len != 0 && !z->neg;
}

// ---- Addition ---------------------------------------------------------------------------------

// dest = lhs + (rhs with its sign flipped when negate_rhs).
static void mpz_add_sub(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool negate_rhs) {
    bool lneg = lhs->neg;
    bool rneg = rhs->neg != negate_rhs;
    // Zero has no sign, so the flip is dropped for it and 5 - 0 takes the addition path.
    if (rhs->len == 0) {
        rneg = false;
    }
    const mpz_t *big = lhs, *small = rhs;
    bool big_neg = lneg;
    // Orders the operands by magnitude, as mpn_add needs the longer one first and mpn_sub the
    // larger one. The result takes the sign of the larger: 3 - 5 computes 5 - 3 and keeps the
    // flipped sign of 5, giving -2.
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        big = rhs;
        small = lhs;
        big_neg = rneg;
    }
    size_t blen = big->len, slen = small->len;
    bool same = lneg == rneg;
    // Growing dest may move the digits of an operand that is dest.
    mpz_need_dig(dest, blen + 1);
    // Digit pointers are fetched only after dest has grown, for the case where dest is also an
    // operand.
    const mpz_dig_t *bdig = big->dig, *sdig = small->dig;
    size_t len;
    if (same) {
        len = mpn_add(dest->dig, bdig, blen, sdig, slen);
    } else {
        len = mpn_sub(dest->dig, bdig, blen, sdig, slen);
    }
    dest->len = len;
    dest->neg = len != 0 && big_neg;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_sub(dest, lhs, rhs, false);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_sub(dest, lhs, rhs, true);
}

// ---- Bitwise ----------------------------------------------------------------------------------

enum { BIT_AND, BIT_OR, BIT_XOR };

// Two's complement of unlimited width, digit by digit: negative operands
// and a negative result are complemented on the fly (xor with all ones,
// plus a carry that starts at 1).
static void mpz_bitwise(mpz_t *dest, const mpz_t *a, const mpz_t *b, int kind) {
    bool aneg = a->neg, bneg = b->neg;
    size_t alen = a->len, blen = b->len;
    // The sign follows the same operation applied to the endless sign bits: AND is negative only
    // if both operands are, OR if either is, XOR if exactly one is.
    bool rneg = kind == BIT_AND ? (aneg && bneg) : kind == BIT_OR ? (aneg || bneg) : (aneg != bneg);
    // The extra digit holds a magnitude that grows. -65535 & -2 has low digits 0x0001 & 0xfffe = 0
    // and 0xffff above; complementing back carries into the second digit and gives 0, 1, which is
    // -65536.
    size_t n = (alen > blen ? alen : blen) + 1;
    mpz_need_dig(dest, n);
    const mpz_dig_t *adig = a->dig, *bdig = b->dig;
    mpz_dbl_dig_t ca = 1, cb = 1, cr = 1;
    for (size_t i = 0; i < n; ++i) {
        mpz_dbl_dig_t da = i < alen ? adig[i] : 0;
        mpz_dbl_dig_t db = i < blen ? bdig[i] : 0;
        if (aneg) {
            da = (da ^ MPZ_DIG_MASK) + ca;
            ca = da >> MPZ_DIG_SIZE;
            da &= MPZ_DIG_MASK;
        }
        if (bneg) {
            db = (db ^ MPZ_DIG_MASK) + cb;
            cb = db >> MPZ_DIG_SIZE;
            db &= MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t r = kind == BIT_AND ? (da & db) : kind == BIT_OR ? (da | db) : (da ^ db);
        if (rneg) {
            r = (r ^ MPZ_DIG_MASK) + cr;
            cr = r >> MPZ_DIG_SIZE;
            r &= MPZ_DIG_MASK;
        }
        // Digit i of both operands has been read: writing it is safe when dest is one of them.
        dest->dig[i] = (mpz_dig_t)r;
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, n);
    dest->neg = rneg && dest->len != 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BIT_AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BIT_OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BIT_XOR);
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z = -(z + 1)
    mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t one;
    mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
    mpz_add_inpl(dest, z, &one);
    // Flips the sign of z + 1: 5 becomes 6 and then -6, while -1 becomes 0 and stays unsigned.
    dest->neg = dest->len != 0 && !dest->neg;
}

// ---- Shifts -----------------------------------------------------------------------------------

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg;
    size_t len = lhs->len;
    size_t need = nx_size_add(nx_size_add(len, rhs / MPZ_DIG_SIZE), 1);
    mpz_need_dig(dest, need);
    // The length was saved and the pointer is read after mpz_need_dig, so shifting a record onto
    // itself uses the array at its current place.
    dest->len = mpn_shl(dest->dig, lhs == dest ? dest->dig : lhs->dig, len, rhs);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    bool neg = lhs->neg;
    size_t len = lhs->len;
    // For a negative value: round toward minus infinity, so the magnitude
    // grows by one when any bit shifted out was set.
    bool round_up = false;
    if (neg) {
        size_t n_whole = rhs / MPZ_DIG_SIZE;
        for (size_t i = 0; i < n_whole && i < len && !round_up; ++i) {
            round_up = lhs->dig[i] != 0;
        }
        if (!round_up && n_whole < len) {
            round_up = (lhs->dig[n_whole] & (((mpz_dig_t)1 << (rhs % MPZ_DIG_SIZE)) - 1)) != 0;
        }
    }
    mpz_need_dig(dest, len + 1);
    dest->len = mpn_shr(dest->dig, lhs == dest ? dest->dig : lhs->dig, len, rhs);
    if (round_up) {
        mpz_dig_t one = 1;
        dest->len = mpn_add(dest->dig, dest->dig, dest->len, &one, 1);
    }
    dest->neg = neg && dest->len != 0;
}

// ---- Multiplication --------------------------------------------------------------------------

// dest is neither operand and owns its digits: a result can be written
// straight into them.
static bool mpz_apart(const mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    return dest != a && dest != b && !dest->fixed_dig &&
           (dest->dig == NULL || (dest->dig != a->dig && dest->dig != b->dig));
}

// dest has room for n digits, its old ones not kept.
static void mpz_need_fresh_dig(mpz_t *dest, size_t n) {
    if (dest->alloc < n && dest->dig != NULL) {
        mpz_deinit(dest);
    }
    mpz_need_dig(dest, n);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg != rhs->neg;
    if (mpz_apart(dest, lhs, rhs)) {
        size_t n = nx_size_add(lhs->len, rhs->len);
        mpz_need_fresh_dig(dest, n);
        dest->len = mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
        dest->neg = neg;
        return;
    }
    mpz_t scratch;
    mpz_init_zero(&scratch);
    size_t n = nx_size_add(lhs->len, rhs->len);
    mpz_need_dig(&scratch, n);
    // The scratch digits are fresh (zeroed) and alias no operand.
    scratch.len = mpn_mul(scratch.dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    scratch.neg = neg;
    mpz_take(dest, &scratch);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->neg) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    // Right-to-left square and multiply on copies of both operands; each
    // product goes into tmp and swaps with what it replaces, so the digit
    // arrays are reused.
    mpz_t x, n, acc, tmp;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_init_zero(&tmp);
    mpz_init_from_int(&acc, 1);
    mpz_set(&x, lhs);
    mpz_set(&n, rhs);
    while (n.len != 0) {
        if (n.dig[0] & 1) {
            mpz_mul_inpl(&tmp, &acc, &x);
            mpz_swap(&acc, &tmp);
        }
        n.len = mpn_shr(n.dig, n.dig, n.len, 1);
        if (n.len != 0) {
            mpz_mul_inpl(&tmp, &x, &x);
            mpz_swap(&x, &tmp);
        }
    }
    mpz_deinit(&x);
    mpz_deinit(&n);
    mpz_deinit(&tmp);
    mpz_take(dest, &acc);
}

// ---- Division ---------------------------------------------------------------------------------

// Digit k of a shifted left by s bits (s < 32): a[k] with the top bits of a[k - 1].
static inline mpz_dig_t normalised_dig(const mpz_dig_t *a, size_t k, unsigned s) {
    mpz_dbl_dig_t d = ((mpz_dbl_dig_t)a[k] << MPZ_DIG_SIZE) | (k > 0 ? a[k - 1] : 0);
    return (mpz_dig_t)((d << s) >> MPZ_DIG_SIZE);
}

// Magnitude long division: quo = num / den, rem = num % den, den non-zero.
// quo and rem are fresh scratch records; num and den are not modified.
static void mpn_divmod(mpz_t *quo, mpz_t *rem, const mpz_dig_t *num, size_t nlen, const mpz_dig_t *den, size_t dlen) {
    NX_ASSERT(dlen > 0);
    quo->len = 0;
    rem->len = 0;
    int c = mpn_cmp(num, nlen, den, dlen);
    if (c < 0) {
        mpz_need_dig(rem, nlen);
        if (nlen > 0) {
            memcpy(rem->dig, num, nlen * sizeof(mpz_dig_t));
        }
        rem->len = nlen;
        return;
    }
    if (c == 0) {
        mpz_need_dig(quo, 1);
        quo->dig[0] = 1;
        quo->len = 1;
        return;
    }
    if (dlen == 1) {
        mpz_need_dig(quo, nlen);
        memcpy(quo->dig, num, nlen * sizeof(mpz_dig_t));
        size_t qlen = nlen;
        mpz_dig_t r = mpn_div_small(quo->dig, &qlen, den[0]);
        quo->len = qlen;
        mpz_need_dig(rem, 1);
        rem->dig[0] = (mpz_dig_t)r;
        rem->len = r != 0;
        return;
    }

    // Long division on the remainder u, a copy of num with a zero digit on
    // top. The quotient digits are estimated from the normalised forms (num
    // and den shifted left by s, so that den's top digit has its top bit
    // set), whose top digits are formed on the fly: subtracting q * den from
    // u is the same as subtracting q * (den << s) from u << s, shifted back,
    // so neither operand is copied shifted and the remainder needs no shift
    // at the end.
    unsigned s = (unsigned)__builtin_clz(den[dlen - 1]);
    mpz_need_dig(rem, nlen + 1);
    mpz_dig_t *u = rem->dig;
    memcpy(u, num, nlen * sizeof(mpz_dig_t));
    u[nlen] = 0;
    size_t m = nlen - dlen;  // quotient digits: m + 1
    mpz_need_dig(quo, m + 1);
    mpz_dig_t vtop = normalised_dig(den, dlen - 1, s);
    mpz_dig_t vnext = normalised_dig(den, dlen - 2, s);

    for (size_t j = m + 1; j-- > 0;) {
        // Estimate from the top two remainder digits over the divisor's top
        // digit, then correct with the next digit (the estimate is then at
        // most one too large). The top digit never exceeds vtop.
        mpz_dig_t u2 = normalised_dig(u, j + dlen, s);
        mpz_dig_t u1 = normalised_dig(u, j + dlen - 1, s);
        mpz_dig_t u0 = normalised_dig(u, j + dlen - 2, s);
        mpz_dbl_dig_t qhat, rhat;
        if (u2 >= vtop) {
            qhat = DIG_BASE - 1;
            rhat = (mpz_dbl_dig_t)u1 + vtop;  // u2:u1 - qhat * vtop with u2 == vtop
        } else {
            mpz_dig_t r;
            qhat = div_dbl_by_dig(u2, u1, vtop, &r);
            rhat = r;
        }
        while (rhat < DIG_BASE && qhat * vnext > ((rhat << MPZ_DIG_SIZE) | u0)) {
            --qhat;
            rhat += vtop;
        }
        // u[j .. j + dlen] -= qhat * den: the borrow of each digit joins the
        // product's carry (their sum still fits a digit).
        mpz_dig_t q = (mpz_dig_t)qhat;
        mpz_dig_t carry = 0;
        mpz_dig_t *uj = u + j;
        for (size_t i = 0; i < dlen; ++i) {
            mpz_dbl_dig_t p = (mpz_dbl_dig_t)q * den[i] + carry;
            mpz_dig_t lo = (mpz_dig_t)p, ui = uj[i];
            uj[i] = ui - lo;
            carry = (mpz_dig_t)(p >> MPZ_DIG_SIZE) + (ui < lo);
        }
        mpz_dbl_dig_t t = (mpz_dbl_dig_t)u[j + dlen] - carry;
        u[j + dlen] = (mpz_dig_t)t;
        if ((t >> (MPZ_DBL_DIG_SIZE - 1)) != 0) {
            // One too many: add the divisor back (the carry out cancels the borrow).
            --q;
            u[j + dlen] += mpn_add_n(uj, uj, den, dlen);
        }
        quo->dig[j] = q;
    }
    quo->len = mpn_remove_trailing_zeros(quo->dig, m + 1);
    // The remainder is u[0 .. dlen), the digits above are zero.
    rem->len = mpn_remove_trailing_zeros(u, dlen);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    NX_ASSERT(rhs->len != 0);
    NX_ASSERT(dest_quo != dest_rem);
    bool lneg = lhs->neg, rneg = rhs->neg;
    // Straight into the destinations when they are apart from the operands,
    // else into scratch records taken over at the end.
    bool apart = mpz_apart(dest_quo, lhs, rhs) && mpz_apart(dest_rem, lhs, rhs);
    mpz_t q_scratch, r_scratch;
    mpz_t *q = dest_quo, *r = dest_rem;
    if (!apart) {
        mpz_init_zero(&q_scratch);
        mpz_init_zero(&r_scratch);
        q = &q_scratch;
        r = &r_scratch;
    }
    q->neg = 0;
    r->neg = 0;
    mpn_divmod(q, r, lhs->dig, lhs->len, rhs->dig, rhs->len);
    if (lneg != rneg) {
        if (r->len != 0) {
            // Floor: one more in magnitude, and the remainder is |rhs| - r.
            mpz_dig_t one = 1;
            mpz_need_dig(q, q->len + 1);
            q->len = mpn_add(q->dig, q->dig, q->len, &one, 1);
            mpz_need_dig(r, rhs->len);
            r->len = mpn_sub(r->dig, rhs->dig, rhs->len, r->dig, r->len);
        }
        q->neg = q->len != 0;
    }
    r->neg = rneg && r->len != 0;
    if (!apart) {
        // Operands are fully read: the destinations may now be overwritten.
        mpz_take(dest_quo, q);
        mpz_take(dest_rem, r);
    }
}

// The inverse of a modulo n (n > 1) into dest, in 0 .. n - 1: extended
// Euclid on the remainders r and the coefficients t of a (t * a = r mod n).
// False when a and n have a common factor.
static bool mpz_invmod(mpz_t *dest, const mpz_t *a, const mpz_t *n) {
    mpz_t r0, r1, t0, t1, q, rem, prod;
    mpz_init_zero(&r0);
    mpz_init_zero(&r1);
    mpz_init_from_int(&t0, 0);
    mpz_init_from_int(&t1, 1);
    mpz_init_zero(&q);
    mpz_init_zero(&rem);
    mpz_init_zero(&prod);
    mpz_set(&r0, n);
    mpz_divmod_inpl(&q, &r1, a, n);  // a brought into 0 .. n - 1
    while (r1.len != 0) {
        mpz_divmod_inpl(&q, &rem, &r0, &r1);
        mpz_set(&r0, &r1);
        mpz_set(&r1, &rem);
        mpz_mul_inpl(&prod, &q, &t1);
        mpz_sub_inpl(&prod, &t0, &prod);
        mpz_set(&t0, &t1);
        mpz_set(&t1, &prod);
    }
    bool invertible = r0.len == 1 && r0.dig[0] == 1;
    if (invertible) {
        mpz_divmod_inpl(&q, dest, &t0, n);
    }
    mpz_deinit(&r0);
    mpz_deinit(&r1);
    mpz_deinit(&t0);
    mpz_deinit(&t1);
    mpz_deinit(&q);
    mpz_deinit(&rem);
    mpz_deinit(&prod);
    return invertible;
}

bool mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    NX_ASSERT(mod->len != 0);
    if (mod->len == 1 && mod->dig[0] == 1) {
        dest->len = 0;
        dest->neg = 0;
        return true;
    }
    mpz_t acc, x, n, quo;
    mpz_init_from_int(&acc, 1);
    if (rhs->len == 0) {
        // 1, brought into the modulus's range.
        if (mod->neg) {
            mpz_add_inpl(&acc, &acc, mod);
        }
        mpz_take(dest, &acc);
        return true;
    }
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_init_zero(&quo);
    mpz_abs_inpl(&n, rhs);
    if (rhs->neg) {
        // lhs ** -e is (the inverse of lhs) ** e, the inverse taken modulo |mod|.
        mpz_abs_inpl(&quo, mod);
        if (!mpz_invmod(&x, lhs, &quo)) {
            mpz_deinit(&acc);
            mpz_deinit(&x);
            mpz_deinit(&n);
            mpz_deinit(&quo);
            return false;
        }
        mpz_divmod_inpl(&quo, &x, &x, mod);
    } else {
        mpz_divmod_inpl(&quo, &x, lhs, mod);
    }
    // Products go into tmp and are reduced back: the digit arrays are reused.
    mpz_t tmp;
    mpz_init_zero(&tmp);
    while (n.len != 0) {
        if (n.dig[0] & 1) {
            mpz_mul_inpl(&tmp, &acc, &x);
            mpz_divmod_inpl(&quo, &acc, &tmp, mod);
        }
        n.len = mpn_shr(n.dig, n.dig, n.len, 1);
        if (n.len != 0) {
            mpz_mul_inpl(&tmp, &x, &x);
            mpz_divmod_inpl(&quo, &x, &tmp, mod);
        }
    }
    mpz_deinit(&tmp);
    mpz_deinit(&x);
    mpz_deinit(&n);
    mpz_deinit(&quo);
    mpz_take(dest, &acc);
    return true;
}

// ---- Reading ------------------------------------------------------------------------------------

nx_int_t mpz_hash(const mpz_t *z) {
    // The low 32 bits are the lowest digit.
    nx_uint_t h = z->len > 0 ? z->dig[0] : 0;
    return z->neg ? (nx_int_t)(0u - h) : (nx_int_t)h;
}

bool mpz_as_int_checked(const mpz_t *z, nx_int_t *value) {
    if (z->len > 1) {
        return false;
    }
    nx_uint_t mag = z->len > 0 ? z->dig[0] : 0;
    // Two's complement: the negative side reaches one further (-2^31).
    if (mag > (z->neg ? 0x80000000u : 0x7fffffffu)) {
        return false;
    }
    *value = (nx_int_t)(z->neg ? 0u - mag : mag);
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value) {
    if (z->len > MPZ_NUM_DIG_FOR_LL) {
        return false;
    }
    unsigned long long mag = 0;
    for (size_t i = z->len; i-- > 0;) {
        mag = (mag << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (mag > (z->neg ? 0x8000000000000000ull : 0x7fffffffffffffffull)) {
        return false;
    }
    *value = (long long)(z->neg ? 0ull - mag : mag);
    return true;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    bool neg = z->neg;
    uint8_t fill = neg ? 0xff : 0x00;
    bool fits = true;
    mpz_dbl_dig_t carry = 1;
    size_t k = 0;  // byte index from the least significant end
    for (size_t i = 0; i < z->len; ++i) {
        mpz_dig_t d = z->dig[i];
        for (size_t part = 0; part < sizeof(mpz_dig_t); ++part, ++k) {
            mpz_dig_t b = (d >> (8 * part)) & 0xff;
            if (neg) {
                b = (b ^ 0xff) + carry;
                carry = b >> 8;
                b &= 0xff;
            }
            if (k < len) {
                buf[big_endian ? len - 1 - k : k] = (uint8_t)b;
            } else if (b != fill) {
                fits = false;
            }
        }
    }
    for (; k < len; ++k) {
        buf[big_endian ? len - 1 - k : k] = fill;
    }
    if (as_signed && len > 0) {
        uint8_t top = buf[big_endian ? 0 : len - 1];
        if (((top & 0x80) != 0) != neg) {
            fits = false;
        }
    }
    return fits;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    mpz_dig_t top = z->dig[z->len - 1];
    return z->len * MPZ_DIG_SIZE - (size_t)__builtin_clz(top);
}

static bool mpz_bit(const mpz_t *z, size_t i) {
    size_t d = i / MPZ_DIG_SIZE;
    return d < z->len && ((z->dig[d] >> (i % MPZ_DIG_SIZE)) & 1) != 0;
}

nx_float_t mpz_as_float(const mpz_t *z) {
    size_t nbits = mpz_bit_length(z);
    if (nbits == 0) {
        return 0.0f;
    }
    nx_float_t f;
    if (nbits <= 24) {
        f = (nx_float_t)z->dig[0];
    } else if (nbits > 128) {
        f = INFINITY;
    } else {
        // The top 24 bits, rounded to nearest with ties to even on the rest.
        size_t shift = nbits - 24;
        nx_uint_t mant = 0;
        for (size_t i = nbits; i-- > shift;) {
            mant = (mant << 1) | (mpz_bit(z, i) ? 1 : 0);
        }
        bool half = mpz_bit(z, shift - 1);
        bool sticky = false;
        for (size_t i = 0; i + 1 < shift && !sticky; ++i) {
            sticky = mpz_bit(z, i);
        }
        if (half && (sticky || (mant & 1))) {
            ++mant;  // may reach 2^24: still exact as a float
        }
        f = ldexpf((nx_float_t)mant, (int)shift);
    }
    return z->neg ? -f : f;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma, char *str) {
    NX_ASSERT(base >= 2 && base <= 32);
    // Digits are produced in chunks of chunk_digits, dividing a copy of the
    // magnitude by base^chunk_digits (below 2^32: 10^9 for decimal) each time.
    unsigned chunk_digits = 1;
    mpz_dbl_dig_t chunk_div = base;
    while (chunk_div * base < DIG_BASE) {
        chunk_div *= base;
        ++chunk_digits;
    }
    unsigned group = base == 10 ? 3 : 4;
    char *s = str;
    size_t n_digits = 0;
    size_t len = z->len;
    mpz_dig_t *work = NULL;
    if (len > 0) {
        work = (mpz_dig_t *)m_malloc_without_collect(len * sizeof(mpz_dig_t));
        memcpy(work, z->dig, len * sizeof(mpz_dig_t));
    }
    do {
        mpz_dig_t r = len > 0 ? mpn_div_small(work, &len, (mpz_dig_t)chunk_div) : 0;
        for (unsigned k = 0; k < chunk_digits; ++k) {
            if (comma && n_digits > 0 && n_digits % group == 0) {
                *s++ = comma;
            }
            unsigned d = r % base;
            r /= base;
            *s++ = (char)(d < 10 ? '0' + d : base_char + (d - 10));
            ++n_digits;
            if (len == 0 && r == 0) {
                break;  // last chunk: no leading zeros
            }
        }
    } while (len > 0);
    if (work != NULL) {
        m_del(mpz_dig_t, work, z->len);
    }
    if (prefix != NULL) {
        size_t plen = strlen(prefix);
        while (plen > 0) {
            *s++ = prefix[--plen];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t out_len = (size_t)(s - str);
    for (char *a = str, *b = s - 1; a < b; ++a, --b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    *s = '\0';
    return out_len;
}
