// Lists: storage, methods, operators, subscription, iteration and sorting.
#include "py/objlist.h"

#include "py/nlr.h"
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// Implements the list object: a record pointing to a growable item array, which the functions
// reach through native_list so that instances of derived classes work too. Slots past the length
// are kept zero through growth, shrinking and range replacement. Converting an index, comparing,
// calling a key function or printing an item may run user code that changes the list, so positions
// are checked against the current length, and sorting detaches the array while it works. The type
// object at the end connects printing, operators, subscription, iteration and the method table to
// these functions.
#define LIST_MIN_ALLOC (4)

// ---- Storage -----------------------------------------------------------------------

// The list record of self: the list itself, or the native part of an
// instance of a class derived from list.
static nx_obj_list_t *native_list(nx_obj_t self_in) {
    // The exact type is tested first so that plain lists skip the base class lookup.
    if (!nx_obj_is_exact_type(self_in, &nx_type_list)) {
        nx_obj_t native = nx_obj_cast_to_native_base(self_in, NX_OBJ_FROM_PTR(&nx_type_list));
        if (native == NX_OBJ_NULL) {
            // This call has to raise for a wrong type, since the next step would otherwise go on
            // with a null object.
            nx_arg_validate_type(self_in, &nx_type_list, NX_QSTR_self);
        }
        self_in = native;
    }
    return (nx_obj_list_t *)NX_OBJ_TO_PTR(self_in);
}

// Hands out the addresses of the items and len fields, not their values, so that a search or
// comparison can see a reallocation or a new length caused by user code.
static nx_seq_ref_t list_ref(const nx_obj_list_t *self) {
    return {&self->items, &self->len};
}

// Position of an index (IndexError when out of range). Converting the index
// may run user code that changes the list: the conversion is repeated until
// the length it was checked against is still the list's length.
static size_t list_get_index(nx_obj_list_t *self, nx_obj_t index) {
    size_t len, i;
    do {
        len = self->len;
        i = nx_get_index(self->base.type, len, index, false);
    } while (len != self->len);
    return i;
}

// Reallocates the item array to new_alloc slots (at least len), keeping the
// unused slots zero. Raises MemoryError with the list unchanged.
static void list_resize(nx_obj_list_t *self, size_t new_alloc) {
    nx_obj_t *items = self->items == NULL ? m_new(nx_obj_t, new_alloc)
                                          : m_renew(nx_obj_t, self->items, self->alloc, new_alloc);
    // Relies on len being no larger than new_alloc. Callers that empty the list set len to 0
    // first, so that every slot is cleared here.
    if (new_alloc > self->len) {
        memset(items + self->len, 0, (new_alloc - self->len) * sizeof(nx_obj_t));
    }
    self->items = items;
    self->alloc = new_alloc;
}

void nx_obj_list_init(nx_obj_list_t *o, size_t n) {
    o->base.type = &nx_type_list;
    // Even an empty list gets four slots, so its first four appends need no reallocation.
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new(nx_obj_t, o->alloc);
}

nx_obj_t nx_obj_new_list(size_t n, const nx_obj_t *items) {
    nx_obj_list_t *o = nx_obj_malloc(nx_obj_list_t, &nx_type_list);
    nx_obj_list_init(o, n);
    if (items != NULL) {
        memcpy(o->items, items, n * sizeof(nx_obj_t));
    }
    return NX_OBJ_FROM_PTR(o);
}

void nx_obj_list_get(nx_obj_t self_in, size_t *len, nx_obj_t **items) {
    nx_obj_list_t *self = native_list(self_in);
    *len = self->len;
    *items = self->items;
}

void nx_obj_list_set_len(nx_obj_t self_in, size_t len) {
    // Only shrinks (the caller has filled the slots it keeps).
    nx_obj_list_t *self = native_list(self_in);
    // A larger len is ignored. The dropped slots are cleared so that they hold no stale
    // references, while the capacity stays as it is.
    if (len < self->len) {
        memset(self->items + len, 0, (self->len - len) * sizeof(nx_obj_t));
        self->len = len;
    }
}

void nx_obj_list_store(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    nx_obj_list_t *self = native_list(self_in);
    // The position is worked out before items is read, because converting the index may run code
    // that reallocates the array.
    size_t i = list_get_index(self, index);
    self->items[i] = value;
}

nx_obj_t nx_obj_list_append(nx_obj_t self_in, nx_obj_t arg) {
    nx_obj_list_t *self = native_list(self_in);
    if (self->len >= self->alloc) {
        // Capacity doubles, so a long run of appends copies each item only a few times on average.
        // The minimum covers capacities below four, such as 0 while a sort is running, or 2 after
        // a pop has halved 5.
        list_resize(self, self->alloc < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : nx_size_mul_add(self->alloc, 2, 0));
    }
    self->items[self->len++] = arg;
    return nx_const_none;
}

static void list_extend_from_iter(nx_obj_t self_in, nx_obj_t iterable) {
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(iterable, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        // Each item is appended as it arrives, so if the iterable raises midway, the items already
        // taken stay in the list.
        nx_obj_list_append(self_in, item);
    }
}

static nx_obj_t list_extend(nx_obj_t self_in, nx_obj_t arg_in) {
    // Only an exact list has its array copied directly; an instance of a derived class goes
    // through its iterator like any other iterable.
    if (nx_obj_is_exact_type(arg_in, &nx_type_list)) {
        nx_obj_list_t *self = native_list(self_in);
        nx_obj_list_t *arg = (nx_obj_list_t *)NX_OBJ_TO_PTR(arg_in);
        size_t n = arg->len;  // read before any growth: arg may be self
        size_t new_len = nx_size_add(self->len, n);
        if (new_len > self->alloc) {
            // Four spare slots are added for later appends: length 3 and capacity 4, extended by 3
            // items, becomes length 6 and capacity 10.
            list_resize(self, nx_size_add(new_len, 4));
        }
        // After the growth: when arg is self its items moved with it.
        memcpy(self->items + self->len, arg->items, n * sizeof(nx_obj_t));
        self->len = new_len;
    } else {
        list_extend_from_iter(self_in, arg_in);
    }
    return nx_const_none;
}

// Replaces items start..stop-1 by the n items of src (which must not be the
// list's own array).
static void list_replace_range(nx_obj_list_t *self, size_t start, size_t stop, const nx_obj_t *src, size_t n) {
    // Needs start <= stop <= len. Replacing 1..3 of six items by one item (start 1, stop 4, n 1)
    // gives a new length of 4: the two tail items move from 4 to 2, the new one goes to 1, and
    // slots 4 and 5 are cleared.
    size_t old_n = stop - start;
    size_t len = self->len;
    size_t new_len = len - old_n + n;
    if (new_len > self->alloc) {
        list_resize(self, new_len);
    }
    // The tail has to move before the new items are written, or a longer replacement would
    // overwrite it. The two ranges may overlap, hence memmove.
    memmove(self->items + start + n, self->items + stop, (len - stop) * sizeof(nx_obj_t));
    if (n > 0) {
        memcpy(self->items + start, src, n * sizeof(nx_obj_t));
    }
    if (new_len < len) {
        memset(self->items + new_len, 0, (len - new_len) * sizeof(nx_obj_t));
    }
    self->len = new_len;
}

nx_obj_t nx_obj_list_pop(nx_obj_t self_in, nx_obj_t index) {
    nx_obj_list_t *self = native_list(self_in);
    if (self->len == 0) {
        nx_raise_IndexError_varg(NX_ERROR_TEXT("pop from empty %q"), (unsigned)NX_QSTR_list);
    }
    size_t i = list_get_index(self, index);
    nx_obj_t item = self->items[i];
    // The length drops first, so len - i is the number of items behind the removed one: popping
    // index 1 of 5 moves 3 items.
    self->len--;
    memmove(self->items + i, self->items + i + 1, (self->len - i) * sizeof(nx_obj_t));
    self->items[self->len] = NX_OBJ_NULL;
    // Halves the array once it is less than half full, so capacity 8 becomes 4 when the length
    // falls to 3. The remaining items still fit, because twice the length is below the old
    // capacity.
    if (self->alloc > LIST_MIN_ALLOC && self->len * 2 < self->alloc) {
        list_resize(self, self->alloc / 2);
    }
    return item;
}

nx_obj_t nx_obj_list_insert(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    nx_obj_list_t *self = native_list(self_in);
    // The index is converted before the length is read, as the conversion may run user code.
    int64_t i = nx_obj_get_int(index);
    int64_t len = (int64_t)self->len;
    // Out-of-range positions are clamped instead of raising: with 3 items, -1 becomes 2, -5
    // becomes 0 and 9 becomes 3.
    if (i < 0) {
        i += len;
        if (i < 0) {
            i = 0;
        }
    }
    if (i > len) {
        i = len;
    }
    // Appending a placeholder makes room and updates the length; the items from i on then shift up
    // over it.
    nx_obj_list_append(self_in, nx_const_none);
    memmove(self->items + i + 1, self->items + i, (size_t)(len - i) * sizeof(nx_obj_t));
    self->items[i] = value;
    return nx_const_none;
}

nx_obj_t nx_obj_list_remove(nx_obj_t self_in, nx_obj_t value) {
    nx_obj_list_t *self = native_list(self_in);
    nx_obj_t args[2] = {self_in, value};
    nx_obj_t index = nx_seq_index_obj_ref(list_ref(self), 2, args);
    // Pop checks the found index against the current length again, which matters if a comparison
    // shortened the list.
    nx_obj_list_pop(self_in, index);
    return nx_const_none;
}

nx_obj_t nx_obj_list_clear(nx_obj_t self_in) {
    nx_obj_list_t *self = native_list(self_in);
    // With the length at 0 first, the resize clears all the slots it keeps.
    self->len = 0;
    list_resize(self, LIST_MIN_ALLOC);
    return nx_const_none;
}

// ---- Sorting -------------------------------------------------------------------------

static inline nx_obj_t sort_key(nx_obj_t key_fn, nx_obj_t item) {
    // Keys are not cached: the key function runs again whenever an item is compared.
    return key_fn == NX_OBJ_NULL ? item : nx_call_function_1(key_fn, item);
}

static inline bool sort_less(nx_obj_t a, nx_obj_t b) {
    // Two small integers are compared directly, without the general operator dispatch.
    if (nx_obj_is_small_int(a) && nx_obj_is_small_int(b)) {
        return NX_OBJ_SMALL_INT_VALUE(a) < NX_OBJ_SMALL_INT_VALUE(b);
    }
    return nx_obj_is_true(nx_binary_op(NX_BINARY_OP_LESS, a, b));
}

void nx_quicksort(nx_obj_t *first, nx_obj_t *last, nx_obj_t key_fn, nx_obj_t less_result) {
    // Descending order uses the same "less" test but moves on when it is false, so no "greater"
    // operation is needed.
    bool want = less_result == nx_const_true;
    // Positions relative to first; h starts one before it. Both scans stop
    // where they meet, so comparisons that contradict each other cannot run
    // them off the array.
    ptrdiff_t lo = 0;
    ptrdiff_t hi = last - first;
    while (lo < hi) {
        nx_stack_check();
        // The last item is the pivot, and its key is computed once per partition. Sorting 3, 1, 2
        // takes 2 as pivot, swaps 3 and 1, stops with h at 1 and swaps the pivot in there, giving
        // 1, 2, 3.
        nx_obj_t v = sort_key(key_fn, first[hi]);
        ptrdiff_t h = lo - 1;
        ptrdiff_t t = hi;
        for (;;) {
            do {
                h++;
            } while (h < t && sort_less(sort_key(key_fn, first[h]), v) == want);
            do {
                t--;
            } while (h < t && sort_less(v, sort_key(key_fn, first[t])) == want);
            if (h >= t) {
                break;
            }
            nx_obj_t x = first[h];
            first[h] = first[t];
            first[t] = x;
        }
        // The pivot moves from the end to h, its final place, so neither remaining part includes
        // it.
        nx_obj_t x = first[h];
        first[h] = first[hi];
        first[hi] = x;
        // Recurse on the smaller side, loop on the larger one.
        if (h - lo < hi - h) {
            // The recursive part holds at most half of the range, so the depth grows only with the
            // logarithm of the length, even when the partitions are lopsided.
            nx_quicksort(first + lo, first + h - 1, key_fn, less_result);
            lo = h + 1;
        } else {
            nx_quicksort(first + h + 1, first + hi, key_fn, less_result);
            hi = h - 1;
        }
    }
}

nx_obj_t nx_obj_list_sort(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    static const nx_arg_t allowed_args[] = {
        {NX_QSTR_key, NX_ARG_KW_ONLY | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_reverse, NX_ARG_KW_ONLY | NX_ARG_BOOL, {.u_bool = false}},
    };
    nx_arg_val_t vals[2];
    nx_arg_parse_all(n_args - 1, args + 1, kwargs, 2, allowed_args, vals);
    nx_obj_list_t *self = native_list(args[0]);
    if (self->len <= 1) {
        return nx_const_none;
    }
    nx_obj_t key_fn = vals[0].u_obj == nx_const_none ? NX_OBJ_NULL : vals[0].u_obj;
    bool descending = vals[1].u_bool;

    // The items are taken out of the list while the key function and the
    // comparisons run: user code sees an empty list, and whatever it does
    // to the list cannot touch the array being sorted.
    nx_obj_t *items = self->items;
    size_t len = self->len;
    size_t alloc = self->alloc;
    self->items = NULL;
    self->len = 0;
    self->alloc = 0;
    nlr_buf_t nlr;
    bool raised = true;
    if (nlr_push(&nlr) == 0) {
        nx_list_sort_items(items, len, key_fn, descending);
        nlr_pop();
        raised = false;
    }
    bool modified = self->items != NULL || self->len != 0;
    self->items = items;
    self->len = len;
    self->alloc = alloc;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
    if (modified) {
        nx_raise_ValueError(NX_ERROR_TEXT("list modified during sort"));
    }
    return nx_const_none;
}

// ---- The list type ---------------------------------------------------------------------

static nx_obj_t list_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 0, 1, false);
    nx_obj_t list = nx_obj_new_list(0, NULL);
    if (n_args == 1) {
        // Construction from an iterable is an extend of an empty list, so it gets the same fast
        // path for exact lists.
        list_extend(list, args[0]);
    }
    return list;
}

static void list_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    nx_obj_list_t *o = native_list(o_in);
    const char *sep = ", ";
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON) {
        // For JSON the caller must pass an extended print object, because the separator is read
        // from behind this cast.
        sep = ((const nx_print_ext_t *)print)->item_separator;
        kind = PRINT_JSON;
    } else {
        // Items are shown in repr form even when str was asked for, so strings inside a list keep
        // their quotes.
        kind = PRINT_REPR;
    }
    nx_print_str(print, "[");
    // The length is read again each time: printing an item may run user code.
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            nx_print_str(print, sep);
        }
        nx_obj_print_helper(print, o->items[i], kind);
    }
    nx_print_str(print, "]");
}

static nx_obj_t list_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_list_t *self = native_list(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->len != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(self->len);
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t list_multiply(nx_obj_list_t *self, nx_obj_t times_in) {
    nx_int_t times;
    if (!nx_obj_get_int_maybe(times_in, &times)) {
        // A null result tells the caller that the operation does not apply to this operand.
        return NX_OBJ_NULL;
    }
    if (times < 0) {
        times = 0;
    }
    // Both the item count and the byte size must fit 32 bits.
    size_t len = self->len;
    size_t new_len = nx_seq_multiply_len(len, (size_t)times);
    nx_seq_multiply_len(sizeof(nx_obj_t), new_len);
    nx_obj_t res = nx_obj_new_list(new_len, NULL);
    // The length is read again: converting times may have run user code.
    size_t n = self->len < len ? self->len : len;
    nx_seq_multiply(self->items, sizeof(nx_obj_t), n, (size_t)times, ((nx_obj_list_t *)NX_OBJ_TO_PTR(res))->items);
    // The result was sized for the earlier length, so it is cut to what was filled: if 4 items
    // times 3 was planned and only 2 items remain, 12 slots shrink to 6.
    if (n < len) {
        nx_obj_list_set_len(res, n * (size_t)times);
    }
    return res;
}

static nx_obj_t list_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_obj_list_t *self = native_list(lhs);
    switch (op) {
        case NX_BINARY_OP_ADD: {
            if (!nx_obj_is_exact_type(rhs, &nx_type_list)) {
                return NX_OBJ_NULL;
            }
            nx_obj_list_t *other = (nx_obj_list_t *)NX_OBJ_TO_PTR(rhs);
            nx_obj_t res = nx_obj_new_list(nx_size_add(self->len, other->len), NULL);
            nx_obj_list_t *r = (nx_obj_list_t *)NX_OBJ_TO_PTR(res);
            memcpy(r->items, self->items, self->len * sizeof(nx_obj_t));
            memcpy(r->items + self->len, other->items, other->len * sizeof(nx_obj_t));
            return res;
        }
        case NX_BINARY_OP_INPLACE_ADD:
            // The list is changed in place and lhs itself is returned, so an instance of a derived
            // class keeps its identity.
            list_extend(lhs, rhs);
            return lhs;
        case NX_BINARY_OP_MULTIPLY:
        case NX_BINARY_OP_REVERSE_MULTIPLY:
            return list_multiply(self, rhs);
        case NX_BINARY_OP_EQUAL:
            // Equality with something other than an exact list is simply False, while the ordering
            // operators below report the operation as unsupported.
            if (!nx_obj_is_exact_type(rhs, &nx_type_list)) {
                return nx_const_false;
            }
            [[fallthrough]];
        case NX_BINARY_OP_LESS:
        case NX_BINARY_OP_MORE:
        case NX_BINARY_OP_LESS_EQUAL:
        case NX_BINARY_OP_MORE_EQUAL: {
            if (!nx_obj_is_exact_type(rhs, &nx_type_list)) {
                return NX_OBJ_NULL;
            }
            nx_obj_list_t *other = (nx_obj_list_t *)NX_OBJ_TO_PTR(rhs);
            return nx_obj_new_bool(nx_seq_cmp_objs_ref(op, list_ref(self), list_ref(other)));
        }
        case NX_BINARY_OP_CONTAINS:
            return nx_obj_new_bool(nx_seq_contains_obj_ref(list_ref(self), rhs));
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t list_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    nx_obj_list_t *self = native_list(self_in);
    if (nx_obj_is_slice(index)) {
        // Normalised against the length the list still has afterwards
        // (converting the bounds may run user code).
        nx_bound_slice_t b;
        bool fast;
        size_t len;
        do {
            len = self->len;
            fast = nx_seq_get_fast_slice_indexes(len, index, &b);
        } while (len != self->len);
        if (value == NX_OBJ_SENTINEL) {
            if (fast) {
                return nx_obj_new_list((size_t)(b.stop - b.start), self->items + b.start);
            }
            return nx_seq_extract_slice(self->items, &b);
        }
        if (!fast) {
            nx_raise_NotImplementedError(NULL);
        }
        if (value == NX_OBJ_NULL) {
            list_replace_range(self, (size_t)b.start, (size_t)b.stop, NULL, 0);
            return nx_const_none;
        }
        size_t n;
        nx_obj_t *src;
        nx_obj_get_array(value, &n, &src);
        if (src + n <= self->items || src >= self->items + self->alloc) {
            if (self->len - (size_t)(b.stop - b.start) + n <= self->alloc) {
                // Another sequence's items, and no growth: nothing allocates,
                // so no code runs that could change either, and they are
                // copied straight in.
                list_replace_range(self, (size_t)b.start, (size_t)b.stop, src, n);
                return nx_const_none;
            }
        }
        // The source may be this very list: take a copy of its items first.
        nx_obj_t *copy = n == 0 ? NULL : m_new(nx_obj_t, n);
        if (n > 0) {
            memcpy(copy, src, n * sizeof(nx_obj_t));
        }
        // A collection (finalisers) may have run: keep the bounds inside.
        if ((size_t)b.stop > self->len) {
            b.stop = (nx_int_t)self->len;
        }
        if (b.start > b.stop) {
            b.start = b.stop;
        }
        list_replace_range(self, (size_t)b.start, (size_t)b.stop, copy, n);
        if (copy != NULL) {
            m_free(copy);
        }
        return nx_const_none;
    }
    if (value == NX_OBJ_SENTINEL) {
        size_t i = list_get_index(self, index);
        return self->items[i];
    }
    if (value == NX_OBJ_NULL) {
        nx_obj_list_pop(self_in, index);
        return nx_const_none;
    }
    size_t i = list_get_index(self, index);
    self->items[i] = value;
    return nx_const_none;
}

static nx_obj_t list_it_iternext(nx_obj_t self_in) {
    nx_obj_seq_it_t *self = (nx_obj_seq_it_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_list_t *list = (nx_obj_list_t *)NX_OBJ_TO_PTR(self->seq);
    // The length is read on every step: the list may change while iterated.
    if (self->cur < list->len) {
        // The position advances only when an item is returned, so an iterator that has reached the
        // end yields again if the list grows.
        return list->items[self->cur++];
    }
    return NX_OBJ_STOP_ITERATION;
}

static nx_obj_t list_getiter(nx_obj_t o_in, nx_obj_iter_buf_t *iter_buf) {
    nx_obj_seq_it_t *o = (nx_obj_seq_it_t *)(iter_buf != NULL ? iter_buf : m_new_obj(nx_obj_iter_buf_t));
    o->base.type = &nx_type_polymorph_iter;
    o->iternext = list_it_iternext;
    // The native record is stored instead of the instance, which lets each step cast it without
    // looking up the type.
    o->seq = NX_OBJ_FROM_PTR(native_list(o_in));
    o->cur = 0;
    return NX_OBJ_FROM_PTR(o);
}

// ---- Methods ----------------------------------------------------------------------------

static NX_DEFINE_CONST_FUN_OBJ_2(list_append_obj, nx_obj_list_append);
static NX_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);
static NX_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, nx_obj_list_clear);

static nx_obj_t list_copy(nx_obj_t self_in) {
    nx_obj_list_t *self = native_list(self_in);
    // The result is a plain list with its own array, also when self is of a derived class; the
    // items themselves are shared.
    return nx_obj_new_list(self->len, self->items);
}
static NX_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

static nx_obj_t list_count(nx_obj_t self_in, nx_obj_t value) {
    return nx_seq_count_obj_ref(list_ref(native_list(self_in)), value);
}
static NX_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

static nx_obj_t list_index(size_t n_args, const nx_obj_t *args) {
    // The arguments are passed on whole, so the search handles the optional bounds after the
    // value.
    return nx_seq_index_obj_ref(list_ref(native_list(args[0])), n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

static NX_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, nx_obj_list_insert);

static nx_obj_t list_pop(size_t n_args, const nx_obj_t *args) {
    // Without an index the last item is removed, as -1 counts from the end.
    return nx_obj_list_pop(args[0], n_args > 1 ? args[1] : NX_OBJ_NEW_SMALL_INT(-1));
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

static NX_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, nx_obj_list_remove);

static nx_obj_t list_reverse(nx_obj_t self_in) {
    nx_obj_list_t *self = native_list(self_in);
    size_t len = self->len;
    // Swaps pairs from the outside in: 5 items take 2 swaps and the middle one stays put. No user
    // code runs here, so the length can be read once.
    for (size_t i = 0; i < len / 2; i++) {
        nx_obj_t t = self->items[i];
        self->items[i] = self->items[len - 1 - i];
        self->items[len - 1 - i] = t;
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

static NX_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, nx_obj_list_sort);

static const nx_rom_map_elem_t list_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_append), NX_ROM_PTR(&list_append_obj)},
    {NX_ROM_QSTR(NX_QSTR_clear), NX_ROM_PTR(&list_clear_obj)},
    {NX_ROM_QSTR(NX_QSTR_copy), NX_ROM_PTR(&list_copy_obj)},
    {NX_ROM_QSTR(NX_QSTR_count), NX_ROM_PTR(&list_count_obj)},
    {NX_ROM_QSTR(NX_QSTR_extend), NX_ROM_PTR(&list_extend_obj)},
    {NX_ROM_QSTR(NX_QSTR_index), NX_ROM_PTR(&list_index_obj)},
    {NX_ROM_QSTR(NX_QSTR_insert), NX_ROM_PTR(&list_insert_obj)},
    {NX_ROM_QSTR(NX_QSTR_pop), NX_ROM_PTR(&list_pop_obj)},
    {NX_ROM_QSTR(NX_QSTR_remove), NX_ROM_PTR(&list_remove_obj)},
    {NX_ROM_QSTR(NX_QSTR_reverse), NX_ROM_PTR(&list_reverse_obj)},
    {NX_ROM_QSTR(NX_QSTR_sort), NX_ROM_PTR(&list_sort_obj)},
};
static NX_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_list, NX_QSTR_list, NX_TYPE_FLAG_PRINT_JSON, make_new, list_make_new, print,
                         list_print, unary_op, list_unary_op, binary_op, list_binary_op, subscr, list_subscr, iter,
                         list_getiter, locals_dict, &list_locals_dict);
