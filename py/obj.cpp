// The core object operations: type of a value, printing, truth, equality,
// hashing, length, subscripting, conversions, buffers and identity.
#include "py/obj.h"

#include "py/nxprint.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Types of qstr and immediate words, by bits 3-4: qstr, None, qstr, bool.
static const nx_obj_type_t *const immediate_types[4] = {&nx_type_str, &nx_type_NoneType, &nx_type_str, &nx_type_bool};

// Classifies the word by its tag, cheapest test first: bit 0 set means small int, low bits 00 mean
// a pointer to a record, and low bits 10 leave float, qstr or immediate. NX_OBJ_NULL and
// NX_OBJ_SENTINEL also end in 00 and would be dereferenced here, so callers must rule them out
// beforehand.
const nx_obj_type_t *nx_obj_get_type(nx_const_obj_t o_in) {
    uintptr_t w = NX_OBJ_WORD(o_in);
    if (w & 1) {
        return &nx_type_int;
    }
    if ((w & 3) == 0) {
        return ((const nx_obj_base_t *)o_in)->type;
    }
    // A qstr or immediate has its top nine bits clear and its low three bits 110, which is 6 under
    // this mask. Any other word that gets here is a float, for example 1.0, stored as 0xC0000002.
    if ((w & 0xff800007u) != 6) {
        return &nx_type_float;
    }
    // Bit 3 separates immediates from qstrs and bit 4 is the lowest payload bit. None (0x0e) gives
    // index 1, False (0x1e) and True (0x3e) give 3, and qstr number 5 (0x56) gives 2. Even qstr
    // numbers give 0, which is why str fills two entries.
    return immediate_types[(w >> 3) & 3];
}

qstr nx_obj_get_type_qstr(nx_const_obj_t o_in) {
    return nx_obj_get_type(o_in)->name;
}

const char *nx_obj_get_type_str(nx_const_obj_t o_in) {
    return qstr_str(nx_obj_get_type_qstr(o_in));
}

// Matches one type record exactly, so an instance of a subclass of t gives false.
bool nx_obj_is_type(nx_const_obj_t o, const nx_obj_type_t *t) {
    // Values of these types may live in the word itself: use the exact tests.
    NX_ASSERT(t != &nx_type_bool && t != &nx_type_int && t != &nx_type_str && t != &nx_type_NoneType &&
              t != &nx_type_float);
    return nx_obj_is_exact_type(o, t);
}

// True and False are not ints here, since they are immediates of type bool. nx_obj_get_int_maybe
// does convert them.
bool nx_obj_is_int(nx_const_obj_t o) {
    return nx_obj_is_small_int(o) || nx_obj_is_exact_type(o, &nx_type_int);
}

// The same text may be a qstr word or a separate record, so both forms have to be tested. Bytes
// objects do not pass.
bool nx_obj_is_str(nx_const_obj_t o) {
    return nx_obj_is_qstr(o) || nx_obj_is_exact_type(o, &nx_type_str);
}

bool nx_obj_is_str_or_bytes(nx_const_obj_t o) {
    if (nx_obj_is_qstr(o)) {
        return true;
    }
    // Null carries the pointer tag too, so it needs its own test before the type field is read.
    if (!nx_obj_is_obj(o) || o == NX_OBJ_NULL) {
        return false;
    }
    const nx_obj_type_t *t = ((const nx_obj_base_t *)o)->type;
    // Membership is decided by the shared binary_op function, so a type that installs
    // nx_obj_str_binary_op counts as a string type without being listed here. The presence test
    // must come first, because an absent slot has index 0 and would read slots[-1].
    return NX_OBJ_TYPE_HAS_SLOT(t, binary_op) && NX_OBJ_TYPE_GET_SLOT(t, binary_op) == nx_obj_str_binary_op;
}

bool nx_obj_is_tuple_compatible(nx_const_obj_t o) {
    if (!nx_obj_is_obj(o) || o == NX_OBJ_NULL) {
        return false;
    }
    const nx_obj_type_t *t = ((const nx_obj_base_t *)o)->type;
    // Recognises tuple-like types by the getiter function they share with tuple. Code that passes
    // this test goes on to read the object as nx_obj_tuple_t, so a type using that function must
    // have the tuple layout.
    return NX_OBJ_TYPE_HAS_SLOT(t, iter) && NX_OBJ_TYPE_GET_SLOT(t, iter) == (const void *)nx_obj_tuple_getiter;
}

bool nx_obj_is_fun(nx_const_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_fun_bc);
}

// ---- Printing --------------------------------------------------------------------

void nx_obj_print_helper(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    // Deep structures must not overrun the machine stack, and background
    // work (USB) keeps running while a large structure prints.
    nx_cstack_check();
    nx_handle_pending_background();
    // A pending interrupt silences the console and sys.stdout only: text
    // being built into a string must never come out truncated.
    if (NX_STATE_THREAD(nx_pending_exception) != NX_OBJ_NULL && (print == &nx_plat_print || print == &nx_sys_stdout_print)) {
        return;
    }
    // Must come before the type lookup, which would read through the null pointer.
    if (o_in == NX_OBJ_NULL) {
        nx_print_str(print, "(nil)");
        return;
    }
    const nx_obj_type_t *type = nx_obj_get_type(o_in);
    // The PRINT_EXC_SUBCLASS bit is masked off so that it cannot hide a JSON request. Types have
    // to opt in to JSON by flag, and the others raise before they print anything of their own.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON && !(type->flags & NX_TYPE_FLAG_PRINT_JSON)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("can't convert %q to %q"), (unsigned)type->name, (unsigned)NX_QSTR_json);
    }
    if (NX_OBJ_TYPE_HAS_SLOT(type, print)) {
        NX_OBJ_TYPE_GET_SLOT(type, print)(print, o_in, kind);
    } else {
        // Fallback for types without a print slot: just the type name in angle brackets.
        nx_printf(print, "<%q>", (unsigned)type->name);
    }
}

// Prints to sys.stdout, so the output is dropped while an exception is pending.
void nx_obj_print(nx_obj_t o_in, nx_print_kind_t kind) {
    nx_obj_print_helper(&nx_sys_stdout_print, o_in, kind);
}

// ---- Truth, callability ------------------------------------------------------------

bool nx_obj_is_true(nx_obj_t arg) {
    // None, the bools and small ints are settled from the word alone. Other values are asked in
    // turn for a truth value and then for a length, and an object that offers neither is true.
    if (arg == nx_const_false || arg == nx_const_none) {
        return false;
    }
    if (arg == nx_const_true) {
        return true;
    }
    if (nx_obj_is_small_int(arg)) {
        return NX_OBJ_SMALL_INT_VALUE(arg) != 0;
    }
    const nx_obj_type_t *type = nx_obj_get_type(arg);
    if (NX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        nx_obj_t result = NX_OBJ_TYPE_GET_SLOT(type, unary_op)(NX_UNARY_OP_BOOL, arg);
        if (result != NX_OBJ_NULL) {
            // Only the True word counts as true, so a slot answering NX_UNARY_OP_BOOL must return
            // a real bool and not, say, a nonzero small int.
            return result == nx_const_true;
        }
    }
    nx_obj_t len = nx_obj_len_maybe(arg);
    if (len != NX_OBJ_NULL) {
        // Compares whole words: a length of 0 is the small int word 1, and any other word means
        // not empty.
        return len != NX_OBJ_NEW_SMALL_INT(0);
    }
    return true;
}

bool nx_obj_is_callable(nx_obj_t o_in) {
    const nx_obj_type_t *type = nx_obj_get_type(o_in);
    if (!NX_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    if (nx_obj_is_instance_type(type)) {
        // An instance is callable when its class chain defines __call__ or a
        // native base is callable.
        return nx_obj_instance_is_callable(o_in);
    }
    return true;
}

// ---- Equality -------------------------------------------------------------------------

nx_obj_t nx_obj_equal_not_equal(nx_binary_op_t op, nx_obj_t o1, nx_obj_t o2) {
    // These name the outcome of the comparison, not the Python value. For NOT_EQUAL, finding the
    // operands equal must give False, so the two constants are swapped.
    nx_obj_t local_true = (op == NX_BINARY_OP_NOT_EQUAL) ? nx_const_false : nx_const_true;
    nx_obj_t local_false = (op == NX_BINARY_OP_NOT_EQUAL) ? nx_const_true : nx_const_false;
    int pass = 1;

    // Identity settles equality unless the type is flagged as not reflexive, meaning that a value
    // may differ from itself. Such types go on to their own slot.
    if (o1 == o2 && (nx_obj_is_small_int(o1) || !(nx_obj_get_type(o1)->flags & NX_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return local_true;
    }
    if (nx_obj_is_str(o1)) {
        if (nx_obj_is_str(o2)) {
            return nx_obj_str_equal(o1, o2) ? local_true : local_false;
        }
        // The left string has nothing to say about a non-string, so the first pass is skipped and
        // only the right operand's type is asked.
        pass = 2;
    } else if (nx_obj_is_small_int(o1)) {
        // Equal small ints have identical words and were handled by the identity test above, so
        // two small ints that reach this point differ.
        if (nx_obj_is_small_int(o2)) {
            return local_false;
        }
        pass = 2;
    }

    // Nested containers compare recursively through here.
    nx_cstack_check();
    // Pass 1 asks the type of o1 and pass 2 asks the type of o2 with the operands swapped. For 1
    // == 1.0 the search starts at pass 2, with the float's type.
    for (; pass <= 2; pass++) {
        nx_obj_t a = pass == 1 ? o1 : o2;
        nx_obj_t b = pass == 1 ? o2 : o1;
        const nx_obj_type_t *type = nx_obj_get_type(a);
        if (!NX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            continue;
        }
        // Unless its type declares that it checks the other operand, a slot is called only when
        // both types are identical. Such a slot may therefore cast b to its own record without
        // testing it.
        if (!(type->flags & NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) && nx_obj_get_type(b) != type) {
            continue;
        }
        nx_binary_op_fun_t binop = NX_OBJ_TYPE_GET_SLOT(type, binary_op);
        // A null answer here is not final: the same type is then asked for EQUAL and that result
        // is inverted.
        if (op == NX_BINARY_OP_NOT_EQUAL && (type->flags & NX_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
            nx_obj_t r = binop(NX_BINARY_OP_NOT_EQUAL, a, b);
            if (r != NX_OBJ_NULL) {
                return r;
            }
        }
        nx_obj_t r = binop(NX_BINARY_OP_EQUAL, a, b);
        if (r != NX_OBJ_NULL) {
            if (op == NX_BINARY_OP_EQUAL) {
                // The slot's result is passed on as it is and need not be a bool. For NOT_EQUAL it
                // goes through a truth test, because it has to be inverted.
                return r;
            }
            return nx_obj_is_true(r) ? local_true : local_false;
        }
    }
    // No type gave an answer, so objects are equal only when they are the same word.
    return o1 == o2 ? local_true : local_false;
}

bool nx_obj_equal(nx_obj_t o1, nx_obj_t o2) {
    // Counts only the True word as equal; any other result from an EQUAL slot gives false.
    return nx_obj_equal_not_equal(NX_BINARY_OP_EQUAL, o1, o2) == nx_const_true;
}

// ---- Hash ---------------------------------------------------------------------------

nx_obj_t nx_obj_hash(nx_obj_t o_in) {
    // A small int is its own hash, so 5 hashes to 5.
    if (nx_obj_is_small_int(o_in)) {
        return o_in;
    }
    // Must precede the slot lookup so that a qstr and a string record both take their hash from
    // nx_obj_str_get_hash.
    if (nx_obj_is_str_or_bytes(o_in)) {
        return NX_OBJ_NEW_SMALL_INT(nx_obj_str_get_hash(o_in));
    }
    const nx_obj_type_t *type = nx_obj_get_type(o_in);
    if (NX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // Containers hash their items recursively.
        nx_cstack_check();
        nx_obj_t h = NX_OBJ_TYPE_GET_SLOT(type, unary_op)(NX_UNARY_OP_HASH, o_in);
        if (h != NX_OBJ_NULL) {
            return h;
        }
        // Unhashable: the runtime's error for an unsupported unary operation.
        nx_raise_TypeError_varg(NX_ERROR_TEXT("unsupported type for %q: '%s'"), (unsigned)NX_QSTR___hash__,
                                nx_obj_get_type_str(o_in));
    }
    // Identity hash: the word read as a small int.
    return (nx_obj_t)(NX_OBJ_WORD(o_in) | 1);
}

// ---- Integers, floats, complex -----------------------------------------------------------

bool nx_obj_get_int_maybe(nx_const_obj_t arg, nx_int_t *value) {
    // Returns false, with *value untouched, when the type offers no integer conversion. The plain
    // nx_obj_get_int turns that into a TypeError.
    if (arg == nx_const_false) {
        *value = 0;
    } else if (arg == nx_const_true) {
        *value = 1;
    } else if (nx_obj_is_small_int(arg)) {
        *value = NX_OBJ_SMALL_INT_VALUE(arg);
    } else if (nx_obj_is_exact_type(arg, &nx_type_int)) {
        *value = nx_obj_int_get_checked(arg);
    } else {
        const nx_obj_type_t *type = nx_obj_get_type(arg);
        if (!NX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        nx_obj_t r = NX_OBJ_TYPE_GET_SLOT(type, unary_op)(NX_UNARY_OP_INT_MAYBE, (nx_obj_t)arg);
        if (r == NX_OBJ_NULL) {
            return false;
        }
        // Whatever is not a small int is handed on as an int record without a type test, so a slot
        // answering INT_MAYBE must return null or an int.
        if (nx_obj_is_small_int(r)) {
            *value = NX_OBJ_SMALL_INT_VALUE(r);
        } else {
            *value = nx_obj_int_get_checked(r);
        }
    }
    return true;
}

nx_int_t nx_obj_get_int(nx_const_obj_t arg) {
    nx_int_t v;
    if (!nx_obj_get_int_maybe(arg, &v)) {
        nx_raise_TypeError_int_conversion(arg);
    }
    return v;
}

// Differs from nx_obj_get_int only for int records, which use nx_obj_int_get_truncated in place of
// the checked read. Other types share the ordinary conversion and its TypeError.
nx_int_t nx_obj_get_int_truncated(nx_const_obj_t arg) {
    if (nx_obj_is_small_int(arg)) {
        return NX_OBJ_SMALL_INT_VALUE(arg);
    }
    if (nx_obj_is_exact_type(arg, &nx_type_int)) {
        return nx_obj_int_get_truncated(arg);
    }
    return nx_obj_get_int(arg);
}

// Same scheme as nx_obj_get_int_maybe, with *value untouched on failure. Here the slot's answer is
// type-checked, so a result that is not a float counts as no conversion.
bool nx_obj_get_float_maybe(nx_obj_t arg, nx_float_t *value) {
    if (arg == nx_const_false) {
        *value = 0;
    } else if (arg == nx_const_true) {
        *value = 1;
    } else if (nx_obj_is_small_int(arg)) {
        *value = (nx_float_t)NX_OBJ_SMALL_INT_VALUE(arg);
    } else if (nx_obj_is_float(arg)) {
        *value = nx_obj_float_get(arg);
    } else if (nx_obj_is_exact_type(arg, &nx_type_int)) {
        *value = nx_obj_int_as_float(arg);
    } else {
        const nx_obj_type_t *type = nx_obj_get_type(arg);
        if (!NX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        nx_obj_t r = NX_OBJ_TYPE_GET_SLOT(type, unary_op)(NX_UNARY_OP_FLOAT_MAYBE, arg);
        if (r == NX_OBJ_NULL || !nx_obj_is_float(r)) {
            return false;
        }
        *value = nx_obj_float_get(r);
    }
    return true;
}

nx_float_t nx_obj_get_float(nx_obj_t arg) {
    nx_float_t v;
    if (!nx_obj_get_float_maybe(arg, &v)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("can't convert %s to float"), nx_obj_get_type_str(arg));
    }
    return v;
}

bool nx_obj_get_complex_maybe(nx_obj_t arg, nx_float_t *real, nx_float_t *imag) {
    // The real conversion is tried first, so an object that answers FLOAT_MAYBE with a float gets
    // imaginary part 0 and is never asked for COMPLEX_MAYBE.
    if (nx_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    if (nx_obj_is_complex(arg)) {
        nx_obj_complex_get(arg, real, imag);
        return true;
    }
    // Objects converting through "__complex__", which must give a complex.
    const nx_obj_type_t *type = nx_obj_get_type(arg);
    if (!NX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return false;
    }
    nx_obj_t r = NX_OBJ_TYPE_GET_SLOT(type, unary_op)(NX_UNARY_OP_COMPLEX_MAYBE, arg);
    if (r == NX_OBJ_NULL || !nx_obj_is_complex(r)) {
        return false;
    }
    nx_obj_complex_get(r, real, imag);
    return true;
}

void nx_obj_get_complex(nx_obj_t arg, nx_float_t *real, nx_float_t *imag) {
    if (!nx_obj_get_complex_maybe(arg, real, imag)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("can't convert %s to complex"), nx_obj_get_type_str(arg));
    }
}

// ---- Arrays, indices, identity, length -------------------------------------------------

void nx_obj_get_array(nx_obj_t o, size_t *len, nx_obj_t **items) {
    // For tuple-like objects *items is the object's own item storage, not a copy, so the object
    // has to stay alive while the pointer is used.
    if (nx_obj_is_tuple_compatible(o)) {
        nx_obj_tuple_t *t = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(o);
        *len = t->len;
        *items = t->items;
    } else if (nx_obj_is_exact_type(o, &nx_type_list)) {
        nx_obj_list_get(o, len, items);
    } else {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("object '%s' isn't a tuple or list"), nx_obj_get_type_str(o));
    }
}

void nx_obj_get_array_fixed_n(nx_obj_t o, size_t len, nx_obj_t **items) {
    size_t seq_len;
    nx_obj_get_array(o, &seq_len, items);
    if (seq_len != len) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("requested length %d but object has length %d"), (int)len, (int)seq_len);
    }
}

// Negative indices count from the end, and slices clamp where plain indices raise. With len 5, -2
// gives 3 either way; -7 gives 0 and 9 gives 5 as slice bounds, but both raise IndexError as
// indices. A slice may return len itself, one past the last item. The type only supplies the name
// in the error text.
size_t nx_get_index(const nx_obj_type_t *type, size_t len, nx_obj_t index, bool is_slice) {
    nx_int_t i;
    if (nx_obj_is_small_int(index)) {
        i = NX_OBJ_SMALL_INT_VALUE(index);
    } else if (!nx_obj_get_int_maybe(index, &i)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("%q indices must be integers, not %s"), (unsigned)type->name,
                                nx_obj_get_type_str(index));
    }
    // Work in 64 bits: len + i cannot wrap.
    int64_t k = i;
    if (k < 0) {
        k += (int64_t)len;
    }
    if (is_slice) {
        if (k < 0) {
            k = 0;
        } else if (k > (int64_t)len) {
            k = (int64_t)len;
        }
    } else if (k < 0 || k >= (int64_t)len) {
        nx_raise_IndexError_varg(NX_ERROR_TEXT("%q out of range"), (unsigned)NX_QSTR_index);
    }
    return (size_t)k;
}

nx_obj_t nx_obj_id(nx_obj_t o_in) {
    // Immediate words are read as signed, so the float 1.0 (0xC0000002) has id -1073741822, while
    // record addresses are read as unsigned and stay positive.
    if (!nx_obj_is_obj(o_in)) {
        return nx_obj_new_int((nx_int_t)NX_OBJ_WORD(o_in));
    }
    return nx_obj_new_int_from_uint((nx_uint_t)NX_OBJ_WORD(o_in));
}

// Returns null when the object has no length, which lets nx_obj_is_true probe without raising.
// Bytes report stored bytes, while a qstr reports characters, so its byte length and its result
// differ for non-ASCII text.
nx_obj_t nx_obj_len_maybe(nx_obj_t o_in) {
    if (nx_obj_is_exact_type(o_in, &nx_type_bytes)) {
        return NX_OBJ_NEW_SMALL_INT(((nx_obj_str_t *)NX_OBJ_TO_PTR(o_in))->len);
    }
    if (nx_obj_is_qstr(o_in)) {
        size_t len;
        const char *s = qstr_data(NX_OBJ_QSTR_VALUE(o_in), &len);
        return NX_OBJ_NEW_SMALL_INT(utf8_charlen((const uint8_t *)s, len));
    }
    const nx_obj_type_t *type = nx_obj_get_type(o_in);
    if (NX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return NX_OBJ_TYPE_GET_SLOT(type, unary_op)(NX_UNARY_OP_LEN, o_in);
    }
    return NX_OBJ_NULL;
}

nx_obj_t nx_obj_len(nx_obj_t o_in) {
    nx_obj_t len = nx_obj_len_maybe(o_in);
    if (len == NX_OBJ_NULL) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("object of type '%s' has no len()"), nx_obj_get_type_str(o_in));
    }
    return len;
}

// One entry for three operations, chosen by value: NX_OBJ_NULL deletes the item, NX_OBJ_SENTINEL
// loads it and anything else stores it. A null result from the slot means unsupported, so a slot
// must return a non-null value even after a store or delete.
nx_obj_t nx_obj_subscr(nx_obj_t base, nx_obj_t index, nx_obj_t value) {
    const nx_obj_type_t *type = nx_obj_get_type(base);
    if (NX_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        nx_obj_t ret = NX_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        assert_heap_ok();
        if (ret != NX_OBJ_NULL) {
            return ret;
        }
    }
    if (value == NX_OBJ_NULL) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("'%s' object doesn't support item deletion"), nx_obj_get_type_str(base));
    } else if (value == NX_OBJ_SENTINEL) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("'%s' object isn't subscriptable"), nx_obj_get_type_str(base));
    } else {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("'%s' object doesn't support item assignment"), nx_obj_get_type_str(base));
    }
}

// ---- Buffers --------------------------------------------------------------------------

bool nx_get_buffer(nx_obj_t obj, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    const nx_obj_type_t *type = nx_obj_get_type(obj);
    // The slot sees only the read and write bits, since the raise flag is meant for this function,
    // and it reports success as 0.
    if (NX_OBJ_TYPE_HAS_SLOT(type, buffer) && NX_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & NX_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & NX_BUFFER_RAISE_IF_UNSUPPORTED) {
        nx_raise_TypeError(NX_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void nx_get_buffer_raise(nx_obj_t obj, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    // The result can be ignored because failure raises and does not return here.
    nx_get_buffer(obj, bufinfo, flags | NX_BUFFER_RAISE_IF_UNSUPPORTED);
}

// ---- Allocation of objects ---------------------------------------------------------------

void *nx_obj_malloc_helper(size_t num_bytes, const nx_obj_type_t *type) {
    // Only the type field is set here, and the caller must fill in the rest. num_bytes has to
    // cover at least the nx_obj_base_t header.
    nx_obj_base_t *base = (nx_obj_base_t *)m_malloc(num_bytes);
    base->type = type;
    return base;
}

void *nx_obj_malloc_with_finaliser_helper(size_t num_bytes, const nx_obj_type_t *type) {
    nx_obj_base_t *base = (nx_obj_base_t *)m_malloc_with_finaliser(num_bytes);
    base->type = type;
    return base;
}

// Unary operations shared by types that only know hashing by identity.
nx_obj_t nx_generic_unary_op(nx_unary_op_t op, nx_obj_t o_in) {
    switch (op) {
        case NX_UNARY_OP_HASH:
            // The same formula as the fallback in nx_obj_hash, needed because having a unary_op
            // slot at all switches that fallback off.
            return (nx_obj_t)(NX_OBJ_WORD(o_in) | 1);
        default:
            // Null means unsupported, so truth tests on such a type get no answer for BOOL or LEN
            // and treat the object as true.
            return NX_OBJ_NULL;
    }
}
