// deque: a bounded ring of values with appends and pops at both ends.
#include "py/objdeque.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objtype.h"
#include "py/runtime.h"

// The deque record of a deque or of an instance of a subclass.
static nx_obj_deque_t *get_deque(nx_obj_t self_in) {
    // self_in may be an instance of a subclass, so the cast finds the native deque behind it. Code
    // below works on this record's indices and slots, not on self_in itself.
    nx_obj_t native = nx_obj_cast_to_native_base(self_in, &nx_type_deque);
    NX_ASSERT(native != NX_OBJ_NULL);
    nx_obj_assert_native_inited(native);
    return (nx_obj_deque_t *)NX_OBJ_TO_PTR(native);
}

// Wraps without a division: with alloc 4, index 2 gives 3 and index 3 gives 0. i must already be
// below alloc.
static inline size_t ring_next(const nx_obj_deque_t *d, size_t i) {
    return i + 1 == d->alloc ? 0 : i + 1;
}

// Index 0 is tested first because i - 1 would wrap an unsigned size; with alloc 4 it gives 3.
static inline size_t ring_prev(const nx_obj_deque_t *d, size_t i) {
    return i == 0 ? d->alloc - 1 : i - 1;
}

// The second branch covers items that wrap past the end of the ring: with alloc 5, i_get 3 and
// i_put 1 they sit in slots 3, 4 and 0, and 1 + 5 - 3 = 3. The result never exceeds alloc - 1.
static size_t deque_len(const nx_obj_deque_t *d) {
    return d->i_put >= d->i_get ? d->i_put - d->i_get : d->i_put + d->alloc - d->i_get;
}

// Both append functions call this before they touch the ring, so a refused append leaves the deque
// as it was.
NX_NORETURN static void raise_full(void) {
    nx_raise_IndexError(NX_ERROR_TEXT("full"));
}

NX_NORETURN static void raise_empty(void) {
    nx_raise_IndexError(NX_ERROR_TEXT("empty"));
}

// Takes an iterable, maxlen and optional flags. The ring and its flags must be complete before the
// iterable is read, because the filling goes through ordinary appends: with the overflow flag an
// iterable longer than maxlen raises IndexError, without it only the last maxlen items remain.
static nx_obj_t deque_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 2, 3, false);
    nx_int_t maxlen = nx_obj_get_int(args[1]);
    // Checked before the cast to size_t, which would turn -1 into a huge count. Zero passes and
    // gives a one-slot ring that drops each item as soon as it is appended.
    if (maxlen < 0) {
        nx_raise_msg(&nx_type_ValueError, NULL);
    }
    // maxlen + 1 slots: the size is checked by the allocation (a count that
    // does not fit a size makes it fail with MemoryError).
    nx_obj_t *items = m_new(nx_obj_t, nx_size_add((size_t)maxlen, 1));
    nx_obj_deque_t *o = nx_obj_malloc(nx_obj_deque_t, &nx_type_deque);
    o->alloc = (size_t)maxlen + 1;
    o->i_get = 0;
    o->i_put = 0;
    o->items = items;
    o->flags = n_args > 2 ? (uint32_t)nx_obj_get_int(args[2]) : 0;
    nx_obj_deque_extend(NX_OBJ_FROM_PTR(o), args[0]);
    return NX_OBJ_FROM_PTR(o);
}

// ---- Methods --------------------------------------------------------------------------------

nx_obj_t nx_obj_deque_append(nx_obj_t self_in, nx_obj_t x) {
    nx_obj_deque_t *d = get_deque(self_in);
    // The slot at i_put is free, since one slot of the ring is kept empty. If the step after it
    // lands on i_get, the deque already holds maxlen items.
    size_t next = ring_next(d, d->i_put);
    if ((d->flags & NX_DEQUE_FLAG_CHECK_OVERFLOW) && next == d->i_get) {
        raise_full();
    }
    d->items[d->i_put] = x;
    d->i_put = next;
    // With alloc 3, i_get 0 and i_put 2, the new item goes to slot 2 and i_put wraps to 0, meeting
    // i_get. Slot 0 is then cleared and i_get becomes 1, leaving slots 1 and 2.
    if (d->i_put == d->i_get) {
        // Over capacity: the leftmost item goes (its slot is cleared so
        // that the collector can reclaim it).
        d->items[d->i_get] = NX_OBJ_NULL;
        d->i_get = ring_next(d, d->i_get);
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, nx_obj_deque_append);

nx_obj_t nx_obj_deque_appendleft(nx_obj_t self_in, nx_obj_t x) {
    nx_obj_deque_t *d = get_deque(self_in);
    size_t prev = ring_prev(d, d->i_get);
    if ((d->flags & NX_DEQUE_FLAG_CHECK_OVERFLOW) && prev == d->i_put) {
        raise_full();
    }
    d->items[prev] = x;
    d->i_get = prev;
    // With alloc 3, i_get 0 and i_put 2, the new item lands in slot 2 and i_get meets i_put there.
    // i_put steps back to 1 and that slot, the old right end, is cleared.
    if (d->i_get == d->i_put) {
        // Over capacity: the rightmost item goes.
        d->i_put = ring_prev(d, d->i_put);
        d->items[d->i_put] = NX_OBJ_NULL;
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, nx_obj_deque_appendleft);

nx_obj_t nx_obj_deque_extend(nx_obj_t self_in, nx_obj_t iterable) {
    nx_obj_deque_t *d = get_deque(self_in);
    if (nx_obj_cast_to_native_base(iterable, &nx_type_deque) == NX_OBJ_FROM_PTR(d)) {
        // Extending a deque with itself: walking it while appending would
        // chase its own end forever, so its items are taken first.
        size_t n = deque_len(d);
        nx_obj_t *snapshot = m_new(nx_obj_t, n);
        for (size_t k = 0, i = d->i_get; k < n; k++, i = ring_next(d, i)) {
            snapshot[k] = d->items[i];
        }
        // The appends may push out the very items being copied: [1, 2] with maxlen 3 becomes [1,
        // 2, 1] and then [2, 1, 2].
        for (size_t k = 0; k < n; k++) {
            nx_obj_deque_append(self_in, snapshot[k]);
        }
        m_del(nx_obj_t, snapshot, n);
        return nx_const_none;
    }
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(iterable, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        // If an append raises on a full deque, the items added before it stay.
        nx_obj_deque_append(self_in, item);
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, nx_obj_deque_extend);

static nx_obj_t deque_pop(nx_obj_t self_in) {
    nx_obj_deque_t *d = get_deque(self_in);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    // i_put is one past the last item, so it steps back before the read. Clearing the slot stops
    // the ring from keeping the popped item alive.
    d->i_put = ring_prev(d, d->i_put);
    nx_obj_t item = d->items[d->i_put];
    d->items[d->i_put] = NX_OBJ_NULL;
    return item;
}
static NX_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

static nx_obj_t deque_popleft(nx_obj_t self_in) {
    nx_obj_deque_t *d = get_deque(self_in);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    // i_get is on the first item itself, so the order is the reverse of deque_pop: read, clear,
    // then step.
    nx_obj_t item = d->items[d->i_get];
    d->items[d->i_get] = NX_OBJ_NULL;
    d->i_get = ring_next(d, d->i_get);
    return item;
}
static NX_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

// ---- Slots ----------------------------------------------------------------------------------

static nx_obj_t deque_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_deque_t *d = get_deque(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(d->i_get != d->i_put);
        case NX_UNARY_OP_LEN:
            return nx_obj_new_int_from_uint(deque_len(d));
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t deque_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    if (value == NX_OBJ_NULL) {
        return NX_OBJ_NULL;  // deletion is not supported
    }
    nx_obj_deque_t *d = get_deque(self_in);
    size_t i = nx_get_index(&nx_type_deque, deque_len(d), index, false);
    // i < len < alloc, so the sum cannot wrap a 32-bit size.
    size_t slot = d->i_get + i;
    // Both terms are below alloc, so one subtraction is enough: with alloc 5, i_get 3 and i 2,
    // slot 5 becomes 0.
    if (slot >= d->alloc) {
        slot -= d->alloc;
    }
    if (value == NX_OBJ_SENTINEL) {
        return d->items[slot];
    }
    d->items[slot] = value;
    return nx_const_none;
}

static nx_obj_t deque_it_iternext(nx_obj_t self_in) {
    nx_obj_deque_it_t *self = (nx_obj_deque_it_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_deque_t *d = (nx_obj_deque_t *)NX_OBJ_TO_PTR(self->deque);
    // The end is the deque's present i_put, not a saved count, so items appended during a loop are
    // visited too.
    if (self->cur == d->i_put) {
        return NX_OBJ_STOP_ITERATION;
    }
    // cur stays inside the ring whatever the deque does meanwhile.
    nx_obj_t item = d->items[self->cur];
    self->cur = ring_next(d, self->cur);
    return item;
}

static nx_obj_t deque_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(nx_obj_deque_it_t) <= sizeof(nx_obj_iter_buf_t), "deque iterator fits an iteration buffer");
    nx_obj_deque_t *d = get_deque(self_in);
    if (iter_buf == NULL) {
        iter_buf = m_new_obj(nx_obj_iter_buf_t);
    }
    nx_obj_deque_it_t *o = (nx_obj_deque_it_t *)iter_buf;
    o->base.type = &nx_type_polymorph_iter;
    o->iternext = deque_it_iternext;
    // Holds the native deque rather than self_in, so that each step can read the ring without a
    // cast.
    o->deque = NX_OBJ_FROM_PTR(d);
    o->cur = d->i_get;
    return NX_OBJ_FROM_PTR(o);
}

static const nx_rom_map_elem_t deque_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_append), NX_ROM_PTR(&deque_append_obj)},
    {NX_ROM_QSTR(NX_QSTR_appendleft), NX_ROM_PTR(&deque_appendleft_obj)},
    {NX_ROM_QSTR(NX_QSTR_extend), NX_ROM_PTR(&deque_extend_obj)},
    {NX_ROM_QSTR(NX_QSTR_pop), NX_ROM_PTR(&deque_pop_obj)},
    {NX_ROM_QSTR(NX_QSTR_popleft), NX_ROM_PTR(&deque_popleft_obj)},
};
static NX_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_deque, NX_QSTR_deque, NX_TYPE_FLAG_NONE, make_new, deque_make_new, unary_op,
                         deque_unary_op, subscr, deque_subscr, iter, deque_getiter, locals_dict, &deque_locals_dict);
