// The str, bytes and bytearray methods against a table of calls whose
// results were computed with CPython (tests/unit/data/gen_str_method_cases.py).
#include <string>

#include "py/objarray.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "test_support.h"

namespace {

// The kind decides which fields count: text kinds use data and len, 'i' and 'B' use ival alone,
// and the sequence kinds use all three. For scalars without text, data must be null, because
// describe() prints ival only then.
struct CaseArg {
    char kind;  // s str, b bytes, a bytearray, i int, B bool, n None, l/t list/tuple of str, L/T of bytes
    const char *data;
    // Given explicitly, so a text may contain zero bytes.
    unsigned len;
    // The number or truth value for 'i' and 'B', but the item count for the sequence kinds.
    int ival;
};

struct MethodCase {
    const char *method;
    CaseArg self;
    int n_args;
    // The call array in the test has room for exactly this many arguments, so the two sizes must
    // grow together.
    CaseArg args[3];
    const char *expect;  // repr of the result, or "!" and the exception type
};

const MethodCase kCases[] = {
#include "data/str_method_cases.inc"
};

nx_obj_t make_arg(const CaseArg &a) {
    switch (a.kind) {
        case 's':
            return nx_obj_new_str(a.data, a.len);
        case 'b':
            return nx_obj_new_bytes((const uint8_t *)a.data, a.len);
        case 'a':
            return nx_obj_new_bytearray(a.len, a.data);
        case 'i':
            return NX_OBJ_NEW_SMALL_INT(a.ival);
        case 'B':
            return nx_obj_new_bool(a.ival);
        case 'n':
            return nx_const_none;
        default: {
            // Items separated by \x01.
            // On the machine stack, where the collector sees them.
            nx_obj_t items[8];
            size_t n = 0;
            bool is_bytes = a.kind == 'L' || a.kind == 'T';
            const char *s = a.data, *end = a.data + a.len;
            // The count comes from ival, not from the separators, since empty data could mean no
            // items or one empty item. With ival 3, "a\x01\x01b" gives "a", "" and "b"; with ival
            // 0 the result is an empty sequence.
            for (int i = 0; i < a.ival && n < 8; i++) {
                const char *e = s;
                while (e < end && *e != '\x01') {
                    e++;
                }
                items[n++] = is_bytes ? nx_obj_new_bytes((const uint8_t *)s, e - s) : nx_obj_new_str(s, e - s);
                s = e + 1;
            }
            if (a.kind == 'l' || a.kind == 'L') {
                return nx_obj_new_list(n, items);
            }
            return nx_obj_new_tuple(n, items);
        }
    }
}

// Maps the name after "!" in a table entry to its type. An unlisted name gives null, which makes
// the case fail, so a table that expects a new exception needs a line here.
const nx_obj_type_t *exc_type_named(const std::string &name) {
    if (name == "ValueError") return &nx_type_ValueError;
    if (name == "TypeError") return &nx_type_TypeError;
    if (name == "UnicodeError") return &nx_type_UnicodeError;
    if (name == "IndexError") return &nx_type_IndexError;
    if (name == "LookupError") return &nx_type_LookupError;
    return nullptr;
}

// Builds the label for failure messages, for example "s:abc.find(s:b, i:1)".
std::string describe(const MethodCase &c) {
    std::string d = std::string(1, c.self.kind) + ":" + std::string(c.self.data, c.self.len) + "." + c.method + "(";
    for (int i = 0; i < c.n_args; i++) {
        const CaseArg &a = c.args[i];
        d += (i ? ", " : "") + std::string(1, a.kind) + ":" +
             (a.data ? std::string(a.data, a.len) : std::to_string(a.ival));
    }
    return d + ")";
}

class StrMethodTable : public NxHeapTest {};

TEST_F(StrMethodTable, MatchesReferenceResults) {
    const size_t stride = 1;
    size_t failures = 0, run = 0;
    for (size_t k = 0; k < NX_ARRAY_SIZE(kCases); k += stride) {
        const MethodCase &c = kCases[k];
        std::string got;
        // Arguments are built inside the caught call too, so an exception raised while making them
        // ends up in exc. The result leaves as repr text in a std::string, which doesn't depend on
        // the collected heap.
        nx_obj_t exc = nx_test_catch_call([&] {
            nx_obj_t call[2 + 3];
            nx_obj_t self = make_arg(c.self);
            nx_load_method_maybe(self, qstr_from_str(c.method), call);
            // A failed assertion leaves only this lambda, so the loop goes on with the next case.
            ASSERT_NE(call[0], NX_OBJ_NULL) << c.method;
            // Slots 0 and 1 hold what the method lookup stored, so arguments start at slot 2.
            for (int i = 0; i < c.n_args; i++) {
                call[2 + i] = make_arg(c.args[i]);
            }
            got = nx_test_print(nx_call_method_n_kw(c.n_args, 0, call), PRINT_REPR);
        });
        run++;
        bool ok;
        if (c.expect[0] == '!') {
            const nx_obj_type_t *t = exc_type_named(c.expect + 1);
            ok = exc != NX_OBJ_NULL && t != nullptr && nx_test_exc_is(exc, t);
            // Only the first 20 mismatches are printed, but failures goes on counting for the
            // final check.
            if (!ok && failures < 20) {
                ADD_FAILURE() << describe(c) << " expected " << c.expect << " got "
                              << (exc ? nx_test_exc_text(exc) : got);
            }
        } else {
            ok = exc == NX_OBJ_NULL && got == c.expect;
            if (!ok && failures < 20) {
                ADD_FAILURE() << describe(c) << " expected " << c.expect << " got "
                              << (exc ? nx_test_exc_text(exc) : got);
            }
        }
        failures += !ok;
        // A fresh heap now and then keeps the table within the test heap.
        if (k % 64 == 0) {
            // By now exc has been compared and the result copied into got, so nothing from this
            // case is needed after the collection.
            gc_collect_root_set();
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << run;
    // Catches a loop that skipped much of the table: with stride 1, more than half the cases must
    // have run.
    EXPECT_GT(run, NX_ARRAY_SIZE(kCases) / (stride + 1));
}

}  // namespace

namespace {

// With is_slice zero, start is the plain index and stop is not used to build it.
struct SliceCase {
    char kind;  // s str, b bytes
    const char *data;
    unsigned len;
    int is_slice;
    // Zero here or in has_stop passes None for that slice bound, which differs from passing 0.
    int has_start, start;
    int has_stop, stop;
    const char *expect;  // repr, or "!IndexError"
};

const SliceCase kSliceCases[] = {
#include "data/str_slice_cases.inc"
};

class StrSliceTable : public NxHeapTest {};

TEST_F(StrSliceTable, IndexingAndSlicingMatchReference) {
    size_t failures = 0;
    for (const SliceCase &c : kSliceCases) {
        std::string got;
        nx_obj_t exc = nx_test_catch_call([&] {
            nx_obj_t o = c.kind == 's' ? nx_obj_new_str(c.data, c.len) : nx_obj_new_bytes((const uint8_t *)c.data, c.len);
            nx_obj_t index;
            if (c.is_slice) {
                index = nx_obj_new_slice(c.has_start ? NX_OBJ_NEW_SMALL_INT(c.start) : nx_const_none,
                                         c.has_stop ? NX_OBJ_NEW_SMALL_INT(c.stop) : nx_const_none, nx_const_none);
            } else {
                index = NX_OBJ_NEW_SMALL_INT(c.start);
            }
            got = nx_test_print(nx_obj_subscr(o, index, NX_OBJ_SENTINEL), PRINT_REPR);
        });
        // Only the "!" is examined, so each such entry expects IndexError whatever text follows.
        bool ok = c.expect[0] == '!' ? nx_test_exc_is(exc, &nx_type_IndexError) : (exc == NX_OBJ_NULL && got == c.expect);
        // The increment is reached only for a mismatch, so it counts them all while printing stops
        // after 20.
        if (!ok && failures++ < 20) {
            ADD_FAILURE() << c.kind << ":" << std::string(c.data, c.len) << (c.is_slice ? " slice " : " index ")
                          << (c.has_start ? std::to_string(c.start) : "None") << ":"
                          << (c.has_stop ? std::to_string(c.stop) : "None") << " expected " << c.expect << " got "
                          << (exc ? nx_test_exc_text(exc) : got);
        }
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
