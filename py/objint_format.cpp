// Integer to text: the shared digit writer, the buffer-size bound and the
// text form of an int object, small or big.
#include <assert.h>
#include <string.h>

#include "py/objint.h"
#include "py/runtime.h"

// floor(log2(base)) for bases 1-16: the fewest bits one digit stands for.
static const uint8_t log_base2_floor[16] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};

// The digit count is an upper bound, because it divides by the whole bits that a digit is sure to
// hold. For 64 bits in base 10 with commas: 64 / 3 = 21 digits, 21 / 3 = 7 commas, plus 3, gives
// 31. Base 1 would divide by zero, hence the assert.
size_t nx_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    assert(2 <= base && base <= 16);
    size_t num_digits = num_bits / log_base2_floor[base - 1];
    size_t num_commas = comma ? num_digits / (base == 10 ? 3 : 4) : 0;
    size_t prefix_len = prefix ? strlen(prefix) : 0;
    // + 3: a partial digit, the sign and the terminator.
    return nx_size_add(nx_size_add(nx_size_add(num_digits, num_commas), prefix_len), 3);
}

// Writes backwards from end, lowest digit first, adds no terminator and returns the first
// character. The caller must leave enough room below end.
char *nx_uint_format_digits(char *end, nx_uint_t v, unsigned base, char base_char, char comma) {
    assert(2 <= base && base <= 16);
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    char *s = end;
    do {
        // The comma is written only once another digit is due, so none can lead the text: 1234567
        // gives 1,234,567.
        if (comma && in_group == group) {
            *--s = comma;
            in_group = 0;
        }
        unsigned d = v % base;
        v /= base;
        *--s = (char)(d < 10 ? '0' + d : base_char + (d - 10));
        ++in_group;
    } while (v != 0);
    return s;
}

char *nx_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, nx_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    assert(2 <= base && base <= 16);
    if (!nx_obj_is_small_int(self_in)) {
        const mpz_t *z = &((const nx_obj_int_t *)self_in)->mpz;
        size_t need = nx_int_format_size(nx_size_mul_add(z->len, MPZ_DIG_SIZE, 0), base, prefix, comma);
        if (*buf_size < need) {
            *buf = (char *)m_malloc_without_collect(need);
            *buf_size = need;
        }
        *fmt_size = mpz_as_str_inpl(z, (unsigned)base, prefix, base_char, comma, *buf);
        return *buf;
    }
    nx_int_t num = NX_OBJ_SMALL_INT_VALUE(self_in);
    bool neg = num < 0;
    // Negating in unsigned arithmetic also works for the most negative value, where -num would
    // overflow.
    nx_uint_t mag = neg ? 0u - (nx_uint_t)num : (nx_uint_t)num;

    char digits[48];
    char *end = digits + sizeof(digits);
    // The digits are made first because their count decides the buffer size: -255 in base 16 with
    // prefix 0x gives 2 digits, length 5 and need 6.
    char *d = nx_uint_format_digits(end, mag, (unsigned)base, base_char, comma);
    size_t n_digits = (size_t)(end - d);
    size_t prefix_len = prefix ? strlen(prefix) : 0;

    // The text is '-', the prefix, then the digits.
    size_t len = nx_size_add(nx_size_add(n_digits, prefix_len), neg ? 1 : 0);
    size_t need = nx_size_add(len, 1);
    if (*buf_size < need) {
        *buf = (char *)m_malloc_without_collect(need);
        *buf_size = need;
    }
    char *s = *buf;
    char *p = s;
    if (neg) {
        *p++ = '-';
    }
    // Keeps a null prefix away from memcpy.
    if (prefix_len) {
        memcpy(p, prefix, prefix_len);
        p += prefix_len;
    }
    memcpy(p, d, n_digits);
    p[n_digits] = '\0';
    *fmt_size = len;
    return s;
}
