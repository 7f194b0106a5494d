// Interpreter set-up, names, attribute load/store, member conversion, and
// user classes made by type(name, bases, dict) with the subclass tests.
#include <functional>
#include <string>
#include <vector>

#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "test_method_support.h"
#include "test_support.h"

using namespace method_test;

namespace {

class RuntimeAttr : public NxHeapTest {
};

nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}
nx_obj_t Q(qstr q) {
    return NX_OBJ_NEW_QSTR(q);
}

nx_obj_t T(const nx_obj_type_t *t) {
    return NX_OBJ_FROM_PTR(t);
}

// ---- Instance set-up and names ---------------------------------------------------------------

// A new instance: __main__ as the namespace, sys.path and sys.argv, nothing imported.
TEST_F(RuntimeAttr, InstanceSetsUpMainAndSys) {
    nx_obj_dict_t *main_dict = NX_STATE_VM(dict_main);
    ASSERT_NE(main_dict, nullptr);
    EXPECT_EQ(nx_locals_get(), main_dict);
    EXPECT_EQ(nx_globals_get(), main_dict);
    EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(main_dict), PRINT_REPR), "{'__name__': '__main__'}");
    EXPECT_EQ(NX_STATE_VM(nx_module_builtins_override_dict), nullptr);
    EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), NX_OBJ_NULL);
    EXPECT_EQ(nx_test_print(NX_STATE_VM(sys_mutable)[NX_SYS_MUTABLE_PATH], PRINT_REPR), "['', '/', '/lib']");
    EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_sys_argv_obj)), PRINT_REPR), "[]");
    EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_loaded_modules_dict)), PRINT_REPR), "{}");
}

TEST_F(RuntimeAttr, NamesAndGlobals) {
    // Locals and globals are still one dict here, so one store satisfies both lookups.
    nx_store_name(NX_QSTR_value, I(1));
    EXPECT_EQ(nx_load_name(NX_QSTR_value), I(1));
    EXPECT_EQ(nx_load_global(NX_QSTR_value), I(1));
    nx_obj_t exc = nx_test_catch_call([] { nx_load_name(NX_QSTR_count); });
    EXPECT_EQ(nx_test_exc_text(exc), "NameError: name 'count' isn't defined");
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_NameError));

    // Separate locals: names go there, globals stay visible behind them.
    nx_obj_dict_t *locals = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(0));
    nx_locals_set(locals);
    nx_store_name(NX_QSTR_count, I(2));
    nx_store_global(NX_QSTR_value, I(3));
    EXPECT_EQ(nx_load_name(NX_QSTR_count), I(2));
    // value is missing from the new locals, so the lookup goes on to the globals and finds the 3
    // just stored there.
    EXPECT_EQ(nx_load_name(NX_QSTR_value), I(3));
    // The global lookup skips the locals, so count stays undefined for it although nx_load_name
    // has just found it.
    exc = nx_test_catch_call([] { nx_load_global(NX_QSTR_count); });
    EXPECT_EQ(nx_test_exc_text(exc), "NameError: name 'count' isn't defined");
    nx_delete_name(NX_QSTR_count);
    // Deleting a name that is already gone gives a KeyError, unlike a failed load, which gives a
    // NameError.
    exc = nx_test_catch_call([] { nx_delete_name(NX_QSTR_count); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_KeyError));
    nx_delete_global(NX_QSTR_value);
    exc = nx_test_catch_call([] { nx_delete_global(NX_QSTR_value); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_KeyError));
    // The exception's value is the missing name itself, so the test can tell which key failed.
    EXPECT_EQ(nx_test_print(nx_obj_exception_get_value(exc), PRINT_REPR), "'value'");
}

TEST_F(RuntimeAttr, BuiltinsOverride) {
    nx_obj_t override_dict = nx_obj_new_dict(2);
    nx_obj_dict_store(override_dict, Q(NX_QSTR_len), I(11));
    nx_obj_dict_store(override_dict, Q(NX_QSTR___build_class__), I(12));
    // The override dict is installed by hand. From here on, a name missing from the globals is
    // answered by it, which is how len gives 11 instead of the built-in function.
    NX_STATE_VM(nx_module_builtins_override_dict) = (nx_obj_dict_t *)NX_OBJ_TO_PTR(override_dict);
    EXPECT_EQ(nx_load_global(NX_QSTR_len), I(11));
    // The class-building helper is looked up through the same override.
    EXPECT_EQ(nx_load_build_class(), I(12));
    // Globals come first.
    nx_store_global(NX_QSTR_len, I(1));
    // The global store does not touch the override: the value 1 hides the 11, because the globals
    // are searched before it.
    EXPECT_EQ(nx_load_name(NX_QSTR_len), I(1));
}

// A builtin found through the cache of names the globals lacked: a cached
// answer never outlives a change that could make it wrong.
TEST_F(RuntimeAttr, BuiltinNameCacheFollowsTheGlobals) {
    const nx_obj_t len = NX_OBJ_FROM_PTR(&nx_builtin_len_obj);
    nx_obj_t d = nx_obj_new_dict(0);
    nx_obj_dict_t *g = (nx_obj_dict_t *)NX_OBJ_TO_PTR(d);
    nx_globals_set(g);
    EXPECT_EQ(nx_load_global(NX_QSTR_len), len);
    EXPECT_TRUE(g->map.is_watched);
    EXPECT_EQ(nx_load_global(NX_QSTR_len), len);  // from the cache

    // A dict made at the address of a freed one is zeroed and filled
    // without moving the epoch on: the old entry must not answer for it.
    memset(&g->map, 0, sizeof(g->map));
    nx_map_init(&g->map, 0);
    nx_obj_dict_store(d, Q(NX_QSTR_len), I(5));
    EXPECT_FALSE(g->map.is_watched);
    EXPECT_EQ(nx_load_global(NX_QSTR_len), I(5));
    nx_obj_dict_delete(d, Q(NX_QSTR_len));
    EXPECT_EQ(nx_load_global(NX_QSTR_len), len);

    // Another globals dict with the name of its own.
    nx_obj_t other = nx_obj_new_dict(1);
    nx_obj_dict_store(other, Q(NX_QSTR_len), I(6));
    nx_globals_set((nx_obj_dict_t *)NX_OBJ_TO_PTR(other));
    EXPECT_EQ(nx_load_global(NX_QSTR_len), I(6));
    nx_globals_set(g);
    EXPECT_EQ(nx_load_global(NX_QSTR_len), len);

    // A constant (fixed) dict as the globals is never flagged.
    nx_globals_set((nx_obj_dict_t *)&nx_const_empty_dict_obj);
    EXPECT_EQ(nx_load_global(NX_QSTR_len), len);
    EXPECT_FALSE(nx_const_empty_dict_obj.map.is_watched);
    nx_globals_set(g);

    // When the epoch wraps round, the entries are cleared.
    NX_STATE_VM(global_name_epoch) = UINT32_MAX;
    EXPECT_EQ(nx_load_global(NX_QSTR_len), len);
    nx_store_global(NX_QSTR_value, I(1));  // a new key: the epoch becomes 0
    EXPECT_EQ(NX_STATE_VM(global_name_epoch), 0u);
    for (const nx_builtin_name_cache_entry_t &e : NX_STATE_VM(builtin_name_cache)) {
        EXPECT_EQ(e.name, 0u);
    }
    EXPECT_EQ(nx_load_global(NX_QSTR_len), len);

    // An override dict set directly wins at once.
    nx_obj_t override_dict = nx_obj_new_dict(1);
    nx_obj_dict_store(override_dict, Q(NX_QSTR_len), I(7));
    NX_STATE_VM(nx_module_builtins_override_dict) = (nx_obj_dict_t *)NX_OBJ_TO_PTR(override_dict);
    EXPECT_EQ(nx_load_global(NX_QSTR_len), I(7));
    NX_STATE_VM(nx_module_builtins_override_dict) = NULL;
    EXPECT_EQ(nx_load_global(NX_QSTR_len), len);
}

// The class search along single user bases answers through a cache whose
// entries never outlive a change to the chain's tables or the making of a
// class (which may take the address of a freed one).
TEST_F(RuntimeAttr, ClassMemberCacheFollowsTheClasses) {
    qstr m = qstr_from_str("m");
    nx_obj_t base_dict = nx_obj_new_dict(0);
    nx_obj_dict_store(base_dict, Q(m), I(1));
    nx_obj_t base = nx_obj_new_type(qstr_from_str("Base"), nx_obj_new_tuple(0, NULL), base_dict);
    nx_obj_t sub_dict = nx_obj_new_dict(0);
    nx_obj_t sub = nx_obj_new_type(qstr_from_str("Sub"), nx_obj_new_tuple(1, &base), sub_dict);
    const nx_obj_type_t *sub_type = (const nx_obj_type_t *)NX_OBJ_TO_PTR(sub);
    nx_obj_t member;
    ASSERT_TRUE(nx_obj_user_chain_lookup(sub_type, m, &member));
    EXPECT_EQ(member, I(1));
    ASSERT_TRUE(nx_obj_user_chain_lookup(sub_type, m, &member));  // from the cache
    EXPECT_EQ(member, I(1));
    nx_obj_dict_store(base_dict, Q(m), I(2));  // a new value in the owner's slot
    ASSERT_TRUE(nx_obj_user_chain_lookup(sub_type, m, &member));
    EXPECT_EQ(member, I(2));
    nx_obj_dict_store(sub_dict, Q(m), I(3));  // a class before the owner gains the name
    ASSERT_TRUE(nx_obj_user_chain_lookup(sub_type, m, &member));
    EXPECT_EQ(member, I(3));
    nx_obj_dict_delete(sub_dict, Q(m));
    nx_obj_dict_delete(base_dict, Q(m));
    ASSERT_TRUE(nx_obj_user_chain_lookup(sub_type, m, &member));
    EXPECT_EQ(member, NX_OBJ_NULL);

    uint32_t epoch = NX_STATE_VM(global_name_epoch);
    nx_obj_new_type(qstr_from_str("Other"), nx_obj_new_tuple(0, NULL), nx_obj_new_dict(0));
    EXPECT_NE(NX_STATE_VM(global_name_epoch), epoch);

    // Several bases: the general search decides.
    nx_obj_t bases[2] = {base, sub};
    nx_obj_t both = nx_obj_new_type(qstr_from_str("Both"), nx_obj_new_tuple(2, bases), nx_obj_new_dict(0));
    EXPECT_FALSE(nx_obj_user_chain_lookup((const nx_obj_type_t *)NX_OBJ_TO_PTR(both), m, &member));
}

// ---- Attributes on native objects ---------------------------------------------------------------

TEST_F(RuntimeAttr, ClassOfEveryValue) {
    EXPECT_EQ(nx_load_attr(I(1), NX_QSTR___class__), T(&nx_type_int));
    EXPECT_EQ(nx_load_attr(Q(NX_QSTR_key), NX_QSTR___class__), T(&nx_type_str));
    EXPECT_EQ(nx_load_attr(nx_obj_new_float(1.5f), NX_QSTR___class__), T(&nx_type_float));
    EXPECT_EQ(nx_load_attr(nx_const_none, NX_QSTR___class__), T(&nx_type_NoneType));
    // The class of a type object is type, just as the class of 1 is int.
    EXPECT_EQ(nx_load_attr(T(&nx_type_int), NX_QSTR___class__), T(&nx_type_type));
}

TEST_F(RuntimeAttr, MissingAttributeMessages) {
    qstr foo = qstr_from_str("foo");
    nx_obj_t exc = nx_test_catch_call([&] { nx_load_attr(I(1), foo); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: 'int' object has no attribute 'foo'");
    // The receiver here is a type, so the message names the type itself instead of speaking of an
    // instance of it.
    exc = nx_test_catch_call([&] { nx_load_attr(T(&nx_type_int), foo); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: type object 'int' has no attribute 'foo'");
    exc = nx_test_catch_call([&] { nx_store_attr(I(1), foo, I(2)); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'foo'");
    // Passing NX_OBJ_NULL as the value asks for deletion; a refused deletion gives the same
    // message as a refused store.
    exc = nx_test_catch_call([&] { nx_store_attr(nx_const_none, foo, NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'foo'");
    // Native types refuse stores on their class too.
    exc = nx_test_catch_call([&] { nx_store_attr(T(&nx_type_object), foo, I(2)); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'foo'");
    // The maybe form reports nothing.
    nx_obj_t dest[2] = {I(1), I(1)};
    // Both slots hold a non-null value beforehand, so the checks show that the lookup itself
    // clears them on a miss.
    nx_load_method_maybe(I(1), foo, dest);
    EXPECT_EQ(dest[0], NX_OBJ_NULL);
    EXPECT_EQ(dest[1], NX_OBJ_NULL);
}

// A native type with a property, a static and a class method. The "guarded"
// variant lacks HAS_SPECIAL_ACCESSORS, so its property is not found.
int g_setter_calls;
// Returns a fixed number that is found nowhere in the table, so a load giving 77 proves that the
// getter ran.
nx_obj_t prop_get(nx_obj_t self) {
    (void)self;
    return I(77);
}
NX_DEFINE_CONST_FUN_OBJ_1(prop_get_obj, prop_get);
nx_obj_t prop_set(nx_obj_t self, nx_obj_t v) {
    (void)self;
    // Adds the stored value instead of counting calls, so the test also sees that the value
    // arrived: storing 4 leaves 4.
    g_setter_calls += NX_OBJ_SMALL_INT_VALUE(v);
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_2(prop_set_obj, prop_set);
// The three slots are getter, setter and deleter, in that order, and None marks an operation the
// property does not offer. This one can be read and written but not deleted.
const nx_obj_property_t prop_rw = {{&nx_type_property}, {NX_ROM_PTR(&prop_get_obj), NX_ROM_PTR(&prop_set_obj), NX_ROM_NONE}};
const nx_obj_property_t prop_unreadable = {{&nx_type_property}, {NX_ROM_NONE, NX_ROM_NONE, NX_ROM_NONE}};
// Returns its argument, which lets a test see what was bound as the first argument.
nx_obj_t which(nx_obj_t a) {
    return a;
}
NX_DEFINE_CONST_FUN_OBJ_1(which_obj, which);
// The static and the class method wrap the same function, so differences in the lookups below come
// from the wrapper alone.
const nx_obj_static_class_method_t static_which = {{&nx_type_staticmethod}, NX_ROM_PTR(&which_obj)};
const nx_obj_static_class_method_t class_which = {{&nx_type_classmethod}, NX_ROM_PTR(&which_obj)};
// Both types below share this table; they differ only in the accessor flag. The attribute names
// are existing constant names, so staticmethod and classmethod are plain keys here.
const nx_rom_map_elem_t gadget_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_value), NX_ROM_PTR(&prop_rw)},
    {NX_ROM_QSTR(NX_QSTR_name), NX_ROM_PTR(&prop_unreadable)},
    {NX_ROM_QSTR(NX_QSTR_staticmethod), NX_ROM_PTR(&static_which)},
    {NX_ROM_QSTR(NX_QSTR_classmethod), NX_ROM_PTR(&class_which)},
    {NX_ROM_QSTR(NX_QSTR_count), NX_ROM_INT(5)},
};
NX_DEFINE_CONST_DICT(gadget_locals, gadget_locals_table);
// The type is given the name map, which is why error messages in these tests speak of a 'map'
// object.
NX_DEFINE_CONST_OBJ_TYPE(test_type_gadget, NX_QSTR_map, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &gadget_locals);
NX_DEFINE_CONST_OBJ_TYPE(test_type_guarded, NX_QSTR_map, NX_TYPE_FLAG_NONE, locals_dict, &gadget_locals);
// The instances have no fields besides the type pointer, so a constant with that pointer is a
// complete object.
const nx_obj_base_t gadget = {&test_type_gadget};
const nx_obj_base_t guarded = {&test_type_guarded};

TEST_F(RuntimeAttr, NativePropertiesAndWrappers) {
    nx_obj_t g = NX_OBJ_FROM_PTR(&gadget);
    EXPECT_EQ(nx_load_attr(g, NX_QSTR_value), I(77));
    g_setter_calls = 0;
    nx_store_attr(g, NX_QSTR_value, I(4));
    EXPECT_EQ(g_setter_calls, 4);
    // No deleter: the store path falls through to the error.
    nx_obj_t exc = nx_test_catch_call([&] { nx_store_attr(g, NX_QSTR_value, NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'value'");
    exc = nx_test_catch_call([&] { nx_load_attr(g, NX_QSTR_name); });
    // A property without a getter is found and then refused, which gives a different message from
    // that for a missing attribute.
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: unreadable attribute");
    exc = nx_test_catch_call([&] { nx_store_attr(g, NX_QSTR_name, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'name'");
    // An entry that is neither a property nor a wrapper is returned as it stands.
    EXPECT_EQ(nx_load_attr(g, NX_QSTR_count), I(5));
    // staticmethod unwraps; classmethod binds the class (self's type).
    EXPECT_EQ(nx_load_attr(g, NX_QSTR_staticmethod), NX_OBJ_FROM_PTR(&which_obj));
    nx_obj_t dest[2];
    nx_load_method(g, NX_QSTR_classmethod, dest);
    // The wrapper is gone from the first slot and the class sits in the second, where an ordinary
    // method would have its instance.
    EXPECT_EQ(dest[0], NX_OBJ_FROM_PTR(&which_obj));
    EXPECT_EQ(dest[1], T(&test_type_gadget));
    // The counts of 0 cover just the caller's own arguments. The bound class is still passed, and
    // which returns it.
    EXPECT_EQ(nx_call_method_n_kw(0, 0, dest), T(&test_type_gadget));
    // Looking the method up on the type gives the same binding as looking it up on an instance.
    nx_load_method(T(&test_type_gadget), NX_QSTR_classmethod, dest);
    EXPECT_EQ(dest[1], T(&test_type_gadget));
    // Without the flag the property is invisible, the rest is found.
    nx_obj_t guarded_obj = NX_OBJ_FROM_PTR(&guarded);
    exc = nx_test_catch_call([&] { nx_load_attr(guarded_obj, NX_QSTR_value); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: 'map' object has no attribute 'value'");
    // The missing flag affects the property but not the constant 5 from the same table.
    EXPECT_EQ(nx_load_attr(guarded_obj, NX_QSTR_count), I(5));
}

nx_obj_t raise_value_error_attr(nx_obj_t self) {
    (void)self;
    // The raise does not return, so no return statement follows.
    nx_raise_msg(&nx_type_ValueError, NULL);
}
NX_DEFINE_CONST_FUN_OBJ_1(raise_value_error_attr_obj, raise_value_error_attr);
const nx_obj_property_t prop_raises = {{&nx_type_property},
                                       {NX_ROM_PTR(&raise_value_error_attr_obj), NX_ROM_NONE, NX_ROM_NONE}};
// The two names fail in different ways: reading value runs a getter that raises ValueError, while
// name has no getter and gives an AttributeError.
const nx_rom_map_elem_t raiser_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_value), NX_ROM_PTR(&prop_raises)},
    {NX_ROM_QSTR(NX_QSTR_name), NX_ROM_PTR(&prop_unreadable)},
};
NX_DEFINE_CONST_DICT(raiser_locals, raiser_locals_table);
NX_DEFINE_CONST_OBJ_TYPE(test_type_raiser, NX_QSTR_map, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &raiser_locals);
const nx_obj_base_t raiser = {&test_type_raiser};

TEST_F(RuntimeAttr, ProtectedLookup) {
    nx_obj_t r = NX_OBJ_FROM_PTR(&raiser);
    nx_obj_t dest[2];
    // AttributeError is swallowed; other exceptions only with catch_all.
    nx_load_method_protected(r, NX_QSTR_name, dest, false);
    // A null first slot is how a swallowed error reports that nothing was found.
    EXPECT_EQ(dest[0], NX_OBJ_NULL);
    nx_obj_t exc = nx_test_catch_call([&] { nx_load_method_protected(r, NX_QSTR_value, dest, false); });
    // With catch_all false, the ValueError from the getter reaches the caller.
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_ValueError));
    exc = nx_test_catch_call([&] { nx_load_method_protected(r, NX_QSTR_value, dest, true); });
    // Catching nothing means the same ValueError was swallowed, this time because catch_all is
    // true.
    EXPECT_EQ(exc, NX_OBJ_NULL);
}

// ---- User classes -----------------------------------------------------------------------------

TEST_F(RuntimeAttr, TypeCallForms) {
    nx_obj_t type = T(&nx_type_type);
    // With one argument, type does not create anything but returns the class of that argument.
    EXPECT_EQ(nx_call_function_1(type, I(1)), T(&nx_type_int));
    EXPECT_EQ(nx_call_function_1(type, type), type);
    nx_obj_t two[2] = {Q(NX_QSTR_key), nx_const_empty_tuple};
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_n_kw(type, 2, 0, two); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: type takes 1 or 3 arguments");
    // The count of 0 decides here; the array is passed along but none of its entries counts as an
    // argument.
    exc = nx_test_catch_call([&] { nx_call_function_n_kw(type, 0, 0, two); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    // Bases must be a tuple of types; the dict a dict.
    nx_obj_t object_type = T(&nx_type_object);
    // The list holds a valid base, so the container is the only thing wrong with this call.
    nx_obj_t base_list = nx_obj_new_list(1, &object_type);
    nx_obj_t bad1[3] = {Q(NX_QSTR_key), base_list, nx_obj_new_dict(0)};
    exc = nx_test_catch_call([&] { nx_call_function_n_kw(type, 3, 0, bad1); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    // This error carries no text, so the test looks at its empty args instead of a message.
    EXPECT_EQ(nx_test_print(nx_load_attr(exc, NX_QSTR_args), PRINT_REPR), "()");
    nx_obj_t one = I(1);
    // Now the container is right and its element is wrong: the number 1 is not a type.
    nx_obj_t bad2[3] = {Q(NX_QSTR_key), nx_obj_new_tuple(1, &one), nx_obj_new_dict(0)};
    exc = nx_test_catch_call([&] { nx_call_function_n_kw(type, 3, 0, bad2); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    EXPECT_EQ(nx_test_print(nx_load_attr(exc, NX_QSTR_args), PRINT_REPR), "()");
    exc = nx_test_catch_call([&] { new_class(NX_QSTR_key, {T(&nx_type_NoneType)}, {}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: type 'NoneType' isn't an acceptable base type");
    // Both bases are native types with their own storage, which one instance cannot combine.
    exc = nx_test_catch_call([&] { new_class(NX_QSTR_key, {T(&nx_type_int), T(&nx_type_str)}, {}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: multiple bases have instance lay-out conflict");
    exc = nx_test_catch_call([&] { nx_call_function_0(T(&nx_type_NoneType)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: can't create 'NoneType' instances");
}

TEST_F(RuntimeAttr, ClassAndInstanceAttributes) {
    nx_obj_t cls = new_class(NX_QSTR_key, {}, {{NX_QSTR_count, I(1)}});
    EXPECT_EQ(nx_test_print(cls, PRINT_REPR), "<class 'key'>");
    EXPECT_EQ(nx_load_attr(cls, NX_QSTR___name__), Q(NX_QSTR_key));
    // No base was given, so the class reports object.
    EXPECT_EQ(nx_test_print(nx_load_attr(cls, NX_QSTR___bases__), PRINT_REPR), "(<class 'object'>,)");
    nx_obj_t a = nx_call_function_0(cls);
    EXPECT_EQ(nx_obj_get_type(a), (const nx_obj_type_t *)NX_OBJ_TO_PTR(cls));
    EXPECT_EQ(nx_load_attr(a, NX_QSTR_count), I(1));
    // The store goes to the instance and hides the class attribute, which keeps its value of 1 for
    // other instances.
    nx_store_attr(a, NX_QSTR_count, I(2));
    EXPECT_EQ(nx_load_attr(a, NX_QSTR_count), I(2));
    EXPECT_EQ(nx_load_attr(cls, NX_QSTR_count), I(1));
    // Deletion removes the instance's own entry, so the class value shows through again.
    nx_store_attr(a, NX_QSTR_count, NX_OBJ_NULL);
    EXPECT_EQ(nx_load_attr(a, NX_QSTR_count), I(1));
    // A second deletion finds nothing on the instance and fails, although a load of the same name
    // still succeeds through the class.
    nx_obj_t exc = nx_test_catch_call([&] { nx_store_attr(a, NX_QSTR_count, NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'count'");
    exc = nx_test_catch_call([&] { nx_load_attr(a, NX_QSTR_value); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: 'key' object has no attribute 'value'");
    // Class stores, and the read-only __dict__ copies.
    nx_store_attr(cls, NX_QSTR_value, I(9));
    // The instance was made before value was stored on the class; it sees the new attribute
    // because the class is searched at each load.
    EXPECT_EQ(nx_load_attr(a, NX_QSTR_value), I(9));
    nx_store_attr(a, NX_QSTR_step, I(3));
    nx_obj_t d = nx_load_attr(a, NX_QSTR___dict__);
    // Only step appears: count was deleted from the instance, and value belongs to the class.
    EXPECT_EQ(nx_test_print(d, PRINT_REPR), "{'step': 3}");
    exc = nx_test_catch_call([&] { nx_obj_dict_store(d, Q(NX_QSTR_stop), I(1)); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    nx_obj_t cd = nx_load_attr(cls, NX_QSTR___dict__);
    exc = nx_test_catch_call([&] { nx_obj_dict_store(cd, Q(NX_QSTR_stop), I(1)); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    std::string inst_text = nx_test_print(a, PRINT_REPR);
    // The text goes on with an address that differs between runs, so just its beginning is
    // compared. rfind with position 0 can match at the start alone.
    EXPECT_EQ(inst_text.rfind("<key object at ", 0), 0u) << inst_text;
}

// Methods that record which self they were given.
nx_obj_t return_self(size_t n_args, const nx_obj_t *args) {
    // Without binding there would be no argument at all, so this check guards the read of args[0].
    EXPECT_GE(n_args, 1u);
    return args[0];
}

TEST_F(RuntimeAttr, MethodsBindAndClassmethodBindsStartingClass) {
    nx_obj_t cm = nx_call_function_1(T(&nx_type_classmethod), meth(return_self));
    nx_obj_t sm = nx_call_function_1(T(&nx_type_staticmethod), NX_OBJ_FROM_PTR(&which_obj));
    nx_obj_t base = new_class(NX_QSTR_key, {}, {{NX_QSTR_get, meth(return_self)}, {NX_QSTR_copy, cm}, {NX_QSTR_pop, sm}});
    // The derived class has no entries of its own, so its lookups have to reach the base. That
    // makes the class that was asked differ from the class that holds the entry.
    nx_obj_t derived = new_class(NX_QSTR_value, {base}, {});
    nx_obj_t d = nx_call_function_0(derived);
    // Instance methods bind the instance, without a bound-method object for the pair.
    nx_obj_t dest[3];
    nx_load_method(d, NX_QSTR_get, dest);
    // The instance sits in the second slot, so the call can pass it on directly.
    EXPECT_EQ(dest[1], d);
    EXPECT_EQ(nx_call_method_n_kw(0, 0, dest), d);
    // A plain attribute load has a single result, so function and instance must be packed into one
    // bound-method object.
    nx_obj_t bound = nx_load_attr(d, NX_QSTR_get);
    EXPECT_TRUE(NX_OBJ_IS_METH(bound));
    EXPECT_EQ(nx_call_function_0(bound), d);
    // A classmethod called on the derived class gets the derived class, also
    // through an instance.
    EXPECT_EQ(nx_call_function_0(nx_load_attr(derived, NX_QSTR_copy)), derived);
    EXPECT_EQ(nx_call_function_0(nx_load_attr(d, NX_QSTR_copy)), derived);
    EXPECT_EQ(nx_call_function_0(nx_load_attr(base, NX_QSTR_copy)), base);
    // staticmethod unwraps on class and instance.
    EXPECT_EQ(nx_load_attr(derived, NX_QSTR_pop), NX_OBJ_FROM_PTR(&which_obj));
    EXPECT_EQ(nx_load_attr(d, NX_QSTR_pop), NX_OBJ_FROM_PTR(&which_obj));
    // A function looked up on the class is the plain function.
    EXPECT_EQ(nx_call_function_1(nx_load_attr(derived, NX_QSTR_get), I(5)), I(5));
}

TEST_F(RuntimeAttr, DiamondIsDepthFirst) {
    nx_obj_t p = new_class(NX_QSTR_key, {}, {{NX_QSTR_count, I(1)}});
    nx_obj_t q = new_class(NX_QSTR_keys, {p}, {});
    nx_obj_t r = new_class(NX_QSTR_value, {p}, {{NX_QSTR_count, I(2)}, {NX_QSTR_step, I(3)}});
    // q has nothing of its own, r overrides count, and both derive from p.
    nx_obj_t s = new_class(NX_QSTR_values, {q, r}, {});
    nx_obj_t inst = nx_call_function_0(s);
    // The search goes from q to its base p before it turns to r, so it meets the 1 of p first.
    // Standard Python would visit r before p and give 2, so code that relies on that order behaves
    // differently here.
    EXPECT_EQ(nx_load_attr(inst, NX_QSTR_count), I(1));
    // step exists on r alone and is reached after the branch through q and p has found nothing.
    EXPECT_EQ(nx_load_attr(inst, NX_QSTR_step), I(3));
    EXPECT_EQ(nx_load_attr(s, NX_QSTR_count), I(1));
    EXPECT_EQ(nx_test_print(nx_load_attr(s, NX_QSTR___bases__), PRINT_REPR), "(<class 'keys'>, <class 'value'>)");
    // Subclass tests over several bases.
    EXPECT_TRUE(nx_obj_is_subclass_fast(s, p));
    EXPECT_TRUE(nx_obj_is_subclass_fast(s, r));
    // Sharing the base p does not make siblings subclasses of each other.
    EXPECT_FALSE(nx_obj_is_subclass_fast(r, q));
    // The fast test answers false for a first argument that is not a class, whereas the built-in
    // form raises an error for the same input further down.
    EXPECT_FALSE(nx_obj_is_subclass_fast(I(1), p));
    EXPECT_EQ(nx_builtin_isinstance(inst, r), nx_const_true);
    EXPECT_EQ(nx_builtin_isinstance(inst, T(&nx_type_int)), nx_const_false);
    nx_obj_t tup[2] = {T(&nx_type_int), T(&nx_type_object)};
    // One matching member of the tuple is enough: q is no subclass of int, but it is one of
    // object.
    EXPECT_EQ(nx_builtin_issubclass(q, nx_obj_new_tuple(2, tup)), nx_const_true);
    EXPECT_EQ(nx_builtin_issubclass(T(&nx_type_int), nx_obj_new_tuple(2, tup)), nx_const_true);
    EXPECT_EQ(nx_builtin_issubclass(T(&nx_type_bool), T(&nx_type_str)), nx_const_false);
    nx_obj_t exc = nx_test_catch_call([] { nx_builtin_issubclass(I(1), T(&nx_type_int)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: issubclass() arg 1 must be a class");
    exc = nx_test_catch_call([&] { nx_builtin_issubclass(q, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
}

// ---- Special methods of instances --------------------------------------------------------------

nx_obj_t ret_arg1(size_t n_args, const nx_obj_t *args) {
    // The two arguments are the instance and the operand, and the operand is handed back.
    EXPECT_EQ(n_args, 2u);
    return args[1];
}
// This and the following small functions ignore their arguments and return one fixed value. The
// same function can be a correct result for one special method and a wrong one for another: 2
// suits __len__ but not __bool__.
nx_obj_t ret_int_2(size_t, const nx_obj_t *) {
    return I(2);
}
nx_obj_t ret_neg_1(size_t, const nx_obj_t *) {
    return I(-1);
}
nx_obj_t ret_str(size_t, const nx_obj_t *) {
    return Q(NX_QSTR_key);
}
nx_obj_t ret_false(size_t, const nx_obj_t *) {
    return nx_const_false;
}
nx_obj_t ret_true(size_t, const nx_obj_t *) {
    return nx_const_true;
}
nx_obj_t ret_notimpl(size_t, const nx_obj_t *) {
    return nx_const_notimplemented;
}
nx_obj_t ret_none(size_t, const nx_obj_t *) {
    return nx_const_none;
}
// args[1] is the other operand whether this is bound as __add__ or as __radd__, so the result is
// that operand plus 100 in both roles.
nx_obj_t add_100(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 2u);
    return nx_binary_op(NX_BINARY_OP_ADD, args[1], I(100));
}

// Makes a new class on each call, named key, which is the name seen in the error messages. An
// __init__ among the entries runs here, so its errors surface from this function.
nx_obj_t instance_of(std::vector<std::pair<qstr, nx_obj_t>> entries) {
    return nx_call_function_0(new_class(NX_QSTR_key, {}, entries));
}

TEST_F(RuntimeAttr, BoolAndLenResultsAreChecked) {
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_BOOL, instance_of({{NX_QSTR___bool__, meth(ret_false)}})), nx_const_false);
    // The C-level truth test has to agree with the operator form above, which returns an object.
    EXPECT_FALSE(nx_obj_is_true(instance_of({{NX_QSTR___bool__, meth(ret_false)}})));
    // A result of 2 is not converted to true; __bool__ must return a bool.
    nx_obj_t exc = nx_test_catch_call(
        [] { nx_unary_op(NX_UNARY_OP_BOOL, instance_of({{NX_QSTR___bool__, meth(ret_int_2)}})); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: __bool__ should return bool, returned int");
    EXPECT_EQ(nx_obj_len(instance_of({{NX_QSTR___len__, meth(ret_int_2)}})), I(2));
    // True is accepted as a length and counts as 1, because bool is a kind of int.
    EXPECT_EQ(nx_obj_len(instance_of({{NX_QSTR___len__, meth(ret_true)}})), I(1));
    // A negative integer has the right type but the wrong range, hence a ValueError, while the
    // string below gives a TypeError.
    exc = nx_test_catch_call([] { nx_obj_len(instance_of({{NX_QSTR___len__, meth(ret_neg_1)}})); });
    EXPECT_EQ(nx_test_exc_text(exc), "ValueError: __len__() should return >= 0");
    exc = nx_test_catch_call([] { nx_obj_len(instance_of({{NX_QSTR___len__, meth(ret_str)}})); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'str' object cannot be interpreted as an integer");
    // Truth through __len__ when there is no __bool__; plain instances are true.
    EXPECT_TRUE(nx_obj_is_true(instance_of({{NX_QSTR___len__, meth(ret_int_2)}})));
    // With neither __bool__ nor __len__ defined, the instance counts as true.
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_BOOL, instance_of({})), nx_const_true);
}

TEST_F(RuntimeAttr, InstanceOperatorsAndReflection) {
    nx_obj_t a = instance_of({{NX_QSTR___add__, meth(add_100)}});
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, a, I(1)), I(101));
    // x += y without __iadd__ uses __add__.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_ADD, a, I(2)), I(102));
    nx_obj_t r = instance_of({{NX_QSTR___radd__, meth(add_100)}});
    // The int on the left cannot add this object, so the reflected method of the right operand
    // runs and gives 5 + 100.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, I(5), r), I(105));
    // The in-place form goes through the same steps: no in-place method, no usable plain addition,
    // then __radd__, which gives 106.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_ADD, I(6), r), I(106));
    // NotImplemented declines.
    nx_obj_t n = instance_of({{NX_QSTR___add__, meth(ret_notimpl)}});
    nx_obj_t exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_ADD, n, I(1)); });
    // NotImplemented is not returned as the result. The int offers nothing either, so the
    // operation ends in an error naming both types, left operand first.
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __add__: 'key', 'int'");
    // __contains__ result reduced to a bool; __iadd__ takes precedence.
    nx_obj_t c = instance_of({{NX_QSTR___contains__, meth(ret_int_2)}, {NX_QSTR___iadd__, meth(ret_arg1)}});
    // The container is the right operand, so its method decides, and the 2 it returns becomes
    // True.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(0), c), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_IN, I(0), c), nx_const_false);
    // The object has no __add__, so the 33 can only have come from __iadd__, which returns its
    // argument.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_ADD, c, I(33)), I(33));
}

TEST_F(RuntimeAttr, HashAndInitRules) {
    nx_obj_t plain = instance_of({});
    // An instance without special methods still has a default hash; the test fixes its kind but
    // not its value.
    EXPECT_TRUE(nx_obj_is_small_int(nx_unary_op(NX_UNARY_OP_HASH, plain)));
    nx_obj_t eq_only = instance_of({{NX_QSTR___eq__, meth(ret_true)}});
    // Defining __eq__ without __hash__ takes the default hash away, as in Python, since objects
    // that compare equal would otherwise hash differently.
    nx_obj_t exc = nx_test_catch_call([&] { nx_unary_op(NX_UNARY_OP_HASH, eq_only); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported type for __hash__: 'key'");
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_HASH, instance_of({{NX_QSTR___hash__, meth(ret_int_2)}})), I(2));
    // The result of __init__ is checked during construction, so the error comes up inside
    // instance_of and no object is returned.
    exc = nx_test_catch_call([] { instance_of({{NX_QSTR___init__, meth(ret_int_2)}}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: __init__() should return None, not 'int'");
    nx_obj_t ok = instance_of({{NX_QSTR___init__, meth(ret_none)}});
    EXPECT_TRUE(nx_obj_is_instance_type(nx_obj_get_type(ok)));
    // Calling an instance without __call__.
    exc = nx_test_catch_call([&] { nx_call_function_0(ok); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'key' object isn't callable");
    nx_obj_t callable = instance_of({{NX_QSTR___call__, meth(return_self)}});
    // The call passes the instance as first argument, and return_self gives it back.
    EXPECT_EQ(nx_call_function_0(callable), callable);
}

nx_obj_t getattr_fn(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 2u);
    // The arguments are the instance and the requested name as a string, so the result shows which
    // name was asked for.
    return args[1];
}

TEST_F(RuntimeAttr, GetattrFallback) {
    nx_obj_t g = instance_of({{NX_QSTR___getattr__, meth(getattr_fn)}});
    // No class or instance attribute has this name, so the fallback runs.
    EXPECT_EQ(nx_load_attr(g, NX_QSTR_value), Q(NX_QSTR_value));
    // Not consulted for the accessor names.
    nx_obj_t dest[2];
    nx_load_method_maybe(g, NX_QSTR___set__, dest);
    // getattr_fn would answer this name too. If the fallback were consulted here, the object would
    // look as if it had the accessor method.
    EXPECT_EQ(dest[0], NX_OBJ_NULL);
    nx_load_method_maybe(g, NX_QSTR___get__, dest);
    EXPECT_EQ(dest[0], NX_OBJ_NULL);
}

TEST_F(RuntimeAttr, UserPropertyAndSetattr) {
    nx_obj_t getter = meth(ret_int_2);
    nx_obj_t args[1] = {getter};
    // One argument sets the getter and leaves setter and deleter as None.
    nx_obj_t prop = nx_call_function_n_kw(T(&nx_type_property), 1, 0, args);
    nx_obj_t cls = new_class(NX_QSTR_key, {}, {{NX_QSTR_value, prop}});
    nx_obj_t a = nx_call_function_0(cls);
    // The getter is called with the instance, but ret_int_2 ignores it and returns 2.
    EXPECT_EQ(nx_load_attr(a, NX_QSTR_value), I(2));
    // A property without a setter refuses the store.
    nx_obj_t exc = nx_test_catch_call([&] { nx_store_attr(a, NX_QSTR_value, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'value'");
    // property.setter gives a new property; the receiver is unchanged.
    nx_obj_t with_setter = nx_call_function_1(nx_load_attr(prop, NX_QSTR_setter), meth(ret_none));
    EXPECT_NE(with_setter, prop);
    size_t n;
    // Index 1 is the setter slot of the getter, setter, deleter triple.
    EXPECT_EQ(nx_obj_property_get(prop, &n)[1], nx_const_none);
    EXPECT_NE(nx_obj_property_get(with_setter, &n)[1], nx_const_none);
    // Special accessors added after a class was subclassed are refused.
    nx_obj_t base = new_class(NX_QSTR_keys, {}, {});
    // The result is not needed: creating the subclass is what changes the stores that base accepts
    // afterwards.
    new_class(NX_QSTR_values, {base}, {});
    exc = nx_test_catch_call([&] { nx_store_attr(base, NX_QSTR_value, prop); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't add special method to already-subclassed class");
    nx_obj_t fresh = new_class(NX_QSTR_keys, {}, {});
    // This class has no subclass, so the same property is accepted, and instances made later use
    // it.
    nx_store_attr(fresh, NX_QSTR_value, prop);
    EXPECT_EQ(nx_load_attr(nx_call_function_0(fresh), NX_QSTR_value), I(2));
}

TEST_F(RuntimeAttr, NativeBaseSubobject) {
    nx_obj_t cls = new_class(NX_QSTR_key, {T(&nx_type_list)}, {});
    nx_obj_t items[2] = {I(1), I(2)};
    nx_obj_t arg = nx_obj_new_list(2, items);
    // The class defines no __init__, so the argument goes to the list constructor, which copies
    // the items into the native part.
    nx_obj_t a = nx_call_function_1(cls, arg);
    nx_obj_t native = nx_obj_cast_to_native_base(a, T(&nx_type_list));
    ASSERT_TRUE(nx_obj_is_exact_type(native, &nx_type_list));
    EXPECT_EQ(nx_test_print(native, PRINT_REPR), "[1, 2]");
    // Asking for a native type the class is not built on gives null instead of an error.
    EXPECT_EQ(nx_obj_cast_to_native_base(a, T(&nx_type_tuple)), NX_OBJ_NULL);
    // An object that is already a plain list is returned itself.
    EXPECT_EQ(nx_obj_cast_to_native_base(arg, T(&nx_type_list)), arg);
    // Printing and iteration go to the native part.
    EXPECT_EQ(nx_test_print(a, PRINT_REPR), "[1, 2]");
    nx_obj_t out[2];
    nx_unpack_sequence(a, 2, out);
    // Unpacking fills the output array from the end: the last item, 2, comes first and the 1 lands
    // in out[1].
    EXPECT_EQ(out[0], I(2));
    EXPECT_EQ(nx_obj_len(a), I(2));
}

// __init__ of a list subclass: the native part is the marker until
// super().__init__ (the wrapper) builds it from the arguments.
std::string g_init_log;
// Runs as the __init__ of the class, so it sees the instance while its native part is not yet
// built. It returns None because another result would be refused.
nx_obj_t init_via_wrapper(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 2u);
    nx_obj_t sub = ((nx_obj_instance_t *)NX_OBJ_TO_PTR(args[0]))->subobj[0];
    // The error is caught here and its text kept in a global, so that construction can go on and
    // the test can check the message afterwards.
    nx_obj_t exc = nx_test_catch_call([&] { nx_obj_assert_native_inited(sub); });
    g_init_log = nx_test_exc_text(exc);
    nx_obj_t wrapper_args[2] = {args[0], args[1]};
    // The wrapper gets the instance first and then the constructor arguments, from which it builds
    // the list.
    nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj), 2, 0, wrapper_args);
    // The slot is read again because sub still holds the marker from before the wrapper ran. This
    // call is not caught, so a slot left unbuilt would make the construction fail.
    nx_obj_assert_native_inited(((nx_obj_instance_t *)NX_OBJ_TO_PTR(args[0]))->subobj[0]);
    return nx_const_none;
}

TEST_F(RuntimeAttr, NativeBaseBuiltBySuperInit) {
    nx_obj_t cls = new_class(NX_QSTR_key, {T(&nx_type_list)}, {{NX_QSTR___init__, meth(init_via_wrapper)}});
    nx_obj_t items[1] = {I(9)};
    nx_obj_t arg = nx_obj_new_tuple(1, items);
    nx_obj_t a = nx_call_function_1(cls, arg);
    EXPECT_EQ(g_init_log, "NotImplementedError: Call super().__init__() before accessing native object.");
    // The tuple passed to the class became the content of the native list, which shows that the
    // arguments went through __init__ and the wrapper.
    EXPECT_EQ(nx_test_print(nx_obj_cast_to_native_base(a, T(&nx_type_list)), PRINT_REPR), "[9]");
}

}  // namespace

namespace {

// An attribute slot that raises whatever exception the test sets up.
const nx_obj_type_t *raising_attr_exc_type;

// The slot's signature has no room for a parameter of the test, so the exception type comes from a
// global that must be set before a lookup.
void raising_attr(nx_obj_t, qstr, nx_obj_t *) {
    nlr_raise(nx_obj_new_exception(raising_attr_exc_type));
}

// The type answers lookups through its attr slot, so even asking for an attribute raises.
NX_DEFINE_CONST_OBJ_TYPE(raising_attr_type, NX_QSTR_object, NX_TYPE_FLAG_NONE, attr, raising_attr);

class RuntimeProtectedLookupTest : public NxHeapTest {};

TEST_F(RuntimeProtectedLookupTest, CatchAllLookupLetsInterruptsThrough) {
    // Static storage lets the lambda below use the object without capturing it; the same holds for
    // dest.
    static nx_obj_base_t obj = {&raising_attr_type};
    struct {
        const nx_obj_type_t *raised;
        // True for exceptions meant to end or interrupt execution. In Python, KeyboardInterrupt,
        // SystemExit and GeneratorExit do not derive from Exception, so a catch-all must not
        // swallow them.
        bool escapes;
    } cases[] = {
        {&nx_type_ValueError, false},
        {&nx_type_AttributeError, false},
        {&nx_type_KeyboardInterrupt, true},
        {&nx_type_SystemExit, true},
        {&nx_type_GeneratorExit, true},
        {&nx_type_ReloadException, true},
    };
    for (auto &c : cases) {
        raising_attr_exc_type = c.raised;
        static nx_obj_t dest[2];
        // The slots are static and keep their content between cases, so they are reset to a
        // non-null value. A null seen afterwards then comes from the current lookup.
        dest[0] = dest[1] = nx_const_none;
        nx_obj_t exc = nx_test_catch_call(
            [] { nx_load_method_protected(NX_OBJ_FROM_PTR(&obj), NX_QSTR_value, dest, true); });
        if (c.escapes) {
            // The slots are not checked in this branch, since the lookup was left through the
            // exception.
            EXPECT_TRUE(nx_test_exc_is(exc, c.raised)) << qstr_str(c.raised->name);
        } else {
            EXPECT_EQ(exc, NX_OBJ_NULL) << qstr_str(c.raised->name);
            EXPECT_EQ(dest[0], NX_OBJ_NULL);
        }
    }
}

}  // namespace
