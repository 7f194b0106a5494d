// bytearray, array.array and memoryview: construction, element access,
// slicing and slice assignment, append/extend, operators, printing,
// iteration and the buffer protocol. The three types share one record and
// these slot functions.
#include "py/objarray.h"

#include "py/gc.h"
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Storage grows by this many elements when append finds no room.
#define ARRAY_APPEND_GROWTH (8)

static inline bool is_memview(nx_const_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_memoryview);
}

static inline int code_of(const nx_obj_array_t *o) {
    return o->typecode & ~NX_MEMVIEW_WRITABLE;
}

size_t nx_obj_array_item_size(const nx_obj_array_t *o) {
    return nx_binary_array_item_size(code_of(o));
}

NX_NORETURN static void raise_bad_typecode(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("bad typecode"));
}

NX_NORETURN static void raise_incompatible(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("lhs and rhs should be compatible"));
}

// Element storage is never scanned (it holds no pointers). At least one
// byte is allocated so that the storage pointer of an empty object is valid.
static uint8_t *storage_alloc(size_t n_bytes) {
    return (uint8_t *)m_malloc_without_collect(n_bytes == 0 ? 1 : n_bytes);
}

static uint8_t *storage_resize(void *items, size_t n_bytes) {
    return (uint8_t *)m_realloc(items, n_bytes == 0 ? 1 : n_bytes);
}

// ---- Construction -------------------------------------------------------------------

nx_obj_array_t *array_new(char typecode, size_t n) {
    size_t sz = nx_binary_array_item_size((unsigned char)typecode);
    if (sz == 0) {
        raise_bad_typecode();
    }
    uint8_t *items = storage_alloc(nx_size_mul_add(sz, n, 0));
    nx_obj_array_t *o = nx_obj_malloc(nx_obj_array_t,
                                      typecode == NX_BYTEARRAY_TYPECODE ? &nx_type_bytearray : &nx_type_array);
    o->typecode = (unsigned char)typecode;
    o->free = 0;
    o->len = n;
    o->items = items;
    return o;
}

nx_obj_t nx_obj_new_bytearray(size_t n, const void *items) {
    nx_obj_array_t *o = array_new(NX_BYTEARRAY_TYPECODE, n);
    if (items != NULL && n > 0) {
        memcpy(o->items, items, n);
    }
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_bytearray_by_ref(size_t n, void *items) {
    // Only a whole heap block can become the storage: an interior or
    // foreign pointer would not keep its memory alive, and a short block
    // would be overrun.
    size_t block = items != NULL ? gc_nbytes(items) : 0;
    if (block == 0 || block < n) {
        return nx_obj_new_bytearray(n, items);
    }
    nx_obj_array_t *o = nx_obj_malloc(nx_obj_array_t, &nx_type_bytearray);
    o->typecode = NX_BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items;
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_memoryview(uint8_t typecode, size_t nitems, void *items) {
    nx_obj_memoryview_t *o = nx_obj_malloc(nx_obj_memoryview_t, &nx_type_memoryview);
    o->array.typecode = typecode;
    o->array.free = 0;
    o->array.len = nitems;
    o->array.items = items;
    o->exporter = NX_OBJ_NULL;
    return NX_OBJ_FROM_PTR(o);
}

uint8_t *nx_obj_memoryview_storage(nx_obj_array_t *view) {
    nx_obj_memoryview_t *mv = (nx_obj_memoryview_t *)view;
    if (mv->exporter != NX_OBJ_NULL) {
        nx_buffer_info_t b;
        nx_get_buffer_raise(mv->exporter, &b, NX_BUFFER_READ);
        uint64_t need = ((uint64_t)view->free + view->len) * nx_obj_array_item_size(view);
        if (need > b.len) {
            nx_raise_ValueError(NX_ERROR_TEXT("memoryview: underlying buffer is smaller than the view"));
        }
        view->items = b.buf;
    }
    return (uint8_t *)view->items;
}

// The current storage of any of the three kinds and its first viewed
// element.
static uint8_t *elements_of(nx_obj_array_t *o) {
    if (o->base.type == &nx_type_memoryview) {
        return nx_obj_memoryview_storage(o) + (size_t)o->free * nx_obj_array_item_size(o);
    }
    return (uint8_t *)o->items;
}

// Room for n more elements after len (free becomes exactly n when the
// storage has to grow); on failure len and free stay as they were.
static void array_reserve(nx_obj_array_t *o, size_t n) {
    if (o->free >= n) {
        return;
    }
    size_t sz = nx_obj_array_item_size(o);
    size_t new_alloc = nx_size_add(o->len, n);
    if (n > NX_MEMVIEW_OFFSET_MAX) {
        // The spare count must fit its 24-bit field.
        m_malloc_fail(SIZE_MAX);
    }
    size_t old_bytes = ((size_t)o->len + o->free) * sz;
    uint8_t *items = storage_resize(o->items, nx_size_mul_add(sz, new_alloc, 0));
    // Newly gained room is zeroed so that the contents stay defined.
    memset(items + old_bytes, 0, new_alloc * sz - old_bytes);
    o->items = items;
    o->free = new_alloc - o->len;
}

// True when [p, p + n) overlaps the storage block of o (so a change of o
// could change or move those bytes).
static bool overlaps_storage(const nx_obj_array_t *o, const void *p, size_t n) {
    const uint8_t *s = (const uint8_t *)o->items;
    const uint8_t *e = s + ((size_t)o->len + o->free) * nx_obj_array_item_size(o);
    const uint8_t *q = (const uint8_t *)p;
    return n > 0 && q < e && q + n > s;
}

// A private copy of bytes that alias o's storage; NULL when they do not.
static uint8_t *copy_if_aliased(const nx_obj_array_t *o, const void *p, size_t n) {
    if (!overlaps_storage(o, p, n)) {
        return NULL;
    }
    uint8_t *copy = storage_alloc(n);
    memcpy(copy, p, n);
    return copy;
}

// ---- append and extend ---------------------------------------------------------------

// The array or bytearray record of the receiver of append/extend (an
// instance of a user subclass reaches its native part).
static nx_obj_t growable(nx_obj_t self_in) {
    nx_obj_t o = nx_obj_cast_to_native_base(self_in, &nx_type_bytearray);
    if (o == NX_OBJ_NULL) {
        o = nx_obj_cast_to_native_base(self_in, &nx_type_array);
    }
    NX_ASSERT(o != NX_OBJ_NULL);
    nx_obj_assert_native_inited(o);
    return o;
}

nx_obj_t nx_obj_array_append(nx_obj_t self_in, nx_obj_t arg) {
    self_in = growable(self_in);
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    // The value is converted before the storage is touched: a conversion
    // that raises leaves the object as it was.
    uint8_t elem[8];
    nx_binary_set_val_array((char)self->typecode, elem, 0, arg);
    if (self->free == 0) {
        array_reserve(self, ARRAY_APPEND_GROWTH);
    }
    size_t sz = nx_obj_array_item_size(self);
    memcpy((uint8_t *)self->items + self->len * sz, elem, sz);
    self->len++;
    self->free--;
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_2(nx_obj_array_append_obj, nx_obj_array_append);

// Appends every item of iterable.
static void append_all(nx_obj_t self_in, nx_obj_t iterable) {
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(iterable, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        nx_obj_array_append(self_in, item);
    }
}

nx_obj_t nx_obj_array_extend(nx_obj_t self_in, nx_obj_t arg) {
    self_in = growable(self_in);
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    nx_buffer_info_t src;
    if (nx_get_buffer(arg, &src, NX_BUFFER_READ)) {
        size_t sz = nx_obj_array_item_size(self);
        size_t n = src.len / sz;  // a partial trailing element is ignored
        // A source inside this object's storage (the object itself, or a
        // view of it) is copied before the storage can move.
        uint8_t *copy = copy_if_aliased(self, src.buf, n * sz);
        const uint8_t *from = copy != NULL ? copy : (const uint8_t *)src.buf;
        array_reserve(self, n);
        if (n > 0) {
            memcpy((uint8_t *)self->items + self->len * sz, from, n * sz);
        }
        self->len += n;
        self->free -= n;
        if (copy != NULL) {
            m_free(copy);
        }
        return nx_const_none;
    }
    append_all(self_in, arg);
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_2(nx_obj_array_extend_obj, nx_obj_array_extend);

// Builds an array of code from an initializer: raw bytes for a bytearray
// target or a bytes/bytearray source, else the items of an iterable.
static nx_obj_t array_construct(char typecode, nx_obj_t init) {
    nx_buffer_info_t bufinfo;
    if ((typecode == NX_BYTEARRAY_TYPECODE || nx_obj_is_exact_type(init, &nx_type_bytes) ||
         nx_obj_is_exact_type(init, &nx_type_bytearray)) &&
        nx_get_buffer(init, &bufinfo, NX_BUFFER_READ)) {
        size_t sz = nx_binary_array_item_size((unsigned char)typecode);
        if (bufinfo.len % sz != 0) {
            nx_raise_ValueError(NX_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        nx_obj_array_t *o = array_new(typecode, bufinfo.len / sz);
        // Fetched again after the allocation (a view reads its exporter anew).
        nx_get_buffer_raise(init, &bufinfo, NX_BUFFER_READ);
        if (bufinfo.len > 0) {
            memcpy(o->items, bufinfo.buf, o->len * sz);
        }
        return NX_OBJ_FROM_PTR(o);
    }
    nx_obj_array_t *o = array_new(typecode, 0);
    nx_obj_t len_in = nx_obj_len_maybe(init);
    if (len_in != NX_OBJ_NULL && nx_obj_is_small_int(len_in) && NX_OBJ_SMALL_INT_VALUE(len_in) > 0) {
        // Room for the announced items; the length is what is really stored.
        array_reserve(o, (size_t)NX_OBJ_SMALL_INT_VALUE(len_in));
    }
    append_all(NX_OBJ_FROM_PTR(o), init);
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t bytearray_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return nx_obj_new_bytearray(0, NULL);
    }
    nx_obj_t init = args[0];
    if (nx_obj_is_int(init) || nx_obj_is_bool(init)) {
        if (n_args > 1) {
            nx_raise_TypeError(NX_ERROR_TEXT("wrong number of arguments"));
        }
        nx_int_t n = nx_obj_get_int(init);
        if (n < 0) {
            nx_raise_ValueError(NX_ERROR_TEXT("negative count"));
        }
        return NX_OBJ_FROM_PTR(array_new(NX_BYTEARRAY_TYPECODE, (size_t)n));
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
    return array_construct(NX_BYTEARRAY_TYPECODE, init);
}

static nx_obj_t array_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 1, 2, false);
    size_t len;
    const char *code = nx_obj_str_get_data(args[0], &len);
    // Only the first character counts; codes arrays do not hold ('e', 'x',
    // the bytearray code, anything unknown) are refused.
    char c = len > 0 ? code[0] : 0;
    if (c == NX_BYTEARRAY_TYPECODE || nx_binary_array_item_size((unsigned char)c) == 0) {
        raise_bad_typecode();
    }
    if (n_args == 1) {
        return NX_OBJ_FROM_PTR(array_new(c, 0));
    }
    return array_construct(c, args[1]);
}

// ---- Printing and iteration ----------------------------------------------------------------

static void array_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    if (self->typecode == NX_BYTEARRAY_TYPECODE) {
        nx_print_str(print, "bytearray(b");
        nx_str_print_quoted(print, (const uint8_t *)self->items, self->len, true);
        nx_print_str(print, ")");
        return;
    }
    nx_printf(print, "array('%c'", code_of(self));
    if (self->len > 0) {
        nx_print_str(print, ", [");
        // Each element is read afresh: printing an element cannot change
        // the array, but the length is re-checked all the same.
        for (size_t i = 0; i < self->len; i++) {
            if (i > 0) {
                nx_print_str(print, ", ");
            }
            nx_obj_print_helper(print, nx_binary_get_val_array((char)code_of(self), self->items, i), PRINT_REPR);
        }
        nx_print_str(print, "]");
    }
    nx_print_str(print, ")");
}

static nx_obj_t array_it_iternext(nx_obj_t self_in) {
    nx_obj_array_it_t *self = (nx_obj_array_it_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_array_t *a = (nx_obj_array_t *)NX_OBJ_TO_PTR(self->array);
    // The length is read each time: the array may change meanwhile.
    if (self->cur >= a->len) {
        return NX_OBJ_STOP_ITERATION;
    }
    uint8_t *items = is_memview(self->array) ? nx_obj_memoryview_storage(a) : (uint8_t *)a->items;
    return nx_binary_get_val_array((char)code_of(a), items, self->offset + self->cur++);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_array_it, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter, array_it_iternext);

static nx_obj_t array_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(nx_obj_array_it_t) <= sizeof(nx_obj_iter_buf_t), "array iterator fits an iteration buffer");
    if (iter_buf == NULL) {
        iter_buf = m_new_obj(nx_obj_iter_buf_t);
    }
    nx_obj_array_it_t *o = (nx_obj_array_it_t *)iter_buf;
    o->base.type = &nx_type_array_it;
    o->array = self_in;
    o->offset = is_memview(self_in) ? ((nx_obj_array_t *)NX_OBJ_TO_PTR(self_in))->free : 0;
    o->cur = 0;
    return NX_OBJ_FROM_PTR(o);
}

// ---- Unary operations and the buffer protocol ----------------------------------------------

static nx_obj_t array_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->len != 0);
        case NX_UNARY_OP_LEN:
            return nx_obj_new_int_from_uint(self->len);
        default:
            return NX_OBJ_NULL;
    }
}

static nx_int_t array_get_buffer(nx_obj_t self_in, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    if (is_memview(self_in) && (flags & NX_BUFFER_WRITE) && !(self->typecode & NX_MEMVIEW_WRITABLE)) {
        return 1;
    }
    bufinfo->buf = elements_of(self);
    bufinfo->len = self->len * nx_obj_array_item_size(self);
    bufinfo->typecode = code_of(self);
    return 0;
}

// ---- Binary operations ---------------------------------------------------------------------

// Type codes folded for comparison: lower case, the bytearray code as 'b';
// an upper-case code (or the bytearray code) marks the comparison unsigned.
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

// Lexicographic comparison of unsigned elements of sz bytes (so that
// multi-byte elements order by value, not by their little-endian bytes).
static bool cmp_unsigned_elements(nx_binary_op_t op, const uint8_t *a, size_t na, const uint8_t *b, size_t nb,
                                  size_t sz) {
    size_t n = na < nb ? na : nb;
    int res = 0;
    for (size_t i = 0; i < n && res == 0; i++) {
        unsigned long long x = (unsigned long long)nx_binary_get_int(sz, false, false, a + i * sz);
        unsigned long long y = (unsigned long long)nx_binary_get_int(sz, false, false, b + i * sz);
        res = x < y ? -1 : x > y ? 1 : 0;
    }
    if (res == 0) {
        res = na < nb ? -1 : na > nb ? 1 : 0;
    }
    switch (op) {
        case NX_BINARY_OP_LESS:
            return res < 0;
        case NX_BINARY_OP_LESS_EQUAL:
            return res <= 0;
        case NX_BINARY_OP_MORE:
            return res > 0;
        case NX_BINARY_OP_MORE_EQUAL:
            return res >= 0;
        default:
            return res == 0;
    }
}

static nx_obj_t array_compare(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    if (nx_obj_is_str(rhs_in)) {
        // Text is not binary data, whatever buffer it offers.
        return NX_OBJ_NULL;
    }
    nx_buffer_info_t rhs_buf;
    if (!nx_get_buffer(rhs_in, &rhs_buf, NX_BUFFER_READ)) {
        return nx_const_false;
    }
    nx_buffer_info_t lhs_buf;
    nx_get_buffer_raise(lhs_in, &lhs_buf, NX_BUFFER_READ);
    // Fetched again: the left operand's fetch could not move the right
    // one's storage, but a view re-reads its exporter.
    nx_get_buffer_raise(rhs_in, &rhs_buf, NX_BUFFER_READ);
    bool is_unsigned = false;
    int lcode = fold_typecode(lhs_buf.typecode & 0x7f, &is_unsigned);
    int rcode = fold_typecode(rhs_buf.typecode & 0x7f, &is_unsigned);
    if (lcode != rcode || lcode == 'f' || lcode == 'd' || (op != NX_BINARY_OP_EQUAL && !is_unsigned)) {
        nx_raise_msg(&nx_type_NotImplementedError, NULL);
    }
    size_t sz = nx_binary_array_item_size(lcode);
    if (op == NX_BINARY_OP_EQUAL || sz <= 1) {
        return nx_obj_new_bool(nx_seq_cmp_bytes(op, (const uint8_t *)lhs_buf.buf, lhs_buf.len,
                                                (const uint8_t *)rhs_buf.buf, rhs_buf.len));
    }
    return nx_obj_new_bool(cmp_unsigned_elements(op, (const uint8_t *)lhs_buf.buf, lhs_buf.len / sz,
                                                 (const uint8_t *)rhs_buf.buf, rhs_buf.len / sz, sz));
}

// The repeat count of a multiplication: negative counts give none.
static size_t repeat_count(nx_obj_t n_in) {
    nx_int_t n = nx_obj_get_int(n_in);
    return n < 0 ? 0 : (size_t)n;
}

static nx_obj_t array_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    nx_obj_array_t *lhs = (nx_obj_array_t *)NX_OBJ_TO_PTR(lhs_in);
    bool lhs_view = is_memview(lhs_in);
    size_t sz = nx_obj_array_item_size(lhs);
    switch (op) {
        case NX_BINARY_OP_EQUAL:
        case NX_BINARY_OP_LESS:
        case NX_BINARY_OP_LESS_EQUAL:
        case NX_BINARY_OP_MORE:
        case NX_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs_in, rhs_in);
        case NX_BINARY_OP_ADD: {
            if (lhs_view) {
                return NX_OBJ_NULL;
            }
            nx_buffer_info_t rhs_buf;
            nx_get_buffer_raise(rhs_in, &rhs_buf, NX_BUFFER_READ);
            size_t n_rhs = rhs_buf.len / sz;
            nx_obj_array_t *res = array_new((char)lhs->typecode, nx_size_add(lhs->len, n_rhs));
            nx_get_buffer_raise(rhs_in, &rhs_buf, NX_BUFFER_READ);
            memcpy(res->items, lhs->items, lhs->len * sz);
            memcpy((uint8_t *)res->items + lhs->len * sz, rhs_buf.buf, n_rhs * sz);
            return NX_OBJ_FROM_PTR(res);
        }
        case NX_BINARY_OP_INPLACE_ADD:
            if (lhs_view) {
                return NX_OBJ_NULL;
            }
            nx_obj_array_extend(lhs_in, rhs_in);
            return lhs_in;
        case NX_BINARY_OP_MULTIPLY: {
            if (!nx_obj_is_int(rhs_in)) {
                return NX_OBJ_NULL;
            }
            size_t n = repeat_count(rhs_in);
            size_t total = nx_seq_multiply_len(lhs->len, n);
            nx_obj_array_t *res = array_new((char)code_of(lhs), total);
            if (total > 0) {
                nx_seq_multiply(elements_of(lhs), sz, lhs->len, n, res->items);
            }
            return NX_OBJ_FROM_PTR(res);
        }
        case NX_BINARY_OP_INPLACE_MULTIPLY: {
            if (lhs_view || !nx_obj_is_int(rhs_in)) {
                return NX_OBJ_NULL;
            }
            size_t n = repeat_count(rhs_in);
            size_t len = lhs->len;
            size_t total = nx_seq_multiply_len(len, n);
            uint8_t *items = storage_resize(lhs->items, nx_size_mul_add(sz, total, 0));
            lhs->items = items;
            lhs->len = total;
            lhs->free = 0;
            for (size_t i = 1; i < n; i++) {
                memcpy(items + i * len * sz, items, len * sz);
            }
            return lhs_in;
        }
        case NX_BINARY_OP_CONTAINS: {
            nx_buffer_info_t rhs_buf;
            if (nx_get_buffer(rhs_in, &rhs_buf, NX_BUFFER_READ)) {
                if (lhs->base.type != &nx_type_bytearray) {
                    return nx_const_false;
                }
                return nx_obj_new_bool(find_subbytes((const uint8_t *)lhs->items, lhs->len,
                                                     (const uint8_t *)rhs_buf.buf, rhs_buf.len, 1) != NULL);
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

// ---- Subscription ---------------------------------------------------------------------------

// self[start:stop] = value. Returns false when the target declines (a
// read-only view).
static bool array_slice_store(nx_obj_array_t *self, size_t start, size_t stop, nx_obj_t value) {
    bool view = self->base.type == &nx_type_memoryview;
    if (view && !(self->typecode & NX_MEMVIEW_WRITABLE)) {
        return false;
    }
    size_t sz = nx_obj_array_item_size(self);
    const nx_obj_type_t *src_type = nx_obj_get_type(value);
    if (NX_OBJ_TYPE_HAS_SLOT(src_type, subscr) &&
        NX_OBJ_TYPE_GET_SLOT(src_type, subscr) == NX_OBJ_TYPE_GET_SLOT(&nx_type_array, subscr)) {
        if (nx_obj_array_item_size((nx_obj_array_t *)NX_OBJ_TO_PTR(value)) != sz) {
            raise_incompatible();
        }
    } else if (src_type == &nx_type_bytes) {
        if (sz != 1) {
            raise_incompatible();
        }
    } else {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("array/bytes required on right side"));
    }
    nx_buffer_info_t src;
    nx_get_buffer_raise(value, &src, NX_BUFFER_READ);
    size_t n = src.len / sz;
    size_t old = stop - start;
    if (view) {
        if (n != old) {
            raise_incompatible();
        }
        // Fetched again: the view's own storage may be the source's.
        uint8_t *dest = elements_of(self) + start * sz;
        nx_get_buffer_raise(value, &src, NX_BUFFER_READ);
        memmove(dest, src.buf, n * sz);
        return true;
    }
    // A source inside this object's storage would move or be overwritten by
    // the tail move: copy it first.
    uint8_t *copy = copy_if_aliased(self, src.buf, n * sz);
    const uint8_t *from = copy != NULL ? copy : (const uint8_t *)src.buf;
    size_t len = self->len;
    if (n > old) {
        size_t adj = n - old;
        array_reserve(self, adj);
        uint8_t *items = (uint8_t *)self->items;
        memmove(items + (start + n) * sz, items + stop * sz, (len - stop) * sz);
        memmove(items + start * sz, from, n * sz);
        self->free -= adj;
        self->len = len + adj;
    } else {
        size_t adj = old - n;
        uint8_t *items = (uint8_t *)self->items;
        memmove(items + start * sz, from, n * sz);
        memmove(items + (start + n) * sz, items + stop * sz, (len - stop) * sz);
        // Freed room is zeroed again.
        memset(items + (len - adj) * sz, 0, adj * sz);
        self->len = len - adj;
        if ((size_t)self->free + adj > NX_MEMVIEW_OFFSET_MAX) {
            // The spare count would not fit its field: give the room back.
            self->items = storage_resize(items, self->len * sz);
            self->free = 0;
        } else {
            self->free += adj;
        }
    }
    if (copy != NULL) {
        m_free(copy);
    }
    return true;
}

static nx_obj_t array_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    if (value == NX_OBJ_NULL) {
        return NX_OBJ_NULL;  // deletion is not supported
    }
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    bool view = is_memview(self_in);
    size_t sz = nx_obj_array_item_size(self);
    if (nx_obj_is_slice(index)) {
        nx_bound_slice_t bound;
        if (!nx_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            nx_raise_NotImplementedError(NX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = (size_t)bound.start, stop = (size_t)bound.stop;
        if (value != NX_OBJ_SENTINEL) {
            return array_slice_store(self, start, stop, value) ? nx_const_none : NX_OBJ_NULL;
        }
        if (view) {
            size_t offset = (size_t)self->free + start;
            if (offset > NX_MEMVIEW_OFFSET_MAX) {
                nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("memoryview offset too large"));
            }
            nx_obj_memoryview_t *src = (nx_obj_memoryview_t *)self;
            nx_obj_memoryview_t *res = nx_obj_malloc(nx_obj_memoryview_t, &nx_type_memoryview);
            res->array = src->array;
            res->array.free = offset;
            res->array.len = stop - start;
            res->exporter = src->exporter;
            return NX_OBJ_FROM_PTR(res);
        }
        nx_obj_array_t *res = array_new((char)self->typecode, stop - start);
        memcpy(res->items, (uint8_t *)self->items + start * sz, (stop - start) * sz);
        return NX_OBJ_FROM_PTR(res);
    }
    size_t i = nx_get_index(self->base.type, self->len, index, false);
    if (value == NX_OBJ_SENTINEL) {
        return nx_binary_get_val_array((char)code_of(self), elements_of(self), i);
    }
    if (view && !(self->typecode & NX_MEMVIEW_WRITABLE)) {
        return NX_OBJ_NULL;  // a read-only view declines
    }
    // Converted first, then written into the storage as it is after the
    // conversion (which may run code that changes this object).
    uint8_t elem[8];
    nx_binary_set_val_array((char)code_of(self), elem, 0, value);
    if (i >= self->len) {
        nx_raise_IndexError_varg(NX_ERROR_TEXT("%q out of range"), (unsigned)NX_QSTR_index);
    }
    memcpy(elements_of(self) + i * sz, elem, sz);
    return nx_const_none;
}

// ---- The types ------------------------------------------------------------------------------

NX_DEFINE_CONST_OBJ_TYPE(nx_type_bytearray, NX_QSTR_bytearray,
                         NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new,
                         bytearray_make_new, print, array_print, iter, array_getiter, unary_op, array_unary_op,
                         binary_op, array_binary_op, subscr, array_subscr, buffer, array_get_buffer, locals_dict,
                         &nx_obj_bytearray_locals_dict);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_array, NX_QSTR_array, NX_TYPE_FLAG_NONE, make_new, array_make_new, print,
                         array_print, iter, array_getiter, unary_op, array_unary_op, binary_op, array_binary_op,
                         subscr, array_subscr, buffer, array_get_buffer, locals_dict, &nx_obj_array_locals_dict);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_memoryview, NX_QSTR_memoryview,
                         NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new,
                         nx_memoryview_make_new, iter, array_getiter, unary_op, array_unary_op, binary_op,
                         array_binary_op, locals_dict, &nx_obj_memoryview_locals_dict, subscr, array_subscr, buffer,
                         array_get_buffer);
