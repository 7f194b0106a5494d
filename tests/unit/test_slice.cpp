// Unit tests of slice objects, slice normalisation, the sequence helpers and
// the allocation-free iterators (py/objslice.cpp, py/sequence.cpp,
// py/objiter.cpp).
#include <limits.h>

#include "test_list_support.h"

#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objslice.h"
#include "py/sequence.h"

using namespace cont_test;

namespace {

#define CASES_SLICE
#include "data/container_cases.inc"

class SliceTest : public NxHeapTest {};

TEST_F(SliceTest, Indices) {
    for (const SliceCase &c : slice_cases) {
        nx_obj_t s = nx_obj_new_slice(opt_obj(c.start), opt_obj(c.stop), opt_obj(c.step));
        // indices(n) replaces None and negative bounds by real ones for length n and leaves the
        // slice object itself unbound, so one slice can serve sequences of different lengths.
        nx_obj_t r = call(s, "indices", {I(c.n)});
        EXPECT_EQ(repr(r), repr(ints_tuple(c.indices))) << c.n << " " << repr(s);
        // The fast form: clipped to an empty range, and true for step 1.
        nx_bound_slice_t b;
        bool fast = nx_seq_get_fast_slice_indexes((size_t)c.n, s, &b);
        // The expected flag comes from the resolved step, so a step of None counts as 1.
        EXPECT_EQ(fast, c.indices.begin()[2] == 1);
        // The count must be right for other steps too, so b has to be filled in even when the
        // function returns false.
        EXPECT_EQ(nx_bound_slice_count(&b), c.items.size()) << c.n << " " << repr(s);
        if (c.items.size() == 0) {
            EXPECT_EQ(b.start, b.stop) << c.n << " " << repr(s);
        }
    }
    // With a negative step the defaults swap ends: start is the last index, 4, and stop is -1, one
    // place before the first. That -1 is a plain bound, not an index counted from the end; the
    // walk is 4, 3, 2, 1, 0.
    EXPECT_EQ(repr(call(nx_obj_new_slice(nx_const_none, nx_const_none, I(-1)), "indices", {I(5)})), "(4, -1, -1)");
    // -100 + 5 is still negative and is clipped to 0, while 100 is clipped to the length.
    EXPECT_EQ(repr(call(nx_obj_new_slice(I(-100), I(100), nx_const_none), "indices", {I(5)})), "(0, 5, 1)");
    // raises runs the lambda and returns the exception as "Type: message", or an empty string when
    // nothing was raised.
    EXPECT_EQ(raises([] { call(nx_obj_new_slice(I(0), I(1), I(0)), "indices", {I(5)}); }),
              "ValueError: slice step cannot be zero");
    EXPECT_EQ(raises([] { call(nx_obj_new_slice(I(0), I(1), nx_const_none), "indices", {I(-1)}); }),
              "ValueError: length should not be negative");
    EXPECT_EQ(raises([] { call(nx_obj_new_slice(S("a"), I(1), nx_const_none), "indices", {I(3)}); }),
              "TypeError: can't convert str to int");
}

TEST_F(SliceTest, ObjectConstructPrintAttributes) {
    // A single argument is the stop, as with range; start and step become None.
    nx_obj_t s = make(&nx_type_slice, {I(5)});
    EXPECT_EQ(repr(s), "slice(None, 5, None)");
    // Construction accepts any object as a bound. A bad one is reported when the slice is
    // resolved, as the str start in the Indices test shows.
    s = make(&nx_type_slice, {I(1), S("x")});
    EXPECT_EQ(repr(s), "slice(1, 'x', None)");
    s = make(&nx_type_slice, {I(1), I(2), I(3)});
    EXPECT_EQ(nx_test_print(s, PRINT_STR), "slice(1, 2, 3)");
    EXPECT_EQ(nx_load_attr(s, NX_QSTR_start), I(1));
    EXPECT_EQ(nx_load_attr(s, NX_QSTR_stop), I(2));
    EXPECT_EQ(nx_load_attr(s, NX_QSTR_step), I(3));
    EXPECT_EQ(raises([] { make(&nx_type_slice); }), "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(raises([] { make(&nx_type_slice, {I(1), I(2), I(3), I(4)}); }),
              "TypeError: function expected at most 3 arguments, got 4");
    EXPECT_EQ(raises([&] { nx_store_attr(s, NX_QSTR_start, I(0)); }), "AttributeError: can't set attribute 'start'");
    EXPECT_EQ(raises([&] { nx_obj_hash(s); }), "TypeError: unsupported type for __hash__: 'slice'");
    EXPECT_EQ(raises([&] { nx_obj_len(s); }), "TypeError: object of type 'slice' has no len()");
    // Having no length does not make a slice false or make the truth test raise.
    EXPECT_TRUE(nx_obj_is_true(s));
    // Through a type other than slice itself.
    const nx_obj_type_t *t = &nx_type_slice;
    nx_make_new_fun_t mk = NX_OBJ_TYPE_GET_SLOT(t, make_new);
    // The slot is called directly with another type. No arguments are passed, so the expected
    // error also shows that the type is checked before the argument count.
    EXPECT_EQ(raises([&] { mk(&nx_type_list, 0, 0, NULL); }), "NotImplementedError: Cannot subclass slice");
}

TEST_F(SliceTest, SequenceHelpers) {
    EXPECT_EQ(nx_seq_multiply_len(4, 1000), 4000u);
    // 4 x 0x40000000 is 2^32, which a 32-bit size would wrap to 0. The length must be refused, or
    // a caller would allocate too little and then copy past it.
    EXPECT_EQ(raises([] { nx_seq_multiply_len(4, 0x40000000u); }), "OverflowError: small int overflow");
    int src[2] = {1, 2}, dst[6] = {0};
    // The destination is supplied by the caller and must hold length x times items, here 2 x 3 =
    // 6.
    nx_seq_multiply(src, sizeof(int), 2, 3, dst);
    EXPECT_EQ(std::vector<int>(dst, dst + 6), std::vector<int>({1, 2, 1, 2, 1, 2}));
    // Bytes compare like CPython's bytes.
    struct BytesCase {
        const char *a, *b;
        bool r[5];  // < > == <= >=
    };
    // The first differing byte decides, whatever the lengths: "b" is greater than "abc". When one
    // text is a prefix of the other, the shorter is less.
    static const BytesCase cases[] = {
        {"", "", {false, false, true, true, true}},       {"a", "", {false, true, false, false, true}},
        {"ab", "abc", {true, false, false, true, false}}, {"abd", "abc", {false, true, false, false, true}},
        {"b", "abc", {false, true, false, false, true}},  {"abc", "abc", {false, false, true, true, true}},
    };
    // Same order as the columns of BytesCase::r, since k indexes both; change them together.
    static const nx_uint_t ops[5] = {NX_BINARY_OP_LESS, NX_BINARY_OP_MORE, NX_BINARY_OP_EQUAL, NX_BINARY_OP_LESS_EQUAL,
                                     NX_BINARY_OP_MORE_EQUAL};
    for (const BytesCase &c : cases) {
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(nx_seq_cmp_bytes(ops[k], (const uint8_t *)c.a, strlen(c.a), (const uint8_t *)c.b, strlen(c.b)),
                      c.r[k])
                << c.a << " op" << k << " " << c.b;
        }
    }
    nx_obj_t items[4] = {I(5), I(6), I(5), I(7)};
    nx_obj_t seq = ints_tuple({5, 6, 5, 7});
    // Laid out like the arguments of an index method: the sequence, the value, start and stop. The
    // count passed to nx_seq_index_obj tells how many of them apply, so one array serves all three
    // calls.
    nx_obj_t args[4] = {seq, I(5), I(1), I(-1)};
    EXPECT_EQ(nx_seq_index_obj(items, 4, 2, args), I(0));
    // With start 1 the 5 at index 0 is skipped and the one at index 2 is found.
    EXPECT_EQ(nx_seq_index_obj(items, 4, 3, args), I(2));
    args[1] = I(7);
    // The stop of -1 means index 3 and is exclusive, so the 7 sitting there is outside the search.
    EXPECT_EQ(raises([&] { nx_seq_index_obj(items, 4, 4, args); }), "ValueError: object not in sequence");
    EXPECT_EQ(nx_seq_count_obj(items, 4, I(5)), I(2));
    // An already resolved slice: from 3 down by 2 visits indices 3 and 1, giving 7 and 6. The stop
    // of -1 lies before the first item and must not be counted from the end again.
    nx_bound_slice_t b = {3, -1, -2};
    EXPECT_EQ(repr(nx_seq_extract_slice(items, &b)), "[7, 6]");
}

// ---- Iterators -------------------------------------------------------------------------

struct seq_obj_t {
    // Must stay first, because object pointers are cast to and from this struct and the type is
    // read through the base.
    nx_obj_base_t base;
    nx_int_t end;          // __getitem__ raises at this index
    const nx_obj_type_t *exc;  // ... an exception of this type
};

// Returns ten times the index, so that a test can tell items from indices. At end it raises exc
// with the index as argument, which is where the number in "KeyError: 1" comes from.
nx_obj_t seq_getitem(nx_obj_t self_in, nx_obj_t index) {
    seq_obj_t *self = (seq_obj_t *)NX_OBJ_TO_PTR(self_in);
    nx_int_t i = nx_obj_get_int(index);
    if (i >= self->end) {
        nx_raise_type_arg(self->exc, index);
    }
    return I(i * 10);
}
NX_DEFINE_CONST_FUN_OBJ_2(seq_getitem_obj, seq_getitem);
const nx_rom_map_elem_t seq_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___getitem__), NX_ROM_PTR(&seq_getitem_obj)},
};
NX_DEFINE_CONST_DICT(seq_locals, seq_locals_table);
// The type supplies nothing but its locals dict, so __getitem__ is the sole way to read its items.
NX_DEFINE_CONST_OBJ_TYPE(test_type_seq, NX_QSTR_object, NX_TYPE_FLAG_NONE, locals_dict, &seq_locals);

nx_obj_t new_seq(nx_int_t end, const nx_obj_type_t *exc) {
    seq_obj_t *o = nx_obj_malloc(seq_obj_t, &test_type_seq);
    o->end = end;
    o->exc = exc;
    return NX_OBJ_FROM_PTR(o);
}

// Iterates over seq through __getitem__ and appends the items to out. Returns an empty string if
// the iteration ended normally, otherwise the text of the exception; items fetched before it stay
// in out, so callers clear the vector between runs.
std::string drain_getitem_iter(nx_obj_t seq, std::vector<nx_obj_t> *out) {
    nx_obj_t dest[2];
    nx_load_method(seq, NX_QSTR___getitem__, dest);
    // The iterator lives in this stack buffer and must not be used after the function returns.
    nx_obj_iter_buf_t buf;
    nx_obj_t it = nx_obj_new_getitem_iter(dest, &buf);
    EXPECT_EQ((void *)it, (void *)&buf);
    return raises([&] {
        nx_obj_t x;
        while ((x = nx_iternext(it)) != NX_OBJ_STOP_ITERATION) {
            out->push_back(x);
        }
    });
}

TEST_F(SliceTest, GetitemIterator) {
    std::vector<nx_obj_t> got;
    EXPECT_EQ(drain_getitem_iter(new_seq(3, &nx_type_IndexError), &got), "");
    EXPECT_EQ(got, std::vector<nx_obj_t>({I(0), I(10), I(20)}));
    got.clear();
    // StopIteration raised by __getitem__ ends the loop just as IndexError does.
    EXPECT_EQ(drain_getitem_iter(new_seq(2, &nx_type_StopIteration), &got), "");
    EXPECT_EQ(got.size(), 2u);
    got.clear();
    // Other exceptions reach the caller, after the item at index 0 has been delivered.
    EXPECT_EQ(drain_getitem_iter(new_seq(1, &nx_type_KeyError), &got), "KeyError: 1");
    EXPECT_EQ(got.size(), 1u);
    got.clear();
    // A subclass of IndexError is not the end of the iteration.
    EXPECT_EQ(drain_getitem_iter(new_seq(0, &nx_type_LookupError), &got), "LookupError: 0");
    nx_obj_t dest[2];
    nx_load_method(new_seq(2, &nx_type_IndexError), NX_QSTR___getitem__, dest);
    // Without a buffer the iterator is allocated instead, and it must behave the same.
    nx_obj_t heap_it = nx_obj_new_getitem_iter(dest, NULL);
    EXPECT_EQ(nx_iternext(heap_it), I(0));
    EXPECT_EQ(nx_obj_get_type(heap_it), &nx_type_it);
}

int finalised;
nx_obj_t count_finaliser(nx_obj_t self) {
    (void)self;
    finalised++;
    return nx_const_none;
}
// Counts down using one object stored directly behind the iterator struct. Starting from 3 it
// returns 3, 2, 1 and then the stop marker; the stored 0 is left alone, so further calls keep
// reporting the end.
nx_obj_t countdown_next(nx_obj_t self_in) {
    nx_obj_polymorph_iter_with_finaliser_t *self = (nx_obj_polymorph_iter_with_finaliser_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_t *left = (nx_obj_t *)(self + 1);
    nx_int_t n = NX_OBJ_SMALL_INT_VALUE(*left);
    if (n == 0) {
        return NX_OBJ_STOP_ITERATION;
    }
    *left = I(n - 1);
    return I(n);
}

TEST_F(SliceTest, PolymorphicIterators) {
    nx_obj_iter_buf_t buf;
    nx_obj_polymorph_iter_with_finaliser_t *it = (nx_obj_polymorph_iter_with_finaliser_t *)&buf;
    // The buffer starts uninitialised, so the type, both callbacks and the counter behind the
    // struct have to be set before the iterator is used.
    it->base.type = &nx_type_polymorph_iter_with_finaliser;
    it->iternext = countdown_next;
    it->finaliser = count_finaliser;
    *(nx_obj_t *)(it + 1) = I(3);
    // The counter is written past the struct, so both together must fit in the buffer.
    static_assert(sizeof(*it) + sizeof(nx_obj_t) <= sizeof(nx_obj_iter_buf_t), "fits");
    std::vector<nx_obj_t> got = items_of(NX_OBJ_FROM_PTR(it));
    EXPECT_EQ(got, std::vector<nx_obj_t>({I(3), I(2), I(1)}));
    finalised = 0;
    // __del__ must pass the iterator to its finaliser exactly once; the counter is reset just
    // before so that nothing earlier is included.
    call(NX_OBJ_FROM_PTR(it), "__del__");
    EXPECT_EQ(finalised, 1);
    EXPECT_EQ(repr(NX_OBJ_FROM_PTR(it)), "<iterator>");
    // Lists, tuples, dicts and sets iterate inside the caller's buffer.
    for (nx_obj_t c : {ints_list({1}), ints_tuple({1}), make(&nx_type_dict), make(&nx_type_set)}) {
        nx_obj_iter_buf_t b2;
        EXPECT_EQ((void *)nx_getiter(c, &b2), (void *)&b2) << repr(c);
        // A null buffer is allowed too, and an iterator must still come back.
        EXPECT_NE(nx_getiter(c, NULL), NX_OBJ_NULL);
    }
}

}  // namespace
