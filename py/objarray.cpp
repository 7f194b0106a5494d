// bytearray: a growable byte buffer with the bytes methods, the buffer
// protocol, append and extend. The record is the one array and memoryview
// use.
#include "py/objarray.h"

#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Storage grows by this many elements when append finds no room.
#define ARRAY_APPEND_GROWTH (8)

// Byte storage is never scanned. At least one byte is allocated so that
// the storage pointer of an empty bytearray is valid.
static uint8_t *bytes_alloc(size_t n) {
    return (uint8_t *)m_malloc_without_collect(n == 0 ? 1 : n);
}

static nx_obj_array_t *bytearray_new(size_t n) {
    nx_obj_array_t *o = nx_obj_malloc(nx_obj_array_t, &nx_type_bytearray);
    o->typecode = NX_BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = bytes_alloc(n);
    return o;
}

nx_obj_t nx_obj_new_bytearray(size_t n, const void *items) {
    nx_obj_array_t *o = bytearray_new(n);
    if (items != NULL && n > 0) {
        memcpy(o->items, items, n);
    }
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_bytearray_by_ref(size_t n, void *items) {
    nx_obj_array_t *o = nx_obj_malloc(nx_obj_array_t, &nx_type_bytearray);
    o->typecode = NX_BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items != NULL ? items : bytes_alloc(0);
    return NX_OBJ_FROM_PTR(o);
}

// A value stored as a byte: an integer 0..255.
static uint8_t byte_value(nx_obj_t value) {
    nx_int_t v = nx_obj_get_int(value);
    if (v < 0 || v > 255) {
        nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("integer out of range"));
    }
    return (uint8_t)v;
}

// Room for n more elements after len; on failure len and free stay as
// they were (the allocator raises before anything changes).
static void bytearray_reserve(nx_obj_array_t *o, size_t n, size_t spare) {
    if (o->free >= n) {
        return;
    }
    size_t new_alloc = nx_size_add(nx_size_add(o->len, n), spare);
    if (new_alloc - o->len > 0xffffff) {
        // The spare count must fit its 24-bit field.
        m_malloc_fail(new_alloc);
    }
    uint8_t *items = (uint8_t *)m_realloc(o->items, new_alloc == 0 ? 1 : new_alloc);
    // Newly gained room is zeroed so that the contents stay defined.
    memset(items + o->len + o->free, 0, new_alloc - o->len - o->free);
    o->items = items;
    o->free = new_alloc - o->len;
}

// ---- append and extend ----------------------------------------------------------------------------

nx_obj_t nx_obj_array_append(nx_obj_t self_in, nx_obj_t arg) {
    NX_ASSERT(nx_obj_is_exact_type(self_in, &nx_type_bytearray));
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    uint8_t b = byte_value(arg);
    if (self->free == 0) {
        bytearray_reserve(self, ARRAY_APPEND_GROWTH, 0);
    }
    ((uint8_t *)self->items)[self->len] = b;
    self->len++;
    self->free--;
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_2(nx_obj_array_append_obj, nx_obj_array_append);

nx_obj_t nx_obj_array_extend(nx_obj_t self_in, nx_obj_t arg) {
    NX_ASSERT(nx_obj_is_exact_type(self_in, &nx_type_bytearray));
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    nx_buffer_info_t bufinfo;
    if (nx_get_buffer(arg, &bufinfo, NX_BUFFER_READ)) {
        size_t n = bufinfo.len;
        if (self->free < n) {
            bytearray_reserve(self, n, 0);
            // The source may be this bytearray, whose storage just moved.
            nx_get_buffer_raise(arg, &bufinfo, NX_BUFFER_READ);
        }
        if (n > 0) {
            memmove((uint8_t *)self->items + self->len, bufinfo.buf, n);
        }
        self->len += n;
        self->free -= n;
        return nx_const_none;
    }
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable = nx_getiter(arg, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
        nx_obj_array_append(self_in, item);
    }
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_2(nx_obj_array_extend_obj, nx_obj_array_extend);

// ---- Construction --------------------------------------------------------------------------------

static nx_obj_t bytearray_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return nx_obj_new_bytearray(0, NULL);
    }
    nx_obj_t init = args[0];
    if (nx_obj_is_int(init)) {
        if (n_args > 1) {
            nx_raise_TypeError(NX_ERROR_TEXT("wrong number of arguments"));
        }
        nx_int_t n = nx_obj_get_int(init);
        if (n < 0) {
            nx_raise_msg(&nx_type_ValueError, NULL);
        }
        return nx_obj_new_bytearray((size_t)n, NULL);
    }
    if (nx_obj_is_str(init)) {
        if (n_args == 1) {
            nx_raise_TypeError(NX_ERROR_TEXT("string argument without an encoding"));
        }
        // The encoding argument is not examined: the text's UTF-8 bytes.
        size_t len;
        const char *data = nx_obj_str_get_data_no_check(init, &len);
        return nx_obj_new_bytearray(len, data);
    }
    nx_buffer_info_t bufinfo;
    if (nx_get_buffer(init, &bufinfo, NX_BUFFER_READ)) {
        return nx_obj_new_bytearray(bufinfo.len, bufinfo.buf);
    }
    nx_obj_array_t *o = bytearray_new(0);
    nx_obj_t len_in = nx_obj_len_maybe(init);
    if (len_in != NX_OBJ_NULL && nx_obj_is_small_int(len_in) && NX_OBJ_SMALL_INT_VALUE(len_in) > 0) {
        bytearray_reserve(o, (size_t)NX_OBJ_SMALL_INT_VALUE(len_in), 0);
    }
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable = nx_getiter(init, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
        nx_obj_array_append(NX_OBJ_FROM_PTR(o), item);
    }
    return NX_OBJ_FROM_PTR(o);
}

// ---- Slots ------------------------------------------------------------------------------------------

static void bytearray_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    nx_print_str(print, "bytearray(b");
    nx_str_print_quoted(print, (const uint8_t *)self->items, self->len, true);
    nx_print_str(print, ")");
}

static nx_obj_t bytearray_it_iternext(nx_obj_t self_in) {
    nx_obj_seq_it_t *self = (nx_obj_seq_it_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_array_t *a = (nx_obj_array_t *)NX_OBJ_TO_PTR(self->seq);
    // The length is read each time: the bytearray may change meanwhile.
    if (self->cur >= a->len) {
        return NX_OBJ_STOP_ITERATION;
    }
    return NX_OBJ_NEW_SMALL_INT(((uint8_t *)a->items)[self->cur++]);
}

static nx_obj_t bytearray_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    if (iter_buf == NULL) {
        iter_buf = m_new_obj(nx_obj_iter_buf_t);
    }
    nx_obj_seq_it_t *o = (nx_obj_seq_it_t *)iter_buf;
    o->base.type = &nx_type_polymorph_iter;
    o->iternext = bytearray_it_iternext;
    o->seq = self_in;
    o->cur = 0;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t bytearray_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->len != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(self->len);
        default:
            return NX_OBJ_NULL;
    }
}

static nx_int_t bytearray_get_buffer(nx_obj_t self_in, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    (void)flags;
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    bufinfo->buf = self->items;
    bufinfo->len = self->len;
    bufinfo->typecode = self->typecode;
    return 0;
}

// Type codes folded for comparison: lower case, the bytearray code as 'B'.
static int fold_typecode(int code, bool *is_unsigned) {
    if (code == NX_BYTEARRAY_TYPECODE) {
        code = 'B';
    }
    if (code >= 'A' && code <= 'Z') {
        *is_unsigned = true;
        code += 'a' - 'A';
    }
    return code;
}

static nx_obj_t bytearray_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    nx_obj_array_t *lhs = (nx_obj_array_t *)NX_OBJ_TO_PTR(lhs_in);
    switch (op) {
        case NX_BINARY_OP_EQUAL:
        case NX_BINARY_OP_LESS:
        case NX_BINARY_OP_LESS_EQUAL:
        case NX_BINARY_OP_MORE:
        case NX_BINARY_OP_MORE_EQUAL: {
            nx_buffer_info_t rhs_buf;
            if (!nx_get_buffer(rhs_in, &rhs_buf, NX_BUFFER_READ)) {
                return nx_const_false;
            }
            bool is_unsigned = false;
            int lcode = fold_typecode(lhs->typecode, &is_unsigned);
            int rcode = fold_typecode(rhs_buf.typecode, &is_unsigned);
            if (lcode != rcode || lcode == 'f' || lcode == 'd' || (op != NX_BINARY_OP_EQUAL && !is_unsigned)) {
                nx_raise_msg(&nx_type_NotImplementedError, NULL);
            }
            return nx_obj_new_bool(nx_seq_cmp_bytes(op, (const uint8_t *)lhs->items, lhs->len,
                                                    (const uint8_t *)rhs_buf.buf, rhs_buf.len));
        }
        case NX_BINARY_OP_ADD: {
            nx_buffer_info_t rhs_buf;
            nx_get_buffer_raise(rhs_in, &rhs_buf, NX_BUFFER_READ);
            nx_obj_array_t *res = bytearray_new(nx_size_add(lhs->len, rhs_buf.len));
            // Read both again: the allocation does not move them, but keep
            // the rule of fetching after every allocation.
            nx_get_buffer_raise(rhs_in, &rhs_buf, NX_BUFFER_READ);
            if (lhs->len > 0) {
                memcpy(res->items, lhs->items, lhs->len);
            }
            if (rhs_buf.len > 0) {
                memcpy((uint8_t *)res->items + lhs->len, rhs_buf.buf, rhs_buf.len);
            }
            return NX_OBJ_FROM_PTR(res);
        }
        case NX_BINARY_OP_INPLACE_ADD:
            nx_obj_array_extend(lhs_in, rhs_in);
            return lhs_in;
        case NX_BINARY_OP_MULTIPLY:
        case NX_BINARY_OP_INPLACE_MULTIPLY: {
            if (!nx_obj_is_int(rhs_in)) {
                return NX_OBJ_NULL;
            }
            nx_int_t n = nx_obj_get_int(rhs_in);
            if (n < 0) {
                n = 0;
            }
            size_t total = nx_seq_multiply_len(lhs->len, (size_t)n);
            if (op == NX_BINARY_OP_MULTIPLY) {
                nx_obj_array_t *res = bytearray_new(total);
                if (total > 0) {
                    nx_seq_multiply(lhs->items, 1, lhs->len, (size_t)n, res->items);
                }
                return NX_OBJ_FROM_PTR(res);
            }
            if (total > lhs->len) {
                bytearray_reserve(lhs, total - lhs->len, 0);
            }
            for (size_t i = 1; i < (size_t)n; i++) {
                memcpy((uint8_t *)lhs->items + i * lhs->len, lhs->items, lhs->len);
            }
            lhs->free = lhs->free + lhs->len - total;
            lhs->len = total;
            return lhs_in;
        }
        case NX_BINARY_OP_CONTAINS: {
            nx_buffer_info_t rhs_buf;
            if (nx_get_buffer(rhs_in, &rhs_buf, NX_BUFFER_READ)) {
                const uint8_t *hay = (const uint8_t *)lhs->items;
                return nx_obj_new_bool(find_subbytes(hay, lhs->len, (const uint8_t *)rhs_buf.buf, rhs_buf.len, 1) != NULL);
            }
            if (nx_obj_is_int(rhs_in) || nx_obj_is_float(rhs_in)) {
                nx_raise_msg(&nx_type_NotImplementedError, NULL);
            }
            return nx_const_false;
        }
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t bytearray_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    if (value == NX_OBJ_NULL) {
        return NX_OBJ_NULL;  // deletion is not supported
    }
    if (nx_obj_is_slice(index)) {
        nx_bound_slice_t bound;
        if (!nx_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            nx_raise_NotImplementedError(NX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = (size_t)bound.start, stop = (size_t)bound.stop;
        if (value == NX_OBJ_SENTINEL) {
            nx_obj_array_t *res = bytearray_new(stop - start);
            if (stop > start) {
                memcpy(res->items, (uint8_t *)self->items + start, stop - start);
            }
            return NX_OBJ_FROM_PTR(res);
        }
        // Store: the source is a bytearray or exactly bytes.
        nx_buffer_info_t src;
        if (!nx_obj_is_exact_type(value, &nx_type_bytearray) && !nx_obj_is_exact_type(value, &nx_type_bytes)) {
            nx_raise_NotImplementedError(NX_ERROR_TEXT("array/bytes required on right side"));
        }
        nx_get_buffer_raise(value, &src, NX_BUFFER_READ);
        size_t n = src.len;
        size_t old = stop - start;
        uint8_t *items = (uint8_t *)self->items;
        if (n > old) {
            size_t adj = n - old;
            if (self->free < adj) {
                bytearray_reserve(self, adj, 0);
                items = (uint8_t *)self->items;
                // The source follows the storage when it is this bytearray.
                nx_get_buffer_raise(value, &src, NX_BUFFER_READ);
            }
            // The source may overlap the target: keep a copy of it first
            // when it is this bytearray.
            const uint8_t *from = (const uint8_t *)src.buf;
            uint8_t *copy = NULL;
            if (value == self_in && n > 0) {
                copy = bytes_alloc(n);
                memcpy(copy, from, n);
                from = copy;
            }
            memmove(items + start + n, items + stop, self->len - stop);
            if (n > 0) {
                memmove(items + start, from, n);
            }
            self->free -= adj;
            self->len += adj;
        } else {
            size_t adj = old - n;
            if (n > 0) {
                memmove(items + start, src.buf, n);
            }
            memmove(items + start + n, items + stop, self->len - stop);
            self->free += adj;
            self->len -= adj;
            // Freed room is zeroed again.
            memset(items + self->len, 0, adj);
        }
        return nx_const_none;
    }
    size_t i = nx_get_index(self->base.type, self->len, index, false);
    if (value == NX_OBJ_SENTINEL) {
        return NX_OBJ_NEW_SMALL_INT(((uint8_t *)self->items)[i]);
    }
    ((uint8_t *)self->items)[i] = byte_value(value);
    return nx_const_none;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_bytearray, NX_QSTR_bytearray,
                         NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new,
                         bytearray_make_new, print, bytearray_print, iter, bytearray_getiter, unary_op,
                         bytearray_unary_op, binary_op, bytearray_binary_op, subscr, bytearray_subscr, buffer,
                         bytearray_get_buffer, locals_dict, &nx_obj_bytearray_locals_dict);
