// Argument checking: the signature check, the table-driven parser and the
// validators with their standard messages.
#include <functional>
#include <string>
#include <vector>

#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "test_support.h"

namespace {

// Fixture for three levels of argument handling: the packed signature that limits counts, the
// parser that fills one nx_arg_val_t per table entry, and the validators for single values. A call
// expected to raise runs inside nx_test_catch_call, which gives NX_OBJ_NULL when nothing was
// raised. The whole "Type: message" text is compared, so a change of wording fails a test just as
// a change of exception type does. The last tests send real calls through function objects, where
// the signature check and the parser work in sequence.
class ArgCheck : public NxHeapTest {};

TEST_F(ArgCheck, SignatureWord) {
    // The minimum sits from bit 17 up, the maximum from bit 1 and the keyword flag in bit 0. For
    // (1, 2, false) that is 131072 + 4 = 131076.
    EXPECT_EQ(NX_OBJ_FUN_MAKE_SIG(1, 2, false), (1u << 17) | (2u << 1));
    // The largest maximum fills bits 1 to 16 exactly, so it can't spill into the minimum above it.
    EXPECT_EQ(NX_OBJ_FUN_MAKE_SIG(0, NX_OBJ_FUN_ARGS_MAX, true), (0xffffu << 1) | 1u);
    EXPECT_EQ(NX_OBJ_FUN_MAKE_SIG(3, 3, true) >> 17, 3u);
}

TEST_F(ArgCheck, SignatureCheckMessages) {
    // min, max and kw describe the function; n_args and n_kw describe the call. Equal bounds give
    // the "takes N" wording when the count is wrong but not zero against a minimum, as in 1
    // argument for 2; a range gives "missing" below it and "at most" above it. The missing number
    // is min - n_args, so 0 arguments for 3-5 reports 3.
    struct {
        size_t min, max;
        bool kw;
        size_t n_args, n_kw;
        const char *expect;  // NULL: accepted
    } cases[] = {
        {1, 2, false, 0, 0, "TypeError: function missing 1 required positional arguments"},
        {1, 2, false, 1, 0, NULL},
        {1, 2, false, 2, 0, NULL},
        {1, 2, false, 3, 0, "TypeError: function expected at most 2 arguments, got 3"},
        {3, 5, false, 0, 0, "TypeError: function missing 3 required positional arguments"},
        {0, 0, false, 0, 1, "TypeError: function doesn't take keyword arguments"},
        // The keyword check comes before the count check.
        {0, 0, false, 4, 1, "TypeError: function doesn't take keyword arguments"},
        {0, 0, false, 1, 0, "TypeError: function takes 0 positional arguments but 1 were given"},
        {2, 2, false, 1, 0, "TypeError: function takes 2 positional arguments but 1 were given"},
        {2, 2, true, 2, 3, NULL},
        {0, NX_OBJ_FUN_ARGS_MAX, false, 200, 0, NULL},
        {0, NX_OBJ_FUN_ARGS_MAX, true, 0, 7, NULL},
    };
    for (const auto &c : cases) {
        nx_obj_t exc = nx_test_catch_call(
            [&] { nx_arg_check_num_sig(c.n_args, c.n_kw, NX_OBJ_FUN_MAKE_SIG(c.min, c.max, c.kw)); });
        if (c.expect == NULL) {
            EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        } else {
            EXPECT_EQ(nx_test_exc_text(exc), c.expect) << c.min << "-" << c.max << " " << c.n_args;
        }
        // The older form with separate bounds gives the same answers.
        nx_obj_t exc2 = nx_test_catch_call([&] { nx_arg_check_num(c.n_args, c.n_kw, c.min, c.max, c.kw); });
        // Accepted rows are compared as well: there both calls must leave NX_OBJ_NULL, so the two
        // forms can't differ on success either.
        EXPECT_EQ(nx_test_exc_text(exc2), nx_test_exc_text(exc));
    }
}

// A table: (a, b=5 int, *, flag=False bool kw-only, obj required kw-only).
const nx_arg_t kAllowed[] = {
    {NX_QSTR_start, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    {NX_QSTR_step, NX_ARG_INT, {.u_int = 5}},
    {NX_QSTR_reverse, NX_ARG_KW_ONLY | NX_ARG_BOOL, {.u_bool = false}},
    {NX_QSTR_key, NX_ARG_KW_ONLY | NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
};
// Also sizes the out arrays, because the parser writes one value for each table entry; a new row
// in kAllowed enlarges them by itself.
constexpr size_t kNAllowed = sizeof(kAllowed) / sizeof(kAllowed[0]);

// Parses n_pos positional values followed by n_kw pairs.
nx_obj_t parse(std::initializer_list<nx_obj_t> words, size_t n_pos, nx_arg_val_t *out) {
    std::vector<nx_obj_t> v(words);
    // What follows the positional values is read as name and value pairs: 8 words with n_pos 0 are
    // 4 pairs, 3 words with n_pos 1 are 1 pair. n_pos must not exceed the word count, since the
    // subtraction is unsigned, and an odd word left over would be ignored by the division.
    size_t n_kw = (v.size() - n_pos) / 2;
    // Returns the exception, or NX_OBJ_NULL on success; callers read out only after checking for
    // the latter.
    return nx_test_catch_call([&] { nx_arg_parse_all_kw_array(n_pos, n_kw, v.data(), kNAllowed, kAllowed, out); });
}

// Makes keyword names, and serves as a ready str value where a test needs one.
nx_obj_t Q(qstr q) {
    return NX_OBJ_NEW_QSTR(q);
}
nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

TEST_F(ArgCheck, ParsePositionalAndDefaults) {
    nx_arg_val_t out[kNAllowed];
    // Only the required first entry is given, so the other three values must come from the
    // defaults in the table: 5, false and None.
    ASSERT_EQ(parse({I(7)}, 1, out), NX_OBJ_NULL);
    EXPECT_EQ(out[0].u_obj, I(7));
    EXPECT_EQ(out[1].u_int, 5);
    EXPECT_FALSE(out[2].u_bool);
    EXPECT_EQ(out[3].u_obj, nx_const_none);

    // The second positional value lands in the second entry and replaces the default 5.
    ASSERT_EQ(parse({I(7), I(-3)}, 2, out), NX_OBJ_NULL);
    EXPECT_EQ(out[1].u_int, -3);
}

TEST_F(ArgCheck, ParseKeywordsAndConversions) {
    nx_arg_val_t out[kNAllowed];
    // Keywords in any order; bool kind takes the truth value; int kind takes True as 1.
    ASSERT_EQ(parse({Q(NX_QSTR_key), I(1), Q(NX_QSTR_reverse), I(2), Q(NX_QSTR_start), nx_const_none,
                     Q(NX_QSTR_step), nx_const_true},
                    0, out),
              NX_OBJ_NULL);
    // Results stand in table order, not in the order of the call: start was the third keyword
    // given but is out[0], and key came first but is out[3].
    EXPECT_EQ(out[0].u_obj, nx_const_none);
    EXPECT_EQ(out[1].u_int, 1);
    EXPECT_TRUE(out[2].u_bool);
    EXPECT_EQ(out[3].u_obj, I(1));
    ASSERT_EQ(parse({I(0), Q(NX_QSTR_reverse), Q(NX_QSTR_)}, 1, out), NX_OBJ_NULL);
    EXPECT_FALSE(out[2].u_bool);
}

TEST_F(ArgCheck, ParseErrors) {
    nx_arg_val_t out[kNAllowed];
    // Each row stops the parser in its own way. Giving only step still fails on start, because a
    // valid optional argument doesn't stand in for a required one. Three positional values are
    // fewer than the four table entries, yet only start and step can take one, so the third is
    // refused. In the conversion rows start is supplied, which leaves the value of step as the
    // sole cause of the error.
    struct {
        std::initializer_list<nx_obj_t> words;
        size_t n_pos;
        const char *expect;
    } cases[] = {
        {{}, 0, "TypeError: 'start' argument required"},
        {{Q(NX_QSTR_step), I(1)}, 0, "TypeError: 'start' argument required"},
        // A third positional value meets a keyword-only argument.
        {{I(1), I(2), I(3)}, 3, "TypeError: extra positional arguments given"},
        // A keyword naming an argument already given positionally.
        {{I(1), Q(NX_QSTR_start), I(2)}, 1, "TypeError: unexpected keyword argument 'start'"},
        {{I(1), Q(NX_QSTR_stop), I(2)}, 1, "TypeError: unexpected keyword argument 'stop'"},
        {{I(1), Q(NX_QSTR_step), nx_obj_new_float(1.5f)}, 1, "TypeError: can't convert float to int"},
        {{I(1), Q(NX_QSTR_step), Q(NX_QSTR_)}, 1, "TypeError: can't convert str to int"},
    };
    for (const auto &c : cases) {
        // The rows share out, and nothing reads it here: after a raise its contents mean nothing.
        nx_obj_t exc = parse(c.words, c.n_pos, out);
        EXPECT_EQ(nx_test_exc_text(exc), c.expect);
    }
}

TEST_F(ArgCheck, MorePositionalThanAllowed) {
    // A table of one entry against two positional values: here the surplus goes past the end of
    // the table, while the similar row in ParseErrors runs into a keyword-only entry.
    const nx_arg_t one[] = {{NX_QSTR_start, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}}};
    nx_arg_val_t out[1];
    nx_obj_t args[2] = {I(1), I(2)};
    nx_obj_t exc = nx_test_catch_call([&] { nx_arg_parse_all(2, args, NULL, 1, one, out); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: extra positional arguments given");
    // With no keyword map at all, defaults fill the rest.
    exc = nx_test_catch_call([&] { nx_arg_parse_all(0, args, NULL, 1, one, out); });
    EXPECT_EQ(exc, NX_OBJ_NULL);
    // start isn't marked NX_ARG_REQUIRED in this table, so leaving it out gives its default
    // instead of an error.
    EXPECT_EQ(out[0].u_obj, nx_const_none);
}

// A keyword map whose every key names an allowed argument, but with more
// entries than were used: one name came twice.
TEST_F(ArgCheck, KeywordGivenTwice) {
    const nx_arg_t two[] = {
        {NX_QSTR_start, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_stop, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    // Reads as start=1, start=2. Both names are in the table, so the error has to come from the
    // repetition and not from an unknown name.
    nx_obj_t words[4] = {Q(NX_QSTR_start), I(1), Q(NX_QSTR_start), I(2)};
    nx_arg_val_t out[2];
    nx_obj_t exc = nx_test_catch_call([&] { nx_arg_parse_all_kw_array(0, 2, words, 2, two, out); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: extra keyword arguments given");
}

TEST_F(ArgCheck, Validators) {
    // An accepting row checks the returned value inside its own lambda and has a NULL expect; a
    // rejecting row only makes the call. The values sit on and just beside the limits, which shows
    // that bounds are inclusive: for 1-10, 10 passes while 0 and 11 fail. The index validator
    // differs from the others by raising IndexError with a text that leaves out the bounds.
    struct {
        std::function<void()> call;
        const char *expect;
    } cases[] = {
        {[] { EXPECT_EQ(nx_arg_validate_int(3, 3, NX_QSTR_step), 3); }, NULL},
        {[] { nx_arg_validate_int(2, 3, NX_QSTR_step); }, "ValueError: step must be 3"},
        {[] { EXPECT_EQ(nx_arg_validate_int_min(-1, -1, NX_QSTR_step), -1); }, NULL},
        {[] { nx_arg_validate_int_min(-2, -1, NX_QSTR_step); }, "ValueError: step must be >= -1"},
        {[] { EXPECT_EQ(nx_arg_validate_int_range(10, 1, 10, NX_QSTR_step), 10); }, NULL},
        {[] { nx_arg_validate_int_range(0, 1, 10, NX_QSTR_step); }, "ValueError: step must be 1-10"},
        {[] { nx_arg_validate_int_range(11, 1, 10, NX_QSTR_step); }, "ValueError: step must be 1-10"},
        {[] { EXPECT_EQ(nx_arg_validate_length(4u, 4u, NX_QSTR_key), 4u); }, NULL},
        {[] { nx_arg_validate_length(3u, 4u, NX_QSTR_key); }, "ValueError: key length must be 4"},
        {[] { nx_arg_validate_length_min(1u, 2u, NX_QSTR_key); }, "ValueError: key length must be >= 2"},
        {[] { EXPECT_EQ(nx_arg_validate_length_min(2u, 2u, NX_QSTR_key), 2u); }, NULL},
        {[] { nx_arg_validate_length_max(17u, 16u, NX_QSTR_key); }, "ValueError: key length must be <= 16"},
        {[] { EXPECT_EQ(nx_arg_validate_length_max(0u, 16u, NX_QSTR_key), 0u); }, NULL},
        {[] { nx_arg_validate_length_range(0u, 1u, 3u, NX_QSTR_key); }, "ValueError: key length must be 1-3"},
        {[] { nx_arg_validate_length_range(4u, 1u, 3u, NX_QSTR_key); }, "ValueError: key length must be 1-3"},
        {[] { EXPECT_EQ(nx_arg_validate_length_range(3u, 1u, 3u, NX_QSTR_key), 3u); }, NULL},
        {[] { nx_arg_validate_index_range(-1, 0, 7, NX_QSTR_index); }, "IndexError: index out of range"},
        {[] { nx_arg_validate_index_range(8, 0, 7, NX_QSTR_index); }, "IndexError: index out of range"},
        {[] { EXPECT_EQ(nx_arg_validate_index_range(7, 0, 7, NX_QSTR_index), 7); }, NULL},
        {[] { nx_arg_error_invalid(NX_QSTR_key); }, "ValueError: Invalid key"},
        {[] { nx_arg_error_unimpl_kw(); },
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (const auto &c : cases) {
        // The EXPECT_EQ calls in the accepting rows run in here, so a wrong return value is
        // reported even though nothing was raised.
        nx_obj_t exc = nx_test_catch_call(c.call);
        if (c.expect == NULL) {
            EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        } else {
            EXPECT_EQ(nx_test_exc_text(exc), c.expect);
        }
    }
}

TEST_F(ArgCheck, TypeValidators) {
    // A str can be an interned name held in the object word or an object on the heap. Both forms
    // must pass and come back as the same object, so one of each is tried.
    nx_obj_t heap_str = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"abc", 3);
    // Holds the same three bytes as heap_str, so only the type can explain why one passes and the
    // other doesn't.
    nx_obj_t bytes = nx_obj_new_bytes((const uint8_t *)"abc", 3);
    EXPECT_EQ(nx_arg_validate_type_string(NX_OBJ_NEW_QSTR(NX_QSTR_key), NX_QSTR_name), NX_OBJ_NEW_QSTR(NX_QSTR_key));
    EXPECT_EQ(nx_arg_validate_type_string(heap_str, NX_QSTR_name), heap_str);
    nx_obj_t exc = nx_test_catch_call([&] { nx_arg_validate_type_string(bytes, NX_QSTR_name); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: name must be of type str, not bytes");
    exc = nx_test_catch_call([&] { nx_arg_validate_type_string(I(1), NX_QSTR_name); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: name must be of type str, not int");

    EXPECT_EQ(nx_arg_validate_type(bytes, &nx_type_bytes, NX_QSTR_value), bytes);
    exc = nx_test_catch_call([&] { nx_arg_validate_type(heap_str, &nx_type_bytes, NX_QSTR_value); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: value must be of type bytes, not str");
    // Immediate values are objects of their type; exactly that type, so a bool is no int.
    EXPECT_EQ(nx_arg_validate_type(nx_const_none, &nx_type_NoneType, NX_QSTR_value), nx_const_none);
    EXPECT_EQ(nx_arg_validate_type(I(5), &nx_type_int, NX_QSTR_value), I(5));
    EXPECT_EQ(nx_arg_validate_type(NX_OBJ_NEW_QSTR(NX_QSTR_key), &nx_type_str, NX_QSTR_value),
              NX_OBJ_NEW_QSTR(NX_QSTR_key));
    // In Python bool is a subclass of int, so a subclass test would let True through; the error
    // shows that the type must match exactly.
    exc = nx_test_catch_call([&] { nx_arg_validate_type(nx_const_true, &nx_type_int, NX_QSTR_value); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: value must be of type int, not bool");
    exc = nx_test_catch_call([&] { nx_arg_validate_type(I(5), &nx_type_bytes, NX_QSTR_value); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: value must be of type bytes, not int");
}

// ---- Built-in functions with keywords --------------------------------------------------

nx_obj_t kw_fun(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    // Runs after the signature check has passed. The parser then fills out, and the tuple returns
    // it in table order so that a test can see every parsed value at once.
    nx_arg_val_t out[kNAllowed];
    nx_arg_parse_all(n_args, args, kw_args, kNAllowed, kAllowed, out);
    // Each value is read through the union member that its table entry names. The plain int and
    // bool have to be made into objects, while u_obj already is one.
    nx_obj_t items[4] = {out[0].u_obj, I(out[1].u_int), nx_obj_new_bool(out[2].u_bool), out[3].u_obj};
    return nx_obj_new_tuple(4, items);
}
// The 1 is the least number of positional arguments, so start has to be given by position here,
// although the table alone would also accept it by keyword.
NX_DEFINE_CONST_FUN_OBJ_KW(kw_fun_obj, 1, kw_fun);

// Returns its arguments as a tuple, which shows exactly which words the call passed on.
nx_obj_t var_fun(size_t n_args, const nx_obj_t *args) {
    return nx_obj_new_tuple(n_args, args);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(var_fun_obj, 1, 3, var_fun);

TEST_F(ArgCheck, KeywordFunctionThroughCall) {
    nx_obj_t f = NX_OBJ_FROM_PTR(&kw_fun_obj);
    // One positional value and then two pairs, matching the counts 1 and 2 in the call. step is
    // left out, so the result shows its default 5 in second place.
    nx_obj_t args[5] = {I(9), Q(NX_QSTR_key), I(4), Q(NX_QSTR_reverse), nx_const_true};
    nx_obj_t r = nx_call_function_n_kw(f, 1, 2, args);
    EXPECT_EQ(nx_test_print(r, PRINT_REPR), "(9, 5, True, 4)");
    // The signature check answers before kw_fun is entered, hence the count message rather than
    // "'start' argument required" from the parser.
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_n_kw(f, 0, 0, args); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: function missing 1 required positional arguments");
    exc = nx_test_catch_call([&] {
        // The count is right this time, so the call gets as far as the parser, which finds no stop
        // in its table.
        nx_obj_t bad[3] = {I(1), Q(NX_QSTR_stop), I(2)};
        nx_call_function_n_kw(f, 1, 1, bad);
    });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unexpected keyword argument 'stop'");
}

TEST_F(ArgCheck, VarFunctionRejectsKeywords) {
    nx_obj_t f = NX_OBJ_FROM_PTR(&var_fun_obj);
    // One array serves all three calls, because the counts decide how much of it is used: 3 is the
    // upper limit and 4 goes one past it.
    nx_obj_t args[4] = {I(1), I(2), I(3), I(4)};
    EXPECT_EQ(nx_test_print(nx_call_function_n_kw(f, 3, 0, args), PRINT_REPR), "(1, 2, 3)");
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_n_kw(f, 4, 0, args); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: function expected at most 3 arguments, got 4");
    // With counts 2 and 1 the last two words stand as a pair, though its name is an int. The
    // refusal of keywords comes first, so that never matters.
    exc = nx_test_catch_call([&] { nx_call_function_n_kw(f, 2, 1, args); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: function doesn't take keyword arguments");
}

}  // namespace
