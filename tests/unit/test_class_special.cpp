// Special methods of instances: operators, comparisons, containers, calls,
// iteration, context managers, hashing, printing, attribute hooks,
// descriptors, __new__/__init__ and __set_name__, dispatched to methods of
// user classes made by type(name, bases, dict).
#include "test_class_support.h"

#include "py/objiter.h"

using namespace class_test;

namespace {

class ClassSpecial : public NxHeapTest {
};

// One row per binary operator. op is the plain operator code; the in-place code is computed from
// it in the test, and the strings are the method names expected in the recorded results.
struct class_binary_case_t {
    nx_binary_op_t op;
    const char *forward;
    const char *reflected;
    const char *inplace_plain;
    const char *inplace_own;
};
// op is a plain int because the same row type serves two enums: the comparison table casts it to
// nx_binary_op_t and the unary table to nx_unary_op_t.
struct class_op_case_t {
    int op;
    const char *method;
};

#include "data/class_ops_table.inc"

// A class whose every listed method records its own name.
nx_obj_t recording_class(std::initializer_list<const char *> names) {
    // Every call makes a new class, and each one is named "A", which is why the error texts below
    // say 'A'. An empty list gives a class with no methods at all. A recorded call comes back as a
    // tuple without self: a + 5 yields ('__add__', 5).
    nx_obj_t dict = nx_obj_new_dict(0);
    for (const char *n : names) {
        nx_obj_dict_store(dict, S(n), rec(n));
    }
    // The arguments of type() in their order: name, bases, dict. The dict must be filled before
    // the call, since the class is made from it here.
    nx_obj_t args[3] = {S("A"), nx_const_empty_tuple, dict};
    return nx_call_function_n_kw(T(&nx_type_type), 3, 0, args);
}

TEST_F(ClassSpecial, BinaryOperatorsForwardReflectedAndInPlace) {
    // Has forward and reflected methods but no in-place ones, so an in-place operator on it has to
    // fall back to the forward method.
    nx_obj_t plain = recording_class({"__or__",        "__xor__",      "__and__",       "__lshift__",  "__rshift__",
                                      "__add__",       "__sub__",      "__mul__",       "__matmul__",  "__floordiv__",
                                      "__truediv__",   "__mod__",      "__pow__",       "__ror__",     "__rxor__",
                                      "__rand__",      "__rlshift__",  "__rrshift__",   "__radd__",    "__rsub__",
                                      "__rmul__",      "__rmatmul__",  "__rfloordiv__", "__rtruediv__", "__rmod__",
                                      "__rpow__"});
    // Used as the right operand of an int. With no forward methods here, a recorded name can come
    // from the reflected lookup alone.
    nx_obj_t reflected_only =
        recording_class({"__ror__", "__rxor__", "__rand__", "__rlshift__", "__rrshift__", "__radd__", "__rsub__",
                         "__rmul__", "__rmatmul__", "__rfloordiv__", "__rtruediv__", "__rmod__", "__rpow__"});
    // Defines the plain and the in-place method side by side, so the recorded name shows which of
    // the two the runtime picked.
    nx_obj_t own_inplace = recording_class({"__add__", "__sub__", "__mul__", "__or__", "__iadd__", "__isub__",
                                            "__imul__", "__ior__"});
    nx_obj_t a = call(plain, {});
    nx_obj_t b = call(reflected_only, {});
    nx_obj_t c = call(own_inplace, {});
    for (const auto &k : class_binary_cases) {
        SCOPED_TRACE(k.forward);
        EXPECT_EQ(repr(nx_binary_op(k.op, a, I(5))), "('" + std::string(k.forward) + "', 5)");
        EXPECT_EQ(repr(nx_binary_op(k.op, I(5), b)), "('" + std::string(k.reflected) + "', 5)");
        // In-place codes lie at a fixed distance from the plain ones, measured here on OR. For
        // k.op == NX_BINARY_OP_OR the result is NX_BINARY_OP_INPLACE_OR. This relies on both
        // groups of the enum listing the operators in the same order, so reordering one of them
        // breaks the test.
        nx_binary_op_t inplace = (nx_binary_op_t)(k.op - (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
        EXPECT_EQ(repr(nx_binary_op(inplace, a, I(5))), "('" + std::string(k.inplace_plain) + "', 5)");
    }
    // Only += and -= have in-place methods of their own: *= and |= use the
    // plain method even when __imul__/__ior__ are defined.
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_INPLACE_ADD, c, I(1))), "('__iadd__', 1)");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_INPLACE_SUBTRACT, c, I(1))), "('__isub__', 1)");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_INPLACE_MULTIPLY, c, I(1))), "('__mul__', 1)");
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_INPLACE_OR, c, I(1))), "('__or__', 1)");
    // divmod has a forward method only.
    nx_obj_t d = call(recording_class({"__divmod__", "__rdivmod__"}), {});
    EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_DIVMOD, d, I(3))), "('__divmod__', 3)");
    // d does define __rdivmod__, yet an int on the left raises. The message gives the operand
    // types from left to right, hence 'int' before 'A'.
    nx_obj_t exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_DIVMOD, I(3), d); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __divmod__: 'int', 'A'");
    // Two instances: the left one's method gets the right one.
    nx_obj_t r = nx_binary_op(NX_BINARY_OP_ADD, a, c);
    EXPECT_EQ(nx_obj_get_type(r), &nx_type_tuple);
    // The operand is compared as an object handle, not by its printed form, which proves that c
    // itself was passed. Item 0 is the method name, so the first argument after self is item 1.
    EXPECT_EQ(((nx_obj_tuple_t *)NX_OBJ_TO_PTR(r))->items[1], c);
}

TEST_F(ClassSpecial, MissingAndDecliningOperators) {
    nx_obj_t a = call(recording_class({}), {});
    nx_obj_t exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_SUBTRACT, a, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __sub__: 'A', 'int'");
    // The in-place operator falls back to the plain one before it fails, so the message names
    // __mul__ and not __imul__.
    exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_INPLACE_MULTIPLY, I(1), a); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __mul__: 'int', 'A'");
    exc = nx_test_catch_call([&] { nx_unary_op(NX_UNARY_OP_NEGATIVE, a); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported type for __neg__: 'A'");
    // NotImplemented from the forward method leads to the reflected one of
    // the right operand.
    nx_obj_t left = call(new_class("L", {}, {{"__add__", ret(nx_const_notimplemented)}}), {});
    nx_obj_t right = call(new_class("R", {}, {{"__radd__", rec("__radd__")}}), {});
    nx_obj_t r = nx_binary_op(NX_BINARY_OP_ADD, left, right);
    EXPECT_EQ(((nx_obj_tuple_t *)NX_OBJ_TO_PTR(r))->items[0], S("__radd__"));
    // In the reflected call self is the right operand and is not recorded, so the recorded
    // argument has to be the left one.
    EXPECT_EQ(((nx_obj_tuple_t *)NX_OBJ_TO_PTR(r))->items[1], left);
    // The int on the right has no method to take over after the refusal, so the error is the same
    // as for a class without __add__, and it names the forward method.
    exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_ADD, left, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __add__: 'L', 'int'");
}

TEST_F(ClassSpecial, ComparisonsAndUnaryOperators) {
    nx_obj_t a = call(recording_class({"__lt__", "__gt__", "__eq__", "__le__", "__ge__", "__ne__", "__pos__",
                                       "__neg__", "__invert__", "__abs__"}),
                      {});
    for (const auto &k : class_compare_cases) {
        SCOPED_TRACE(k.method);
        // The recorded tuple itself comes back, so the result of a comparison method is passed on
        // as it is and not turned into a bool.
        EXPECT_EQ(repr(nx_binary_op((nx_binary_op_t)k.op, a, I(5))), "('" + std::string(k.method) + "', 5)");
    }
    for (const auto &k : class_unary_cases) {
        SCOPED_TRACE(k.method);
        // A unary method gets nothing besides self, so the record is a tuple of one item, printed
        // with its trailing comma.
        EXPECT_EQ(repr(nx_unary_op((nx_unary_op_t)k.op, a)), "('" + std::string(k.method) + "',)");
    }
    EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_ABS, a)), "('__abs__',)");
    // Comparisons are not reflected: an int on the left finds no __gt__.
    nx_obj_t gt_only = call(recording_class({"__gt__"}), {});
    // If the operands were swapped for __gt__, this would return ('__gt__', 5) instead of raising.
    nx_obj_t exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_LESS, I(5), gt_only); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __lt__: 'int', 'A'");
    // != without __ne__ negates __eq__; == without __eq__ is identity.
    nx_obj_t eq_true = call(new_class("E", {}, {{"__eq__", ret(nx_const_true)}}), {});
    // __eq__ answers True for any operand, so the negated result is False.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_EQUAL, eq_true, I(1)), nx_const_false);
    // Equality does differ from the ordering operators: with the int on the left, the True can
    // come only from __eq__ of the right operand, because the two are different objects.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, I(1), eq_true), nx_const_true);
    nx_obj_t plain = call(recording_class({}), {});
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, plain, plain), nx_const_true);
    // The right operand is a fresh instance of another class that is also named "A". Identity
    // decides, so the equal names and the equal lack of attributes do not matter.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, plain, call(recording_class({}), {})), nx_const_false);
    // Neither __ne__ nor __eq__ exists, so both fallbacks apply in turn: identity gives False, and
    // negating it gives True.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_EQUAL, plain, I(1)), nx_const_true);
}

TEST_F(ClassSpecial, ConversionsHashAndTruth) {
    nx_obj_t conv = call(new_class("C", {},
                                   {{"__int__", ret(I(7))},
                                    {"__float__", ret(nx_obj_new_float(2.5f))},
                                    {"__hash__", ret(I(-3))},
                                    {"__bool__", ret(nx_const_false)}}),
                         {});
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_INT_MAYBE, conv), I(7));
    // 2.5 has an exact binary form, so an exact comparison works here; a value such as 0.1 could
    // be rounded on the way.
    EXPECT_EQ(nx_obj_get_float(nx_unary_op(NX_UNARY_OP_FLOAT_MAYBE, conv)), 2.5f);
    // The hash comes back as an object, not a C integer, and a negative value is kept with its
    // sign.
    EXPECT_EQ(nx_obj_hash(conv), I(-3));
    EXPECT_FALSE(nx_obj_is_true(conv));
    // __int__ must give an int.
    nx_obj_t bad_int = call(new_class("C", {}, {{"__int__", ret(S("x"))}}), {});
    // The string is rejected when the conversion runs. Making the class and the instance does not
    // check what __int__ will return.
    nx_obj_t exc = nx_test_catch_call([&] { nx_unary_op(NX_UNARY_OP_INT_MAYBE, bad_int); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    // A __hash__ result beyond a small int is truncated to one.
    nx_obj_t big = nx_binary_op(NX_BINARY_OP_LSHIFT, I(1), I(40));
    nx_obj_t big_hash = call(new_class("C", {}, {{"__hash__", ret(nx_binary_op(NX_BINARY_OP_ADD, big, I(9)))}}), {});
    EXPECT_EQ(nx_obj_hash(big_hash), I(9));
    // Without __hash__ and __eq__: hashed by identity, stable, distinct;
    // usable as dict keys.
    nx_obj_t cls = recording_class({});
    nx_obj_t p = call(cls, {});
    nx_obj_t q = call(cls, {});
    // Hashing the same object twice must give the same value, otherwise a dict could not find a
    // key it had stored.
    EXPECT_EQ(nx_obj_hash(p), nx_obj_hash(p));
    EXPECT_NE(nx_obj_hash(p), nx_obj_hash(q));
    // p and q come from one class and have no attributes to tell them apart, so both the hash and
    // the equality test have to go by identity to keep two entries.
    nx_obj_t dict = nx_obj_new_dict(0);
    nx_obj_dict_store(dict, p, I(1));
    nx_obj_dict_store(dict, q, I(2));
    EXPECT_EQ(nx_obj_dict_get(dict, p), I(1));
    EXPECT_EQ(nx_obj_dict_get(dict, q), I(2));
    // __eq__ without __hash__ (also inherited): unhashable.
    nx_obj_t eq_cls = new_class("E", {}, {{"__eq__", ret(nx_const_true)}});
    nx_obj_t derived = new_class("F", {eq_cls}, {});
    // The hash is refused because of an __eq__ found in the base E, but the message names F, the
    // class of the instance itself.
    exc = nx_test_catch_call([&] { nx_obj_hash(call(derived, {})); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported type for __hash__: 'F'");
}

// __getitem__ over 0..2 then IndexError; __setitem__/__delitem__ record.
nx_obj_t getitem_upto_3(nx_obj_t, size_t n_args, size_t, const nx_obj_t *args) {
    // args[0] is the instance and args[1] the index, since self counts as an argument.
    EXPECT_EQ(n_args, 2u);
    nx_int_t i = nx_obj_get_int(args[1]);
    // The IndexError is what ends the iteration. The sequence seen from outside is 0, 10, 20, for
    // the indexes 0 to 2.
    if (i >= 3) {
        nx_raise_IndexError(NULL);
    }
    return I(i * 10);
}

TEST_F(ClassSpecial, ContainerMethods) {
    nx_obj_t log = list({});
    nx_obj_t cls = new_class("C", {},
                             {{"__getitem__", rec("__getitem__")},
                              {"__setitem__", rec("__setitem__")},
                              {"__delitem__", rec("__delitem__")},
                              {"__len__", ret(I(4))},
                              {"__contains__", ret(I(0))}});
    nx_obj_t c = call(cls, {});
    // The third argument selects the operation: NX_OBJ_SENTINEL loads, NX_OBJ_NULL deletes, and
    // any other object is stored.
    EXPECT_EQ(repr(nx_obj_subscr(c, S("k"), NX_OBJ_SENTINEL)), "('__getitem__', 'k')");
    // __setitem__ returns its record tuple here, but a store gives None, so what the method
    // returned is dropped. The deletion below behaves the same way.
    EXPECT_EQ(nx_obj_subscr(c, S("k"), I(1)), nx_const_none);
    EXPECT_EQ(nx_obj_subscr(c, S("k"), NX_OBJ_NULL), nx_const_none);
    EXPECT_EQ(nx_obj_len(c), I(4));
    // __contains__'s result is reduced to a bool.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(1), c), nx_const_false);
    // `not in` calls the same __contains__ and negates the reduced result: 0 becomes False and
    // then True.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_IN, I(1), c), nx_const_true);
    (void)log;
    // Without the methods: the runtime's messages.
    nx_obj_t plain = call(recording_class({}), {});
    nx_obj_t exc = nx_test_catch_call([&] { nx_obj_subscr(plain, I(0), NX_OBJ_SENTINEL); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'A' object isn't subscriptable");
    exc = nx_test_catch_call([&] { nx_obj_subscr(plain, I(0), I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'A' object doesn't support item assignment");
    exc = nx_test_catch_call([&] { nx_obj_subscr(plain, I(0), NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'A' object doesn't support item deletion");
    // Only __getitem__: iteration and `in` go through it until IndexError.
    nx_obj_t seq = call(new_class("Seq", {}, {{"__getitem__", fn(getitem_upto_3)}}), {});
    nx_obj_t items[3];
    // Unpacking fills the array from the end, so the first item produced lands in the last slot: 0
    // in items[2], 10 in items[1] and 20 in items[0].
    nx_unpack_sequence(seq, 3, items);
    EXPECT_EQ(items[2], I(0));
    EXPECT_EQ(items[0], I(20));
    // The value 10 turns up at index 1 and the search succeeds. 30 would need index 3, where
    // IndexError ends the search, so the next check gives False.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(10), seq), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(30), seq), nx_const_false);
    exc = nx_test_catch_call([&] { nx_getiter(plain, NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'A' object isn't iterable");
}

// An iterator whose state lives in the instance: __next__ counts 'n' up to 3.
nx_obj_t next_counting(nx_obj_t, size_t, size_t, const nx_obj_t *args) {
    // The first call finds the 0 in the class; later calls find the instance's own 'n', written
    // below.
    nx_int_t n = nx_obj_get_int(nx_load_attr(args[0], qstr_from_str("n")));
    if (n >= 3) {
        // The argument of StopIteration is the iterator's return value; the test reads it back
        // from the thread state.
        nx_raise_StopIteration(S("done"));
    }
    // Storing on the instance leaves the class attribute at 0, so another instance of the same
    // class would start counting from the beginning.
    nx_store_attr(args[0], qstr_from_str("n"), I(n + 1));
    return I(n);
}

TEST_F(ClassSpecial, IterationProtocol) {
    nx_obj_t it_cls = new_class("It", {}, {{"__iter__", fn(return_self)}, {"__next__", fn(next_counting)}, {"n", I(0)}});
    nx_obj_t it = call(it_cls, {});
    nx_obj_iter_buf_t buf;
    // buf offers storage for an iterator, but __iter__ returns the instance itself, so the result
    // must be that same object and not something built in buf.
    nx_obj_t iter = nx_getiter(it, &buf);
    EXPECT_EQ(iter, it);
    EXPECT_EQ(nx_iternext(iter), I(0));
    EXPECT_EQ(nx_iternext(iter), I(1));
    EXPECT_EQ(nx_iternext(iter), I(2));
    // nx_iternext turns the StopIteration raised by __next__ into a return value, so no exception
    // reaches the test. The exception's argument is left in stop_iteration_arg and must be read
    // before another iteration overwrites it.
    EXPECT_EQ(nx_iternext(iter), NX_OBJ_STOP_ITERATION);
    EXPECT_EQ(NX_STATE_THREAD(stop_iteration_arg), S("done"));
    // __iter__ handing out another object (a list iterator).
    nx_obj_t backing = list({I(4), I(5)});
    // fn's second argument comes back to the function as tag, so the lambda reaches the list
    // without a capture. That matters because only a lambda with no captures converts to a plain
    // function pointer. No iterator buffer is passed: one local to the lambda would be gone when
    // it returned.
    nx_obj_t holder = call(new_class("H", {}, {{"__iter__", fn([](nx_obj_t tag, size_t, size_t, const nx_obj_t *) {
                                                    return nx_getiter(tag, NULL);
                                                }, backing)}}),
                           {});
    nx_obj_t out[2];
    // Filled from the end again: the first item, 4, goes to out[1].
    nx_unpack_sequence(holder, 2, out);
    EXPECT_EQ(out[1], I(4));
    EXPECT_EQ(out[0], I(5));
    // An instance without __next__ is no iterator.
    nx_obj_t exc = nx_test_catch_call([&] { nx_iternext(holder); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'H' object isn't an iterator");
}

TEST_F(ClassSpecial, CallsAndCallability) {
    nx_obj_t cls = new_class("C", {}, {{"__call__", rec("__call__")}});
    nx_obj_t c = call(cls, {});
    // Call layout: the positional arguments come first, then a key and a value for each keyword.
    // The counts 2 and 1 below thus cover four array entries.
    nx_obj_t args[4] = {I(1), I(2), S("key"), I(3)};
    // The recorder appends each keyword as a (key, value) pair after the positional arguments.
    EXPECT_EQ(repr(nx_call_function_n_kw(c, 2, 1, args)), "('__call__', 1, 2, ('key', 3))");
    EXPECT_TRUE(nx_obj_is_callable(c));
    EXPECT_TRUE(nx_obj_is_callable(cls));
    // Inherited __call__ counts; one stored on the instance does not.
    nx_obj_t sub = call(new_class("D", {cls}, {}), {});
    EXPECT_TRUE(nx_obj_is_callable(sub));
    EXPECT_EQ(repr(call(sub, {I(9)})), "('__call__', 9)");
    nx_obj_t plain = call(recording_class({}), {});
    // The store itself succeeds and makes an ordinary attribute, but calling looks for __call__ on
    // the class, so the instance stays uncallable.
    nx_store_attr(plain, NX_QSTR___call__, rec("__call__"));
    EXPECT_FALSE(nx_obj_is_callable(plain));
    nx_obj_t exc = nx_test_catch_call([&] { call(plain, {}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'A' object isn't callable");
}

TEST_F(ClassSpecial, ContextManagerMethodsBind) {
    nx_obj_t cm = call(new_class("CM", {}, {{"__enter__", fn(return_self)}, {"__exit__", rec("__exit__")}}), {});
    EXPECT_EQ(call_method(cm, "__enter__", {}), cm);
    // The three arguments stand for exception type, value and traceback, which are all None when a
    // with block ends normally.
    EXPECT_EQ(repr(call_method(cm, "__exit__", {nx_const_none, nx_const_none, nx_const_none})),
              "('__exit__', None, None, None)");
}

TEST_F(ClassSpecial, StrAndRepr) {
    // The two methods return different texts, so each check shows which one was used. The string
    // returned by __repr__ is printed without added quotes.
    nx_obj_t both = call(new_class("B", {}, {{"__str__", ret(S("as str"))}, {"__repr__", ret(S("as repr"))}}), {});
    EXPECT_EQ(str(both), "as str");
    EXPECT_EQ(repr(both), "as repr");
    // str falls back to __repr__; repr never uses __str__.
    nx_obj_t repr_only = call(new_class("R", {}, {{"__repr__", ret(S("as repr"))}}), {});
    EXPECT_EQ(str(repr_only), "as repr");
    nx_obj_t str_only = call(new_class("S", {}, {{"__str__", ret(S("as str"))}}), {});
    EXPECT_EQ(str(str_only), "as str");
    // The address changes from run to run, so only the start is compared. rfind with position 0
    // can match only at the very beginning, which makes it a starts-with test; the full text is
    // printed on failure.
    EXPECT_EQ(repr(str_only).rfind("<S object at 0x", 0), 0u) << repr(str_only);
    // The result of the method is printed as str (a number prints as such).
    nx_obj_t num = call(new_class("N", {}, {{"__repr__", ret(I(42))}}), {});
    EXPECT_EQ(repr(num), "42");
    // Inside containers the element repr is used.
    EXPECT_EQ(repr(list({both, repr_only})), "[as repr, as repr]");
}

// ---- Attribute hooks and descriptors --------------------------------------------------------

// Appends (tag, args after self...) to the list held by the method's object.
struct logged_t {
    const char *name;
};
nx_obj_t log_call(nx_obj_t tag, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_t *pair;
    // The tag is the pair that logger() built: item 0 is the name to record, item 1 the list to
    // append to.
    nx_obj_get_array_fixed_n(tag, 2, &pair);
    nx_obj_list_append(pair[1], record_call(pair[0], n_args, n_kw, args));
    // The record goes into the list and the caller gets None, unlike with rec(), where the record
    // is the result.
    return nx_const_none;
}
nx_obj_t logger(const char *name, nx_obj_t log) {
    // The tuple refers to the caller's list and does not copy it, so several loggers can share one
    // list, and its entries then show the order of the calls across all of them.
    return fn(log_call, tup({S(name), log}));
}

TEST_F(ClassSpecial, SetattrAndDelattrRouteStores) {
    nx_obj_t log = list({});
    nx_obj_t cls = new_class("C", {}, {{"__setattr__", logger("set", log)}, {"__delattr__", logger("del", log)}});
    nx_obj_t c = call(cls, {});
    // Becomes __setattr__(c, 'value', 1). The next store passes NX_OBJ_NULL as the value, which
    // means deletion, so it goes to __delattr__ with the name alone.
    nx_store_attr(c, NX_QSTR_value, I(1));
    nx_store_attr(c, NX_QSTR_value, NX_OBJ_NULL);
    EXPECT_EQ(repr(log), "[('set', 'value', 1), ('del', 'value')]");
    // Nothing reached the members map.
    nx_obj_t dest[2];
    // The maybe form leaves dest[0] as NX_OBJ_NULL when a name is not found, where nx_load_attr
    // would raise.
    nx_load_method_maybe(c, NX_QSTR_value, dest);
    EXPECT_EQ(dest[0], NX_OBJ_NULL);
    // object.__setattr__/__delattr__ write the members directly.
    nx_obj_t obj_setattr = nx_load_attr(T(&nx_type_object), NX_QSTR___setattr__);
    // Taken from object and called with c as an explicit argument, the function passes by the
    // class's hook. A user-written __setattr__ needs this route, because a normal store from
    // inside it would call it again.
    call(obj_setattr, {c, S("value"), I(5)});
    EXPECT_EQ(nx_load_attr(c, NX_QSTR_value), I(5));
    call(nx_load_attr(T(&nx_type_object), NX_QSTR___delattr__), {c, S("value")});
    nx_obj_t exc = nx_test_catch_call([&] { nx_load_attr(c, NX_QSTR_value); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: 'C' object has no attribute 'value'");
    // The member is already gone, so a second direct deletion raises instead of passing silently.
    exc = nx_test_catch_call([&] { call(nx_load_attr(T(&nx_type_object), NX_QSTR___delattr__), {c, S("value")}); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_AttributeError));
    // A subclass inherits the hook.
    nx_obj_t d = call(new_class("D", {cls}, {}), {});
    nx_store_attr(d, NX_QSTR_step, I(2));
    // Index 2 checks one more thing: the direct writes through object added nothing to the log,
    // otherwise this entry would stand further back.
    EXPECT_EQ(repr(((nx_obj_list_t *)NX_OBJ_TO_PTR(log))->items[2]), "('set', 'step', 2)");
}

TEST_F(ClassSpecial, GetattrIsTheLastResort) {
    nx_obj_t cls = new_class("G", {}, {{"__getattr__", rec("__getattr__")}, {"value", I(1)}});
    nx_obj_t g = call(cls, {});
    // The class attribute is found before the hook is tried; otherwise the result would be a
    // record tuple. The same holds for the instance attribute stored next.
    EXPECT_EQ(nx_load_attr(g, NX_QSTR_value), I(1));
    nx_store_attr(g, NX_QSTR_step, I(2));
    EXPECT_EQ(nx_load_attr(g, NX_QSTR_step), I(2));
    EXPECT_EQ(repr(nx_load_attr(g, qstr_from_str("missing"))), "('__getattr__', 'missing')");
    // The seven accessor names never reach __getattr__.
    static const qstr accessors[] = {NX_QSTR___getattr__, NX_QSTR___delete__, NX_QSTR___get__,
                                     NX_QSTR___set__,     NX_QSTR___delattr__, NX_QSTR___set_name__,
                                     NX_QSTR___setattr__};
    for (qstr q : accessors) {
        if (q == NX_QSTR___getattr__) {
            continue;  // found in the class itself
        }
        nx_obj_t dest[2];
        nx_load_method_maybe(g, q, dest);
        // For any other absent name the lookup would get an answer from __getattr__, as 'missing'
        // did above, so a NULL here shows that the hook was skipped.
        EXPECT_EQ(dest[0], NX_OBJ_NULL) << qstr_str(q);
    }
}

// A descriptor class: __get__ records (instance, owner); __set__ and
// __delete__ log.
TEST_F(ClassSpecial, DescriptorsOnInstances) {
    nx_obj_t log = list({});
    nx_obj_t data_desc_cls = new_class(
        "Data", {}, {{"__get__", rec("__get__")}, {"__set__", logger("set", log)}, {"__delete__", logger("del", log)}});
    nx_obj_t plain_desc_cls = new_class("NonData", {}, {{"__get__", rec("__get__")}});
    nx_obj_t data_desc = call(data_desc_cls, {});
    // Descriptors work through their place in the class, so instances of the two descriptor
    // classes are put into Owner's dict as class attributes.
    nx_obj_t owner = new_class("Owner", {}, {{"d", data_desc}, {"n", call(plain_desc_cls, {})}});
    // Making the class notices a member with accessor methods and sets this flag on the class that
    // holds it, not on the descriptor's class.
    EXPECT_TRUE(((const nx_obj_type_t *)NX_OBJ_TO_PTR(owner))->flags & NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    nx_obj_t o = call(owner, {});
    nx_obj_t got = nx_load_attr(o, qstr_from_str("d"));
    nx_obj_t *items;
    // The record is (name, instance, owner), with the descriptor itself left out as self. Asking
    // for exactly three items also checks the number of arguments.
    nx_obj_get_array_fixed_n(got, 3, &items);
    EXPECT_EQ(items[0], S("__get__"));
    EXPECT_EQ(items[1], o);
    EXPECT_EQ(items[2], owner);
    nx_store_attr(o, qstr_from_str("d"), I(5));
    nx_store_attr(o, qstr_from_str("d"), NX_OBJ_NULL);
    // After a store and a deletion the load still yields a record tuple, so the 5 went to __set__
    // and did not become an instance attribute hiding the descriptor.
    EXPECT_EQ(nx_obj_get_type(nx_load_attr(o, qstr_from_str("d"))), &nx_type_tuple);
    // Exactly two entries: one from __set__ and one from __delete__.
    EXPECT_EQ(((nx_obj_list_t *)NX_OBJ_TO_PTR(log))->len, 2u);
    // A descriptor without __set__: the store lands in the instance, which
    // then hides the descriptor.
    EXPECT_EQ(nx_obj_get_type(nx_load_attr(o, qstr_from_str("n"))), &nx_type_tuple);
    nx_store_attr(o, qstr_from_str("n"), I(7));
    EXPECT_EQ(nx_load_attr(o, qstr_from_str("n")), I(7));
    // Through the class the descriptor object itself is found.
    EXPECT_EQ(nx_load_attr(owner, qstr_from_str("d")), data_desc);
}

TEST_F(ClassSpecial, SetNameIsCalledForEachMember) {
    nx_obj_t log = list({});
    nx_obj_t named_cls = new_class("Named", {}, {{"__set_name__", logger("set_name", log)}});
    nx_obj_t a = call(named_cls, {});
    nx_obj_t b = call(named_cls, {});
    // The hooks run while the class is being made. The int has no __set_name__ and is passed over,
    // so three members give two calls.
    nx_obj_t owner = new_class("Owner", {}, {{"first", a}, {"plain", I(1)}, {"second", b}});
    // ASSERT stops the test here if the count is wrong, because entries[0] and entries[1] are read
    // below.
    ASSERT_EQ(((nx_obj_list_t *)NX_OBJ_TO_PTR(log))->len, 2u);
    nx_obj_t *entries = ((nx_obj_list_t *)NX_OBJ_TO_PTR(log))->items;
    nx_obj_t *items;
    nx_obj_get_array_fixed_n(entries[0], 3, &items);
    // The hook is given the very class object that new_class later returns, so it compares equal
    // by handle.
    EXPECT_EQ(items[1], owner);
    EXPECT_EQ(items[2], S("first"));
    nx_obj_get_array_fixed_n(entries[1], 3, &items);
    EXPECT_EQ(items[2], S("second"));
}

// ---- __new__ and __init__ -------------------------------------------------------------------

// __new__(cls, x): 0 gives a plain int back; otherwise a new instance made
// by object.__new__ with cls stored on it.
nx_obj_t new_fn(nx_obj_t, size_t n_args, size_t, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 2u);
    if (args[1] == I(0)) {
        return I(123);
    }
    // The instance has to come from object.__new__: calling args[0], the class, would enter this
    // function again.
    nx_obj_t obj_new = nx_load_attr(T(&nx_type_object), NX_QSTR___new__);
    nx_obj_t o = nx_call_function_1(obj_new, args[0]);
    nx_store_attr(o, NX_QSTR_value, args[1]);
    return o;
}
nx_obj_t init_fn(nx_obj_t, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    // Drops self and keeps the other positional arguments. Keyword pairs lie behind them in args
    // and are left out, only their number being stored in "n". For D(1, 2, key=3) n_args is 3, so
    // args becomes (1, 2) and n becomes 1.
    nx_store_attr(args[0], NX_QSTR_args, nx_obj_new_tuple(n_args - 1, args + 1));
    nx_store_attr(args[0], qstr_from_str("n"), I(n_kw));
    return nx_const_none;
}

TEST_F(ClassSpecial, NewAndInit) {
    nx_obj_t cls = new_class("C", {}, {{"__new__", fn(new_fn)}, {"__init__", fn(init_fn)}});
    // The plain function became a staticmethod in the class dict.
    nx_obj_t d = nx_load_attr(cls, NX_QSTR___dict__);
    EXPECT_TRUE(nx_obj_is_exact_type(nx_obj_dict_get(d, S("__new__")), &nx_type_staticmethod));
    // Both methods get the same argument: __new__ stores the 5 as value, then __init__ stores (5,)
    // as args on the instance that __new__ returned.
    nx_obj_t c = call(cls, {I(5)});
    EXPECT_EQ(nx_load_attr(c, NX_QSTR_value), I(5));
    EXPECT_EQ(repr(nx_load_attr(c, NX_QSTR_args)), "(5,)");
    // A result of another type is returned without __init__.
    EXPECT_EQ(call(cls, {I(0)}), I(123));
    // Keywords reach __init__.
    nx_obj_t init_only = new_class("D", {}, {{"__init__", fn(init_fn)}});
    nx_obj_t kw[4] = {I(1), I(2), S("key"), I(3)};
    // Two positional arguments and one keyword pair, laid out in kw as in the call test above.
    nx_obj_t e = nx_call_function_n_kw(init_only, 2, 1, kw);
    EXPECT_EQ(repr(nx_load_attr(e, NX_QSTR_args)), "(1, 2)");
    EXPECT_EQ(nx_load_attr(e, qstr_from_str("n")), I(1));
    // A class with neither __new__ nor __init__ makes its instance and
    // drops the arguments.
    nx_obj_t bare = new_class("B", {}, {});
    // The argument 1 raises no error, and the result is a real instance of a user class.
    EXPECT_TRUE(nx_obj_is_instance_type(nx_obj_get_type(call(bare, {I(1)}))));
    // object.__new__ refuses native types.
    nx_obj_t exc = nx_test_catch_call([&] {
        nx_call_function_1(nx_load_attr(T(&nx_type_object), NX_QSTR___new__), T(&nx_type_int));
    });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: __new__ arg must be a user-type");
    // __init__ must return None.
    nx_obj_t bad = new_class("X", {}, {{"__init__", ret(I(1))}});
    // The check happens when an instance is made, not when the class is defined, so new_class
    // above succeeds even with a wrong __init__.
    exc = nx_test_catch_call([&] { call(bad, {}); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: __init__() should return None, not 'int'");
}

// ---- Class dicts, properties, class attributes ----------------------------------------------

TEST_F(ClassSpecial, OrderedDictAsClassDict) {
    // The last argument picks the type of the class dict, so the members keep the order in which
    // they are listed.
    nx_obj_t cls = new_class("O", {}, {{"value", I(1)}, {"get", fn(return_self)}}, &nx_type_ordereddict);
    nx_obj_t o = call(cls, {});
    EXPECT_EQ(nx_load_attr(o, NX_QSTR_value), I(1));
    EXPECT_EQ(call_method(o, "get", {}), o);
    // o was made before this store and still sees the new attribute, because what the instance
    // lacks is looked up in the class at each load.
    nx_store_attr(cls, NX_QSTR_step, I(2));
    EXPECT_EQ(nx_load_attr(o, NX_QSTR_step), I(2));
    // __dict__ is a read-only copy in the class dict's order.
    nx_obj_t copy = nx_load_attr(cls, NX_QSTR___dict__);
    EXPECT_TRUE(nx_obj_is_exact_type(copy, &nx_type_ordereddict));
    // list() over a dict gives its keys. 'step' comes last since it was added after the class was
    // made.
    EXPECT_EQ(repr(call(T(&nx_type_list), {copy})), "['value', 'get', 'step']");
    nx_obj_t exc0 = nx_test_catch_call([&] { nx_obj_subscr(copy, S("x"), I(1)); });
    EXPECT_TRUE(nx_test_exc_is(exc0, &nx_type_TypeError));
    nx_obj_t sub = new_class("P", {cls}, {});
    // The subclass finds the attribute by searching its base, whose dict is the ordered one.
    EXPECT_EQ(nx_load_attr(call(sub, {}), NX_QSTR_step), I(2));
    // Anything else is refused.
    nx_obj_t args[3] = {S("Z"), nx_const_empty_tuple, list({})};
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_n_kw(T(&nx_type_type), 3, 0, args); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
}

nx_obj_t getter_value(nx_obj_t self) {
    (void)self;
    // A fixed result that does not depend on self, so any object can serve as the instance,
    // including the constant one below.
    return I(11);
}
NX_DEFINE_CONST_FUN_OBJ_1(test_getter_obj, getter_value);
nx_obj_t setter_value(nx_obj_t self, nx_obj_t value) {
    (void)self;
    (void)value;
    // Accepts the value and keeps nothing, so reading step gives 11 both before and after a store.
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_2(test_setter_obj, setter_value);
// This constant form holds one accessor and the next holds two. Code that reads them has to go by
// the count from nx_obj_property_get and not assume three slots.
NX_PROPERTY_GETTER(test_prop_get, &test_getter_obj);
NX_PROPERTY_GETSET(test_prop_getset, &test_getter_obj, &test_setter_obj);

const nx_rom_map_elem_t test_native_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_value), NX_ROM_PTR(&test_prop_get)},
    {NX_ROM_QSTR(NX_QSTR_step), NX_ROM_PTR(&test_prop_getset)},
};
NX_DEFINE_CONST_DICT(test_native_locals, test_native_locals_table);
// User classes such as Owner get the accessor flag when they are made; a constant type is not made
// by a call, so the flag is written out here.
NX_DEFINE_CONST_OBJ_TYPE(test_type_native_props, NX_QSTR_object, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &test_native_locals);
// The object consists of its type pointer alone, which is enough because neither accessor looks at
// self.
const nx_obj_base_t test_native_obj = {&test_type_native_props};

TEST_F(ClassSpecial, ConstantPropertyForms) {
    size_t n;
    // Returns the accessors in the order getter, setter, deleter and writes their number to n.
    // Entries from p[n] on do not exist.
    const nx_obj_t *p = nx_obj_property_get(NX_OBJ_FROM_PTR(&test_prop_get), &n);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(p[0], NX_OBJ_FROM_PTR(&test_getter_obj));
    p = nx_obj_property_get(NX_OBJ_FROM_PTR(&test_prop_getset), &n);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(p[1], NX_OBJ_FROM_PTR(&test_setter_obj));
    // A property made at run time reports three slots even when no accessor was given.
    nx_obj_t heap = call(T(&nx_type_property), {});
    nx_obj_property_get(heap, &n);
    EXPECT_EQ(n, 3u);
    // On a native object: the getter is applied; a getter-only property
    // refuses stores, a getter-and-setter one refuses deletion.
    nx_obj_t obj = NX_OBJ_FROM_PTR(&test_native_obj);
    EXPECT_EQ(nx_load_attr(obj, NX_QSTR_value), I(11));
    EXPECT_EQ(nx_load_attr(obj, NX_QSTR_step), I(11));
    nx_obj_t exc = nx_test_catch_call([&] { nx_store_attr(obj, NX_QSTR_value, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'value'");
    // Succeeds without raising; the setter ignores the value, so there is nothing to read back.
    nx_store_attr(obj, NX_QSTR_step, I(1));
    exc = nx_test_catch_call([&] { nx_store_attr(obj, NX_QSTR_step, NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'step'");
    // getter()/setter()/deleter() copy only the accessors a constant form
    // has and fill the rest with None.
    nx_obj_t f = fn(return_self);
    // expect lists the slots in the order getter, setter, deleter. For example, deleter(f) on the
    // getter-only property gives getter, None, f: the setter slot it did not have is filled with
    // None.
    struct {
        nx_obj_t prop;
        const char *method;
        nx_obj_t expect[3];
    } cases[] = {
        {NX_OBJ_FROM_PTR(&test_prop_get), "setter", {NX_OBJ_FROM_PTR(&test_getter_obj), f, nx_const_none}},
        {NX_OBJ_FROM_PTR(&test_prop_get), "deleter", {NX_OBJ_FROM_PTR(&test_getter_obj), nx_const_none, f}},
        {NX_OBJ_FROM_PTR(&test_prop_get), "getter", {f, nx_const_none, nx_const_none}},
        {NX_OBJ_FROM_PTR(&test_prop_getset), "deleter",
         {NX_OBJ_FROM_PTR(&test_getter_obj), NX_OBJ_FROM_PTR(&test_setter_obj), f}},
        {NX_OBJ_FROM_PTR(&test_prop_getset), "getter", {f, NX_OBJ_FROM_PTR(&test_setter_obj), nx_const_none}},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.method);
        nx_obj_t copy = call_method(k.prop, k.method, {f});
        p = nx_obj_property_get(copy, &n);
        // The copy has three slots even when the original had one or two. The loop reads p[0] to
        // p[2], so a smaller count must end the test here.
        ASSERT_EQ(n, 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p[i], k.expect[i]) << i;
        }
    }
}

TEST_F(ClassSpecial, PropertiesOnUserClasses) {
    nx_obj_t log = list({});
    nx_obj_t getter = rec("get");
    // The order of the accessors is getter, setter, deleter. The last two write to the same log,
    // which shows their order.
    nx_obj_t full_args[3] = {getter, logger("set", log), logger("del", log)};
    nx_obj_t full = nx_call_function_n_kw(T(&nx_type_property), 3, 0, full_args);
    // doc may be given by keyword and is ignored.
    nx_obj_t doc_args[3] = {getter, Q(NX_QSTR_doc), S("text")};
    nx_obj_t read_only = nx_call_function_n_kw(T(&nx_type_property), 1, 1, doc_args);
    // None in the first place leaves the getter out while still giving a setter.
    nx_obj_t write_only = call(T(&nx_type_property), {nx_const_none, logger("set", log)});
    nx_obj_t cls = new_class("P", {}, {{"full", full}, {"ro", read_only}, {"wo", write_only}});
    nx_obj_t o = call(cls, {});
    nx_obj_t *items;
    // The getter receives the instance alone, and the record leaves self out, so exactly one item
    // is expected: the name.
    nx_obj_get_array_fixed_n(nx_load_attr(o, qstr_from_str("full")), 1, &items);
    EXPECT_EQ(items[0], S("get"));
    nx_store_attr(o, qstr_from_str("full"), I(3));
    nx_store_attr(o, qstr_from_str("full"), NX_OBJ_NULL);
    // The setter gets the value and the deleter nothing besides self. The expected text has 22
    // characters, so the cut at 25 takes nothing from it, and an extra entry would still make the
    // strings differ.
    EXPECT_EQ(repr(log).substr(0, 25), "[('set', 3), ('del',)]");
    nx_obj_t exc = nx_test_catch_call([&] { nx_store_attr(o, qstr_from_str("ro"), I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'ro'");
    exc = nx_test_catch_call([&] { nx_store_attr(o, qstr_from_str("ro"), NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'ro'");
    exc = nx_test_catch_call([&] { nx_load_attr(o, qstr_from_str("wo")); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: unreadable attribute");
    // The property object itself through the class; inherited by subclasses.
    EXPECT_EQ(nx_load_attr(cls, qstr_from_str("full")), full);
    nx_obj_t sub = call(new_class("Q", {cls}, {}), {});
    nx_obj_get_array_fixed_n(nx_load_attr(sub, qstr_from_str("ro")), 1, &items);
    EXPECT_EQ(items[0], S("get"));
    // Positional arguments only for the accessors.
    nx_obj_t kw_args[2] = {Q(qstr_from_str("fget")), getter};
    exc = nx_test_catch_call([&] { nx_call_function_n_kw(T(&nx_type_property), 0, 1, kw_args); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
}

TEST_F(ClassSpecial, SpecialAccessorsAfterSubclassing) {
    nx_obj_t prop = call(T(&nx_type_property), {rec("get")});
    nx_obj_t base = new_class("Base", {}, {});
    // Making this subclass is what changes the rules for Base: from here on, stores of special
    // accessors on it are refused.
    nx_obj_t derived = new_class("Derived", {base}, {});
    // Ordinary attributes may still be added; special accessors may not.
    nx_store_attr(base, NX_QSTR_value, I(1));
    EXPECT_EQ(nx_load_attr(call(derived, {}), NX_QSTR_value), I(1));
    // Some entries are refused for their name (the two hooks) and others for their value: a
    // property, or an instance whose class has __get__, stored under the ordinary name key.
    struct {
        qstr name;
        nx_obj_t value;
    } refused[] = {
        {NX_QSTR_key, prop},
        {NX_QSTR___setattr__, fn(return_self)},
        {NX_QSTR___delattr__, fn(return_self)},
        {NX_QSTR_key, call(new_class("Desc", {}, {{"__get__", rec("g")}}), {})},
    };
    for (auto &k : refused) {
        nx_obj_t exc = nx_test_catch_call([&] { nx_store_attr(base, k.name, k.value); });
        EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't add special method to already-subclassed class");
    }
    // Before subclassing, adding __setattr__ works and routes later stores.
    nx_obj_t log = list({});
    nx_obj_t fresh = new_class("Fresh", {}, {});
    // Fresh has no subclasses, so the hook is accepted. It affects stores on instances made
    // afterwards, such as the one on the next line.
    nx_store_attr(fresh, NX_QSTR___setattr__, logger("set", log));
    nx_store_attr(call(fresh, {}), NX_QSTR_value, I(4));
    EXPECT_EQ(repr(log), "[('set', 'value', 4)]");
    // Deleting class attributes.
    nx_store_attr(fresh, NX_QSTR___setattr__, NX_OBJ_NULL);
    nx_obj_t exc = nx_test_catch_call([&] { nx_store_attr(fresh, NX_QSTR___setattr__, NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute '__setattr__'");
    // Native types refuse attribute stores.
    exc = nx_test_catch_call([&] { nx_store_attr(T(&nx_type_int), NX_QSTR_value, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: can't set attribute 'value'");
}

TEST_F(ClassSpecial, SubclassTests) {
    nx_obj_t a = new_class("A", {}, {});
    nx_obj_t b = new_class("B", {a}, {});
    // A user class may be combined with a native base, so C can be tested against both branches: A
    // through B, and list directly.
    nx_obj_t c = new_class("C", {b, T(&nx_type_list)}, {});
    // For a tuple, one match is enough: (int, object) accepts A because of object. (int, B) does
    // not, since B derives from A and not the reverse. An empty tuple has nothing to match and
    // gives False.
    struct {
        nx_obj_t cls;
        nx_obj_t info;
        bool expect;
    } cases[] = {
        {b, a, true},
        {a, b, false},
        {c, a, true},
        {c, T(&nx_type_list), true},
        {c, T(&nx_type_object), true},
        {a, T(&nx_type_object), true},
        {T(&nx_type_int), T(&nx_type_object), true},
        {a, tup({T(&nx_type_int), T(&nx_type_object)}), true},
        {a, tup({T(&nx_type_int), b}), false},
        {b, tup({T(&nx_type_int), a}), true},
        // Tuple members are not checked to be types.
        {a, tup({I(5), a}), true},
        {a, tup({I(5)}), false},
        {a, nx_const_empty_tuple, false},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(repr(k.cls) + " " + repr(k.info));
        EXPECT_EQ(nx_builtin_issubclass(k.cls, k.info), nx_obj_new_bool(k.expect));
    }
    nx_obj_t inst = call(c, {});
    // The match is found two levels up: C derives from B, which derives from A.
    EXPECT_EQ(nx_builtin_isinstance(inst, a), nx_const_true);
    // The function objects the builtins module holds.
    EXPECT_EQ(call(NX_OBJ_FROM_PTR(&nx_builtin_isinstance_obj), {inst, b}), nx_const_true);
    EXPECT_EQ(call(NX_OBJ_FROM_PTR(&nx_builtin_issubclass_obj), {a, c}), nx_const_false);
    EXPECT_EQ(nx_builtin_isinstance(inst, T(&nx_type_list)), nx_const_true);
    EXPECT_EQ(nx_builtin_isinstance(inst, T(&nx_type_tuple)), nx_const_false);
    EXPECT_EQ(nx_builtin_isinstance(I(1), tup({T(&nx_type_str), T(&nx_type_int)})), nx_const_true);
    // isinstance reports a bad second argument in the words of issubclass, so the text here names
    // issubclass() although isinstance was called.
    nx_obj_t exc = nx_test_catch_call([&] { nx_builtin_isinstance(inst, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
    // inst is an instance, so it is refused as the first argument even though its class derives
    // from A.
    exc = nx_test_catch_call([&] { nx_builtin_issubclass(inst, a); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: issubclass() arg 1 must be a class");
}

}  // namespace

namespace {

TEST_F(ClassSpecial, ClassDerivedFromType) {
    // type is a native base like any other: an instance's native part is the
    // class that type(name, bases, dict) made, and calling the instance calls
    // that class.
    nx_obj_t meta = new_class("Meta", {T(&nx_type_type)}, {{"tag", I(1)}});
    nx_obj_t dict = nx_obj_new_dict(0);
    nx_obj_dict_store(dict, S("value"), I(2));
    // Calling Meta passes the three arguments on to type, so a class named "X" is built from dict.
    nx_obj_t made = call(meta, {S("X"), nx_const_empty_tuple, dict});
    EXPECT_EQ(nx_builtin_isinstance(made, T(&nx_type_type)), nx_const_true);
    // The tag lives on Meta, the class of made, and is found from there, as with any instance
    // attribute lookup.
    EXPECT_EQ(nx_load_attr(made, qstr_from_str("tag")), I(1));
    // The printed form is that of the native part: it shows the class X and not an instance of
    // Meta.
    EXPECT_EQ(repr(made), "<class 'X'>");
    nx_obj_t x = call(made, {});
    EXPECT_EQ(nx_load_attr(x, NX_QSTR_value), I(2));
    // The type of x is the inner class X; the Meta instance around it does not show up here.
    EXPECT_EQ(repr(T(nx_obj_get_type(x))), "<class 'X'>");
}

}  // namespace
