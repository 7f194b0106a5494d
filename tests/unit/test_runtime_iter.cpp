// Iteration protocol, sequence unpacking, resuming iterators and the raise
// helpers of the runtime.
#include <functional>
#include <string>
#include <vector>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "test_method_support.h"
#include "test_support.h"

using namespace method_test;

namespace {

// The tests build user classes from plain C functions, run them through the runtime's iteration,
// unpacking, resume and import entry points, and compare what comes back as printed text or object
// identity. Functions wrapped by meth become methods once make_class has put them in a class dict,
// and drain and the unpack helpers turn results into strings that a table can hold. Calls expected
// to raise go through nx_test_catch_call, which hands back the exception, or NX_OBJ_NULL if there
// was none.
class RuntimeIter : public NxHeapTest {};

// The value must lie in the small-int range, since it is packed straight into the object word and
// nothing here checks it.
nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

// Collects the repr of each item until the iterator ends. An exception raised while iterating is
// not caught here but passes to the caller, which GetitemFallback relies on.
std::vector<std::string> drain(nx_obj_t iterable) {
    std::vector<std::string> out;
    // Storage that nx_getiter may use for the iterator in place of the heap. It has to outlive the
    // iterator, which is why the iterator never leaves this function.
    nx_obj_iter_buf_t buf;
    nx_obj_t it = nx_getiter(iterable, &buf);
    nx_obj_t item;
    // The end is reported by the NX_OBJ_STOP_ITERATION marker and not by a raised exception, so
    // the marker must be tested before the item is printed.
    while ((item = nx_iternext(it)) != NX_OBJ_STOP_ITERATION) {
        out.push_back(nx_test_print(item, PRINT_REPR));
    }
    return out;
}

TEST_F(RuntimeIter, NativeSequences) {
    nx_obj_t items[3] = {I(1), I(2), I(3)};
    std::vector<std::string> want = {"1", "2", "3"};
    EXPECT_EQ(drain(nx_obj_new_list(3, items)), want);
    EXPECT_EQ(drain(nx_obj_new_tuple(3, items)), want);
    // Without a caller buffer the iterator lives on the heap.
    nx_obj_t it = nx_getiter(nx_obj_new_tuple(3, items), NULL);
    EXPECT_EQ(nx_iternext(it), I(1));
}

TEST_F(RuntimeIter, NotIterableAndNotIterator) {
    // A small int carries no object header, so these calls also check that the type name in the
    // message is found for a packed value.
    nx_obj_t exc = nx_test_catch_call([] { nx_getiter(I(5), NULL); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'int' object isn't iterable");
    exc = nx_test_catch_call([] { nx_iternext(I(5)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'int' object isn't an iterator");
    // The raising variant must reject a non-iterator with the same message as nx_iternext does.
    exc = nx_test_catch_call([] { nx_iternext_allow_raise(nx_const_none); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'NoneType' object isn't an iterator");
}

// __getitem__ iteration: items 0, 10, 20, then IndexError.
nx_obj_t getitem_fn(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 2u);
    // args[0] is the instance and args[1] the index that the fallback iterator supplies, counting
    // up from 0.
    nx_int_t i = NX_OBJ_SMALL_INT_VALUE(args[1]);
    if (i >= 3) {
        // IndexError is the end signal of this old protocol: index 2 gives 20, index 3 raises, and
        // drain sees a normal end after three items.
        nx_raise_msg(&nx_type_IndexError, NULL);
    }
    return I(i * 10);
}

// Raises at the very first index, so any normal return from drain would mean that the error had
// been taken for the end of the sequence.
nx_obj_t getitem_valueerror_fn(size_t n_args, const nx_obj_t *args) {
    (void)n_args;
    (void)args;
    nx_raise_ValueError(NULL);
}

TEST_F(RuntimeIter, GetitemFallback) {
    nx_obj_t cls = new_class(NX_QSTR_range, {}, {{NX_QSTR___getitem__, meth(getitem_fn)}});
    nx_obj_t inst = nx_call_function_0(cls);
    EXPECT_EQ(drain(inst), (std::vector<std::string>{"0", "10", "20"}));
    // Other exceptions from __getitem__ propagate.
    nx_obj_t bad = nx_call_function_0(new_class(NX_QSTR_range, {}, {{NX_QSTR___getitem__, meth(getitem_valueerror_fn)}}));
    nx_obj_t exc = nx_test_catch_call([&] { drain(bad); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_ValueError));
    // Membership falls back to that iteration too.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(20), inst), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, I(5), inst), nx_const_false);
}

// A user iterator: __iter__ returns self, __next__ counts 0, 1 then raises
// StopIteration(99).
nx_obj_t iter_self_fn(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 1u);
    return args[0];
}
// The first load of count finds the class attribute 0, while the store writes to the instance, so
// each new instance starts again at 0. The calls return 0, then 1; at 2 it raises without changing
// count, so every later call raises again.
nx_obj_t next_fn(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 1u);
    nx_obj_t n = nx_load_attr(args[0], NX_QSTR_count);
    if (NX_OBJ_SMALL_INT_VALUE(n) >= 2) {
        nx_raise_StopIteration(I(99));
    }
    nx_store_attr(args[0], NX_QSTR_count, I(NX_OBJ_SMALL_INT_VALUE(n) + 1));
    return n;
}

// A __next__ that raises ValueError.
nx_obj_t next_fails_fn(size_t, const nx_obj_t *) {
    nx_raise_msg(&nx_type_ValueError, NULL);
    return nx_const_none;
}

TEST_F(RuntimeIter, UserIteratorAndStopIterationValue) {
    nx_obj_t cls = new_class(NX_QSTR_iterator, {}, {{NX_QSTR___iter__, meth(iter_self_fn)},
                                                 {NX_QSTR___next__, meth(next_fn)},
                                                 {NX_QSTR_count, I(0)}});
    nx_obj_t inst = nx_call_function_0(cls);
    EXPECT_EQ(nx_getiter(inst, NULL), inst);
    EXPECT_EQ(nx_iternext(inst), I(0));
    EXPECT_EQ(nx_iternext(inst), I(1));
    EXPECT_EQ(nx_iternext(inst), NX_OBJ_STOP_ITERATION);
    EXPECT_EQ(NX_STATE_THREAD(stop_iteration_arg), I(99));
    // The raising form lets StopIteration through.
    nx_obj_t exc = nx_test_catch_call([&] { nx_iternext_allow_raise(inst); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_StopIteration));
    // next(it, default) gives the default when __next__ raises StopIteration,
    // and next(it) raises it with the value.
    nx_obj_t next_fun = NX_OBJ_FROM_PTR(&nx_builtin_next_obj);
    nx_obj_t fresh = nx_call_function_0(cls);
    nx_obj_t args[2] = {fresh, I(-1)};
    EXPECT_EQ(nx_call_function_n_kw(next_fun, 2, 0, args), I(0));
    EXPECT_EQ(nx_call_function_n_kw(next_fun, 2, 0, args), I(1));
    EXPECT_EQ(nx_call_function_n_kw(next_fun, 2, 0, args), I(-1));
    EXPECT_EQ(nx_call_function_n_kw(next_fun, 2, 0, args), I(-1));
    EXPECT_EQ(NX_STATE_THREAD(stop_iteration_arg), NX_OBJ_NULL);
    exc = nx_test_catch_call([&] { nx_call_function_n_kw(next_fun, 1, 0, args); });
    ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_StopIteration));
    EXPECT_EQ(nx_obj_exception_get_value(exc), I(99));
    // Other exceptions from __next__ are not swallowed by the default.
    nx_obj_t failing_cls = new_class(NX_QSTR_iterator, {}, {{NX_QSTR___iter__, meth(iter_self_fn)},
                                                         {NX_QSTR___next__, meth(next_fails_fn)}});
    args[0] = nx_call_function_0(failing_cls);
    exc = nx_test_catch_call([&] { nx_call_function_n_kw(next_fun, 2, 0, args); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_ValueError));
}

TEST_F(RuntimeIter, NativeNextThroughBuiltinNext) {
    nx_obj_t items[2] = {I(7), I(8)};
    nx_obj_t it = nx_getiter(nx_obj_new_list(2, items), NULL);
    // iter(native).__next__() works through the built-in next.
    nx_obj_t dest[2];
    // dest receives the function and its receiver. The calls below pass no further arguments, so
    // the iterator has to come from this pair.
    nx_load_method(it, NX_QSTR___next__, dest);
    EXPECT_EQ(dest[0], NX_OBJ_FROM_PTR(&nx_builtin_next_obj));
    EXPECT_EQ(nx_call_method_n_kw(0, 0, dest), I(7));
    // Loading __next__ as an attribute must give something already bound to the same iterator: 7
    // has been taken, so the next item is 8.
    EXPECT_EQ(nx_call_function_0(nx_load_attr(it, NX_QSTR___next__)), I(8));
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_method_n_kw(0, 0, dest); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_StopIteration));
    // next(it, default)
    nx_obj_t args[2] = {it, I(-1)};
    EXPECT_EQ(nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_builtin_next_obj), 2, 0, args), I(-1));
}

// ---- Unpacking --------------------------------------------------------------------------------

std::string unpack(nx_obj_t seq, size_t num) {
    // The spare slot keeps the vector non-empty, so data() points at real storage even when num is
    // 0.
    std::vector<nx_obj_t> items(num + 1, NX_OBJ_NULL);
    nx_obj_t exc = nx_test_catch_call([&] { nx_unpack_sequence(seq, num, items.data()); });
    if (exc != NX_OBJ_NULL) {
        // The leading "!" marks an exception, which lets one expected string per case cover both
        // success and failure.
        return "!" + nx_test_exc_text(exc);
    }
    std::string s;
    // Counting down restores source order: unpacking 1, 2, 3 leaves 3 in items[0] and 1 in
    // items[2], which prints as "1 2 3". With num at 0 the body never runs and the result is
    // empty.
    for (size_t i = num; i-- > 0;) {  // items[0] holds the last value
        s += nx_test_print(items[i], PRINT_REPR) + (i ? " " : "");
    }
    return s;
}

// Models a, *b, c = seq: left names before the star and right names after it. The output has left
// + right + 1 values, the extra one being the list for the starred name.
std::string unpack_ex(nx_obj_t seq, size_t left, size_t right) {
    std::vector<nx_obj_t> items(left + right + 2, NX_OBJ_NULL);
    // Both counts travel in one argument, left in the low byte and right from bit 8 up. One on
    // each side gives 0x101; a left above 255 would spill into right.
    nx_obj_t exc = nx_test_catch_call([&] { nx_unpack_ex(seq, left | (right << 8), items.data()); });
    if (exc != NX_OBJ_NULL) {
        return "!" + nx_test_exc_text(exc);
    }
    std::string s;
    // The slots are filled in reverse here as well. For 0 to 4 with one name on each side,
    // items[2] is 0, items[1] is [1, 2, 3] and items[0] is 4.
    for (size_t i = left + right + 1; i-- > 0;) {
        s += nx_test_print(items[i], PRINT_REPR) + (i ? " " : "");
    }
    return s;
}

TEST_F(RuntimeIter, UnpackSequence) {
    nx_obj_t v[3] = {I(1), I(2), I(3)};
    nx_obj_t list3 = nx_obj_new_list(3, v);
    nx_obj_t tuple2 = nx_obj_new_tuple(2, v);
    struct {
        // A function instead of a stored object, because an iterator is used up by unpacking and
        // each case needs a new one.
        std::function<nx_obj_t()> seq;
        size_t num;
        const char *expect;
    } cases[] = {
        {[&] { return list3; }, 3, "1 2 3"},
        {[&] { return tuple2; }, 2, "1 2"},
        {[&] { return list3; }, 2, "!ValueError: too many values to unpack (expected 2)"},
        {[&] { return tuple2; }, 3, "!ValueError: need more than 2 values to unpack"},
        {[&] { return nx_const_empty_tuple; }, 1, "!ValueError: need more than 0 values to unpack"},
        {[&] { return nx_const_empty_tuple; }, 0, ""},
        // Through iteration: a list iterator is not an exact list.
        {[&] { return nx_getiter(list3, NULL); }, 3, "1 2 3"},
        {[&] { return nx_getiter(list3, NULL); }, 2, "!ValueError: too many values to unpack (expected 2)"},
        {[&] { return nx_getiter(list3, NULL); }, 4, "!ValueError: need more than 3 values to unpack"},
        {[&] { return I(4); }, 1, "!TypeError: 'int' object isn't iterable"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(unpack(c.seq(), c.num), c.expect) << c.num;
    }
}

TEST_F(RuntimeIter, UnpackWithStar) {
    nx_obj_t v[5] = {I(0), I(1), I(2), I(3), I(4)};
    nx_obj_t list5 = nx_obj_new_list(5, v);
    nx_obj_t tuple2 = nx_obj_new_tuple(2, v);
    // Each shape is tried on sequences and on iterators, whose length is not known in advance. The
    // starred list may be empty, but the fixed names may not go short: two items cannot fill left
    // 2 and right 1.
    struct {
        std::function<nx_obj_t()> seq;
        size_t left, right;
        const char *expect;
    } cases[] = {
        {[&] { return list5; }, 1, 1, "0 [1, 2, 3] 4"},
        {[&] { return nx_getiter(list5, NULL); }, 1, 1, "0 [1, 2, 3] 4"},
        {[&] { return list5; }, 0, 0, "[0, 1, 2, 3, 4]"},
        {[&] { return tuple2; }, 2, 0, "0 1 []"},
        {[&] { return tuple2; }, 0, 2, "[] 0 1"},
        {[&] { return nx_getiter(tuple2, NULL); }, 1, 1, "0 [] 1"},
        {[&] { return nx_getiter(list5, NULL); }, 0, 3, "[0, 1] 2 3 4"},
        {[&] { return tuple2; }, 2, 1, "!ValueError: need more than 2 values to unpack"},
        {[&] { return nx_getiter(tuple2, NULL); }, 3, 0, "!ValueError: need more than 2 values to unpack"},
        {[&] { return nx_getiter(tuple2, NULL); }, 1, 2, "!ValueError: need more than 2 values to unpack"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(unpack_ex(c.seq(), c.left, c.right), c.expect) << c.left << " " << c.right;
    }
}

// ---- Resuming and raise objects -------------------------------------------------------------

TEST_F(RuntimeIter, ResumeNativeIterator) {
    nx_obj_t v[1] = {I(5)};
    nx_obj_t it = nx_getiter(nx_obj_new_list(1, v), NULL);
    nx_obj_t ret = NX_OBJ_NULL;
    // Sending None to a plain iterator amounts to asking for the next item, which is reported as a
    // yield.
    EXPECT_EQ(nx_resume(it, nx_const_none, NX_OBJ_NULL, &ret), NX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(5));
    // The list had one item, so the second resume finds the end: a normal return whose value is
    // None, not an exception.
    EXPECT_EQ(nx_resume(it, nx_const_none, NX_OBJ_NULL, &ret), NX_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, nx_const_none);
    // Sending another value needs send(); throwing without throw() returns the exception.
    nx_obj_t exc = nx_test_catch_call([&] { nx_resume(it, I(1), NX_OBJ_NULL, &ret); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_AttributeError));
    nx_obj_t thrown = nx_obj_new_exception(&nx_type_ValueError);
    // The send value is NX_OBJ_NULL whenever an exception is thrown in. A list iterator has no
    // throw(), so the exception comes back through ret instead of being raised.
    EXPECT_EQ(nx_resume(it, NX_OBJ_NULL, thrown, &ret), NX_VM_RETURN_EXCEPTION);
    EXPECT_EQ(ret, thrown);
    // A thrown StopIteration could be mistaken for an ordinary end, so it must come back as a
    // RuntimeError.
    EXPECT_EQ(nx_resume(it, NX_OBJ_NULL, nx_obj_new_exception(&nx_type_StopIteration), &ret),
              NX_VM_RETURN_EXCEPTION);
    EXPECT_EQ(nx_test_exc_text(ret), "RuntimeError: generator raised StopIteration");
}

TEST_F(RuntimeIter, MakeRaiseObj) {
    nx_obj_t e = nx_make_raise_obj(NX_OBJ_FROM_PTR(&nx_type_KeyError));
    // Given an exception type, the function makes an instance of it, as `raise KeyError` does in
    // Python.
    EXPECT_TRUE(nx_obj_is_exact_type(e, &nx_type_KeyError));
    nx_obj_t inst = nx_obj_new_exception(&nx_type_OSError);
    // An existing instance must be passed through by identity, so that whatever it already carries
    // is kept.
    EXPECT_EQ(nx_make_raise_obj(inst), inst);
    // The TypeError is returned as the object to raise, not raised, so no catch helper is needed
    // here.
    EXPECT_EQ(nx_test_exc_text(nx_make_raise_obj(I(3))), "TypeError: exceptions must derive from BaseException");
    // int is a type but not an exception type, so being a type is not enough.
    EXPECT_EQ(nx_test_exc_text(nx_make_raise_obj(NX_OBJ_FROM_PTR(&nx_type_int))),
              "TypeError: exceptions must derive from BaseException");
}

TEST_F(RuntimeIter, RaiseFamily) {
    nx_obj_t exc = nx_test_catch_call([] { nx_raise_OSError_errno_str(2, NX_OBJ_NEW_QSTR(NX_QSTR_name)); });
    ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_OSError));
    nx_obj_t args = nx_load_attr(exc, NX_QSTR_args);
    // Both the error number and the string must reach args, in that order.
    EXPECT_EQ(nx_test_print(args, PRINT_REPR), "(2, 'name')");
    // NX_OBJ_NULL means no value at all, so args must be the empty tuple and not hold a None.
    exc = nx_test_catch_call([] { nx_raise_StopIteration(NX_OBJ_NULL); });
    EXPECT_EQ(nx_test_print(nx_load_attr(exc, NX_QSTR_args), PRINT_REPR), "()");
    exc = nx_test_catch_call([] { nx_raise_ZeroDivisionError(); });
    EXPECT_EQ(nx_test_exc_text(exc), "ZeroDivisionError: division by zero");
    exc = nx_test_catch_call([] { nx_raise_TypeError_int_conversion(nx_const_none); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: can't convert NoneType to int");
}

// ---- Import helpers --------------------------------------------------------------------------

std::string g_import_args;
// Records its arguments as one line of text. Argument 1, the globals dict, is replaced by a fixed
// word because its contents would make the expected string unstable.
nx_obj_t fake_import(size_t n_args, const nx_obj_t *args) {
    g_import_args.clear();
    for (size_t i = 0; i < n_args; ++i) {
        g_import_args += (i ? " " : "") + (i == 1 ? std::string("<globals>") : nx_test_print(args[i], PRINT_REPR));
    }
    // An arbitrary result that the test can recognise, proving that the override's return value is
    // handed on unchanged.
    return I(42);
}
NX_DEFINE_CONST_FUN_OBJ_VAR(fake_import_obj, 5, fake_import);

TEST_F(RuntimeIter, ImportThroughOverride) {
    nx_obj_t exc = nx_test_catch_call([] { nx_import_name(NX_QSTR_append, nx_const_none, I(0)); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_ImportError));
    nx_obj_t override_dict = nx_obj_new_dict(1);
    nx_obj_dict_store(override_dict, NX_OBJ_NEW_QSTR(NX_QSTR___import__), NX_OBJ_FROM_PTR(&fake_import_obj));
    NX_STATE_VM(nx_module_builtins_override_dict) = (nx_obj_dict_t *)NX_OBJ_TO_PTR(override_dict);
    EXPECT_EQ(nx_import_name(NX_QSTR_json, nx_const_true, I(1)), I(42));
    EXPECT_EQ(g_import_args, "'json' <globals> None True 1");
}

TEST_F(RuntimeIter, ImportFromAndImportAll) {
    nx_obj_t dict = nx_obj_new_dict(2);
    nx_obj_t args[3] = {NX_OBJ_NEW_QSTR(NX_QSTR_json), nx_const_empty_tuple, dict};
    nx_obj_t cls = nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_type_type), 3, 0, args);
    nx_obj_t mod = nx_call_function_0(cls);
    nx_store_attr(mod, NX_QSTR_value, I(1));
    nx_store_attr(mod, NX_QSTR___name__, I(2));
    EXPECT_EQ(nx_import_from(mod, NX_QSTR_value), I(1));
    nx_obj_t exc = nx_test_catch_call([&] { nx_import_from(mod, NX_QSTR_count); });
    EXPECT_EQ(nx_test_exc_text(exc), "ImportError: can't import name count");
    // Names beginning with "_" are not copied by `from m import *`.
    nx_import_all(mod);
    EXPECT_EQ(nx_load_name(NX_QSTR_value), I(1));
    EXPECT_EQ(nx_load_name(NX_QSTR___name__), NX_OBJ_NEW_QSTR(NX_QSTR___main__));
}

// ---- Resuming objects with send/throw/close --------------------------------------------------

nx_obj_t send_fn(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 2u);
    // Adding 1000 makes the sent value visible in the result; None cannot be added, so send(None)
    // fails with TypeError.
    return nx_binary_op(NX_BINARY_OP_ADD, args[1], I(1000));
}
// Returns the type of the exception it was given, so the test can tell which one reached throw().
nx_obj_t throw_fn(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 2u);
    return NX_OBJ_FROM_PTR(nx_obj_get_type(args[1]));
}
// The return value shows that close() ran, and the instance check shows that it was bound to the
// user object.
nx_obj_t close_fn(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 1u);
    EXPECT_TRUE(nx_obj_is_instance_type(nx_obj_get_type(args[0])));
    return I(-5);
}

TEST_F(RuntimeIter, ResumeObjectsWithSendThrowClose) {
    nx_obj_t cls = new_class(NX_QSTR_iterator, {}, {{NX_QSTR_send, meth(send_fn)},
                                                 {NX_QSTR_throw, meth(throw_fn)},
                                                 {NX_QSTR_close, meth(close_fn)}});
    nx_obj_t o = nx_call_function_0(cls);
    nx_obj_t ret = NX_OBJ_NULL;
    // No __next__: sending None uses send(None), which here adds 1000 to None and fails.
    nx_obj_t exc = nx_test_catch_call([&] { nx_resume(o, nx_const_none, NX_OBJ_NULL, &ret); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    EXPECT_EQ(nx_resume(o, I(5), NX_OBJ_NULL, &ret), NX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(1005));
    EXPECT_EQ(nx_resume(o, NX_OBJ_NULL, nx_obj_new_exception(&nx_type_KeyError), &ret), NX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, NX_OBJ_FROM_PTR(&nx_type_KeyError));
    EXPECT_EQ(nx_resume(o, NX_OBJ_NULL, nx_obj_new_exception(&nx_type_GeneratorExit), &ret), NX_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, I(-5));
}

}  // namespace
