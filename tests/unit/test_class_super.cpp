// super(type, obj) in its forms: explicit objects, the interpreter's
// allocation-free super-method load, a class as second argument, reaching
// object's methods and a native base's constructor.
#include "test_class_support.h"

using namespace class_test;

namespace {

class ClassSuper : public NxHeapTest {
};

nx_obj_t make_super(nx_obj_t type, nx_obj_t obj) {
    nx_obj_t args[2] = {type, obj};
    return nx_call_function_n_kw(T(&nx_type_super), 2, 0, args);
}

// dest of the interpreter's super().attr inside a method of cls.
void super_method(nx_obj_t cls, nx_obj_t self, const char *attr, nx_obj_t *dest) {
    dest[0] = NX_OBJ_NULL;
    dest[1] = cls;
    dest[2] = self;
    nx_load_super_method(qstr_from_str(attr), dest);
}

TEST_F(ClassSuper, FindsTheMethodAboveTheClass) {
    nx_obj_t a = new_class("A", {}, {{"who", rec("A.who")}, {"only_a", rec("A.only_a")}});
    nx_obj_t b = new_class("B", {a}, {{"who", rec("B.who")}});
    nx_obj_t c = new_class("C", {b}, {{"who", rec("C.who")}});
    nx_obj_t obj = call(c, {});
    EXPECT_EQ(repr(call_method(obj, "who", {I(1)})), "('C.who', 1)");
    EXPECT_EQ(repr(call_method(make_super(c, obj), "who", {I(1)})), "('B.who', 1)");
    EXPECT_EQ(repr(call_method(make_super(b, obj), "who", {I(1)})), "('A.who', 1)");
    EXPECT_EQ(repr(call_method(make_super(c, obj), "only_a", {})), "('A.only_a',)");
    // The method binds the instance, not the super object.
    nx_obj_t dest[3];
    super_method(c, obj, "who", dest);
    EXPECT_EQ(dest[1], obj);
    dest[2] = I(2);
    EXPECT_EQ(repr(nx_call_method_n_kw(1, 0, dest)), "('B.who', 2)");
    // Loaded as an attribute: a bound method.
    nx_obj_t bound = nx_load_attr(make_super(c, obj), qstr_from_str("who"));
    EXPECT_TRUE(NX_OBJ_IS_METH(bound));
    // Not found anywhere above.
    nx_obj_t exc = nx_test_catch_call([&] { nx_load_attr(make_super(a, obj), qstr_from_str("who")); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: 'super' object has no attribute 'who'");
    exc = nx_test_catch_call([&] { super_method(a, obj, "who", dest); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: 'super' object has no attribute 'who'");
}

TEST_F(ClassSuper, SeveralBasesAreSearchedInOrder) {
    nx_obj_t p = new_class("P", {}, {{"f", rec("P.f")}});
    nx_obj_t q = new_class("Q", {p}, {});
    nx_obj_t r = new_class("R", {}, {{"f", rec("R.f")}, {"g", rec("R.g")}});
    nx_obj_t s = new_class("S", {q, r}, {{"f", rec("S.f")}});
    nx_obj_t obj = call(s, {});
    // Depth first: P (through Q) before R.
    EXPECT_EQ(repr(call_method(make_super(s, obj), "f", {})), "('P.f',)");
    EXPECT_EQ(repr(call_method(make_super(s, obj), "g", {})), "('R.g',)");
    // object among the bases is skipped, then reached last.
    nx_obj_t t = new_class("T", {T(&nx_type_object), r}, {});
    nx_obj_t to = call(t, {});
    EXPECT_EQ(repr(call_method(make_super(t, to), "g", {})), "('R.g',)");
    EXPECT_EQ(call_method(make_super(t, to), "__init__", {}), nx_const_none);
}

// A __setattr__ that adds 1 to every value and stores through
// super().__setattr__; the tag holds [the class].
nx_obj_t setattr_plus_one(nx_obj_t tag, size_t n_args, size_t, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 3u);
    nx_obj_t dest[5];
    super_method(((nx_obj_list_t *)NX_OBJ_TO_PTR(tag))->items[0], args[0], "__setattr__", dest);
    dest[2] = args[1];
    dest[3] = nx_binary_op(NX_BINARY_OP_ADD, args[2], I(1));
    return nx_call_method_n_kw(2, 0, dest);
}

// __new__(cls) through super().__new__(cls), storing key = 10 on the result.
nx_obj_t new_via_super(nx_obj_t tag, size_t n_args, size_t, const nx_obj_t *args) {
    EXPECT_GE(n_args, 1u);
    nx_obj_t dest[3];
    super_method(((nx_obj_list_t *)NX_OBJ_TO_PTR(tag))->items[0], args[0], "__new__", dest);
    dest[2] = args[0];
    nx_obj_t o = nx_call_method_n_kw(1, 0, dest);
    nx_store_attr(o, NX_QSTR_key, I(10));
    return o;
}

TEST_F(ClassSuper, ReachesObjectsOwnMethods) {
    nx_obj_t holder = list({I(0)});
    nx_obj_t cls = new_class("C", {}, {{"__setattr__", fn(setattr_plus_one, holder)}, {"__new__", fn(new_via_super, holder)}});
    ((nx_obj_list_t *)NX_OBJ_TO_PTR(holder))->items[0] = cls;
    nx_obj_t c = call(cls, {});
    // The store made in __new__ went through __setattr__ too.
    EXPECT_EQ(nx_load_attr(c, NX_QSTR_key), I(11));
    nx_store_attr(c, NX_QSTR_value, I(4));
    EXPECT_EQ(nx_load_attr(c, NX_QSTR_value), I(5));
    // super().__init__ and __delattr__ of object.
    nx_obj_t dest[4];
    super_method(cls, c, "__init__", dest);
    EXPECT_EQ(nx_call_method_n_kw(0, 0, dest), nx_const_none);
    super_method(cls, c, "__delattr__", dest);
    dest[2] = S("value");
    nx_call_method_n_kw(1, 0, dest);
    nx_load_method_maybe(c, NX_QSTR_value, dest);
    EXPECT_EQ(dest[0], NX_OBJ_NULL);
}

TEST_F(ClassSuper, PropertiesAndDescriptorsAbove) {
    nx_obj_t prop = call(T(&nx_type_property), {rec("getter")});
    nx_obj_t no_getter = call(T(&nx_type_property), {nx_const_none});
    nx_obj_t desc = call(new_class("Desc", {}, {{"__get__", rec("__get__")}}), {});
    nx_obj_t a = new_class("A", {}, {{"p", prop}, {"blind", no_getter}, {"d", desc}});
    nx_obj_t b = new_class("B", {a}, {});
    nx_obj_t obj = call(b, {});
    nx_obj_t *items;
    nx_obj_get_array_fixed_n(nx_load_attr(make_super(b, obj), qstr_from_str("p")), 1, &items);
    EXPECT_EQ(items[0], S("getter"));
    nx_obj_t exc = nx_test_catch_call([&] { nx_load_attr(make_super(b, obj), qstr_from_str("blind")); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: unreadable attribute");
    nx_obj_get_array_fixed_n(nx_load_attr(make_super(b, obj), qstr_from_str("d")), 3, &items);
    EXPECT_EQ(items[0], S("__get__"));
    EXPECT_EQ(items[1], obj);
    EXPECT_EQ(items[2], b);
    // Stores and deletes through super fail.
    exc = nx_test_catch_call([&] { nx_store_attr(make_super(b, obj), qstr_from_str("p"), I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'p'");
    exc = nx_test_catch_call([&] { nx_store_attr(make_super(b, obj), qstr_from_str("p"), NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'p'");
}

TEST_F(ClassSuper, ClassAsSecondArgument) {
    nx_obj_t cm = call(T(&nx_type_classmethod), {fn(return_self)});
    nx_obj_t a = new_class("A", {}, {{"make", cm}, {"plain", fn(return_self)}, {"value", I(3)}});
    nx_obj_t b = new_class("B", {a}, {{"make", cm}});
    // A classmethod found above binds the class given, not the one holding it.
    EXPECT_EQ(call_method(make_super(b, b), "make", {}), b);
    nx_obj_t dest[3];
    super_method(b, b, "make", dest);
    EXPECT_EQ(dest[1], b);
    // A plain function is the function itself; a value is the value.
    EXPECT_EQ(call(nx_load_attr(make_super(b, b), qstr_from_str("plain")), {I(8)}), I(8));
    EXPECT_EQ(nx_load_attr(make_super(b, b), NX_QSTR_value), I(3));
    // A subclass of a native type: a classmethod of the native type, and a
    // name found nowhere (the class has no native part to ask).
    nx_obj_t d = new_class("D", {T(&nx_type_dict)}, {});
    nx_obj_t made = call_method(make_super(d, d), "fromkeys", {tup({I(1), I(2)})});
    EXPECT_EQ(nx_obj_len(made), I(2));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(2), made), nx_const_true);
    nx_obj_t exc = nx_test_catch_call([&] { nx_load_attr(make_super(d, d), qstr_from_str("zzz")); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: 'super' object has no attribute 'zzz'");
    exc = nx_test_catch_call([&] { nx_load_attr(make_super(d, d), NX_QSTR_keys); });
    EXPECT_EQ(exc, NX_OBJ_NULL);
    // The native constructor reached through a class refuses it.
    exc = nx_test_catch_call([&] { call_method(make_super(d, d), "__init__", {}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: arg must be user-type");
    // A class that is no subclass of the first argument is refused.
    exc = nx_test_catch_call([&] { make_super(b, T(&nx_type_int)); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
}

TEST_F(ClassSuper, ArgumentChecksAndPrinting) {
    nx_obj_t a = new_class("A", {}, {});
    nx_obj_t b = new_class("B", {a}, {});
    nx_obj_t obj = call(b, {});
    nx_obj_t exc = nx_test_catch_call([&] { make_super(I(1), obj); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: first argument to super() must be type");
    exc = nx_test_catch_call([&] { make_super(b, call(a, {})); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    EXPECT_EQ(repr(nx_load_attr(exc, NX_QSTR_args)), "()");
    exc = nx_test_catch_call([&] { make_super(b, I(1)); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    exc = nx_test_catch_call([&] { call(T(&nx_type_super), {b}); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    exc = nx_test_catch_call([&] {
        nx_obj_t kw[4] = {b, obj, Q(NX_QSTR_key), I(1)};
        nx_call_function_n_kw(T(&nx_type_super), 2, 1, kw);
    });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    std::string text = str(make_super(b, obj));
    EXPECT_EQ(text.rfind("<super: <class 'B'>, <B object at 0x", 0), 0u) << text;
    EXPECT_EQ(text.back(), '>');
    EXPECT_EQ(repr(make_super(a, b)), "<super: <class 'A'>, <class 'B'>>");
}

}  // namespace
