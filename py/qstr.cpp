// Interned strings: lookup, interning and access by number.
#include "py/qstr.h"

#include "py/gc.h"
#include "py/runtime.h"

// The run-time pool that held the last run-time qstr looked up by number
// (pools live as long as the interpreter instance; qstr_init forgets it).
static const qstr_pool_t *last_found_pool;

// A filter of the hashes of all run-time qstrs: a text whose hash's bit is
// clear is in no run-time pool, and its search goes to the constant pools
// at once (most texts looked up, split words and the like, are in none).
// It covers the qstrs below filter_next and is brought up to date from the
// pools themselves before each search, however they were added.
#define RUNTIME_HASH_FILTER_BITS (2048)
static uint32_t runtime_hash_filter[RUNTIME_HASH_FILTER_BITS / 32];
static size_t filter_next;

static void runtime_hash_filter_update(void) {
    const qstr_pool_t *newest = NX_STATE_VM(last_pool);
    size_t next = newest->total_prev_len + newest->len;
    for (const qstr_pool_t *pool = newest; pool != NULL && pool->total_prev_len + pool->len > filter_next;
         pool = pool->prev) {
        size_t from = filter_next > pool->total_prev_len ? filter_next - pool->total_prev_len : 0;
        for (size_t i = from; i < pool->len; i++) {
            size_t bit = pool->hashes[i] % RUNTIME_HASH_FILTER_BITS;
            runtime_hash_filter[bit / 32] |= 1u << (bit % 32);
        }
    }
    filter_next = next;
}

void qstr_init(void) {
    NX_STATE_VM(last_pool) = &nx_qstr_main_const_pool;
    last_found_pool = NULL;
    memset(runtime_hash_filter, 0, sizeof(runtime_hash_filter));
    filter_next = NX_QSTRnumber_of;
    NX_STATE_VM(qstr_last_chunk) = NULL;
    NX_STATE_VM(qstr_last_alloc) = 0;
    NX_STATE_VM(qstr_last_used) = 0;
    // The str position cache names a str of the instance before (a qstr
    // number or a heap object) that means nothing now.
    NX_STATE_VM(str_pos_cache).str = NX_OBJ_NULL;
}

// Frees nothing: the run-time pools and the chunk are merely forgotten, and numbers issued from
// them stop being valid.
void qstr_reset(void) {
    qstr_init();
}

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t hash = 5381;
    for (const uint8_t *top = data + len; data < top; data++) {
        hash = (hash * 33) ^ *data;
    }
    hash &= 0xffff;
    return hash == 0 ? 1 : hash;
}

// Texts in a blob lie back to back, each followed by one terminating byte, so offsets 10 and 14
// mean a length of 3. Reading offsets[i + 1] requires one more offset than there are entries.
static inline size_t entry_len(const qstr_pool_t *pool, size_t i) {
    return pool->blob != NULL ? (size_t)(pool->offsets[i + 1] - pool->offsets[i] - 1) : pool->lengths[i];
}

static inline const char *entry_str(const qstr_pool_t *pool, size_t i) {
    return pool->blob != NULL ? pool->blob + pool->offsets[i] : pool->qstrs[i];
}

// The pool that holds q, and q's index in it.
static const qstr_pool_t *find_qstr(qstr *q) {
    // The two constant pools sit at the end of the chain: go there directly.
    if (*q < NX_QSTRnumber_of) {
        const qstr_pool_t *pool = *q < nx_qstr_main_const_pool.total_prev_len ? &nx_qstr_const_pool : &nx_qstr_main_const_pool;
        *q -= pool->total_prev_len;
        return pool;
    }
    const qstr_pool_t *pool = last_found_pool;
    if (pool == NULL || *q < pool->total_prev_len || *q - pool->total_prev_len >= pool->len) {
        pool = NX_STATE_VM(last_pool);
        while (*q < pool->total_prev_len) {
            pool = pool->prev;
        }
        last_found_pool = pool;
    }
    *q -= pool->total_prev_len;
    NX_ASSERT(*q < pool->len);
    return pool;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return NX_QSTR_;
    }
    return qstr_find_strn_hashed(str, str_len, qstr_compute_hash((const uint8_t *)str, str_len));
}

qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t hash) {
    if (str_len == 0) {
        return NX_QSTR_;
    }
    const qstr_pool_t *first = NX_STATE_VM(last_pool);
    if (first->total_prev_len + first->len != filter_next) {
        runtime_hash_filter_update();
    }
    size_t bit = hash % RUNTIME_HASH_FILTER_BITS;
    if (!(runtime_hash_filter[bit / 32] & (1u << (bit % 32)))) {
        first = &nx_qstr_main_const_pool;
    }
    for (const qstr_pool_t *pool = first; pool != NULL; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        if (pool == &nx_qstr_const_pool) {
            // The constant pools have an index by the hash's low byte: only
            // the entries of that byte are compared.
            size_t b = hash & 0xff;
            for (size_t k = nx_qstr_const_pool_bucket_start[b]; k < nx_qstr_const_pool_bucket_start[b + 1]; k++) {
                size_t i = nx_qstr_const_pool_bucket[k];
                if (entry_len(pool, i) == str_len && memcmp(entry_str(pool, i), str, str_len) == 0) {
                    return i;
                }
            }
            continue;
        }
        if (pool == &nx_qstr_main_const_pool) {
            size_t b = hash & 0xff;
            for (size_t k = nx_qstr_main_const_pool_bucket_start[b]; k < nx_qstr_main_const_pool_bucket_start[b + 1]; k++) {
                size_t i = nx_qstr_main_const_pool_bucket[k];
                if (entry_len(pool, i) == str_len && memcmp(entry_str(pool, i), str, str_len) == 0) {
                    return pool->total_prev_len + i;
                }
            }
            continue;
        }
        if (!pool->is_sorted) {
            // A run-time pool: only entries whose hash matches are compared.
            const qstr_hash_t *hashes = pool->hashes;
            for (size_t i = 0, n = pool->len; i < n; i++) {
                if (hashes[i] == hash && pool->lengths[i] == str_len && memcmp(pool->qstrs[i], str, str_len) == 0) {
                    return pool->total_prev_len + i;
                }
            }
            continue;
        }
        size_t low = 0, high = pool->len - 1;
        if (pool->is_sorted) {
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (strncmp(str, entry_str(pool, mid), str_len) > 0) {
                    low = mid;
                } else {
                    high = mid;
                }
            }
        }
        for (size_t i = low; i <= high; i++) {
            if (pool->hashes[i] == hash && entry_len(pool, i) == str_len &&
                memcmp(entry_str(pool, i), str, str_len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return 0;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

// Makes room for n bytes in a string chunk; returns where they go.
static char *chunk_room(size_t n) {
    char *chunk = NX_STATE_VM(qstr_last_chunk);
    if (chunk != NULL) {
        // Three ways to get room: the free tail, growing the chunk in place, or a new chunk. With
        // 120 of 128 bytes used, a request for 10 does not fit and tries to grow the chunk to 138.
        if (NX_STATE_VM(qstr_last_used) + n <= NX_STATE_VM(qstr_last_alloc)) {
            goto have_room;
        }
        size_t grown = NX_STATE_VM(qstr_last_alloc) + n;
        // The block must not move, since pool entries already point into it; hence the false, and
        // hence the result is only tested and not stored.
        if (m_realloc_maybe(chunk, grown, false) != NULL) {
            NX_STATE_VM(qstr_last_alloc) = grown;
            goto have_room;
        }
        // Give the unused tail back and start a new chunk.
        if (NX_STATE_VM(qstr_last_used) > 0) {
            m_realloc_maybe(chunk, NX_STATE_VM(qstr_last_used), false);
        }
        NX_STATE_VM(qstr_last_chunk) = NULL;
    }
    {
        size_t al = n < NIMBEX_ALLOC_QSTR_CHUNK_INIT ? NIMBEX_ALLOC_QSTR_CHUNK_INIT : n;
        chunk = (char *)m_malloc_maybe_without_collect(al);
        if (chunk == NULL) {
            // The usual chunk size was not available, so settle for exactly what this string needs
            // before giving up.
            al = n;
            chunk = (char *)m_malloc_maybe_without_collect(al);
            if (chunk == NULL) {
                m_malloc_fail(n);
            }
        }
        // Set only after an allocation succeeded. On failure qstr_last_chunk is NULL, so the next
        // call does not look at the stale size fields.
        NX_STATE_VM(qstr_last_chunk) = chunk;
        NX_STATE_VM(qstr_last_alloc) = al;
        NX_STATE_VM(qstr_last_used) = 0;
    }
have_room:
    char *p = NX_STATE_VM(qstr_last_chunk) + NX_STATE_VM(qstr_last_used);
    NX_STATE_VM(qstr_last_used) += n;
    return p;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != 0) {
        return q;
    }
    // The length has to fit the one-byte qstr_len_t of the pool.
    if (len > NX_QSTR_MAX_LEN) {
        nx_raise_msg(&nx_type_RuntimeError, NX_ERROR_TEXT("name too long"));
    }
    const qstr_pool_t *last = NX_STATE_VM(last_pool);
    // Valid whether or not a new pool is needed, as that pool would start at this very number.
    // Checking before chunk_room means a refused string takes no chunk space.
    size_t next_q = last->total_prev_len + last->len;
    // Interned numbers must stay storable in every qstr field.
    if (next_q > NX_QSTR_LAST) {
        nx_raise_msg(&nx_type_RuntimeError, NX_ERROR_TEXT("too many interned strings"));
    }
    char *text = chunk_room(len + 1);
    memcpy(text, str, len);
    text[len] = '\0';
    size_t hash = qstr_compute_hash((const uint8_t *)str, len);

    qstr_pool_t *pool = (qstr_pool_t *)NX_STATE_VM(last_pool);
    // A full pool is not enlarged; one of twice the capacity is put in front of it, so existing
    // numbers and entries stay as they are.
    if (pool->len >= pool->alloc) {
        size_t new_alloc = pool->alloc * 2;
        size_t bytes = nx_size_mul_add(new_alloc, sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t),
                                       sizeof(qstr_pool_t));
        qstr_pool_t *np = (qstr_pool_t *)m_malloc_maybe(bytes);
        if (np == NULL) {
            // The chunk would otherwise be unreachable at the next collection.
            NX_STATE_VM(qstr_last_chunk) = NULL;
            m_malloc_fail(bytes);
        }
        // One block holds the header, then the pointers, the hash bytes and the length bytes. The
        // pointers come first because they need alignment and the bytes do not. With 64 entries
        // and 4-byte pointers the arrays take 64 * 6 = 384 bytes.
        qstr_hash_t *hashes = (qstr_hash_t *)&np->qstrs[new_alloc];
        np->hashes = hashes;
        np->lengths = (qstr_len_t *)(hashes + new_alloc);
        np->prev = pool;
        np->total_prev_len = pool->total_prev_len + pool->len;
        // Entries are added in order of arrival, so the search must scan the hash bytes instead of
        // halving.
        np->is_sorted = 0;
        np->alloc = new_alloc;
        np->len = 0;
        // A NULL blob makes entry_len and entry_str read the arrays of this block.
        np->blob = NULL;
        np->offsets = NULL;
        NX_STATE_VM(last_pool) = np;
        pool = np;
    }
    size_t at = pool->len;
    ((qstr_hash_t *)pool->hashes)[at] = (qstr_hash_t)hash;
    ((qstr_len_t *)pool->lengths)[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    // Counted last, once hash, length and text are all in place.
    pool->len = at + 1;
    return pool->total_prev_len + at;
}

size_t qstr_hash(qstr q) {
    // find_qstr rewrites q from a number into an index within the returned pool.
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->hashes[q];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return entry_len(pool, q);
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return entry_str(pool, q);
}

const char *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_qstr(&q);
    *len = entry_len(pool, q);
    return entry_str(pool, q);
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = *n_qstr = *n_str_data_bytes = *n_total_bytes = 0;
    // Stops at the main constant pool, so only run-time pools are counted. String bytes include
    // each terminator but not the unused tail of a chunk.
    for (const qstr_pool_t *pool = NX_STATE_VM(last_pool); pool != NULL && pool != &nx_qstr_main_const_pool;
         pool = pool->prev) {
        (*n_pool)++;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; i++) {
            *n_str_data_bytes += entry_len(pool, i) + 1;
        }
        *n_total_bytes += gc_nbytes(pool);
    }
    *n_total_bytes += *n_str_data_bytes;
}
