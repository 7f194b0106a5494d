// The builtins module: the functions defined here and the table where
// global-name lookup ends.
#include <math.h>

#include "lib/mathf/mathf.h"
#include "py/builtin.h"
#include "py/moderrno.h"
#include "py/nxprint.h"
#include "py/objadaptors.h"
#include "py/objarray.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"

// ---- Class machinery and namespaces ---------------------------------------------------

static nx_obj_t builtin___build_class__(size_t n_args, const nx_obj_t *args) {
    // The body, the metaclass and the hooks of the new class run user code.
    nx_cstack_check();
    // The body runs with a fresh dict as its locals; the old ones come back
    // afterwards, also when the body raises.
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = nx_globals_get();
    ctx.locals = nx_locals_get();
    nlr_push_jump_callback(&ctx.callback, nx_globals_locals_set_from_nlr_jump_callback);
    nx_obj_t class_locals = nx_obj_new_dict(0);
    nx_locals_set((nx_obj_dict_t *)NX_OBJ_TO_PTR(class_locals));
    nx_obj_t cell = nx_call_function_0(args[0]);
    nlr_pop_jump_callback(true);

    nx_obj_t meta;
    if (n_args == 2) {
        meta = NX_OBJ_FROM_PTR(&nx_type_type);
    } else {
        meta = NX_OBJ_FROM_PTR(nx_obj_get_type(args[2]));
    }
    nx_obj_t meta_args[3] = {args[1], nx_obj_new_tuple(n_args - 2, args + 2), class_locals};
    nx_obj_t new_class = nx_call_function_n_kw(meta, 3, 0, meta_args);
    // A cell returned by the body backs __class__ and argument-less super().
    if (nx_obj_is_exact_type(cell, &nx_type_cell)) {
        nx_obj_cell_set(cell, new_class);
    }
    return new_class;
}
NX_DEFINE_CONST_FUN_OBJ_VAR(nx_builtin___build_class___obj, 2, builtin___build_class__);

static nx_obj_t builtin___repl_print__(nx_obj_t o) {
    // None prints nothing and skips the store too, so a statement without a result does not
    // replace the last value kept under the name.
    if (o != nx_const_none) {
        nx_print_t print = {(void *)&nx_sys_stdout_obj, nx_stream_write_adaptor};
        nx_obj_print_helper(&print, o, PRINT_REPR);
        nx_stream_write_adaptor((void *)&nx_sys_stdout_obj, "\n", 1);
        // The store comes last, so a repr that raises while printing never reaches it.
        nx_store_attr(NX_OBJ_FROM_PTR(&nx_module_builtins), NX_QSTR__, o);
    }
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin___repl_print___obj, builtin___repl_print__);

static nx_obj_t builtin_globals(void) {
    // The current dict itself is wrapped, not a copy, so changes made through the result act on
    // the running namespace.
    return NX_OBJ_FROM_PTR(nx_globals_get());
}
NX_DEFINE_CONST_FUN_OBJ_0(nx_builtin_globals_obj, builtin_globals);

static nx_obj_t builtin_locals(void) {
    // As with globals(), this is the live dict. During a class body it is the fresh dict that
    // builtin___build_class__ installed.
    return NX_OBJ_FROM_PTR(nx_locals_get());
}
NX_DEFINE_CONST_FUN_OBJ_0(nx_builtin_locals_obj, builtin_locals);

// ---- Attributes -----------------------------------------------------------------------

static qstr attr_name(nx_obj_t name) {
    // The check must precede the conversion, which expects a string. The four attribute functions
    // below all take their name through here, so they reject a wrong type alike.
    nx_arg_validate_type_string(name, NX_QSTR_name);
    return nx_obj_str_get_qstr(name);
}

static nx_obj_t builtin_getattr(size_t n_args, const nx_obj_t *args) {
    qstr attr = attr_name(args[1]);
    // The load fills dest[0] with the attribute and, for a method that still needs its object,
    // dest[1] with that object.
    nx_obj_t dest[2];
    // Without a default, a missing attribute raises out of nx_load_method. With one, the protected
    // load reports it as a null dest[0], and the default is returned untouched, without binding.
    if (n_args == 2) {
        nx_load_method(args[0], attr, dest);
    } else {
        nx_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == NX_OBJ_NULL) {
            return args[2];
        }
    }
    // The pair is only good for an immediate call. A value handed back to Python code has to carry
    // its object along, so the two are joined into a bound method.
    if (dest[1] != NX_OBJ_NULL) {
        return nx_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_getattr_obj, 2, 3, builtin_getattr);

static nx_obj_t builtin_setattr(nx_obj_t base, nx_obj_t name, nx_obj_t value) {
    nx_store_attr(base, attr_name(name), value);
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_3(nx_builtin_setattr_obj, builtin_setattr);

static nx_obj_t builtin_delattr(nx_obj_t base, nx_obj_t name) {
    // Deletion is a store of NX_OBJ_NULL. None is a different value, so setattr(o, "a", None)
    // keeps the attribute while this removes it.
    nx_store_attr(base, attr_name(name), NX_OBJ_NULL);
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_2(nx_builtin_delattr_obj, builtin_delattr);

static nx_obj_t builtin_hasattr(nx_obj_t base, nx_obj_t name) {
    nx_obj_t dest[2];
    // Performs an actual load and throws the value away, so the cost is that of reading the
    // attribute. An attribute whose value is None still counts as present.
    nx_load_method_protected(base, attr_name(name), dest, false);
    return nx_obj_new_bool(dest[0] != NX_OBJ_NULL);
}
NX_DEFINE_CONST_FUN_OBJ_2(nx_builtin_hasattr_obj, builtin_hasattr);

static nx_obj_t builtin_dir(size_t n_args, const nx_obj_t *args) {
    nx_obj_t list = nx_obj_new_list(0, NULL);
    if (n_args == 0) {
        nx_map_t *map = &nx_locals_get()->map;
        // The table has gaps, so the walk covers all allocated slots and skips the unfilled ones.
        // Names come out in slot order, not sorted.
        for (size_t i = 0; i < map->alloc; ++i) {
            if (nx_map_slot_is_filled(map, i)) {
                nx_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    nx_obj_t o = args[0];
    nx_obj_t dest[2];
    nx_load_method_protected(o, NX_QSTR___dir__, dest, true);
    // Both halves must be set: a __dir__ that comes back without an object to bind to is ignored,
    // and the probing below runs instead. The result of a proper __dir__ is returned as it is.
    if (dest[0] != NX_OBJ_NULL && dest[1] != NX_OBJ_NULL) {
        return nx_call_method_n_kw(0, 0, dest);
    }
    // Without a __dir__ there is no list of names to ask for, so the interned strings are tried
    // one by one as attributes of the object. This costs one lookup per interned string, whatever
    // the size of the object.
    const qstr_pool_t *pool = NX_STATE_VM(last_pool);
    // The last pool knows how many strings precede it: 100 before it and 20 in it give a total of
    // 120, so ids run up to 119. The total is fixed before the loop, so strings interned by the
    // probes themselves are not visited.
    size_t total = pool->total_prev_len + pool->len;
    for (size_t q = 2; q < total; ++q) {
        // The protected load turns a missing name into a null dest[0], so the loop moves on to the
        // next id instead of raising.
        nx_load_method_protected(o, (qstr)q, dest, true);
        if (dest[0] != NX_OBJ_NULL) {
            nx_obj_list_append(list, NX_OBJ_NEW_QSTR(q));
        }
    }
    return list;
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_dir_obj, 0, 1, builtin_dir);

// ---- Numbers and text -----------------------------------------------------------------

static nx_obj_t builtin_abs(nx_obj_t x) {
    return nx_unary_op(NX_UNARY_OP_ABS, x);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_abs_obj, builtin_abs);

static nx_obj_t builtin_hash(nx_obj_t x) {
    return nx_unary_op(NX_UNARY_OP_HASH, x);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_hash_obj, builtin_hash);

static nx_obj_t builtin_divmod(nx_obj_t a, nx_obj_t b) {
    return nx_binary_op(NX_BINARY_OP_DIVMOD, a, b);
}
NX_DEFINE_CONST_FUN_OBJ_2(nx_builtin_divmod_obj, builtin_divmod);

static nx_obj_t builtin_pow(size_t n_args, const nx_obj_t *args) {
    // An explicit None as the modulus means the same as leaving it out.
    if (n_args == 2 || args[2] == nx_const_none) {
        return nx_binary_op(NX_BINARY_OP_POWER, args[0], args[1]);
    }
    // The three-argument form works on integers modulo the last one: pow(3, 4, 5) is 81 modulo 5,
    // which is 1.
    return nx_obj_int_pow3(nx_obj_native_number(args[0]), nx_obj_native_number(args[1]),
                           nx_obj_native_number(args[2]));
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_pow_obj, 2, 3, builtin_pow);

// An integer in the given base with its prefix ("0b", "0o", "0x").
static nx_obj_t int_with_prefix(nx_obj_t x, unsigned base) {
    // The conversion comes before the check, so it is the converted value that must be an integer
    // and that the error reports.
    x = nx_obj_native_number(x);
    if (!nx_obj_is_int(x)) {
        nx_raise_TypeError_int_conversion(x);
    }
    vstr_t vstr;
    nx_print_t print;
    // 16 is only the starting capacity; the buffer grows for longer numbers, as binary text of
    // large integers needs.
    vstr_init_print(&vstr, 16, &print);
    // The 'a' selects lowercase digits, so 255 in base 16 reads 0xff. The octal flag puts the
    // letter into the prefix, giving 0o10 for 8 rather than 010.
    nx_print_nx_int(&print, x, base, 'a', PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0);
    return nx_obj_new_str_from_utf8_vstr(&vstr);
}

static nx_obj_t builtin_bin(nx_obj_t x) {
    return int_with_prefix(x, 2);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_bin_obj, builtin_bin);

static nx_obj_t builtin_oct(nx_obj_t x) {
    return int_with_prefix(x, 8);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_oct_obj, builtin_oct);

static nx_obj_t builtin_hex(nx_obj_t x) {
    return int_with_prefix(x, 16);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_hex_obj, builtin_hex);

static nx_obj_t builtin_chr(nx_obj_t o_in) {
    // The cast to unsigned lets one comparison cover both ends: -1 becomes the largest nx_uint_t
    // and is rejected along with values above 0x10ffff.
    nx_uint_t c = (nx_uint_t)nx_obj_get_int(o_in);
    if (c > 0x10ffff) {
        nx_raise_ValueError(NX_ERROR_TEXT("char not in range(0x110000)"));
    }
    // Four bytes hold the longest UTF-8 form of a code point up to 0x10ffff, so the range check
    // above has to come first.
    VSTR_FIXED(buf, 4);
    vstr_add_char(&buf, c);
    // The buffer disappears when this function returns, so the text is interned and its id
    // returned. Passing the length keeps chr(0) a string of one character.
    return NX_OBJ_NEW_QSTR(qstr_from_strn(buf.buf, buf.len));
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_chr_obj, builtin_chr);

static nx_obj_t builtin_ord(nx_obj_t o_in) {
    size_t len;
    if (nx_obj_is_str(o_in)) {
        const uint8_t *s = (const uint8_t *)nx_obj_str_get_data(o_in, &len);
        // Characters are counted, not bytes: an accented letter stored in two bytes is still one
        // character. The decode below happens only when the count is 1, so it never reads an empty
        // string.
        size_t n_chars = utf8_charlen(s, len);
        if (n_chars == 1) {
            return NX_OBJ_NEW_SMALL_INT(utf8_get_char(s));
        }
        // From here len holds characters for a string, and bytes for a buffer, so the error
        // message reports the unit the caller thinks in.
        len = n_chars;
    } else {
        nx_buffer_info_t bufinfo;
        // Anything that is not a string has to offer a readable buffer, or this raises. A single
        // byte gives its value: ord(b"A") is 65.
        nx_get_buffer_raise(o_in, &bufinfo, NX_BUFFER_READ);
        len = bufinfo.len;
        if (len == 1) {
            return NX_OBJ_NEW_SMALL_INT(((const uint8_t *)bufinfo.buf)[0]);
        }
    }
    // Only lengths other than 1 get here, including 0 for empty input. The cast matches the %d in
    // the format.
    nx_raise_TypeError_varg(NX_ERROR_TEXT("ord() expected a character, but string of length %d found"), (int)len);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_ord_obj, builtin_ord);

static nx_obj_t builtin_repr(nx_obj_t o) {
    vstr_t vstr;
    nx_print_t print;
    vstr_init_print(&vstr, 16, &print);
    // This is the same printing call that the interactive echo uses, aimed at a growing buffer
    // instead of stdout.
    nx_obj_print_helper(&print, o, PRINT_REPR);
    return nx_obj_new_str_from_vstr(&vstr);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_repr_obj, builtin_repr);

// round(x) of an integer with n < 0: the nearest multiple of 10^-n, ties to
// the even multiple.
static nx_obj_t round_int(nx_obj_t x, nx_int_t n) {
    if (n >= 0) {
        return x;
    }
    // With k = -n (up to 2^31): when 2^(bits(x) + 1) <= 8^k <= 10^k, |x| is
    // below half of 10^k and rounds to 0; 10^k, which could be far too large
    // to compute, is then not needed.
    int64_t k = -(int64_t)n;
    mpz_t temp;
    mpz_dig_t temp_dig[MPZ_NUM_DIG_FOR_INT];
    if (3 * k >= (int64_t)mpz_bit_length(nx_obj_int_get_mpz(x, &temp, temp_dig)) + 1) {
        return NX_OBJ_NEW_SMALL_INT(0);
    }
    nx_obj_t m = nx_binary_op(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(10), nx_obj_new_int_from_ll(k));
    nx_obj_t r = nx_binary_op(NX_BINARY_OP_MODULO, x, m);
    nx_obj_t down = nx_binary_op(NX_BINARY_OP_SUBTRACT, x, r);
    nx_obj_t half = nx_binary_op(NX_BINARY_OP_FLOOR_DIVIDE, m, NX_OBJ_NEW_SMALL_INT(2));
    if (nx_obj_is_true(nx_binary_op(NX_BINARY_OP_MORE, half, r))) {
        return down;
    }
    if (nx_obj_equal(r, half)) {
        nx_obj_t q = nx_binary_op(NX_BINARY_OP_FLOOR_DIVIDE, x, m);
        nx_obj_t parity = nx_binary_op(NX_BINARY_OP_AND, q, NX_OBJ_NEW_SMALL_INT(1));
        if (parity == NX_OBJ_NEW_SMALL_INT(0)) {
            return down;
        }
    }
    return nx_binary_op(NX_BINARY_OP_ADD, down, m);
}

static nx_obj_t builtin_round(size_t n_args, const nx_obj_t *args) {
    nx_obj_t x = nx_obj_native_number(args[0]);
    bool have_n = n_args > 1 && args[1] != nx_const_none;
    // A value of an int subclass rounds as its int part.
    nx_obj_t native_int = nx_obj_cast_to_native_base(x, NX_OBJ_FROM_PTR(&nx_type_int));
    if (native_int != NX_OBJ_NULL) {
        x = native_int;
    }
    if (nx_obj_is_int(x)) {
        return have_n ? round_int(x, nx_obj_get_int(args[1])) : x;
    }
    nx_float_t f = nx_obj_get_float(x);
    if (!have_n) {
        // Infinity and NaN raise here, as int() of them does.
        return nx_obj_new_int_from_float(nearbyintf(f));
    }
    nx_int_t n = nx_obj_get_int(args[1]);
    if (isinf(f) || isnan(f)) {
        return nx_obj_new_float(f);
    }
    nx_float_t mult = mathf_pow(10.0f, (nx_float_t)n);
    if (isinf(mult)) {
        return nx_obj_new_float(f);  // finer than any float: x is already rounded
    }
    if (mult == 0.0f) {
        return nx_obj_new_float(copysignf(0.0f, f));
    }
    nx_float_t scaled = f * mult;
    if (isinf(scaled)) {
        return nx_obj_new_float(f);
    }
    return nx_obj_new_float(nearbyintf(scaled) / mult);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_round_obj, 1, 2, builtin_round);

static nx_obj_t builtin_sum(size_t n_args, const nx_obj_t *args) {
    // The start value is also the result for an empty iterable.
    nx_obj_t value = n_args > 1 ? args[1] : NX_OBJ_NEW_SMALL_INT(0);
    // Room for the iterator in this frame, which can spare a heap allocation. The iterator must
    // not be kept after the function returns.
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable = nx_getiter(args[0], &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
        // The running value stays on the left, which matters for types whose addition depends on
        // order: sum([[1], [2]], []) gives [1, 2].
        value = nx_binary_op(NX_BINARY_OP_ADD, value, item);
    }
    return value;
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_sum_obj, 1, 2, builtin_sum);

static nx_obj_t min_max(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs, nx_binary_op_t op) {
    enum { ARG_key, ARG_default };
    // The entries must stay in the order of the enum, because the parsed values are read by those
    // indexes. The null default for "default" tells an omitted argument from an explicit None.
    static const nx_arg_t allowed[] = {
        {NX_QSTR_key, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = nx_const_none}},
        {NX_QSTR_default, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = NX_OBJ_NULL}},
    };
    nx_arg_val_t vals[2];
    // No positional arguments are passed to the parser: they are the values to compare, not
    // parameters.
    nx_arg_parse_all(0, NULL, kwargs, 2, allowed, vals);
    nx_obj_t key_fn = vals[ARG_key].u_obj;
    nx_obj_t best_key = NX_OBJ_NULL;
    nx_obj_t best = NX_OBJ_NULL;
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable;
    // A single argument is taken as an iterable, while several are themselves the candidates and
    // get wrapped in a tuple. So max(5) fails, as an integer cannot be iterated, but max(5, 3)
    // works.
    if (n_args == 1) {
        iterable = nx_getiter(args[0], &iter_buf);
    } else {
        iterable = nx_getiter(nx_obj_new_tuple(n_args, args), &iter_buf);
    }
    nx_obj_t item;
    while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
        // The key is computed once per item and kept beside it, while the item itself is what gets
        // returned: max([-3, 2], key=abs) compares 3 with 2 and returns -3.
        nx_obj_t key = key_fn == nx_const_none ? item : nx_call_function_1(key_fn, item);
        // Only a strictly better key replaces the best: the first of equals wins.
        if (best == NX_OBJ_NULL || nx_obj_is_true(nx_binary_op(op, key, best_key))) {
            best_key = key;
            best = item;
        }
    }
    // Still null only when the iterator gave no item at all; an item that is None does not count
    // as empty. The default is therefore used for empty input only.
    if (best == NX_OBJ_NULL) {
        if (vals[ARG_default].u_obj != NX_OBJ_NULL) {
            return vals[ARG_default].u_obj;
        }
        nx_raise_ValueError(NX_ERROR_TEXT("arg is an empty sequence"));
    }
    return best;
}

static nx_obj_t builtin_min(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    return min_max(n_args, args, kwargs, NX_BINARY_OP_LESS);
}
NX_DEFINE_CONST_FUN_OBJ_KW(nx_builtin_min_obj, 1, builtin_min);

static nx_obj_t builtin_max(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    return min_max(n_args, args, kwargs, NX_BINARY_OP_MORE);
}
NX_DEFINE_CONST_FUN_OBJ_KW(nx_builtin_max_obj, 1, builtin_max);

static nx_obj_t builtin_sorted(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    // A second positional argument is refused instead of being dropped without notice, which would
    // sort without the key.
    if (n_args > 1) {
        nx_raise_TypeError(NX_ERROR_TEXT("must use keyword argument for key function"));
    }
    // Building a list first accepts any iterable and leaves the caller's object untouched, because
    // the sort below works in place.
    nx_obj_t list = nx_call_function_1(NX_OBJ_FROM_PTR(&nx_type_list), args[0]);
    // Called like the list method, with the list as its only positional argument. The keywords go
    // through unparsed, so the sort decides which ones it accepts.
    nx_obj_list_sort(1, &list, kwargs);
    return list;
}
NX_DEFINE_CONST_FUN_OBJ_KW(nx_builtin_sorted_obj, 1, builtin_sorted);

static nx_obj_t builtin_all(nx_obj_t o_in) {
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable = nx_getiter(o_in, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
        if (!nx_obj_is_true(item)) {
            // The first false item settles the answer, and the rest of the iterator is left
            // unconsumed.
            return nx_const_false;
        }
    }
    // Also the answer for an empty iterable, where no item was false.
    return nx_const_true;
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_all_obj, builtin_all);

static nx_obj_t builtin_any(nx_obj_t o_in) {
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable = nx_getiter(o_in, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
        if (nx_obj_is_true(item)) {
            // The first true item ends the loop; an empty iterable falls through to False.
            return nx_const_true;
        }
    }
    return nx_const_false;
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_any_obj, builtin_any);

static nx_obj_t builtin_callable(nx_obj_t o) {
    return nx_obj_new_bool(nx_obj_is_callable(o));
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_callable_obj, builtin_callable);

static nx_obj_t builtin_iter(nx_obj_t o) {
    // No stack buffer is offered here, unlike in the loops above: the iterator is returned and
    // outlives this call.
    return nx_getiter(o, NULL);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_iter_obj, builtin_iter);

// id and len need no wrapper, because the runtime functions already take one object and return
// one.
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_id_obj, nx_obj_id);
NX_DEFINE_CONST_FUN_OBJ_1(nx_builtin_len_obj, nx_obj_len);

// ---- Input and output ----------------------------------------------------------------

// sep and end of print: None (the default text) or a str.
static void print_text_arg(nx_obj_t arg, qstr name, const char *dflt, const char **text, size_t *len) {
    // The default applies to both None and a null object. In either case text and len are set
    // together, as callers write by length.
    if (arg == nx_const_none || arg == NX_OBJ_NULL) {
        *text = dflt;
        *len = strlen(dflt);
        return;
    }
    // Other types are rejected rather than converted, so sep=0 raises an error naming the
    // argument.
    if (!nx_obj_is_str(arg)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be None or a string, not %s"), (unsigned)name,
                                nx_obj_get_type_str(arg));
    }
    *text = nx_obj_str_get_data(arg, len);
}

static nx_obj_t builtin_print(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_sep, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = nx_const_none}},
        {NX_QSTR_end, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = nx_const_none}},
        {NX_QSTR_flush, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
        {NX_QSTR_file, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = nx_const_none}},
    };
    nx_arg_val_t vals[4];
    // As in min_max, only keywords are parsed; the positional arguments are the objects to print.
    nx_arg_parse_all(0, NULL, kwargs, 4, allowed, vals);
    const char *sep, *end;
    size_t sep_len, end_len;
    // Both texts are checked before anything is written, so a bad sep or end leaves no partial
    // output.
    print_text_arg(vals[ARG_sep].u_obj, NX_QSTR_sep, " ", &sep, &sep_len);
    print_text_arg(vals[ARG_end].u_obj, NX_QSTR_end, "\n", &end, &end_len);
    nx_obj_t file = vals[ARG_file].u_obj;
    if (file == nx_const_none) {
        file = NX_OBJ_FROM_PTR(&nx_sys_stdout_obj);
    }
    // The stream must support writing before its pointer goes to the write adaptor; this too comes
    // ahead of the first output.
    nx_get_stream_raise(file, NX_STREAM_OP_WRITE);
    nx_print_t print = {NX_OBJ_TO_PTR(file), nx_stream_write_adaptor};
    for (size_t i = 0; i < n_args; ++i) {
        // The separator goes before every item but the first, so print(1, 2) writes 1, a space, 2
        // and the end text. With no arguments only the end text is written.
        if (i > 0) {
            nx_stream_write_adaptor(NX_OBJ_TO_PTR(file), sep, sep_len);
        }
        nx_obj_print_helper(&print, args[i], PRINT_STR);
    }
    nx_stream_write_adaptor(NX_OBJ_TO_PTR(file), end, end_len);
    // Flushing comes after the end text, so the complete line is included.
    if (vals[ARG_flush].u_bool) {
        nx_stream_flush(file);
    }
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_KW(nx_builtin_print_obj, 0, builtin_print);

static nx_obj_t builtin_input(size_t n_args, const nx_obj_t *args) {
    if (n_args == 1) {
        nx_print_t print = {(void *)&nx_sys_stdout_obj, nx_stream_write_adaptor};
        nx_obj_print_helper(&print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = readline(&line, "");
    if (ret == CHAR_CTRL_C) {
        nlr_raise(nx_obj_new_exception(&nx_type_KeyboardInterrupt));
    }
    if (ret == CHAR_CTRL_D && line.len == 0) {
        nlr_raise(nx_obj_new_exception(&nx_type_EOFError));
    }
    return nx_obj_new_str_from_vstr(&line);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_input_obj, 0, 1, builtin_input);

NX_DEFINE_CONST_FUN_OBJ_KW(nx_builtin_open_obj, 1, nx_builtin_open);

// ---- The table --------------------------------------------------------------------------

static const nx_rom_map_elem_t builtins_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_builtins)},
    // Functions.
    {NX_ROM_QSTR(NX_QSTR___build_class__), NX_ROM_PTR(&nx_builtin___build_class___obj)},
    {NX_ROM_QSTR(NX_QSTR___import__), NX_ROM_PTR(&nx_builtin___import___obj)},
    {NX_ROM_QSTR(NX_QSTR___repl_print__), NX_ROM_PTR(&nx_builtin___repl_print___obj)},
    {NX_ROM_QSTR(NX_QSTR_abs), NX_ROM_PTR(&nx_builtin_abs_obj)},
    {NX_ROM_QSTR(NX_QSTR_all), NX_ROM_PTR(&nx_builtin_all_obj)},
    {NX_ROM_QSTR(NX_QSTR_any), NX_ROM_PTR(&nx_builtin_any_obj)},
    {NX_ROM_QSTR(NX_QSTR_bin), NX_ROM_PTR(&nx_builtin_bin_obj)},
    {NX_ROM_QSTR(NX_QSTR_callable), NX_ROM_PTR(&nx_builtin_callable_obj)},
    {NX_ROM_QSTR(NX_QSTR_compile), NX_ROM_PTR(&nx_builtin_compile_obj)},
    {NX_ROM_QSTR(NX_QSTR_chr), NX_ROM_PTR(&nx_builtin_chr_obj)},
    {NX_ROM_QSTR(NX_QSTR_delattr), NX_ROM_PTR(&nx_builtin_delattr_obj)},
    {NX_ROM_QSTR(NX_QSTR_dir), NX_ROM_PTR(&nx_builtin_dir_obj)},
    {NX_ROM_QSTR(NX_QSTR_divmod), NX_ROM_PTR(&nx_builtin_divmod_obj)},
    {NX_ROM_QSTR(NX_QSTR_eval), NX_ROM_PTR(&nx_builtin_eval_obj)},
    {NX_ROM_QSTR(NX_QSTR_exec), NX_ROM_PTR(&nx_builtin_exec_obj)},
    {NX_ROM_QSTR(NX_QSTR_format), NX_ROM_PTR(&nx_builtin_format_obj)},
    {NX_ROM_QSTR(NX_QSTR_getattr), NX_ROM_PTR(&nx_builtin_getattr_obj)},
    {NX_ROM_QSTR(NX_QSTR_setattr), NX_ROM_PTR(&nx_builtin_setattr_obj)},
    {NX_ROM_QSTR(NX_QSTR_globals), NX_ROM_PTR(&nx_builtin_globals_obj)},
    {NX_ROM_QSTR(NX_QSTR_hasattr), NX_ROM_PTR(&nx_builtin_hasattr_obj)},
    {NX_ROM_QSTR(NX_QSTR_hash), NX_ROM_PTR(&nx_builtin_hash_obj)},
    {NX_ROM_QSTR(NX_QSTR_help), NX_ROM_PTR(&nx_builtin_help_obj)},
    {NX_ROM_QSTR(NX_QSTR_hex), NX_ROM_PTR(&nx_builtin_hex_obj)},
    {NX_ROM_QSTR(NX_QSTR_id), NX_ROM_PTR(&nx_builtin_id_obj)},
    {NX_ROM_QSTR(NX_QSTR_input), NX_ROM_PTR(&nx_builtin_input_obj)},
    {NX_ROM_QSTR(NX_QSTR_isinstance), NX_ROM_PTR(&nx_builtin_isinstance_obj)},
    {NX_ROM_QSTR(NX_QSTR_issubclass), NX_ROM_PTR(&nx_builtin_issubclass_obj)},
    {NX_ROM_QSTR(NX_QSTR_iter), NX_ROM_PTR(&nx_builtin_iter_obj)},
    {NX_ROM_QSTR(NX_QSTR_len), NX_ROM_PTR(&nx_builtin_len_obj)},
    {NX_ROM_QSTR(NX_QSTR_locals), NX_ROM_PTR(&nx_builtin_locals_obj)},
    {NX_ROM_QSTR(NX_QSTR_max), NX_ROM_PTR(&nx_builtin_max_obj)},
    {NX_ROM_QSTR(NX_QSTR_min), NX_ROM_PTR(&nx_builtin_min_obj)},
    {NX_ROM_QSTR(NX_QSTR_next), NX_ROM_PTR(&nx_builtin_next_obj)},
    {NX_ROM_QSTR(NX_QSTR_oct), NX_ROM_PTR(&nx_builtin_oct_obj)},
    {NX_ROM_QSTR(NX_QSTR_open), NX_ROM_PTR(&nx_builtin_open_obj)},
    {NX_ROM_QSTR(NX_QSTR_ord), NX_ROM_PTR(&nx_builtin_ord_obj)},
    {NX_ROM_QSTR(NX_QSTR_pow), NX_ROM_PTR(&nx_builtin_pow_obj)},
    {NX_ROM_QSTR(NX_QSTR_print), NX_ROM_PTR(&nx_builtin_print_obj)},
    {NX_ROM_QSTR(NX_QSTR_repr), NX_ROM_PTR(&nx_builtin_repr_obj)},
    {NX_ROM_QSTR(NX_QSTR_round), NX_ROM_PTR(&nx_builtin_round_obj)},
    {NX_ROM_QSTR(NX_QSTR_sorted), NX_ROM_PTR(&nx_builtin_sorted_obj)},
    {NX_ROM_QSTR(NX_QSTR_sum), NX_ROM_PTR(&nx_builtin_sum_obj)},
    // Types (those of other parts of the language join as they are built).
    {NX_ROM_QSTR(NX_QSTR_bool), NX_ROM_PTR(&nx_type_bool)},
    {NX_ROM_QSTR(NX_QSTR_bytes), NX_ROM_PTR(&nx_type_bytes)},
    {NX_ROM_QSTR(NX_QSTR_bytearray), NX_ROM_PTR(&nx_type_bytearray)},
    {NX_ROM_QSTR(NX_QSTR_complex), NX_ROM_PTR(&nx_type_complex)},
    {NX_ROM_QSTR(NX_QSTR_dict), NX_ROM_PTR(&nx_type_dict)},
    {NX_ROM_QSTR(NX_QSTR_enumerate), NX_ROM_PTR(&nx_type_enumerate)},
    {NX_ROM_QSTR(NX_QSTR_filter), NX_ROM_PTR(&nx_type_filter)},
    {NX_ROM_QSTR(NX_QSTR_float), NX_ROM_PTR(&nx_type_float)},
    {NX_ROM_QSTR(NX_QSTR_frozenset), NX_ROM_PTR(&nx_type_frozenset)},
    {NX_ROM_QSTR(NX_QSTR_int), NX_ROM_PTR(&nx_type_int)},
    {NX_ROM_QSTR(NX_QSTR_list), NX_ROM_PTR(&nx_type_list)},
    {NX_ROM_QSTR(NX_QSTR_map), NX_ROM_PTR(&nx_type_map)},
    {NX_ROM_QSTR(NX_QSTR_memoryview), NX_ROM_PTR(&nx_type_memoryview)},
    {NX_ROM_QSTR(NX_QSTR_object), NX_ROM_PTR(&nx_type_object)},
    {NX_ROM_QSTR(NX_QSTR_property), NX_ROM_PTR(&nx_type_property)},
    {NX_ROM_QSTR(NX_QSTR_range), NX_ROM_PTR(&nx_type_range)},
    {NX_ROM_QSTR(NX_QSTR_reversed), NX_ROM_PTR(&nx_type_reversed)},
    {NX_ROM_QSTR(NX_QSTR_set), NX_ROM_PTR(&nx_type_set)},
    {NX_ROM_QSTR(NX_QSTR_slice), NX_ROM_PTR(&nx_type_slice)},
    {NX_ROM_QSTR(NX_QSTR_str), NX_ROM_PTR(&nx_type_str)},
    {NX_ROM_QSTR(NX_QSTR_super), NX_ROM_PTR(&nx_type_super)},
    {NX_ROM_QSTR(NX_QSTR_tuple), NX_ROM_PTR(&nx_type_tuple)},
    {NX_ROM_QSTR(NX_QSTR_type), NX_ROM_PTR(&nx_type_type)},
    {NX_ROM_QSTR(NX_QSTR_zip), NX_ROM_PTR(&nx_type_zip)},
    {NX_ROM_QSTR(NX_QSTR_classmethod), NX_ROM_PTR(&nx_type_classmethod)},
    {NX_ROM_QSTR(NX_QSTR_staticmethod), NX_ROM_PTR(&nx_type_staticmethod)},
    // Constants.
    {NX_ROM_QSTR(NX_QSTR_Ellipsis), NX_ROM_PTR(&nx_const_ellipsis_obj)},
    {NX_ROM_QSTR(NX_QSTR_NotImplemented), NX_ROM_PTR(&nx_const_notimplemented_obj)},
    // Exceptions.
    {NX_ROM_QSTR(NX_QSTR_BaseException), NX_ROM_PTR(&nx_type_BaseException)},
    {NX_ROM_QSTR(NX_QSTR_ArithmeticError), NX_ROM_PTR(&nx_type_ArithmeticError)},
    {NX_ROM_QSTR(NX_QSTR_AssertionError), NX_ROM_PTR(&nx_type_AssertionError)},
    {NX_ROM_QSTR(NX_QSTR_AttributeError), NX_ROM_PTR(&nx_type_AttributeError)},
    {NX_ROM_QSTR(NX_QSTR_EOFError), NX_ROM_PTR(&nx_type_EOFError)},
    {NX_ROM_QSTR(NX_QSTR_Exception), NX_ROM_PTR(&nx_type_Exception)},
    {NX_ROM_QSTR(NX_QSTR_GeneratorExit), NX_ROM_PTR(&nx_type_GeneratorExit)},
    {NX_ROM_QSTR(NX_QSTR_ImportError), NX_ROM_PTR(&nx_type_ImportError)},
    {NX_ROM_QSTR(NX_QSTR_IndentationError), NX_ROM_PTR(&nx_type_IndentationError)},
    {NX_ROM_QSTR(NX_QSTR_IndexError), NX_ROM_PTR(&nx_type_IndexError)},
    {NX_ROM_QSTR(NX_QSTR_KeyboardInterrupt), NX_ROM_PTR(&nx_type_KeyboardInterrupt)},
    {NX_ROM_QSTR(NX_QSTR_ReloadException), NX_ROM_PTR(&nx_type_ReloadException)},
    {NX_ROM_QSTR(NX_QSTR_KeyError), NX_ROM_PTR(&nx_type_KeyError)},
    {NX_ROM_QSTR(NX_QSTR_LookupError), NX_ROM_PTR(&nx_type_LookupError)},
    {NX_ROM_QSTR(NX_QSTR_MemoryError), NX_ROM_PTR(&nx_type_MemoryError)},
    {NX_ROM_QSTR(NX_QSTR_NameError), NX_ROM_PTR(&nx_type_NameError)},
    {NX_ROM_QSTR(NX_QSTR_NotImplementedError), NX_ROM_PTR(&nx_type_NotImplementedError)},
    {NX_ROM_QSTR(NX_QSTR_OSError), NX_ROM_PTR(&nx_type_OSError)},
    {NX_ROM_QSTR(NX_QSTR_TimeoutError), NX_ROM_PTR(&nx_type_TimeoutError)},
    {NX_ROM_QSTR(NX_QSTR_ConnectionError), NX_ROM_PTR(&nx_type_ConnectionError)},
    {NX_ROM_QSTR(NX_QSTR_BrokenPipeError), NX_ROM_PTR(&nx_type_BrokenPipeError)},
    {NX_ROM_QSTR(NX_QSTR_OverflowError), NX_ROM_PTR(&nx_type_OverflowError)},
    {NX_ROM_QSTR(NX_QSTR_RuntimeError), NX_ROM_PTR(&nx_type_RuntimeError)},
    {NX_ROM_QSTR(NX_QSTR_StopAsyncIteration), NX_ROM_PTR(&nx_type_StopAsyncIteration)},
    {NX_ROM_QSTR(NX_QSTR_StopIteration), NX_ROM_PTR(&nx_type_StopIteration)},
    {NX_ROM_QSTR(NX_QSTR_SyntaxError), NX_ROM_PTR(&nx_type_SyntaxError)},
    {NX_ROM_QSTR(NX_QSTR_SystemExit), NX_ROM_PTR(&nx_type_SystemExit)},
    {NX_ROM_QSTR(NX_QSTR_TypeError), NX_ROM_PTR(&nx_type_TypeError)},
    {NX_ROM_QSTR(NX_QSTR_UnicodeError), NX_ROM_PTR(&nx_type_UnicodeError)},
    {NX_ROM_QSTR(NX_QSTR_ValueError), NX_ROM_PTR(&nx_type_ValueError)},
    {NX_ROM_QSTR(NX_QSTR_ZeroDivisionError), NX_ROM_PTR(&nx_type_ZeroDivisionError)},
    {NX_ROM_QSTR(NX_QSTR_Warning), NX_ROM_PTR(&nx_type_Warning)},
    {NX_ROM_QSTR(NX_QSTR_FutureWarning), NX_ROM_PTR(&nx_type_FutureWarning)},
};
NX_DEFINE_CONST_DICT(nx_module_builtins_globals, builtins_globals_table);

const nx_obj_module_t nx_module_builtins = {{&nx_type_module}, (nx_obj_dict_t *)&nx_module_builtins_globals};
NX_REGISTER_MODULE(builtin, 4, builtins, nx_module_builtins);

// A missing name yields NX_OBJ_NULL instead of an exception, so the caller decides how to report
// it.
nx_obj_t nx_builtins_lookup(qstr name) {
    nx_map_elem_t *elem =
        nx_map_lookup((nx_map_t *)&nx_module_builtins_globals.map, NX_OBJ_NEW_QSTR(name), NX_MAP_LOOKUP);
    return elem == NULL ? NX_OBJ_NULL : elem->value;
}
