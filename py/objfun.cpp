// Built-in function objects (argument-count checks and calls), bytecode
// functions with their argument binding, bound methods and the checked
// function that guards native methods taken from a class.
#include "py/objfun.h"

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/stackctrl.h"
#include "py/pystack.h"
#include "py/runtime.h"

// ---- Built-in functions --------------------------------------------------------------

static nx_obj_t fun_builtin_0_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)args;
    if (n_args != 0 || n_kw != 0) {  // the check raises only then
        nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(0, 0, false));
    }
    // Reading this member of the union is valid because only the zero-argument type has this
    // function in its call slot; the object's type is what records the arity.
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._0();
}

static nx_obj_t fun_builtin_1_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    if (n_args != 1 || n_kw != 0) {  // the check raises only then
        nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(1, 1, false));
    }
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._1(args[0]);
}

static nx_obj_t fun_builtin_2_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    if (n_args != 2 || n_kw != 0) {  // the check raises only then
        nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(2, 2, false));
    }
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._2(args[0], args[1]);
}

static nx_obj_t fun_builtin_3_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    if (n_args != 3 || n_kw != 0) {  // the check raises only then
        nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(3, 3, false));
    }
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._3(args[0], args[1], args[2]);
}

static nx_obj_t fun_builtin_var_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_fun_builtin_var_t *self = (nx_obj_fun_builtin_var_t *)NX_OBJ_TO_PTR(self_in);
    nx_arg_check_num_sig(n_args, n_kw, self->sig);
    // The low bit of the signature tells which member of the union is set. A function with the bit
    // set receives a map even when no keywords were passed, so it can look names up without a
    // special case.
    if (self->sig & 1) {
        // The keyword pairs follow the positional values: view them as a fixed map.
        nx_map_t kw_args;
        nx_map_init_fixed_table(&kw_args, n_kw, (const nx_rom_map_elem_t *)(args + n_args));
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

static void fun_builtin_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<built-in function at %p>", NX_OBJ_TO_PTR(self_in));
}

#define FUN_BUILTIN_FLAGS (NX_TYPE_FLAG_BINDS_SELF | NX_TYPE_FLAG_BUILTIN_FUN)
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_0, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_0_call, print,
                         fun_builtin_print, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_1, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_1_call, print,
                         fun_builtin_print, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_2, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_2_call, print,
                         fun_builtin_print, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_3, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_3_call, print,
                         fun_builtin_print, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_var, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_var_call,
                         print, fun_builtin_print, unary_op, nx_generic_unary_op);

// ---- Bytecode functions ---------------------------------------------------------------

nx_obj_t nx_obj_new_fun_bc(const nx_obj_t *def_args, const uint8_t *bytecode, const nx_module_context_t *context,
                           nx_raw_code_t *const *child_table) {
    const uint8_t *ip = bytecode;
    nx_bc_sig_t sig;
    nx_bc_prelude_sig_decode(&ip, &sig);
    nx_obj_tuple_t *pos_defaults = NULL;
    nx_obj_t kw_defaults = NX_OBJ_NULL;
    if (def_args != NULL) {
        // A non-null def_args has two entries, either of which may be null: the tuple of
        // positional defaults, then the dict of keyword-only defaults.
        if (def_args[0] != NX_OBJ_NULL) {
            pos_defaults = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(def_args[0]);
        }
        kw_defaults = def_args[1];
    }
    // Room for exactly the defaults the prelude declares (unused words stay null).
    size_t n_pos = sig.n_def_pos_args;
    // For def f(a, b=1, *, c=2) the prelude declares one positional default and sets the flag, so
    // there are two words: extra_args[0] holds 1 and extra_args[1] the keyword dict. Argument
    // binding relies on the dict following the positional defaults directly.
    size_t n_extra = n_pos + ((sig.scope_flags & NX_SCOPE_FLAG_DEFKWARGS) ? 1 : 0);
    nx_obj_fun_bc_t *o = nx_obj_malloc_var(nx_obj_fun_bc_t, extra_args, nx_obj_t, n_extra, &nx_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    if (pos_defaults != NULL) {
        // The copy is limited by both the tuple and the room allocated, so a longer tuple cannot
        // write past extra_args.
        size_t n = pos_defaults->len < n_pos ? pos_defaults->len : n_pos;
        memcpy(o->extra_args, pos_defaults->items, n * sizeof(nx_obj_t));
    }
    if (n_extra > n_pos) {
        o->extra_args[n_pos] = kw_defaults;
    }
    return NX_OBJ_FROM_PTR(o);
}

// Finds the name without a function object. The prelude must be read in order, signature then
// sizes, because each decode moves ip on; what follows is the code info, whose first number
// indexes the module's qstr table.
qstr nx_obj_fun_bc_get_name_of(const uint8_t *bytecode, const nx_module_context_t *context) {
    const uint8_t *ip = bytecode;
    nx_bc_sig_t sig;
    nx_bc_prelude_sig_decode(&ip, &sig);
    size_t n_info, n_cell;
    nx_bc_prelude_size_decode(&ip, &n_info, &n_cell);
    return context->constants.qstr_table[nx_decode_uint_value(ip)];
}

qstr nx_obj_fun_bc_get_name(nx_obj_t fun) {
    nx_obj_fun_bc_t *self = (nx_obj_fun_bc_t *)NX_OBJ_TO_PTR(fun);
    return nx_obj_fun_bc_get_name_of(self->bytecode, self->context);
}

static void fun_bc_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<function %q at %p>", (unsigned)nx_obj_fun_bc_get_name(self_in), NX_OBJ_TO_PTR(self_in));
}

// __name__ and __globals__ (also for generator and coroutine functions).
static void fun_bc_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    // A non-null dest[0] means a store or delete; returning with dest untouched leaves it
    // unhandled. For a load of an unknown name, dest[0] likewise stays null.
    if (dest[0] != NX_OBJ_NULL) {
        return;
    }
    nx_obj_fun_bc_t *self = (nx_obj_fun_bc_t *)NX_OBJ_TO_PTR(self_in);
    if (attr == NX_QSTR___name__) {
        dest[0] = NX_OBJ_NEW_QSTR(nx_obj_fun_bc_get_name(self_in));
    } else if (attr == NX_QSTR___globals__) {
        dest[0] = NX_OBJ_FROM_PTR(self->context->module.globals);
    }
}

NX_NORETURN static void arg_count_error(size_t expected, size_t given) {
    nx_raise_TypeError_varg(NX_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)expected,
                            (int)given);
}

// Binds every form of call other than exactly the positional parameters
// into the cleared slots below fastn.
// A, K, D and F are the signature's positional, keyword-only and default
// counts and its scope flags.
static NX_NOINLINE void bind_args_general(nx_obj_fun_bc_t *self, const uint8_t *code_info, nx_obj_t *fastn,
                                          size_t n_args, size_t n_kw, const nx_obj_t *args, const size_t A,
                                          const size_t K, const size_t D, const size_t F) {
    const nx_obj_t *kw_pairs = args + n_args;
    // The *args slot, then the **kwargs slot.
    nx_obj_t *var_slot = &fastn[-(nx_int_t)(A + K)];

    if (n_args > A) {
        if (!(F & NX_SCOPE_FLAG_VARARGS)) {
            arg_count_error(A, n_args);
        }
        *var_slot-- = nx_obj_new_tuple(n_args - A, args + A);
        n_args = A;
    } else {
        if (F & NX_SCOPE_FLAG_VARARGS) {
            *var_slot-- = nx_obj_new_tuple(0, NULL);
        }
        if (n_kw == 0 && !(F & NX_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args + D < A) {
                arg_count_error(A - D, n_args);
            }
            // The missing trailing parameters take their defaults.
            for (size_t i = n_args; i < A; ++i) {
                fastn[-(nx_int_t)i] = self->extra_args[i - (A - D)];
            }
        }
    }
    for (size_t i = 0; i < n_args; ++i) {
        fastn[-(nx_int_t)i] = args[i];
    }

    if (n_kw > 0 || (F & NX_SCOPE_FLAG_DEFKWARGS)) {
        const qstr_short_t *qstr_table = self->context->constants.qstr_table;
        const uint8_t *arg_names = nx_decode_uint_skip(code_info);
        nx_obj_t dict = NX_OBJ_NULL;
        if (F & NX_SCOPE_FLAG_VARKEYWORDS) {
            dict = nx_obj_new_dict(n_kw);
            *var_slot = dict;
        }
        for (size_t j = 0; j < n_kw; ++j) {
            nx_obj_t name = kw_pairs[2 * j];
            nx_obj_t value = kw_pairs[2 * j + 1];
            if (!nx_obj_is_qstr(name)) {
                name = NX_OBJ_NEW_QSTR(nx_obj_str_get_qstr(name));
            }
            const uint8_t *p = arg_names;
            size_t i = 0;
            for (; i < A + K; ++i) {
                qstr arg_qst = qstr_table[nx_decode_uint(&p)];
                if (arg_qst != NX_QSTR__star_ && name == NX_OBJ_NEW_QSTR(arg_qst)) {
                    break;
                }
            }
            if (i < A + K) {
                if (fastn[-(nx_int_t)i] != NX_OBJ_NULL) {
                    nx_raise_TypeError_varg(NX_ERROR_TEXT("function got multiple values for argument '%q'"),
                                            (unsigned)NX_OBJ_QSTR_VALUE(name));
                }
                fastn[-(nx_int_t)i] = value;
                continue;
            }
            if (dict == NX_OBJ_NULL) {
                nx_raise_TypeError_varg(NX_ERROR_TEXT("unexpected keyword argument '%q'"),
                                        (unsigned)NX_OBJ_QSTR_VALUE(name));
            }
            nx_map_t *map = &((nx_obj_dict_t *)NX_OBJ_TO_PTR(dict))->map;
            if (nx_map_lookup(map, name, NX_MAP_LOOKUP) != NULL) {
                nx_raise_TypeError_varg(NX_ERROR_TEXT("function got multiple values for argument '%q'"),
                                        (unsigned)NX_OBJ_QSTR_VALUE(name));
            }
            nx_obj_dict_store(dict, name, value);
        }

        // Defaults fill the empty ones of the last D positional parameters.
        for (size_t i = A - D; i < A; ++i) {
            if (fastn[-(nx_int_t)i] == NX_OBJ_NULL) {
                fastn[-(nx_int_t)i] = self->extra_args[i - (A - D)];
            }
        }
        for (size_t i = A; i-- > 0;) {
            if (fastn[-(nx_int_t)i] == NX_OBJ_NULL) {
                nx_raise_TypeError_varg(NX_ERROR_TEXT("function missing required positional argument #%d"), (int)i);
            }
        }
        // Keyword-only parameters: given, or from the keyword-defaults dict.
        nx_obj_t kw_defaults = (F & NX_SCOPE_FLAG_DEFKWARGS) ? self->extra_args[D] : NX_OBJ_NULL;
        const uint8_t *p = arg_names;
        for (size_t i = 0; i < A + K; ++i) {
            qstr arg_qst = qstr_table[nx_decode_uint(&p)];
            if (i < A || fastn[-(nx_int_t)i] != NX_OBJ_NULL) {
                continue;
            }
            nx_map_elem_t *elem = NULL;
            if (kw_defaults != NX_OBJ_NULL) {
                elem = nx_map_lookup(&((nx_obj_dict_t *)NX_OBJ_TO_PTR(kw_defaults))->map, NX_OBJ_NEW_QSTR(arg_qst),
                                     NX_MAP_LOOKUP);
            }
            if (elem == NULL) {
                nx_raise_TypeError_varg(NX_ERROR_TEXT("function missing required keyword argument '%q'"),
                                        (unsigned)arg_qst);
            }
            fastn[-(nx_int_t)i] = elem->value;
        }
    } else {
        if (K > 0) {
            nx_raise_TypeError(NX_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (F & NX_SCOPE_FLAG_VARKEYWORDS) {
            *var_slot = nx_obj_new_dict(0);
        }
    }
}

// The binding of nx_setup_code_state, with the signature already decoded
// and ip just after it.
static NX_ALWAYS_INLINE void setup_code_state_sig(nx_code_state_t *code_state, const nx_bc_sig_t &sig,
                                                  const uint8_t *ip, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    size_t n_info, n_cell;
    nx_bc_prelude_size_decode(&ip, &n_info, &n_cell);
    const uint8_t *code_info = ip;

    size_t n_state = code_state->n_state;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    nx_obj_t *fastn = &code_state->state[n_state - 1];

    const size_t A = sig.n_pos_args;
    const bool positional_only =
        n_kw == 0 && sig.n_kwonly_args == 0 &&
        !(sig.scope_flags & (NX_SCOPE_FLAG_VARARGS | NX_SCOPE_FLAG_VARKEYWORDS | NX_SCOPE_FLAG_DEFKWARGS));
    if (positional_only && n_args == A) {
        // Exactly the positional parameters (the commonest call): copy them
        // and clear the other slots.
        for (size_t i = 0; i < n_args; ++i) {
            fastn[-(nx_int_t)i] = args[i];
        }
        nx_clear_words(code_state->state, n_state - n_args);
    } else if (positional_only && n_args < A && n_args + sig.n_def_pos_args >= A) {
        // The missing trailing ones take their defaults.
        const size_t first_default = A - sig.n_def_pos_args;
        for (size_t i = 0; i < n_args; ++i) {
            fastn[-(nx_int_t)i] = args[i];
        }
        for (size_t i = n_args; i < A; ++i) {
            fastn[-(nx_int_t)i] = code_state->fun_bc->extra_args[i - first_default];
        }
        nx_clear_words(code_state->state, n_state - A);
    } else {
        memset(code_state->state, 0, n_state * sizeof(nx_obj_t));
        bind_args_general(code_state->fun_bc, code_info, fastn, n_args, n_kw, args, sig.n_pos_args, sig.n_kwonly_args,
                          sig.n_def_pos_args, sig.scope_flags);
    }

    // Locals that are closed over become cells holding their current value.
    const uint8_t *cells = code_info + n_info;
    for (size_t c = 0; c < n_cell; ++c) {
        size_t local_num = cells[c];
        fastn[-(nx_int_t)local_num] = nx_obj_new_cell(fastn[-(nx_int_t)local_num]);
    }
    code_state->ip = cells + n_cell;
}

void nx_setup_code_state(nx_code_state_t *code_state, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    const uint8_t *ip = code_state->fun_bc->bytecode;
    nx_bc_sig_t sig;
    nx_bc_prelude_sig_decode(&ip, &sig);
    setup_code_state_sig(code_state, sig, ip, n_args, n_kw, args);
}

// Clears the machine stack just below the caller's frame, where the frame of
// the activation that has just returned lay. The collector scans the stack
// conservatively, and a later activation at the same depth would otherwise
// carry words left there (pointers to what that call allocated among them)
// in its own frame, keeping a large dead object alive while it runs.
static NX_NOINLINE void scrub_returned_frames(void) {
    nx_obj_t words[NIMBEX_STACK_SCRUB_BYTES / sizeof(nx_obj_t)];
    memset(words, 0, sizeof(words));
    __asm__ volatile("" : : "r"(words) : "memory");
}

nx_obj_t nx_fun_bc_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_cstack_check();
    nx_obj_fun_bc_t *self = (nx_obj_fun_bc_t *)NX_OBJ_TO_PTR(self_in);
    const uint8_t *ip = self->bytecode;
    nx_bc_sig_t sig;
    nx_bc_prelude_sig_decode(&ip, &sig);
    // The frame lives on the value stack, released in reverse order.
    nx_code_state_t *code_state =
        (nx_code_state_t *)nx_pystack_alloc(nx_code_state_size(sig.n_state, sig.n_exc_stack));
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)sig.n_state;
    setup_code_state_sig(code_state, sig, ip, n_args, n_kw, args);
    code_state->old_globals = nx_globals_get();
    nx_globals_set(self->context->module.globals);
    size_t large_allocs = NX_STATE_MEM(gc_large_allocs);
    nx_vm_return_kind_t kind = nx_execute_bytecode(code_state, NX_OBJ_NULL);
    nx_globals_set(code_state->old_globals);
    nx_obj_t result = kind == NX_VM_RETURN_NORMAL ? *code_state->sp : code_state->state[0];
    nx_pystack_free(code_state);
    if (NX_STATE_MEM(gc_large_allocs) != large_allocs) {
        scrub_returned_frames();
    }
    if (kind != NX_VM_RETURN_NORMAL) {
        nlr_raise(result);
    }
    return result;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_bc, NX_QSTR_function, NX_TYPE_FLAG_BINDS_SELF, call, nx_fun_bc_call, print,
                         fun_bc_print, attr, fun_bc_attr, unary_op, nx_generic_unary_op);

// Generator and coroutine functions print and answer attributes as functions.
void nx_fun_bc_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    fun_bc_print(print, self_in, kind);
}
void nx_fun_bc_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    fun_bc_attr(self_in, attr, dest);
}

// ---- Bound methods -----------------------------------------------------------------

nx_obj_t nx_call_method_self_n_kw(nx_obj_t meth, nx_obj_t self, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    size_t n_words = nx_size_mul_add(2, n_kw, n_args);
    size_t n_total = nx_size_add(n_words, 1);
    nx_obj_t *args2 = (nx_obj_t *)nx_pystack_alloc(nx_size_mul_add(sizeof(nx_obj_t), n_total, 0));
    args2[0] = self;
    nx_copy_words(args2 + 1, args, n_words);
    nx_obj_t res = nx_obj_is_exact_type(meth, &nx_type_fun_bc) ? nx_fun_bc_call(meth, n_args + 1, n_kw, args2)
                                                               : nx_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    nx_pystack_free(args2);
    return res;
}

nx_obj_t nx_obj_new_bound_meth(nx_obj_t meth, nx_obj_t self) {
    nx_obj_bound_meth_t *o = nx_obj_malloc(nx_obj_bound_meth_t, &nx_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t bound_meth_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    return nx_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static void bound_meth_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "<bound_method %p ", NX_OBJ_TO_PTR(self_in));
    nx_obj_print_helper(print, self->self, PRINT_REPR);
    nx_print_str(print, ".");
    nx_obj_print_helper(print, self->meth, PRINT_REPR);
    nx_print_str(print, ">");
}

static nx_obj_t bound_meth_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    if (op == NX_UNARY_OP_HASH) {
        // Built from the same two words that equality compares, so bound methods that are equal
        // also hash alike, even when created by separate attribute loads.
        return NX_OBJ_NEW_SMALL_INT((nx_uint_t)NX_OBJ_WORD(self->meth) ^ (nx_uint_t)NX_OBJ_WORD(self->self));
    }
    return NX_OBJ_NULL;
}

static nx_obj_t bound_meth_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    // The exact type test must come before the cast of rhs_in below. Null tells the caller that
    // this type does not handle the operation.
    if (op != NX_BINARY_OP_EQUAL || !nx_obj_is_exact_type(rhs_in, &nx_type_bound_meth)) {
        return NX_OBJ_NULL;
    }
    nx_obj_bound_meth_t *lhs = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(lhs_in);
    nx_obj_bound_meth_t *rhs = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(rhs_in);
    // Both parts are compared by identity: methods bound to two different objects are unequal even
    // if those objects compare equal.
    return nx_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

// Loads only, forwarded to the method.
static void bound_meth_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        return;
    }
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    nx_load_method_maybe(self->meth, attr, dest);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_bound_meth, NX_QSTR_bound_method, NX_TYPE_FLAG_NONE, call, bound_meth_call, print,
                         bound_meth_print, unary_op, bound_meth_unary_op, binary_op, bound_meth_binary_op, attr,
                         bound_meth_attr);

// ---- Checked functions -----------------------------------------------------------------

static nx_obj_t checked_fun_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_checked_fun_t *self = (nx_obj_checked_fun_t *)NX_OBJ_TO_PTR(self_in);
    if (n_args > 0) {
        const nx_obj_type_t *arg0_type = nx_obj_get_type(args[0]);
        // The type must match exactly, so an instance of a subclass is refused too. Without
        // positional arguments there is nothing to test, and the call goes on to the wrapped
        // function, which applies its own argument check.
        if (arg0_type != self->type) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be of type %q, not %q"), (unsigned)NX_QSTR_self,
                                    (unsigned)self->type->name, (unsigned)arg0_type->name);
        }
    }
    return nx_call_function_n_kw(self->fun, n_args, n_kw, args);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_checked_fun, NX_QSTR_function, NX_TYPE_FLAG_BINDS_SELF, call, checked_fun_call);

// Nothing is tested at creation; the type is only stored here and compared on each call.
nx_obj_t nx_obj_new_checked_fun(const nx_obj_type_t *type, nx_obj_t fun) {
    nx_obj_checked_fun_t *o = nx_obj_malloc(nx_obj_checked_fun_t, &nx_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return NX_OBJ_FROM_PTR(o);
}
