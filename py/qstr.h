// Interned strings: each distinct byte string is stored once and named by a
// small number, the qstr. Constant pools are generated at build time; pools
// made at run time live in the collected heap of one interpreter instance.
#pragma once

#include "py/misc.h"

typedef size_t qstr;
typedef uint16_t qstr_short_t;
// Hashes are 16 bits wide: dicts of thousands of str keys need that many
// home slots (8 bits would chain every key behind one of 255 values).
typedef uint16_t qstr_hash_t;
typedef uint8_t qstr_len_t;
typedef uint16_t qstr_offset_t;

// The generated constants: NX_QSTRnull (0), NX_QSTR_ (1, the empty string),
// NX_QSTR_<name> for every constant interned string, NX_QSTRnumber_of.
#include "genhdr/qstrdefs.generated.h"

// Largest qstr number that may be issued: it must fit the 16-bit fields of
// type records and compiled code (and so also the 19-bit field of a word).
#define NX_QSTR_LAST ((qstr)0xffff)
// Longest string that can be interned.
#define NX_QSTR_MAX_LEN (255)

typedef struct _qstr_pool_t {
    const struct _qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    const qstr_hash_t *hashes;
    const qstr_len_t *lengths;
    const char *blob;
    const qstr_offset_t *offsets;
    const char *qstrs[];
} qstr_pool_t;

extern const qstr_pool_t nx_qstr_const_pool;         // 0 .. 216, fixed order
extern const qstr_pool_t nx_qstr_main_const_pool;    // 217 .. NX_QSTRnumber_of - 1, sorted
// Index of the static pool by the low byte of the hash: the entries whose
// hash has low byte b are nx_qstr_const_pool_bucket[start[b] .. start[b + 1]).
extern const uint8_t nx_qstr_const_pool_bucket_start[257];
extern const uint8_t nx_qstr_const_pool_bucket[];
// The same index of the main pool (entry numbers within the pool).
extern const uint16_t nx_qstr_main_const_pool_bucket_start[257];
extern const uint16_t nx_qstr_main_const_pool_bucket[];

void qstr_init(void);
void qstr_reset(void);

size_t qstr_compute_hash(const uint8_t *data, size_t len);
qstr qstr_find_strn(const char *str, size_t str_len);  // 0 if not found
// The same for a caller that has the text's hash (qstr_compute_hash) already.
qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t hash);
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);

size_t qstr_hash(qstr q);
// The same, read straight from the constant pools' tables for constant
// qstrs (the hot case: names in programs and built-in tables).
static inline size_t qstr_hash_fast(qstr q) {
    if (q < nx_qstr_main_const_pool.total_prev_len) {
        return nx_qstr_const_pool.hashes[q];
    }
    if (q < NX_QSTRnumber_of) {
        return nx_qstr_main_const_pool.hashes[q - nx_qstr_main_const_pool.total_prev_len];
    }
    return qstr_hash(q);
}
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const char *qstr_data(qstr q, size_t *len);

// Statistics over the run-time pools (for tests and gc.mem_info-like reports).
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes);
