// Calls: plain and method call forms, calls with * and ** unpacking, bound
// methods and the checked function of native methods.
#include <cstring>
#include <string>
#include <vector>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "test_support.h"

namespace {

class RuntimeCalls : public NxHeapTest {};

// Small ints carry their value in the object word itself, so tests can compare a call's result
// with EXPECT_EQ and need no unboxing.
nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}
nx_obj_t Q(qstr q) {
    return NX_OBJ_NEW_QSTR(q);
}

// Records every call: "pos...; key=value..." as text.
std::string g_last_call;

// Turns the arguments into text that a test can compare whole. Positionals are printed in repr
// form and joined by spaces, then comes a semicolon, then one " key=value" per keyword, so f(1, 2,
// key=3) leaves "1 2; key=3". The semicolon is written even with no arguments on either side. The
// return value counts positionals only, and a self passed by the call counts as one of them.
nx_obj_t record(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    std::string s;
    for (size_t i = 0; i < n_args; ++i) {
        s += (i ? " " : "") + nx_test_print(args[i], PRINT_REPR);
    }
    s += ";";
    // Walks the table by index up to used and reads every slot as filled, in the order the
    // keywords were gathered. Keys passed twice would therefore show up twice in the text.
    for (size_t i = 0; i < kw_args->used; ++i) {
        nx_obj_t key = kw_args->table[i].key;
        EXPECT_TRUE(nx_obj_is_qstr(key)) << "keywords are interned";
        s += " " + nx_test_print(key, PRINT_STR) + "=" + nx_test_print(kw_args->table[i].value, PRINT_REPR);
    }
    // The text stays until the next call that reaches this function, so a test has to read it
    // right after the call it checks.
    g_last_call = s;
    return I((nx_int_t)n_args);
}
NX_DEFINE_CONST_FUN_OBJ_KW(record_obj, 0, record);
#define RECORD (NX_OBJ_FROM_PTR(&record_obj))

// Takes exactly two arguments, which makes it the callee for the tests that provoke a wrong
// argument count.
nx_obj_t add2(nx_obj_t a, nx_obj_t b) {
    return nx_binary_op(NX_BINARY_OP_ADD, a, b);
}
NX_DEFINE_CONST_FUN_OBJ_2(add2_obj, add2);

TEST_F(RuntimeCalls, PlainForms) {
    nx_obj_t f = NX_OBJ_FROM_PTR(&add2_obj);
    EXPECT_EQ(nx_call_function_2(f, I(2), I(3)), I(5));
    nx_obj_t args[2] = {I(4), I(6)};
    EXPECT_EQ(nx_call_function_n_kw(f, 2, 0, args), I(10));
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_1(f, I(1)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: function takes 2 positional arguments but 1 were given");
    exc = nx_test_catch_call([&] { nx_call_function_0(I(3)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'int' object isn't callable");
    exc = nx_test_catch_call([&] { nx_call_function_0(nx_const_none); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'NoneType' object isn't callable");
}

TEST_F(RuntimeCalls, MethodCallForm) {
    // With self: self comes first; without: the arguments from args[2].
    nx_obj_t with_self[5] = {RECORD, I(1), I(2), Q(NX_QSTR_key), I(3)};
    EXPECT_EQ(nx_call_method_n_kw(1, 1, with_self), I(2));
    EXPECT_EQ(g_last_call, "1 2; key=3");
    nx_obj_t no_self[4] = {RECORD, NX_OBJ_NULL, I(7), I(8)};
    EXPECT_EQ(nx_call_method_n_kw(2, 0, no_self), I(2));
    EXPECT_EQ(g_last_call, "7 8;");
}

// An iterator over start..end-1; each step may append to a list (to change
// the size of a later argument while the call's arguments are gathered).
struct count_iter_t {
    // Must stay the first member, because the object pointer is cast straight to this struct and
    // the type is read from here.
    nx_obj_base_t base;
    nx_int_t cur, end;
    // List to append to on each step, or NX_OBJ_NULL for an iterator without side effects.
    nx_obj_t grow;
    nx_int_t grow_by;
};

nx_obj_t count_iter_next(nx_obj_t self_in) {
    count_iter_t *self = (count_iter_t *)NX_OBJ_TO_PTR(self_in);
    // The end test comes before the append, so the final call that reports exhaustion doesn't grow
    // the list. A range of n values grows it exactly n times.
    if (self->cur >= self->end) {
        return NX_OBJ_STOP_ITERATION;
    }
    // The append happens before the value is handed back, so the list has already changed size
    // while the caller is still gathering this argument.
    if (self->grow != NX_OBJ_NULL) {
        for (nx_int_t i = 0; i < self->grow_by; ++i) {
            nx_obj_list_append(self->grow, I(1000 + i));
        }
    }
    return I(self->cur++);
}
// The flag says that the iter slot holds the next function itself, so the object serves as its own
// iterator.
NX_DEFINE_CONST_OBJ_TYPE(test_type_count_iter, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         count_iter_next);

nx_obj_t new_count_iter(nx_int_t start, nx_int_t end, nx_obj_t grow = NX_OBJ_NULL, nx_int_t grow_by = 0) {
    count_iter_t *o = nx_obj_malloc(count_iter_t, &test_type_count_iter);
    o->cur = start;
    o->end = end;
    o->grow = grow;
    o->grow_by = grow_by;
    return NX_OBJ_FROM_PTR(o);
}

// A mapping that is not a dict: keys() gives ('start', 'stop'); m[k] is len(k).
nx_obj_t mapping_keys(nx_obj_t self) {
    (void)self;
    // Both keys have a different length, 5 and 4, so the values from mapping_getitem show which
    // key each lookup was made with.
    nx_obj_t items[2] = {Q(NX_QSTR_start), Q(NX_QSTR_stop)};
    return nx_obj_new_tuple(2, items);
}
NX_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
nx_obj_t mapping_getitem(nx_obj_t self, nx_obj_t key) {
    (void)self;
    return nx_obj_len(key);
}
NX_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);
const nx_rom_map_elem_t mapping_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_keys), NX_ROM_PTR(&mapping_keys_obj)},
    {NX_ROM_QSTR(NX_QSTR___getitem__), NX_ROM_PTR(&mapping_getitem_obj)},
};
NX_DEFINE_CONST_DICT(mapping_locals, mapping_locals_table);
NX_DEFINE_CONST_OBJ_TYPE(test_type_mapping, NX_QSTR_map, NX_TYPE_FLAG_NONE, locals_dict, &mapping_locals);
// The mapping has no state of its own, so one constant instance consisting of just the type
// pointer is enough.
const nx_obj_base_t mapping_obj = {&test_type_mapping};

// Builds the argument block of a call with unpacking on the value stack (as
// the interpreter does, and where the collector sees it) and calls it.
nx_obj_t call_var(bool have_self, std::vector<nx_obj_t> words, size_t n_args, size_t n_kw, unsigned star_bits) {
    // The star bits travel as a small int in the last word of the block. Bit i marks positional i
    // for unpacking, counted from the first positional and not from self.
    words.push_back(I(star_bits));
    nx_obj_t *block = (nx_obj_t *)nx_pystack_alloc(words.size() * sizeof(nx_obj_t));
    memcpy(block, words.data(), words.size() * sizeof(nx_obj_t));
    // The low byte of the count word is the number of positionals and the next bits hold the
    // keyword pairs, so n_args must stay below 256. A ** argument counts as one pair whose key is
    // NX_OBJ_NULL. With have_self the words need a self slot after the callable, without it the
    // positionals follow directly.
    nx_obj_t res = nx_call_method_n_kw_var(have_self, n_args | (n_kw << 8), block);
    // Reached only when the call returns normally. After an exception the block is released by the
    // unwinding of the value stack, which ExceptionReleasesTheArgumentArray checks.
    nx_pystack_free(block);
    return res;
}

TEST_F(RuntimeCalls, StarArgsAndDoubleStar) {
    nx_obj_t l12[2] = {I(1), I(2)};
    nx_obj_t list = nx_obj_new_list(2, l12);
    nx_obj_t dict = nx_obj_new_dict(1);
    nx_obj_dict_store(dict, Q(NX_QSTR_value), I(3));
    size_t pystack_before = nx_pystack_usage();
    // f(*[1, 2], **{'value': 3})
    EXPECT_EQ(call_var(false, {RECORD, list, NX_OBJ_NULL, dict}, 1, 1, 1), I(2));
    EXPECT_EQ(g_last_call, "1 2; value=3");
    EXPECT_EQ(nx_pystack_usage(), pystack_before);

    // f(0, *(), *iterator, 9, key=5, **{}) with self 'self'
    nx_obj_t empty_dict = nx_obj_new_dict(0);
    // Bits 1 and 2 select the empty tuple and the iterator. The positionals are self, 0, nothing
    // from the tuple, 3 to 6 from the iterator and 9, which makes 7. The empty ** dict takes up
    // one of the two pairs but adds no keyword.
    EXPECT_EQ(call_var(true,
                       {RECORD, Q(NX_QSTR_self), I(0), nx_const_empty_tuple, new_count_iter(3, 7), I(9),
                        Q(NX_QSTR_key), I(5), NX_OBJ_NULL, empty_dict},
                       4, 2, 0b0110),
              I(7));
    EXPECT_EQ(g_last_call, "'self' 0 3 4 5 6 9; key=5");
    // have_self with a null self word: no self is passed.
    EXPECT_EQ(call_var(true, {RECORD, NX_OBJ_NULL, I(1)}, 1, 0, 0), I(1));
    EXPECT_EQ(g_last_call, "1;");
    EXPECT_EQ(nx_pystack_usage(), pystack_before);
}

TEST_F(RuntimeCalls, DoubleStarOfOtherMappingsAndHeapKeys) {
    // The values are the key lengths, start=5 and stop=4, which proves that they came through
    // keys() and item lookup. The result is 0 because there are no positionals.
    EXPECT_EQ(call_var(false, {RECORD, NX_OBJ_NULL, NX_OBJ_FROM_PTR(&mapping_obj)}, 0, 1, 0), I(0));
    EXPECT_EQ(g_last_call, "; start=5 stop=4");
    // A heap string key is interned on the way.
    nx_obj_t dict = nx_obj_new_dict(2);
    nx_obj_dict_store(dict, nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"zzkeyzz", 7), I(1));
    EXPECT_EQ(call_var(false, {RECORD, NX_OBJ_NULL, dict}, 0, 1, 0), I(0));
    EXPECT_EQ(g_last_call, "; zzkeyzz=1");
}

TEST_F(RuntimeCalls, DoubleStarKeyMustBeString) {
    nx_obj_t dict = nx_obj_new_dict(1);
    nx_obj_dict_store(dict, I(1), I(2));
    nx_obj_t exc = nx_test_catch_call([&] { call_var(false, {RECORD, NX_OBJ_NULL, dict}, 0, 1, 0); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: can't convert 'int' object to str implicitly");
    nx_obj_t bytes_dict = nx_obj_new_dict(1);
    nx_obj_dict_store(bytes_dict, nx_obj_new_bytes((const uint8_t *)"k", 1), I(2));
    exc = nx_test_catch_call([&] { call_var(false, {RECORD, NX_OBJ_NULL, bytes_dict}, 0, 1, 0); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: can't convert 'bytes' object to str implicitly");
}

TEST_F(RuntimeCalls, StarArgumentErrors) {
    nx_obj_t exc = nx_test_catch_call([&] { call_var(false, {RECORD, I(5)}, 1, 0, 1); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'int' object isn't iterable");
    exc = nx_test_catch_call([&] { call_var(false, {RECORD, NX_OBJ_NULL, I(5)}, 0, 1, 0); });
    EXPECT_EQ(nx_test_exc_text(exc), "AttributeError: 'int' object has no attribute 'keys'");
}

// Iterating the first * argument grows the list given as a later * argument:
// the size hint taken before is stale, and every copy checks the room.
TEST_F(RuntimeCalls, LaterStarArgumentGrowsWhileGathering) {
    // The value -1 differs from everything the iterator yields or appends, so the printed text
    // shows where the second argument begins.
    nx_obj_t one = I(-1);
    nx_obj_t later = nx_obj_new_list(1, &one);
    size_t pystack_before = nx_pystack_usage();
    // Three steps append 20 items each to a list of one, giving 61. With the iterator's own 3
    // values the callee gets 64 positionals, so the list is unpacked at its grown length.
    EXPECT_EQ(call_var(false, {RECORD, new_count_iter(0, 3, later, 20), later}, 2, 0, 0b11), I(64));
    nx_obj_list_t *l = (nx_obj_list_t *)NX_OBJ_TO_PTR(later);
    ASSERT_EQ(l->len, 61u);
    std::string want = "0 1 2";
    for (size_t i = 0; i < l->len; ++i) {
        want += " " + nx_test_print(l->items[i], PRINT_REPR);
    }
    EXPECT_EQ(g_last_call, want + ";");
    EXPECT_EQ(nx_pystack_usage(), pystack_before);

    // Growing beyond the whole value stack ends in a clean error, not an overrun.
    nx_obj_t huge = nx_obj_new_list(1, &one);
    // Two steps append 400 items each, so the list has 801 items by the time its turn comes.
    nx_obj_t exc = nx_test_catch_call(
        [&] { call_var(false, {RECORD, new_count_iter(0, 2, huge, 400), huge}, 2, 0, 0b11); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_RuntimeError)) << nx_test_exc_text(exc);
}

TEST_F(RuntimeCalls, ManyArgumentsGrowTheArray) {
    nx_obj_t iter = new_count_iter(0, 100);
    nx_obj_t dict = nx_obj_new_dict(0);
    static const qstr names[] = {NX_QSTR_start, NX_QSTR_stop, NX_QSTR_step, NX_QSTR_key, NX_QSTR_value};
    for (qstr q : names) {
        nx_obj_dict_store(dict, Q(q), I(1));
    }
    std::vector<nx_obj_t> words = {RECORD, iter};
    words.push_back(NX_OBJ_NULL);
    words.push_back(dict);
    words.push_back(NX_OBJ_NULL);
    words.push_back(NX_OBJ_FROM_PTR(&mapping_obj));
    // The 100 iterator values are the positionals. The keywords come from two ** arguments, five
    // from the dict and two from the mapping.
    EXPECT_EQ(call_var(false, words, 1, 2, 1), I(100));
    EXPECT_NE(g_last_call.find("99; "), std::string::npos);
    EXPECT_NE(g_last_call.find("start=1"), std::string::npos);
    // start and stop are in both the dict and the mapping. The callee sees both entries of each,
    // since the gathering neither merges nor rejects duplicates for this callee.
    EXPECT_NE(g_last_call.find("start=5 stop=4"), std::string::npos);
}

// ---- Bound methods and checked functions ---------------------------------------------------

TEST_F(RuntimeCalls, BoundMethod) {
    nx_obj_t m = nx_obj_new_bound_meth(RECORD, I(42));
    EXPECT_TRUE(NX_OBJ_IS_METH(m));
    nx_obj_t args[3] = {I(1), Q(NX_QSTR_key), I(2)};
    // The bound object goes in front of the caller's positionals, so one argument becomes two and
    // the keyword pair still follows them.
    EXPECT_EQ(nx_call_function_n_kw(m, 1, 1, args), I(2));
    EXPECT_EQ(g_last_call, "42 1; key=2");
    EXPECT_EQ(nx_call_function_0(m), I(1));
    EXPECT_EQ(g_last_call, "42;");
    // Equal when both parts are identical; hashes agree.
    nx_obj_t m2 = nx_obj_new_bound_meth(RECORD, I(42));
    EXPECT_TRUE(nx_obj_equal(m, m2));
    EXPECT_FALSE(nx_obj_equal(m, nx_obj_new_bound_meth(RECORD, I(43))));
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_HASH, m), nx_unary_op(NX_UNARY_OP_HASH, m2));
}

nx_obj_t thing_name(nx_obj_t self) {
    (void)self;
    return Q(NX_QSTR_name);
}
NX_DEFINE_CONST_FUN_OBJ_1(thing_name_obj, thing_name);
const nx_rom_map_elem_t thing_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_name), NX_ROM_PTR(&thing_name_obj)},
};
NX_DEFINE_CONST_DICT(thing_locals, thing_locals_table);
nx_obj_t thing_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)n_args;
    (void)n_kw;
    (void)args;
    return NX_OBJ_FROM_PTR(nx_obj_malloc(nx_obj_base_t, type));
}
NX_DEFINE_CONST_OBJ_TYPE(test_type_thing, NX_QSTR_object, NX_TYPE_FLAG_NONE, make_new, thing_make_new,
                         locals_dict, &thing_locals);

TEST_F(RuntimeCalls, CheckedFunctionFromNativeClass) {
    nx_obj_t cls = NX_OBJ_FROM_PTR(&test_type_thing);
    // Loaded from the class, the method has no instance to bind to, so it comes wrapped in a
    // function that checks the type of its first argument.
    nx_obj_t meth = nx_load_attr(cls, NX_QSTR_name);
    EXPECT_TRUE(nx_obj_is_exact_type(meth, &nx_type_checked_fun));
    nx_obj_t thing = nx_call_function_0(cls);
    EXPECT_EQ(nx_call_function_1(meth, thing), Q(NX_QSTR_name));
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_1(meth, I(5)); });
    // The text says "object" because that is the name test_type_thing was defined with.
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: self must be of type object, not int");
    // Without arguments the check has nothing to test; the method's own count check speaks.
    exc = nx_test_catch_call([&] { nx_call_function_0(meth); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: function takes 1 positional arguments but 0 were given");
    // Through an instance the method binds instead.
    nx_obj_t dest[2];
    // Fills two words, the function and self, in the layout that nx_call_method_n_kw expects. With
    // no further arguments dest can be passed on as it is.
    nx_load_method(thing, NX_QSTR_name, dest);
    EXPECT_EQ(dest[0], NX_OBJ_FROM_PTR(&thing_name_obj));
    EXPECT_EQ(dest[1], thing);
    EXPECT_EQ(nx_call_method_n_kw(0, 0, dest), Q(NX_QSTR_name));
}

TEST_F(RuntimeCalls, ProtectedCallPrintsTheException) {
    nx_test_console_capture_start();
    // The one-argument call to add2 raises, but the exception ends as console output and control
    // returns here, so no catch helper is needed.
    nx_call_function_1_protected(NX_OBJ_FROM_PTR(&add2_obj), I(1));
    std::string out = nx_test_console_capture_stop();
    EXPECT_NE(out.find("TypeError: function takes 2 positional arguments but 1 were given"), std::string::npos)
        << out;
}

// An exception from the callee unwinds the argument array with the value stack.
TEST_F(RuntimeCalls, ExceptionReleasesTheArgumentArray) {
    nx_obj_t l12[2] = {I(1), I(2)};
    nx_obj_t list = nx_obj_new_list(2, l12);
    size_t before = nx_pystack_usage();
    // The starred list gives 1 and 2 and the plain argument adds 3, so the failure comes from the
    // callee's count check, after the argument array has been built.
    nx_obj_t exc = nx_test_catch_call([&] { call_var(false, {NX_OBJ_FROM_PTR(&add2_obj), list, I(3)}, 2, 0, 1); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: function takes 2 positional arguments but 3 were given");
    EXPECT_EQ(nx_pystack_usage(), before);
    // The bound-method array too.
    nx_obj_t m = nx_obj_new_bound_meth(NX_OBJ_FROM_PTR(&add2_obj), I(1));
    // The bound 1 plus two arguments makes three for a function of two.
    exc = nx_test_catch_call([&] { nx_call_function_2(m, I(1), I(2)); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError));
    EXPECT_EQ(nx_pystack_usage(), before);
    // The same bound method still works after the failed call: 1 + 4 = 5.
    EXPECT_EQ(nx_call_function_1(m, I(4)), I(5));
    EXPECT_EQ(nx_pystack_usage(), before);
}

}  // namespace
