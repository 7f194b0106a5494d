// Unit tests of deque (py/objdeque.cpp): operations against
// collections.deque with the same maxlen (table from python3), the
// overflow flag, indexing, iteration, and the size and self-extension
// faults.
#include "test_seq_support.h"

#include "py/objdeque.h"
#include "py/objiter.h"
#include "py/objtype.h"

using namespace seq_test;

namespace {

#define CASES_DEQUE
// One operation and the deque's expected state after it. The two pops ignore `value`, though it
// still appears in the failure trace. `after` lists the contents from left to right and is checked
// even when the step raises.
struct DequeStep {
    char kind;
    int value;
    bool raises_empty;
    std::initializer_list<int> after;
};
// The steps of one case run in order on a single deque that starts empty, so each `after` depends
// on the steps before it.
struct DequeCase {
    int maxlen;
    std::initializer_list<DequeStep> steps;
};
#include "data/seq_cases.inc"

// The default -1 selects the two-argument constructor call, so leaving flags out is tested
// separately from passing 0. `maxlen` is forwarded unchecked, which lets a test hand the
// constructor a negative one.
nx_obj_t D(std::initializer_list<nx_obj_t> items, nx_int_t maxlen, nx_int_t flags = -1) {
    if (flags < 0) {
        return make(&nx_type_deque, {L(items), I(maxlen)});
    }
    return make(&nx_type_deque, {L(items), I(maxlen), I(flags)});
}

class DequeTest : public NxHeapTest {};

TEST_F(DequeTest, OperationsTable) {
    for (const DequeCase &c : deque_cases) {
        nx_obj_t d = make(&nx_type_deque, {T({}), I(c.maxlen)});
        std::string trace = "maxlen " + std::to_string(c.maxlen);
        for (const DequeStep &s : c.steps) {
            // The trace grows with each step, so a failure message gives the whole history, such
            // as "maxlen 2 a1 a2 p0".
            trace += std::string(" ") + s.kind + std::to_string(s.value);
            std::string err = raises([&] {
                switch (s.kind) {
                    case 'a':
                        call(d, "append", {I(s.value)});
                        break;
                    case 'l':
                        call(d, "appendleft", {I(s.value)});
                        break;
                    case 'e':
                        // A value of 5 extends with 5, 6 and 7, so a single step can push several
                        // items past a small maxlen.
                        call(d, "extend", {L({I(s.value), I(s.value + 1), I(s.value + 2)})});
                        break;
                    case 'p':
                        call(d, "pop");
                        break;
                    // Any letter not listed above runs as popleft, so a new kind in the table
                    // needs its own case here.
                    default:
                        call(d, "popleft");
                        break;
                }
            });
            EXPECT_EQ(err, s.raises_empty ? "IndexError: empty" : "") << trace;
            EXPECT_EQ(items_repr(d), repr(ints_list(s.after))) << trace;
            EXPECT_EQ(nx_obj_len(d), I((nx_int_t)s.after.size())) << trace;
            EXPECT_EQ(nx_obj_is_true(d), s.after.size() != 0) << trace;
            // An empty expected list has no first or last element to dereference, so the end
            // checks are skipped for it.
            if (s.after.size() != 0) {
                EXPECT_EQ(nx_obj_subscr(d, I(0), NX_OBJ_SENTINEL), I(*s.after.begin())) << trace;
                EXPECT_EQ(nx_obj_subscr(d, I(-1), NX_OBJ_SENTINEL), I(s.after.end()[-1])) << trace;
            }
        }
    }
}

TEST_F(DequeTest, EdgeCases) {
    // maxlen 2: appending 1, 2, 3 holds 2 and 3; appendleft 0 then holds 0
    // and 2.
    nx_obj_t d = D({}, 2);
    for (int i = 1; i <= 3; i++) {
        call(d, "append", {I(i)});
    }
    EXPECT_EQ(items_repr(d), "[2, 3]");
    call(d, "appendleft", {I(0)});
    EXPECT_EQ(items_repr(d), "[0, 2]");
    EXPECT_EQ(call(d, "pop"), I(2));
    EXPECT_EQ(call(d, "popleft"), I(0));
    EXPECT_EQ(raises([&] { call(d, "pop"); }), "IndexError: empty");
    EXPECT_EQ(raises([&] { call(d, "popleft"); }), "IndexError: empty");
    // With the overflow flag a full deque raises instead of dropping.
    nx_obj_t f = D({I(1), I(2)}, 2, 1);
    EXPECT_EQ(raises([&] { call(f, "append", {I(3)}); }), "IndexError: full");
    EXPECT_EQ(raises([&] { call(f, "appendleft", {I(0)}); }), "IndexError: full");
    EXPECT_EQ(items_repr(f), "[1, 2]");
    // The overflow flag also applies while the constructor fills the deque: the third item does
    // not fit in 2.
    EXPECT_EQ(raises([] { D({I(1), I(2), I(3)}, 2, 1); }), "IndexError: full");
    nx_obj_t zero = D({}, 0, 1);
    EXPECT_EQ(raises([&] { call(zero, "append", {I(3)}); }), "IndexError: full");
    // With maxlen 0 and no flag, each item is dropped as it arrives, so construction succeeds and
    // the length stays 0.
    nx_obj_t zero_drop = D({I(1), I(2)}, 0);
    EXPECT_EQ(nx_obj_len(zero_drop), I(0));
    // Indexing: negative from the right, stores replace; slices and
    // deletion are refused.
    nx_obj_t g = D({I(1), I(2), I(3)}, 5);
    EXPECT_EQ(nx_obj_subscr(g, I(-1), NX_OBJ_SENTINEL), I(3));
    // The third argument picks the operation: NX_OBJ_SENTINEL loads, NX_OBJ_NULL deletes and any
    // other object is stored.
    nx_obj_subscr(g, I(1), S("x"));
    EXPECT_EQ(items_repr(g), "[1, 'x', 3]");
    // Bounds follow the current length, not maxlen: with three items the valid indices are -3 to
    // 2, so 3 is refused although maxlen is 5.
    EXPECT_EQ(raises([&] { nx_obj_subscr(g, I(3), NX_OBJ_SENTINEL); }), "IndexError: index out of range");
    EXPECT_EQ(raises([&] { nx_obj_subscr(g, I(-4), NX_OBJ_SENTINEL); }), "IndexError: index out of range");
    EXPECT_EQ(raises([&] { nx_obj_subscr(g, I(0), NX_OBJ_NULL); }),
              "TypeError: 'deque' object doesn't support item deletion");
    EXPECT_EQ(raises([&] { nx_obj_subscr(g, slice(I(0), I(1)), NX_OBJ_SENTINEL); }),
              "TypeError: deque indices must be integers, not slice");
    EXPECT_EQ(repr(g), "<deque>");
    EXPECT_EQ(raises([&] { nx_obj_hash(g); }), "TypeError: unsupported type for __hash__: 'deque'");
}

TEST_F(DequeTest, ConstructionErrors) {
    EXPECT_EQ(raises([] { D({}, -1); }), "ValueError: ");
    EXPECT_EQ(raises([] { make(&nx_type_deque, {T({})}); }),
              "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(raises([] { make(&nx_type_deque, {T({}), S("3")}); }), "TypeError: can't convert str to int");
    EXPECT_EQ(raises([] { make(&nx_type_deque, {I(1), I(3)}); }), "TypeError: 'int' object isn't iterable");
    // Both positional arguments are present here, so the keyword alone causes the error.
    EXPECT_EQ(raises([] { make(&nx_type_deque, {T({}), I(3)}, {{"maxlen", I(3)}}); }),
              "TypeError: function doesn't take keyword arguments");
    // A ring whose size does not fit memory fails cleanly.
    EXPECT_EQ(raises([] { make(&nx_type_deque, {T({}), INT("2147483647")}); }).rfind("MemoryError", 0), 0u);
    // 2^30 slots of four bytes come to 2^32 bytes, which wraps to 0 in a 32-bit size, so the
    // multiplication must be checked as well as the slot count.
    EXPECT_EQ(raises([] { make(&nx_type_deque, {T({}), INT("1073741824")}); }).rfind("MemoryError", 0), 0u);
}

// Extending a deque with itself terminates, as in CPython.
TEST_F(DequeTest, ExtendWithItself) {
    nx_obj_t d = D({I(1), I(2), I(3)}, 10);
    call(d, "extend", {d});
    EXPECT_EQ(items_repr(d), "[1, 2, 3, 1, 2, 3]");
    nx_obj_t full = D({I(1), I(2), I(3)}, 3);
    call(full, "extend", {full});
    EXPECT_EQ(items_repr(full), "[1, 2, 3]");
    // Each append drops the leftmost item once four are held: [1, 2, 3, 1], then [2, 3, 1, 2],
    // then [3, 1, 2, 3]. The source is shifting while it is being read, yet the items added are
    // still the original 1, 2, 3.
    nx_obj_t small = D({I(1), I(2), I(3)}, 4);
    nx_obj_deque_extend(small, small);
    EXPECT_EQ(items_repr(small), "[3, 1, 2, 3]");
    nx_obj_t strict = D({I(1), I(2)}, 3, 1);
    EXPECT_EQ(raises([&] { call(strict, "extend", {strict}); }), "IndexError: full");
    // The first item filled the last free place before the second raised, and a failed extend does
    // not roll that back.
    EXPECT_EQ(items_repr(strict), "[1, 2, 1]");
}

TEST_F(DequeTest, IterationAndNativeCalls) {
    nx_obj_t d = D({}, 3);
    nx_obj_deque_append(d, I(2));
    nx_obj_deque_appendleft(d, I(1));
    // The deque holds [1, 2] here; 3 fills it and 4 pushes out 1, leaving [2, 3, 4].
    nx_obj_deque_extend(d, L({I(3), I(4)}));
    // The iterator lives in this buffer, so the buffer must outlast it, and reusing it for another
    // deque ends the earlier iterator.
    nx_obj_iter_buf_t buf;
    nx_obj_t it = nx_getiter(d, &buf);
    EXPECT_EQ(nx_obj_get_type(it), &nx_type_polymorph_iter);
    EXPECT_EQ(NX_OBJ_TO_PTR(it), (void *)&buf);  // no heap allocation
    EXPECT_EQ(nx_iternext(it), I(2));
    EXPECT_EQ(nx_iternext(it), I(3));
    EXPECT_EQ(nx_iternext(it), I(4));
    EXPECT_EQ(nx_iternext(it), NX_OBJ_STOP_ITERATION);
    // Popping while iterating never reads outside the ring.
    nx_obj_t e = D({I(1), I(2), I(3)}, 3);
    it = nx_getiter(e, &buf);
    EXPECT_EQ(nx_iternext(it), I(1));
    call(e, "pop");
    call(e, "pop");
    call(e, "pop");
    // The values returned after the pops are not checked. The bound of 10 keeps the test finite
    // even if the iterator never reports its end.
    for (int i = 0; i < 10 && nx_iternext(it) != NX_OBJ_STOP_ITERATION; i++) {
    }
    // Items popped are released from their slots.
    nx_obj_deque_t *rec = (nx_obj_deque_t *)NX_OBJ_TO_PTR(e);
    // The scan covers the whole allocation, not just the live range, because a stale pointer in an
    // unused slot could keep a popped object reachable for the garbage collector.
    for (size_t i = 0; i < rec->alloc; i++) {
        EXPECT_EQ(rec->items[i], NX_OBJ_NULL);
    }
}

}  // namespace

namespace {

class DequeSubclassTest : public NxHeapTest {};

// A user subclass of deque (and of bytearray) reaches the native record
// through the instance.
TEST_F(DequeSubclassTest, MethodsOnASubclassInstance) {
    nx_obj_t bases = T({NX_OBJ_FROM_PTR(&nx_type_deque)});
    nx_obj_t cls = nx_obj_new_type(qstr_from_str("D"), bases, nx_obj_new_dict(0));
    // The constructor arguments pass through the subclass unchanged, so maxlen 3 holds: appending
    // 3 and 4 drops 1, and popleft then returns 2.
    nx_obj_t d = make((const nx_obj_type_t *)NX_OBJ_TO_PTR(cls), {L({I(1), I(2)}), I(3)});
    call(d, "append", {I(3)});
    call(d, "append", {I(4)});
    EXPECT_EQ(call(d, "popleft"), I(2));
    EXPECT_EQ(items_repr(d), "[3, 4]");
    // The native function receives the instance itself, not the deque record inside it, and has to
    // find the record on its own.
    nx_obj_deque_appendleft(d, I(0));
    EXPECT_EQ(items_repr(d), "[0, 3, 4]");
    nx_obj_t bcls = nx_obj_new_type(qstr_from_str("BA"), T({NX_OBJ_FROM_PTR(&nx_type_bytearray)}), nx_obj_new_dict(0));
    nx_obj_t ba = make((const nx_obj_type_t *)NX_OBJ_TO_PTR(bcls), {B("ab")});
    // A bytearray takes an integer byte value here; 'c' is 0x63, the third pair in the expected
    // hex.
    call(ba, "append", {I('c')});
    call(ba, "extend", {B("de")});
    EXPECT_EQ(hex_of(ba), "6162636465");
}

}  // namespace
