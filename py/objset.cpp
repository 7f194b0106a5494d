// Sets and frozensets: construction, membership, the set algebra, printing,
// hashing and iteration.
#include "py/objset.h"

#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Implements the mutable and the frozen set over one record type and one hash table, with
// base.type telling them apart. Methods and operators first pass self through native_set, which
// unwraps instances of derived classes, and the helpers then work on the bare record. Union,
// difference and symmetric difference come from set_update_from, which applies one lookup kind per
// item to self or to a fresh copy. Walks over members go through set_next_member and its slot
// cursor, because hashing, comparing and printing members can run user code that changes the
// table.
bool nx_obj_is_set_or_frozenset(nx_const_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_set) || nx_obj_is_exact_type(o, &nx_type_frozenset);
}

// The set record of a set, a frozenset or the native part of an instance
// of a class derived from either.
static nx_obj_set_t *native_set(nx_obj_t o) {
    if (nx_obj_is_set_or_frozenset(o)) {
        return (nx_obj_set_t *)NX_OBJ_TO_PTR(o);
    }
    if (nx_obj_is_obj(o) && o != NX_OBJ_NULL && nx_obj_is_instance_type(nx_obj_get_type(o))) {
        nx_obj_t native = nx_obj_cast_to_native_base(o, NX_OBJ_FROM_PTR(&nx_type_set));
        if (native == NX_OBJ_NULL) {
            // A class derived from frozenset has no set base, so the second cast is needed to
            // reach its record.
            native = nx_obj_cast_to_native_base(o, NX_OBJ_FROM_PTR(&nx_type_frozenset));
        }
        if (nx_obj_is_set_or_frozenset(native)) {
            return (nx_obj_set_t *)NX_OBJ_TO_PTR(native);
        }
    }
    // Callers dereference the result without a check, so a value that is no set has to end in the
    // type error raised here; the return only completes the function.
    nx_arg_validate_type(o, &nx_type_set, NX_QSTR_self);
    return NULL;
}

static nx_obj_set_t *set_new_of_type(const nx_obj_type_t *type, size_t n) {
    nx_obj_set_t *o = nx_obj_malloc(nx_obj_set_t, type);
    nx_set_init(&o->set, n);
    return o;
}

nx_obj_t nx_obj_new_set(size_t n, const nx_obj_t *items) {
    nx_obj_set_t *o = set_new_of_type(&nx_type_set, n);
    for (size_t i = 0; i < n; i++) {
        // Duplicates collapse: the items 1, 1, 2 give a table sized for three and two members.
        nx_set_lookup(&o->set, items[i], NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return NX_OBJ_FROM_PTR(o);
}

void nx_obj_set_store(nx_obj_t self_in, nx_obj_t item) {
    // Frozensets are accepted too, so it is up to the caller to store only into a set that may
    // still change.
    nx_set_lookup(&native_set(self_in)->set, item, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

static bool set_has(nx_obj_set_t *self, nx_obj_t item) {
    return nx_set_lookup(&self->set, item, NX_MAP_LOOKUP) != NX_OBJ_NULL;
}

// The member in the next filled slot at index >= *cur; NULL at the end. The
// table is read afresh on every call: user code run in between may have
// changed it.
static nx_obj_t set_next_member(nx_obj_set_t *self, size_t *cur) {
    // The cursor counts slots, not members. With slots 0 and 3 filled, successive calls leave it
    // at 1 and 4, then at alloc. Comparing with the current alloc keeps the walk inside a table
    // that has shrunk meanwhile.
    for (size_t i = *cur; i < self->set.alloc; i++) {
        if (nx_set_slot_is_filled(&self->set, i)) {
            *cur = i + 1;
            return self->set.table[i];
        }
    }
    *cur = self->set.alloc;
    return NX_OBJ_NULL;
}

// Applies the lookup kind to self for every item of iterable.
static void set_update_from(nx_obj_set_t *self, nx_obj_t iterable, nx_map_lookup_kind_t kind) {
    // The kind decides the operation: adding gives union, removing gives difference, and toggling
    // gives symmetric difference. Items are applied one by one, so an exception from the iterator
    // leaves the earlier changes in self.
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(iterable, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        nx_set_lookup(&self->set, item, kind);
    }
}

static nx_obj_set_t *set_copy_internal(nx_obj_set_t *self) {
    // Copying the type keeps a frozenset frozen. Callers pass the native record, so copying an
    // instance of a derived class gives a plain set or frozenset.
    nx_obj_set_t *o = nx_obj_malloc(nx_obj_set_t, self->base.type);
    size_t alloc = self->set.alloc;
    nx_obj_t *table = alloc == 0 ? NULL : m_new(nx_obj_t, alloc);
    // Taken after the allocation, which may have run finalisers.
    if (alloc != self->set.alloc) {
        // A finaliser that changed the set can leave the buffer the wrong size: if alloc went from
        // 4 to 8, a 4-slot buffer cannot hold the table. The buffer is dropped and the copy starts
        // over.
        m_free(table);
        return set_copy_internal(self);
    }
    if (alloc != 0) {
        // Slots are copied in place, empty ones included, so no member is hashed or compared again
        // and no user code runs.
        memcpy(table, self->set.table, alloc * sizeof(nx_obj_t));
    }
    o->set.table = table;
    o->set.alloc = alloc;
    o->set.used = self->set.used;
    return o;
}

// ---- Construction, printing, unary operations ---------------------------------------

static nx_obj_t set_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 0, 1, false);
    nx_obj_set_t *self = set_new_of_type(&nx_type_set, 0);
    if (n_args == 1) {
        set_update_from(self, args[0], NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    // The object is filled while typed as a set and gets its final type last. Whatever else type
    // may be, the record ends as exactly set or frozenset, the two types
    // nx_obj_is_set_or_frozenset accepts.
    self->base.type = type == &nx_type_frozenset ? &nx_type_frozenset : &nx_type_set;
    return NX_OBJ_FROM_PTR(self);
}

static void set_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_set_t *self = native_set(self_in);
    bool frozen = self->base.type == &nx_type_frozenset;
    // Braces alone would read as an empty dict, so an empty set prints as set(), and the prefix
    // turns that into frozenset().
    if (self->set.used == 0) {
        if (frozen) {
            nx_print_str(print, "frozen");
        }
        nx_print_str(print, "set()");
        return;
    }
    if (frozen) {
        nx_print_str(print, "frozenset(");
    }
    nx_print_str(print, "{");
    size_t cur = 0;
    nx_obj_t item;
    bool first = true;
    while ((item = set_next_member(self, &cur)) != NX_OBJ_NULL) {
        if (!first) {
            nx_print_str(print, ", ");
        }
        first = false;
        // kind is ignored: members always print as repr, so a string member shows its quotes even
        // under str().
        nx_obj_print_helper(print, item, PRINT_REPR);
    }
    nx_print_str(print, "}");
    if (frozen) {
        nx_print_str(print, ")");
    }
}

static nx_obj_t set_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_set_t *self = native_set(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->set.used != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(self->set.used);
        case NX_UNARY_OP_HASH: {
            // A mutable set declines, which makes it unhashable: its hash would change with its
            // members.
            if (!nx_obj_is_exact_type(self_in, &nx_type_frozenset)) {
                return NX_OBJ_NULL;
            }
            // Nested frozensets hash recursively.
            nx_cstack_check();
            nx_uint_t hash = (nx_uint_t)(uintptr_t)&nx_type_frozenset;
            size_t cur = 0;
            nx_obj_t item;
            while ((item = set_next_member(self, &cur)) != NX_OBJ_NULL) {
                // Addition does not depend on order, so equal frozensets whose members sit in
                // different slots still get the same hash. The sum is unsigned so that it can
                // wrap.
                hash += (nx_uint_t)NX_OBJ_SMALL_INT_VALUE(nx_obj_hash(item));
            }
            return NX_OBJ_NEW_SMALL_INT((nx_int_t)hash);
        }
        default:
            return NX_OBJ_NULL;
    }
}

// ---- The set algebra ---------------------------------------------------------------------

// Whether every member of a is a member of b (and, when proper, b has more
// members). Arguments that are not sets are first collected into
// temporary sets.
static bool set_issubset_internal(nx_obj_t a_in, nx_obj_t b_in, bool proper) {
    // Nested frozensets compare recursively through here.
    nx_cstack_check();
    // Only exact sets are used directly. Anything else, including an instance of a derived class,
    // becomes NULL here and is gathered by iterating it.
    nx_obj_set_t *a = nx_obj_is_set_or_frozenset(a_in) ? (nx_obj_set_t *)NX_OBJ_TO_PTR(a_in) : NULL;
    nx_obj_set_t *b = nx_obj_is_set_or_frozenset(b_in) ? (nx_obj_set_t *)NX_OBJ_TO_PTR(b_in) : NULL;
    bool a_temp = a == NULL, b_temp = b == NULL;
    if (a_temp) {
        a = set_new_of_type(&nx_type_set, 0);
        set_update_from(a, a_in, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    if (b_temp) {
        b = set_new_of_type(&nx_type_set, 0);
        set_update_from(b, b_in, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    bool result = true;
    // With equal counts a is either equal to b or not a subset at all, so the proper test fails
    // without a walk: {1, 2} < {1, 2} is false.
    if (proper && a->set.used == b->set.used) {
        result = false;
    } else {
        size_t cur = 0;
        nx_obj_t item;
        while ((item = set_next_member(a, &cur)) != NX_OBJ_NULL) {
            if (!set_has(b, item)) {
                result = false;
                break;
            }
        }
    }
    if (a_temp) {
        nx_set_clear(&a->set);
    }
    if (b_temp) {
        nx_set_clear(&b->set);
    }
    return result;
}

// difference / difference_update: on a copy, or on self.
static nx_obj_t set_diff_internal(size_t n_args, const nx_obj_t *args, bool update) {
    nx_obj_set_t *self = native_set(args[0]);
    nx_obj_set_t *target = update ? self : set_copy_internal(self);
    for (size_t i = 1; i < n_args; i++) {
        nx_obj_t other = args[i];
        // Removing from a set while iterating over it would disturb the walk, so subtracting a set
        // from itself is a clear. The args[0] test catches an instance of a derived class, whose
        // wrapper differs from the native record in target.
        if (other == NX_OBJ_FROM_PTR(target) || (update && other == args[0])) {
            nx_set_clear(&target->set);
        } else {
            set_update_from(target, other, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
    return update ? nx_const_none : NX_OBJ_FROM_PTR(target);
}

// The members of self that other yields, in other's order, as a new object
// of self's type; NULL when other is self.
static nx_obj_set_t *set_intersect_internal(nx_obj_set_t *self, nx_obj_t other) {
    if (other == NX_OBJ_FROM_PTR(self)) {
        return NULL;
    }
    nx_obj_set_t *out = set_new_of_type(self->base.type, 0);
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(other, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        // Iterating other and probing self means other need not be a set or support membership
        // tests. {1, 2, 3} with [3, 3, 1] gives 3 and 1, the repeat being absorbed by the add.
        if (set_has(self, item)) {
            nx_set_lookup(&out->set, item, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    return out;
}

static nx_obj_t set_intersect(nx_obj_t self_in, nx_obj_t other) {
    nx_obj_set_t *self = native_set(self_in);
    nx_obj_set_t *out = set_intersect_internal(self, other);
    return NX_OBJ_FROM_PTR(out == NULL ? set_copy_internal(self) : out);
}

static nx_obj_t set_intersect_update(nx_obj_t self_in, nx_obj_t other) {
    nx_obj_set_t *self = native_set(self_in);
    nx_obj_set_t *out = set_intersect_internal(self, other);
    // The result is complete before self changes, so an exception while iterating other leaves
    // self as it was.
    if (out != NULL) {
        nx_set_clear(&self->set);
        // The table moves over instead of being copied. out is then emptied so that the two
        // records do not refer to the same table.
        self->set = out->set;
        out->set.table = NULL;
        out->set.alloc = 0;
        out->set.used = 0;
    }
    return nx_const_none;
}

static nx_obj_t set_union(nx_obj_t self_in, nx_obj_t other) {
    // The left operand sets the result type: a frozenset united with a set gives a frozenset.
    nx_obj_set_t *out = set_copy_internal(native_set(self_in));
    set_update_from(out, other, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return NX_OBJ_FROM_PTR(out);
}

static nx_obj_t set_symmetric_difference(nx_obj_t self_in, nx_obj_t other) {
    nx_obj_set_t *out = set_copy_internal(native_set(self_in));
    // Each item of other toggles in the copy: {1, 2} with {2, 3} drops 2, adds 3 and gives {1, 3}.
    // Working on a copy also lets other be self, which gives an empty set.
    set_update_from(out, other, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return NX_OBJ_FROM_PTR(out);
}

static nx_obj_t set_symmetric_difference_update(nx_obj_t self_in, nx_obj_t other) {
    nx_obj_set_t *self = native_set(self_in);
    // Toggling self while iterating it would change the table under the walk. Both tests are
    // needed because other may be the wrapper of a derived class or, from set_binary_op, the
    // native record.
    if (other == self_in || other == NX_OBJ_FROM_PTR(self)) {
        nx_set_clear(&self->set);  // s ^ s is empty
    } else {
        set_update_from(self, other, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
    return nx_const_none;
}

static nx_obj_t set_update(size_t n_args, const nx_obj_t *args) {
    nx_obj_set_t *self = native_set(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        set_update_from(self, args[i], NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return nx_const_none;
}

static nx_obj_t set_isdisjoint(nx_obj_t self_in, nx_obj_t other) {
    nx_obj_set_t *self = native_set(self_in);
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(other, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        if (set_has(self, item)) {
            return nx_const_false;
        }
    }
    return nx_const_true;
}

static nx_obj_t set_issubset(nx_obj_t self_in, nx_obj_t other) {
    return nx_obj_new_bool(set_issubset_internal(NX_OBJ_FROM_PTR(native_set(self_in)), other, false));
}

static nx_obj_t set_issuperset(nx_obj_t self_in, nx_obj_t other) {
    // Superset is subset with the operands swapped. Unwrapping self first lets the helper use it
    // directly instead of gathering a temporary.
    return nx_obj_new_bool(set_issubset_internal(other, NX_OBJ_FROM_PTR(native_set(self_in)), false));
}

static nx_obj_t set_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_obj_set_t *self = native_set(lhs);
    nx_obj_t self_obj = NX_OBJ_FROM_PTR(self);
    if (op == NX_BINARY_OP_CONTAINS) {
        return nx_obj_new_bool(set_has(self, rhs));
    }
    if (!nx_obj_is_set_or_frozenset(rhs)) {
        return NX_OBJ_NULL;
    }
    bool update = self->base.type == &nx_type_set;
    switch (op) {
        case NX_BINARY_OP_LESS:
            return nx_obj_new_bool(set_issubset_internal(self_obj, rhs, true));
        case NX_BINARY_OP_MORE:
            return nx_obj_new_bool(set_issubset_internal(rhs, self_obj, true));
        case NX_BINARY_OP_EQUAL:
            if (self->set.used != ((nx_obj_set_t *)NX_OBJ_TO_PTR(rhs))->set.used) {
                return nx_const_false;
            }
            return nx_obj_new_bool(set_issubset_internal(self_obj, rhs, false));
        case NX_BINARY_OP_LESS_EQUAL:
            return nx_obj_new_bool(set_issubset_internal(self_obj, rhs, false));
        case NX_BINARY_OP_MORE_EQUAL:
            return nx_obj_new_bool(set_issubset_internal(rhs, self_obj, false));
        case NX_BINARY_OP_INPLACE_OR:
            if (update) {
                set_update_from(self, rhs, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
                return lhs;
            }
            [[fallthrough]];
        case NX_BINARY_OP_OR:
            return set_union(self_obj, rhs);
        case NX_BINARY_OP_INPLACE_XOR:
            if (update) {
                set_symmetric_difference_update(self_obj, rhs);
                return lhs;
            }
            [[fallthrough]];
        case NX_BINARY_OP_XOR:
            return set_symmetric_difference(self_obj, rhs);
        case NX_BINARY_OP_INPLACE_AND:
            if (update) {
                set_intersect_update(self_obj, rhs);
                return lhs;
            }
            [[fallthrough]];
        case NX_BINARY_OP_AND:
            return set_intersect(self_obj, rhs);
        case NX_BINARY_OP_INPLACE_SUBTRACT:
            if (update) {
                nx_obj_t args[2] = {self_obj, rhs};
                set_diff_internal(2, args, true);
                return lhs;
            }
            [[fallthrough]];
        case NX_BINARY_OP_SUBTRACT: {
            nx_obj_t args[2] = {self_obj, rhs};
            return set_diff_internal(2, args, false);
        }
        default:
            return NX_OBJ_NULL;
    }
}

// ---- Iteration ------------------------------------------------------------------------------

// The shape no set has: the iteration has failed and stays failed.
#define SET_IT_FAILED (SIZE_MAX)

static inline size_t set_shape(const nx_set_t *set) {
    return set->used + set->alloc;
}

static nx_obj_t set_it_iternext(nx_obj_t self_in) {
    nx_obj_set_it_t *self = (nx_obj_set_it_t *)NX_OBJ_TO_PTR(self_in);
    if (self->set == NULL) {
        return NX_OBJ_STOP_ITERATION;
    }
    if (set_shape(&self->set->set) != self->shape) {
        // Members added or removed, or moved by growth, since the iteration
        // began would be missed or seen twice.
        self->shape = SET_IT_FAILED;
        nx_raise_RuntimeError(NX_ERROR_TEXT("Set changed size during iteration"));
    }
    nx_obj_t item = set_next_member(self->set, &self->cur);
    if (item == NX_OBJ_NULL) {
        self->set = NULL;
        return NX_OBJ_STOP_ITERATION;
    }
    return item;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_set_it, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter, set_it_iternext);

static nx_obj_t set_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(nx_obj_set_it_t) <= sizeof(nx_obj_iter_buf_t), "set iterator fits an iteration buffer");
    nx_obj_set_it_t *o = (nx_obj_set_it_t *)(iter_buf != NULL ? iter_buf : m_new_obj(nx_obj_iter_buf_t));
    o->base.type = &nx_type_set_it;
    o->set = native_set(self_in);
    o->cur = 0;
    o->shape = set_shape(&o->set->set);
    return NX_OBJ_FROM_PTR(o);
}

// ---- Methods -----------------------------------------------------------------------------------

static nx_obj_t set_add(nx_obj_t self_in, nx_obj_t item) {
    nx_set_lookup(&native_set(self_in)->set, item, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static nx_obj_t set_clear(nx_obj_t self_in) {
    nx_set_clear(&native_set(self_in)->set);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static nx_obj_t set_copy(nx_obj_t self_in) {
    return NX_OBJ_FROM_PTR(set_copy_internal(native_set(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static nx_obj_t set_discard(nx_obj_t self_in, nx_obj_t item) {
    // The lookup result is ignored, so a missing item is no error; set_remove checks it and raises
    // KeyError.
    nx_set_lookup(&native_set(self_in)->set, item, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static nx_obj_t set_diff(size_t n_args, const nx_obj_t *args) {
    return set_diff_internal(n_args, args, false);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR(set_diff_obj, 1, set_diff);

static nx_obj_t set_diff_update(size_t n_args, const nx_obj_t *args) {
    return set_diff_internal(n_args, args, true);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR(set_diff_update_obj, 1, set_diff_update);

static NX_DEFINE_CONST_FUN_OBJ_2(set_intersect_obj, set_intersect);
static NX_DEFINE_CONST_FUN_OBJ_2(set_intersect_update_obj, set_intersect_update);
static NX_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);
static NX_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);
static NX_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static nx_obj_t set_pop(nx_obj_t self_in) {
    nx_obj_t item = nx_set_remove_first(&native_set(self_in)->set);
    if (item == NX_OBJ_NULL) {
        nx_raise_msg_varg(&nx_type_KeyError, NX_ERROR_TEXT("pop from empty %q"), (unsigned)NX_QSTR_set);
    }
    return item;
}
static NX_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static nx_obj_t set_remove(nx_obj_t self_in, nx_obj_t item) {
    if (nx_set_lookup(&native_set(self_in)->set, item, NX_MAP_LOOKUP_REMOVE_IF_FOUND) == NX_OBJ_NULL) {
        nx_raise_type_arg(&nx_type_KeyError, item);
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static NX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);
static NX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);
static NX_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);
static NX_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static nx_obj_t set_contains(nx_obj_t self_in, nx_obj_t item) {
    return nx_obj_new_bool(set_has(native_set(self_in), item));
}
static NX_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains);

static const nx_rom_map_elem_t set_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_add), NX_ROM_PTR(&set_add_obj)},
    {NX_ROM_QSTR(NX_QSTR_clear), NX_ROM_PTR(&set_clear_obj)},
    {NX_ROM_QSTR(NX_QSTR_copy), NX_ROM_PTR(&set_copy_obj)},
    {NX_ROM_QSTR(NX_QSTR_discard), NX_ROM_PTR(&set_discard_obj)},
    {NX_ROM_QSTR(NX_QSTR_difference), NX_ROM_PTR(&set_diff_obj)},
    {NX_ROM_QSTR(NX_QSTR_difference_update), NX_ROM_PTR(&set_diff_update_obj)},
    {NX_ROM_QSTR(NX_QSTR_intersection), NX_ROM_PTR(&set_intersect_obj)},
    {NX_ROM_QSTR(NX_QSTR_intersection_update), NX_ROM_PTR(&set_intersect_update_obj)},
    {NX_ROM_QSTR(NX_QSTR_isdisjoint), NX_ROM_PTR(&set_isdisjoint_obj)},
    {NX_ROM_QSTR(NX_QSTR_issubset), NX_ROM_PTR(&set_issubset_obj)},
    {NX_ROM_QSTR(NX_QSTR_issuperset), NX_ROM_PTR(&set_issuperset_obj)},
    {NX_ROM_QSTR(NX_QSTR_pop), NX_ROM_PTR(&set_pop_obj)},
    {NX_ROM_QSTR(NX_QSTR_remove), NX_ROM_PTR(&set_remove_obj)},
    {NX_ROM_QSTR(NX_QSTR_symmetric_difference), NX_ROM_PTR(&set_symmetric_difference_obj)},
    {NX_ROM_QSTR(NX_QSTR_symmetric_difference_update), NX_ROM_PTR(&set_symmetric_difference_update_obj)},
    {NX_ROM_QSTR(NX_QSTR_union), NX_ROM_PTR(&set_union_obj)},
    {NX_ROM_QSTR(NX_QSTR_update), NX_ROM_PTR(&set_update_obj)},
    {NX_ROM_QSTR(NX_QSTR___contains__), NX_ROM_PTR(&set_contains_obj)},
};
static NX_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// The mutating methods are absent, and this is what keeps scripts from changing a frozenset
// through them: the functions behind them go through native_set, which accepts frozensets as well.
// Listing one here would let a frozenset's hash change after it was used as a key.
static const nx_rom_map_elem_t frozenset_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_copy), NX_ROM_PTR(&set_copy_obj)},
    {NX_ROM_QSTR(NX_QSTR_difference), NX_ROM_PTR(&set_diff_obj)},
    {NX_ROM_QSTR(NX_QSTR_intersection), NX_ROM_PTR(&set_intersect_obj)},
    {NX_ROM_QSTR(NX_QSTR_isdisjoint), NX_ROM_PTR(&set_isdisjoint_obj)},
    {NX_ROM_QSTR(NX_QSTR_issubset), NX_ROM_PTR(&set_issubset_obj)},
    {NX_ROM_QSTR(NX_QSTR_issuperset), NX_ROM_PTR(&set_issuperset_obj)},
    {NX_ROM_QSTR(NX_QSTR_symmetric_difference), NX_ROM_PTR(&set_symmetric_difference_obj)},
    {NX_ROM_QSTR(NX_QSTR_union), NX_ROM_PTR(&set_union_obj)},
    {NX_ROM_QSTR(NX_QSTR___contains__), NX_ROM_PTR(&set_contains_obj)},
};
static NX_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_set, NX_QSTR_set, NX_TYPE_FLAG_NONE, make_new, set_make_new, print, set_print,
                         unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter, locals_dict,
                         &set_locals_dict);

// Shares its slot functions with nx_type_set; inside them base.type decides between the two. The
// differences are the flag and the shorter method table.
NX_DEFINE_CONST_OBJ_TYPE(nx_type_frozenset, NX_QSTR_frozenset, NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, make_new,
                         set_make_new, print, set_print, unary_op, set_unary_op, binary_op, set_binary_op, iter,
                         set_getiter, locals_dict, &frozenset_locals_dict);
