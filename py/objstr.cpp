// str and bytes: the record, construction, access, comparison, hashing,
// printing, operators, indexing and iteration. The methods of both types
// (objstr_methods.cpp) build on these.
#include "py/objstr.h"

#include <assert.h>

#include "py/gc.h"
#include "py/nxprint.h"
#include "py/nxstate.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/sequence.h"
#include "py/runtime.h"

// ---- Access -----------------------------------------------------------------------

NX_NORETURN void nx_obj_str_bad_implicit_conversion(nx_obj_t self_in) {
    // The message names the type that was probably wanted: a str is reported as not convertible to
    // bytes, and anything else as not convertible to str.
    qstr name = nx_obj_get_type_qstr(self_in);
    nx_raise_TypeError_varg(NX_ERROR_TEXT("can't convert '%q' object to %q implicitly"), (unsigned)name,
                            (unsigned)(name == NX_QSTR_str ? NX_QSTR_bytes : NX_QSTR_str));
}

// Handles both representations of a string: an interned one is only a qstr number inside the
// object word, so its bytes come from the qstr table, while the rest are nx_obj_str_t records. The
// type is not checked, so the caller must already know that the object is a str or bytes. The
// pointer refers to the string's own storage and must not be written through.
const char *nx_obj_str_get_data_no_check(nx_obj_t self_in, size_t *len) {
    if (nx_obj_is_qstr(self_in)) {
        return qstr_data(NX_OBJ_QSTR_VALUE(self_in), len);
    }
    const nx_obj_str_t *s = (const nx_obj_str_t *)NX_OBJ_TO_PTR(self_in);
    *len = s->len;
    return (const char *)s->data;
}

const char *nx_obj_str_get_data(nx_obj_t self_in, size_t *len) {
    if (!nx_obj_is_str_or_bytes(self_in)) {
        nx_obj_str_bad_implicit_conversion(self_in);
    }
    return nx_obj_str_get_data_no_check(self_in, len);
}

// The length is dropped, so a caller that treats the result as a C string stops early at a zero
// byte inside the text. Use nx_obj_str_get_data where such bytes matter.
const char *nx_obj_str_get_str(nx_obj_t self_in) {
    size_t len;
    // String objects always carry a terminating zero after their bytes.
    return nx_obj_str_get_data(self_in, &len);
}

qstr nx_obj_str_get_qstr(nx_obj_t self_in) {
    if (nx_obj_is_qstr(self_in)) {
        return NX_OBJ_QSTR_VALUE(self_in);
    }
    // Bytes are refused here although they share the record layout, because a qstr stands for text
    // and comes back as a str.
    if (!nx_obj_is_exact_type(self_in, &nx_type_str)) {
        nx_obj_str_bad_implicit_conversion(self_in);
    }
    size_t len;
    const char *data = nx_obj_str_get_data_no_check(self_in, &len);
    return qstr_from_strn(data, len);
}

size_t nx_obj_str_get_hash(nx_obj_t self_in) {
    if (nx_obj_is_qstr(self_in)) {
        return qstr_hash(NX_OBJ_QSTR_VALUE(self_in));
    }
    nx_obj_str_t *s = (nx_obj_str_t *)NX_OBJ_TO_PTR(self_in);
    if (s->hash != 0) {
        return s->hash;
    }
    size_t h = qstr_compute_hash(s->data, s->len);
    // Kept by a heap object (long texts are hashed when first needed);
    // constant strings in the image cannot store it: computed every time.
    if (gc_ptr_on_heap(s)) {
        s->hash = h;
    }
    return h;
}

// Compares contents only and ignores the types, so a str and a bytes with the same bytes would be
// equal here; nx_obj_str_binary_op checks the types before calling. Both arguments must be str or
// bytes, since the unchecked accessor reads them.
bool nx_obj_str_equal(nx_obj_t s1, nx_obj_t s2) {
    // Equal interned texts share one qstr, so comparing the object words is enough. When only one
    // side is interned, the contents have to be compared.
    if (nx_obj_is_qstr(s1) && nx_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t l1, l2;
    const char *d1 = nx_obj_str_get_data_no_check(s1, &l1);
    const char *d2 = nx_obj_str_get_data_no_check(s2, &l2);
    if (l1 != l2) {
        return false;
    }
    // Differing hashes mean differing strings.
    if (nx_obj_str_get_hash(s1) != nx_obj_str_get_hash(s2)) {
        return false;
    }
    return memcmp(d1, d2, l1) == 0;
}

nx_int_t nx_obj_str_get_buffer(nx_obj_t self_in, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    if (flags != NX_BUFFER_READ) {
        return 1;
    }
    size_t len;
    bufinfo->buf = (void *)nx_obj_str_get_data_no_check(self_in, &len);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---- Construction -------------------------------------------------------------------

// Texts up to this many bytes are hashed when made.
#define STR_HASH_AT_CREATION_MAX (64)

// A str or bytes record for buf; hash is its hash, or 0 to have it computed
// here (a long text is hashed only when a hash is asked for: most are
// printed, written or searched, never used as keys).
static nx_obj_t new_str_record(const nx_obj_type_t *type, uint8_t *buf, size_t len, size_t hash) {
    nx_obj_str_t *o = nx_obj_malloc(nx_obj_str_t, type);
    o->len = len;
    o->data = buf;
    o->hash = hash != 0 || len > STR_HASH_AT_CREATION_MAX ? hash : qstr_compute_hash(buf, len);
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_str_from_buffer(const nx_obj_type_t *type, uint8_t *buf, size_t len) {
    return new_str_record(type, buf, len, 0);
}

nx_obj_t nx_obj_new_str_copy(const nx_obj_type_t *type, const uint8_t *data, size_t len) {
    uint8_t *buf = (uint8_t *)m_malloc_without_collect(nx_size_add(len, 1));
    // With null data only the terminator is written, and the contents stay as the allocator
    // returned them. nx_obj_new_bytes_of_zeros depends on this path.
    if (data != NULL) {
        memcpy(buf, data, len);
    }
    buf[len] = '\0';
    return nx_obj_new_str_from_buffer(type, buf, len);
}

// The interned single characters of printable ASCII, from ' ' to '~': a
// character taken from a str by index or iteration is one of these most of
// the time, found here without a search of the pools.
static const qstr_short_t printable_char_qstrs[] = {
    NX_QSTR__space_, NX_QSTR__bang_, NX_QSTR__dquot_, NX_QSTR__hash_, NX_QSTR__dollar_, NX_QSTR__percent_,
    NX_QSTR__amp_, NX_QSTR__squot_, NX_QSTR__paren_open_, NX_QSTR__paren_close_, NX_QSTR__star_, NX_QSTR__plus_,
    NX_QSTR__comma_, NX_QSTR__dash_, NX_QSTR__dot_, NX_QSTR__slash_, NX_QSTR_0, NX_QSTR_1, NX_QSTR_2, NX_QSTR_3,
    NX_QSTR_4, NX_QSTR_5, NX_QSTR_6, NX_QSTR_7, NX_QSTR_8, NX_QSTR_9, NX_QSTR__colon_, NX_QSTR__semicolon_,
    NX_QSTR__lt_, NX_QSTR__eq_, NX_QSTR__gt_, NX_QSTR__question_, NX_QSTR__at_, NX_QSTR_A, NX_QSTR_B, NX_QSTR_C,
    NX_QSTR_D, NX_QSTR_E, NX_QSTR_F, NX_QSTR_G, NX_QSTR_H, NX_QSTR_I, NX_QSTR_J, NX_QSTR_K, NX_QSTR_L, NX_QSTR_M,
    NX_QSTR_N, NX_QSTR_O, NX_QSTR_P, NX_QSTR_Q, NX_QSTR_R, NX_QSTR_S, NX_QSTR_T, NX_QSTR_U, NX_QSTR_V, NX_QSTR_W,
    NX_QSTR_X, NX_QSTR_Y, NX_QSTR_Z, NX_QSTR__bracket_open_, NX_QSTR__backslash_, NX_QSTR__bracket_close_,
    NX_QSTR__caret_, NX_QSTR__, NX_QSTR__backtick_, NX_QSTR_a, NX_QSTR_b, NX_QSTR_c, NX_QSTR_d, NX_QSTR_e, NX_QSTR_f,
    NX_QSTR_g, NX_QSTR_h, NX_QSTR_i, NX_QSTR_j, NX_QSTR_k, NX_QSTR_l, NX_QSTR_m, NX_QSTR_n, NX_QSTR_o, NX_QSTR_p,
    NX_QSTR_q, NX_QSTR_r, NX_QSTR_s, NX_QSTR_t, NX_QSTR_u, NX_QSTR_v, NX_QSTR_w, NX_QSTR_x, NX_QSTR_y, NX_QSTR_z,
    NX_QSTR__brace_open_, NX_QSTR__pipe_, NX_QSTR__brace_close_, NX_QSTR__tilde_,
};
static_assert(NX_ARRAY_SIZE(printable_char_qstrs) == 0x7f - 0x20, "one entry per printable character");

nx_obj_t nx_obj_new_str_via_qstr(const char *data, size_t len) {
    if (len == 1) {
        uint8_t c = (uint8_t)data[0];
        if (c >= 0x20 && c < 0x7f) {
            return NX_OBJ_NEW_QSTR(printable_char_qstrs[c - 0x20]);
        }
        if (c == '\n') {
            return NX_OBJ_NEW_QSTR(NX_QSTR__nl_);
        }
    }
    return NX_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// A str from text known to be valid UTF-8: the interned string when there
// is one, else a copy.
static nx_obj_t new_str_from_valid(const char *data, size_t len) {
    if (len <= NX_QSTR_MAX_LEN) {
        // One hash serves the search and the new object.
        size_t hash = qstr_compute_hash((const uint8_t *)data, len);
        qstr q = qstr_find_strn_hashed(data, len, hash);
        if (q != NX_QSTRnull) {
            return NX_OBJ_NEW_QSTR(q);
        }
        nx_obj_t o = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)data, len);
        ((nx_obj_str_t *)NX_OBJ_TO_PTR(o))->hash = hash;
        return o;
    }
    return nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)data, len);
}

nx_obj_t nx_obj_new_str(const char *data, size_t len) {
    // The check happens once, on entry. Indexing, iteration and printing step through a str by
    // code point and rely on its bytes being valid UTF-8.
    if (!unicode_encoding_check(NX_ENCODING_UTF8, (const uint8_t *)data, len)) {
        nx_raise_msg(&nx_type_UnicodeError, NULL);
    }
    return new_str_from_valid(data, len);
}

nx_obj_t nx_obj_new_str_from_cstr(const char *str) {
    return nx_obj_new_str(str, strlen(str));
}

nx_obj_t nx_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return nx_const_empty_bytes;
    }
    return nx_obj_new_str_copy(&nx_type_bytes, data, len);
}

nx_obj_t nx_obj_new_bytes_of_zeros(size_t len) {
    // Fresh blocks come back zeroed.
    return nx_obj_new_str_copy(&nx_type_bytes, NULL, len);
}

// Picks the constructor by exact type; a type other than str or bytearray yields bytes. The str
// path validates the data and can raise.
nx_obj_t nx_obj_new_str_of_type(const nx_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &nx_type_str) {
        return nx_obj_new_str((const char *)data, len);
    }
    if (type == &nx_type_bytearray) {
        return nx_obj_new_bytearray(len, data);
    }
    return nx_obj_new_bytes(data, len);
}

nx_obj_t nx_obj_new_str_empty_of_type(const nx_obj_type_t *type) {
    if (type == &nx_type_str) {
        return NX_OBJ_NEW_QSTR(NX_QSTR_);
    }
    if (type == &nx_type_bytearray) {
        return nx_obj_new_bytearray(0, NULL);
    }
    return nx_const_empty_bytes;
}

// The vstr's buffer, shrunk to len + 1 and zero-terminated; the vstr gives
// it up. A fixed (caller-owned) buffer is copied instead.
static uint8_t *vstr_take_buffer(vstr_t *vstr) {
    size_t len = vstr->len;
    uint8_t *buf;
    // A fixed buffer still belongs to the caller, so it can be neither kept nor reallocated.
    if (vstr->fixed_buf) {
        buf = (uint8_t *)m_malloc_without_collect(nx_size_add(len, 1));
        memcpy(buf, vstr->buf, len);
    } else if (vstr->alloc == len + 1) {
        buf = (uint8_t *)vstr->buf;
    } else if (vstr->alloc > len) {
        // Here alloc is greater than len, so len + 1 cannot wrap; the block shrinks and its spare
        // room is given back.
        buf = (uint8_t *)m_realloc(vstr->buf, len + 1);
    } else {
        buf = (uint8_t *)m_realloc(vstr->buf, nx_size_add(len, 1));
    }
    buf[len] = '\0';
    // Emptying the vstr makes the new string the only owner of the buffer, so a later clear of the
    // vstr cannot free bytes still in use. It also sets len to 0, which is why callers save the
    // length first.
    vstr->buf = NULL;
    vstr->alloc = 0;
    vstr->len = 0;
    return buf;
}

// A text buffer holding an interned text is released and the qstr returned;
// else NX_OBJ_NULL, with *hash the text's hash if it was computed (or 0).
static nx_obj_t vstr_to_interned_or_null(vstr_t *vstr, size_t *hash) {
    *hash = 0;
    if (vstr->len > NX_QSTR_MAX_LEN) {
        return NX_OBJ_NULL;
    }
    *hash = qstr_compute_hash((const uint8_t *)vstr->buf, vstr->len);
    qstr q = qstr_find_strn_hashed(vstr->buf, vstr->len, *hash);
    if (q == NX_QSTRnull) {
        return NX_OBJ_NULL;
    }
    vstr_clear(vstr);
    vstr->buf = NULL;
    vstr->alloc = 0;
    vstr->len = 0;
    return NX_OBJ_NEW_QSTR(q);
}

nx_obj_t nx_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    size_t hash;
    nx_obj_t q = vstr_to_interned_or_null(vstr, &hash);
    if (q != NX_OBJ_NULL) {
        return q;
    }
    size_t len = vstr->len;
    return new_str_record(&nx_type_str, vstr_take_buffer(vstr), len, hash);
}

nx_obj_t nx_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!unicode_encoding_check(NX_ENCODING_UTF8, (const uint8_t *)vstr->buf, vstr->len)) {
        nx_raise_msg(&nx_type_UnicodeError, NULL);
    }
    return nx_obj_new_str_from_utf8_vstr(vstr);
}

nx_obj_t nx_obj_new_bytes_from_vstr(vstr_t *vstr) {
    if (vstr->len == 0) {
        // Empty contents need no buffer of their own, so an owned one is released and the shared
        // empty object returned. A fixed buffer is only let go of.
        if (!vstr->fixed_buf) {
            vstr_clear(vstr);
        }
        vstr->buf = NULL;
        vstr->alloc = 0;
        return nx_const_empty_bytes;
    }
    size_t len = vstr->len;
    return nx_obj_new_str_from_buffer(&nx_type_bytes, vstr_take_buffer(vstr), len);
}

nx_obj_t nx_obj_new_str_type_from_vstr(const nx_obj_type_t *type, vstr_t *vstr) {
    if (type == &nx_type_str) {
        return nx_obj_new_str_from_vstr(vstr);
    }
    if (type == &nx_type_bytearray) {
        size_t len = vstr->len;
        // A bytearray over a fixed buffer copies it, since the caller may reuse that memory.
        // Otherwise the block moves to the bytearray without a copy and the vstr is emptied, so
        // that two owners never hold it.
        if (vstr->fixed_buf) {
            return nx_obj_new_bytearray(len, vstr->buf);
        }
        void *buf = vstr->buf;
        vstr->buf = NULL;
        vstr->alloc = 0;
        vstr->len = 0;
        return nx_obj_new_bytearray_by_ref(len, buf);
    }
    return nx_obj_new_bytes_from_vstr(vstr);
}

// ---- Printing -------------------------------------------------------------------------

// Quote: single unless the text holds a single quote and no double quote.
static char choose_quote(const uint8_t *data, size_t len) {
    bool has_single = memchr(data, '\'', len) != NULL;
    bool has_double = memchr(data, '"', len) != NULL;
    // So it's prints as "it's", while a text with both kinds of quote keeps single quotes and has
    // its inner single quotes escaped.
    return (has_single && !has_double) ? '"' : '\'';
}

// Works byte by byte. With is_bytes set, values from 0x80 up become \x escapes, so 0xe9 prints as
// \xe9; without it they go out unchanged, which keeps multi-byte characters whole.
void nx_str_print_quoted(const nx_print_t *print, const uint8_t *str_data, size_t str_len, bool is_bytes) {
    char quote = choose_quote(str_data, str_len);
    nx_printf(print, "%c", quote);
    for (const uint8_t *s = str_data, *top = str_data + str_len; s < top; s++) {
        uint8_t c = *s;
        // Tested before the printable range, which also contains the quote and the backslash and
        // would let them through unescaped.
        if (c == quote || c == '\\') {
            nx_printf(print, "\\%c", c);
        } else if (c >= 0x20 && c != 0x7f && (c < 0x80 || !is_bytes)) {
            nx_print_strn(print, (const char *)s, 1, 0, ' ', 0);
        } else if (c == '\n') {
            nx_print_str(print, "\\n");
        } else if (c == '\r') {
            nx_print_str(print, "\\r");
        } else if (c == '\t') {
            nx_print_str(print, "\\t");
        } else {
            nx_printf(print, "\\x%02x", c);
        }
    }
    nx_printf(print, "%c", quote);
}

void nx_str_print_json(const nx_print_t *print, const uint8_t *str_data, size_t str_len) {
    print->print_strn(print->data, "\"", 1);
    // Runs of bytes that need no escape go out at once.
    const uint8_t *run = str_data;
    const uint8_t *end = str_data + str_len;
    for (const uint8_t *p = str_data; p < end; ++p) {
        uint8_t c = *p;
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        if (p > run) {
            print->print_strn(print->data, (const char *)run, (size_t)(p - run));
        }
        run = p + 1;
        if (c == '"' || c == '\\') {
            nx_printf(print, "\\%c", c);
        } else if (c == '\n') {
            nx_print_str(print, "\\n");
        } else if (c == '\r') {
            nx_print_str(print, "\\r");
        } else if (c == '\t') {
            nx_print_str(print, "\\t");
        } else {
            nx_printf(print, "\\u%04x", c);
        }
    }
    if (end > run) {
        print->print_strn(print->data, (const char *)run, (size_t)(end - run));
    }
    print->print_strn(print->data, "\"", 1);
}

// The repr of a str, code point by code point.
static void uni_print_quoted(const nx_print_t *print, const uint8_t *data, size_t len) {
    char quote = choose_quote(data, len);
    nx_printf(print, "%c", quote);
    for (const uint8_t *s = data, *top = data + len; s < top;) {
        const uint8_t *next = utf8_next_char(s);
        // Keeps the step within the text should the last sequence seem to run past its end;
        // otherwise the print below would read beyond the data.
        if (next > top) {
            next = top;
        }
        unichar c = utf8_get_char(s);
        if (c == (unichar)quote || c == '\\') {
            nx_printf(print, "\\%c", (int)c);
        } else if (c == '\t') {
            nx_print_str(print, "\\t");
        } else if (c == '\n') {
            nx_print_str(print, "\\n");
        } else if (c == '\r') {
            // Besides the control characters this catches the no-break space U+00A0 and the soft
            // hyphen U+00AD, which could not be told from a plain space or seen at all in a repr.
            nx_print_str(print, "\\r");
        } else if (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
            // Earlier branches have removed the controls, the quote and the backslash, so what is
            // left here is plain one-byte ASCII.
            nx_printf(print, "\\x%02x", (unsigned)c);
        } else if (c < 0x7f) {
            nx_print_strn(print, (const char *)s, 1, 0, ' ', 0);
        } else if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff ||
                   (c >= 0xd800 && c <= 0xdfff)) {
            nx_printf(print, "\\u%04x", (unsigned)c);
        } else if (c == 0x1ffff || c > 0x10ffff) {
            nx_printf(print, "\\U%08x", (unsigned)c);
        } else {
            nx_print_strn(print, (const char *)s, next - s, 0, ' ', 0);
        }
        s = next;
    }
    nx_printf(print, "%c", quote);
}

static void uni_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    size_t len;
    const uint8_t *data = (const uint8_t *)nx_obj_str_get_data_no_check(self_in, &len);
    // The subclass bit can be combined with the print kind, so it is masked off before the kind is
    // compared for equality.
    kind = (nx_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    if (kind == PRINT_STR) {
        nx_print_strn(print, (const char *)data, len, 0, ' ', 0);
    } else if (kind == PRINT_JSON) {
        nx_str_print_json(print, data, len);
    } else {
        // Kinds other than PRINT_STR and PRINT_JSON end here, PRINT_RAW included, so a str gives
        // its quoted repr for them.
        uni_print_quoted(print, data, len);
    }
}

static void str_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    size_t len;
    const uint8_t *data = (const uint8_t *)nx_obj_str_get_data_no_check(self_in, &len);
    kind = (nx_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    if (kind == PRINT_JSON) {
        nx_str_print_json(print, data, len);
    } else if (kind == PRINT_RAW) {
        nx_print_strn(print, (const char *)data, len, 0, ' ', 0);
    } else {
        // PRINT_STR also lands here, so str() of a bytes object shows the b prefix and quotes;
        // only PRINT_RAW writes the bare bytes.
        nx_print_str(print, "b");
        nx_str_print_quoted(print, data, len, true);
    }
}

// ---- Unary operations ---------------------------------------------------------------------

nx_obj_t nx_obj_str_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    size_t len;
    const char *data = nx_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(len != 0);
        case NX_UNARY_OP_LEN:
            if (nx_obj_get_type(self_in) != &nx_type_str) {
                return NX_OBJ_NEW_SMALL_INT(len);
            }
            return NX_OBJ_NEW_SMALL_INT(nx_obj_str_charlen(self_in, (const uint8_t *)data, len));
        case NX_UNARY_OP_HASH:
            return NX_OBJ_NEW_SMALL_INT(nx_obj_str_get_hash(self_in));
        default:
            return NX_OBJ_NULL;
    }
}

// ---- Search and comparison ------------------------------------------------------------------

const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen, int direction) {
    if (nlen > hlen) {
        return NULL;
    }
    if (nlen == 0) {
        return direction > 0 ? haystack : haystack + hlen;
    }
    // Candidates are the offsets holding the needle's first byte; only
    // there are the remaining bytes compared.
    size_t last = hlen - nlen;
    uint8_t first = needle[0];
    if (direction > 0) {
        const uint8_t *p = haystack;
        const uint8_t *stop = haystack + last + 1;
        while ((p = (const uint8_t *)memchr(p, first, (size_t)(stop - p))) != NULL) {
            if (memcmp(p + 1, needle + 1, nlen - 1) == 0) {
                return p;
            }
            if (++p == stop) {
                break;
            }
        }
    } else {
        for (size_t i = last + 1; i-- > 0;) {
            if (haystack[i] == first && memcmp(haystack + i + 1, needle + 1, nlen - 1) == 0) {
                return haystack + i;
            }
        }
    }
    return NULL;
}

// ---- Binary operations ------------------------------------------------------------------

// Text repeated n times (n >= 1), with the length overflow-checked.
static nx_obj_t str_repeat(const nx_obj_type_t *type, const uint8_t *data, size_t len, nx_int_t n) {
    size_t total = nx_seq_multiply_len(len, (size_t)n);
    if (total == 0) {
        return nx_obj_new_str_empty_of_type(type);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    nx_seq_multiply(data, 1, len, (size_t)n, vstr.buf);
    return type == &nx_type_str ? nx_obj_new_str_from_utf8_vstr(&vstr) : nx_obj_new_str_type_from_vstr(type, &vstr);
}

nx_obj_t nx_obj_str_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    const nx_obj_type_t *lhs_type = nx_obj_get_type(lhs_in);
    size_t lhs_len;
    const uint8_t *lhs_data = (const uint8_t *)nx_obj_str_get_data_no_check(lhs_in, &lhs_len);

    if (op == NX_BINARY_OP_MODULO || op == NX_BINARY_OP_INPLACE_MODULO) {
        return nx_obj_str_modulo(lhs_in, rhs_in);
    }
    if (op == NX_BINARY_OP_MULTIPLY || op == NX_BINARY_OP_INPLACE_MULTIPLY) {
        nx_int_t n;
        if (nx_obj_is_float(rhs_in) || !nx_obj_get_int_maybe(rhs_in, &n)) {
            return NX_OBJ_NULL;
        }
        if (n < 1) {
            return nx_obj_new_str_empty_of_type(lhs_type);
        }
        return str_repeat(lhs_type, lhs_data, lhs_len, n);
    }

    // The right operand as bytes.
    const uint8_t *rhs_data;
    size_t rhs_len;
    bool rhs_same = nx_obj_is_str_or_bytes(rhs_in) && nx_obj_get_type(rhs_in) == lhs_type;
    if (rhs_same) {
        rhs_data = (const uint8_t *)nx_obj_str_get_data_no_check(rhs_in, &rhs_len);
    } else if (lhs_type == &nx_type_bytes) {
        nx_buffer_info_t bufinfo;
        if (!nx_get_buffer(rhs_in, &bufinfo, NX_BUFFER_READ)) {
            return NX_OBJ_NULL;
        }
        rhs_data = (const uint8_t *)bufinfo.buf;
        rhs_len = bufinfo.len;
    } else {
        if (op == NX_BINARY_OP_CONTAINS) {
            // An instance of a class derived from str looks for its text.
            nx_obj_t native = nx_obj_cast_to_native_base(rhs_in, NX_OBJ_FROM_PTR(lhs_type));
            if (native == NX_OBJ_NULL || native == rhs_in || nx_obj_get_type(native) != lhs_type) {
                nx_obj_str_bad_implicit_conversion(rhs_in);
            }
            size_t native_len;
            const uint8_t *native_data = (const uint8_t *)nx_obj_str_get_data_no_check(native, &native_len);
            return nx_obj_new_bool(find_subbytes(lhs_data, lhs_len, native_data, native_len, 1) != NULL);
        }
        return NX_OBJ_NULL;
    }

    switch (op) {
        case NX_BINARY_OP_ADD:
        case NX_BINARY_OP_INPLACE_ADD: {
            // Either side may be given back only when it is an immutable
            // string of the result's type.
            if (lhs_len == 0 && rhs_same) {
                return rhs_in;
            }
            if (rhs_len == 0) {
                return lhs_in;
            }
            vstr_t vstr;
            vstr_init_len(&vstr, nx_size_add(lhs_len, rhs_len));
            memcpy(vstr.buf, lhs_data, lhs_len);
            memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
            // Two valid texts joined are valid.
            if (lhs_type == &nx_type_str) {
                return nx_obj_new_str_from_utf8_vstr(&vstr);
            }
            return nx_obj_new_str_type_from_vstr(lhs_type, &vstr);
        }
        case NX_BINARY_OP_CONTAINS:
            return nx_obj_new_bool(find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != NULL);
        case NX_BINARY_OP_EQUAL:
            if (rhs_same) {
                return nx_obj_new_bool(nx_obj_str_equal(lhs_in, rhs_in));
            }
            return nx_obj_new_bool(nx_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        case NX_BINARY_OP_LESS:
        case NX_BINARY_OP_LESS_EQUAL:
        case NX_BINARY_OP_MORE:
        case NX_BINARY_OP_MORE_EQUAL:
            return nx_obj_new_bool(nx_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return NX_OBJ_NULL;
    }
}

// ---- Code-point positions ----------------------------------------------------------------

// The str object of a str value, or NULL for a qstr.
static inline nx_obj_str_t *str_record(nx_obj_t str) {
    return nx_obj_is_obj(str) ? (nx_obj_str_t *)NX_OBJ_TO_PTR(str) : NULL;
}

size_t nx_obj_str_charlen(nx_obj_t str, const uint8_t *data, size_t len) {
    nx_obj_str_t *o = str_record(str);
    if (o != NULL && o->charlen_known) {
        return o->charlen == NX_OBJ_STR_CHARLEN_ASCII ? o->len : o->charlen;
    }
    const nx_str_pos_cache_t *cache = &NX_STATE_VM(str_pos_cache);
    if (cache->str == str) {
        return cache->charlen;
    }
    size_t n = utf8_charlen(data, len);
    // Kept in heap objects; a constant in the image is counted each time
    // (an interned string is at most NX_QSTR_MAX_LEN bytes).
    if (o != NULL && (n == len || n <= NX_OBJ_STR_CHARLEN_MAX) && gc_ptr_on_heap(o)) {
        assert(o->base.type == &nx_type_str);
        o->charlen = n == len ? NX_OBJ_STR_CHARLEN_ASCII : n;
        o->charlen_known = 1;
    }
    return n;
}

// Distance between two positions.
static inline size_t pos_distance(size_t a, size_t b) {
    return a > b ? a - b : b - a;
}

// The known position of str nearest to code point ci or byte b (the one of
// them not SIZE_MAX): its start, its end, or the one last looked up in it.
static void nearest_known_pos(nx_obj_t str, size_t len, size_t charlen, size_t ci, size_t b, size_t *from_c,
                              size_t *from_b) {
    bool by_char = ci != SIZE_MAX;
    size_t target = by_char ? ci : b;
    size_t span = by_char ? charlen : len;
    if (target <= span / 2) {
        *from_c = 0;
        *from_b = 0;
    } else {
        *from_c = charlen;
        *from_b = len;
    }
    const nx_str_pos_cache_t *cache = &NX_STATE_VM(str_pos_cache);
    if (cache->str == str) {
        size_t cached = by_char ? cache->char_pos : cache->byte_pos;
        if (pos_distance(cached, target) < pos_distance(by_char ? *from_c : *from_b, target)) {
            *from_c = cache->char_pos;
            *from_b = cache->byte_pos;
        }
    }
}

static void remember_pos(nx_obj_t str, size_t charlen, size_t ci, size_t b) {
    nx_str_pos_cache_t *cache = &NX_STATE_VM(str_pos_cache);
    cache->str = str;
    cache->charlen = charlen;
    cache->char_pos = ci;
    cache->byte_pos = b;
}

// nx_str_char_to_byte for a str of charlen code points.
static size_t char_to_byte(nx_obj_t str, const uint8_t *data, size_t len, size_t charlen, size_t ci) {
    assert(ci <= charlen);
    if (charlen == len) {
        return ci;  // ASCII: one byte per code point
    }
    size_t from_c, from_b;
    nearest_known_pos(str, len, charlen, ci, SIZE_MAX, &from_c, &from_b);
    const uint8_t *p = ci >= from_c ? utf8_skip_chars(data + from_b, data + len, ci - from_c)
                                    : utf8_skip_chars_back(data, data + from_b, from_c - ci);
    size_t b = (size_t)(p - data);
    remember_pos(str, charlen, ci, b);
    return b;
}

size_t nx_str_char_to_byte(nx_obj_t str, const uint8_t *data, size_t len, size_t ci) {
    return char_to_byte(str, data, len, nx_obj_str_charlen(str, data, len), ci);
}

size_t nx_str_byte_to_char(nx_obj_t str, const uint8_t *data, size_t len, size_t b) {
    size_t charlen = nx_obj_str_charlen(str, data, len);
    assert(b <= len);
    if (charlen == len) {
        return b;
    }
    size_t from_c, from_b;
    nearest_known_pos(str, len, charlen, SIZE_MAX, b, &from_c, &from_b);
    size_t ci = b >= from_b ? from_c + utf8_charlen(data + from_b, b - from_b)
                            : from_c - utf8_charlen(data + b, from_b - b);
    remember_pos(str, charlen, ci, b);
    return ci;
}

// ---- Indexing ---------------------------------------------------------------------------

const uint8_t *str_index_to_ptr(const nx_obj_type_t *type, nx_obj_t self, const uint8_t *self_data, size_t self_len,
                                nx_obj_t index, bool is_slice) {
    if (type != &nx_type_str) {
        return self_data + nx_get_index(type, self_len, index, is_slice);
    }
    nx_int_t i;
    if (nx_obj_is_small_int(index)) {
        i = NX_OBJ_SMALL_INT_VALUE(index);
    } else if (nx_obj_is_float(index) || !nx_obj_get_int_maybe(index, &i)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("string indices must be integers, not %s"), nx_obj_get_type_str(index));
    }
    size_t charlen = nx_obj_str_charlen(self, self_data, self_len);
    size_t ci;
    if (i < 0) {
        // -i cannot overflow as unsigned, and a count never exceeds the
        // largest int.
        size_t back = (size_t)0 - (size_t)i;
        if (back > charlen) {
            if (is_slice) {
                return self_data;
            }
            nx_raise_IndexError(NX_ERROR_TEXT("string index out of range"));
        }
        ci = charlen - back;
    } else {
        ci = (size_t)i;
        if (ci >= charlen && (!is_slice || ci > charlen)) {
            if (is_slice) {
                return self_data + self_len;
            }
            nx_raise_IndexError(NX_ERROR_TEXT("string index out of range"));
        }
    }
    return self_data + char_to_byte(self, self_data, self_len, charlen, ci);
}

// Start and end of a step-1 slice of a str, by code points; false when the
// step is anything else.
static bool str_slice_bounds(nx_obj_t self, const uint8_t *data, size_t len, nx_obj_t index, const uint8_t **start,
                             const uint8_t **stop) {
    nx_obj_slice_t *slice = (nx_obj_slice_t *)NX_OBJ_TO_PTR(index);
    if (slice->step != nx_const_none && slice->step != NX_OBJ_NEW_SMALL_INT(1)) {
        return false;
    }
    *start = slice->start == nx_const_none ? data
                                           : str_index_to_ptr(&nx_type_str, self, data, len, slice->start, true);
    *stop = slice->stop == nx_const_none ? data + len
                                         : str_index_to_ptr(&nx_type_str, self, data, len, slice->stop, true);
    if (*stop < *start) {
        *stop = *start;
    }
    return true;
}

static nx_obj_t str_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    if (value != NX_OBJ_SENTINEL) {
        return NX_OBJ_NULL;  // strings never change
    }
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    size_t len;
    const uint8_t *data = (const uint8_t *)nx_obj_str_get_data_no_check(self_in, &len);
    if (nx_obj_is_slice(index)) {
        if (type == &nx_type_str) {
            const uint8_t *start, *stop;
            if (!str_slice_bounds(self_in, data, len, index, &start, &stop)) {
                nx_raise_NotImplementedError(NX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
            }
            return new_str_from_valid((const char *)start, stop - start);
        }
        nx_bound_slice_t bound;
        if (!nx_seq_get_fast_slice_indexes(len, index, &bound)) {
            nx_raise_NotImplementedError(NX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        return nx_obj_new_bytes(data + bound.start, (size_t)(bound.stop - bound.start));
    }
    if (type == &nx_type_str) {
        const uint8_t *s = str_index_to_ptr(type, self_in, data, len, index, false);
        const uint8_t *next = utf8_next_char(s);
        if (next > data + len) {
            next = data + len;
        }
        return nx_obj_new_str_via_qstr((const char *)s, next - s);
    }
    size_t i = nx_get_index(type, len, index, false);
    return NX_OBJ_NEW_SMALL_INT(data[i]);
}

// ---- Iteration -----------------------------------------------------------------------------

// Both iterators live in the caller's iteration buffer under the
// polymorphic iterator type: the string and the next byte position.
static nx_obj_t str_it_iternext(nx_obj_t self_in) {
    nx_obj_seq_it_t *self = (nx_obj_seq_it_t *)NX_OBJ_TO_PTR(self_in);
    size_t len;
    const uint8_t *data = (const uint8_t *)nx_obj_str_get_data_no_check(self->seq, &len);
    // cur is a byte offset, not a character count. It moves by the width of each character, so a
    // full pass is linear instead of rescanning from the start as indexing does.
    if (self->cur >= len) {
        return NX_OBJ_STOP_ITERATION;
    }
    const uint8_t *s = data + self->cur;
    const uint8_t *next = utf8_next_char(s);
    if (next > data + len) {
        next = data + len;
    }
    self->cur = next - data;
    return nx_obj_new_str_via_qstr((const char *)s, next - s);
}

static nx_obj_t bytes_it_iternext(nx_obj_t self_in) {
    nx_obj_seq_it_t *self = (nx_obj_seq_it_t *)NX_OBJ_TO_PTR(self_in);
    size_t len;
    const uint8_t *data = (const uint8_t *)nx_obj_str_get_data_no_check(self->seq, &len);
    if (self->cur >= len) {
        return NX_OBJ_STOP_ITERATION;
    }
    // One byte per step, returned as an integer from 0 to 255.
    return NX_OBJ_NEW_SMALL_INT(data[self->cur++]);
}

static nx_obj_t new_str_it(nx_iternext_fun_t iternext, nx_obj_t str, nx_obj_iter_buf_t *iter_buf) {
    // Callers that have no buffer to lend get an iterator on the heap. A lent buffer must outlive
    // the iterator, because the state is written straight into it.
    if (iter_buf == NULL) {
        iter_buf = m_new_obj(nx_obj_iter_buf_t);
    }
    nx_obj_seq_it_t *o = (nx_obj_seq_it_t *)iter_buf;
    // Both string iterators share this type, and the iternext stored in the object decides whether
    // it yields characters or integers.
    o->base.type = &nx_type_polymorph_iter;
    o->iternext = iternext;
    o->seq = str;
    o->cur = 0;
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_str_iterator(nx_obj_t str, nx_obj_iter_buf_t *iter_buf) {
    return new_str_it(str_it_iternext, str, iter_buf);
}

nx_obj_t nx_obj_new_bytes_iterator(nx_obj_t str, nx_obj_iter_buf_t *iter_buf) {
    return new_str_it(bytes_it_iternext, str, iter_buf);
}

// ---- Constructors ----------------------------------------------------------------------------

static void raise_kw_unimpl(void) {
    nx_raise_TypeError(NX_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

// NX_ENCODING_UTF8 or NX_ENCODING_ASCII for an encoding name.
static int parse_encoding(nx_obj_t enc) {
    if (!nx_obj_is_str(enc)) {
        nx_obj_str_bad_implicit_conversion(enc);
    }
    size_t len;
    const char *name = nx_obj_str_get_data_no_check(enc, &len);
    static const char *const utf8_names[] = {"utf-8", "UTF-8", "utf8"};
    for (const char *n : utf8_names) {
        // The length is compared first, so a name that merely starts with a known one does not
        // match. Only these exact spellings are accepted: "Utf-8" ends in the LookupError.
        if (len == strlen(n) && memcmp(name, n, len) == 0) {
            return NX_ENCODING_UTF8;
        }
    }
    if (len == 5 && memcmp(name, "ascii", 5) == 0) {
        return NX_ENCODING_ASCII;
    }
    nx_raise_msg_varg(&nx_type_LookupError, NX_ERROR_TEXT("unknown encoding: %q"), (unsigned)nx_obj_str_get_qstr(enc));
}

nx_obj_t nx_obj_str_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        raise_kw_unimpl();
    }
    // The third argument, the error mode, is accepted but not used below: bytes that fail the
    // check raise whatever it says.
    nx_arg_check_num(n_args, 0, 0, 3, false);
    if (n_args == 0) {
        return NX_OBJ_NEW_QSTR(NX_QSTR_);
    }
    if (n_args == 1) {
        // An existing str is immutable and can be returned as it is, without a copy.
        if (nx_obj_is_str(args[0])) {
            return args[0];
        }
        vstr_t vstr;
        nx_print_t print;
        vstr_init_print(&vstr, 16, &print);
        // With one argument the object is printed into a growing buffer. Its printer may emit
        // arbitrary bytes, so the result goes through the validating constructor.
        nx_obj_print_helper(&print, args[0], PRINT_STR);
        return nx_obj_new_str_from_vstr(&vstr);
    }
    int encoding = parse_encoding(args[1]);
    nx_obj_t src = args[0];
    if (nx_obj_is_exact_type(src, &nx_type_bytes)) {
        nx_obj_str_t *b = (nx_obj_str_t *)NX_OBJ_TO_PTR(src);
        // ASCII is a subset of UTF-8, so passing the check for either encoding makes the bytes fit
        // to be a str.
        if (!unicode_encoding_check(encoding, b->data, b->len)) {
            nx_raise_msg(&nx_type_UnicodeError, NULL);
        }
        // Prefers an existing interned string over allocating a record.
        if (b->len <= NX_QSTR_MAX_LEN) {
            qstr q = qstr_find_strn((const char *)b->data, b->len);
            if (q != NX_QSTRnull) {
                return NX_OBJ_NEW_QSTR(q);
            }
        }
        // The bytes never change: the new str shares them.
        nx_obj_str_t *o = nx_obj_malloc(nx_obj_str_t, &nx_type_str);
        o->data = b->data;
        o->len = b->len;
        o->hash = b->hash != 0 ? b->hash : qstr_compute_hash(b->data, b->len);
        return NX_OBJ_FROM_PTR(o);
    }
    nx_buffer_info_t bufinfo;
    // Other sources, such as a bytearray, may change later, so their contents are copied rather
    // than shared.
    nx_get_buffer_raise(src, &bufinfo, NX_BUFFER_READ);
    if (!unicode_encoding_check(encoding, (const uint8_t *)bufinfo.buf, bufinfo.len)) {
        nx_raise_msg(&nx_type_UnicodeError, NULL);
    }
    return new_str_from_valid((const char *)bufinfo.buf, bufinfo.len);
}

static nx_obj_t bytes_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        raise_kw_unimpl();
    }
    if (n_args == 0) {
        return nx_const_empty_bytes;
    }
    nx_obj_t src = args[0];
    if (nx_obj_is_str(src)) {
        if (n_args < 2 || n_args > 3) {
            nx_raise_TypeError(NX_ERROR_TEXT("string argument without an encoding"));
        }
        int encoding = parse_encoding(args[1]);
        size_t len;
        const uint8_t *data = (const uint8_t *)nx_obj_str_get_data_no_check(src, &len);
        if (encoding == NX_ENCODING_ASCII && !unicode_encoding_check(NX_ENCODING_ASCII, data, len)) {
            nx_raise_msg(&nx_type_UnicodeError, NULL);
        }
        if (len == 0) {
            return nx_const_empty_bytes;
        }
        // The text never changes: the bytes share it (and its hash).
        nx_obj_str_t *o = nx_obj_malloc(nx_obj_str_t, &nx_type_bytes);
        o->data = data;
        o->len = len;
        o->hash = nx_obj_str_get_hash(src);
        return NX_OBJ_FROM_PTR(o);
    }
    if (n_args != 1) {
        nx_raise_TypeError(NX_ERROR_TEXT("wrong number of arguments"));
    }
    if (nx_obj_is_int(src) || nx_obj_is_bool(src)) {
        // A count of zero bytes, small or big: beyond the machine word the
        // conversion overflows, a representable count too large for the heap
        // fails in the allocator.
        nx_int_t n = nx_obj_get_int(src);
        if (n < 0) {
            nx_raise_msg(&nx_type_ValueError, NULL);
        }
        return n == 0 ? nx_const_empty_bytes : nx_obj_new_bytes_of_zeros((size_t)n);
    }
    if (nx_obj_is_exact_type(src, &nx_type_bytes)) {
        return src;
    }
    nx_obj_t dest[2];
    nx_load_method_maybe(src, NX_QSTR___bytes__, dest);
    if (dest[0] != NX_OBJ_NULL) {
        return nx_call_method_n_kw(0, 0, dest);
    }
    nx_buffer_info_t bufinfo;
    if (nx_get_buffer(src, &bufinfo, NX_BUFFER_READ)) {
        return nx_obj_new_bytes((const uint8_t *)bufinfo.buf, bufinfo.len);
    }
    // Any other iterable of integers 0-255.
    size_t hint = 16;
    nx_obj_t len_in = nx_obj_len_maybe(src);
    if (len_in != NX_OBJ_NULL && nx_obj_is_small_int(len_in) && NX_OBJ_SMALL_INT_VALUE(len_in) >= 0) {
        hint = (size_t)NX_OBJ_SMALL_INT_VALUE(len_in);
    }
    vstr_t vstr;
    vstr_init(&vstr, hint);
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable = nx_getiter(src, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
        nx_int_t v = nx_obj_get_int(item);
        if (v < 0 || v > 255) {
            nx_raise_ValueError(NX_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, (uint8_t)v);
    }
    return nx_obj_new_bytes_from_vstr(&vstr);
}

// ---- Type records ---------------------------------------------------------------------------

NX_DEFINE_CONST_OBJ_TYPE(nx_type_str, NX_QSTR_str, NX_TYPE_FLAG_PRINT_JSON, make_new, nx_obj_str_make_new, print,
                         uni_print, unary_op, nx_obj_str_unary_op, binary_op, nx_obj_str_binary_op, subscr, str_subscr,
                         iter, nx_obj_new_str_iterator, buffer, nx_obj_str_get_buffer, locals_dict,
                         &nx_obj_str_locals_dict);

// str and bytes share their operators, subscripting and buffer access, which tell the two apart by
// object type. They differ in constructor, printer, iterator and method table.
NX_DEFINE_CONST_OBJ_TYPE(nx_type_bytes, NX_QSTR_bytes, NX_TYPE_FLAG_NONE, make_new, bytes_make_new, print, str_print,
                         unary_op, nx_obj_str_unary_op, binary_op, nx_obj_str_binary_op, subscr, str_subscr, iter,
                         nx_obj_new_bytes_iterator, buffer, nx_obj_str_get_buffer, locals_dict,
                         &nx_obj_bytes_locals_dict);

const nx_obj_str_t nx_const_empty_bytes_obj = {{&nx_type_bytes}, 5, 0, 0, 0, (const uint8_t *)""};
