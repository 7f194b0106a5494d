// The type of types, object, NoneType, bool and the singletons; user classes
// built by type(name, bases, dict) with their instances; staticmethod,
// classmethod and property; the subclass tests.
#include "py/objtype.h"

#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Special-method names of the operators ------------------------------------------------

#define OPQ(q) ((uint8_t)(q))
// Gives the object model its classes: type creates them, their instances delegate operations to
// them, and the subclass tests walk their parent links. Operators, calls and attribute accesses on
// an instance share one search, nx_obj_class_lookup, which finds a Python-level member or answers
// with a sentinel, meaning that a native base does the work on its own sub-object. That sub-object
// starts as a marker and is built while the instance is initialised. Class creation computes a
// flag for special accessors, which lets plain attribute access skip the property and descriptor
// steps.
static_assert(NX_QSTR___rpow__ < 256 && NX_QSTR___complex__ < 256 && NX_QSTR___contains__ < 256 &&
                  NX_QSTR___matmul__ < 256 && NX_QSTR___rmatmul__ < 256 && NX_QSTR___iadd__ < 256 &&
                  NX_QSTR___isub__ < 256 && NX_QSTR___divmod__ < 256 && NX_QSTR_ < 256,
              "operator method names live in the first 256 interned strings");

// Indexed by the unary operator, so the order must follow the operator numbering. NX_QSTR_ marks
// an operator without a method name of its own; the lookup still runs for it, because a native
// base may answer through its slot.
const uint8_t nx_unary_op_method_name[NX_UNARY_OP_NUM_RUNTIME] = {
    OPQ(NX_QSTR___pos__),   OPQ(NX_QSTR___neg__),   OPQ(NX_QSTR___invert__), OPQ(NX_QSTR_),
    OPQ(NX_QSTR___bool__),  OPQ(NX_QSTR___len__),   OPQ(NX_QSTR___hash__),   OPQ(NX_QSTR___abs__),
    OPQ(NX_QSTR___int__),   OPQ(NX_QSTR___float__), OPQ(NX_QSTR___complex__), OPQ(NX_QSTR_),
};

// Indexed by the binary operator. The plain operators start at entry 22 with __or__ and the
// reflected ones at 37 with __ror__, in the same order. Taking away 15 therefore turns a reflected
// operator into the plain one, such as __radd__ at 42 into __add__ at 27; the code below depends
// on this.
const uint8_t nx_binary_op_method_name[NX_BINARY_OP_REVERSE_POWER + 1] = {
    // Comparisons, IN, IS, EXCEPTION_MATCH.
    OPQ(NX_QSTR___lt__), OPQ(NX_QSTR___gt__), OPQ(NX_QSTR___eq__), OPQ(NX_QSTR___le__), OPQ(NX_QSTR___ge__),
    OPQ(NX_QSTR___ne__), OPQ(NX_QSTR_), OPQ(NX_QSTR_), OPQ(NX_QSTR_),
    // In-place operators: only += and -= have their own methods.
    OPQ(NX_QSTR_), OPQ(NX_QSTR_), OPQ(NX_QSTR_), OPQ(NX_QSTR_), OPQ(NX_QSTR_), OPQ(NX_QSTR___iadd__),
    OPQ(NX_QSTR___isub__), OPQ(NX_QSTR_), OPQ(NX_QSTR_), OPQ(NX_QSTR_), OPQ(NX_QSTR_), OPQ(NX_QSTR_),
    OPQ(NX_QSTR_),
    // Plain operators.
    OPQ(NX_QSTR___or__), OPQ(NX_QSTR___xor__), OPQ(NX_QSTR___and__), OPQ(NX_QSTR___lshift__),
    OPQ(NX_QSTR___rshift__), OPQ(NX_QSTR___add__), OPQ(NX_QSTR___sub__), OPQ(NX_QSTR___mul__),
    OPQ(NX_QSTR___matmul__), OPQ(NX_QSTR___floordiv__), OPQ(NX_QSTR___truediv__), OPQ(NX_QSTR___mod__),
    OPQ(NX_QSTR___pow__), OPQ(NX_QSTR___divmod__), OPQ(NX_QSTR___contains__),
    // Reflected operators.
    OPQ(NX_QSTR___ror__), OPQ(NX_QSTR___rxor__), OPQ(NX_QSTR___rand__), OPQ(NX_QSTR___rlshift__),
    OPQ(NX_QSTR___rrshift__), OPQ(NX_QSTR___radd__), OPQ(NX_QSTR___rsub__), OPQ(NX_QSTR___rmul__),
    OPQ(NX_QSTR___rmatmul__), OPQ(NX_QSTR___rfloordiv__), OPQ(NX_QSTR___rtruediv__), OPQ(NX_QSTR___rmod__),
    OPQ(NX_QSTR___rpow__),
};

// ---- Helpers ------------------------------------------------------------------------------

static inline bool is_type_obj(nx_const_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_type);
}

// A read-only copy of a map, as a dict.
static nx_obj_t fixed_dict_copy(const nx_map_t *map) {
    // The copy is filled first and marked fixed at the end, since a fixed map is not meant to take
    // new entries. It is a snapshot: later changes to the instance or class do not show in it. The
    // scan covers alloc slots and not used, because the filled slots need not be adjacent.
    nx_obj_t d = nx_obj_new_dict(map->used);
    if (map->is_ordered && !map->is_fixed) {
        // The copy of an OrderedDict keeps its order.
        ((nx_obj_dict_t *)NX_OBJ_TO_PTR(d))->base.type = &nx_type_ordereddict;
        ((nx_obj_dict_t *)NX_OBJ_TO_PTR(d))->map.is_ordered = 1;
    }
    for (size_t i = 0; i < map->alloc; ++i) {
        if (nx_map_slot_is_filled(map, i)) {
            nx_obj_dict_store(d, map->table[i].key, map->table[i].value);
        }
    }
    ((nx_obj_dict_t *)NX_OBJ_TO_PTR(d))->map.is_fixed = 1;
    return d;
}

NX_NORETURN static void raise_type_error_no_msg(void) {
    nx_raise_msg(&nx_type_TypeError, NULL);
}

// ---- Subclass tests ------------------------------------------------------------------------

bool nx_obj_is_subclass_fast(nx_const_obj_t object, nx_const_obj_t classinfo) {
    while (true) {
        if (object == classinfo) {
            return true;
        }
        if (!is_type_obj(object)) {
            return false;
        }
        const nx_obj_type_t *t = (const nx_obj_type_t *)object;
        if (!NX_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        const void *parent = NX_OBJ_TYPE_GET_SLOT(t, parent);
        if (parent == NULL) {
            return false;
        }
        if (nx_obj_is_exact_type(parent, &nx_type_tuple)) {
            const nx_obj_tuple_t *bases = (const nx_obj_tuple_t *)parent;
            if (bases->len == 0) {
                return false;
            }
            // Every base but the last is searched by recursion: a deep chain of
            // multiple bases must not overrun the machine stack.
            nx_cstack_check();
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                if (nx_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = parent;
        }
    }
}

nx_obj_t nx_obj_is_subclass(nx_obj_t object, nx_obj_t classinfo) {
    size_t len;
    nx_obj_t *items;
    if (is_type_obj(classinfo)) {
        len = 1;
        items = &classinfo;
    } else if (nx_obj_is_exact_type(classinfo, &nx_type_tuple)) {
        nx_obj_get_array(classinfo, &len, &items);
    } else {
        nx_raise_TypeError(NX_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; ++i) {
        // object is accepted by identity, because the parent links need not lead to it. An entry
        // of the tuple that is not a class matches nothing and raises no error, and a nested tuple
        // is not opened.
        if (items[i] == NX_OBJ_FROM_PTR(&nx_type_object) || nx_obj_is_subclass_fast(object, items[i])) {
            return nx_const_true;
        }
    }
    return nx_const_false;
}

nx_obj_t nx_builtin_issubclass(nx_obj_t object, nx_obj_t classinfo) {
    if (!is_type_obj(object)) {
        nx_raise_TypeError(NX_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return nx_obj_is_subclass(object, classinfo);
}

// The type of the object is what gets tested, so a class passed as object counts as an instance of
// type.
nx_obj_t nx_builtin_isinstance(nx_obj_t object, nx_obj_t classinfo) {
    return nx_obj_is_subclass(NX_OBJ_FROM_PTR(nx_obj_get_type(object)), classinfo);
}

NX_DEFINE_CONST_FUN_OBJ_2(nx_builtin_issubclass_obj, nx_builtin_issubclass);
NX_DEFINE_CONST_FUN_OBJ_2(nx_builtin_isinstance_obj, nx_builtin_isinstance);

// ---- Class search ---------------------------------------------------------------------------

#define SLOT_OFFSET(f) (NX_OBJ_TYPE_OFFSETOF_SLOT(f))

static nx_obj_t native_marker(void);

void nx_obj_class_lookup(class_lookup_data *lookup, const nx_obj_type_t *type) {
    NX_ASSERT(lookup->dest[0] == NX_OBJ_NULL);
    while (true) {
        if (lookup->slot_offset != 0 && nx_obj_is_native_type(type)) {
            uint8_t index = *((const uint8_t *)type + lookup->slot_offset);
            if (index != 0 ||
                (lookup->slot_offset == SLOT_OFFSET(iter) &&
                 (type->flags & (NX_TYPE_FLAG_ITER_IS_ITERNEXT | NX_TYPE_FLAG_ITER_IS_CUSTOM)))) {
                lookup->dest[0] = NX_OBJ_SENTINEL;
                return;
            }
        }
        if (NX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            const nx_obj_dict_t *locals = NX_OBJ_TYPE_GET_SLOT(type, locals_dict);
            NX_ASSERT(nx_obj_is_dict_or_ordereddict(NX_OBJ_FROM_PTR(locals)));
            nx_map_elem_t *elem =
                nx_map_lookup((nx_map_t *)&locals->map, NX_OBJ_NEW_QSTR(lookup->attr), NX_MAP_LOOKUP);
            if (elem != NULL) {
                nx_obj_t member = elem->value;
                if (lookup->is_type) {
                    if (nx_obj_is_exact_type(member, &nx_type_classmethod)) {
                        // Bound to the class the lookup started on, not the one holding it.
                        lookup->dest[0] = ((nx_obj_static_class_method_t *)NX_OBJ_TO_PTR(member))->fun;
                        lookup->dest[1] = lookup->obj;
                    } else {
                        nx_convert_member_lookup(NX_OBJ_NULL, type, member, lookup->dest);
                    }
                } else if (nx_obj_is_exact_type(member, &nx_type_property)) {
                    lookup->dest[0] = member;
                } else {
                    nx_convert_member_lookup(lookup->obj, type, member, lookup->dest);
                }
                return;
            }
        }
        if (lookup->obj != NX_OBJ_NULL && !lookup->is_type && nx_obj_is_native_type(type) &&
            type != &nx_type_object) {
            // A native base: ask the native sub-object (unless it is still the
            // marker: its type's table was searched just above).
            nx_obj_instance_t *inst = (nx_obj_instance_t *)NX_OBJ_TO_PTR(lookup->obj);
            if (inst->subobj[0] != native_marker()) {
                nx_load_method_maybe(inst->subobj[0], lookup->attr, lookup->dest);
                if (lookup->dest[0] != NX_OBJ_NULL) {
                    return;
                }
            }
        }
        if (!NX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = NX_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent == NULL) {
            return;
        }
        if (nx_obj_is_exact_type(parent, &nx_type_tuple)) {
            const nx_obj_tuple_t *bases = (const nx_obj_tuple_t *)parent;
            if (bases->len == 0) {
                return;
            }
            nx_cstack_check();
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                if (bases->items[i] == NX_OBJ_FROM_PTR(&nx_type_object)) {
                    continue;
                }
                NX_ASSERT(is_type_obj(bases->items[i]));
                nx_obj_class_lookup(lookup, (const nx_obj_type_t *)NX_OBJ_TO_PTR(bases->items[i]));
                if (lookup->dest[0] != NX_OBJ_NULL) {
                    return;
                }
            }
            NX_ASSERT(is_type_obj(bases->items[bases->len - 1]));
            type = (const nx_obj_type_t *)NX_OBJ_TO_PTR(bases->items[bases->len - 1]);
        } else {
            type = (const nx_obj_type_t *)parent;
        }
        if (type == &nx_type_object) {
            return;
        }
    }
}

static void class_lookup_start(nx_obj_t obj, qstr attr, size_t slot_offset, nx_obj_t *dest, bool is_type,
                               const nx_obj_type_t *type) {
    // Both result slots are cleared first: nx_obj_class_lookup requires it for dest[0], and
    // callers read a NULL in dest[1] as not bound.
    class_lookup_data lookup = {obj, attr, slot_offset, dest, is_type};
    dest[0] = NX_OBJ_NULL;
    dest[1] = NX_OBJ_NULL;
    nx_obj_class_lookup(&lookup, type);
}

// Number of native bases (object excluded) reached from type; the last one
// found goes to *last.
static size_t instance_count_native_bases(const nx_obj_type_t *type, const nx_obj_type_t **last) {
    size_t count = 0;
    while (true) {
        if (type == &nx_type_object) {
            return count;
        }
        if (nx_obj_is_native_type(type)) {
            *last = type;
            return count + 1;
        }
        if (!NX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return count;
        }
        const void *parent = NX_OBJ_TYPE_GET_SLOT(type, parent);
        if (nx_obj_is_exact_type(parent, &nx_type_tuple)) {
            const nx_obj_tuple_t *bases = (const nx_obj_tuple_t *)parent;
            nx_cstack_check();
            for (size_t i = 0; i < bases->len; ++i) {
                NX_ASSERT(is_type_obj(bases->items[i]));
                count += instance_count_native_bases((const nx_obj_type_t *)NX_OBJ_TO_PTR(bases->items[i]), last);
            }
            return count;
        }
        type = (const nx_obj_type_t *)parent;
    }
}

// ---- Instances --------------------------------------------------------------------------------

static nx_obj_t native_base_init_wrapper(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args);
// This object has two jobs. It is the callable that super().__init__ resolves to when a native
// base is reached, and its address in subobj[0] marks a native part that has not been built.
NX_DEFINE_CONST_FUN_OBJ_KW(nx_native_base_init_wrapper_obj, 1, native_base_init_wrapper);
#define NATIVE_MARKER (NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj))

static nx_obj_t native_marker(void) {
    return NATIVE_MARKER;
}

// Makes a bare instance without running __init__. The record has a subobj slot only if the class
// has a native base, so without one subobj[0] must not be touched. The marker stays there until
// the constructor of the native base has run. The assertion holds because nx_obj_new_type refuses
// a class with more than one native base.
nx_obj_t nx_obj_new_instance(const nx_obj_type_t *cls, const nx_obj_type_t **native_base) {
    *native_base = NULL;
    size_t num_native = instance_count_native_bases(cls, native_base);
    NX_ASSERT(num_native < 2);
    nx_obj_instance_t *o = (nx_obj_instance_t *)nx_obj_malloc_helper(
        nx_size_mul_add(sizeof(nx_obj_t), num_native, offsetof(nx_obj_instance_t, subobj)), cls);
    nx_map_init(&o->members, 0);
    if (num_native != 0) {
        o->subobj[0] = NATIVE_MARKER;
    }
    return NX_OBJ_FROM_PTR(o);
}

// super().__init__(...) reaching a native base: builds the native part now.
static nx_obj_t native_base_init_wrapper(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    nx_obj_t self_in = args[0];
    if (!nx_obj_is_instance_type(nx_obj_get_type(self_in))) {
        nx_raise_TypeError(NX_ERROR_TEXT("arg must be user-type"));
    }
    nx_obj_instance_t *self = (nx_obj_instance_t *)NX_OBJ_TO_PTR(self_in);
    const nx_obj_type_t *native_base = NULL;
    instance_count_native_bases(self->base.type, &native_base);
    // Without a native base the record has no subobj slot, so the store below would write past its
    // end.
    if (native_base == NULL) {
        return nx_const_none;
    }
    // The keyword pairs follow the positional values in the caller's array.
    NX_ASSERT(kw_args->used == 0 || kw_args->table == (nx_map_elem_t *)(args + n_args));
    // self is left out by args + 1 and n_args - 1. For self, 5 and one keyword, n_args is 2 and
    // the native constructor gets one positional value and one pair, read from the same array. A
    // second call replaces the native part built by the first.
    self->subobj[0] = NX_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, kw_args->used, args + 1);
    return nx_const_none;
}

void nx_obj_assert_native_inited(nx_obj_t native_object) {
    if (native_object == NATIVE_MARKER) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// Returns the object itself on an exact type match, the native part for a suitable instance, and
// NX_OBJ_NULL otherwise; a part that is not built yet raises. The part may be of a type derived
// from native_type: for a class derived from a named tuple, a cast to tuple gives the named-tuple
// record. A native object of a derived type gets NX_OBJ_NULL.
nx_obj_t nx_obj_cast_to_native_base(nx_obj_t self_in, nx_const_obj_t native_type) {
    const nx_obj_type_t *self_type = nx_obj_get_type(self_in);
    if (self_type == native_type) {
        return self_in;
    }
    if (!nx_obj_is_instance_type(self_type)) {
        return NX_OBJ_NULL;
    }
    // Only an instance that has a native part can answer, and only for a
    // native base that derives from native_type (object has no part).
    const nx_obj_type_t *native_base = NULL;
    // The count is tested first, because native_base is still NULL when it is 0.
    if (instance_count_native_bases(self_type, &native_base) == 0 ||
        !nx_obj_is_subclass_fast(NX_OBJ_FROM_PTR(native_base), native_type)) {
        return NX_OBJ_NULL;
    }
    nx_obj_t sub = ((nx_obj_instance_t *)NX_OBJ_TO_PTR(self_in))->subobj[0];
    nx_obj_assert_native_inited(sub);
    return sub;
}

// The native part of o when o is an instance of a class derived from
// native_type and that part has been built; NX_OBJ_NULL otherwise.
static nx_obj_t built_native_part_maybe(nx_obj_t o, const nx_obj_type_t *native_type) {
    if (!nx_obj_is_obj(o) || !nx_obj_is_instance_type(nx_obj_get_type(o))) {
        return NX_OBJ_NULL;
    }
    const nx_obj_type_t *native_base = NULL;
    if (instance_count_native_bases(nx_obj_get_type(o), &native_base) == 0 ||
        !nx_obj_is_subclass_fast(NX_OBJ_FROM_PTR(native_base), NX_OBJ_FROM_PTR(native_type))) {
        return NX_OBJ_NULL;
    }
    nx_obj_t sub = ((nx_obj_instance_t *)NX_OBJ_TO_PTR(o))->subobj[0];
    return sub == NATIVE_MARKER ? NX_OBJ_NULL : sub;
}

// int is tried before float. An object with neither part comes back unchanged, so a caller can
// pass it through here without testing it first.
nx_obj_t nx_obj_native_number(nx_obj_t o) {
    nx_obj_t native = built_native_part_maybe(o, &nx_type_int);
    if (native == NX_OBJ_NULL) {
        native = built_native_part_maybe(o, &nx_type_float);
    }
    return native != NX_OBJ_NULL ? native : o;
}

// The built native part of an instance whose class search answered with the
// sentinel (a native base has the slot).
static nx_obj_t instance_subobj(nx_obj_t self_in) {
    nx_obj_t sub = ((nx_obj_instance_t *)NX_OBJ_TO_PTR(self_in))->subobj[0];
    nx_obj_assert_native_inited(sub);
    return sub;
}

// Calls the special method a class search found. What it finds may be
// anything callable, also an instance that comes back here without passing
// through a bytecode call: the machine stack is checked on the way in.
static nx_obj_t call_found(nx_obj_t *dest, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_cstack_check();
    if (dest[1] != NX_OBJ_NULL) {
        return nx_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
    }
    return nx_call_function_n_kw(dest[0], n_args, n_kw, args);
}

// The class search of attr when type's bases form a chain of user classes
// with one base each, ending at object or at a class without bases: true,
// with *member the value the first class holding attr has and *owner, *slot
// where (null when none of them does). False when the search meets
// anything else (several bases, a native class other than object), which
// the general search decides. The tables it searches become watched.
static bool user_chain_search(const nx_obj_type_t *type, qstr attr, nx_obj_t *member, nx_map_t **owner, size_t *slot) {
    nx_obj_t key = NX_OBJ_NEW_QSTR(attr);
    *member = NX_OBJ_NULL;
    *owner = NULL;
    while (type != &nx_type_object) {
        if (!nx_obj_is_instance_type(type) || !NX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            return false;
        }
        nx_map_t *locals = &((nx_obj_dict_t *)NX_OBJ_TYPE_GET_SLOT(type, locals_dict))->map;
        if (!locals->is_watched && !locals->is_fixed) {
            // From now on a key added to this table moves the epoch on.
            locals->is_watched = 1;
            nx_global_names_changed();
        }
        nx_map_elem_t *elem = nx_map_lookup(locals, key, NX_MAP_LOOKUP);
        if (elem != NULL) {
            *member = elem->value;
            *owner = locals;
            *slot = (size_t)(elem - locals->table);
            return true;
        }
        const void *parent = NX_OBJ_TYPE_GET_SLOT_OR_NULL(type, parent);
        if (parent == NULL) {
            return true;
        }
        if (nx_obj_is_exact_type(NX_OBJ_FROM_PTR(parent), &nx_type_tuple)) {
            return false;
        }
        type = (const nx_obj_type_t *)parent;
    }
    return true;
}

// user_chain_search through the class-member cache. An entry is made only
// when every table of the chain is watched (a fixed one never changes), so
// no class before the one holding attr can have gained it while the epoch
// stands; the owner's slot is checked to still hold attr and its value is
// read afresh. Making a class moves the epoch on, so an entry for a freed
// class never answers for a new one at its address.
bool nx_obj_user_chain_lookup(const nx_obj_type_t *type, qstr attr, nx_obj_t *member) {
    nx_class_member_cache_entry_t *entry =
        &NX_STATE_VM(class_member_cache)[(((uintptr_t)type >> 4) ^ attr) & (NIMBEX_OPT_CLASS_MEMBER_CACHE_SIZE - 1)];
    if (entry->type == type && entry->attr == attr && entry->epoch == NX_STATE_VM(global_name_epoch)) {
        if (entry->owner == NULL) {
            *member = NX_OBJ_NULL;
            return true;
        }
        if (entry->slot < entry->owner->alloc && entry->owner->table[entry->slot].key == NX_OBJ_NEW_QSTR(attr)) {
            *member = entry->owner->table[entry->slot].value;
            return true;
        }
    }
    nx_map_t *owner;
    size_t slot = 0;
    if (!user_chain_search(type, attr, member, &owner, &slot)) {
        return false;
    }
    entry->type = type;
    entry->attr = attr;
    entry->epoch = NX_STATE_VM(global_name_epoch);
    entry->owner = owner;
    entry->slot = slot;
    return true;
}

nx_obj_t nx_obj_instance_make_new(const nx_obj_type_t *self, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    // A __new__ may be anything callable, the class itself included.
    nx_cstack_check();
    nx_obj_t dest[3];
    const nx_obj_type_t *native_base = NULL;
    nx_obj_t o;
    nx_obj_t member;
    if (nx_obj_user_chain_lookup(self, NX_QSTR___new__, &member) && member == NX_OBJ_NULL) {
        // No __new__ before object's own make_new (or none at all): what the
        // general search finds then, without searching object's table.
        o = nx_obj_new_instance(self, &native_base);
    } else {
        class_lookup_start(NX_OBJ_NULL, NX_QSTR___new__, SLOT_OFFSET(make_new), dest, false, self);
        if (dest[0] != NX_OBJ_NULL && dest[0] != NX_OBJ_SENTINEL) {
            // A Python-level __new__: called with the class first.
            size_t n_words = nx_size_mul_add(2, n_kw, n_args);
            nx_obj_t cls = NX_OBJ_FROM_PTR(self);
            if (n_words == 0) {
                o = nx_call_function_n_kw(dest[0], 1, 0, &cls);
            } else {
                nx_obj_t *args2 = m_new(nx_obj_t, nx_size_add(n_words, 1));
                args2[0] = cls;
                memcpy(args2 + 1, args, n_words * sizeof(nx_obj_t));
                o = nx_call_function_n_kw(dest[0], n_args + 1, n_kw, args2);
                m_free(args2);
            }
            if (nx_obj_get_type(o) != self) {
                return o;
            }
            instance_count_native_bases(self, &native_base);
        } else {
            o = nx_obj_new_instance(self, &native_base);
        }
    }
    if (nx_obj_user_chain_lookup(self, NX_QSTR___init__, &member) && nx_obj_is_exact_type(member, &nx_type_fun_bc)) {
        // A bytecode __init__ in a user class: bound as the member conversion binds it.
        dest[0] = member;
        dest[1] = o;
    } else {
        class_lookup_start(o, NX_QSTR___init__, 0, dest, false, self);
    }
    if (dest[0] != NX_OBJ_NULL) {
        nx_obj_t ret = call_found(dest, n_args, n_kw, args);
        if (ret != nx_const_none) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("__init__() should return None, not '%s'"),
                                    nx_obj_get_type_str(ret));
        }
    }
    if (native_base != NULL && ((nx_obj_instance_t *)NX_OBJ_TO_PTR(o))->subobj[0] == NATIVE_MARKER) {
        ((nx_obj_instance_t *)NX_OBJ_TO_PTR(o))->subobj[0] =
            NX_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return o;
}

static void instance_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    nx_print_kind_t base_kind = (nx_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    qstr meth = base_kind == PRINT_STR ? NX_QSTR___str__ : NX_QSTR___repr__;
    nx_obj_t dest[2];
    class_lookup_start(self_in, meth, SLOT_OFFSET(print), dest, false, type);
    // str falls back to __repr__, while repr does not fall back to __str__. The offset 0 makes
    // this second search go by name only, since the first has already shown that no native base
    // has a print slot.
    if (dest[0] == NX_OBJ_NULL && base_kind == PRINT_STR) {
        class_lookup_start(self_in, NX_QSTR___repr__, 0, dest, false, type);
    }
    if (dest[0] == NX_OBJ_SENTINEL) {
        nx_obj_t sub = instance_subobj(self_in);
        // The native exception knows only its own type, so the name of the Python class is written
        // here for repr, and the added flag tells the printer that it works for a subclass.
        if (nx_obj_is_native_exception_instance(sub)) {
            if (base_kind != PRINT_STR) {
                nx_print_str(print, qstr_str(type->name));
            }
            kind = (nx_print_kind_t)(kind | PRINT_EXC_SUBCLASS);
        }
        nx_obj_print_helper(print, sub, kind);
        return;
    }
    if (dest[0] != NX_OBJ_NULL) {
        nx_obj_t r = call_found(dest, 0, 0, NULL);
        // The method has already produced the finished text. Printing it as repr would put quotes
        // around it.
        nx_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    nx_printf(print, "<%q object at %p>", (unsigned)type->name, NX_OBJ_TO_PTR(self_in));
}

nx_obj_t nx_obj_instance_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    // An instance may be its own class's __call__.
    nx_cstack_check();
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    nx_obj_t dest[2];
    class_lookup_start(self_in, NX_QSTR___call__, SLOT_OFFSET(call), dest, false, type);
    if (dest[0] == NX_OBJ_NULL) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("'%q' object isn't callable"), (unsigned)type->name);
    }
    if (dest[0] == NX_OBJ_SENTINEL) {
        return nx_call_function_n_kw(instance_subobj(self_in), n_args, n_kw, args);
    }
    return call_found(dest, n_args, n_kw, args);
}

// Runs the same search as nx_obj_instance_call without calling. The sentinel, a native base with a
// call slot, counts as callable too.
bool nx_obj_instance_is_callable(nx_obj_t self_in) {
    nx_obj_t dest[2];
    class_lookup_start(self_in, NX_QSTR___call__, SLOT_OFFSET(call), dest, false, nx_obj_get_type(self_in));
    return dest[0] != NX_OBJ_NULL;
}

static nx_obj_t instance_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    qstr meth = nx_unary_op_method_name[op];
    nx_obj_t dest[2];
    class_lookup_start(self_in, meth, SLOT_OFFSET(unary_op), dest, false, type);
    // A native base with a unary_op slot was met before a Python-level method, so the operation
    // runs on the native part. An unbuilt part raises in instance_subobj.
    if (dest[0] == NX_OBJ_SENTINEL) {
        nx_obj_t sub = instance_subobj(self_in);
        const nx_obj_type_t *sub_type = nx_obj_get_type(sub);
        return NX_OBJ_TYPE_HAS_SLOT(sub_type, unary_op) ? NX_OBJ_TYPE_GET_SLOT(sub_type, unary_op)(op, sub)
                                                        : NX_OBJ_NULL;
    }
    if (dest[0] != NX_OBJ_NULL) {
        nx_obj_t r = call_found(dest, 0, 0, NULL);
        // The method may return an object of another kind, so the result is checked according to
        // the operator: a hash is cut to a machine integer, an integer conversion must give an
        // int, a truth test a real bool, and a length a number that is not negative.
        switch (op) {
            case NX_UNARY_OP_HASH:
                return NX_OBJ_NEW_SMALL_INT(nx_obj_get_int_truncated(r));
            case NX_UNARY_OP_INT_MAYBE:
                if (!nx_obj_is_int(r)) {
                    raise_type_error_no_msg();
                }
                return r;
            case NX_UNARY_OP_BOOL:
                if (!nx_obj_is_bool(r)) {
                    nx_raise_TypeError_varg(NX_ERROR_TEXT("__bool__ should return bool, returned %s"),
                                            nx_obj_get_type_str(r));
                }
                return r;
            case NX_UNARY_OP_LEN:
                if (!nx_obj_is_int(r) || nx_obj_is_bool(r)) {
                    if (!nx_obj_is_bool(r)) {
                        nx_raise_TypeError_varg(NX_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                                nx_obj_get_type_str(r));
                    }
                    // A bool is an int: False and True are lengths 0 and 1.
                    return NX_OBJ_NEW_SMALL_INT(r == nx_const_true);
                }
                if (nx_obj_get_int(r) < 0) {
                    nx_raise_ValueError(NX_ERROR_TEXT("__len__() should return >= 0"));
                }
                return r;
            default:
                return r;
        }
    }
    // Equal objects must have equal hashes. Without __hash__ the identity of the object serves as
    // its hash, but only if the class has no __eq__, since a custom equality may match distinct
    // objects. With __eq__ alone the answer is NX_OBJ_NULL, meaning not supported.
    if (op == NX_UNARY_OP_HASH) {
        class_lookup_start(self_in, NX_QSTR___eq__, 0, dest, false, type);
        if (dest[0] == NX_OBJ_NULL) {
            return NX_OBJ_NEW_SMALL_INT((nx_int_t)NX_OBJ_WORD(self_in));
        }
    }
    return NX_OBJ_NULL;
}

static nx_obj_t instance_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    if (op > NX_BINARY_OP_REVERSE_POWER) {
        return NX_OBJ_NULL;
    }
    const nx_obj_type_t *type = nx_obj_get_type(lhs_in);
    qstr meth = nx_binary_op_method_name[op];
    nx_obj_t dest[3];
    nx_obj_t member;
    if (nx_obj_user_chain_lookup(type, meth, &member) && nx_obj_is_exact_type(member, &nx_type_fun_bc)) {
        // A bytecode method along single user bases: bound as the search binds it.
        dest[0] = member;
        dest[1] = lhs_in;
    } else {
        class_lookup_start(lhs_in, meth, SLOT_OFFSET(binary_op), dest, false, type);
    }
    if (dest[0] == NX_OBJ_SENTINEL) {
        nx_obj_t sub = instance_subobj(lhs_in);
        const nx_obj_type_t *sub_type = nx_obj_get_type(sub);
        if (!NX_OBJ_TYPE_HAS_SLOT(sub_type, binary_op)) {
            return NX_OBJ_NULL;
        }
        nx_binary_op_fun_t native_op = NX_OBJ_TYPE_GET_SLOT(sub_type, binary_op);
        // The native slot knows only its own records: a right operand that is
        // an instance of a class derived from the same native type takes part
        // through its native part (not for membership, whose right operand is
        // an item that keeps its own equality).
        if (op != NX_BINARY_OP_CONTAINS) {
            nx_obj_t rhs_native = built_native_part_maybe(rhs_in, sub_type);
            if (rhs_native != NX_OBJ_NULL) {
                rhs_in = rhs_native;
            }
        }
        nx_obj_t r = native_op(op, sub, rhs_in);
        if (r == NX_OBJ_NULL && op >= NX_BINARY_OP_REVERSE_OR && op <= NX_BINARY_OP_REVERSE_POWER &&
            nx_obj_get_type(rhs_in) == sub_type) {
            // rhs_in op self, with rhs_in of the very native type whose slot
            // declined it: the native operation of the two native values
            // (so "a" + S("b") joins the strings).
            r = native_op((nx_binary_op_t)(op - (NX_BINARY_OP_REVERSE_OR - NX_BINARY_OP_OR)), rhs_in, sub);
        }
        if (r == sub && op >= NX_BINARY_OP_INPLACE_OR && op <= NX_BINARY_OP_INPLACE_POWER) {
            // The native part changed in place (list +=): the result is the
            // instance itself, not its native part.
            return lhs_in;
        }
        return r;
    }
    if (dest[0] == NX_OBJ_NULL) {
        return NX_OBJ_NULL;
    }
    nx_obj_t r = call_found(dest, 1, 0, &rhs_in);
    if (r == nx_const_notimplemented) {
        return NX_OBJ_NULL;
    }
    if (op == NX_BINARY_OP_CONTAINS) {
        return nx_obj_new_bool(nx_obj_is_true(r));
    }
    return r;
}

static nx_obj_t instance_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    // value encodes the operation: NX_OBJ_SENTINEL is a load, NX_OBJ_NULL a delete, and a real
    // object a store.
    qstr meth = value == NX_OBJ_SENTINEL ? NX_QSTR___getitem__
                : value == NX_OBJ_NULL   ? NX_QSTR___delitem__
                                         : NX_QSTR___setitem__;
    nx_obj_t dest[2];
    class_lookup_start(self_in, meth, SLOT_OFFSET(subscr), dest, false, type);
    if (dest[0] == NX_OBJ_SENTINEL) {
        nx_obj_t sub = instance_subobj(self_in);
        const nx_obj_type_t *sub_type = nx_obj_get_type(sub);
        return NX_OBJ_TYPE_HAS_SLOT(sub_type, subscr) ? NX_OBJ_TYPE_GET_SLOT(sub_type, subscr)(sub, index, value)
                                                      : NX_OBJ_NULL;
    }
    if (dest[0] == NX_OBJ_NULL) {
        return NX_OBJ_NULL;
    }
    nx_obj_t args[2] = {index, value};
    if (value == NX_OBJ_SENTINEL) {
        return call_found(dest, 1, 0, args);
    }
    // A delete passes the index alone, so the method does not see the NULL in args[1]. The result
    // of the method is dropped and None is returned, because NX_OBJ_NULL would mean that the
    // operation is not supported.
    call_found(dest, value == NX_OBJ_NULL ? 1 : 2, 0, args);
    return nx_const_none;
}

nx_obj_t nx_obj_instance_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    nx_obj_t dest[2];
    class_lookup_start(self_in, NX_QSTR___iter__, SLOT_OFFSET(iter), dest, false, type);
    if (dest[0] == NX_OBJ_NULL) {
        return NX_OBJ_NULL;
    }
    if (dest[0] == NX_OBJ_SENTINEL) {
        nx_obj_t sub = instance_subobj(self_in);
        const nx_obj_type_t *sub_type = nx_obj_get_type(sub);
        // Such a native part is its own iterator, so it is returned before the slot is looked at.
        if (sub_type->flags & NX_TYPE_FLAG_ITER_IS_ITERNEXT) {
            return sub;
        }
        if (!NX_OBJ_TYPE_HAS_SLOT(sub_type, iter)) {
            return NX_OBJ_NULL;
        }
        // The native function may build its iterator in this buffer, as nx_obj_tuple_getiter does,
        // so one is allocated when the caller has none to lend.
        if (iter_buf == NULL) {
            iter_buf = nx_obj_malloc(nx_obj_iter_buf_t, NULL);
        }
        nx_getiter_fun_t getiter;
        // With this flag the slot holds a pointer to a record that contains the function, not the
        // function itself, so the flag must be tested before the slot is cast.
        if (sub_type->flags & NX_TYPE_FLAG_ITER_IS_CUSTOM) {
            getiter = ((const nx_getiter_iternext_custom_t *)NX_OBJ_TYPE_GET_SLOT(sub_type, iter))->getiter;
        } else {
            getiter = (nx_getiter_fun_t)NX_OBJ_TYPE_GET_SLOT(sub_type, iter);
        }
        return getiter(sub, iter_buf);
    }
    return call_found(dest, 0, 0, NULL);
}

static nx_int_t instance_get_buffer(nx_obj_t self_in, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    const nx_obj_type_t *type = nx_obj_get_type(self_in);
    nx_obj_t dest[2];
    // No Python method name goes with this operation, so the search runs for the slot of a native
    // base. Without one the function returns 1, which reports failure.
    class_lookup_start(self_in, NX_QSTR_, SLOT_OFFSET(buffer), dest, false, type);
    if (dest[0] == NX_OBJ_SENTINEL) {
        nx_obj_t sub = instance_subobj(self_in);
        const nx_obj_type_t *sub_type = nx_obj_get_type(sub);
        if (NX_OBJ_TYPE_HAS_SLOT(sub_type, buffer)) {
            return NX_OBJ_TYPE_GET_SLOT(sub_type, buffer)(sub, bufinfo, flags);
        }
    }
    return 1;
}

void nx_obj_member_get(nx_obj_t obj, nx_obj_t *dest) {
    nx_obj_t member = dest[0];
    if (nx_obj_is_exact_type(member, &nx_type_property)) {
        size_t n_proxy;
        const nx_obj_t *proxy = nx_obj_property_get(member, &n_proxy);
        if (proxy[0] == nx_const_none) {
            nx_raise_AttributeError(NX_ERROR_TEXT("unreadable attribute"));
        }
        nx_cstack_check();
        dest[0] = nx_call_function_1(proxy[0], obj);
        return;
    }
    if (dest[1] == NX_OBJ_NULL) {
        // The search for __get__ may come back here: a descriptor can be its
        // own __get__.
        nx_cstack_check();
        nx_obj_t get[4];
        nx_load_method_maybe(member, NX_QSTR___get__, get);
        if (get[0] != NX_OBJ_NULL) {
            get[2] = obj;
            get[3] = NX_OBJ_FROM_PTR(nx_obj_get_type(obj));
            dest[0] = nx_call_method_n_kw(2, 0, get);
        }
    }
}

// The accessor names that never fall back to __getattr__.
static bool is_accessor_name(qstr attr) {
    // Attribute access looks up some of these names itself, above all __getattr__. If a missing
    // __getattr__ were searched through __getattr__, the load would call itself without end.
    return attr == NX_QSTR___getattr__ || attr == NX_QSTR___delete__ || attr == NX_QSTR___get__ ||
           attr == NX_QSTR___set__ || attr == NX_QSTR___delattr__ || attr == NX_QSTR___set_name__ ||
           attr == NX_QSTR___setattr__;
}

static void instance_load_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    nx_obj_instance_t *self = (nx_obj_instance_t *)NX_OBJ_TO_PTR(self_in);
    const nx_obj_type_t *type = self->base.type;
    nx_map_elem_t *elem = nx_map_lookup(&self->members, NX_OBJ_NEW_QSTR(attr), NX_MAP_LOOKUP);
    if (elem != NULL) {
        dest[0] = elem->value;
        return;
    }
    if (attr == NX_QSTR___dict__) {
        dest[0] = fixed_dict_copy(&self->members);
        return;
    }
    class_lookup_start(self_in, attr, 0, dest, false, type);
    nx_obj_t member = dest[0];
    if (member != NX_OBJ_NULL) {
        if (!(type->flags & NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
            return;
        }
        nx_obj_member_get(self_in, dest);
        return;
    }
    if (is_accessor_name(attr)) {
        return;
    }
    nx_obj_t getattr[3];
    nx_load_method_maybe(self_in, NX_QSTR___getattr__, getattr);
    if (getattr[0] != NX_OBJ_NULL) {
        nx_cstack_check();
        getattr[2] = NX_OBJ_NEW_QSTR(attr);
        dest[0] = nx_call_method_n_kw(1, 0, getattr);
    }
}

// Store (dest[1] = value) or delete (dest[1] = NULL); dest[0] = NULL on success.
static void instance_store_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    nx_obj_instance_t *self = (nx_obj_instance_t *)NX_OBJ_TO_PTR(self_in);
    const nx_obj_type_t *type = self->base.type;
    nx_obj_t value = dest[1];
    nx_obj_t key = NX_OBJ_NEW_QSTR(attr);
    if (type->flags & NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
        // Setters, __set__, __delete__ and __setattr__ run user code.
        nx_cstack_check();
        nx_obj_t found[2];
        class_lookup_start(self_in, attr, 0, found, false, type);
        nx_obj_t member = found[0];
        if (member != NX_OBJ_NULL && nx_obj_is_exact_type(member, &nx_type_property)) {
            size_t n_proxy;
            const nx_obj_t *proxy = nx_obj_property_get(member, &n_proxy);
            if (value != NX_OBJ_NULL) {
                if (n_proxy >= 2 && proxy[1] != nx_const_none) {
                    nx_call_function_2(proxy[1], self_in, value);
                    dest[0] = NX_OBJ_NULL;
                }
            } else if (n_proxy >= 3 && proxy[2] != nx_const_none) {
                nx_call_function_1(proxy[2], self_in);
                dest[0] = NX_OBJ_NULL;
            }
            return;
        }
        if (member != NX_OBJ_NULL && found[1] == NX_OBJ_NULL) {
            nx_obj_t meth[4];
            nx_load_method_maybe(member, value != NX_OBJ_NULL ? NX_QSTR___set__ : NX_QSTR___delete__, meth);
            if (meth[0] != NX_OBJ_NULL) {
                meth[2] = self_in;
                meth[3] = value;
                nx_call_method_n_kw(value != NX_OBJ_NULL ? 2 : 1, 0, meth);
                dest[0] = NX_OBJ_NULL;
                return;
            }
        }
        nx_obj_t meth[4];
        nx_load_method_maybe(self_in, value != NX_OBJ_NULL ? NX_QSTR___setattr__ : NX_QSTR___delattr__, meth);
        if (meth[0] != NX_OBJ_NULL) {
            meth[2] = key;
            meth[3] = value;
            nx_call_method_n_kw(value != NX_OBJ_NULL ? 2 : 1, 0, meth);
            dest[0] = NX_OBJ_NULL;
            return;
        }
    }
    if (value != NX_OBJ_NULL) {
        nx_map_lookup(&self->members, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        dest[0] = NX_OBJ_NULL;
    } else if (nx_map_lookup(&self->members, key, NX_MAP_LOOKUP_REMOVE_IF_FOUND) != NULL) {
        dest[0] = NX_OBJ_NULL;
    }
}

void nx_obj_instance_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] == NX_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

// ---- The type of types --------------------------------------------------------------------------

static bool check_for_special_accessors(nx_obj_t key, nx_obj_t value) {
    // Decides whether an entry of a class needs the slower attribute path. __getattr__ is not
    // tested, because instance_load_attr tries it whether or not the flag is set.
    if (key == NX_OBJ_NEW_QSTR(NX_QSTR___setattr__) || key == NX_OBJ_NEW_QSTR(NX_QSTR___delattr__)) {
        return true;
    }
    if (nx_obj_is_exact_type(value, &nx_type_property)) {
        return true;
    }
    static const uint16_t names[] = {NX_QSTR___get__, NX_QSTR___set__, NX_QSTR___delete__};
    for (size_t i = 0; i < NX_ARRAY_SIZE(names); ++i) {
        nx_obj_t dest[2] = {NX_OBJ_NULL, NX_OBJ_NULL};
        nx_load_method_protected(value, names[i], dest, true);
        if (dest[0] != NX_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

nx_obj_t nx_obj_new_type(qstr name, nx_obj_t bases_tuple, nx_obj_t locals_dict) {
    // A class-member cache entry of a freed class must not answer for this one.
    nx_global_names_changed();
    if (!nx_obj_is_exact_type(bases_tuple, &nx_type_tuple) || !nx_obj_is_dict_or_ordereddict(locals_dict)) {
        raise_type_error_no_msg();
    }
    size_t n_bases;
    nx_obj_t *bases;
    nx_obj_get_array(bases_tuple, &n_bases, &bases);
    // Every base is checked before any of them is marked as subclassed.
    for (size_t i = 0; i < n_bases; ++i) {
        if (!is_type_obj(bases[i])) {
            raise_type_error_no_msg();
        }
        const nx_obj_type_t *t = (const nx_obj_type_t *)NX_OBJ_TO_PTR(bases[i]);
        if (!NX_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("type '%q' isn't an acceptable base type"), (unsigned)t->name);
        }
        for (size_t j = 0; j < i; ++j) {
            if (bases[j] == bases[i]) {
                nx_raise_TypeError_varg(NX_ERROR_TEXT("duplicate base class %q"), (unsigned)t->name);
            }
        }
    }
    uint16_t base_flags = NX_TYPE_FLAG_NONE;
    for (size_t i = 0; i < n_bases; ++i) {
        nx_obj_type_t *t = (nx_obj_type_t *)NX_OBJ_TO_PTR(bases[i]);
        if (nx_obj_is_instance_type(t)) {
            t->flags |= NX_TYPE_FLAG_IS_SUBCLASSED;
        }
        base_flags |= t->flags & NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }

    const void *base_protocol = NULL;
    if (n_bases > 0) {
        const nx_obj_type_t *first = (const nx_obj_type_t *)NX_OBJ_TO_PTR(bases[0]);
        base_protocol = NX_OBJ_TYPE_GET_SLOT_OR_NULL(first, protocol);
    }
    size_t n_slots = 10 + (n_bases > 0 ? 1 : 0) + (base_protocol != NULL ? 1 : 0);
    nx_obj_type_t *o = (nx_obj_type_t *)m_malloc0(nx_size_mul_add(sizeof(void *), n_slots, sizeof(nx_obj_type_t)));
    o->base.type = &nx_type_type;
    o->flags = NX_TYPE_FLAG_INSTANCE_TYPE | NX_TYPE_FLAG_EQ_NOT_REFLEXIVE | NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
               NX_TYPE_FLAG_EQ_HAS_NEQ_TEST | base_flags;
    o->name = (uint16_t)name;
    NX_OBJ_TYPE_SET_SLOT(o, make_new, static_cast<nx_make_new_fun_t>(nx_obj_instance_make_new), 0);
    NX_OBJ_TYPE_SET_SLOT(o, print, static_cast<nx_print_fun_t>(instance_print), 1);
    NX_OBJ_TYPE_SET_SLOT(o, call, static_cast<nx_call_fun_t>(nx_obj_instance_call), 2);
    NX_OBJ_TYPE_SET_SLOT(o, unary_op, static_cast<nx_unary_op_fun_t>(instance_unary_op), 3);
    NX_OBJ_TYPE_SET_SLOT(o, binary_op, static_cast<nx_binary_op_fun_t>(instance_binary_op), 4);
    NX_OBJ_TYPE_SET_SLOT(o, attr, static_cast<nx_attr_fun_t>(nx_obj_instance_attr), 5);
    NX_OBJ_TYPE_SET_SLOT(o, subscr, static_cast<nx_subscr_fun_t>(instance_subscr), 6);
    NX_OBJ_TYPE_SET_SLOT(o, iter, static_cast<nx_getiter_fun_t>(nx_obj_instance_getiter), 7);
    NX_OBJ_TYPE_SET_SLOT(o, buffer, static_cast<nx_buffer_fun_t>(instance_get_buffer), 8);
    NX_OBJ_TYPE_SET_SLOT(o, locals_dict, NX_OBJ_TO_PTR(locals_dict), 9);
    if (n_bases > 0) {
        NX_OBJ_TYPE_SET_SLOT(o, parent, n_bases == 1 ? NX_OBJ_TO_PTR(bases[0]) : NX_OBJ_TO_PTR(bases_tuple), 10);
        if (base_protocol != NULL) {
            NX_OBJ_TYPE_SET_SLOT(o, protocol, base_protocol, 11);
        }
    }

    // Special accessors defined in the class body, and pending __set_name__ calls.
    nx_map_t *locals = &((nx_obj_dict_t *)NX_OBJ_TO_PTR(locals_dict))->map;
    nx_obj_t set_name_calls = nx_obj_new_list(0, NULL);
    for (size_t i = 0; i < locals->alloc; ++i) {
        if (!nx_map_slot_is_filled(locals, i)) {
            continue;
        }
        nx_obj_t key = locals->table[i].key;
        nx_obj_t value = locals->table[i].value;
        if (!(o->flags & NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && check_for_special_accessors(key, value)) {
            o->flags |= NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        nx_obj_t dest[2] = {NX_OBJ_NULL, NX_OBJ_NULL};
        nx_load_method_protected(value, NX_QSTR___set_name__, dest, true);
        if (dest[0] != NX_OBJ_NULL) {
            nx_obj_list_append(set_name_calls, dest[0]);
            nx_obj_list_append(set_name_calls, dest[1]);
            nx_obj_list_append(set_name_calls, key);
        }
    }

    const nx_obj_type_t *native_base = NULL;
    if (instance_count_native_bases(o, &native_base) > 1) {
        nx_raise_TypeError(NX_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    nx_map_elem_t *elem = nx_map_lookup(locals, NX_OBJ_NEW_QSTR(NX_QSTR___new__), NX_MAP_LOOKUP);
    if (elem != NULL && nx_obj_get_type(elem->value)->name == NX_QSTR_function) {
        nx_obj_static_class_method_t *sm = nx_obj_malloc(nx_obj_static_class_method_t, &nx_type_staticmethod);
        sm->fun = elem->value;
        elem->value = NX_OBJ_FROM_PTR(sm);
    }

    size_t n_calls;
    nx_obj_t *calls;
    nx_obj_list_get(set_name_calls, &n_calls, &calls);
    for (size_t i = 0; i + 3 <= n_calls; i += 3) {
        nx_obj_t call[4] = {calls[i], calls[i + 1], NX_OBJ_FROM_PTR(o), calls[i + 2]};
        nx_call_method_n_kw(2, 0, call);
        nx_obj_list_get(set_name_calls, &n_calls, &calls);
    }
    return NX_OBJ_FROM_PTR(o);
}

static void type_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    const nx_obj_type_t *self = (const nx_obj_type_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "<class '%q'>", (unsigned)self->name);
}

static nx_obj_t type_make_new(const nx_obj_type_t *type_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type_in;
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(1, 3, false));
    // type(x) gives the class of x, and three arguments make a new class. Two arguments pass the
    // range check above and are refused in the default branch.
    switch (n_args) {
        case 1:
            return NX_OBJ_FROM_PTR(nx_obj_get_type(args[0]));
        case 3:
            if (!nx_obj_is_str(args[0])) {
                raise_type_error_no_msg();
            }
            return nx_obj_new_type(nx_obj_str_get_qstr(args[0]), args[1], args[2]);
        default:
            nx_raise_TypeError(NX_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
}

// Calling a class runs its make_new slot, which for a class made by nx_obj_new_type is
// nx_obj_instance_make_new. A type without the slot, such as NoneType, cannot be instantiated this
// way.
static nx_obj_t type_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    const nx_obj_type_t *self = (const nx_obj_type_t *)NX_OBJ_TO_PTR(self_in);
    if (!NX_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("can't create '%q' instances"), (unsigned)self->name);
    }
    return NX_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

static void type_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    nx_obj_type_t *self = (nx_obj_type_t *)NX_OBJ_TO_PTR(self_in);
    if (dest[0] == NX_OBJ_NULL) {
        if (attr == NX_QSTR___name__) {
            dest[0] = NX_OBJ_NEW_QSTR(self->name);
            return;
        }
        if (attr == NX_QSTR___dict__) {
            const nx_obj_dict_t *locals = NX_OBJ_TYPE_HAS_SLOT(self, locals_dict)
                                              ? NX_OBJ_TYPE_GET_SLOT(self, locals_dict)
                                              : &nx_const_empty_dict_obj;
            // A fixed table can be handed out directly because it does not change. The table of a
            // live class is copied, so that code cannot alter the class through __dict__ and get
            // past the accessor check below.
            dest[0] = locals->map.is_fixed ? NX_OBJ_FROM_PTR(locals) : fixed_dict_copy(&locals->map);
            return;
        }
        if (attr == NX_QSTR___bases__) {
            if (self == &nx_type_object) {
                dest[0] = nx_const_empty_tuple;
                return;
            }
            // The slot may hold one class, a tuple or nothing, but the result is a tuple in each
            // case. A class without bases reports (object,), while object itself has reported ()
            // above.
            nx_obj_t parent = NX_OBJ_TYPE_HAS_SLOT(self, parent) ? (nx_obj_t)NX_OBJ_TYPE_GET_SLOT(self, parent)
                                                                 : NX_OBJ_FROM_PTR(&nx_type_object);
            if (parent == NX_OBJ_NULL) {
                parent = NX_OBJ_FROM_PTR(&nx_type_object);
            }
            dest[0] = nx_obj_is_exact_type(parent, &nx_type_tuple) ? parent : nx_obj_new_tuple(1, &parent);
            return;
        }
        // The class is passed as the object of the search, so a class method found in a base is
        // bound to this class and not to the base.
        class_lookup_start(self_in, attr, 0, dest, true, self);
        return;
    }
    // Store or delete: only into a class's own, changeable table.
    if (!NX_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    nx_obj_dict_t *locals = (nx_obj_dict_t *)NX_OBJ_TYPE_GET_SLOT(self, locals_dict);
    // A fixed table, such as the constant one of tuple, takes no changes. Returning with dest[0]
    // unchanged reports the failure.
    if (locals->map.is_fixed) {
        return;
    }
    nx_obj_t key = NX_OBJ_NEW_QSTR(attr);
    if (dest[1] != NX_OBJ_NULL) {
        if (!(self->flags & NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && check_for_special_accessors(key, dest[1])) {
            // Subclasses copied the flag when they were created. Setting it here would not reach
            // them, and their instances would go on ignoring the new accessor, so the change is
            // refused.
            if (self->flags & NX_TYPE_FLAG_IS_SUBCLASSED) {
                nx_raise_AttributeError(NX_ERROR_TEXT("can't add special method to already-subclassed class"));
            }
            self->flags |= NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        nx_map_lookup(&locals->map, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
        dest[0] = NX_OBJ_NULL;
    } else if (nx_map_lookup(&locals->map, key, NX_MAP_LOOKUP_REMOVE_IF_FOUND) != NULL) {
        dest[0] = NX_OBJ_NULL;
    }
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_type, NX_QSTR_type, NX_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);

// ---- object -------------------------------------------------------------------

typedef struct _nx_obj_object_t {
    nx_obj_base_t base;
} nx_obj_object_t;

static nx_obj_t object_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)args;
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(0, 0, false));
    nx_obj_object_t *o = nx_obj_malloc(nx_obj_object_t, type);
    return NX_OBJ_FROM_PTR(o);
}

// Ends a chain of super().__init__() calls. It takes self alone, so arguments still passed on at
// this point raise an error.
static nx_obj_t object___init__(nx_obj_t self) {
    (void)self;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

// The target of super().__new__(cls). It makes a bare instance whose native part, if the class has
// one, is still the marker; nx_obj_instance_make_new then goes on with __init__ and builds the
// part. A native class is refused, since its objects do not have the instance layout.
static nx_obj_t object___new__(nx_obj_t cls) {
    if (!is_type_obj(cls) || !nx_obj_is_instance_type((const nx_obj_type_t *)NX_OBJ_TO_PTR(cls))) {
        nx_raise_TypeError(NX_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    const nx_obj_type_t *native_base;
    return nx_obj_new_instance((const nx_obj_type_t *)NX_OBJ_TO_PTR(cls), &native_base);
}
static NX_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
static const nx_obj_static_class_method_t object___new___obj = {{&nx_type_staticmethod},
                                                                 NX_OBJ_FROM_PTR(&object___new___fun_obj)};

// The type is tested before the cast, because only instances of user classes have a members map.
static nx_map_t *object_members(nx_obj_t self, nx_obj_t attr) {
    if (!nx_obj_is_instance_type(nx_obj_get_type(self))) {
        nx_raise_TypeError(NX_ERROR_TEXT("arg must be user-type"));
    }
    if (!nx_obj_is_str(attr)) {
        raise_type_error_no_msg();
    }
    return &((nx_obj_instance_t *)NX_OBJ_TO_PTR(self))->members;
}

// Writes straight into the members map, past properties and a __setattr__ defined by the class.
// Such a method can thus store through super().__setattr__(name, value) without calling itself
// again.
static nx_obj_t object___setattr__(nx_obj_t self, nx_obj_t attr, nx_obj_t value) {
    nx_map_t *members = object_members(self, attr);
    nx_obj_t key = NX_OBJ_NEW_QSTR(nx_obj_str_get_qstr(attr));
    nx_map_lookup(members, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static nx_obj_t object___delattr__(nx_obj_t self, nx_obj_t attr) {
    nx_map_t *members = object_members(self, attr);
    // The name is interned first, because the attribute code looks members up by keys made with
    // NX_OBJ_NEW_QSTR.
    nx_obj_t key = NX_OBJ_NEW_QSTR(nx_obj_str_get_qstr(attr));
    if (nx_map_lookup(members, key, NX_MAP_LOOKUP_REMOVE_IF_FOUND) == NULL) {
        nx_raise_AttributeError(NX_ERROR_TEXT("no such attribute"));
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

// The ordinary search from an instance stops before this table. It is reached through the last
// step of super_attr or by an attribute load on object itself.
static const nx_rom_map_elem_t object_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR___init__), NX_ROM_PTR(&object___init___obj)},
    {NX_ROM_QSTR(NX_QSTR___new__), NX_ROM_PTR(&object___new___obj)},
    {NX_ROM_QSTR(NX_QSTR___setattr__), NX_ROM_PTR(&object___setattr___obj)},
    {NX_ROM_QSTR(NX_QSTR___delattr__), NX_ROM_PTR(&object___delattr___obj)},
};
static NX_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

static void object_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<%s object at %p>", nx_obj_get_type_str(self_in), NX_OBJ_TO_PTR(self_in));
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_object, NX_QSTR_object, NX_TYPE_FLAG_NONE, make_new, object_make_new, print,
                         object_print, locals_dict, &object_locals_dict);

// ---- staticmethod, classmethod, property ---------------------------------------------------

static nx_obj_t static_class_method_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const nx_obj_t *args) {
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(1, 1, false));
    // Serves both staticmethod and classmethod. The record is the same, and its type alone tells
    // nx_obj_class_lookup whether to bind the class.
    nx_obj_static_class_method_t *o = nx_obj_malloc(nx_obj_static_class_method_t, type);
    o->fun = args[0];
    return NX_OBJ_FROM_PTR(o);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_staticmethod, NX_QSTR_staticmethod, NX_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_classmethod, NX_QSTR_classmethod, NX_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);

static nx_obj_t property_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    static const nx_arg_t allowed_args[] = {
        {NX_QSTR_, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_doc, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed_args)];
    nx_arg_parse_all_kw_array(n_args, n_kw, args, NX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // doc is accepted but not stored. A function that was not given is None, which the attribute
    // code reads as missing.
    nx_obj_property_t *o = nx_obj_malloc(nx_obj_property_t, type);
    o->proxy[0] = vals[0].u_obj;
    o->proxy[1] = vals[1].u_obj;
    o->proxy[2] = vals[2].u_obj;
    return NX_OBJ_FROM_PTR(o);
}

// Returns a new property and leaves the old one unchanged, so @x.setter applied to a property of a
// base class does not alter that base. With index 1 the getter and the deleter are carried over.
static nx_obj_t property_copy_with(nx_obj_t self_in, size_t index, nx_obj_t fun) {
    nx_obj_property_t *o = nx_obj_malloc(nx_obj_property_t, &nx_type_property);
    size_t n_proxy;
    const nx_obj_t *proxy = nx_obj_property_get(self_in, &n_proxy);
    for (size_t i = 0; i < 3; ++i) {
        o->proxy[i] = i < n_proxy ? proxy[i] : nx_const_none;
    }
    o->proxy[index] = fun;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t property_getter(nx_obj_t self_in, nx_obj_t fun) {
    return property_copy_with(self_in, 0, fun);
}
static NX_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static nx_obj_t property_setter(nx_obj_t self_in, nx_obj_t fun) {
    return property_copy_with(self_in, 1, fun);
}
static NX_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static nx_obj_t property_deleter(nx_obj_t self_in, nx_obj_t fun) {
    return property_copy_with(self_in, 2, fun);
}
static NX_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const nx_rom_map_elem_t property_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_getter), NX_ROM_PTR(&property_getter_obj)},
    {NX_ROM_QSTR(NX_QSTR_setter), NX_ROM_PTR(&property_setter_obj)},
    {NX_ROM_QSTR(NX_QSTR_deleter), NX_ROM_PTR(&property_deleter_obj)},
};
static NX_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_property, NX_QSTR_property, NX_TYPE_FLAG_NONE, make_new, property_make_new,
                         locals_dict, &property_locals_dict);

// Bounds of the constant property sections, set by the linker.
extern "C" const char __property_getter_start[], __property_getset_start[], __property_getset_end[];

// Constant properties may be stored short, with a getter alone or with a getter and a setter, and
// are grouped by kind in two linker sections. The address therefore tells how many entries may be
// read. An object outside both sections, such as one made by property_make_new, has three.
const nx_obj_t *nx_obj_property_get(nx_obj_t self_in, size_t *n_proxy) {
    const char *p = (const char *)NX_OBJ_TO_PTR(self_in);
    if (p >= __property_getter_start && p < __property_getset_start) {
        *n_proxy = 1;
    } else if (p >= __property_getset_start && p < __property_getset_end) {
        *n_proxy = 2;
    } else {
        *n_proxy = 3;
    }
    return ((const nx_obj_property_t *)NX_OBJ_TO_PTR(self_in))->proxy;
}

// ---- NoneType, bool, singletons -------------------------------------------------

static void none_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)self_in;
    nx_print_str(print, (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON ? "null" : "None");
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_NoneType, NX_QSTR_NoneType, NX_TYPE_FLAG_PRINT_JSON, print, none_print);

static void bool_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    bool v = self_in == nx_const_true;
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON) {
        nx_print_str(print, v ? "true" : "false");
    } else {
        nx_print_str(print, v ? "True" : "False");
    }
}

// Bools have no length; every other operation is that of the int 0 or 1.
static nx_obj_t bool_unary_op(nx_unary_op_t op, nx_obj_t o_in) {
    if (op == NX_UNARY_OP_LEN) {
        return NX_OBJ_NULL;
    }
    return nx_unary_op(op, NX_OBJ_NEW_SMALL_INT(o_in == nx_const_true));
}

static nx_obj_t bool_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_obj_t as_int = NX_OBJ_NEW_SMALL_INT(lhs == nx_const_true);
    if (nx_obj_is_bool(rhs)) {
        // Bitwise operators on two bools give a bool.
        bool a = lhs == nx_const_true;
        bool b = rhs == nx_const_true;
        // Bitwise operators keep the bool type here, so True & False is False and not 0. Other
        // operators leave the switch and are done on integers below.
        switch (op) {
            case NX_BINARY_OP_AND:
            case NX_BINARY_OP_INPLACE_AND:
                return nx_obj_new_bool(a && b);
            case NX_BINARY_OP_OR:
            case NX_BINARY_OP_INPLACE_OR:
                return nx_obj_new_bool(a || b);
            case NX_BINARY_OP_XOR:
            case NX_BINARY_OP_INPLACE_XOR:
                return nx_obj_new_bool(a != b);
            default:
                break;
        }
    }
    // With lhs True and rhs 5, a reflected subtraction becomes the plain one with the operands in
    // their written order: 5 - 1 = 4.
    if (op >= NX_BINARY_OP_REVERSE_OR && op <= NX_BINARY_OP_REVERSE_POWER) {
        // rhs op bool, with rhs the left operand of the original expression.
        return nx_binary_op((nx_binary_op_t)(op - (NX_BINARY_OP_REVERSE_OR - NX_BINARY_OP_OR)), rhs, as_int);
    }
    // For membership lhs is the container, and a bool has no items, so the operation is declined.
    if (op == NX_BINARY_OP_CONTAINS) {
        return NX_OBJ_NULL;
    }
    // The remaining operators see the int 0 or 1 in place of the bool, so True + True is 1 + 1 =
    // 2.
    return nx_binary_op(op, as_int, rhs);
}

// bool() is False; bool(x) is the truth value of x.
static nx_obj_t bool_make_new(const nx_obj_type_t *type_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type_in;
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(0, 1, false));
    return n_args == 0 ? nx_const_false : nx_obj_new_bool(nx_obj_is_true(args[0]));
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_bool, NX_QSTR_bool, NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NX_TYPE_FLAG_PRINT_JSON,
                         make_new, bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op,
                         bool_binary_op);

static void singleton_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    const nx_obj_singleton_t *self = (const nx_obj_singleton_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "%q", (unsigned)self->name);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_singleton, NX_QSTR_, NX_TYPE_FLAG_NONE, print, singleton_print, unary_op,
                         nx_generic_unary_op);

const nx_obj_singleton_t nx_const_ellipsis_obj = {{&nx_type_singleton}, NX_QSTR_Ellipsis};
// Recognised by identity and not by value: instance_binary_op compares the result of a method with
// this one object, so a second copy would be taken for an ordinary result.
const nx_obj_singleton_t nx_const_notimplemented_obj = {{&nx_type_singleton}, NX_QSTR_NotImplemented};
