// Small shared pieces: the allocation front end, overflow-checked size
// arithmetic, the growable byte buffer and character helpers.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <string.h>

#include "py/nxconfig.h"

// ---- Overflow-checked sizes ------------------------------------------------

// a * b + c, or SIZE_MAX when the result does not fit a size_t. Every size
// computation that could wrap goes through here; SIZE_MAX never fits in RAM,
// so the allocation that follows fails cleanly with MemoryError.
static inline size_t nx_size_mul_add(size_t a, size_t b, size_t c) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r) || __builtin_add_overflow(r, c, &r)) {
        return SIZE_MAX;
    }
    return r;
}
static inline size_t nx_size_add(size_t a, size_t b) {
    return nx_size_mul_add(a, 1, b);
}

// ---- Allocation front end (collected heap) ---------------------------------

#define M_MALLOC_ENSURE_ZEROED (1)
#define M_MALLOC_RAISE_ERROR (2)
#define M_MALLOC_COLLECT (4)
#define M_MALLOC_WITH_FINALISER (8)
// Only from the heap as it is (after a collection): no new area is taken.
#define M_MALLOC_NO_GROW (16)

void *m_malloc_helper(size_t num_bytes, uint8_t flags);
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
// Scratch memory a faster method may use in place of one that needs none:
// null, rather than a larger heap, when the heap has no room after a
// collection. scanned: the contents are scanned for pointers.
void *m_malloc_scratch_maybe(size_t num_bytes, bool scanned);
void *m_malloc_with_finaliser(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
NX_NORETURN void m_malloc_fail(size_t num_bytes);

// count * size + extra into *result for sizes computed from outside data
// (lengths read from a stream, repeat counts, buffer growth): false, with
// *result untouched, when count is negative or the size does not fit a
// size_t.
static inline bool nx_size_mul_add_checked(int64_t count, size_t size, size_t extra, size_t *result) {
    if (count < 0 || (uint64_t)count > SIZE_MAX) {
        return false;
    }
    size_t r;
    if (__builtin_mul_overflow((size_t)count, size, &r) || __builtin_add_overflow(r, extra, &r)) {
        return false;
    }
    *result = r;
    return true;
}
// The same, raising MemoryError when the size does not fit.
static inline size_t nx_size_mul_add_or_raise(int64_t count, size_t size, size_t extra) {
    size_t r;
    if (!nx_size_mul_add_checked(count, size, extra, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

// Copy and clear n pointer-sized words in a plain loop: calls pass a few
// words, and a call to memcpy or memset (which the compiler would make of a
// plain loop) costs more than it saves. The opaque pointer keeps the loop.
static inline void nx_copy_words(void **dst, void *const *src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        __asm__("" : "+r"(dst));
    }
}
static inline void nx_clear_words(void **dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = NULL;
        __asm__("" : "+r"(dst));
    }
}

#define m_new(type, num) ((type *)(m_malloc(nx_size_mul_add(sizeof(type), (num), 0))))
#define m_new0(type, num) m_new(type, num)
#define m_new_maybe(type, num) ((type *)(m_malloc_maybe(nx_size_mul_add(sizeof(type), (num), 0))))
#define m_new_obj(type) (m_new(type, 1))
#define m_new_obj_maybe(type) (m_new_maybe(type, 1))
#define m_new_obj_var(obj_type, var_field, var_type, var_num) \
    ((obj_type *)m_malloc(nx_size_mul_add(sizeof(var_type), (var_num), offsetof(obj_type, var_field))))
#define m_new_obj_var_maybe(obj_type, var_field, var_type, var_num) \
    ((obj_type *)m_malloc_maybe(nx_size_mul_add(sizeof(var_type), (var_num), offsetof(obj_type, var_field))))
#define m_renew(type, ptr, old_num, new_num) \
    ((type *)(m_realloc((ptr), nx_size_mul_add(sizeof(type), (new_num), 0))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move) \
    ((type *)(m_realloc_maybe((ptr), nx_size_mul_add(sizeof(type), (new_num), 0), (allow_move))))
#define m_del(type, ptr, num) ((void)(num), m_free(ptr))
#define m_del_obj(type, ptr) (m_del(type, ptr, 1))

// ---- Growable byte buffer --------------------------------------------------

typedef struct _vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
} vstr_t;

struct _nx_print_t;

// Expands to two declarations and a call, so it cannot be the lone body of an if or a loop. The
// bytes live in the enclosing block, so the contents must be used or copied before that block
// ends.
#define VSTR_FIXED(vstr, alloc) \
    vstr_t vstr;                \
    char vstr##_buf[(alloc)];   \
    vstr_init_fixed_buf(&vstr, (alloc), vstr##_buf);

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, struct _nx_print_t *print);
// The print-sink function that appends to the vstr_t given as its data.
void vstr_print_strn(void *data, const char *str, size_t len);
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
// Only the length is cleared; buf and alloc stay as they are, so the same storage can be filled
// again.
static inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
// Hands out the buffer as it is, without adding a terminator; pair it with vstr_len to know where
// the text ends.
static inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
static inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }
void vstr_hint_size(vstr_t *vstr, size_t size);
char *vstr_extend(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, uint8_t v);
void vstr_add_char(vstr_t *vstr, uint32_t chr);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len);
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);

// ---- Characters --------------------------------------------------------------

typedef uint32_t unichar;

#define NX_ENCODING_UTF8 (0)
#define NX_ENCODING_ASCII (1)

// Console control characters: what the line editor, the REPLs and input()
// return or act on.
#define CHAR_CTRL_A (1)  // raw REPL; start of line in the editor
#define CHAR_CTRL_B (2)  // friendly REPL
#define CHAR_CTRL_C (3)  // interrupt, cancel the line
#define CHAR_CTRL_D (4)  // end of input, soft reboot
#define CHAR_CTRL_E (5)  // paste mode; end of line in the editor
#define CHAR_CTRL_H (8)  // backspace
#define CHAR_CTRL_I (9)  // tab: completion
#define CHAR_CTRL_L (12)  // clear the screen
#define CHAR_ESC (27)  // starts an escape sequence
#define CHAR_DEL (127)  // backspace, as most terminals send it

unichar utf8_get_char(const uint8_t *s);
const uint8_t *utf8_next_char(const uint8_t *s);
size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr);
size_t utf8_charlen(const uint8_t *str, size_t len);
// The position n code points after s (a code-point start), or top when the
// text ends first.
const uint8_t *utf8_skip_chars(const uint8_t *s, const uint8_t *top, size_t n);
// The position n code points before s (a code-point start), or bottom.
const uint8_t *utf8_skip_chars_back(const uint8_t *bottom, const uint8_t *s, size_t n);
bool unicode_encoding_check(int encoding, const uint8_t *p, size_t len);
static inline bool utf8_is_cont_byte(uint8_t c) { return (c & 0xc0) == 0x80; }

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isalnum(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
nx_uint_t unichar_xdigit_value(unichar c);
