// The bytecode interpreter loop: runs one function activation until it
// returns, yields or lets an exception escape. Dispatch is a computed jump
// through a table of 256 handler addresses; exception blocks, finally
// detours, unwinding jumps and returns are handled inside the same loop.
#include "py/bc.h"
#include "py/objarray.h"
#include "py/emitglue.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"

// Executes one activation out of code_state: opcodes work on a value stack, while a second stack
// records the open try and with blocks. The address of each opcode is saved before its handler
// runs, so an exception caught by the loop's own nlr buffer can be tied to an instruction and sent
// to a block's handler or back to the caller. Finally handlers find None, a small int or an
// exception on the stack, which tells END_FINALLY how to go on. A yield leaves ip, sp and the
// block count in code_state for the next call.
NX_NORETURN static void local_name_error(void) {
    nlr_raise(nx_obj_new_exception_msg(&nx_type_NameError, NX_ERROR_TEXT("local variable referenced before assignment")));
}

// Raised by STORE_MAP when the slot that should hold the dictionary under construction holds
// something else.
NX_NORETURN static void store_map_type_error(void) {
    nx_raise_TypeError(NX_ERROR_TEXT("STORE_MAP target must be a dict"));
}

// Turns ip into a line number through the prelude's line table, which works with offsets from the
// first opcode. The ip must therefore lie in the bytecode of the function that code_state runs.
static void add_traceback_entry(nx_obj_t exc, const nx_code_state_t *code_state, const uint8_t *ip) {
    const nx_obj_fun_bc_t *fun = code_state->fun_bc;
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    nx_bytecode_prelude_t prelude;
    nx_bytecode_prelude_decode(fun->bytecode, &prelude);
    size_t line = nx_bytecode_get_source_line(prelude.line_info, prelude.line_info_top, (size_t)(ip - prelude.opcodes));
    nx_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[prelude.qstr_block_name_idx]);
}

// Small-int fast paths of the commonest binary operations; NX_OBJ_NULL when
// the operands or the result need the general path.
static inline nx_obj_t small_int_fast_binary(unsigned op, nx_obj_t lhs, nx_obj_t rhs) {
    if (!(NX_OBJ_WORD(lhs) & NX_OBJ_WORD(rhs) & 1)) {
        return NX_OBJ_NULL;
    }
    nx_int_t l = NX_OBJ_SMALL_INT_VALUE(lhs);
    nx_int_t r = NX_OBJ_SMALL_INT_VALUE(rhs);
    switch (op) {
        case NX_BINARY_OP_LESS:
            return nx_obj_new_bool(l < r);
        case NX_BINARY_OP_MORE:
            return nx_obj_new_bool(l > r);
        case NX_BINARY_OP_EQUAL:
            return nx_obj_new_bool(l == r);
        case NX_BINARY_OP_LESS_EQUAL:
            return nx_obj_new_bool(l <= r);
        case NX_BINARY_OP_MORE_EQUAL:
            return nx_obj_new_bool(l >= r);
        case NX_BINARY_OP_NOT_EQUAL:
            return nx_obj_new_bool(l != r);
        case NX_BINARY_OP_ADD:
        case NX_BINARY_OP_INPLACE_ADD: {
            nx_int_t s = l + r;  // 31-bit operands: no overflow in 32 bits
            return NX_SMALL_INT_FITS(s) ? NX_OBJ_NEW_SMALL_INT(s) : NX_OBJ_NULL;
        }
        case NX_BINARY_OP_SUBTRACT:
        case NX_BINARY_OP_INPLACE_SUBTRACT: {
            nx_int_t s = l - r;
            return NX_SMALL_INT_FITS(s) ? NX_OBJ_NEW_SMALL_INT(s) : NX_OBJ_NULL;
        }
        case NX_BINARY_OP_AND:
        case NX_BINARY_OP_INPLACE_AND:
            return NX_OBJ_NEW_SMALL_INT(l & r);
        case NX_BINARY_OP_OR:
        case NX_BINARY_OP_INPLACE_OR:
            return NX_OBJ_NEW_SMALL_INT(l | r);
        case NX_BINARY_OP_XOR:
        case NX_BINARY_OP_INPLACE_XOR:
            return NX_OBJ_NEW_SMALL_INT(l ^ r);
        case NX_BINARY_OP_MULTIPLY:
        case NX_BINARY_OP_INPLACE_MULTIPLY: {
            long long p = (long long)l * r;
            return p >= NX_SMALL_INT_MIN && p <= NX_SMALL_INT_MAX ? NX_OBJ_NEW_SMALL_INT((nx_int_t)p) : NX_OBJ_NULL;
        }
        case NX_BINARY_OP_FLOOR_DIVIDE:
        case NX_BINARY_OP_INPLACE_FLOOR_DIVIDE: {
            if (r == 0) {
                return NX_OBJ_NULL;  // the error comes from the general path
            }
            nx_int_t q = nx_small_int_floor_divide(l, r);
            return NX_SMALL_INT_FITS(q) ? NX_OBJ_NEW_SMALL_INT(q) : NX_OBJ_NULL;
        }
        case NX_BINARY_OP_MODULO:
        case NX_BINARY_OP_INPLACE_MODULO:
            return r == 0 ? NX_OBJ_NULL : NX_OBJ_NEW_SMALL_INT(nx_small_int_modulo(l, r));
        case NX_BINARY_OP_LSHIFT:
        case NX_BINARY_OP_INPLACE_LSHIFT:
            if (r >= 0 && r < 31) {
                long long p = (long long)l * ((long long)1 << r);
                if (p >= NX_SMALL_INT_MIN && p <= NX_SMALL_INT_MAX) {
                    return NX_OBJ_NEW_SMALL_INT((nx_int_t)p);
                }
            }
            return NX_OBJ_NULL;
        case NX_BINARY_OP_RSHIFT:
        case NX_BINARY_OP_INPLACE_RSHIFT:
            return r < 0 ? NX_OBJ_NULL : NX_OBJ_NEW_SMALL_INT(l >> (r > 31 ? 31 : r));
        default:
            return NX_OBJ_NULL;
    }
}

// The value of a float operand, or of a small int that a float holds
// exactly (|v| <= 2^24, so comparisons with it are exact as well).
static inline bool float_fast_operand(nx_obj_t o, nx_float_t *f) {
    if (nx_obj_is_float(o)) {
        *f = nx_obj_float_get(o);
        return true;
    }
    if (nx_obj_is_small_int(o)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(o);
        if (v >= -(1 << 24) && v <= (1 << 24)) {
            *f = (nx_float_t)v;
            return true;
        }
    }
    return false;
}

// Float fast paths: two floats, or a float and a small int, for the
// arithmetic and comparisons whose result the float type computes as one
// single-precision operation. NX_OBJ_NULL for everything else (division by
// zero among it, whose error comes from the general path).
static inline nx_obj_t float_fast_binary(unsigned op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_float_t x, y;
    if ((!nx_obj_is_float(lhs) && !nx_obj_is_float(rhs)) || !float_fast_operand(lhs, &x) ||
        !float_fast_operand(rhs, &y)) {
        return NX_OBJ_NULL;
    }
    switch (op) {
        case NX_BINARY_OP_LESS:
            return nx_obj_new_bool(x < y);
        case NX_BINARY_OP_MORE:
            return nx_obj_new_bool(x > y);
        case NX_BINARY_OP_EQUAL:
            return nx_obj_new_bool(x == y);
        case NX_BINARY_OP_LESS_EQUAL:
            return nx_obj_new_bool(x <= y);
        case NX_BINARY_OP_MORE_EQUAL:
            return nx_obj_new_bool(x >= y);
        case NX_BINARY_OP_NOT_EQUAL:
            return nx_obj_new_bool(!(x == y));
        case NX_BINARY_OP_ADD:
        case NX_BINARY_OP_INPLACE_ADD:
            return nx_obj_new_float(x + y);
        case NX_BINARY_OP_SUBTRACT:
        case NX_BINARY_OP_INPLACE_SUBTRACT:
            return nx_obj_new_float(x - y);
        case NX_BINARY_OP_MULTIPLY:
        case NX_BINARY_OP_INPLACE_MULTIPLY:
            return nx_obj_new_float(x * y);
        case NX_BINARY_OP_TRUE_DIVIDE:
        case NX_BINARY_OP_INPLACE_TRUE_DIVIDE:
            return y == 0.0f ? NX_OBJ_NULL : nx_obj_new_float(x / y);
        default:
            return NX_OBJ_NULL;
    }
}

// Unary fast paths on small ints, floats and bools; NX_OBJ_NULL otherwise.
static inline nx_obj_t unary_fast(unsigned op, nx_obj_t arg) {
    if (nx_obj_is_small_int(arg)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case NX_UNARY_OP_POSITIVE:
                return arg;
            case NX_UNARY_OP_NEGATIVE:
                return v == NX_SMALL_INT_MIN ? NX_OBJ_NULL : NX_OBJ_NEW_SMALL_INT(-v);
            case NX_UNARY_OP_INVERT:
                return NX_OBJ_NEW_SMALL_INT(~v);
            default:
                return NX_OBJ_NULL;
        }
    }
    if (op == NX_UNARY_OP_NOT && nx_obj_is_bool(arg)) {
        return nx_obj_new_bool(arg == nx_const_false);
    }
    if (op == NX_UNARY_OP_NEGATIVE && nx_obj_is_float(arg)) {
        return nx_obj_new_float(-nx_obj_float_get(arg));
    }
    return NX_OBJ_NULL;
}

// Position k of a sequence of len items indexed by small int i, or len or
// more when i is out of range.
static inline size_t seq_index(nx_int_t i, size_t len) {
    return i < 0 ? (size_t)i + len : (size_t)i;
}

// Subscript loads the loop does itself: a list, tuple or bytearray indexed
// by an in-range small int, and an exact dict (a missing key raising its
// KeyError as the dict type does; the stack canary checked after the
// lookup, as after every subscript slot). NX_OBJ_NULL: the type's slot
// decides, errors included.
static inline nx_obj_t load_subscr_fast(nx_obj_t base, nx_obj_t index) {
    if (!nx_obj_is_obj(base)) {
        return NX_OBJ_NULL;
    }
    const nx_obj_type_t *type = ((nx_obj_base_t *)NX_OBJ_TO_PTR(base))->type;
    if (nx_obj_is_small_int(index)) {
        nx_int_t i = NX_OBJ_SMALL_INT_VALUE(index);
        if (type == &nx_type_list) {
            nx_obj_list_t *list = (nx_obj_list_t *)NX_OBJ_TO_PTR(base);
            size_t k = seq_index(i, list->len);
            return k < list->len ? list->items[k] : NX_OBJ_NULL;
        }
        if (type == &nx_type_tuple) {
            nx_obj_tuple_t *tuple = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(base);
            size_t k = seq_index(i, tuple->len);
            return k < tuple->len ? tuple->items[k] : NX_OBJ_NULL;
        }
        if (type == &nx_type_bytearray) {
            nx_obj_array_t *a = (nx_obj_array_t *)NX_OBJ_TO_PTR(base);
            size_t k = seq_index(i, a->len);
            return k < a->len ? NX_OBJ_NEW_SMALL_INT(((const uint8_t *)a->items)[k]) : NX_OBJ_NULL;
        }
        if (type == &nx_type_str) {
            // A str counted as ASCII: the code point at i is the byte at i,
            // handed out as the general subscript does.
            const nx_obj_str_t *str = (const nx_obj_str_t *)NX_OBJ_TO_PTR(base);
            if (str->charlen_known && str->charlen == NX_OBJ_STR_CHARLEN_ASCII) {
                size_t k = seq_index(i, str->len);
                return k < str->len ? nx_obj_new_str_via_qstr((const char *)str->data + k, 1) : NX_OBJ_NULL;
            }
        }
    }
    if (type == &nx_type_dict) {
        nx_map_elem_t *elem = nx_map_lookup(&((nx_obj_dict_t *)NX_OBJ_TO_PTR(base))->map, index, NX_MAP_LOOKUP);
        assert_heap_ok();  // as after the subscript slot: the lookup may have run user code
        if (elem == NULL || elem->value == NX_OBJ_NULL) {
            nx_raise_type_arg(&nx_type_KeyError, index);
        }
        return elem->value;
    }
    return NX_OBJ_NULL;
}

// Subscript stores the loop does itself (value not null): a list or
// bytearray at an in-range small int (a byte value 0..255), and an exact
// dict that is not a constant table. False: the type's slot decides.
static inline bool store_subscr_fast(nx_obj_t base, nx_obj_t index, nx_obj_t value) {
    if (!nx_obj_is_obj(base) || value == NX_OBJ_NULL) {
        return false;
    }
    const nx_obj_type_t *type = ((nx_obj_base_t *)NX_OBJ_TO_PTR(base))->type;
    if (nx_obj_is_small_int(index)) {
        nx_int_t i = NX_OBJ_SMALL_INT_VALUE(index);
        if (type == &nx_type_list) {
            nx_obj_list_t *list = (nx_obj_list_t *)NX_OBJ_TO_PTR(base);
            size_t k = seq_index(i, list->len);
            if (k < list->len) {
                list->items[k] = value;
                return true;
            }
            return false;
        }
        if (type == &nx_type_bytearray && nx_obj_is_small_int(value)) {
            nx_obj_array_t *a = (nx_obj_array_t *)NX_OBJ_TO_PTR(base);
            size_t k = seq_index(i, a->len);
            nx_uint_t v = (nx_uint_t)NX_OBJ_SMALL_INT_VALUE(value);
            if (k < a->len && v <= 255) {
                ((uint8_t *)a->items)[k] = (uint8_t)v;
                return true;
            }
            return false;
        }
    }
    if (type == &nx_type_dict) {
        nx_obj_dict_t *d = (nx_obj_dict_t *)NX_OBJ_TO_PTR(base);
        if (!d->map.is_fixed) {
            nx_map_lookup(&d->map, index, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
            assert_heap_ok();
            return true;
        }
    }
    return false;
}

// An instance of a user class without special accessors (properties,
// descriptors, __setattr__ or __delattr__), or null.
static inline nx_obj_instance_t *plain_instance(nx_obj_t o) {
    if (!nx_obj_is_obj(o)) {
        return NULL;
    }
    const nx_obj_type_t *type = ((nx_obj_base_t *)NX_OBJ_TO_PTR(o))->type;
    if ((type->flags & (NX_TYPE_FLAG_INSTANCE_TYPE | NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) !=
        NX_TYPE_FLAG_INSTANCE_TYPE) {
        return NULL;
    }
    return (nx_obj_instance_t *)NX_OBJ_TO_PTR(o);
}

// nx_map_lookup(members, attr, NX_MAP_LOOKUP) of an instance, inline for a
// small table of qstr keys (what nearly every instance has): a key sits in
// at most one slot, so the cached slot, then every slot read in turn, finds
// the slot the probe finds.
static inline nx_map_elem_t *instance_member(nx_obj_instance_t *self, qstr attr) {
    nx_map_t *map = &self->members;
    nx_obj_t key = NX_OBJ_NEW_QSTR(attr);
    size_t alloc = map->alloc;
    if (map->all_keys_are_qstrs && !map->is_ordered && !map->is_fixed && alloc <= 16) {
        // First the slot the lookup cache names, as nx_map_lookup tries it.
        nx_map_elem_t *table = map->table;
        if (alloc != 0) {
            size_t pos = *nx_map_lookup_cache_entry(key);
            if (pos >= alloc) {
                pos %= alloc;
            }
            if (table[pos].key == key) {
                return &table[pos];
            }
        }
        for (size_t pos = 0; pos < alloc; pos++) {
            if (table[pos].key == key) {
                return &table[pos];
            }
        }
        return NULL;
    }
    return nx_map_lookup(map, key, NX_MAP_LOOKUP);
}

// The member that the class search finds on an instance of type along a
// chain of user classes with one base each; null when it must decide.
static inline nx_obj_t user_class_member(const nx_obj_type_t *type, qstr attr) {
    nx_obj_t member;
    return nx_obj_user_chain_lookup(type, attr, &member) ? member : NX_OBJ_NULL;
}

// The method lookup on an instance of a user class, for the commonest
// outcomes: a member of the instance (called without self), or a bytecode
// function that the class search finds (called with the instance as self),
// which is what the instance's attribute slot finds first. False when the
// general lookup must decide (names it treats specially among them).
static NX_NOINLINE bool load_method_fast(nx_obj_t obj, qstr attr, nx_obj_t *dest) {
    if (attr == NX_QSTR___class__ || attr == NX_QSTR___next__ || attr == NX_QSTR___dict__) {
        return false;
    }
    const nx_obj_type_t *type = nx_obj_is_qstr(obj) ? &nx_type_str : nx_obj_get_type(obj);
    nx_obj_t key = NX_OBJ_NEW_QSTR(attr);
    if (type == &nx_type_module) {
        // A name of the module's namespace, as the module's attribute slot
        // finds it first (called without self).
        nx_map_elem_t *elem = nx_map_lookup(&((nx_obj_module_t *)NX_OBJ_TO_PTR(obj))->globals->map, key, NX_MAP_LOOKUP);
        if (elem == NULL) {
            return false;
        }
        dest[0] = elem->value;
        dest[1] = NX_OBJ_NULL;
        return true;
    }
    if (!NX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return false;
    }
    if (!nx_obj_is_instance_type(type)) {
        // A native type without an attribute slot: a built-in function of
        // its table binds to the object.
        if (NX_OBJ_TYPE_HAS_SLOT(type, attr)) {
            return false;
        }
        nx_map_t *locals = &((nx_obj_dict_t *)NX_OBJ_TYPE_GET_SLOT(type, locals_dict))->map;
        nx_map_elem_t *elem = nx_map_lookup_cached(locals, key);
        if (elem == NULL) {
            elem = nx_map_lookup(locals, key, NX_MAP_LOOKUP);
        }
        if (elem == NULL || !nx_obj_is_obj(elem->value)) {
            return false;
        }
        const uint16_t fun_flags = NX_TYPE_FLAG_BINDS_SELF | NX_TYPE_FLAG_BUILTIN_FUN;
        if ((((nx_obj_base_t *)NX_OBJ_TO_PTR(elem->value))->type->flags & fun_flags) != fun_flags) {
            return false;
        }
        dest[0] = elem->value;
        dest[1] = obj;
        return true;
    }
    nx_map_elem_t *elem = instance_member((nx_obj_instance_t *)NX_OBJ_TO_PTR(obj), attr);
    if (elem != NULL) {
        dest[0] = elem->value;
        dest[1] = NX_OBJ_NULL;
        return true;
    }
    nx_obj_t member = user_class_member(type, attr);
    if (member != NX_OBJ_NULL && nx_obj_is_exact_type(member, &nx_type_fun_bc)) {
        dest[0] = member;
        dest[1] = obj;
        return true;
    }
    return false;
}

// An attribute of an instance of a user class without special accessors,
// missing from its members, that the class search finds as a plain value
// (not a function, method wrapper or property: nothing that binds or
// converts), which the attribute load returns as it is; null otherwise.
static NX_NOINLINE nx_obj_t class_data_attr(nx_obj_t obj, qstr attr) {
    const nx_obj_type_t *type = ((nx_obj_base_t *)NX_OBJ_TO_PTR(obj))->type;
    if ((type->flags & NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) || attr == NX_QSTR___class__ || attr == NX_QSTR___next__ ||
        attr == NX_QSTR___dict__) {
        return NX_OBJ_NULL;
    }
    nx_obj_t member = user_class_member(type, attr);
    if (member == NX_OBJ_NULL || !nx_obj_is_obj(member)) {
        return member;
    }
    const nx_obj_type_t *m_type = ((nx_obj_base_t *)NX_OBJ_TO_PTR(member))->type;
    if ((m_type->flags & NX_TYPE_FLAG_BINDS_SELF) || m_type == &nx_type_staticmethod ||
        m_type == &nx_type_classmethod || m_type == &nx_type_property) {
        return NX_OBJ_NULL;
    }
    return member;
}

// The next item of a for loop's iterator: a range iterator steps in the
// loop, a native iterator is called through its slot (both after the depth
// check the runtime's iternext makes); anything else, and every error, goes
// through the runtime.
static inline nx_obj_t for_iter_next(nx_obj_t iter) {
    if (nx_obj_is_obj(iter)) {
        const nx_obj_type_t *type = ((nx_obj_base_t *)NX_OBJ_TO_PTR(iter))->type;
        if (type == &nx_type_range_it) {
            // As the range iterator's own iternext, after the runtime's depth check.
            nx_cstack_check();
            nx_obj_range_it_t *r = (nx_obj_range_it_t *)NX_OBJ_TO_PTR(iter);
            NX_STATE_THREAD(stop_iteration_arg) = NX_OBJ_NULL;
            if ((r->step > 0 && r->cur < r->stop) || (r->step < 0 && r->cur > r->stop)) {
                nx_int_t value = r->cur;
                int64_t next = (int64_t)r->cur + r->step;
                r->cur = (next > INT32_MAX || next < INT32_MIN) ? r->stop : (nx_int_t)next;
                return NX_SMALL_INT_FITS(value) ? NX_OBJ_NEW_SMALL_INT(value) : nx_obj_new_int(value);
            }
            return NX_OBJ_STOP_ITERATION;
        }
        if ((type->flags & (NX_TYPE_FLAG_ITER_IS_ITERNEXT | NX_TYPE_FLAG_ITER_IS_CUSTOM)) ==
                NX_TYPE_FLAG_ITER_IS_ITERNEXT &&
            NX_OBJ_TYPE_HAS_SLOT(type, iter)) {
            nx_cstack_check();
            NX_STATE_THREAD(stop_iteration_arg) = NX_OBJ_NULL;
            return ((nx_iternext_fun_t)NX_OBJ_TYPE_GET_SLOT(type, iter))(iter);
        }
    }
    return nx_iternext_allow_raise(iter);
}

// The truth of a condition: bools, None and small ints inline.
static inline bool vm_is_true(nx_obj_t cond) {
    if (cond == nx_const_true) {
        return true;
    }
    if (cond == nx_const_false || cond == nx_const_none) {
        return false;
    }
    if (nx_obj_is_small_int(cond)) {
        return cond != NX_OBJ_NEW_SMALL_INT(0);
    }
    return nx_obj_is_true(cond);
}

// A call from the loop: bytecode functions straight to their call slot,
// built-in functions of one to three positional parameters called with
// exactly that many straight to their code (what their slots do).
static inline nx_obj_t vm_call(nx_obj_t fun, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    if (nx_obj_is_obj(fun)) {
        const nx_obj_type_t *type = ((nx_obj_base_t *)NX_OBJ_TO_PTR(fun))->type;
        if (type == &nx_type_fun_bc) {
            return nx_fun_bc_call(fun, n_args, n_kw, args);
        }
        const nx_obj_fun_builtin_fixed_t *f = (const nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(fun);
        if (n_kw == 0) {
            if (type == &nx_type_fun_builtin_1 && n_args == 1) {
                return f->fun._1(args[0]);
            }
            if (type == &nx_type_fun_builtin_2 && n_args == 2) {
                return f->fun._2(args[0], args[1]);
            }
            if (type == &nx_type_fun_builtin_3 && n_args == 3) {
                return f->fun._3(args[0], args[1], args[2]);
            }
        }
    }
    return nx_call_function_n_kw(fun, n_args, n_kw, args);
}

// The innermost exception being handled by a block at or below e, or null.
static nx_obj_t active_exception(nx_exc_stack_t *e, nx_exc_stack_t *exc_stack) {
    for (; e >= exc_stack; --e) {
        if (e->prev_exc != NX_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return NX_OBJ_NULL;
}

// Background work (the port's polling, queued callbacks) runs at every
// VM_BACKGROUND_EVERY-th branch or return rather than at each: it is three
// calls deep, and checking a countdown costs a fraction of that. Work that
// is due waits at most that many branches; a pending exception is still
// seen at every one.
#define VM_BACKGROUND_EVERY (16)
static unsigned vm_background_countdown = 1;

static inline void vm_background_tick(void) {
    if (--vm_background_countdown == 0) {
        vm_background_countdown = VM_BACKGROUND_EVERY;
        nx_handle_pending_background();
    }
}

nx_vm_return_kind_t nx_execute_bytecode(nx_code_state_t *code_state, nx_obj_t inject_exc_in) {
    static const void *const entry_table[256] = {
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x00
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x04
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x08
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x0c
        &&entry_LOAD_CONST_STRING, &&entry_LOAD_NAME, &&entry_LOAD_GLOBAL, &&entry_LOAD_ATTR,  // 0x10
        &&entry_LOAD_METHOD, &&entry_LOAD_SUPER_METHOD, &&entry_STORE_NAME, &&entry_STORE_GLOBAL,  // 0x14
        &&entry_STORE_ATTR, &&entry_DELETE_NAME, &&entry_DELETE_GLOBAL, &&entry_IMPORT_NAME,  // 0x18
        &&entry_IMPORT_FROM, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x1c
        &&entry_MAKE_CLOSURE, &&entry_MAKE_CLOSURE_DEFARGS, &&entry_LOAD_CONST_SMALL_INT, &&entry_LOAD_CONST_OBJ,  // 0x20
        &&entry_LOAD_FAST_N, &&entry_LOAD_DEREF, &&entry_STORE_FAST_N, &&entry_STORE_DEREF,  // 0x24
        &&entry_DELETE_FAST, &&entry_DELETE_DEREF, &&entry_BUILD_TUPLE, &&entry_BUILD_LIST,  // 0x28
        &&entry_BUILD_MAP, &&entry_BUILD_SET, &&entry_BUILD_SLICE, &&entry_STORE_COMP,  // 0x2c
        &&entry_UNPACK_SEQUENCE, &&entry_UNPACK_EX, &&entry_MAKE_FUNCTION, &&entry_MAKE_FUNCTION_DEFARGS,  // 0x30
        &&entry_CALL_FUNCTION, &&entry_CALL_FUNCTION_VAR_KW, &&entry_CALL_METHOD, &&entry_CALL_METHOD_VAR_KW,  // 0x34
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x38
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x3c
        &&entry_UNWIND_JUMP, &&entry_invalid, &&entry_JUMP, &&entry_POP_JUMP_IF_TRUE,  // 0x40
        &&entry_POP_JUMP_IF_FALSE, &&entry_JUMP_IF_TRUE_OR_POP, &&entry_JUMP_IF_FALSE_OR_POP, &&entry_SETUP_WITH,  // 0x44
        &&entry_SETUP_EXCEPT, &&entry_SETUP_FINALLY, &&entry_POP_EXCEPT_JUMP, &&entry_FOR_ITER,  // 0x48
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x4c
        &&entry_LOAD_CONST_FALSE, &&entry_LOAD_CONST_NONE, &&entry_LOAD_CONST_TRUE, &&entry_LOAD_NULL,  // 0x50
        &&entry_LOAD_BUILD_CLASS, &&entry_LOAD_SUBSCR, &&entry_STORE_SUBSCR, &&entry_DUP_TOP,  // 0x54
        &&entry_DUP_TOP_TWO, &&entry_POP_TOP, &&entry_ROT_TWO, &&entry_ROT_THREE,  // 0x58
        &&entry_WITH_CLEANUP, &&entry_END_FINALLY, &&entry_GET_ITER, &&entry_GET_ITER_STACK,  // 0x5c
        &&entry_invalid, &&entry_invalid, &&entry_STORE_MAP, &&entry_RETURN_VALUE,  // 0x60
        &&entry_RAISE_LAST, &&entry_RAISE_OBJ, &&entry_RAISE_FROM, &&entry_YIELD_VALUE,  // 0x64
        &&entry_YIELD_FROM, &&entry_IMPORT_STAR, &&entry_invalid, &&entry_invalid,  // 0x68
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0x6c
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x70
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x74
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x78
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x7c
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x80
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x84
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x88
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x8c
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x90
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x94
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x98
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0x9c
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0xa0
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0xa4
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0xa8
        &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI, &&entry_LOAD_CONST_SMALL_INT_MULTI,  // 0xac
        &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI,  // 0xb0
        &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI,  // 0xb4
        &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI,  // 0xb8
        &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI, &&entry_LOAD_FAST_MULTI,  // 0xbc
        &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI,  // 0xc0
        &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI,  // 0xc4
        &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI,  // 0xc8
        &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI, &&entry_STORE_FAST_MULTI,  // 0xcc
        &&entry_UNARY_OP_MULTI, &&entry_UNARY_OP_MULTI, &&entry_UNARY_OP_MULTI, &&entry_UNARY_OP_MULTI,  // 0xd0
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_BINARY_OP_MULTI,  // 0xd4
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI,  // 0xd8
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI,  // 0xdc
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI,  // 0xe0
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI,  // 0xe4
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI,  // 0xe8
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI,  // 0xec
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI,  // 0xf0
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI,  // 0xf4
        &&entry_BINARY_OP_MULTI, &&entry_BINARY_OP_MULTI, &&entry_invalid, &&entry_invalid,  // 0xf8
        &&entry_invalid, &&entry_invalid, &&entry_invalid, &&entry_invalid,  // 0xfc

    };

    // Consumed once, possibly after a non-local return: kept in memory.
    volatile nx_obj_t inject_exc = inject_exc_in;
    // Locals are addressed downwards from the top state slot.
    nx_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    nx_exc_stack_t *const exc_stack = (nx_exc_stack_t *)(code_state->state + code_state->n_state);
    // Changed inside the protected region and read by the exception path.
    nx_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;
    nx_obj_fun_bc_t *const fun_bc = code_state->fun_bc;
    const nx_module_context_t *const context = fun_bc->context;
    const qstr_short_t *const qstr_table = context->constants.qstr_table;
    nx_obj_t *const obj_table = context->constants.obj_table;

#define DECODE_UINT                                  \
    nx_uint_t unum = 0;                              \
    do {                                             \
        unum = (unum << 7) | (*ip & 0x7f);           \
    } while ((*ip++ & 0x80) != 0)
#define DECODE_ULABEL                                    \
    size_t ulab = ip[0];                                 \
    if (ulab & 0x80) {                                   \
        ulab = (ulab & 0x7f) | ((size_t)ip[1] << 7);     \
        ip += 2;                                         \
    } else {                                             \
        ip += 1;                                         \
    }
#define DECODE_SLABEL                                                   \
    nx_int_t slab = ip[0];                                              \
    if (slab & 0x80) {                                                  \
        slab = ((slab & 0x7f) | ((nx_int_t)ip[1] << 7)) - 0x4000;       \
        ip += 2;                                                        \
    } else {                                                            \
        slab -= 0x40;                                                   \
        ip += 1;                                                        \
    }
#define DECODE_QSTR   \
    DECODE_UINT;      \
    qstr qst = qstr_table[unum]
#define DECODE_OBJ \
    DECODE_UINT;   \
    nx_obj_t obj = obj_table[unum]
#define DECODE_CHILD \
    DECODE_UINT;     \
    const nx_raw_code_t *child = fun_bc->child_table[unum]
#define PUSH(val) (*++sp = (val))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(val) (*sp = (val))
#define DISPATCH()                    \
    do {                              \
        code_state->ip = ip;          \
        goto *entry_table[*ip++];     \
    } while (0)
#define PENDING_CHECK()                                                  \
    do {                                                                 \
        vm_background_tick();                                            \
        if (NX_STATE_THREAD(nx_pending_exception) != NX_OBJ_NULL) {      \
            nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); \
        }                                                                \
    } while (0)
#define PUSH_EXC_BLOCK(handler_ip, is_finally)                       \
    do {                                                             \
        nx_exc_stack_t *e_ = exc_sp + 1;                             \
        e_->handler = (handler_ip);                                  \
        e_->val_sp = NX_TAGPTR_MAKE(sp, (is_finally));               \
        e_->prev_exc = NX_OBJ_NULL;                                  \
        exc_sp = e_;                                                 \
    } while (0)

outer_dispatch_loop:
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        const uint8_t *ip = code_state->ip;
        nx_obj_t *sp = code_state->sp;

        if (inject_exc != NX_OBJ_NULL && *ip != NX_BC_YIELD_FROM) {
            nx_obj_t exc = inject_exc;
            inject_exc = NX_OBJ_NULL;
            nlr_raise(nx_make_raise_obj(exc));
        }

        DISPATCH();

        // ---- names, attributes, constants ----
    entry_LOAD_CONST_STRING: {
        DECODE_QSTR;
        PUSH(NX_OBJ_NEW_QSTR(qst));
        DISPATCH();
    }
    entry_LOAD_NAME: {
        DECODE_QSTR;
        PUSH(nx_load_name(qst));
        DISPATCH();
    }
    entry_LOAD_GLOBAL: {
        DECODE_QSTR;
        PUSH(nx_load_global(qst));
        DISPATCH();
    }
    entry_LOAD_ATTR: {
        DECODE_QSTR;
        nx_obj_t top = TOP();
        if (nx_obj_is_obj(top) && nx_obj_is_instance_type(((nx_obj_base_t *)NX_OBJ_TO_PTR(top))->type)) {
            nx_obj_instance_t *self = (nx_obj_instance_t *)NX_OBJ_TO_PTR(top);
            nx_map_elem_t *elem = instance_member(self, qst);
            if (elem != NULL) {
                SET_TOP(elem->value);
                DISPATCH();
            }
            nx_obj_t value = class_data_attr(top, qst);
            if (value != NX_OBJ_NULL) {
                SET_TOP(value);
                DISPATCH();
            }
        }
        SET_TOP(nx_load_attr(top, qst));
        DISPATCH();
    }
    entry_LOAD_METHOD: {
        DECODE_QSTR;
        if (!load_method_fast(*sp, qst, sp)) {
            nx_load_method(*sp, qst, sp);
        }
        sp += 1;
        DISPATCH();
    }
    entry_LOAD_SUPER_METHOD: {
        DECODE_QSTR;
        // (super, class, self) -> (method, self)
        sp -= 1;
        nx_load_super_method(qst, sp - 1);
        DISPATCH();
    }
    entry_STORE_NAME: {
        DECODE_QSTR;
        nx_store_name(qst, POP());
        DISPATCH();
    }
    entry_STORE_GLOBAL: {
        DECODE_QSTR;
        nx_store_global(qst, POP());
        DISPATCH();
    }
    entry_STORE_ATTR: {
        DECODE_QSTR;
        nx_obj_instance_t *self = plain_instance(sp[0]);
        if (self != NULL && sp[-1] != NX_OBJ_NULL) {
            // What the instance's attribute slot does for a class without
            // special accessors: the value goes into the members.
            // The slot the lookup cache names when it holds the name, as
            // the map's own lookup would find first.
            nx_map_elem_t *elem = nx_map_lookup_cached(&self->members, NX_OBJ_NEW_QSTR(qst));
            if (elem == NULL) {
                elem = nx_map_lookup(&self->members, NX_OBJ_NEW_QSTR(qst), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            }
            elem->value = sp[-1];
        } else {
            nx_store_attr(sp[0], qst, sp[-1]);
        }
        sp -= 2;
        DISPATCH();
    }
    entry_DELETE_NAME: {
        DECODE_QSTR;
        nx_delete_name(qst);
        DISPATCH();
    }
    entry_DELETE_GLOBAL: {
        DECODE_QSTR;
        nx_delete_global(qst);
        DISPATCH();
    }
    entry_IMPORT_NAME: {
        DECODE_QSTR;
        nx_obj_t fromlist = POP();
        SET_TOP(nx_import_name(qst, fromlist, TOP()));
        DISPATCH();
    }
    entry_IMPORT_FROM: {
        DECODE_QSTR;
        nx_obj_t attr = nx_import_from(TOP(), qst);
        PUSH(attr);
        DISPATCH();
    }
    entry_IMPORT_STAR: {
        nx_import_all(POP());
        DISPATCH();
    }
    entry_LOAD_CONST_SMALL_INT: {
        nx_int_t v = nx_decode_sint(&ip);
        PUSH(NX_OBJ_NEW_SMALL_INT(v));
        DISPATCH();
    }
    entry_LOAD_CONST_OBJ: {
        DECODE_OBJ;
        PUSH(obj);
        DISPATCH();
    }
    entry_LOAD_CONST_FALSE:
        PUSH(nx_const_false);
        DISPATCH();
    entry_LOAD_CONST_NONE:
        PUSH(nx_const_none);
        DISPATCH();
    entry_LOAD_CONST_TRUE:
        PUSH(nx_const_true);
        DISPATCH();
    entry_LOAD_NULL:
        PUSH(NX_OBJ_NULL);
        DISPATCH();
    entry_LOAD_BUILD_CLASS: {
        nx_obj_t bc = nx_load_build_class();
        PUSH(bc);
        DISPATCH();
    }
    entry_LOAD_CONST_SMALL_INT_MULTI:
        PUSH(NX_OBJ_NEW_SMALL_INT((nx_int_t)ip[-1] - 0x80));
        DISPATCH();

        // ---- locals and cells ----
    entry_LOAD_FAST_MULTI: {
        nx_obj_t obj = fastn[-(nx_int_t)(ip[-1] - NX_BC_LOAD_FAST_MULTI)];
        if (obj == NX_OBJ_NULL) {
            local_name_error();
        }
        PUSH(obj);
        DISPATCH();
    }
    entry_STORE_FAST_MULTI:
        fastn[-(nx_int_t)(ip[-1] - NX_BC_STORE_FAST_MULTI)] = POP();
        DISPATCH();
    entry_LOAD_FAST_N: {
        DECODE_UINT;
        nx_obj_t obj = fastn[-(nx_int_t)unum];
        if (obj == NX_OBJ_NULL) {
            local_name_error();
        }
        PUSH(obj);
        DISPATCH();
    }
    entry_STORE_FAST_N: {
        DECODE_UINT;
        fastn[-(nx_int_t)unum] = POP();
        DISPATCH();
    }
    entry_DELETE_FAST: {
        DECODE_UINT;
        if (fastn[-(nx_int_t)unum] == NX_OBJ_NULL) {
            local_name_error();
        }
        fastn[-(nx_int_t)unum] = NX_OBJ_NULL;
        DISPATCH();
    }
    entry_LOAD_DEREF: {
        DECODE_UINT;
        nx_obj_t obj = nx_obj_cell_get(fastn[-(nx_int_t)unum]);
        if (obj == NX_OBJ_NULL) {
            local_name_error();
        }
        PUSH(obj);
        DISPATCH();
    }
    entry_STORE_DEREF: {
        DECODE_UINT;
        nx_obj_cell_set(fastn[-(nx_int_t)unum], POP());
        DISPATCH();
    }
    entry_DELETE_DEREF: {
        DECODE_UINT;
        nx_obj_t cell = fastn[-(nx_int_t)unum];
        if (nx_obj_cell_get(cell) == NX_OBJ_NULL) {
            local_name_error();
        }
        nx_obj_cell_set(cell, NX_OBJ_NULL);
        DISPATCH();
    }

        // ---- containers ----
    entry_BUILD_TUPLE: {
        DECODE_UINT;
        sp -= unum - 1;
        SET_TOP(nx_obj_new_tuple(unum, sp));
        DISPATCH();
    }
    entry_BUILD_LIST: {
        DECODE_UINT;
        sp -= unum - 1;
        SET_TOP(nx_obj_new_list(unum, sp));
        DISPATCH();
    }
    entry_BUILD_MAP: {
        DECODE_UINT;
        nx_obj_t d = nx_obj_new_dict(unum);
        PUSH(d);
        DISPATCH();
    }
    entry_BUILD_SET: {
        DECODE_UINT;
        sp -= unum - 1;
        SET_TOP(nx_obj_new_set(unum, sp));
        DISPATCH();
    }
    entry_BUILD_SLICE: {
        DECODE_UINT;
        nx_obj_t step = nx_const_none;
        if (unum == 3) {
            step = POP();
        }
        nx_obj_t stop = POP();
        nx_obj_t start = TOP();
        if (*ip == NX_BC_LOAD_SUBSCR || *ip == NX_BC_STORE_SUBSCR) {
            nx_obj_t base = sp[-1];
            if (nx_obj_get_type(base)->flags & NX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE) {
                // The slice lives only for the subscript that follows.
                nx_obj_slice_t slice = {{&nx_type_slice}, start, stop, step};
                if (*ip == NX_BC_LOAD_SUBSCR) {
                    sp -= 1;
                    SET_TOP(nx_obj_subscr(base, NX_OBJ_FROM_PTR(&slice), NX_OBJ_SENTINEL));
                } else {
                    nx_obj_subscr(base, NX_OBJ_FROM_PTR(&slice), sp[-2]);
                    sp -= 3;
                }
                ip += 1;
                DISPATCH();
            }
        }
        SET_TOP(nx_obj_new_slice(start, stop, step));
        DISPATCH();
    }
    entry_STORE_COMP: {
        DECODE_UINT;
        nx_obj_t coll = sp[-(nx_int_t)(unum >> 2)];
        switch (unum & 3) {
            case 0:
                nx_obj_list_append(coll, sp[0]);
                sp -= 1;
                break;
            case 1:
                nx_obj_dict_store(coll, sp[0], sp[-1]);
                sp -= 2;
                break;
            default:
                nx_obj_set_store(coll, sp[0]);
                sp -= 1;
                break;
        }
        DISPATCH();
    }
    entry_STORE_MAP: {
        if (!nx_obj_is_dict_or_ordereddict(sp[-2])) {
            store_map_type_error();
        }
        nx_obj_dict_store(sp[-2], sp[0], sp[-1]);
        sp -= 2;
        DISPATCH();
    }
    entry_UNPACK_SEQUENCE: {
        DECODE_UINT;
        nx_unpack_sequence(TOP(), unum, sp);
        sp += unum - 1;
        DISPATCH();
    }
    entry_UNPACK_EX: {
        DECODE_UINT;
        nx_unpack_ex(TOP(), unum, sp);
        sp += (unum & 0xff) + ((unum >> 8) & 0xff);
        DISPATCH();
    }
    entry_LOAD_SUBSCR: {
        nx_obj_t index = POP();
        nx_obj_t res = load_subscr_fast(TOP(), index);
        SET_TOP(res != NX_OBJ_NULL ? res : nx_obj_subscr(TOP(), index, NX_OBJ_SENTINEL));
        DISPATCH();
    }
    entry_STORE_SUBSCR: {
        // sp[0] the index, sp[-1] the container, sp[-2] the value (null
        // for a deletion, which always takes the slot).
        if (!store_subscr_fast(sp[-1], sp[0], sp[-2])) {
            nx_obj_subscr(sp[-1], sp[0], sp[-2]);
        }
        sp -= 3;
        DISPATCH();
    }

        // ---- stack ----
    entry_DUP_TOP: {
        nx_obj_t top = TOP();
        PUSH(top);
        DISPATCH();
    }
    entry_DUP_TOP_TWO:
        sp += 2;
        sp[0] = sp[-2];
        sp[-1] = sp[-3];
        DISPATCH();
    entry_POP_TOP:
        sp -= 1;
        DISPATCH();
    entry_ROT_TWO: {
        nx_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = top;
        DISPATCH();
    }
    entry_ROT_THREE: {
        nx_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = top;
        DISPATCH();
    }

        // ---- operators ----
    entry_UNARY_OP_MULTI: {
        unsigned op = ip[-1] - NX_BC_UNARY_OP_MULTI;
        nx_obj_t res = unary_fast(op, TOP());
        if (res == NX_OBJ_NULL) {
            res = nx_unary_op((nx_unary_op_t)op, TOP());
        }
        SET_TOP(res);
        DISPATCH();
    }
    entry_BINARY_OP_MULTI: {
        unsigned op = ip[-1] - NX_BC_BINARY_OP_MULTI;
        nx_obj_t rhs = POP();
        nx_obj_t lhs = TOP();
        nx_obj_t res = small_int_fast_binary(op, lhs, rhs);
        if (res == NX_OBJ_NULL) {
            res = float_fast_binary(op, lhs, rhs);
            if (res == NX_OBJ_NULL) {
                if ((op == NX_BINARY_OP_EQUAL || op == NX_BINARY_OP_NOT_EQUAL) && nx_obj_is_qstr(lhs) &&
                    nx_obj_is_qstr(rhs)) {
                    // Interned strings are equal exactly when they are the same word.
                    res = nx_obj_new_bool((lhs == rhs) == (op == NX_BINARY_OP_EQUAL));
                } else if (op == NX_BINARY_OP_IN && nx_obj_is_exact_type(rhs, &nx_type_dict)) {
                    // Membership in a dict is a lookup of its map.
                    nx_map_t *map = &((nx_obj_dict_t *)NX_OBJ_TO_PTR(rhs))->map;
                    res = nx_obj_new_bool(nx_map_lookup(map, lhs, NX_MAP_LOOKUP) != NULL);
                } else {
                    res = nx_binary_op((nx_binary_op_t)op, lhs, rhs);
                }
            }
        }
        SET_TOP(res);
        DISPATCH();
    }

        // ---- functions and calls ----
    entry_MAKE_FUNCTION: {
        DECODE_CHILD;
        PUSH(nx_make_function_from_proto_fun(child, context, NULL));
        DISPATCH();
    }
    entry_MAKE_FUNCTION_DEFARGS: {
        DECODE_CHILD;
        sp -= 1;
        SET_TOP(nx_make_function_from_proto_fun(child, context, sp));
        DISPATCH();
    }
    entry_MAKE_CLOSURE: {
        DECODE_CHILD;
        nx_uint_t n_closed = *ip++;
        nx_obj_t *args = sp + 1 - n_closed;
        nx_obj_t f = nx_make_closure_from_proto_fun(child, context, n_closed, args);
        sp = args;
        SET_TOP(f);
        DISPATCH();
    }
    entry_MAKE_CLOSURE_DEFARGS: {
        DECODE_CHILD;
        nx_uint_t n_closed = *ip++;
        nx_obj_t *args = sp - 1 - n_closed;
        nx_obj_t f = nx_make_closure_from_proto_fun(child, context, n_closed | 0x100, args);
        sp = args;
        SET_TOP(f);
        DISPATCH();
    }
    entry_CALL_FUNCTION: {
        DECODE_UINT;
        sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe);
        SET_TOP(vm_call(*sp, unum & 0xff, (unum >> 8) & 0xff, sp + 1));
        DISPATCH();
    }
    entry_CALL_FUNCTION_VAR_KW: {
        DECODE_UINT;
        sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 1;
        SET_TOP(nx_call_method_n_kw_var(false, unum, sp));
        DISPATCH();
    }
    entry_CALL_METHOD: {
        DECODE_UINT;
        sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 1;
        // (method, self or null, args): self, when present, goes first.
        size_t with_self = sp[1] != NX_OBJ_NULL;
        SET_TOP(vm_call(sp[0], (unum & 0xff) + with_self, (unum >> 8) & 0xff, sp + 2 - with_self));
        PENDING_CHECK();
        DISPATCH();
    }
    entry_CALL_METHOD_VAR_KW: {
        DECODE_UINT;
        sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 2;
        SET_TOP(nx_call_method_n_kw_var(true, unum, sp));
        DISPATCH();
    }

        // ---- jumps ----
    entry_JUMP: {
        DECODE_SLABEL;
        ip += slab;
        PENDING_CHECK();
        DISPATCH();
    }
    entry_POP_JUMP_IF_TRUE: {
        DECODE_SLABEL;
        nx_obj_t cond = POP();
        if (vm_is_true(cond)) {
            ip += slab;
        }
        PENDING_CHECK();
        DISPATCH();
    }
    entry_POP_JUMP_IF_FALSE: {
        DECODE_SLABEL;
        nx_obj_t cond = POP();
        if (!vm_is_true(cond)) {
            ip += slab;
        }
        PENDING_CHECK();
        DISPATCH();
    }
    entry_JUMP_IF_TRUE_OR_POP: {
        DECODE_ULABEL;
        if (vm_is_true(TOP())) {
            ip += ulab;
        } else {
            sp -= 1;
        }
        PENDING_CHECK();
        DISPATCH();
    }
    entry_JUMP_IF_FALSE_OR_POP: {
        DECODE_ULABEL;
        if (vm_is_true(TOP())) {
            sp -= 1;
        } else {
            ip += ulab;
        }
        PENDING_CHECK();
        DISPATCH();
    }

        // ---- exception blocks ----
    entry_SETUP_WITH: {
        DECODE_ULABEL;
        nx_obj_t manager = TOP();
        // __exit__ and the manager replace the manager slot; __enter__ is
        // called from a frame-local pair, within the accounted stack depth.
        nx_load_method(manager, NX_QSTR___exit__, sp);
        nx_obj_t enter[2];
        nx_load_method(manager, NX_QSTR___enter__, enter);
        nx_obj_t entered = nx_call_method_n_kw(0, 0, enter);
        sp += 1;
        PUSH_EXC_BLOCK(ip + ulab, true);
        PUSH(entered);
        DISPATCH();
    }
    entry_SETUP_EXCEPT: {
        DECODE_ULABEL;
        PUSH_EXC_BLOCK(ip + ulab, false);
        DISPATCH();
    }
    entry_SETUP_FINALLY: {
        DECODE_ULABEL;
        PUSH_EXC_BLOCK(ip + ulab, true);
        DISPATCH();
    }
    entry_POP_EXCEPT_JUMP: {
        DECODE_ULABEL;
        NX_ASSERT(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        ip += ulab;
        PENDING_CHECK();
        DISPATCH();
    }
    entry_WITH_CLEANUP: {
        // (__exit__, manager) below TOS.
        nx_obj_t top = TOP();
        if (top == nx_const_none) {
            sp[1] = nx_const_none;
            sp[2] = nx_const_none;
            sp -= 2;
            nx_call_method_n_kw(3, 0, sp);
            SET_TOP(nx_const_none);
        } else if (nx_obj_is_small_int(top)) {
            // An unwind in progress: keep its two values.
            nx_obj_t value = sp[-1];
            sp[-1] = nx_const_none;
            sp[0] = nx_const_none;
            sp[1] = nx_const_none;
            nx_call_method_n_kw(3, 0, sp - 3);
            sp[-3] = value;
            sp[-2] = top;
            sp -= 2;
        } else {
            NX_ASSERT(nx_obj_is_exception_instance(top));
            sp[0] = NX_OBJ_FROM_PTR(nx_obj_get_type(top));
            sp[1] = top;
            sp[2] = nx_const_none;
            sp -= 2;
            nx_obj_t ret = nx_call_method_n_kw(3, 0, sp);
            SET_TOP(nx_obj_is_true(ret) ? nx_const_none : top);
        }
        DISPATCH();
    }
    entry_END_FINALLY: {
        NX_ASSERT(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        nx_obj_t top = TOP();
        if (top == nx_const_none) {
            sp -= 1;
            DISPATCH();
        }
        if (nx_obj_is_small_int(top)) {
            sp -= 1;
            if (NX_OBJ_SMALL_INT_VALUE(top) < 0) {
                goto unwind_return;
            }
            PUSH(top);
            goto unwind_jump;
        }
        NX_ASSERT(nx_obj_is_exception_instance(top));
        nlr_raise(top);
    }
    entry_UNWIND_JUMP: {
        DECODE_SLABEL;
        // The target is relative to the byte after the jump operand.
        const uint8_t *target = ip + slab;
        nx_uint_t b = *ip++;
        PUSH(NX_OBJ_FROM_PTR((void *)target));
        PUSH(NX_OBJ_NEW_SMALL_INT(b));
        goto unwind_jump;
    }
    unwind_jump: {
        // TOS: remaining block count (bit 7: drop a for-iterator at the end); below it the target.
        nx_uint_t c = (nx_uint_t)NX_OBJ_SMALL_INT_VALUE(POP());
        while ((c & 0x7f) > 0) {
            c -= 1;
            nx_exc_stack_t *e = exc_sp;
            NX_ASSERT(e >= exc_stack);
            // The block's part of the stack goes (a handler already running
            // is cancelled with it); the target stays on top.
            nx_obj_t *base = NX_TAGPTR_PTR(e->val_sp);
            base[1] = sp[0];
            sp = base + 1;
            if (NX_TAGPTR_TAG1(e->val_sp) && e->handler >= ip) {
                // Detour through the finally handler; END_FINALLY resumes here.
                PUSH(NX_OBJ_NEW_SMALL_INT(c));
                ip = e->handler;
                DISPATCH();
            }
            exc_sp = e - 1;
        }
        ip = (const uint8_t *)NX_OBJ_TO_PTR(POP());
        if (c != 0) {
            sp -= NX_OBJ_ITER_BUF_NSLOTS;
        }
        PENDING_CHECK();
        DISPATCH();
    }

        // ---- iteration ----
    entry_GET_ITER:
        SET_TOP(nx_getiter(TOP(), NULL));
        DISPATCH();
    entry_GET_ITER_STACK: {
        nx_obj_t obj = TOP();
        nx_obj_iter_buf_t *iter_buf = (nx_obj_iter_buf_t *)sp;
        sp += NX_OBJ_ITER_BUF_NSLOTS - 1;
        nx_obj_t iter = nx_getiter(obj, iter_buf);
        if (iter != NX_OBJ_FROM_PTR(iter_buf)) {
            sp[-3] = NX_OBJ_NULL;
            sp[-2] = iter;
        }
        DISPATCH();
    }
    entry_FOR_ITER: {
        DECODE_ULABEL;
        code_state->sp = sp;
        nx_obj_t iter = sp[-3] == NX_OBJ_NULL ? sp[-2] : NX_OBJ_FROM_PTR(&sp[-3]);
        nx_obj_t value = for_iter_next(iter);
        if (value == NX_OBJ_STOP_ITERATION) {
            sp -= NX_OBJ_ITER_BUF_NSLOTS;
            ip += ulab;
        } else {
            PUSH(value);
        }
        DISPATCH();
    }

        // ---- returning, raising, yielding ----
    entry_RETURN_VALUE:
    unwind_return:
        // The return value is TOS; run pending finally handlers first.
        while (exc_sp >= exc_stack) {
            nx_exc_stack_t *e = exc_sp;
            nx_obj_t *base = NX_TAGPTR_PTR(e->val_sp);
            base[1] = sp[0];
            sp = base + 1;
            if (NX_TAGPTR_TAG1(e->val_sp) && e->handler >= ip) {
                PUSH(NX_OBJ_NEW_SMALL_INT(-1));
                ip = e->handler;
                DISPATCH();
            }
            exc_sp = e - 1;
        }
        nlr_pop();
        code_state->sp = sp;
        code_state->exc_sp_idx = 0;
        vm_background_tick();
        return NX_VM_RETURN_NORMAL;

    entry_RAISE_LAST: {
        nx_obj_t exc = active_exception(exc_sp, exc_stack);
        if (exc == NX_OBJ_NULL) {
            exc = nx_obj_new_exception_msg(&nx_type_RuntimeError, NX_ERROR_TEXT("no active exception to reraise"));
            add_traceback_entry(exc, code_state, code_state->ip);
        }
        nlr_raise(exc);
    }
    entry_RAISE_OBJ: {
        nx_obj_t exc = nx_make_raise_obj(TOP());
        nx_obj_t ctx = active_exception(exc_sp, exc_stack);
        if (ctx != NX_OBJ_NULL && ctx != exc) {
            nx_obj_exception_set_context(exc, ctx);
        }
        nlr_raise(exc);
    }
    entry_RAISE_FROM: {
        nx_obj_t cause = POP();
        nx_obj_t exc = nx_make_raise_obj(TOP());
        nx_obj_t ctx = active_exception(exc_sp, exc_stack);
        if (ctx != NX_OBJ_NULL && ctx != exc) {
            nx_obj_exception_set_context(exc, ctx);
        }
        if (nx_obj_is_exception_type(cause)) {
            cause = nx_make_raise_obj(cause);
        }
        nx_obj_exception_set_cause(exc, cause);
        nlr_raise(exc);
    }
    entry_YIELD_VALUE:
    yield:
        nlr_pop();
        code_state->ip = ip;
        code_state->sp = sp;
        code_state->exc_sp_idx = (uint16_t)(exc_sp + 1 - exc_stack);
        return NX_VM_RETURN_YIELD;
    entry_YIELD_FROM: {
        nx_obj_t send = POP();
        code_state->sp = sp;
        nx_obj_t thrown = inject_exc;
        nx_obj_t ret;
        nx_vm_return_kind_t kind;
        if (thrown != NX_OBJ_NULL) {
            inject_exc = NX_OBJ_NULL;
            kind = nx_resume(TOP(), NX_OBJ_NULL, thrown, &ret);
        } else {
            kind = nx_resume(TOP(), send, NX_OBJ_NULL, &ret);
        }
        if (kind == NX_VM_RETURN_YIELD) {
            // Stay on this instruction: the next resumption delegates again.
            ip -= 1;
            PUSH(ret);
            goto yield;
        }
        if (kind == NX_VM_RETURN_NORMAL) {
            SET_TOP(ret);
            if (thrown != NX_OBJ_NULL && nx_obj_exception_match(thrown, &nx_type_GeneratorExit)) {
                nlr_raise(nx_make_raise_obj(thrown));
            }
            DISPATCH();
        }
        sp -= 1;
        NX_ASSERT(!nx_obj_exception_match(ret, &nx_type_StopIteration));
        nlr_raise(ret);
    }

    entry_invalid:
        nlr_pop();
        code_state->state[0] = nx_obj_new_exception_msg(&nx_type_NotImplementedError, NX_ERROR_TEXT("opcode"));
        return NX_VM_RETURN_EXCEPTION;
    }

    // ---- the exception path ----
    {
        nx_obj_t exc = NX_OBJ_FROM_PTR(nlr.ret_val);
        const uint8_t *ip = code_state->ip;  // the faulting instruction

        if ((*ip == NX_BC_FOR_ITER || *ip == NX_BC_YIELD_FROM) && nx_obj_exception_match(exc, &nx_type_StopIteration)) {
            if (*ip == NX_BC_FOR_ITER) {
                // The iterator raised instead of returning the end marker.
                const uint8_t *p = ip + 1;
                size_t ulab = p[0];
                if (ulab & 0x80) {
                    ulab = (ulab & 0x7f) | ((size_t)p[1] << 7);
                    p += 2;
                } else {
                    p += 1;
                }
                code_state->sp -= NX_OBJ_ITER_BUF_NSLOTS;
                code_state->ip = p + ulab;
            } else {
                // The delegate finished: its value is the expression's value.
                *code_state->sp = nx_obj_exception_get_value(exc);
                code_state->ip = ip + 1;
            }
            goto outer_dispatch_loop;
        }

        if (*ip != NX_BC_END_FINALLY && *ip != NX_BC_RAISE_LAST) {
            add_traceback_entry(exc, code_state, ip);
        }

        // An exception raised while a handler runs (also implicitly) has the
        // handled exception as its context.
        nx_obj_t handled = active_exception(exc_sp, exc_stack);
        if (handled != NX_OBJ_NULL && handled != exc &&
            nx_obj_exception_get_native(exc)->context == NX_OBJ_NULL) {
            nx_obj_exception_set_context(exc, handled);
        }

        // Handlers already running are done with.
        nx_exc_stack_t *e = exc_sp;
        while (e >= exc_stack && e->handler <= ip) {
            --e;
        }
        exc_sp = e;
        if (e < exc_stack) {
            code_state->state[0] = exc;
            code_state->exc_sp_idx = 0;
            return NX_VM_RETURN_EXCEPTION;
        }
        e->prev_exc = exc;
        nx_obj_t *sp = NX_TAGPTR_PTR(e->val_sp);
        *++sp = exc;
        code_state->sp = sp;
        code_state->ip = e->handler;
        goto outer_dispatch_loop;
    }
}
