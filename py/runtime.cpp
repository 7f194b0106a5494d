// Runtime operations the core relies on: raising, calling, method lookup,
// protected calls and jump callbacks.
#include "py/runtime.h"

#include "py/builtin.h"
#include "py/nxprint.h"
#include "py/objmodule.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

// ---- Raising --------------------------------------------------------------------

void nx_raise_msg(const nx_obj_type_t *exc_type, nx_rom_error_text_t msg) {
    // A NULL msg gives an exception without arguments rather than one with an empty text.
    if (msg == NULL) {
        nlr_raise(nx_obj_new_exception(exc_type));
    }
    nlr_raise(nx_obj_new_exception_msg(exc_type, msg));
}

void nx_raise_msg_vlist(const nx_obj_type_t *exc_type, nx_rom_error_text_t fmt, va_list args) {
    nlr_raise(nx_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void nx_raise_msg_varg(const nx_obj_type_t *exc_type, nx_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    nx_raise_msg_vlist(exc_type, fmt, args);
}

// The name is pasted into both the function and the type, so nx_type_<name> must exist for each
// use.
#define RAISE_FAMILY(name)                                             \
    void nx_raise_##name(nx_rom_error_text_t msg) {                    \
        nx_raise_msg(&nx_type_##name, msg);                            \
    }
// The printf-like counterpart, which gets a _varg suffix and hands its arguments on as a va_list.
#define RAISE_FAMILY_VARG(name)                                        \
    void nx_raise_##name##_varg(nx_rom_error_text_t fmt, ...) {        \
        va_list args;                                                  \
        va_start(args, fmt);                                           \
        nx_raise_msg_vlist(&nx_type_##name, fmt, args);                \
    }

// Defines nx_raise_ValueError(msg), which raises nx_type_ValueError.
RAISE_FAMILY(ValueError)
RAISE_FAMILY_VARG(ValueError)
RAISE_FAMILY(TypeError)
RAISE_FAMILY_VARG(TypeError)
RAISE_FAMILY(AttributeError)
RAISE_FAMILY(RuntimeError)
RAISE_FAMILY_VARG(RuntimeError)
RAISE_FAMILY(IndexError)
RAISE_FAMILY_VARG(IndexError)
RAISE_FAMILY(NotImplementedError)
RAISE_FAMILY_VARG(NotImplementedError)

void nx_raise_OSError(int errno_) {
    nx_raise_type_arg(&nx_type_OSError, NX_OBJ_NEW_SMALL_INT(errno_));
}

void nx_raise_OSError_errno_str(int errno_, nx_obj_t str) {
    nx_obj_t args[2] = {NX_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(nx_obj_new_exception_args(&nx_type_OSError, 2, args));
}

void nx_raise_type_arg(const nx_obj_type_t *exc_type, nx_obj_t arg) {
    nlr_raise(nx_obj_new_exception_arg1(exc_type, arg));
}

void nx_raise_StopIteration(nx_obj_t arg) {
    // NX_OBJ_NULL stands for "no value" and must not end up as an exception argument, so that case
    // raises with no arguments at all.
    if (arg == NX_OBJ_NULL) {
        nlr_raise(nx_obj_new_exception(&nx_type_StopIteration));
    }
    nx_raise_type_arg(&nx_type_StopIteration, arg);
}

void nx_raise_TypeError_int_conversion(nx_const_obj_t arg) {
    nx_raise_TypeError_varg(NX_ERROR_TEXT("can't convert %s to int"), nx_obj_get_type_str(arg));
}

void nx_raise_ZeroDivisionError(void) {
    nx_raise_msg(&nx_type_ZeroDivisionError, NX_ERROR_TEXT("division by zero"));
}

void nx_raise_recursion_depth(void) {
    // Raised where the machine stack is nearly used up: the preallocated
    // object needs no allocation and no message expansion.
    nlr_raise(nx_obj_exception_recursion_depth());
}


// ---- Interpreter instance ------------------------------------------------------------

void nx_init(void) {
    qstr_init();
    NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_NULL;
    NX_STATE_THREAD(stop_iteration_arg) = NX_OBJ_NULL;
    nx_obj_exception_init_state();
    NX_STATE_VM(nx_optimise_value) = 0;
    NX_STATE_VM(nx_loaded_modules_dict) = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(3));
    nx_obj_dict_init(&NX_STATE_VM(dict_main_record), 1);
    NX_STATE_VM(dict_main) = &NX_STATE_VM(dict_main_record);
    nx_obj_dict_store(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), NX_OBJ_NEW_QSTR(NX_QSTR___name__),
                      NX_OBJ_NEW_QSTR(NX_QSTR___main__));
    NX_STATE_THREAD(dict_locals) = NX_STATE_VM(dict_main);
    NX_STATE_THREAD(dict_globals) = NX_STATE_VM(dict_main);
    NX_STATE_VM(nx_module_builtins_override_dict) = NULL;
    memset(NX_STATE_VM(builtin_name_cache), 0, sizeof(NX_STATE_VM(builtin_name_cache)));
    // Empty: the instance's builder fills sys.path.
    NX_STATE_VM(sys_mutable)[NX_SYS_MUTABLE_PATH] = nx_obj_new_list(0, NULL);
    NX_STATE_VM(nx_sys_argv_obj) = (nx_obj_list_t *)NX_OBJ_TO_PTR(nx_obj_new_list(0, NULL));
}

void nx_deinit(void) {
    // Everything the instance holds lives in the heap that the caller releases.
}

// ---- Names ------------------------------------------------------------------------------

static nx_map_elem_t *dict_lookup(nx_obj_dict_t *d, qstr qst, nx_map_lookup_kind_t kind) {
    // Returns the map element itself, so the caller can read its value, or NULL when the name is
    // absent.
    return nx_map_lookup(&d->map, NX_OBJ_NEW_QSTR(qst), kind);
}

nx_obj_t nx_load_name(qstr qst) {
    // Names resolve in the order locals, globals, overridden builtins, builtins. With equal
    // pointers the first step is skipped, since the global lookup searches that same dict.
    if (NX_STATE_THREAD(dict_locals) != NX_STATE_THREAD(dict_globals)) {
        nx_map_elem_t *elem = dict_lookup(NX_STATE_THREAD(dict_locals), qst, NX_MAP_LOOKUP);
        if (elem != NULL) {
            return elem->value;
        }
    }
    return nx_load_global(qst);
}

// Builtins are found through a cache of names the globals lacked, so that
// their lookups do not probe the globals every time. An entry (name,
// globals, epoch, builtin) is made only when the globals dict is watched
// (not fixed, and flagged so that every key added to it moves the epoch on;
// flagging it moves the epoch on as well) and no builtins override dict is
// in place; it answers while all of that still holds and the epoch is the
// one recorded, so the globals cannot have gained the name since. A dict
// that takes the address of a freed one starts unwatched, so an entry of
// the old one does not answer for it.
nx_obj_t nx_load_global(qstr qst) {
    nx_obj_dict_t *globals = NX_STATE_THREAD(dict_globals);
    nx_map_elem_t *elem = nx_map_lookup_cached(&globals->map, NX_OBJ_NEW_QSTR(qst));
    if (elem != NULL) {
        return elem->value;
    }
    bool no_override = NX_STATE_VM(nx_module_builtins_override_dict) == NULL;
    nx_builtin_name_cache_entry_t *entry =
        &NX_STATE_VM(builtin_name_cache)[qst & (NIMBEX_OPT_BUILTIN_NAME_CACHE_SIZE - 1)];
    if (entry->name == qst && entry->globals == globals && entry->epoch == NX_STATE_VM(global_name_epoch) &&
        globals->map.is_watched && no_override) {
        return entry->value;
    }
    elem = dict_lookup(globals, qst, NX_MAP_LOOKUP);
    if (elem == NULL && !no_override) {
        elem = dict_lookup(NX_STATE_VM(nx_module_builtins_override_dict), qst, NX_MAP_LOOKUP);
    }
    if (elem == NULL) {
        nx_obj_t builtin = nx_builtins_lookup(qst);
        if (builtin != NX_OBJ_NULL) {
            if (no_override && !globals->map.is_fixed) {
                if (!globals->map.is_watched) {
                    globals->map.is_watched = 1;
                    nx_global_names_changed();
                }
                entry->name = qst;
                entry->globals = globals;
                entry->epoch = NX_STATE_VM(global_name_epoch);
                entry->value = builtin;
            }
            return builtin;
        }
        nlr_raise(nx_obj_new_exception_msg_varg(&nx_type_NameError, NX_ERROR_TEXT("name '%q' isn't defined"),
                                                (unsigned)qst));
    }
    return elem->value;
}

nx_obj_t nx_load_build_class(void) {
    // Goes through the override dict like a builtin, but neither locals nor globals are consulted.
    if (NX_STATE_VM(nx_module_builtins_override_dict) != NULL) {
        nx_map_elem_t *elem =
            dict_lookup(NX_STATE_VM(nx_module_builtins_override_dict), NX_QSTR___build_class__, NX_MAP_LOOKUP);
        if (elem != NULL) {
            return elem->value;
        }
    }
    return NX_OBJ_FROM_PTR(&nx_builtin___build_class___obj);
}

// A name stored into a namespace dict: a name already at the slot the lookup
// cache names (a variable assigned again) takes the value there, which is
// where the dict's own store would put it.
static inline void store_in_namespace(nx_obj_dict_t *d, qstr qst, nx_obj_t obj) {
    nx_obj_t key = NX_OBJ_NEW_QSTR(qst);
    if (d->base.type == &nx_type_dict && !d->map.is_fixed) {
        nx_map_elem_t *elem = nx_map_lookup_cached(&d->map, key);
        if (elem != NULL) {
            elem->value = obj;
            return;
        }
    }
    nx_obj_dict_store(NX_OBJ_FROM_PTR(d), key, obj);
}

void nx_store_name(qstr qst, nx_obj_t obj) {
    store_in_namespace(NX_STATE_THREAD(dict_locals), qst, obj);
}

void nx_store_global(qstr qst, nx_obj_t obj) {
    store_in_namespace(NX_STATE_THREAD(dict_globals), qst, obj);
}

// Removes qst from d; a missing name raises KeyError(name) as dict deletion does.
static void dict_delete_name(nx_obj_dict_t *d, qstr qst) {
    // The lookup removes the element as it finds it; the result only tells whether there was one.
    if (dict_lookup(d, qst, NX_MAP_LOOKUP_REMOVE_IF_FOUND) == NULL) {
        nx_raise_type_arg(&nx_type_KeyError, NX_OBJ_NEW_QSTR(qst));
    }
}

void nx_delete_name(qstr qst) {
    // Locals only: unlike loading, deleting does not fall back to the globals.
    dict_delete_name(NX_STATE_THREAD(dict_locals), qst);
}

void nx_delete_global(qstr qst) {
    dict_delete_name(NX_STATE_THREAD(dict_globals), qst);
}

// ---- Calls -------------------------------------------------------------------------

nx_obj_t nx_call_function_n_kw(nx_obj_t fun, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    // args holds n_args positional values followed by n_kw key and value pairs, n_args + 2 * n_kw
    // words in all. What a call does is left to the call slot of the object's type.
    const nx_obj_type_t *type = nx_obj_get_type(fun);
    if (NX_OBJ_TYPE_HAS_SLOT(type, call)) {
        return NX_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    nx_raise_TypeError_varg(NX_ERROR_TEXT("'%q' object isn't callable"), (unsigned)type->name);
}

nx_obj_t nx_call_function_0(nx_obj_t fun) {
    return nx_call_function_n_kw(fun, 0, 0, NULL);
}

nx_obj_t nx_call_function_1(nx_obj_t fun, nx_obj_t arg) {
    // The parameter itself serves as a one-element array, which lasts only for the duration of
    // this call.
    return nx_call_function_n_kw(fun, 1, 0, &arg);
}

nx_obj_t nx_call_function_2(nx_obj_t fun, nx_obj_t arg1, nx_obj_t arg2) {
    nx_obj_t args[2] = {arg1, arg2};
    return nx_call_function_n_kw(fun, 2, 0, args);
}

// args[0] = method, args[1] = self or NX_OBJ_NULL, then the arguments.
nx_obj_t nx_call_method_n_kw(size_t n_args, size_t n_kw, const nx_obj_t *args) {
    // Since self sits directly before the arguments, including it just moves the start back by one
    // word. With n_args 2 and a self, the callee gets 3 values from args + 1; without one, 2
    // values from args + 2.
    int adjust = args[1] == NX_OBJ_NULL ? 0 : 1;
    return nx_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

// The argument array of a call with unpacking, at the top of the value stack.
typedef struct _call_args_t {
    nx_obj_t *items;
    // Capacity of items, in words.
    size_t alloc;
    // Words filled so far, and the index of the next store; stays at or below alloc.
    size_t used;
} call_args_t;

// Makes room for at least `need` words. The array is the newest value-stack
// block, so it grows in place: release it and take the larger block, which
// starts at the same address and keeps the words already stored.
static void call_args_reserve(call_args_t *a, size_t need) {
    if (need <= a->alloc) {
        return;
    }
    // Doubling keeps repeated pushes cheap, and the test stops it from wrapping. From 4 words, a
    // need of 5 gives 8 while a need of 20 gives 20; a capacity of 0 becomes the need itself.
    size_t new_alloc = a->alloc > SIZE_MAX / 2 ? SIZE_MAX : a->alloc * 2;
    if (new_alloc < need) {
        new_alloc = need;
    }
    // Freeing only moves the stack's top back, so the stored words survive until the block is
    // taken again. Nothing may allocate between these two calls.
    nx_pystack_free(a->items);
    nx_obj_t *items = (nx_obj_t *)nx_pystack_alloc(nx_size_mul_add(sizeof(nx_obj_t), new_alloc, 0));
    // Holds as long as code run while unpacking has given its own value-stack blocks back before
    // the next push.
    NX_ASSERT(items == a->items);
    a->items = items;
    a->alloc = new_alloc;
}

static inline void call_args_push(call_args_t *a, nx_obj_t o) {
    call_args_reserve(a, nx_size_add(a->used, 1));
    a->items[a->used++] = o;
}

// A keyword taken from an unpacked mapping: a str, interned; any other key
// raises the str conversion's TypeError.
static nx_obj_t call_args_kw_key(nx_obj_t key) {
    // Interned keys need no conversion.
    if (nx_obj_is_qstr(key)) {
        return key;
    }
    return NX_OBJ_NEW_QSTR(nx_obj_str_get_qstr(key));
}

static void call_args_push_kw(call_args_t *a, nx_obj_t key, nx_obj_t value) {
    // Reserves both words at once, so the two stores need no check between them.
    call_args_reserve(a, nx_size_add(a->used, 2));
    a->items[a->used++] = key;
    a->items[a->used++] = value;
}

static inline bool is_star_arg(nx_uint_t star_args, size_t i) {
    // Bit i marks positional argument i as a starred one. Indexes from 31 up count as plain, which
    // also keeps the shift count below 32.
    return i < 31 && ((star_args >> i) & 1) != 0;
}

nx_obj_t nx_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const nx_obj_t *args) {
    // The low byte counts positional arguments and the next byte keyword entries: 0x0203 means 3
    // positional and 2 keyword.
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    nx_obj_t fun = args[0];
    nx_obj_t self = have_self ? args[1] : NX_OBJ_NULL;
    // The input is laid out as function, optional self slot, positional values, keyword pairs,
    // then the star bits as a small int. Without self and with counts 3 and 2, pos is args + 1, kw
    // is args + 4 and the star bits are args[8].
    const nx_obj_t *pos = args + 1 + (have_self ? 1 : 0);
    const nx_obj_t *kw = pos + n_args;
    nx_uint_t star_args = (nx_uint_t)NX_OBJ_SMALL_INT_VALUE(kw[2 * n_kw]);

    // Size hints, only from containers whose size is known exactly; never
    // negative (an empty container still occupies its own slot).
    size_t star_hint = 0;
    for (size_t i = 0; i < n_args; ++i) {
        if (is_star_arg(star_args, i)) {
            nx_obj_t o = pos[i];
            size_t len = 0;
            if (nx_obj_is_exact_type(o, &nx_type_tuple)) {
                len = ((nx_obj_tuple_t *)NX_OBJ_TO_PTR(o))->len;
            } else if (nx_obj_is_exact_type(o, &nx_type_list)) {
                len = ((nx_obj_list_t *)NX_OBJ_TO_PTR(o))->len;
            }
            if (len > 0) {
                // One slot for this argument is already counted in n_args, so only the surplus is
                // added: a tuple of 3 adds 2.
                star_hint = nx_size_add(star_hint, len - 1);
            }
        }
    }
    size_t dict_hint = 0;
    for (size_t i = 0; i < n_kw; ++i) {
        // A NULL key marks the value as a mapping to unpack.
        if (kw[2 * i] == NX_OBJ_NULL && nx_obj_is_exact_type(kw[2 * i + 1], &nx_type_dict)) {
            size_t used = ((nx_obj_dict_t *)NX_OBJ_TO_PTR(kw[2 * i + 1]))->map.used;
            if (used > 0) {
                dict_hint = nx_size_add(dict_hint, used - 1);
            }
        }
    }

    call_args_t a;
    // One word for self, one per positional value and two per keyword pair. For f(1, *t) with 3
    // items in t this is 1 + 2 + 2 = 5. It is only an estimate: iterables of other types may yield
    // more, and the pushes then grow the array.
    a.alloc = nx_size_add(nx_size_add(1 + n_args, star_hint), nx_size_mul_add(2, nx_size_add(n_kw, dict_hint), 0));
    a.items = (nx_obj_t *)nx_pystack_alloc(nx_size_mul_add(sizeof(nx_obj_t), a.alloc, 0));
    a.used = 0;

    // The slot may be present and still hold NX_OBJ_NULL, so the value decides, not have_self. The
    // array has at least one word, so no check for room is needed.
    if (self != NX_OBJ_NULL) {
        a.items[a.used++] = self;
    }

    // Positional values. Every store checks the room first: iterating one
    // argument may run code that changes the size of a later one.
    for (size_t i = 0; i < n_args; ++i) {
        nx_obj_t o = pos[i];
        if (!is_star_arg(star_args, i)) {
            call_args_push(&a, o);
        } else if (nx_obj_is_exact_type(o, &nx_type_tuple) || nx_obj_is_exact_type(o, &nx_type_list)) {
            size_t len;
            nx_obj_t *items;
            // Pushing runs no Python code, so the length and item pointer fetched here stay valid
            // throughout the copy.
            nx_obj_get_array(o, &len, &items);
            for (size_t j = 0; j < len; ++j) {
                call_args_push(&a, items[j]);
            }
        } else {
            // Offers getiter storage for the iterator, so it must live until the loop ends.
            nx_obj_iter_buf_t iter_buf;
            nx_obj_t iterable = nx_getiter(o, &iter_buf);
            nx_obj_t item;
            while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
                call_args_push(&a, item);
            }
        }
    }
    // Everything stored from here on is a key or a value; the final call derives its pair count
    // from this mark.
    size_t n_pos_total = a.used;
    // Takes the room for the known pairs in one step, so that further growth is left to mappings
    // that exceed the hint.
    call_args_reserve(&a, nx_size_add(a.used, nx_size_mul_add(2, nx_size_add(n_kw, dict_hint), 0)));

    // Keyword pairs.
    for (size_t i = 0; i < n_kw; ++i) {
        nx_obj_t key = kw[2 * i];
        nx_obj_t value = kw[2 * i + 1];
        if (key != NX_OBJ_NULL) {
            // Names are not compared here: f(a=1, **{'a': 2}) hands the callee both pairs.
            call_args_push_kw(&a, key, value);
        } else if (nx_obj_is_exact_type(value, &nx_type_dict)) {
            nx_map_t *map = &((nx_obj_dict_t *)NX_OBJ_TO_PTR(value))->map;
            // Filled slots may be scattered over the table, so the walk covers its capacity and
            // not just the number of used entries.
            for (size_t j = 0; j < map->alloc; ++j) {
                if (nx_map_slot_is_filled(map, j)) {
                    nx_obj_t k = call_args_kw_key(map->table[j].key);
                    call_args_push_kw(&a, k, map->table[j].value);
                }
            }
        } else {
            // Any other mapping: its keys(), then __getitem__ for each key.
            nx_obj_t dest[3];
            // Fills dest[0] and dest[1] with method and self, the layout nx_call_method_n_kw
            // expects. The third word is for the single argument of __getitem__.
            nx_load_method(value, NX_QSTR_keys, dest);
            nx_obj_t keys = nx_call_method_n_kw(0, 0, dest);
            nx_obj_iter_buf_t iter_buf;
            nx_obj_t iterable = nx_getiter(keys, &iter_buf);
            nx_obj_t k;
            while ((k = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
                // Converting first means that an unsuitable key raises before __getitem__ runs.
                nx_obj_t key_q = call_args_kw_key(k);
                nx_load_method(value, NX_QSTR___getitem__, dest);
                // The mapping is asked with its own key object; the interned form goes only to the
                // callee.
                dest[2] = k;
                nx_obj_t v = nx_call_method_n_kw(1, 0, dest);
                call_args_push_kw(&a, key_q, v);
            }
        }
    }

    nx_obj_t res = nx_call_function_n_kw(fun, n_pos_total, (a.used - n_pos_total) / 2, a.items);
    // The array must stay until the callee has returned. If the callee raises, this line is
    // skipped and the non-local return resets the value stack instead.
    nx_pystack_free(a.items);
    return res;
}

void nx_call_function_1_protected(nx_obj_t fun, nx_obj_t arg) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the buffer is set up and nonzero when an exception lands here. Only
    // the normal path pops, because the jump has already unlinked the buffer.
    if (nlr_push(&nlr) == 0) {
        nx_call_function_1(fun, arg);
        nlr_pop();
    } else {
        // The exception ends here: it is printed, and the caller gets no sign of it, just as the
        // function's result is dropped.
        nx_obj_print_exception(&nx_plat_print, (nx_obj_t)nlr.ret_val);
    }
}

// ---- Jump callbacks ----------------------------------------------------------------------

void nx_call_function_1_from_nlr_jump_callback(void *ctx) {
    // ctx is the callback's own node, which carries the function and its argument and so must
    // still be alive when the callback runs.
    nlr_jump_callback_node_call_function_1_t *node = (nlr_jump_callback_node_call_function_1_t *)ctx;
    node->func(node->arg);
}

void nx_globals_locals_set_from_nlr_jump_callback(void *ctx) {
    nlr_jump_callback_node_globals_locals_t *node = (nlr_jump_callback_node_globals_locals_t *)ctx;
    // Puts back both namespaces saved in the node, so that after a jump names resolve again where
    // they did when it was filled.
    NX_STATE_THREAD(dict_globals) = node->globals;
    NX_STATE_THREAD(dict_locals) = node->locals;
}
