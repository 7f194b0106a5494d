// Tuples: construction, printing, hashing, comparison, concatenation,
// repetition, subscription, iteration and methods; named tuples and
// attribute tuples.
#include "py/objtuple.h"

#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// Implements tuples and two relatives with the same record layout, named tuples and attribute
// tuples. Operation functions first turn their operand into such a record through native_tuple, so
// one body of code serves plain tuples, named tuples and instances of Python subclasses. A right
// operand goes through tuple_native_maybe instead, so that an unsuitable one makes the operation
// decline. New plain tuples come from nx_obj_new_tuple, which hands out this shared constant for
// length zero. A named tuple finds its field names in its type record, an attribute tuple through
// a pointer stored after its last item.
const nx_obj_tuple_t nx_const_empty_tuple_obj = {{&nx_type_tuple}, 0, {}};

nx_obj_t nx_obj_new_tuple(size_t n, const nx_obj_t *items) {
    if (n == 0) {
        return nx_const_empty_tuple;
    }
    nx_obj_tuple_t *o = nx_obj_malloc_var(nx_obj_tuple_t, items, nx_obj_t, n, &nx_type_tuple);
    o->len = n;
    if (items != NULL) {
        memcpy(o->items, items, n * sizeof(nx_obj_t));
    }
    return NX_OBJ_FROM_PTR(o);
}

// The tuple record of a tuple-compatible object or of the native part of an
// instance of a tuple subclass; NULL for anything else.
static nx_obj_tuple_t *tuple_native_maybe(nx_obj_t o) {
    if (nx_obj_is_tuple_compatible(o)) {
        return (nx_obj_tuple_t *)NX_OBJ_TO_PTR(o);
    }
    // NX_OBJ_NULL is ruled out before the type is read. For an instance of a tuple subclass whose
    // native part has not been built yet, nx_obj_cast_to_native_base raises NotImplementedError,
    // so this function can raise even though it reports a plain mismatch with NULL.
    if (nx_obj_is_obj(o) && o != NX_OBJ_NULL && nx_obj_is_instance_type(nx_obj_get_type(o))) {
        nx_obj_t native = nx_obj_cast_to_native_base(o, NX_OBJ_FROM_PTR(&nx_type_tuple));
        if (native != NX_OBJ_NULL && nx_obj_is_tuple_compatible(native)) {
            return (nx_obj_tuple_t *)NX_OBJ_TO_PTR(native);
        }
    }
    return NULL;
}

// The strict form of tuple_native_maybe, for operands that must be tuples. Callers use the result
// without testing it and rely on nx_arg_validate_type not returning for an object that was
// rejected.
static nx_obj_tuple_t *native_tuple(nx_obj_t o) {
    nx_obj_tuple_t *t = tuple_native_maybe(o);
    if (t == NULL) {
        nx_arg_validate_type(o, &nx_type_tuple, NX_QSTR_self);
    }
    return t;
}

void nx_obj_tuple_get(nx_obj_t self_in, size_t *len, nx_obj_t **items) {
    nx_obj_tuple_t *self = native_tuple(self_in);
    *len = self->len;
    *items = self->items;
}

// An exact tuple is returned as it is, which works because tuples do not change. A named tuple or
// an instance of a subclass fails that test and is iterated, so the result is a plain tuple. When
// a subclass is instantiated, this plain tuple becomes the native part of the instance.
nx_obj_t nx_obj_tuple_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return nx_const_empty_tuple;
    }
    if (nx_obj_is_exact_type(args[0], &nx_type_tuple)) {
        return args[0];
    }
    // Collect the items into a buffer of 4 slots that doubles as needed.
    size_t alloc = 4;
    size_t len = 0;
    nx_obj_t *items = m_new(nx_obj_t, alloc);
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(args[0], &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        // With 5 items the buffer of 4 is full when the fifth arrives and grows to 8; the tuple
        // made at the end has exactly 5 slots.
        if (len >= alloc) {
            size_t new_alloc = nx_size_mul_add(alloc, 2, 0);
            items = m_renew(nx_obj_t, items, alloc, new_alloc);
            alloc = new_alloc;
        }
        items[len++] = item;
    }
    nx_obj_t tuple = nx_obj_new_tuple(len, items);
    m_free(items);
    return tuple;
}

// Prints items; with names, each item is preceded by "name=".
static void tuple_print_items(const nx_print_t *print, const nx_obj_tuple_t *o, const qstr *names,
                              nx_print_kind_t kind, const char *sep) {
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            nx_print_str(print, sep);
        }
        if (names != NULL) {
            nx_printf(print, "%q=", (unsigned)names[i]);
        }
        nx_obj_print_helper(print, o->items[i], kind);
    }
}

void nx_obj_tuple_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    nx_obj_tuple_t *o = native_tuple(o_in);
    // The subclass bit is masked off so that JSON is recognised with or without it. JSON has no
    // tuples, so an array is written. A caller that asks for PRINT_JSON must pass an
    // nx_print_ext_t, because print is cast to it to get the separator.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON) {
        nx_print_str(print, "[");
        tuple_print_items(print, o, NULL, PRINT_JSON, ((const nx_print_ext_t *)print)->item_separator);
        nx_print_str(print, "]");
        return;
    }
    nx_print_str(print, "(");
    // Items are printed in repr form even when the tuple is printed with str, so a string inside
    // keeps its quotes. A single item needs the trailing comma: (1,) is a tuple, while (1) is just
    // 1.
    tuple_print_items(print, o, NULL, PRINT_REPR, ", ");
    nx_print_str(print, o->len == 1 ? ",)" : ")");
}

nx_obj_t nx_obj_tuple_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_tuple_t *self = native_tuple(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->len != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(self->len);
        case NX_UNARY_OP_HASH: {
            // Nested tuples hash recursively.
            nx_cstack_check();
            // From a fixed seed, each item's hash is mixed in by multiply
            // and rotate, so the order of the items counts and small item
            // hashes spread over the whole word (a plain sum would give
            // (a, b) and (b, a), and all pairs of 16-bit hashes, a few
            // hundred thousand values in a narrow band).
            uint32_t hash = (uint32_t)(uintptr_t)&nx_const_empty_tuple_obj;
            for (size_t i = 0; i < self->len; i++) {
                hash += (uint32_t)NX_OBJ_SMALL_INT_VALUE(nx_obj_hash(self->items[i])) * 0x9e3779b1u;
                hash = ((hash << 13) | (hash >> 19)) * 0x85ebca77u;
            }
            hash ^= hash >> 15;
            return NX_OBJ_NEW_SMALL_INT((nx_int_t)hash);
        }
        default:
            return NX_OBJ_NULL;
    }
}

nx_obj_t nx_obj_tuple_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_obj_tuple_t *self = native_tuple(lhs);
    switch (op) {
        case NX_BINARY_OP_ADD:
        case NX_BINARY_OP_INPLACE_ADD: {
            nx_obj_tuple_t *other = tuple_native_maybe(rhs);
            if (other == NULL) {
                return NX_OBJ_NULL;
            }
            nx_obj_t res = nx_obj_new_tuple(nx_size_add(self->len, other->len), NULL);
            nx_obj_tuple_t *r = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(res);
            // For length 0 the result is the shared constant, which must not be written to.
            // Otherwise (1, 2) + (3,) gets 3 slots, two copied from self and the third from other
            // at offset 2.
            if (r->len != 0) {
                memcpy(r->items, self->items, self->len * sizeof(nx_obj_t));
                memcpy(r->items + self->len, other->items, other->len * sizeof(nx_obj_t));
            }
            return res;
        }
        case NX_BINARY_OP_MULTIPLY:
        case NX_BINARY_OP_INPLACE_MULTIPLY:
        case NX_BINARY_OP_REVERSE_MULTIPLY: {
            nx_int_t n;
            if (!nx_obj_get_int_maybe(rhs, &n)) {
                return NX_OBJ_NULL;
            }
            // Zero and negative counts give the empty tuple. The test also keeps the cast to
            // size_t below from turning a negative count into a huge one.
            if (n <= 0 || self->len == 0) {
                return nx_const_empty_tuple;
            }
            size_t new_len = nx_seq_multiply_len(self->len, (size_t)n);
            // Called for its check alone, because an item count can fit in a size_t when the byte
            // count does not. For (1, 2) * 3 new_len is 6, and this line tests 6 times the size of
            // one item.
            nx_seq_multiply_len(sizeof(nx_obj_t), new_len);
            nx_obj_t res = nx_obj_new_tuple(new_len, NULL);
            nx_seq_multiply(self->items, sizeof(nx_obj_t), self->len, (size_t)n,
                            ((nx_obj_tuple_t *)NX_OBJ_TO_PTR(res))->items);
            return res;
        }
        case NX_BINARY_OP_EQUAL:
        case NX_BINARY_OP_LESS:
        case NX_BINARY_OP_LESS_EQUAL:
        case NX_BINARY_OP_MORE:
        case NX_BINARY_OP_MORE_EQUAL: {
            nx_obj_tuple_t *other = tuple_native_maybe(rhs);
            if (other == NULL) {
                return NX_OBJ_NULL;
            }
            return nx_obj_new_bool(nx_seq_cmp_objs(op, self->items, self->len, other->items, other->len));
        }
        case NX_BINARY_OP_CONTAINS:
        {
            nx_obj_t *items = self->items;
            size_t len = self->len;
            return nx_obj_new_bool(nx_seq_contains_obj_ref({&items, &len}, rhs));
        }
        default:
            return NX_OBJ_NULL;
    }
}

nx_obj_t nx_obj_tuple_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    // NX_OBJ_SENTINEL as the value means a load. Stores and deletes pass something else and are
    // declined here, which keeps tuples immutable.
    if (value != NX_OBJ_SENTINEL) {
        return NX_OBJ_NULL;
    }
    nx_obj_tuple_t *self = native_tuple(self_in);
    if (nx_obj_is_slice(index)) {
        nx_bound_slice_t b;
        if (!nx_seq_get_fast_slice_indexes(self->len, index, &b)) {
            nx_raise_NotImplementedError(NX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For (1, 2, 3, 4)[1:3] start is 1 and stop is 3, so 2 items are copied from items + 1. A
        // slice of a named tuple is a plain tuple, as its items no longer match the fields.
        return nx_obj_new_tuple((size_t)(b.stop - b.start), self->items + b.start);
    }
    size_t i = nx_get_index(self->base.type, self->len, index, false);
    return self->items[i];
}

static nx_obj_t tuple_it_iternext(nx_obj_t self_in) {
    nx_obj_seq_it_t *self = (nx_obj_seq_it_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_tuple_t *tuple = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(self->seq);
    if (self->cur < tuple->len) {
        return tuple->items[self->cur++];
    }
    return NX_OBJ_STOP_ITERATION;
}

// The iterator is built in the caller's buffer if there is one, and must then not outlive it;
// otherwise it is allocated. Its record is laid over nx_obj_iter_buf_t, so it must not grow beyond
// that size.
nx_obj_t nx_obj_tuple_getiter(nx_obj_t o_in, nx_obj_iter_buf_t *iter_buf) {
    nx_obj_seq_it_t *o = (nx_obj_seq_it_t *)(iter_buf != NULL ? iter_buf : m_new_obj(nx_obj_iter_buf_t));
    o->base.type = &nx_type_polymorph_iter;
    o->iternext = tuple_it_iternext;
    // Holds the tuple record rather than the subclass instance, because tuple_it_iternext casts
    // seq without a check.
    o->seq = NX_OBJ_FROM_PTR(native_tuple(o_in));
    o->cur = 0;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t tuple_count(nx_obj_t self_in, nx_obj_t value) {
    nx_obj_tuple_t *self = native_tuple(self_in);
    return nx_seq_count_obj(self->items, self->len, value);
}
static NX_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

static nx_obj_t tuple_index(size_t n_args, const nx_obj_t *args) {
    nx_obj_tuple_t *self = native_tuple(args[0]);
    return nx_seq_index_obj(self->items, self->len, n_args, args);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const nx_rom_map_elem_t tuple_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_count), NX_ROM_PTR(&tuple_count_obj)},
    {NX_ROM_QSTR(NX_QSTR_index), NX_ROM_PTR(&tuple_index_obj)},
};
NX_DEFINE_CONST_DICT(nx_tuple_locals_dict, tuple_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_tuple, NX_QSTR_tuple, NX_TYPE_FLAG_PRINT_JSON, make_new, nx_obj_tuple_make_new, print,
                         nx_obj_tuple_print, unary_op, nx_obj_tuple_unary_op, binary_op, nx_obj_tuple_binary_op,
                         subscr, nx_obj_tuple_subscr, iter, nx_obj_tuple_getiter, locals_dict, &nx_tuple_locals_dict);

// ---- Named tuples --------------------------------------------------------------------

ptrdiff_t nx_obj_namedtuple_find_field(const nx_obj_type_t *type, qstr name) {
    const nx_namedtuple_fields_t *f = nx_obj_namedtuple_fields(type);
    for (size_t i = 0; i < f->n_fields; i++) {
        if (f->fields[i] == name) {
            return (ptrdiff_t)i;
        }
    }
    return -1;
}

static nx_obj_t namedtuple_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    const nx_namedtuple_fields_t *f = nx_obj_namedtuple_fields(type);
    size_t n_fields = f->n_fields;
    size_t given = n_args + n_kw;
    // Comparing the totals is half of the completeness check; with the tests for unknown and
    // repeated names below, it ensures that no field stays empty. For fields x and y, P(1, y=2)
    // passes, while P(1, x=2) also has a total of 2 but is stopped below because slot 0 is already
    // taken.
    if (given != n_fields) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                (int)n_fields, (int)given);
    }
    nx_obj_tuple_t *t = nx_obj_malloc_var(nx_obj_tuple_t, items, nx_obj_t, n_fields, type);
    t->len = n_fields;
    memcpy(t->items, args, n_args * sizeof(nx_obj_t));
    for (size_t i = 0; i < n_kw; i++) {
        nx_obj_t key = args[n_args + 2 * i];
        qstr name = nx_obj_str_get_qstr(key);
        ptrdiff_t idx = nx_obj_namedtuple_find_field(type, name);
        if (idx < 0) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("unexpected keyword argument '%q'"), (unsigned)name);
        }
        // Relies on the new record being zeroed: a slot that is still NX_OBJ_NULL has not been
        // given a value.
        if (t->items[idx] != NX_OBJ_NULL) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("function got multiple values for argument '%q'"), (unsigned)name);
        }
        t->items[idx] = args[n_args + 2 * i + 1];
    }
    return NX_OBJ_FROM_PTR(t);
}

void nx_obj_namedtuple_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_tuple_t *o = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(o_in);
    nx_printf(print, "%q(", (unsigned)o->base.type->name);
    tuple_print_items(print, o, nx_obj_namedtuple_fields(o->base.type)->fields, PRINT_REPR, ", ");
    nx_print_str(print, ")");
}

void nx_obj_namedtuple_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    nx_obj_tuple_t *self = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(self_in);
    if (dest[0] != NX_OBJ_NULL) {
        nx_raise_AttributeError(NX_ERROR_TEXT("can't set attribute"));
    }
    ptrdiff_t idx = nx_obj_namedtuple_find_field(self->base.type, attr);
    if (idx >= 0) {
        dest[0] = self->items[idx];
    } else {
        dest[1] = NX_OBJ_SENTINEL;  // not a field: the methods of tuple
    }
}

bool nx_obj_is_namedtuple_type(const nx_obj_type_t *type) {
    // Constant named-tuple types have constructors of their own; all share the attribute slot.
    return NX_OBJ_TYPE_HAS_SLOT(type, attr) && NX_OBJ_TYPE_GET_SLOT(type, attr) == nx_obj_namedtuple_attr;
}

nx_obj_type_t *nx_obj_new_namedtuple_base(size_t n_fields) {
    size_t header = offsetof(nx_obj_type_t, slots) + NX_NAMEDTUPLE_TYPE_NSLOTS * sizeof(void *);
    size_t size = nx_size_mul_add(sizeof(qstr), n_fields, header + offsetof(nx_namedtuple_fields_t, fields));
    nx_obj_type_t *type = (nx_obj_type_t *)m_malloc(size);
    type->base.type = &nx_type_type;
    type->flags = NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
    NX_OBJ_TYPE_SET_SLOT(type, make_new, namedtuple_make_new, 0);
    NX_OBJ_TYPE_SET_SLOT(type, print, nx_obj_namedtuple_print, 1);
    NX_OBJ_TYPE_SET_SLOT(type, unary_op, nx_obj_tuple_unary_op, 2);
    NX_OBJ_TYPE_SET_SLOT(type, binary_op, nx_obj_tuple_binary_op, 3);
    NX_OBJ_TYPE_SET_SLOT(type, attr, nx_obj_namedtuple_attr, 4);
    NX_OBJ_TYPE_SET_SLOT(type, subscr, nx_obj_tuple_subscr, 5);
    NX_OBJ_TYPE_SET_SLOT(type, iter, nx_obj_tuple_getiter, 6);
    NX_OBJ_TYPE_SET_SLOT(type, parent, &nx_type_tuple, 7);
    // The methods of tuple (count, index): native types do not look
    // attributes up in their parents.
    NX_OBJ_TYPE_SET_SLOT(type, locals_dict, &nx_tuple_locals_dict, 8);
    nx_obj_namedtuple_fields(type)->n_fields = n_fields;
    return type;
}

nx_obj_t new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields) {
    nx_obj_type_t *type = nx_obj_new_namedtuple_base(n_fields);
    type->name = (uint16_t)name;
    memcpy(nx_obj_namedtuple_fields(type)->fields, fields, n_fields * sizeof(qstr));
    return NX_OBJ_FROM_PTR(type);
}

static void namedtuple_add_field(qstr **fields, size_t *n, size_t *alloc, qstr name) {
    // The array grows from 0 to 4, then 12, then 28 entries: twice the old size plus 4. The added
    // 4 lets it leave the initial size of 0.
    if (*n >= *alloc) {
        size_t new_alloc = nx_size_mul_add(*alloc, 2, 4);
        *fields = m_renew(qstr, *fields, *alloc, new_alloc);
        *alloc = new_alloc;
    }
    (*fields)[(*n)++] = name;
}

static nx_obj_t namedtuple_factory(nx_obj_t name_in, nx_obj_t fields_in) {
    qstr name = nx_obj_str_get_qstr(nx_arg_validate_type_string(name_in, NX_QSTR_name));
    qstr *fields = NULL;
    size_t n = 0, alloc = 0;
    if (nx_obj_is_str(fields_in)) {
        // Names separated by white space.
        size_t len;
        const char *s = nx_obj_str_get_data(fields_in, &len);
        size_t i = 0;
        // Each pass skips white space, marks the start and runs to the next white space. For "x  y
        // " the fields are x and y; the last pass finds nothing after the trailing blank, so start
        // equals i and no field is added.
        while (i < len) {
            while (i < len && unichar_isspace((unsigned char)s[i])) {
                i++;
            }
            size_t start = i;
            while (i < len && !unichar_isspace((unsigned char)s[i])) {
                i++;
            }
            if (i > start) {
                namedtuple_add_field(&fields, &n, &alloc, qstr_from_strn(s + start, i - start));
            }
        }
    } else {
        nx_obj_iter_buf_t iter_buf;
        nx_obj_t iter = nx_getiter(fields_in, &iter_buf);
        nx_obj_t item;
        while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
            namedtuple_add_field(&fields, &n, &alloc,
                                 nx_obj_str_get_qstr(nx_arg_validate_type_string(item, NX_QSTR_field_names)));
        }
    }
    // The names are copied into the type record, so the temporary array can be freed right after.
    // It is still NULL if no name was given.
    nx_obj_t type = new_namedtuple_type(name, n, fields);
    if (fields != NULL) {
        m_free(fields);
    }
    return type;
}
NX_DEFINE_CONST_FUN_OBJ_2(nx_namedtuple_obj, namedtuple_factory);

// ---- Attribute tuples ------------------------------------------------------------------

static const qstr *attrtuple_fields(const nx_obj_tuple_t *o) {
    return (const qstr *)NX_OBJ_TO_PTR(o->items[o->len]);
}

void nx_obj_attrtuple_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        return;  // read-only
    }
    nx_obj_tuple_t *self = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(self_in);
    const qstr *fields = attrtuple_fields(self);
    for (size_t i = 0; i < self->len; i++) {
        if (fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

static void attrtuple_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_tuple_t *o = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(o_in);
    nx_print_str(print, "(");
    tuple_print_items(print, o, attrtuple_fields(o), PRINT_REPR, ", ");
    nx_print_str(print, ")");
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_attrtuple, NX_QSTR_tuple, NX_TYPE_FLAG_NONE, print, attrtuple_print, unary_op,
                         nx_obj_tuple_unary_op, binary_op, nx_obj_tuple_binary_op, attr, nx_obj_attrtuple_attr, subscr,
                         nx_obj_tuple_subscr, iter, nx_obj_tuple_getiter);

// One slot more than n is allocated for the pointer to the names, but len stays n, so indexing and
// iteration do not reach it. With n = 5 the items are at 0 to 4 and the pointer at 5. The array of
// names is not copied and must live as long as the tuple.
nx_obj_t nx_obj_new_attrtuple(const qstr *fields, size_t n, const nx_obj_t *items) {
    nx_obj_tuple_t *o = nx_obj_malloc_var(nx_obj_tuple_t, items, nx_obj_t, nx_size_add(n, 1), &nx_type_attrtuple);
    o->len = n;
    memcpy(o->items, items, n * sizeof(nx_obj_t));
    o->items[n] = NX_OBJ_FROM_PTR((void *)fields);
    return NX_OBJ_FROM_PTR(o);
}
