// Dicts and ordered dicts over the hash map, and the dict views.
#include "py/objdict.h"

#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

const nx_obj_dict_t nx_const_empty_dict_obj = {
    {&nx_type_dict},
    NX_CONST_MAP_INIT(0, NULL),
};

// Indexed by the view kind in dict_view_print, so the order here must follow the values of
// nx_dict_view_kind_t.
const qstr nx_dict_view_names[3] = {NX_QSTR_dict_items, NX_QSTR_dict_keys, NX_QSTR_dict_values};

static nx_obj_t dict_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args);
// Declared with the constructor and the keyword helper ahead of their definitions;
// nx_obj_is_dict_or_ordereddict below already needs the address of dict_make_new.
static void dict_update_from(nx_obj_dict_t *self, nx_obj_t other);
static void dict_store_pairs_of_map(nx_obj_dict_t *self, nx_map_t *kwargs);

// ---- Basics -------------------------------------------------------------------------

bool nx_obj_is_dict_or_ordereddict(nx_obj_t o) {
    // The word must be known to be a real object pointer before its type field can be read, hence
    // both tests first.
    if (!nx_obj_is_obj(o) || o == NX_OBJ_NULL) {
        return false;
    }
    const nx_obj_type_t *t = ((const nx_obj_base_t *)NX_OBJ_TO_PTR(o))->type;
    // dict and OrderedDict share dict_make_new, so one slot comparison recognises both. Another
    // type given this constructor would be taken for a dict record as well, and its objects would
    // be cast to nx_obj_dict_t. Instances of Python subclasses do not match here;
    // native_dict_maybe handles them.
    return NX_OBJ_TYPE_HAS_SLOT(t, make_new) && NX_OBJ_TYPE_GET_SLOT(t, make_new) == dict_make_new;
}

// The dict record of o, or NULL when o is neither a dict nor an instance of
// a class derived from one.
static nx_obj_dict_t *native_dict_maybe(nx_obj_t o) {
    if (nx_obj_is_dict_or_ordereddict(o)) {
        return (nx_obj_dict_t *)NX_OBJ_TO_PTR(o);
    }
    if (nx_obj_is_obj(o) && o != NX_OBJ_NULL && nx_obj_is_instance_type(nx_obj_get_type(o))) {
        // An instance of a user class keeps its dict in a native base object. The result is tested
        // again because the class may have no dict among its bases.
        nx_obj_t native = nx_obj_cast_to_native_base(o, NX_OBJ_FROM_PTR(&nx_type_dict));
        if (nx_obj_is_dict_or_ordereddict(native)) {
            return (nx_obj_dict_t *)NX_OBJ_TO_PTR(native);
        }
    }
    return NULL;
}

nx_obj_dict_t *native_dict(nx_obj_t o) {
    nx_obj_dict_t *d = native_dict_maybe(o);
    if (d == NULL) {
        // Reached only when no dict record was found; the validation reports the type error under
        // the argument name self, so callers use the result without a NULL test.
        nx_arg_validate_type(o, &nx_type_dict, NX_QSTR_self);
    }
    return d;
}

// Guard for dicts whose table is constant. Code that changes a map calls it before the lookup,
// since an adding or removing lookup already alters the table. The TypeError carries no message.
void nx_ensure_not_fixed(const nx_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        nx_raise_TypeError(NULL);
    }
}

// Sets up a dict in storage the caller provides, whereas nx_obj_new_dict takes it from the heap.
// Both make a plain dict; only new_dict_of_type turns a map into an ordered one.
void nx_obj_dict_init(nx_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &nx_type_dict;
    nx_map_init(&dict->map, n_args);
}

nx_obj_t nx_obj_new_dict(size_t n_args) {
    nx_obj_dict_t *o = nx_obj_malloc(nx_obj_dict_t, &nx_type_dict);
    nx_map_init(&o->map, n_args);
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_dict_t *new_dict_of_type(const nx_obj_type_t *type, size_t n) {
    nx_obj_dict_t *o = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(n));
    // Any type other than OrderedDict yields a plain dict. The type and the is_ordered flag must
    // be set together and while the map is still empty: an ordered map packs its entries from slot
    // 0, which popitem and move_to_end depend on.
    if (type == &nx_type_ordereddict) {
        o->base.type = &nx_type_ordereddict;
        o->map.is_ordered = 1;
    }
    return o;
}

size_t nx_obj_dict_len(nx_obj_t self_in) {
    return native_dict(self_in)->map.used;
}

nx_map_elem_t *dict_iter_next(nx_obj_dict_t *dict, size_t *cur) {
    // The map is read afresh on every call: user code run between two steps
    // may have grown, shrunk or replaced the table.
    for (size_t i = *cur; i < dict->map.alloc; i++) {
        // Deleted and empty slots are skipped, so the walk goes by alloc and not by used. *cur is
        // where the next call resumes and must start at 0. With entries in slots 1 and 4 of 8, the
        // calls return slot 1 with *cur 2, slot 4 with *cur 5, then NULL with *cur 8.
        if (nx_map_slot_is_filled(&dict->map, i)) {
            *cur = i + 1;
            return &dict->map.table[i];
        }
    }
    *cur = dict->map.alloc;
    return NULL;
}

// NX_OBJ_NULL means the key is absent, which keeps it apart from a key whose stored value is None.
// Nothing is raised for a missing key; nx_obj_dict_get adds that.
nx_obj_t nx_obj_dict_get_maybe(nx_obj_t self_in, nx_obj_t key) {
    nx_obj_dict_t *self = native_dict(self_in);
    nx_map_elem_t *elem = nx_map_lookup(&self->map, key, NX_MAP_LOOKUP);
    return elem == NULL ? NX_OBJ_NULL : elem->value;
}

nx_obj_t nx_obj_dict_get(nx_obj_t self_in, nx_obj_t key) {
    nx_obj_t value = nx_obj_dict_get_maybe(self_in, key);
    if (value == NX_OBJ_NULL) {
        nx_raise_type_arg(&nx_type_KeyError, key);
    }
    return value;
}

// Adds the key or overwrites its value. It returns the object it was given, which for a subclass
// instance is the instance and not its native dict.
nx_obj_t nx_obj_dict_store(nx_obj_t self_in, nx_obj_t key, nx_obj_t value) {
    nx_obj_dict_t *self = native_dict(self_in);
    nx_ensure_not_fixed(self);
    nx_map_lookup(&self->map, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

// get, setdefault and pop: args are self, the key and an optional default.
static nx_obj_t dict_get_helper(size_t n_args, const nx_obj_t *args, nx_map_lookup_kind_t kind) {
    nx_obj_dict_t *self = native_dict(args[0]);
    // A plain lookup leaves the table alone, so get also works on constant dicts. setdefault and
    // pop are refused there even when the key would make them change nothing.
    if (kind != NX_MAP_LOOKUP) {
        nx_ensure_not_fixed(self);
    }
    nx_map_elem_t *elem = nx_map_lookup(&self->map, args[1], kind);
    // An element with a null value is one the adding lookup has just created, so it counts as
    // missing and goes on to the default below. For a removal the element still holds the old
    // value, which must be read before it is cleared.
    if (elem != NULL && elem->value != NX_OBJ_NULL) {
        nx_obj_t value = elem->value;
        if (kind == NX_MAP_LOOKUP_REMOVE_IF_FOUND) {
            elem->value = NX_OBJ_NULL;  // let the collector reclaim it
        }
        return value;
    }
    nx_obj_t value;
    if (n_args >= 3) {
        value = args[2];
    } else if (kind == NX_MAP_LOOKUP_REMOVE_IF_FOUND) {
        // Only pop raises for a missing key without a default; get and setdefault fall back to
        // None.
        nx_raise_type_arg(&nx_type_KeyError, args[1]);
    } else {
        value = nx_const_none;
    }
    // Completes the entry made by the lookup above; without this store setdefault would leave a
    // key with a null value in the map.
    if (kind == NX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        elem->value = value;
    }
    return value;
}

// Passes two arguments, so there is no default and a missing key raises KeyError. The removed
// value is discarded.
nx_obj_t nx_obj_dict_delete(nx_obj_t self_in, nx_obj_t key) {
    nx_obj_t args[2] = {self_in, key};
    dict_get_helper(2, args, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
    return self_in;
}

nx_obj_t nx_obj_dict_copy(nx_obj_t self_in) {
    nx_obj_dict_t *self = native_dict(self_in);
    // Takes the type of the native record: copying an OrderedDict gives an OrderedDict, while
    // copying an instance of a Python subclass gives the native dict type and not the subclass.
    nx_obj_dict_t *o = nx_obj_malloc(nx_obj_dict_t, self->base.type);
    size_t alloc = self->map.alloc;
    nx_map_elem_t *table = alloc == 0 ? NULL : m_new(nx_map_elem_t, alloc);
    // Taken after the allocation, which may have run finalisers.
    alloc = alloc < self->map.alloc ? alloc : self->map.alloc;
    if (alloc != 0) {
        memcpy(table, self->map.table, alloc * sizeof(nx_map_elem_t));
    }
    o->map.table = table;
    o->map.alloc = alloc;
    o->map.used = self->map.used;
    o->map.is_ordered = self->map.is_ordered;
    // The copy has its own writable table, so it can be changed even when the source is constant.
    // The keys and values themselves are shared with the source.
    o->map.is_fixed = 0;
    if (self->map.is_fixed) {
        // A constant table claims qstr keys whatever they are; the copy is an
        // ordinary map and its lookups rely on the flag, so find out.
        o->map.all_keys_are_qstrs = 1;
        for (size_t i = 0; i < alloc; i++) {
            if (nx_map_slot_is_filled(&o->map, i) && !nx_obj_is_qstr(table[i].key)) {
                o->map.all_keys_are_qstrs = 0;
                break;
            }
        }
    } else {
        // The source is an ordinary map whose flag already describes its keys, so no scan is
        // needed.
        o->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    }
    return NX_OBJ_FROM_PTR(o);
}

// ---- Update ------------------------------------------------------------------------------

// Stores every pair of other into self: another dict (or the native part of
// an instance of a dict subclass) by its mapping, anything else as an
// iterable of key/value pairs.
static void dict_update_from(nx_obj_dict_t *self, nx_obj_t other) {
    nx_obj_dict_t *od = native_dict_maybe(other);
    if (od != NULL) {
        // Updating a dict from itself changes nothing, and returning here avoids storing into the
        // table being walked.
        if (od == self) {
            return;
        }
        size_t cur = 0;
        nx_map_elem_t *elem;
        while ((elem = dict_iter_next(od, &cur)) != NULL) {
            // Copied out first: the store may run user code that changes od.
            nx_obj_t key = elem->key;
            nx_obj_t value = elem->value;
            // Tested again before each store, as the steps in between may run user code.
            nx_ensure_not_fixed(self);
            nx_map_lookup(&self->map, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        }
        return;
    }
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(other, &iter_buf);
    nx_obj_t item;
    while ((item = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        nx_obj_iter_buf_t item_buf;
        nx_obj_t item_iter = nx_getiter(item, &item_buf);
        nx_obj_t key = nx_iternext(item_iter);
        nx_obj_t value = key == NX_OBJ_STOP_ITERATION ? NX_OBJ_STOP_ITERATION : nx_iternext(item_iter);
        // Exactly two items are required: "ab" stores key "a" with value "b", while "a" stops
        // before a value and "abc" yields a third item, so both raise. When key is already the end
        // marker, the iterator is not called again. Pairs stored before the bad one stay in the
        // dict.
        if (value == NX_OBJ_STOP_ITERATION || nx_iternext(item_iter) != NX_OBJ_STOP_ITERATION) {
            nx_raise_ValueError(NX_ERROR_TEXT("dict update sequence has wrong length"));
        }
        nx_ensure_not_fixed(self);
        nx_map_lookup(&self->map, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
}

// Stores keyword arguments. There is no test for a constant self here, so the caller must have
// made it, as dict_update does. A NULL map means there were no keywords.
static void dict_store_pairs_of_map(nx_obj_dict_t *self, nx_map_t *kwargs) {
    if (kwargs == NULL) {
        return;
    }
    for (size_t i = 0; i < kwargs->alloc; i++) {
        if (nx_map_slot_is_filled(kwargs, i)) {
            nx_obj_t key = kwargs->table[i].key;
            nx_obj_t value = kwargs->table[i].value;
            nx_map_lookup(&self->map, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        }
    }
}

static nx_obj_t dict_update(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    nx_arg_check_num(n_args, kwargs == NULL ? 0 : kwargs->used, 1, 2, true);
    nx_obj_dict_t *self = native_dict(args[0]);
    // Done before either source is looked at, so a constant dict is refused even when there is
    // nothing to store.
    nx_ensure_not_fixed(self);
    if (n_args == 2) {
        dict_update_from(self, args[1]);
    }
    // Keywords are stored after the positional source and so win for a shared key: updating with
    // {"a": 1} and a=2 leaves 2.
    dict_store_pairs_of_map(self, kwargs);
    return nx_const_none;
}
// The 1 is the least number of positional arguments, self. The upper limit of two is checked
// inside dict_update.
static NX_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

static nx_obj_t dict_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_dict_t *self = new_dict_of_type(type, 0);
    // The common empty call ends here without building the keyword map.
    if (n_args == 0 && n_kw == 0) {
        return NX_OBJ_FROM_PTR(self);
    }
    // The keyword pairs wrapped as a constant map, then the update with the
    // new dict followed by the positional arguments.
    nx_arg_check_num(n_args + 1, n_kw, 1, 2, true);
    nx_map_t kwargs;
    // The keywords follow the positional arguments in args as key, value, key, value. That is the
    // layout of map elements, so the map just points at them and copies nothing; it is valid only
    // for the duration of this call.
    nx_map_init_fixed_table(&kwargs, n_kw, (const nx_rom_map_elem_t *)(args + n_args));
    // With no positional argument the second entry is null, but dict_update is then told of one
    // argument and does not read it.
    nx_obj_t upd_args[2] = {NX_OBJ_FROM_PTR(self), n_args > 0 ? args[0] : NX_OBJ_NULL};
    dict_update(n_args + 1, upd_args, &kwargs);
    return NX_OBJ_FROM_PTR(self);
}

// ---- Methods ---------------------------------------------------------------------------------

static nx_obj_t dict_clear(nx_obj_t self_in) {
    nx_obj_dict_t *self = native_dict(self_in);
    nx_ensure_not_fixed(self);
    nx_map_clear(&self->map);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static NX_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, nx_obj_dict_copy);

// args are the class, the iterable of keys and an optional value. Each key gets the same value
// object, so a mutable value is shared between the entries. A key that occurs twice leaves one
// entry.
static nx_obj_t dict_fromkeys(size_t n_args, const nx_obj_t *args) {
    nx_obj_t cls = args[0];
    nx_obj_t iterable = args[1];
    nx_obj_t value = n_args > 2 ? args[2] : nx_const_none;
    nx_obj_dict_t *self;
    nx_obj_t result;
    if (cls == NX_OBJ_FROM_PTR(&nx_type_dict) || cls == NX_OBJ_FROM_PTR(&nx_type_ordereddict)) {
        nx_obj_t len = nx_obj_len_maybe(iterable);
        // The length serves only to size the map in advance. An iterable without a usable length,
        // such as a generator, starts at 0 and the map grows as keys arrive.
        size_t n = nx_obj_is_small_int(len) && NX_OBJ_SMALL_INT_VALUE(len) > 0 ? (size_t)NX_OBJ_SMALL_INT_VALUE(len) : 0;
        self = new_dict_of_type((const nx_obj_type_t *)NX_OBJ_TO_PTR(cls), n);
        result = NX_OBJ_FROM_PTR(self);
    } else {
        // A class derived from dict: an instance made by the class itself,
        // filled through its native dict.
        result = nx_call_function_0(cls);
        // self and result differ here: the keys go into the native dict, while the caller receives
        // the instance that contains it.
        self = native_dict(result);
    }
    nx_obj_iter_buf_t iter_buf;
    nx_obj_t iter = nx_getiter(iterable, &iter_buf);
    nx_obj_t key;
    while ((key = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        nx_map_lookup(&self->map, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return result;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
// Wrapped as a class method so that the class arrives as args[0], which is why the function takes
// two to three arguments and not one to two.
static const nx_obj_static_class_method_t dict_fromkeys_obj = {{&nx_type_classmethod},
                                                               NX_ROM_PTR(&dict_fromkeys_fun_obj)};

static nx_obj_t dict_get(size_t n_args, const nx_obj_t *args) {
    return dict_get_helper(n_args, args, NX_MAP_LOOKUP);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static nx_obj_t dict_setdefault(size_t n_args, const nx_obj_t *args) {
    return dict_get_helper(n_args, args, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

static nx_obj_t dict_pop(size_t n_args, const nx_obj_t *args) {
    return dict_get_helper(n_args, args, NX_MAP_LOOKUP_REMOVE_IF_FOUND);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static nx_obj_t dict_popitem(nx_obj_t self_in) {
    nx_obj_dict_t *self = native_dict(self_in);
    nx_ensure_not_fixed(self);
    // Besides giving the KeyError, this test protects the code below: with used 0 the ordered
    // position would wrap, and the search for a filled slot would run past the table.
    if (self->map.used == 0) {
        nx_raise_msg_varg(&nx_type_KeyError, NX_ERROR_TEXT("pop from empty %q"), (unsigned)NX_QSTR_dict);
    }
    size_t pos;
    if (self->map.is_ordered) {
        pos = self->map.used - 1;  // the most recently added entry
    } else {
        pos = 0;
        // Takes the first filled slot in table order, which for a hash map says nothing about
        // insertion order. The loop ends inside the table because used is not 0.
        while (!nx_map_slot_is_filled(&self->map, pos)) {
            pos++;
        }
    }
    nx_map_elem_t *elem = &self->map.table[pos];
    // Copied out before the slot is overwritten. The tuple is built last, when the map is
    // consistent again.
    nx_obj_t items[2] = {elem->key, elem->value};
    // An ordered map keeps its entries in slots 0..used-1: the freed last
    // slot becomes empty. A hash map marks the slot deleted.
    elem->key = self->map.is_ordered ? NX_OBJ_NULL : NX_OBJ_SENTINEL;
    elem->value = NX_OBJ_NULL;
    self->map.used--;
    return nx_obj_new_tuple(2, items);
}
static NX_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static nx_obj_t odict_move_to_end(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    static const nx_arg_t allowed_args[] = {
        {NX_QSTR_key, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_last, NX_ARG_BOOL, {.u_bool = true}},
    };
    nx_obj_dict_t *self = native_dict(args[0]);
    // Both dict types share one table of methods, so a plain dict can reach this function. It must
    // be refused, because the moves below rely on entries packed in slots 0 to used - 1, which a
    // hash table does not have.
    nx_arg_validate_type(NX_OBJ_FROM_PTR(self), &nx_type_ordereddict, NX_QSTR_self);
    nx_arg_val_t vals[2];
    nx_arg_parse_all(n_args - 1, args + 1, kwargs, 2, allowed_args, vals);
    nx_obj_t key = vals[0].u_obj;
    nx_map_elem_t *elem = nx_map_lookup(&self->map, key, NX_MAP_LOOKUP);
    if (elem == NULL) {
        nx_raise_type_arg(&nx_type_KeyError, key);
    }
    nx_map_elem_t *table = self->map.table;
    size_t used = self->map.used;
    size_t pos = (size_t)(elem - table);
    nx_map_elem_t e = *elem;
    if (vals[1].u_bool) {
        // Closes the gap by shifting the later entries down. With used 4 and pos 1, two elements
        // move from slots 2 and 3 to 1 and 2, and the saved entry goes to slot 3. For an entry
        // that is already last the count is 0.
        memmove(table + pos, table + pos + 1, (used - 1 - pos) * sizeof(nx_map_elem_t));
        table[used - 1] = e;
    } else {
        // Shifts the entries before pos up by one: with pos 2, slots 0 and 1 move to 1 and 2 and
        // slot 0 is free for the saved entry. The ranges overlap, hence memmove.
        memmove(table + 1, table, pos * sizeof(nx_map_elem_t));
        table[0] = e;
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(odict_move_to_end_obj, 1, odict_move_to_end);

// ---- Views -------------------------------------------------------------------------------------

static nx_obj_t dict_view_new(nx_obj_t self_in, nx_dict_view_kind_t kind) {
    nx_obj_dict_t *self = native_dict(self_in);
    nx_obj_dict_view_t *o = nx_obj_malloc(nx_obj_dict_view_t, &nx_type_dict_view);
    // A view refers to the native dict and copies no entries, so it shows later changes to the
    // dict. The reference also lets the view and its iterators reach the map without casting
    // again.
    o->dict = NX_OBJ_FROM_PTR(self);
    o->kind = kind;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t dict_keys(nx_obj_t self_in) {
    return dict_view_new(self_in, NX_DICT_VIEW_KEYS);
}
static NX_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static nx_obj_t dict_values(nx_obj_t self_in) {
    return dict_view_new(self_in, NX_DICT_VIEW_VALUES);
}
static NX_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static nx_obj_t dict_items(nx_obj_t self_in) {
    return dict_view_new(self_in, NX_DICT_VIEW_ITEMS);
}
static NX_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

// The shape no map has: the iteration has failed and stays failed.
#define DICT_IT_FAILED ((size_t)0x3fffffff)

static inline size_t map_shape(const nx_map_t *map) {
    return map->used + map->alloc;
}

static nx_obj_t dict_view_it_iternext(nx_obj_t self_in) {
    nx_obj_dict_view_it_t *self = (nx_obj_dict_view_it_t *)NX_OBJ_TO_PTR(self_in);
    if (self->dict == NX_OBJ_NULL) {
        return NX_OBJ_STOP_ITERATION;
    }
    nx_obj_dict_t *dict = (nx_obj_dict_t *)NX_OBJ_TO_PTR(self->dict);
    if (map_shape(&dict->map) != self->shape) {
        // Keys added or removed, or moved by growth, since the iteration
        // began would be missed or seen twice.
        self->shape = DICT_IT_FAILED;
        nx_raise_RuntimeError(NX_ERROR_TEXT("dictionary changed size during iteration"));
    }
    nx_map_elem_t *elem = dict_iter_next(dict, &self->cur);
    if (elem == NULL) {
        self->dict = NX_OBJ_NULL;  // ended: later changes are not its concern
        return NX_OBJ_STOP_ITERATION;
    }
    switch (self->kind) {
        case NX_DICT_VIEW_ITEMS: {
            nx_obj_t items[2] = {elem->key, elem->value};
            return nx_obj_new_tuple(2, items);
        }
        case NX_DICT_VIEW_KEYS:
            return elem->key;
        default:
            return elem->value;
    }
}

// With this flag the iter slot holds the step function itself instead of a function that creates
// an iterator.
NX_DEFINE_CONST_OBJ_TYPE(nx_type_dict_view_it, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         dict_view_it_iternext);

static nx_obj_t dict_view_it_new(nx_obj_t dict, nx_dict_view_kind_t kind, nx_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(nx_obj_dict_view_it_t) <= sizeof(nx_obj_iter_buf_t), "dict iterator fits an iteration buffer");
    nx_obj_dict_view_it_t *o = (nx_obj_dict_view_it_t *)(iter_buf != NULL ? iter_buf : m_new_obj(nx_obj_iter_buf_t));
    o->base.type = &nx_type_dict_view_it;
    o->kind = kind;
    o->shape = map_shape(&((nx_obj_dict_t *)NX_OBJ_TO_PTR(dict))->map);
    o->dict = dict;
    o->cur = 0;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t dict_view_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    nx_obj_dict_view_t *self = (nx_obj_dict_view_t *)NX_OBJ_TO_PTR(self_in);
    return dict_view_it_new(self->dict, self->kind, iter_buf);
}

static void dict_view_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_dict_view_t *self = (nx_obj_dict_view_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "%q([", (unsigned)nx_dict_view_names[self->kind]);
    nx_obj_iter_buf_t iter_buf;
    // Calls the view's own iterator functions directly, with the state on the stack. A keys view
    // of {1: 2, 3: 4} prints as dict_keys([1, 3]) if the table holds them in that order; items are
    // shown in repr form whatever kind was asked for.
    nx_obj_t iter = dict_view_getiter(self_in, &iter_buf);
    nx_obj_t item;
    bool first = true;
    while ((item = dict_view_it_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        if (!first) {
            nx_print_str(print, ", ");
        }
        first = false;
        nx_obj_print_helper(print, item, PRINT_REPR);
    }
    nx_print_str(print, "])");
}

static nx_obj_t dict_view_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_dict_view_t *self = (nx_obj_dict_view_t *)NX_OBJ_TO_PTR(self_in);
    size_t used = ((nx_obj_dict_t *)NX_OBJ_TO_PTR(self->dict))->map.used;
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(used != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(used);
        case NX_UNARY_OP_HASH:
            // A values view hashes by its own address, so two values views of one dict differ.
            // Views of keys and items get no hash from here.
            if (self->kind == NX_DICT_VIEW_VALUES) {
                return (nx_obj_t)(NX_OBJ_WORD(self_in) | 1);
            }
            return NX_OBJ_NULL;
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t dict_view_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_obj_dict_view_t *self = (nx_obj_dict_view_t *)NX_OBJ_TO_PTR(lhs);
    // Only a keys view can answer by a map lookup, since the map is indexed by key.
    if (op == NX_BINARY_OP_CONTAINS && self->kind == NX_DICT_VIEW_KEYS) {
        nx_obj_dict_t *d = (nx_obj_dict_t *)NX_OBJ_TO_PTR(self->dict);
        return nx_obj_new_bool(nx_map_lookup(&d->map, rhs, NX_MAP_LOOKUP) != NULL);
    }
    return NX_OBJ_NULL;  // the runtime scans the view
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_dict_view, NX_QSTR_dict_view, NX_TYPE_FLAG_NONE, print, dict_view_print, unary_op,
                         dict_view_unary_op, binary_op, dict_view_binary_op, iter, dict_view_getiter);

// ---- Subscript forwarders ----------------------------------------------------------------------

static nx_obj_t dict_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value);

// They act on the native dict directly, so that a subclass overriding
// __getitem__ can call these without coming back to itself.
static nx_obj_t dict_getitem(nx_obj_t self_in, nx_obj_t key) {
    return dict_subscr(NX_OBJ_FROM_PTR(native_dict(self_in)), key, NX_OBJ_SENTINEL);
}
static NX_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);

// A store made here lands in the native dict even when the subclass defines its own __setitem__;
// the same holds for reading and deleting through the neighbouring functions.
static nx_obj_t dict_setitem(nx_obj_t self_in, nx_obj_t key, nx_obj_t value) {
    return dict_subscr(NX_OBJ_FROM_PTR(native_dict(self_in)), key, value);
}
static NX_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);

static nx_obj_t dict_delitem(nx_obj_t self_in, nx_obj_t key) {
    return dict_subscr(NX_OBJ_FROM_PTR(native_dict(self_in)), key, NX_OBJ_NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

static nx_obj_t dict_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in);

static nx_obj_t dict_contains(nx_obj_t self_in, nx_obj_t key) {
    // Enters the operator function with the native dict as left operand, so a subclass's own
    // __contains__ is not called again.
    return dict_binary_op(NX_BINARY_OP_CONTAINS, NX_OBJ_FROM_PTR(native_dict(self_in)), key);
}
static NX_DEFINE_CONST_FUN_OBJ_2(dict_contains_obj, dict_contains);

// ---- Slots ---------------------------------------------------------------------------------------

// A dict key printed as JSON: strings as they are; numbers, booleans and
// None between quotes (a JSON object key must be a string); anything else
// has no JSON key form.
static void dict_print_json_key(const nx_print_t *print, nx_obj_t key) {
    if (nx_obj_is_str_or_bytes(key)) {
        nx_obj_print_helper(print, key, PRINT_JSON);
        return;
    }
    if (nx_obj_is_int(key) || nx_obj_is_float(key) || nx_obj_is_bool(key) || key == nx_const_none) {
        nx_print_str(print, "\"");
        nx_obj_print_helper(print, key, PRINT_JSON);
        nx_print_str(print, "\"");
        return;
    }
    // The opening brace and any earlier pairs have already been written when this is raised, so
    // the output may be left incomplete.
    nx_raise_TypeError_varg(NX_ERROR_TEXT("keys must be str, int, float, bool or None, not %s"),
                            nx_obj_get_type_str(key));
}

static void dict_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    nx_obj_dict_t *self = native_dict(self_in);
    // The exception flag may be combined with the kind, so it is masked off before the comparison.
    bool json = (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON;
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    if (json) {
        kind = PRINT_JSON;
        // JSON printing requires the caller to pass an nx_print_ext_t: the cast reads separator
        // fields that a plain nx_print_t does not have.
        item_separator = ((const nx_print_ext_t *)print)->item_separator;
        key_separator = ((const nx_print_ext_t *)print)->key_separator;
    } else {
        // str() of a dict also shows its keys and values in repr form, so strings inside it keep
        // their quotes.
        kind = PRINT_REPR;
    }
    // An OrderedDict prints as OrderedDict({...}). JSON has no such form, so the name is left out
    // there.
    bool named = self->base.type != &nx_type_dict && !json;
    if (named) {
        nx_printf(print, "%q(", (unsigned)self->base.type->name);
    }
    nx_print_str(print, "{");
    size_t cur = 0;
    nx_map_elem_t *elem;
    bool first = true;
    while ((elem = dict_iter_next(self, &cur)) != NULL) {
        // Copied out because printing the key may run user code that changes the map and leaves
        // elem pointing into an old table.
        nx_obj_t key = elem->key;
        nx_obj_t value = elem->value;
        if (!first) {
            nx_print_str(print, item_separator);
        }
        first = false;
        if (json) {
            dict_print_json_key(print, key);
        } else {
            nx_obj_print_helper(print, key, kind);
        }
        nx_print_str(print, key_separator);
        nx_obj_print_helper(print, value, kind);
    }
    nx_print_str(print, "}");
    if (named) {
        nx_print_str(print, ")");
    }
}

static nx_obj_t dict_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_dict_t *self = native_dict(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->map.used != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return NX_OBJ_NULL;
    }
}

static bool dict_equal(nx_obj_dict_t *a, nx_obj_dict_t *b) {
    // Nested dicts compare recursively through here.
    nx_cstack_check();
    if (a == b) {
        return true;
    }
    // Two OrderedDicts are equal only with the same pairs in the same order, so they are walked in
    // step. If one ends first, only one pointer is NULL and the result is false; when both end
    // together the two NULLs compare equal.
    if (a->base.type == &nx_type_ordereddict && b->base.type == &nx_type_ordereddict) {
        size_t cur_a = 0, cur_b = 0;
        for (;;) {
            nx_map_elem_t *ea = dict_iter_next(a, &cur_a);
            nx_map_elem_t *eb = dict_iter_next(b, &cur_b);
            if (ea == NULL || eb == NULL) {
                return ea == eb;
            }
            // Copied out: the comparisons may run user code.
            nx_obj_t ka = ea->key, va = ea->value, kb = eb->key, vb = eb->value;
            if (!nx_obj_equal(ka, kb) || !nx_obj_equal(va, vb)) {
                return false;
            }
        }
    }
    // With equal counts it is enough to find each key of a in b with an equal value: keys are
    // unique, so b has no room for an extra one. Order plays no part here, even if one side is an
    // OrderedDict.
    if (a->map.used != b->map.used) {
        return false;
    }
    size_t cur = 0;
    nx_map_elem_t *ea;
    while ((ea = dict_iter_next(a, &cur)) != NULL) {
        nx_obj_t key = ea->key;
        nx_obj_t value = ea->value;
        nx_map_elem_t *eb = nx_map_lookup(&b->map, key, NX_MAP_LOOKUP);
        if (eb == NULL) {
            return false;
        }
        // Read from the element before the comparison, which may run user code that changes b.
        nx_obj_t other = eb->value;
        if (!nx_obj_equal(value, other)) {
            return false;
        }
    }
    return true;
}

static nx_obj_t dict_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_obj_dict_t *self = native_dict(lhs);
    switch (op) {
        case NX_BINARY_OP_CONTAINS:
            return nx_obj_new_bool(nx_map_lookup(&self->map, rhs, NX_MAP_LOOKUP) != NULL);
        case NX_BINARY_OP_EQUAL: {
            if (!nx_obj_is_dict_or_ordereddict(rhs)) {
                return NX_OBJ_NULL;
            }
            nx_obj_dict_t *other = (nx_obj_dict_t *)NX_OBJ_TO_PTR(rhs);
            bool both_ordered = self->base.type == &nx_type_ordereddict && other->base.type == &nx_type_ordereddict;
            // Handles a plain dict on the right, or an OrderedDict on both sides. A plain dict on
            // the left with an OrderedDict on the right returns NX_OBJ_NULL, as does an instance
            // of a subclass on the right.
            if (!both_ordered && other->base.type != &nx_type_dict) {
                return NX_OBJ_NULL;
            }
            return nx_obj_new_bool(dict_equal(self, other));
        }
        case NX_BINARY_OP_OR: {
            // The copy has the type of the left operand and is writable even if that operand is
            // constant. The right side is stored over it and wins for shared keys: {1: 2} | {1: 3}
            // gives {1: 3}.
            nx_obj_t copy = nx_obj_dict_copy(NX_OBJ_FROM_PTR(self));
            dict_update_from((nx_obj_dict_t *)NX_OBJ_TO_PTR(copy), rhs);
            return copy;
        }
        case NX_BINARY_OP_INPLACE_OR:
            nx_ensure_not_fixed(self);
            dict_update_from(self, rhs);
            // Returns lhs and not self, so that a name bound to a subclass instance keeps the
            // instance after the operation.
            return lhs;
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t dict_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    // value selects the action: the sentinel reads, null deletes and anything else stores. Reading
    // and deleting raise KeyError for a missing key, and the two changing paths refuse a constant
    // dict.
    if (value == NX_OBJ_SENTINEL) {
        return nx_obj_dict_get(self_in, index);
    }
    if (value == NX_OBJ_NULL) {
        nx_obj_dict_delete(self_in, index);
    } else {
        nx_obj_dict_store(self_in, index, value);
    }
    return nx_const_none;
}

static nx_obj_t dict_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    // Iterating a dict yields its keys, using the iterator of the keys view without creating a
    // view object.
    return dict_view_it_new(NX_OBJ_FROM_PTR(native_dict(self_in)), NX_DICT_VIEW_KEYS, iter_buf);
}

static const nx_rom_map_elem_t dict_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_clear), NX_ROM_PTR(&dict_clear_obj)},
    {NX_ROM_QSTR(NX_QSTR_copy), NX_ROM_PTR(&dict_copy_obj)},
    {NX_ROM_QSTR(NX_QSTR_fromkeys), NX_ROM_PTR(&dict_fromkeys_obj)},
    {NX_ROM_QSTR(NX_QSTR_get), NX_ROM_PTR(&dict_get_obj)},
    {NX_ROM_QSTR(NX_QSTR_items), NX_ROM_PTR(&dict_items_obj)},
    {NX_ROM_QSTR(NX_QSTR_keys), NX_ROM_PTR(&dict_keys_obj)},
    {NX_ROM_QSTR(NX_QSTR_move_to_end), NX_ROM_PTR(&odict_move_to_end_obj)},
    {NX_ROM_QSTR(NX_QSTR_pop), NX_ROM_PTR(&dict_pop_obj)},
    {NX_ROM_QSTR(NX_QSTR_popitem), NX_ROM_PTR(&dict_popitem_obj)},
    {NX_ROM_QSTR(NX_QSTR_setdefault), NX_ROM_PTR(&dict_setdefault_obj)},
    {NX_ROM_QSTR(NX_QSTR_update), NX_ROM_PTR(&dict_update_obj)},
    {NX_ROM_QSTR(NX_QSTR_values), NX_ROM_PTR(&dict_values_obj)},
    {NX_ROM_QSTR(NX_QSTR___getitem__), NX_ROM_PTR(&dict_getitem_obj)},
    {NX_ROM_QSTR(NX_QSTR___setitem__), NX_ROM_PTR(&dict_setitem_obj)},
    {NX_ROM_QSTR(NX_QSTR___delitem__), NX_ROM_PTR(&dict_delitem_obj)},
    {NX_ROM_QSTR(NX_QSTR___contains__), NX_ROM_PTR(&dict_contains_obj)},
};
// Used by both types below, so a method added to the table appears on dict and OrderedDict alike
// and must check the type itself if it suits only one.
static NX_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_dict, NX_QSTR_dict, NX_TYPE_FLAG_PRINT_JSON, make_new, dict_make_new, print,
                         dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, iter,
                         dict_getiter, locals_dict, &dict_locals_dict);

// Must keep dict_make_new as its constructor, because nx_obj_is_dict_or_ordereddict recognises the
// type by that slot. The other slots are shared as well; the functions tell the two types apart by
// base.type and is_ordered.
NX_DEFINE_CONST_OBJ_TYPE(nx_type_ordereddict, NX_QSTR_OrderedDict, NX_TYPE_FLAG_PRINT_JSON, make_new, dict_make_new,
                         print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr,
                         iter, dict_getiter, parent, &nx_type_dict, locals_dict, &dict_locals_dict);
