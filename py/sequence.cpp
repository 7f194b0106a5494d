// Sequence helpers: repetition, comparison, index/count, slices.
#include "py/sequence.h"

#include "py/objlist.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Shared building blocks for sequence types: repeating raw item storage, applying slices, and
// comparing or searching items. Comparison reduces the four orderings to two by swapping the
// operands, then lets the first differing item decide, or the lengths if none differs. Object
// comparison and search work through references to the caller's pointer and length, so they follow
// storage that changes while an item's equality method runs. The plain-array forms wrap their
// arguments in such references and share the same loops.
size_t nx_seq_multiply_len(size_t item_sz, size_t len) {
    uint64_t n = (uint64_t)item_sz * (uint64_t)len;
    if (n > (uint64_t)SIZE_MAX) {
        nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("small int overflow"));
    }
    return (size_t)n;
}

// dest must have room for item_sz * len * times bytes and must not overlap items, since memcpy is
// used. With item_sz 4, len 3 and times 2, 12 bytes are copied to offsets 0 and 12.
void nx_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t total = item_sz * len;
    uint8_t *d = (uint8_t *)dest;
    for (size_t i = 0; i < times; i++) {
        memcpy(d, items, total);
        d += total;
    }
}

bool nx_seq_get_fast_slice_indexes(size_t len, nx_obj_t slice, nx_bound_slice_t *indexes) {
    nx_obj_slice_indices(slice, (nx_int_t)len, indexes);
    // Clamping stop makes an empty selection have equal bounds in either direction. With step 1,
    // start 5 and stop 2 become 5 and 5, so stop - start is never negative.
    if (indexes->step > 0) {
        if (indexes->stop < indexes->start) {
            indexes->stop = indexes->start;
        }
    } else if (indexes->stop > indexes->start) {
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

nx_obj_t nx_seq_extract_slice(const nx_obj_t *seq, const nx_bound_slice_t *indexes) {
    // The count comes first: stepping a position by a huge step could wrap.
    size_t count = nx_bound_slice_count(indexes);
    nx_obj_t res = nx_obj_new_list(count, NULL);
    nx_obj_list_t *list = (nx_obj_list_t *)NX_OBJ_TO_PTR(res);
    // Signed, because a negative step walks downwards: start 4, step -2 and a count of 2 read
    // items 4 and 2.
    int64_t pos = indexes->start;
    for (size_t k = 0; k < count; k++) {
        list->items[k] = seq[pos];
        pos += indexes->step;
    }
    return res;
}

bool nx_seq_cmp_bytes(nx_uint_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2) {
    if (op == NX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    // a > b is b < a, and a <= b is b >= a, so after the swap only EQUAL, LESS and MORE_EQUAL
    // remain.
    if (op == NX_BINARY_OP_MORE || op == NX_BINARY_OP_LESS_EQUAL) {
        const uint8_t *td = data1;
        data1 = data2;
        data2 = td;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == NX_BINARY_OP_MORE ? NX_BINARY_OP_LESS : NX_BINARY_OP_MORE_EQUAL;
    }
    size_t min_len = len1 < len2 ? len1 : len2;
    // memcmp is skipped when either side is empty, as its pointer might be null.
    int res = min_len == 0 ? 0 : memcmp(data1, data2, min_len);
    if (op == NX_BINARY_OP_EQUAL) {
        return res == 0;
    }
    if (res < 0) {
        return op == NX_BINARY_OP_LESS;
    }
    if (res > 0) {
        return op == NX_BINARY_OP_MORE_EQUAL;
    }
    // One is a prefix of the other: the longer one is greater.
    return op == NX_BINARY_OP_LESS ? len1 < len2 : len1 >= len2;
}

bool nx_seq_cmp_objs_ref(nx_uint_t op, nx_seq_ref_t a, nx_seq_ref_t b) {
    // Nested sequences compare recursively through here.
    nx_cstack_check();
    if (op == NX_BINARY_OP_EQUAL && *a.len != *b.len) {
        return false;
    }
    if (op == NX_BINARY_OP_MORE || op == NX_BINARY_OP_LESS_EQUAL) {
        nx_seq_ref_t t = a;
        a = b;
        b = t;
        op = op == NX_BINARY_OP_MORE ? NX_BINARY_OP_LESS : NX_BINARY_OP_MORE_EQUAL;
    }
    // Items and lengths are read again on every step: an item's __eq__ may
    // have changed either sequence.
    for (size_t i = 0; i < *a.len && i < *b.len; i++) {
        nx_obj_t x = (*a.items)[i];
        nx_obj_t y = (*b.items)[i];
        if (nx_obj_is_small_int(x) && nx_obj_is_small_int(y)) {
            // Two small ints compare without the operator dispatch.
            if (x == y) {
                continue;
            }
            if (op == NX_BINARY_OP_EQUAL) {
                return false;
            }
            nx_int_t xv = NX_OBJ_SMALL_INT_VALUE(x), yv = NX_OBJ_SMALL_INT_VALUE(y);
            return op == NX_BINARY_OP_LESS ? xv < yv : xv >= yv;
        }
        // Only the first unequal pair reaches the ordering operator: [1, 2] < [1, 3] is decided by
        // 2 < 3. Equal items need not support ordering.
        if (!nx_obj_equal(x, y)) {
            if (op == NX_BINARY_OP_EQUAL) {
                return false;
            }
            return nx_obj_is_true(nx_binary_op((nx_binary_op_t)op, x, y));
        }
    }
    size_t len1 = *a.len, len2 = *b.len;
    if (op == NX_BINARY_OP_EQUAL) {
        return len1 == len2;
    }
    return op == NX_BINARY_OP_LESS ? len1 < len2 : len1 >= len2;
}

bool nx_seq_cmp_objs(nx_uint_t op, const nx_obj_t *items1, size_t len1, const nx_obj_t *items2, size_t len2) {
    nx_obj_t *i1 = (nx_obj_t *)items1;
    nx_obj_t *i2 = (nx_obj_t *)items2;
    // The references point at these locals and parameters, which live until the call returns and
    // are not changed by it.
    return nx_seq_cmp_objs_ref(op, {&i1, &len1}, {&i2, &len2});
}

nx_obj_t nx_seq_index_obj_ref(nx_seq_ref_t seq, size_t n_args, const nx_obj_t *args) {
    const nx_obj_type_t *type = nx_obj_get_type(args[0]);
    nx_obj_t value = args[1];
    size_t start = 0;
    size_t stop = *seq.len;
    if (n_args >= 3) {
        start = nx_get_index(type, *seq.len, args[2], true);
        if (n_args >= 4) {
            stop = nx_get_index(type, *seq.len, args[3], true);
        }
    }
    // stop was fixed from the length at entry, so the current length is tested too in case a
    // comparison shrinks the sequence.
    for (size_t i = start; i < stop && i < *seq.len; i++) {
        if (nx_obj_equal((*seq.items)[i], value)) {
            return NX_OBJ_NEW_SMALL_INT(i);
        }
    }
    nx_raise_ValueError(NX_ERROR_TEXT("object not in sequence"));
}

nx_obj_t nx_seq_index_obj(const nx_obj_t *items, size_t len, size_t n_args, const nx_obj_t *args) {
    nx_obj_t *it = (nx_obj_t *)items;
    return nx_seq_index_obj_ref({&it, &len}, n_args, args);
}

nx_obj_t nx_seq_count_obj_ref(nx_seq_ref_t seq, nx_obj_t value) {
    size_t n = 0;
    for (size_t i = 0; i < *seq.len; i++) {
        if (nx_obj_equal((*seq.items)[i], value)) {
            n++;
        }
    }
    return NX_OBJ_NEW_SMALL_INT(n);
}

nx_obj_t nx_seq_count_obj(const nx_obj_t *items, size_t len, nx_obj_t value) {
    nx_obj_t *it = (nx_obj_t *)items;
    return nx_seq_count_obj_ref({&it, &len}, value);
}

bool nx_seq_contains_obj_ref(nx_seq_ref_t seq, nx_obj_t value) {
    for (size_t i = 0; i < *seq.len; i++) {
        if (nx_obj_equal((*seq.items)[i], value)) {
            return true;
        }
    }
    return false;
}
