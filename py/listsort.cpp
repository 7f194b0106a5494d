// Sorting the items of a list. The result is the one the list's quicksort
// gives (nx_quicksort: the last item of a range as pivot, not stable); what
// differs is only how often the key function is called, and how long the
// sort takes:
// - Keys are computed once, in item order, into a scratch array, and the
//   quicksort runs over keys and items side by side (when the array cannot
//   be had, nx_quicksort calls the key function at every comparison).
// - When every key is a small or big int, a float other than NaN, a str, or
//   a tuple of those with one kind per position, the sort compares keys
//   itself: these comparisons give the answers the `<` operator gives and
//   run no code of the program, so leaving the operator out changes
//   nothing but the time.
// - For such keys a faster sort (median-of-three introsort, no quadratic
//   cases) is tried first, on a copy of the items or on the positions of
//   the keys, so that the items stay as they were. Any two items with equal keys are
//   compared with each other by a correct sort (otherwise it could not tell
//   in which order they belong), so when no comparison found equal keys of
//   two different items, every run of equal keys holds one item value and
//   the sorted list is the only one any correct sort gives, the quicksort's
//   included. Otherwise the quicksort decides the order of such items: it
//   runs over the keys and items as they were.
#include <math.h>
#include <string.h>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Key kinds the sort compares itself ----------------------------------------------

enum {
    KIND_NONE,  // the `<` operator decides
    KIND_SMALL_INT,
    KIND_INT,  // small and big ints together
    KIND_FLOAT,
    KIND_STR,
    KIND_TUPLE,
    KIND_UNSET,  // a tuple position no key has yet
};

// Tuple keys: positions beyond this make the keys the operator's.
#define SORT_TUPLE_POSITIONS (8)

typedef struct _sort_order_t {
    uint8_t kind;
    uint8_t pos_kind[SORT_TUPLE_POSITIONS];  // KIND_TUPLE: the kind at each position
} sort_order_t;

static unsigned scalar_kind(nx_obj_t o) {
    if (nx_obj_is_small_int(o)) {
        return KIND_SMALL_INT;
    }
    if (nx_obj_is_float(o)) {
        return isnan(nx_obj_float_get(o)) ? KIND_NONE : KIND_FLOAT;
    }
    if (nx_obj_is_exact_type(o, &nx_type_int)) {
        return KIND_INT;
    }
    if (nx_obj_is_str(o)) {
        return KIND_STR;
    }
    return KIND_NONE;
}

// The kind that compares keys of kinds a and b alike.
static unsigned merge_kind(unsigned a, unsigned b) {
    if (a == b || b == KIND_UNSET) {
        return a;
    }
    if (a == KIND_UNSET) {
        return b;
    }
    if ((a == KIND_SMALL_INT || a == KIND_INT) && (b == KIND_SMALL_INT || b == KIND_INT)) {
        return KIND_INT;
    }
    return KIND_NONE;
}

static void classify_keys(sort_order_t *order, const nx_obj_t *keys, size_t n) {
    order->kind = (uint8_t)(nx_obj_is_exact_type(keys[0], &nx_type_tuple) ? (unsigned)KIND_TUPLE : scalar_kind(keys[0]));
    for (size_t j = 0; j < SORT_TUPLE_POSITIONS; j++) {
        order->pos_kind[j] = KIND_UNSET;
    }
    if (order->kind == KIND_TUPLE) {
        for (size_t i = 0; i < n; i++) {
            if (!nx_obj_is_exact_type(keys[i], &nx_type_tuple)) {
                order->kind = KIND_NONE;
                return;
            }
            const nx_obj_tuple_t *t = (const nx_obj_tuple_t *)NX_OBJ_TO_PTR(keys[i]);
            if (t->len > SORT_TUPLE_POSITIONS) {
                order->kind = KIND_NONE;
                return;
            }
            for (size_t j = 0; j < t->len; j++) {
                unsigned k = merge_kind(order->pos_kind[j], scalar_kind(t->items[j]));
                if (k == KIND_NONE) {
                    order->kind = KIND_NONE;
                    return;
                }
                order->pos_kind[j] = (uint8_t)k;
            }
        }
        return;
    }
    for (size_t i = 1; i < n && order->kind != KIND_NONE; i++) {
        order->kind = (uint8_t)merge_kind(order->kind, scalar_kind(keys[i]));
    }
}

// ---- Comparisons of such keys --------------------------------------------------------

static inline int cmp_small_int(nx_obj_t a, nx_obj_t b) {
    // The value word of a small int keeps the order of the values.
    int32_t x = (int32_t)(uintptr_t)a, y = (int32_t)(uintptr_t)b;
    return (x > y) - (x < y);
}

static int cmp_int(nx_obj_t a, nx_obj_t b) {
    if (nx_obj_is_small_int(a) && nx_obj_is_small_int(b)) {
        return cmp_small_int(a, b);
    }
    mpz_t ta, tb;
    mpz_dig_t da[MPZ_NUM_DIG_FOR_INT], db[MPZ_NUM_DIG_FOR_INT];
    return mpz_cmp(nx_obj_int_get_mpz(a, &ta, da), nx_obj_int_get_mpz(b, &tb, db));
}

static inline int cmp_float(nx_obj_t a, nx_obj_t b) {
    nx_float_t x = nx_obj_float_get(a), y = nx_obj_float_get(b);
    return (x > y) - (x < y);
}

static inline const uint8_t *str_bytes(nx_obj_t o, size_t *len) {
    if (nx_obj_is_qstr(o)) {
        return (const uint8_t *)qstr_data(NX_OBJ_QSTR_VALUE(o), len);
    }
    const nx_obj_str_t *s = (const nx_obj_str_t *)NX_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

// Byte order, then length: what `<` on two strs answers.
static inline int cmp_str(nx_obj_t a, nx_obj_t b) {
    if (a == b) {
        return 0;
    }
    size_t la, lb;
    const uint8_t *sa = str_bytes(a, &la);
    const uint8_t *sb = str_bytes(b, &lb);
    size_t n = la < lb ? la : lb;
    // Most pairs differ early: a few bytes by hand before the library's compare.
    size_t i = 0;
    for (; i < n && i < 8; i++) {
        if (sa[i] != sb[i]) {
            return sa[i] < sb[i] ? -1 : 1;
        }
    }
    if (i < n) {
        int c = memcmp(sa + i, sb + i, n - i);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return (la > lb) - (la < lb);
}

static inline int cmp_scalar(unsigned kind, nx_obj_t a, nx_obj_t b) {
    switch (kind) {
        case KIND_SMALL_INT:
            return cmp_small_int(a, b);
        case KIND_INT:
            return cmp_int(a, b);
        case KIND_FLOAT:
            return cmp_float(a, b);
        default:
            return cmp_str(a, b);
    }
}

// Tuples compare item by item, the first unequal pair deciding, then by length.
static inline int cmp_key(const sort_order_t *order, nx_obj_t a, nx_obj_t b) {
    if (order->kind != KIND_TUPLE) {
        return cmp_scalar(order->kind, a, b);
    }
    const nx_obj_tuple_t *ta = (const nx_obj_tuple_t *)NX_OBJ_TO_PTR(a);
    const nx_obj_tuple_t *tb = (const nx_obj_tuple_t *)NX_OBJ_TO_PTR(b);
    size_t n = ta->len < tb->len ? ta->len : tb->len;
    for (size_t j = 0; j < n; j++) {
        int c = cmp_scalar(order->pos_kind[j], ta->items[j], tb->items[j]);
        if (c != 0) {
            return c;
        }
    }
    return (ta->len > tb->len) - (ta->len < tb->len);
}

// a < b, as the runtime's operator answers it.
static inline bool key_less(const sort_order_t *order, nx_obj_t a, nx_obj_t b) {
    if (order->kind == KIND_NONE) {
        if (nx_obj_is_small_int(a) && nx_obj_is_small_int(b)) {
            return cmp_small_int(a, b) < 0;
        }
        return nx_obj_is_true(nx_binary_op(NX_BINARY_OP_LESS, a, b));
    }
    return cmp_key(order, a, b) < 0;
}

// ---- The list's quicksort over computed keys -------------------------------------------

// nx_quicksort over keys[lo..hi] with items (NULL: the keys are the items)
// moved alongside: the same comparisons in the same order, so the same
// result, without calling the key function.
static void quicksort_keyed(nx_obj_t *keys, nx_obj_t *items, ptrdiff_t lo, ptrdiff_t hi, bool want,
                            const sort_order_t *order) {
    while (lo < hi) {
        nx_stack_check();
        nx_obj_t v = keys[hi];
        ptrdiff_t h = lo - 1;
        ptrdiff_t t = hi;
        for (;;) {
            do {
                h++;
            } while (h < t && key_less(order, keys[h], v) == want);
            do {
                t--;
            } while (h < t && key_less(order, v, keys[t]) == want);
            if (h >= t) {
                break;
            }
            nx_obj_t x = keys[h];
            keys[h] = keys[t];
            keys[t] = x;
            if (items != NULL) {
                x = items[h];
                items[h] = items[t];
                items[t] = x;
            }
        }
        nx_obj_t x = keys[h];
        keys[h] = keys[hi];
        keys[hi] = x;
        if (items != NULL) {
            x = items[h];
            items[h] = items[hi];
            items[hi] = x;
        }
        if (h - lo < hi - h) {
            quicksort_keyed(keys, items, lo, h - 1, want, order);
            lo = h + 1;
        } else {
            quicksort_keyed(keys, items, h + 1, hi, want, order);
            hi = h - 1;
        }
    }
}

// ---- The faster sort --------------------------------------------------------------------

// Orders positions by their keys (descending when asked); notes equal keys
// of two different items, after which the sort gives up.
struct position_less {
    const sort_order_t *order;
    const nx_obj_t *keys, *items;
    bool descending;
    bool tie;
    bool operator()(uint32_t a, uint32_t b) {
        int c = cmp_key(order, keys[a], keys[b]);
        if (c == 0) {
            tie = tie || items[a] != items[b];
            return false;
        }
        return descending ? c > 0 : c < 0;
    }
    bool stop() const {
        return tie;
    }
};

// Items that are their own keys, the same way.
struct item_less {
    const sort_order_t *order;
    bool descending;
    bool tie;
    bool operator()(nx_obj_t a, nx_obj_t b) {
        int c = cmp_key(order, a, b);
        if (c == 0) {
            tie = tie || a != b;
            return false;
        }
        return descending ? c > 0 : c < 0;
    }
    bool stop() const {
        return tie;
    }
};

// Small ints sorted in place: equal keys are equal items.
struct small_int_less {
    bool descending;
    bool operator()(nx_obj_t a, nx_obj_t b) const {
        int c = cmp_small_int(a, b);
        return descending ? c > 0 : c < 0;
    }
    bool stop() const {
        return false;
    }
};

template <typename E, typename Less>
static void sift_down(E *e, size_t root, size_t n, Less &less) {
    E x = e[root];
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n) {
            break;
        }
        if (child + 1 < n && less(e[child], e[child + 1])) {
            child++;
        }
        if (!less(x, e[child])) {
            break;
        }
        e[root] = e[child];
        root = child;
    }
    e[root] = x;
}

template <typename E, typename Less>
static void heap_sort(E *e, size_t n, Less &less) {
    for (size_t i = n / 2; i-- > 0 && !less.stop();) {
        sift_down(e, i, n, less);
    }
    for (size_t end = n; end > 1 && !less.stop(); end--) {
        E x = e[0];
        e[0] = e[end - 1];
        e[end - 1] = x;
        sift_down(e, 0, end - 1, less);
    }
}

template <typename E>
static inline void swap_entries(E *e, size_t i, size_t j) {
    E x = e[i];
    e[i] = e[j];
    e[j] = x;
}

// Ranges of this many items or fewer are left to the final insertion sort.
#define INTRO_SMALL (16)

template <typename E, typename Less>
static void intro_sort_loop(E *e, size_t lo, size_t hi, unsigned depth, Less &less) {
    while (hi - lo > INTRO_SMALL && !less.stop()) {
        nx_stack_check();
        if (depth == 0) {
            heap_sort(e + lo, hi - lo + 1, less);
            return;
        }
        depth--;
        // Median of three: e[lo] <= pivot <= e[hi] bound both scans.
        size_t mid = lo + (hi - lo) / 2;
        if (less(e[mid], e[lo])) {
            swap_entries(e, lo, mid);
        }
        if (less(e[hi], e[mid])) {
            swap_entries(e, mid, hi);
            if (less(e[mid], e[lo])) {
                swap_entries(e, lo, mid);
            }
        }
        swap_entries(e, mid, hi - 1);
        E pivot = e[hi - 1];
        size_t i = lo, j = hi - 1;
        for (;;) {
            while (less(e[++i], pivot)) {
            }
            while (less(pivot, e[--j])) {
            }
            if (i >= j) {
                break;
            }
            swap_entries(e, i, j);
        }
        swap_entries(e, i, hi - 1);
        // The smaller side by recursion, the larger one by the loop.
        if (i - lo < hi - i) {
            if (i > lo) {
                intro_sort_loop(e, lo, i - 1, depth, less);
            }
            lo = i + 1;
        } else {
            intro_sort_loop(e, i + 1, hi, depth, less);
            hi = i - 1;
        }
    }
}

template <typename E, typename Less>
static void intro_sort(E *e, size_t n, Less &less) {
    unsigned depth = 0;
    for (size_t m = n; m > 1; m >>= 1) {
        depth += 2;
    }
    intro_sort_loop(e, 0, n - 1, depth, less);
    // Every item is now within INTRO_SMALL places of where it belongs.
    for (size_t i = 1; i < n && !less.stop(); i++) {
        E x = e[i];
        size_t j = i;
        while (j > 0 && less(x, e[j - 1])) {
            e[j] = e[j - 1];
            j--;
        }
        e[j] = x;
    }
}

// ---- Sorting a list's items ---------------------------------------------------------------

void nx_list_sort_items(nx_obj_t *items, size_t len, nx_obj_t key_fn, bool descending) {
    NX_ASSERT(len > 1);
    bool want = !descending;  // the answer of `<` that keeps a pair in place
    nx_obj_t *keys = items;
    if (key_fn != NX_OBJ_NULL) {
        keys = (nx_obj_t *)m_malloc_scratch_maybe(len * sizeof(nx_obj_t), true);
        if (keys == NULL) {
            nx_quicksort(items, items + len - 1, key_fn, want ? nx_const_true : nx_const_false);
            return;
        }
        for (size_t i = 0; i < len; i++) {
            keys[i] = nx_call_function_1(key_fn, items[i]);
        }
    }
    sort_order_t order;
    classify_keys(&order, keys, len);
    bool done = false;
    if (order.kind == KIND_SMALL_INT && keys == items) {
        small_int_less less = {descending};
        intro_sort(items, len, less);
        done = true;
    } else if (order.kind != KIND_NONE && keys == items) {
        // On a copy: the items are as they were if it gives up.
        nx_obj_t *copy = (nx_obj_t *)m_malloc_scratch_maybe(len * sizeof(nx_obj_t), false);
        if (copy != NULL) {
            memcpy(copy, items, len * sizeof(nx_obj_t));
            item_less less = {&order, descending, false};
            intro_sort(copy, len, less);
            if (!less.tie) {
                memcpy(items, copy, len * sizeof(nx_obj_t));
                done = true;
            }
            m_free(copy);
        }
    } else if (order.kind != KIND_NONE) {
        // On the keys' positions; the keys' array then takes the items in
        // their new order.
        uint32_t *pos = (uint32_t *)m_malloc_scratch_maybe(len * sizeof(uint32_t), false);
        if (pos != NULL) {
            for (size_t i = 0; i < len; i++) {
                pos[i] = (uint32_t)i;
            }
            position_less less = {&order, keys, items, descending, false};
            intro_sort(pos, len, less);
            if (!less.tie) {
                for (size_t i = 0; i < len; i++) {
                    keys[i] = items[pos[i]];
                }
                memcpy(items, keys, len * sizeof(nx_obj_t));
                done = true;
            }
            m_free(pos);
        }
    }
    if (!done) {
        quicksort_keyed(keys, keys == items ? NULL : items, 0, (ptrdiff_t)len - 1, want, &order);
    }
    if (keys != items) {
        m_free(keys);
    }
}
