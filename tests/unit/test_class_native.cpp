// User classes derived from native types (list, dict, Exception, int, str):
// the native part of an instance, when it is built, what reaches it, and the
// errors while it is missing.
#include "test_class_support.h"

using namespace class_test;

namespace {

class ClassNative : public NxHeapTest {
};

const char *const not_inited = "NotImplementedError: Call super().__init__() before accessing native object.";

nx_obj_t holder_class(nx_obj_t holder) {
    return ((nx_obj_list_t *)NX_OBJ_TO_PTR(holder))->items[0];
}

// super().__init__(*args[1:]) for the class held in tag[0].
nx_obj_t init_via_super(nx_obj_t tag, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_t dest[8];
    dest[1] = holder_class(tag);
    dest[2] = args[0];
    nx_load_super_method(NX_QSTR___init__, dest);
    EXPECT_EQ(dest[0], NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj));
    EXPECT_EQ(dest[1], args[0]);
    EXPECT_LE(n_args - 1 + 2 * n_kw, 6u);
    for (size_t i = 0; i < n_args - 1 + 2 * n_kw; ++i) {
        dest[2 + i] = args[1 + i];
    }
    return nx_call_method_n_kw(n_args - 1, n_kw, dest);
}

TEST_F(ClassNative, ListSubclass) {
    nx_obj_t cls = new_class("L", {T(&nx_type_list)}, {{"first", fn([](nx_obj_t, size_t, size_t, const nx_obj_t *a) {
                                                            return nx_obj_subscr(a[0], I(0), NX_OBJ_SENTINEL);
                                                        })}});
    nx_obj_t l = call(cls, {list({I(1), I(2)})});
    EXPECT_TRUE(nx_obj_is_instance_type(nx_obj_get_type(l)));
    EXPECT_EQ(repr(l), "[1, 2]");
    EXPECT_EQ(nx_obj_len(l), I(2));
    call_method(l, "append", {I(3)});
    EXPECT_EQ(repr(nx_obj_cast_to_native_base(l, T(&nx_type_list))), "[1, 2, 3]");
    EXPECT_EQ(call_method(l, "first", {}), I(1));
    nx_obj_subscr(l, I(1), I(20));
    EXPECT_EQ(nx_obj_subscr(l, I(-2), NX_OBJ_SENTINEL), I(20));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(3), l), nx_const_true);
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, l, list({I(4)}))), "[1, 20, 3, 4]");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, l, list({I(1), I(20), I(3)})), nx_const_true);
    nx_obj_t out[3];
    nx_unpack_sequence(l, 3, out);
    EXPECT_EQ(out[2], I(1));
    EXPECT_EQ(nx_builtin_isinstance(l, T(&nx_type_list)), nx_const_true);
    // No arguments: an empty list part.
    EXPECT_EQ(repr(call(cls, {})), "[]");
    // A user method of the same name hides the native one (and the slot).
    nx_obj_t over = new_class("M", {T(&nx_type_list)}, {{"append", rec("own append")}, {"__len__", ret(I(99))}});
    nx_obj_t m = call(over, {});
    EXPECT_EQ(repr(call_method(m, "append", {I(1)})), "('own append', 1)");
    EXPECT_EQ(nx_obj_len(m), I(99));
    EXPECT_EQ(repr(m), "[]");
}

TEST_F(ClassNative, NativePartBuiltWithoutSuperInit) {
    // __init__ that does not call super().__init__: the part is built after
    // it, from the call's arguments.
    nx_obj_t cls = new_class("L", {T(&nx_type_list)}, {{"__init__", ret(nx_const_none)}});
    nx_obj_t l = call(cls, {tup({I(7), I(8)})});
    EXPECT_EQ(repr(l), "[7, 8]");
    // Also when __new__ made the instance through object.__new__.
    nx_obj_t with_new =
        new_class("N", {T(&nx_type_list)}, {{"__new__", fn([](nx_obj_t, size_t, size_t, const nx_obj_t *a) {
                                                 return nx_call_function_1(
                                                     nx_load_attr(T(&nx_type_object), NX_QSTR___new__), a[0]);
                                             })}});
    nx_obj_t n = call(with_new, {tup({I(5)})});
    EXPECT_EQ(repr(n), "[5]");
    // Built by super().__init__ inside __init__, with its arguments.
    nx_obj_t holder = list({I(0)});
    nx_obj_t viasuper = new_class("S", {T(&nx_type_list)}, {{"__init__", fn(init_via_super, holder)}});
    ((nx_obj_list_t *)NX_OBJ_TO_PTR(holder))->items[0] = viasuper;
    EXPECT_EQ(repr(call(viasuper, {tup({I(1), I(2), I(3)})})), "[1, 2, 3]");
}

// __init__ that touches the native part before super().__init__().
nx_obj_t append_first(nx_obj_t, size_t, size_t, const nx_obj_t *args) {
    call_method(args[0], "append", {I(1)});
    return nx_const_none;
}
nx_obj_t len_first(nx_obj_t, size_t, size_t, const nx_obj_t *args) {
    nx_obj_len(args[0]);
    return nx_const_none;
}
nx_obj_t iter_first(nx_obj_t, size_t, size_t, const nx_obj_t *args) {
    nx_getiter(args[0], NULL);
    return nx_const_none;
}
nx_obj_t print_first(nx_obj_t, size_t, size_t, const nx_obj_t *args) {
    repr(args[0]);
    return nx_const_none;
}
nx_obj_t add_first(nx_obj_t, size_t, size_t, const nx_obj_t *args) {
    nx_binary_op(NX_BINARY_OP_ADD, args[0], list({}));
    return nx_const_none;
}
nx_obj_t subscr_first(nx_obj_t, size_t, size_t, const nx_obj_t *args) {
    nx_obj_subscr(args[0], I(0), NX_OBJ_SENTINEL);
    return nx_const_none;
}
nx_obj_t cast_first(nx_obj_t, size_t, size_t, const nx_obj_t *args) {
    nx_obj_cast_to_native_base(args[0], T(&nx_type_list));
    return nx_const_none;
}

TEST_F(ClassNative, NativePartUsedBeforeItIsBuilt) {
    struct {
        const char *what;
        test_fn_t init;
    } cases[] = {
        {"method", append_first}, {"len", len_first},       {"iter", iter_first},     {"print", print_first},
        {"binary", add_first},    {"subscr", subscr_first}, {"cast", cast_first},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.what);
        nx_obj_t cls = new_class("L", {T(&nx_type_list)}, {{"__init__", fn(k.init)}});
        nx_obj_t exc = nx_test_catch_call([&] { call(cls, {}); });
        EXPECT_EQ(nx_test_exc_text(exc), not_inited);
    }
    // An instance made by object.__new__ alone never gets its part.
    nx_obj_t cls = new_class("L", {T(&nx_type_list)}, {});
    nx_obj_t bare = nx_call_function_1(nx_load_attr(T(&nx_type_object), NX_QSTR___new__), cls);
    EXPECT_EQ(raw_subobj(bare), NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj));
    nx_obj_t exc = nx_test_catch_call([&] { nx_obj_cast_to_native_base(bare, T(&nx_type_list)); });
    EXPECT_EQ(nx_test_exc_text(exc), not_inited);
    exc = nx_test_catch_call([&] { nx_obj_len(bare); });
    EXPECT_EQ(nx_test_exc_text(exc), not_inited);
    // The wrapper then builds it.
    call(NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj), {bare, tup({I(4)})});
    EXPECT_EQ(repr(bare), "[4]");
    // The wrapper wants an instance of a user class.
    exc = nx_test_catch_call([&] { call(NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj), {I(1)}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: arg must be user-type");
    exc = nx_test_catch_call([&] { call(NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj), {cls}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: arg must be user-type");
    // ... and does nothing for a class without a native part.
    nx_obj_t plain = call(new_class("P", {}, {}), {});
    EXPECT_EQ(call(NX_OBJ_FROM_PTR(&nx_native_base_init_wrapper_obj), {plain}), nx_const_none);
}

TEST_F(ClassNative, CastToNativeBase) {
    nx_obj_t l = call(new_class("L", {T(&nx_type_list)}, {}), {list({I(1)})});
    nx_obj_t native = nx_obj_cast_to_native_base(l, T(&nx_type_list));
    EXPECT_TRUE(nx_obj_is_exact_type(native, &nx_type_list));
    // Through a user base in between.
    nx_obj_t deeper = call(new_class("M", {T(nx_obj_get_type(l))}, {}),
                           {list({I(2)})});
    EXPECT_EQ(repr(nx_obj_cast_to_native_base(deeper, T(&nx_type_list))), "[2]");
    EXPECT_EQ(nx_obj_cast_to_native_base(l, T(&nx_type_tuple)), NX_OBJ_NULL);
    EXPECT_EQ(nx_obj_cast_to_native_base(I(1), T(&nx_type_list)), NX_OBJ_NULL);
    EXPECT_EQ(nx_obj_cast_to_native_base(native, T(&nx_type_list)), native);
    // Instances without a native part never hand one out, even for object
    // named as a base.
    nx_obj_t with_object = call(new_class("O", {T(&nx_type_object)}, {}), {});
    EXPECT_EQ(nx_obj_cast_to_native_base(with_object, T(&nx_type_object)), NX_OBJ_NULL);
    EXPECT_EQ(nx_obj_cast_to_native_base(with_object, T(&nx_type_list)), NX_OBJ_NULL);
    // A native part is refused to a list method called on another type.
    nx_obj_t d = call(new_class("D", {T(&nx_type_dict)}, {}), {});
    nx_obj_t append = nx_load_attr(T(&nx_type_list), NX_QSTR_append);
    nx_obj_t exc = nx_test_catch_call([&] { call(append, {d, I(1)}); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
}

TEST_F(ClassNative, DictSubclass) {
    nx_obj_t cls = new_class("D", {T(&nx_type_dict)}, {});
    nx_obj_t kw[2] = {Q(NX_QSTR_key), I(1)};
    nx_obj_t d = nx_call_function_n_kw(cls, 0, 1, kw);
    EXPECT_EQ(repr(d), "{'key': 1}");
    nx_obj_subscr(d, S("other"), I(2));
    EXPECT_EQ(nx_obj_subscr(d, S("other"), NX_OBJ_SENTINEL), I(2));
    EXPECT_EQ(nx_obj_len(d), I(2));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, S("key"), d), nx_const_true);
    EXPECT_EQ(call_method(d, "get", {S("key")}), I(1));
    EXPECT_EQ(repr(call(T(&nx_type_list), {call_method(d, "keys", {})})), "['key', 'other']");
    nx_obj_t exc = nx_test_catch_call([&] { nx_obj_subscr(d, S("none"), NX_OBJ_SENTINEL); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_KeyError));
    // A dict made from it takes its mapping.
    EXPECT_EQ(repr(call(T(&nx_type_dict), {d})), "{'key': 1, 'other': 2}");
    // An overriding __getitem__ serves loads; stores still reach the native part.
    nx_obj_t over = new_class("E", {T(&nx_type_dict)}, {{"__getitem__", rec("__getitem__")}});
    nx_obj_t e = call(over, {});
    nx_obj_subscr(e, I(1), I(2));
    EXPECT_EQ(repr(nx_obj_subscr(e, I(1), NX_OBJ_SENTINEL)), "('__getitem__', 1)");
    EXPECT_EQ(repr(e), "{1: 2}");
}

// __init__(self, msg): super().__init__(msg) and self.key = msg.
nx_obj_t exc_init(nx_obj_t tag, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    init_via_super(tag, n_args, n_kw, args);
    nx_store_attr(args[0], NX_QSTR_key, args[1]);
    return nx_const_none;
}

TEST_F(ClassNative, ExceptionSubclass) {
    nx_obj_t e_cls = new_class("E", {T(&nx_type_Exception)}, {});
    nx_obj_t e = call(e_cls, {S("boom")});
    EXPECT_TRUE(nx_obj_is_exception_instance(e));
    EXPECT_TRUE(nx_obj_exception_match(e, &nx_type_Exception));
    EXPECT_FALSE(nx_obj_exception_match(e, &nx_type_ValueError));
    EXPECT_TRUE(nx_obj_is_exception_type(e_cls));
    EXPECT_EQ(str(e), "boom");
    EXPECT_EQ(repr(e), "E('boom',)");
    EXPECT_EQ(nx_test_exc_text(e), "E: boom");
    EXPECT_EQ(repr(nx_load_attr(e, NX_QSTR_args)), "('boom',)");
    // Raised by class: instantiated without arguments.
    nx_obj_t raised = nx_make_raise_obj(e_cls);
    EXPECT_EQ(nx_obj_get_type(raised), (const nx_obj_type_t *)NX_OBJ_TO_PTR(e_cls));
    nx_obj_t caught = nx_test_catch_call([&] { nlr_raise(e); });
    EXPECT_EQ(caught, e);
    // A deeper hierarchy with its own __init__ calling super().__init__.
    nx_obj_t holder = list({I(0)});
    nx_obj_t f_cls = new_class("F", {T(&nx_type_ValueError)}, {{"__init__", fn(exc_init, holder)}});
    ((nx_obj_list_t *)NX_OBJ_TO_PTR(holder))->items[0] = f_cls;
    nx_obj_t g_cls = new_class("G", {f_cls}, {});
    nx_obj_t g = call(g_cls, {I(5)});
    EXPECT_EQ(nx_load_attr(g, NX_QSTR_key), I(5));
    EXPECT_EQ(nx_test_exc_text(g), "G: 5");
    EXPECT_TRUE(nx_obj_exception_match(g, &nx_type_ValueError));
    EXPECT_TRUE(nx_obj_exception_match(g, f_cls));
    // A user __str__ wins over the native printing.
    nx_obj_t h = call(new_class("H", {T(&nx_type_Exception)}, {{"__str__", ret(S("custom"))}}), {I(1)});
    EXPECT_EQ(str(h), "custom");
}

TEST_F(ClassNative, IntSubclass) {
    nx_obj_t cls = new_class("N", {T(&nx_type_int)}, {{"double", fn([](nx_obj_t, size_t, size_t, const nx_obj_t *a) {
                                                           return nx_binary_op(NX_BINARY_OP_MULTIPLY, a[0], I(2));
                                                       })}});
    nx_obj_t n = call(cls, {I(5)});
    EXPECT_EQ(repr(n), "5");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, n, I(1)), I(6));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, I(1), n), I(6));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, n, I(10)), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, n, I(5)), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, I(5), n), nx_const_true);
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_NEGATIVE, n), I(-5));
    EXPECT_EQ(nx_obj_hash(n), I(5));
    EXPECT_EQ(call_method(n, "double", {}), I(10));
    EXPECT_EQ(repr(call(cls, {S("12")})), "12");
    // A user __add__ takes precedence over the native one.
    nx_obj_t over = call(new_class("P", {T(&nx_type_int)}, {{"__add__", rec("__add__")}}), {I(3)});
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, over, I(1))), "('__add__', 1)");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_SUBTRACT, over, I(1)), I(2));
}

TEST_F(ClassNative, StrSubclass) {
    nx_obj_t cls = new_class("S", {T(&nx_type_str)}, {});
    nx_obj_t s = call(cls, {S("ab")});
    EXPECT_EQ(str(s), "ab");
    EXPECT_EQ(repr(s), "'ab'");
    EXPECT_EQ(nx_obj_len(s), I(2));
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, s, S("c"))), "'abc'");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, s, S("ab")), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, S("b"), s), nx_const_true);
    EXPECT_EQ(repr(nx_obj_subscr(s, I(1), NX_OBJ_SENTINEL)), "'b'");
    // str methods answer as str (an exact str, as CPython gives).
    EXPECT_EQ(repr(call_method(s, "upper", {})), "'AB'");
    nx_obj_t stripped = call_method(s, "strip", {});
    EXPECT_TRUE(nx_obj_is_exact_type(stripped, &nx_type_str) || nx_obj_is_qstr(stripped));
    EXPECT_EQ(repr(call_method(s, "split", {S("b")})), "['a', '']");
    EXPECT_EQ(repr(call_method(s, "partition", {S("a")})), "('', 'a', 'b')");
    EXPECT_EQ(call_method(s, "startswith", {S("a")}), nx_const_true);
    EXPECT_EQ(repr(call_method(S("-"), "join", {tup({s, s})})), "'ab-ab'");
    // bytes likewise.
    nx_obj_t bcls = new_class("B", {T(&nx_type_bytes)}, {});
    nx_obj_t b = call(bcls, {call(T(&nx_type_bytes), {S("xy"), S("ascii")})});
    EXPECT_EQ(repr(b), "b'xy'");
    EXPECT_EQ(repr(call_method(b, "upper", {})), "b'XY'");
    EXPECT_EQ(repr(call_method(b, "center", {I(4)})), "b' xy '");
    // Types derived from more than one native base are refused.
    nx_obj_t exc = nx_test_catch_call([&] { new_class("X", {cls, T(&nx_type_int)}, {}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: multiple bases have instance lay-out conflict");
    // Also the same native base reached along two paths.
    nx_obj_t other = new_class("T", {T(&nx_type_str)}, {});
    exc = nx_test_catch_call([&] { new_class("Y", {cls, other}, {}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: multiple bases have instance lay-out conflict");
}

// Operators between two instances of classes derived from one native type, or
// between a native value and such an instance, reach both native parts.
TEST_F(ClassNative, OperandsThatAreBothNative) {
    nx_obj_t icls = new_class("N", {T(&nx_type_int)}, {});
    nx_obj_t a = call(icls, {I(5)});
    nx_obj_t b = call(icls, {I(6)});
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, a, b), I(11));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MULTIPLY, a, b), I(30));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, a, b), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, a, call(icls, {I(5)})), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_EQUAL, a, call(icls, {I(5)})), nx_const_false);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, a, b), nx_const_false);
    // Comparisons are not reflected: a native left operand reads the native part.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, I(1), b), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MORE_EQUAL, I(6), b), nx_const_true);
    // Methods of int see the value of the native part.
    EXPECT_EQ(call_method(call(icls, {I(300)}), "bit_length", {}), I(9));
    EXPECT_EQ(repr(call_method(call(icls, {I(258)}), "to_bytes", {I(2), S("big")})), "b'\\x01\\x02'");

    nx_obj_t scls = new_class("S", {T(&nx_type_str)}, {});
    nx_obj_t s = call(scls, {S("b")});
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, s, call(scls, {S("c")}))), "'bc'");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, S("a"), s)), "'ab'");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, S("a"), s), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, s, S("abc")), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, s, S("xyz")), nx_const_false);
    // Unsupported pairs are still reported with the instance's class name.
    nx_obj_t exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_LESS, I(1), s); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __lt__: 'int', 'S'");

    nx_obj_t lcls = new_class("L", {T(&nx_type_list)}, {});
    nx_obj_t l = call(lcls, {list({I(1)})});
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, l, call(lcls, {list({I(2)})}))), "[1, 2]");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_ADD, list({I(0)}), l)), "[0, 1]");
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, l, call(lcls, {list({I(1)})})), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, list({I(0)}), l), nx_const_true);
    // += changes the native part and gives back the instance itself.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_ADD, l, list({I(7)})), l);
    EXPECT_EQ(repr(l), "[1, 7]");
    // + gives a new plain list.
    EXPECT_TRUE(nx_obj_is_exact_type(nx_binary_op(NX_BINARY_OP_ADD, l, list({})), &nx_type_list));
}

// Numbers and text of derived classes where a native int, float or str is
// needed: int(), the base conversion and the native value itself.
TEST_F(ClassNative, NativeValuesOfDerivedNumbersAndText) {
    nx_obj_t f = call(new_class("F", {T(&nx_type_float)}, {}), {nx_obj_new_float(3.75f)});
    nx_obj_t n = call(new_class("N", {T(&nx_type_int)}, {}), {I(12)});
    nx_obj_t w = call(new_class("W", {T(&nx_type_str)}, {}), {S("ff")});
    EXPECT_EQ(nx_obj_native_number(n), I(12));
    EXPECT_TRUE(nx_obj_is_float(nx_obj_native_number(f)));
    EXPECT_EQ(nx_obj_native_number(w), w);
    EXPECT_EQ(nx_obj_native_number(I(5)), I(5));
    EXPECT_EQ(call(T(&nx_type_int), {f}), I(3));
    EXPECT_EQ(call(T(&nx_type_int), {n}), I(12));
    EXPECT_EQ(call(T(&nx_type_int), {w, I(16)}), I(255));
    nx_obj_t exc = nx_test_catch_call([&] { call(T(&nx_type_int), {n, I(16)}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: can't convert N to int");
    // A class's own __int__ comes first.
    nx_obj_t g = call(new_class("G", {T(&nx_type_float)}, {{"__int__", ret(I(99))}}), {nx_obj_new_float(1.5f)});
    EXPECT_EQ(call(T(&nx_type_int), {g}), I(99));
}

}  // namespace
