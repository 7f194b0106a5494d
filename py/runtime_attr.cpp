// Attribute load, method lookup and attribute store; iteration, unpacking,
// import helpers and resuming iterators.
#include "py/objgenerator.h"
#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/objiter.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/objmodule.h"
#include "py/stream.h"

// ---- The built-in next ---------------------------------------------------------------

static nx_obj_t builtin_next(size_t n_args, const nx_obj_t *args) {
    if (n_args == 2) {
        // With a default, a StopIteration raised by a __next__ method ends the
        // iteration as the end marker of a native iterator does.
        nx_obj_t ret = nx_iternext(args[0]);
        if (ret == NX_OBJ_STOP_ITERATION) {
            NX_STATE_THREAD(stop_iteration_arg) = NX_OBJ_NULL;
            return args[1];
        }
        return ret;
    }
    nx_obj_t ret = nx_iternext_allow_raise(args[0]);
    if (ret == NX_OBJ_STOP_ITERATION) {
        nx_obj_t value = NX_STATE_THREAD(stop_iteration_arg);
        NX_STATE_THREAD(stop_iteration_arg) = NX_OBJ_NULL;
        nx_raise_StopIteration(value);
    }
    return ret;
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_next_obj, 1, 2, builtin_next);

// ---- Attributes --------------------------------------------------------------------------

void nx_convert_member_lookup(nx_obj_t self, const nx_obj_type_t *type, nx_obj_t member, nx_obj_t *dest) {
    // dest is only partly written: branches that bind nothing leave dest[1] alone. Callers must
    // therefore set both words to NX_OBJ_NULL first, as nx_load_method_maybe does.
    const nx_obj_type_t *m_type = nx_obj_get_type(member);
    if (nx_obj_is_obj(member) && (m_type->flags & NX_TYPE_FLAG_BINDS_SELF)) {
        if (m_type->flags & NX_TYPE_FLAG_BUILTIN_FUN) {
            if (nx_obj_is_instance_type(type)) {
                // Built-in functions do not bind as methods of user classes.
                dest[0] = member;
            } else if (self == NX_OBJ_NULL && type != &nx_type_object) {
                // A native method taken from its class checks its self argument.
                dest[0] = nx_obj_new_checked_fun(type, member);
            } else {
                // Reached with a real self, or with self NULL on nx_type_object. In the second
                // case dest[1] becomes NX_OBJ_NULL and the function comes back unbound, without
                // the checking wrapper.
                dest[0] = member;
                dest[1] = self;
            }
        } else {
            // Other binding callables need no wrapper. For a lookup on the class, self is
            // NX_OBJ_NULL, so the result reads as a plain, unbound function.
            dest[0] = member;
            dest[1] = self;
        }
    } else if (m_type == &nx_type_staticmethod) {
        dest[0] = ((nx_obj_static_class_method_t *)NX_OBJ_TO_PTR(member))->fun;
    } else if (m_type == &nx_type_classmethod) {
        dest[0] = ((nx_obj_static_class_method_t *)NX_OBJ_TO_PTR(member))->fun;
        // The class handed to a classmethod has three sources: type when looked up with no self,
        // self when self is already a class, otherwise the class of the instance. The last uses
        // the type of self rather than type, so a method found in base class B but reached through
        // an instance of D receives D.
        if (self == NX_OBJ_NULL) {
            dest[1] = NX_OBJ_FROM_PTR(type);
        } else if (nx_obj_get_type(self) == &nx_type_type) {
            dest[1] = self;
        } else {
            dest[1] = NX_OBJ_FROM_PTR(nx_obj_get_type(self));
        }
    } else if (m_type == &nx_type_property && self != NX_OBJ_NULL && nx_obj_is_native_type(type)) {
        // A property is evaluated here only for an instance of a native type. On other lookups the
        // property object itself falls to the last branch, and the caller gets it unevaluated.
        size_t n_proxy;
        const nx_obj_t *proxy = nx_obj_property_get(member, &n_proxy);
        if (proxy[0] == nx_const_none) {
            nx_raise_AttributeError(NX_ERROR_TEXT("unreadable attribute"));
        }
        // The getter runs during the lookup, so a mere attribute load can execute code and raise.
        // dest[1] stays untouched because the result is a finished value, not something to bind.
        dest[0] = nx_call_function_1(proxy[0], self);
    } else {
        dest[0] = member;
    }
}

void nx_load_method_maybe(nx_obj_t obj, qstr attr, nx_obj_t *dest) {
    // Both words start empty because the attr slot and nx_convert_member_lookup may leave them as
    // they are. A dest[0] that is still NX_OBJ_NULL on return is the "not found" answer.
    dest[0] = NX_OBJ_NULL;
    dest[1] = NX_OBJ_NULL;
    const nx_obj_type_t *type = nx_obj_get_type(obj);
    // Answered before the attr slot is asked, so a type's own handler cannot change what __class__
    // gives.
    if (attr == NX_QSTR___class__) {
        dest[0] = NX_OBJ_FROM_PTR(type);
        return;
    }
    // Natively iterated types get the built-in next bound to the object. Calling it with no
    // further argument runs builtin_next with n_args 1, which turns the end marker into a raised
    // StopIteration.
    if (attr == NX_QSTR___next__ && (type->flags & (NX_TYPE_FLAG_ITER_IS_ITERNEXT | NX_TYPE_FLAG_ITER_IS_CUSTOM))) {
        dest[0] = NX_OBJ_FROM_PTR(&nx_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    // One slot serves loads and stores, told apart by dest[0]: NX_OBJ_NULL here asks for a load,
    // while nx_store_attr passes NX_OBJ_SENTINEL.
    if (NX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        NX_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != NX_OBJ_SENTINEL) {
            return;
        }
        // The slot asked for the generic lookup to go on.
        dest[1] = NX_OBJ_NULL;
    }
    if (NX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        const nx_obj_dict_t *locals = NX_OBJ_TYPE_GET_SLOT(type, locals_dict);
        NX_ASSERT(nx_obj_is_dict_or_ordereddict(NX_OBJ_FROM_PTR(locals)));
        // The cast drops const only to suit the signature of nx_map_lookup; NX_MAP_LOOKUP searches
        // without adding an entry.
        nx_map_elem_t *elem = nx_map_lookup((nx_map_t *)&locals->map, NX_OBJ_NEW_QSTR(attr), NX_MAP_LOOKUP);
        if (elem == NULL) {
            return;
        }
        // On a type without the special accessors flag, a property counts as not found: dest stays
        // empty and the getter is not run.
        if (nx_obj_is_exact_type(elem->value, &nx_type_property) &&
            !(type->flags & NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
            return;
        }
        nx_convert_member_lookup(obj, type, elem->value, dest);
    }
}

// Turns the silent miss of nx_load_method_maybe into an AttributeError. An exception raised by a
// slot or a property getter during the lookup passes through unchanged.
void nx_load_method(nx_obj_t base, qstr attr, nx_obj_t *dest) {
    nx_load_method_maybe(base, attr, dest);
    if (dest[0] != NX_OBJ_NULL) {
        return;
    }
    if (nx_obj_is_exact_type(base, &nx_type_type)) {
        // For a class object the message takes the name from the object itself, since the name of
        // its type would not tell one class from another.
        nlr_raise(nx_obj_new_exception_msg_varg(&nx_type_AttributeError,
                                                NX_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                                                (unsigned)((const nx_obj_type_t *)NX_OBJ_TO_PTR(base))->name,
                                                (unsigned)attr));
    }
    nlr_raise(nx_obj_new_exception_msg_varg(&nx_type_AttributeError,
                                            NX_ERROR_TEXT("'%s' object has no attribute '%q'"),
                                            nx_obj_get_type_str(base), (unsigned)attr));
}

nx_obj_t nx_load_attr(nx_obj_t base, qstr attr) {
    nx_obj_t dest[2];
    nx_load_method(base, attr, dest);
    if (dest[1] == NX_OBJ_NULL) {
        return dest[0];
    }
    // This creates a new object for the method and its self. Code that calls at once, such as
    // nx_resume, keeps the two words from nx_load_method instead and avoids it.
    return nx_obj_new_bound_meth(dest[0], dest[1]);
}

void nx_load_method_protected(nx_obj_t obj, qstr attr, nx_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_load_method_maybe(obj, attr, dest);
        // The pop belongs to the normal path only. When an exception lands in the else branch, the
        // jump has already taken this buffer off the chain.
        nlr_pop();
    } else {
        nx_obj_t exc = (nx_obj_t)nlr.ret_val;
        // Even a catch-all lookup lets Ctrl-C, reloads, SystemExit and
        // GeneratorExit through.
        if (nx_obj_exception_is_uncatchable_by_catch_all(exc) ||
            (!catch_all_exc && !nx_obj_exception_match(exc, &nx_type_AttributeError))) {
            nlr_raise(exc);
        }
        // The lookup may have written part of dest before it raised, so both words are reset to
        // read as "not found".
        dest[0] = NX_OBJ_NULL;
        dest[1] = NX_OBJ_NULL;
    }
}

void nx_store_attr(nx_obj_t base, qstr attr, nx_obj_t value) {
    const nx_obj_type_t *type = nx_obj_get_type(base);
    if (NX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // The sentinel in dest[0] marks a store or delete, and dest[1] carries the value, with
        // NX_OBJ_NULL meaning delete. The slot reports success by setting dest[0] to NX_OBJ_NULL;
        // if it leaves the sentinel there, control drops to the AttributeError at the end.
        nx_obj_t dest[2] = {NX_OBJ_SENTINEL, value};
        NX_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == NX_OBJ_NULL) {
            return;
        }
    } else if (NX_OBJ_TYPE_HAS_SLOT(type, locals_dict) && base != NX_OBJ_NULL) {
        const nx_obj_dict_t *locals = NX_OBJ_TYPE_GET_SLOT(type, locals_dict);
        NX_ASSERT(nx_obj_is_dict_or_ordereddict(NX_OBJ_FROM_PTR(locals)));
        nx_map_elem_t *elem = nx_map_lookup((nx_map_t *)&locals->map, NX_OBJ_NEW_QSTR(attr), NX_MAP_LOOKUP);
        // Only a property makes an entry in the type's table assignable. A method or constant
        // found there is shared by the whole type and ends in the AttributeError.
        if (elem != NULL && nx_obj_is_exact_type(elem->value, &nx_type_property)) {
            size_t n_proxy;
            const nx_obj_t *proxy = nx_obj_property_get(elem->value, &n_proxy);
            if (value != NX_OBJ_NULL) {
                // proxy[1] is the setter and proxy[2] the deleter. The length is tested before the
                // entry is read, and a missing or None entry means the operation is refused, which
                // is how a read-only property reaches the error below.
                if (n_proxy >= 2 && proxy[1] != nx_const_none) {
                    nx_call_function_2(proxy[1], base, value);
                    return;
                }
            } else if (n_proxy >= 3 && proxy[2] != nx_const_none) {
                nx_call_function_1(proxy[2], base);
                return;
            }
        }
    }
    nlr_raise(nx_obj_new_exception_msg_varg(&nx_type_AttributeError, NX_ERROR_TEXT("can't set attribute '%q'"),
                                            (unsigned)attr));
}

// ---- Iteration ----------------------------------------------------------------------------

nx_iternext_fun_t type_get_iternext(const nx_obj_type_t *type) {
    // The whole mask has to match, so a type with just some of the stream bits goes on to the
    // tests below. This comes before the slot test because the stream function does not come from
    // the iter slot.
    if ((type->flags & NX_TYPE_FLAG_ITER_IS_STREAM) == NX_TYPE_FLAG_ITER_IS_STREAM) {
        return nx_stream_unbuffered_iter;
    }
    if (!NX_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return NULL;
    }
    // The flags decide what the iter slot holds: the iternext function itself, a struct with both
    // getiter and iternext, or, with neither flag, a getiter function. Casting the slot without
    // looking at the flags would call the wrong kind of pointer.
    if (type->flags & NX_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return (nx_iternext_fun_t)NX_OBJ_TYPE_GET_SLOT(type, iter);
    }
    if (type->flags & NX_TYPE_FLAG_ITER_IS_CUSTOM) {
        return ((const nx_getiter_iternext_custom_t *)NX_OBJ_TYPE_GET_SLOT(type, iter))->iternext;
    }
    return NULL;
}

nx_obj_t nx_getiter(nx_obj_t o, nx_obj_iter_buf_t *iter_buf) {
    NX_ASSERT(o != NX_OBJ_NULL);
    const nx_obj_type_t *type = nx_obj_get_type(o);
    // Such an object is its own iterator, so iter_buf is not used and two calls on the same object
    // share one position.
    if (type->flags & NX_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return o;
    }
    if (NX_OBJ_TYPE_HAS_SLOT(type, iter)) {
        nx_getiter_fun_t getiter;
        if (type->flags & NX_TYPE_FLAG_ITER_IS_CUSTOM) {
            getiter = ((const nx_getiter_iternext_custom_t *)NX_OBJ_TYPE_GET_SLOT(type, iter))->getiter;
        } else {
            getiter = (nx_getiter_fun_t)NX_OBJ_TYPE_GET_SLOT(type, iter);
        }
        // Instance types are left out, so their getiter can be called with a NULL iter_buf. A
        // buffer given by the caller may hold the iterator itself, so it must outlive every use of
        // the returned object.
        if (iter_buf == NULL && !nx_obj_is_instance_type(type)) {
            iter_buf = nx_obj_malloc(nx_obj_iter_buf_t, NULL);
        }
        nx_obj_t iter = getiter(o, iter_buf);
        // A NULL result is not an error yet: the object may still be iterable through __getitem__.
        if (iter != NX_OBJ_NULL) {
            return iter;
        }
    }
    nx_obj_t dest[2];
    nx_load_method_maybe(o, NX_QSTR___getitem__, dest);
    if (dest[0] != NX_OBJ_NULL) {
        // Calls __getitem__ with 0, 1, 2, ... until IndexError or StopIteration.
        return nx_obj_new_getitem_iter(dest, iter_buf);
    }
    nx_raise_TypeError_varg(NX_ERROR_TEXT("'%q' object isn't iterable"), (unsigned)type->name);
}

// Calls the iternext of a type that is its own iterator.
static nx_obj_t iternext_native(const nx_obj_type_t *type, nx_obj_t o) {
    NX_STATE_THREAD(stop_iteration_arg) = NX_OBJ_NULL;
    if ((type->flags & (NX_TYPE_FLAG_ITER_IS_ITERNEXT | NX_TYPE_FLAG_ITER_IS_CUSTOM)) ==
            NX_TYPE_FLAG_ITER_IS_ITERNEXT &&
        NX_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return ((nx_iternext_fun_t)NX_OBJ_TYPE_GET_SLOT(type, iter))(o);  // the commonest kind, directly
    }
    nx_iternext_fun_t fn = type_get_iternext(type);
    if (fn == NULL) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("stream iteration is not available"));
    }
    return fn(o);
}

#define ITER_FLAGS (NX_TYPE_FLAG_ITER_IS_ITERNEXT | NX_TYPE_FLAG_ITER_IS_CUSTOM)

NX_NORETURN static void raise_not_iterator(const nx_obj_type_t *type) {
    nx_raise_TypeError_varg(NX_ERROR_TEXT("'%q' object isn't an iterator"), (unsigned)type->name);
}

// The first steps of both forms of next(): a native iterator gives its item
// into *item (true); otherwise dest receives the bound __next__ (false).
static bool iternext_native_or_method(nx_obj_t o, nx_obj_t *item, nx_obj_t *dest) {
    // Iterators can wrap other iterators and come back here at each level, so the C stack is
    // checked before going deeper.
    nx_cstack_check();
    const nx_obj_type_t *type = nx_obj_get_type(o);
    if (type->flags & ITER_FLAGS) {
        *item = iternext_native(type, o);
        return true;
    }
    nx_load_method_maybe(o, NX_QSTR___next__, dest);
    if (dest[0] == NX_OBJ_NULL) {
        raise_not_iterator(type);
    }
    return false;
}

// The end can show up in two ways: a native iterator returns NX_OBJ_STOP_ITERATION, while a
// __next__ method raises StopIteration straight through, as no handler is set. Callers have to
// cope with both.
nx_obj_t nx_iternext_allow_raise(nx_obj_t o) {
    nx_obj_t item;
    nx_obj_t dest[2];
    if (iternext_native_or_method(o, &item, dest)) {
        return item;
    }
    return nx_call_method_n_kw(0, 0, dest);
}

nx_obj_t nx_iternext(nx_obj_t o) {
    nx_obj_t item;
    nx_obj_t dest[2];
    if (iternext_native_or_method(o, &item, dest)) {
        return item;
    }
    // The handler covers only the __next__ call. Errors from native iterators and from looking up
    // __next__ happen before it and propagate as they are.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_t ret = nx_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return ret;
    }
    nx_obj_t exc = (nx_obj_t)nlr.ret_val;
    if (nx_obj_is_exception_instance(exc) && nx_obj_exception_match(exc, &nx_type_StopIteration)) {
        // The exception's value is saved in the same slot native iterators use, so callers find
        // the end and its value in one place whichever kind of iterator they had.
        NX_STATE_THREAD(stop_iteration_arg) = nx_obj_exception_get_value(exc);
        return NX_OBJ_STOP_ITERATION;
    }
    nlr_raise(exc);
}

// ---- Unpacking ----------------------------------------------------------------------------

NX_NORETURN static void raise_need_more(size_t n) {
    // n is the number of values found, not the number wanted: unpacking two values into three
    // targets reports "need more than 2".
    nx_raise_ValueError_varg(NX_ERROR_TEXT("need more than %d values to unpack"), (int)n);
}

NX_NORETURN static void raise_too_many(size_t n) {
    nx_raise_ValueError_varg(NX_ERROR_TEXT("too many values to unpack (expected %d)"), (int)n);
}

static bool get_exact_array(nx_obj_t seq, size_t *len, nx_obj_t **items) {
    // Subclasses are excluded because they may define their own __iter__, which reading the array
    // directly would bypass. The items pointer refers to the sequence's own storage, not to a
    // copy.
    if (nx_obj_is_exact_type(seq, &nx_type_tuple) || nx_obj_is_exact_type(seq, &nx_type_list)) {
        nx_obj_get_array(seq, len, items);
        return true;
    }
    return false;
}

void nx_unpack_sequence(nx_obj_t seq, size_t num, nx_obj_t *items) {
    size_t len;
    nx_obj_t *seq_items;
    if (get_exact_array(seq, &len, &seq_items)) {
        if (len < num) {
            raise_need_more(len);
        }
        if (len > num) {
            raise_too_many(num);
        }
        // With num 3 and (10, 20, 30), items becomes 30, 20, 10. The length was checked
        // beforehand, so a failed unpack on this path leaves items untouched.
        for (size_t i = 0; i < num; ++i) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable = nx_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; ++i) {
        nx_obj_t item = nx_iternext(iterable);
        if (item == NX_OBJ_STOP_ITERATION) {
            raise_need_more(i);
        }
        items[num - 1 - i] = item;
    }
    // One extra step is needed to notice surplus values. It consumes an item from the iterator,
    // but it also means an endless iterator fails after num + 1 items instead of hanging.
    if (nx_iternext(iterable) != NX_OBJ_STOP_ITERATION) {
        raise_too_many(num);
    }
}

void nx_unpack_ex(nx_obj_t seq, size_t num_in, nx_obj_t *items) {
    // items needs num_left + 1 + num_right entries, last target first. For a, *b, c, d the word is
    // 0x0201: one target on the left, two on the right. Unpacking [1, 2, 3, 4, 5] then gives
    // items[0] = 5, items[1] = 4, items[2] = [2, 3] and items[3] = 1.
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    size_t len;
    nx_obj_t *seq_items;
    if (get_exact_array(seq, &len, &seq_items)) {
        // Equality is allowed: the starred target then receives an empty list. The test also keeps
        // the subtraction for the list length below from wrapping around.
        if (len < num_left + num_right) {
            raise_need_more(len);
        }
        for (size_t i = 0; i < num_right; ++i) {
            items[i] = seq_items[len - 1 - i];
        }
        items[num_right] = nx_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; ++i) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iterable = nx_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num_left; ++i) {
        nx_obj_t item = nx_iternext(iterable);
        if (item == NX_OBJ_STOP_ITERATION) {
            raise_need_more(i);
        }
        // The first value goes to the highest index, as on the array path: with one left and two
        // right targets, i = 0 writes items[3].
        items[num_right + num_left - i] = item;
    }
    // Which values belong to the right-hand targets is known only at the end, so everything after
    // the left part is collected first. An endless iterator therefore does not finish here.
    nx_obj_t rest = nx_obj_new_list(0, NULL);
    nx_obj_t item;
    while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
        nx_obj_list_append(rest, item);
    }
    nx_obj_list_t *list = (nx_obj_list_t *)NX_OBJ_TO_PTR(rest);
    if (list->len < num_right) {
        // The left values were already taken from the iterator, so they are added to give the
        // total found.
        raise_need_more(num_left + list->len);
    }
    items[num_right] = rest;
    // The right-hand values must be copied out before the list is shortened. From 1 to 5 with one
    // left and two right targets, rest is [2, 3, 4, 5]; 5 and 4 are copied and the list shrinks to
    // [2, 3].
    for (size_t i = 0; i < num_right; ++i) {
        items[i] = list->items[list->len - 1 - i];
    }
    // Shorten the list by the trailing values (cleared so they are not kept alive).
    for (size_t i = 0; i < num_right; ++i) {
        list->items[--list->len] = NX_OBJ_NULL;
    }
}

// ---- Import helpers --------------------------------------------------------------------------

nx_obj_t nx_import_name(qstr name, nx_obj_t fromlist, nx_obj_t level) {
    // The order is that of Python's __import__: name, globals, locals, fromlist, level. Locals are
    // passed as None.
    nx_obj_t args[5] = {NX_OBJ_NEW_QSTR(name), NX_OBJ_FROM_PTR(NX_STATE_THREAD(dict_globals)), nx_const_none,
                        fromlist, level};
    // An __import__ stored in the builtins override dict takes the place of the default importer
    // and gets the same five arguments. The dict pointer can be NULL, so it is tested first.
    if (NX_STATE_VM(nx_module_builtins_override_dict) != NULL) {
        nx_map_elem_t *elem = nx_map_lookup(&NX_STATE_VM(nx_module_builtins_override_dict)->map,
                                            NX_OBJ_NEW_QSTR(NX_QSTR___import__), NX_MAP_LOOKUP);
        if (elem != NULL) {
            return nx_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return nx_builtin___import___default(5, args);
}

nx_obj_t nx_import_from(nx_obj_t module, qstr name) {
    nx_obj_t dest[2];
    // The non-raising lookup is used because a missing name is not final here: it may be a
    // submodule that has not been imported yet.
    nx_load_method_maybe(module, name, dest);
    if (dest[1] != NX_OBJ_NULL) {
        return nx_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != NX_OBJ_NULL) {
        return dest[0];
    }
    // A package: import the submodule by its dotted name.
    nx_load_method_maybe(module, NX_QSTR___path__, dest);
    if (dest[0] != NX_OBJ_NULL) {
        nx_obj_t pkg_name = nx_load_attr(module, NX_QSTR___name__);
        size_t pkg_len;
        const char *pkg = nx_obj_str_get_data(pkg_name, &pkg_len);
        size_t name_len;
        const char *sub = qstr_data(name, &name_len);
        vstr_t vstr;
        // Room for both parts, the dot and one spare byte: "a.b" and "c" ask for 3 + 1 + 2 = 6
        // bytes to build the five characters of "a.b.c".
        vstr_init(&vstr, nx_size_add(nx_size_add(pkg_len, name_len), 2));
        vstr_add_strn(&vstr, pkg, pkg_len);
        vstr_add_strn(&vstr, ".", 1);
        vstr_add_strn(&vstr, sub, name_len);
        // The qstr has to be made before vstr_clear gives up the buffer the characters are in.
        qstr dotted = qstr_from_strn(vstr.buf, vstr.len);
        vstr_clear(&vstr);
        // A fromlist other than None makes the import return the submodule itself rather than the
        // top-level package. Level 0 makes it absolute, which fits the full dotted name.
        return nx_import_name(dotted, nx_const_true, NX_OBJ_NEW_SMALL_INT(0));
    }
    nlr_raise(nx_obj_new_exception_msg_varg(&nx_type_ImportError, NX_ERROR_TEXT("can't import name %q"),
                                            (unsigned)name));
}

void nx_import_all(nx_obj_t module) {
    nx_obj_t dict = nx_load_attr(module, NX_QSTR___dict__);
    nx_map_t *map = &((nx_obj_dict_t *)NX_OBJ_TO_PTR(dict))->map;
    // The loop runs over all allocated slots, not the number of entries, because filled slots may
    // have gaps between them.
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!nx_map_slot_is_filled(map, i)) {
            continue;
        }
        nx_obj_t key = map->table[i].key;
        size_t len;
        const char *s = nx_obj_str_get_data(key, &len);
        // Names with a leading underscore are not imported, and __all__ is not consulted. The
        // length test keeps an empty key from being indexed.
        if (len > 0 && s[0] == '_') {
            continue;
        }
        // Keys may be qstrs or ordinary string objects, while nx_store_name takes only a qstr.
        qstr q = nx_obj_is_qstr(key) ? NX_OBJ_QSTR_VALUE(key) : nx_obj_str_get_qstr(key);
        nx_store_name(q, map->table[i].value);
    }
}

// ---- Resuming and raising -----------------------------------------------------------------------

nx_vm_return_kind_t nx_resume(nx_obj_t self_in, nx_obj_t send_value, nx_obj_t throw_value, nx_obj_t *ret_val) {
    NX_ASSERT((send_value != NX_OBJ_NULL) != (throw_value != NX_OBJ_NULL));
    // Generators report their outcome through the return kind. The method calls further down run
    // without a handler, so an exception they raise, StopIteration included, jumps past this
    // function instead of becoming NX_VM_RETURN_EXCEPTION.
    if (nx_obj_is_gen_instance(self_in)) {
        return nx_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    // Generator instances resume through their own protocol once they exist;
    // until then they are iterators like any other.
    if (send_value == nx_const_none && (type->flags & ITER_FLAGS)) {
        nx_obj_t ret = iternext_native(type, self_in);
        if (ret != NX_OBJ_STOP_ITERATION) {
            *ret_val = ret;
            return NX_VM_RETURN_YIELD;
        }
        // The end of a native iterator is a normal return. iternext_native cleared the slot
        // beforehand, so NX_OBJ_NULL here truly means no value and becomes None.
        nx_obj_t value = NX_STATE_THREAD(stop_iteration_arg);
        *ret_val = value == NX_OBJ_NULL ? nx_const_none : value;
        return NX_VM_RETURN_NORMAL;
    }
    // The third word is for the single argument of send or throw, which must directly follow
    // method and self for nx_call_method_n_kw.
    nx_obj_t dest[3];
    // Sending None is the same as next(), so __next__ is preferred. An object without it falls
    // through to send.
    if (send_value == nx_const_none) {
        nx_load_method_maybe(self_in, NX_QSTR___next__, dest);
        if (dest[0] != NX_OBJ_NULL) {
            *ret_val = nx_call_method_n_kw(0, 0, dest);
            return NX_VM_RETURN_YIELD;
        }
    }
    if (send_value != NX_OBJ_NULL) {
        // Here the raising lookup is used: an object without send cannot accept a value, and the
        // AttributeError goes to the caller.
        nx_load_method(self_in, NX_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = nx_call_method_n_kw(1, 0, dest);
        return NX_VM_RETURN_YIELD;
    }
    // From here on throw_value is the one that is set. GeneratorExit asks the iterator to finish,
    // so close is tried and counts as a normal return, while throw may produce another item.
    if (nx_obj_exception_match(throw_value, &nx_type_GeneratorExit)) {
        nx_load_method_maybe(self_in, NX_QSTR_close, dest);
        if (dest[0] != NX_OBJ_NULL) {
            *ret_val = nx_call_method_n_kw(0, 0, dest);
            return NX_VM_RETURN_NORMAL;
        }
    } else {
        nx_load_method_maybe(self_in, NX_QSTR_throw, dest);
        if (dest[0] != NX_OBJ_NULL) {
            dest[2] = throw_value;
            *ret_val = nx_call_method_n_kw(1, 0, dest);
            return NX_VM_RETURN_YIELD;
        }
    }
    // With no close or throw method the exception goes back to the caller. StopIteration is
    // replaced by RuntimeError so that it cannot be mistaken for an ordinary end of iteration.
    if (nx_obj_exception_match(throw_value, &nx_type_StopIteration)) {
        *ret_val = nx_obj_new_exception_msg(&nx_type_RuntimeError, NX_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = nx_make_raise_obj(throw_value);
    }
    return NX_VM_RETURN_EXCEPTION;
}

nx_obj_t nx_make_raise_obj(nx_obj_t o) {
    if (nx_obj_is_exception_type(o)) {
        // A bare class is instantiated without arguments. This runs its constructor, which can
        // itself raise.
        return nx_call_function_n_kw(o, 0, 0, NULL);
    }
    if (nx_obj_is_exception_instance(o)) {
        return o;
    }
    // The TypeError is returned, not raised, so callers handle it just like the exception they
    // asked for.
    return nx_obj_new_exception_msg(&nx_type_TypeError, NX_ERROR_TEXT("exceptions must derive from BaseException"));
}

