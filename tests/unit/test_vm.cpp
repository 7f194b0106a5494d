// The interpreter loop on assembled bytecode: every opcode group, jumps,
// loops, exception blocks, finally detours, unwinding, with, raising and
// chaining, pending exceptions, tracebacks and invalid opcodes.
#include <string>

#include "bc_asm_shorthand.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/scheduler.h"

namespace {

// The fixture adds nothing to its base. Every test here builds interpreter objects such as
// functions, lists and exceptions, so each runs as TEST_F on it and not as a plain TEST.
class Vm : public NxHeapTest {};

nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

// Returns the repr of the result or, if the call raised, the text of the exception, so one string
// comparison covers both outcomes. A str result therefore comes back in quotes, as in "'A+B'".
std::string call(nx_obj_t f, std::initializer_list<nx_obj_t> args) {
    nx_obj_t result = NX_OBJ_NULL;
    nx_obj_t exc = nx_test_catch_call([&] { result = nx_call_function_n_kw(f, args.size(), 0, args.begin()); });
    // This check has to come before the print, because result is still NX_OBJ_NULL when the call
    // raised.
    if (exc != NX_OBJ_NULL) {
        return nx_test_exc_text(exc);
    }
    return nx_test_print(result, PRINT_REPR);
}

nx_obj_t list_of(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_list(items.size(), items.begin());
}

// ---- A context manager and an iterator written natively -----------------------------------

std::string g_log;

// The base comes first so that a pointer to the struct can serve as an object pointer. The swallow
// field is what __exit__ returns: true makes the with statement drop the exception, false lets it
// go on.
typedef struct {
    nx_obj_base_t base;
    bool swallow;
} test_cm_t;

nx_obj_t cm_enter(nx_obj_t self) {
    (void)self;
    // The log is shared by all context managers and keeps growing, so a test clears it before each
    // call whose entries it compares.
    g_log += "enter;";
    return I(42);
}
NX_DEFINE_CONST_FUN_OBJ_1(cm_enter_obj, cm_enter);

nx_obj_t cm_exit(size_t n_args, const nx_obj_t *args) {
    EXPECT_EQ(n_args, 4u);
    // The arguments are self, then the exception type, value and traceback. On a normal exit all
    // three are None, and the value is logged as "-" because nx_test_exc_text is meant for an
    // exception.
    g_log += "exit " + nx_test_print(args[1]) + " " + (args[2] == nx_const_none ? "-" : nx_test_exc_text(args[2])) +
             " " + nx_test_print(args[3]) + ";";
    return nx_obj_new_bool(((test_cm_t *)NX_OBJ_TO_PTR(args[0]))->swallow);
}
// The equal bounds 4 and 4 make this a function of exactly four arguments that receives them as an
// array.
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(cm_exit_obj, 4, 4, cm_exit);

const nx_rom_map_elem_t cm_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&cm_enter_obj)},
    {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&cm_exit_obj)},
};
NX_DEFINE_CONST_DICT(cm_locals, cm_locals_table);
NX_DEFINE_CONST_OBJ_TYPE(test_cm_type, NX_QSTR_object, NX_TYPE_FLAG_NONE, locals_dict, &cm_locals);

nx_obj_t new_cm(bool swallow) {
    test_cm_t *o = nx_obj_malloc(test_cm_t, &test_cm_type);
    o->swallow = swallow;
    return NX_OBJ_FROM_PTR(o);
}

// Counts down from n and then raises StopIteration (instead of returning the end marker).
typedef struct {
    nx_obj_base_t base;
    nx_int_t n;
} test_iter_t;

nx_obj_t raising_iternext(nx_obj_t self_in) {
    test_iter_t *self = (test_iter_t *)NX_OBJ_TO_PTR(self_in);
    if (self->n == 0) {
        nx_raise_StopIteration(NX_OBJ_NULL);
    }
    // The item is the value before the decrement, so n = 3 yields 3, 2, 1, and the next call finds
    // 0 and raises.
    return I(self->n--);
}
// With this flag the iter slot holds the next function itself, so the object serves as its own
// iterator.
NX_DEFINE_CONST_OBJ_TYPE(raising_iter_type, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter, raising_iternext);

// ---- Tests ------------------------------------------------------------------------------------

TEST_F(Vm, ArithmeticLocalsAndConstants) {
    nx_obj_t f = assemble(params(2, 2), [](emit_t *e) {
        LOADF(0);
        LOADF(1);
        E(binary_op, NX_BINARY_OP_MULTIPLY);
        INT(3);
        E(binary_op, NX_BINARY_OP_ADD);
        E(return_value);
    });
    EXPECT_EQ(call(f, {I(6), I(7)}), "45");
    EXPECT_EQ(call(f, {I(1 << 29), I(4)}), "2147483651");  // leaves the small-int range
    // The multiplication succeeds here, since 2 * 'x' is 'xx'. The error comes from adding 3 to
    // that string, which is why the message names __add__ and the types str and int.
    EXPECT_EQ(call(f, {I(2), NX_OBJ_NEW_QSTR(bc_q("x"))}), "TypeError: unsupported types for __add__: 'str', 'int'");

    // Comparisons, identity and the in-place forms; NOT_IN and IS_NOT invert.
    nx_obj_t g = assemble(params(2, 2), [](emit_t *e) {
        // Each round leaves its result on the stack. These seven values, the NOT_IN result and the
        // three unary results make up the 11 items of the final tuple.
        for (nx_binary_op_t op : {NX_BINARY_OP_LESS, NX_BINARY_OP_MORE_EQUAL, NX_BINARY_OP_NOT_EQUAL, NX_BINARY_OP_IS,
                                  NX_BINARY_OP_IS_NOT, NX_BINARY_OP_INPLACE_SUBTRACT, NX_BINARY_OP_XOR}) {
            LOADF(0);
            LOADF(1);
            E(binary_op, op);
        }
        // The first load is the value looked for and the next two build the tuple (b, a). With a =
        // 5 and b = 9 this asks whether 9 is not in (9, 5), which gives False.
        LOADF(1);
        LOADF(1);
        LOADF(0);
        E(build, 2, NX_EMIT_BUILD_TUPLE);
        E(binary_op, NX_BINARY_OP_NOT_IN);
        LOADF(0);
        E(unary_op, NX_UNARY_OP_NEGATIVE);
        LOADF(0);
        E(unary_op, NX_UNARY_OP_INVERT);
        LOADF(1);
        E(unary_op, NX_UNARY_OP_NOT);
        E(build, 11, NX_EMIT_BUILD_TUPLE);
        E(return_value);
    });
    // In order: 5 < 9, 5 >= 9, 5 != 9, 5 is 9, 5 is not 9, 5 - 9 = -4, 5 ^ 9 = 12 (0101 ^ 1001 =
    // 1100), the NOT_IN test, -5, ~5 = -6 and not 9.
    EXPECT_EQ(call(g, {I(5), I(9)}), "(True, False, True, False, True, -4, 12, False, -5, -6, False)");
}

TEST_F(Vm, NamesAndGlobals) {
    BcAsm a;
    nx_obj_t f = assemble(
        params(0, 0),
        [](emit_t *e) {
            INT(5);
            E(store_global, bc_q("gx"), NX_EMIT_IDOP_GLOBAL_GLOBAL);
            E(load_global, bc_q("gx"), NX_EMIT_IDOP_GLOBAL_GLOBAL);
            E(load_global, bc_q("gx"), NX_EMIT_IDOP_GLOBAL_NAME);
            E(binary_op, NX_BINARY_OP_ADD);
            // The delete leaves the value stack alone, so the sum 5 + 5 = 10 is still on top for
            // the return. It also makes the function repeatable: each call stores gx again and
            // removes it.
            E(delete_global, bc_q("gx"), NX_EMIT_IDOP_GLOBAL_GLOBAL);
            E(return_value);
        },
        &a);
    // LOAD_NAME reads the locals first: a module body runs with its globals as locals.
    nx_locals_set(a.context->module.globals);
    // This works because the function's globals are also the current locals; otherwise the
    // LOAD_NAME form would not find gx there first.
    EXPECT_EQ(call(f, {}), "10");
    // The function's globals were switched in for the call and back after it.
    nx_obj_dict_t *g = a.context->module.globals;
    EXPECT_EQ(nx_map_lookup(&g->map, NX_OBJ_NEW_QSTR(bc_q("gx")), NX_MAP_LOOKUP), nullptr);
    EXPECT_NE(nx_globals_get(), g);
    EXPECT_EQ(call(f, {}), "10");
    nx_obj_t h = assemble(params(0, 0), [](emit_t *e) {
        E(load_global, bc_q("no_such_name"), NX_EMIT_IDOP_GLOBAL_GLOBAL);
        E(return_value);
    });
    EXPECT_EQ(call(h, {}), "NameError: name 'no_such_name' isn't defined");
}

TEST_F(Vm, ContainersSubscriptsAndUnpacking) {
    // a = [b, 2, 3]; d = {1: b} (STORE_MAP takes the key from the top); s = {b, b}; a[0] = 9; del a[1]; x, *y = a + [7, 8]
    nx_obj_t f = assemble(params(1, 6), [](emit_t *e) {
        LOADF(0);
        INT(2);
        INT(3);
        E(build, 3, NX_EMIT_BUILD_LIST);
        STOREF(1);
        E(build, 1, NX_EMIT_BUILD_MAP);
        LOADF(0);
        INT(1);
        E(store_map);
        STOREF(2);
        // The argument is pushed twice to show that duplicates collapse: with b = 5 the set has
        // the single item 5.
        LOADF(0);
        LOADF(0);
        E(build, 2, NX_EMIT_BUILD_SET);
        STOREF(3);
        // A subscript store wants the value first, then the container, then the index on top. This
        // turns [5, 2, 3] into [9, 2, 3], and the delete of index 1 then leaves [9, 3].
        INT(9);
        LOADF(1);
        INT(0);
        E(subscr, NX_EMIT_SUBSCR_STORE);
        LOADF(1);
        INT(1);
        E(subscr, NX_EMIT_SUBSCR_DELETE);
        LOADF(1);
        INT(7);
        INT(8);
        E(build, 2, NX_EMIT_BUILD_LIST);
        // The addition makes a new list [9, 3, 7, 8], so local 1 stays [9, 3] for the loads
        // further down.
        E(binary_op, NX_BINARY_OP_ADD);
        // One target before the starred one and one after it: [9, 3, 7, 8] splits into x = 9, *y =
        // [3, 7] and last = 8.
        E(unpack_ex, 1, 1);
        STOREF(4);  // x (first on top)
        STOREF(5);  // *y
        // This reuses the parameter's slot, so the LOADF(0) after the five loads below yields 8
        // and no longer the argument.
        STOREF(0);  // last
        LOADF(1);
        LOADF(2);
        LOADF(3);
        LOADF(4);
        LOADF(5);
        LOADF(0);
        // a[1:], a[::-1] and a 2-tuple unpacked
        LOADF(1);
        INT(1);
        NONE();
        E(build, 2, NX_EMIT_BUILD_SLICE);
        E(subscr, NX_EMIT_SUBSCR_LOAD);
        LOADF(1);
        NONE();
        NONE();
        INT(-1);
        E(build, 3, NX_EMIT_BUILD_SLICE);
        E(subscr, NX_EMIT_SUBSCR_LOAD);
        E(build, 8, NX_EMIT_BUILD_TUPLE);
        E(return_value);
    });
    EXPECT_EQ(call(f, {I(5)}), "([9, 3], {1: 5}, {5}, 9, [3, 7], 8, [3], [3, 9])");
    // The list passes through the map step, where it is just the value under key 1. Building the
    // set is the first step that has to hash it, and that raises.
    EXPECT_EQ(call(f, {list_of({})}), "TypeError: unsupported type for __hash__: 'list'");

    // A slice on the stack, stored through: a[1:2] = [7, 7]
    nx_obj_t g = assemble(params(1, 1), [](emit_t *e) {
        INT(7);
        INT(7);
        E(build, 2, NX_EMIT_BUILD_LIST);
        LOADF(0);
        INT(1);
        INT(2);
        E(build, 2, NX_EMIT_BUILD_SLICE);
        E(subscr, NX_EMIT_SUBSCR_STORE);
        LOADF(0);
        E(return_value);
    });
    EXPECT_EQ(call(g, {list_of({I(1), I(2), I(3)})}), "[1, 7, 7, 3]");

    // x, y = seq: the first item ends on top; a wrong length raises.
    nx_obj_t u = assemble(params(1, 3), [](emit_t *e) {
        LOADF(0);
        E(unpack_sequence, 2);
        // With [1, 2], local 1 gets 1 and local 2 gets 2. Loading them in the opposite order gives
        // (2, 1), so a mix-up in the order of unpacking would show.
        STOREF(1);
        STOREF(2);
        LOADF(2);
        LOADF(1);
        E(build, 2, NX_EMIT_BUILD_TUPLE);
        E(return_value);
    });
    EXPECT_EQ(call(u, {list_of({I(1), I(2)})}), "(2, 1)");
    EXPECT_EQ(call(u, {list_of({I(1)})}), "ValueError: need more than 1 values to unpack");
}

TEST_F(Vm, StoreMapChecksItsTarget) {
    nx_obj_t f = assemble(params(1, 1), [](emit_t *e) {
        LOADF(0);
        // The value 1 goes below the key 2, hence {2: 1}. STORE_MAP takes those two off and leaves
        // the dict on the stack, which is what gets returned.
        INT(1);
        INT(2);
        E(store_map);
        E(return_value);
    });
    EXPECT_EQ(call(f, {nx_obj_new_dict(0)}), "{2: 1}");
    EXPECT_EQ(call(f, {list_of({})}), "TypeError: STORE_MAP target must be a dict");
}

TEST_F(Vm, ComprehensionStores) {
    // [x*2 for x in a], {x: 1 for x in a}, {x for x in a} built with STORE_COMP.
    nx_obj_t f = assemble(params(1, 2), [](emit_t *e) {
        E(build, 0, NX_EMIT_BUILD_LIST);
        LOADF(0);
        E(get_iter, true);
        E(label_assign, 0);
        E(for_iter, 1);
        STOREF(1);
        LOADF(1);
        INT(2);
        E(binary_op, NX_BINARY_OP_MULTIPLY);
        // The 5 is the distance from the new item down to the collection, because the iterator's
        // four slots lie between them. The dict form below passes 5 as well, although it has both
        // a value and a key on the stack.
        E(store_comp, NX_EMIT_STORE_COMP_LIST, 5);
        E(jump, 0);
        E(label_assign, 1);
        E(for_iter_end);
        E(build, 0, NX_EMIT_BUILD_MAP);
        LOADF(0);
        E(get_iter, true);
        E(label_assign, 2);
        E(for_iter, 3);
        STOREF(1);
        INT(1);
        LOADF(1);
        E(store_comp, NX_EMIT_STORE_COMP_DICT, 5);
        E(jump, 2);
        E(label_assign, 3);
        E(for_iter_end);
        E(build, 0, NX_EMIT_BUILD_SET);
        LOADF(0);
        // With false, GET_ITER leaves a single iterator object. The next four instructions arrange
        // it as NULL, iterator, NULL, NULL, the four-slot layout that FOR_ITER works on and that
        // keeps the distance to the set at 5.
        E(get_iter, false);
        E(load_null);
        E(rot_two);
        E(load_null);
        E(load_null);
        E(label_assign, 4);
        E(for_iter, 5);
        // The item goes from FOR_ITER straight into the set, without a local in between.
        E(store_comp, NX_EMIT_STORE_COMP_SET, 5);
        E(jump, 4);
        E(label_assign, 5);
        E(for_iter_end);
        E(build, 3, NX_EMIT_BUILD_TUPLE);
        E(return_value);
    });
    EXPECT_EQ(call(f, {list_of({I(3), I(1), I(3)})}), "([6, 2, 6], {1: 1, 3: 1}, {1, 3})");
}

TEST_F(Vm, WhileLoopAndConditionalJumps) {
    // s = 0; i = 0; while i < n: s += i; i += 1; return s or -1
    nx_obj_t f = assemble(params(1, 3), [](emit_t *e) {
        INT(0);
        STOREF(1);
        INT(0);
        STOREF(2);
        E(label_assign, 0);
        LOADF(2);
        LOADF(0);
        E(binary_op, NX_BINARY_OP_LESS);
        E(pop_jump_if, false, 1);
        LOADF(1);
        LOADF(2);
        E(binary_op, NX_BINARY_OP_INPLACE_ADD);
        STOREF(1);
        LOADF(2);
        INT(1);
        E(binary_op, NX_BINARY_OP_ADD);
        STOREF(2);
        E(jump, 0);
        E(label_assign, 1);
        LOADF(1);
        // A non-zero sum stays on the stack and jumps to the return. A zero sum is popped and
        // replaced by -1, so both paths reach label 2 with one value; this is the case n = 0.
        E(jump_if_or_pop, true, 2);
        INT(-1);
        E(label_assign, 2);
        E(return_value);
    });
    EXPECT_EQ(call(f, {I(10)}), "45");
    EXPECT_EQ(call(f, {I(0)}), "-1");
    // The sum of 0 to 99999 is 99999 * 100000 / 2 = 4999950000, which does not fit in 32 bits.
    EXPECT_EQ(call(f, {I(100000)}), "4999950000");

    // a and b: JUMP_IF_FALSE_OR_POP keeps the false value.
    nx_obj_t g = assemble(params(2, 2), [](emit_t *e) {
        LOADF(0);
        E(jump_if_or_pop, false, 0);
        LOADF(1);
        E(label_assign, 0);
        E(return_value);
    });
    EXPECT_EQ(call(g, {I(0), I(5)}), "0");
    EXPECT_EQ(call(g, {I(3), I(5)}), "5");
    // The left operand itself comes back, not a bool: the empty list is false and is returned as
    // it is.
    EXPECT_EQ(call(g, {nx_obj_new_list(0, NULL), I(5)}), "[]");
}

TEST_F(Vm, ForLoops) {
    // for x in a: s = s * 10 + x (over a list, a tuple, a str) ; and an iterator raising StopIteration.
    nx_obj_t f = assemble(params(1, 3), [](emit_t *e) {
        INT(0);
        STOREF(1);
        LOADF(0);
        E(get_iter, true);
        E(label_assign, 0);
        E(for_iter, 1);
        STOREF(2);
        LOADF(1);
        INT(10);
        E(binary_op, NX_BINARY_OP_MULTIPLY);
        LOADF(2);
        E(binary_op, NX_BINARY_OP_ADD);
        STOREF(1);
        E(jump, 0);
        E(label_assign, 1);
        E(for_iter_end);
        LOADF(1);
        E(return_value);
    });
    // The sum shifts by one decimal place per item: 0 * 10 + 1 = 1, then 12, then 123. The digits
    // thus show both the items and their order.
    EXPECT_EQ(call(f, {list_of({I(1), I(2), I(3)})}), "123");
    nx_obj_t t[] = {I(4), I(5)};
    EXPECT_EQ(call(f, {nx_obj_new_tuple(2, t)}), "45");
    test_iter_t *it = nx_obj_malloc(test_iter_t, &raising_iter_type);
    it->n = 3;
    EXPECT_EQ(call(f, {NX_OBJ_FROM_PTR(it)}), "321");
    EXPECT_EQ(call(f, {I(5)}), "TypeError: 'int' object isn't iterable");
}

TEST_F(Vm, BreakAndContinueThroughFinally) {
    // for x in items:
    //     try:
    //         if x == 2: break
    //         if x == 1: continue
    //     finally:
    //         log.append(x)
    // return x
    const nx_uint_t L_cont = 0, L_end = 1, L_break = 2, L_fin = 3, L_skip = 4, L_skip2 = 5;
    nx_obj_t f = assemble(params(2, 3, 1), [&](emit_t *e) {
        LOADF(0);
        E(get_iter, true);
        E(label_assign, L_cont);
        E(for_iter, L_end);
        STOREF(2);
        E(setup_block, L_fin, NX_EMIT_SETUP_BLOCK_FINALLY);
        // Counts three more stack slots for the state that a jump out of the block keeps while the
        // finally body runs. The matching -3 below must stay paired with it, or the emitter's
        // depth would be wrong from there on.
        E(adjust_stack_size, 3);
        LOADF(2);
        INT(2);
        E(binary_op, NX_BINARY_OP_EQUAL);
        E(pop_jump_if, false, L_skip);
        // The last argument is the number of exception blocks to leave, here the one finally. The
        // flag marks a break out of a for loop, so the iterator's slots are dropped as well.
        E(unwind_jump, L_break | NX_EMIT_BREAK_FROM_FOR, 1);
        E(label_assign, L_skip);
        LOADF(2);
        INT(1);
        E(binary_op, NX_BINARY_OP_EQUAL);
        E(pop_jump_if, false, L_skip2);
        // A continue carries no flag, because the iterator must stay on the stack for the next
        // FOR_ITER.
        E(unwind_jump, L_cont, 1);
        E(label_assign, L_skip2);
        E(adjust_stack_size, -3);
        // None marks a normal entry into the finally body; END_FINALLY then takes it off and
        // simply falls through to the jump.
        NONE();
        E(label_assign, L_fin);
        LOADF(1);
        E(load_method, bc_q("append"), false);
        LOADF(2);
        E(call_method, 1, 0, 0);
        E(pop_top);
        E(end_finally);
        E(jump, L_cont);
        E(label_assign, L_end);
        E(for_iter_end);
        E(label_assign, L_break);
        LOADF(2);
        E(return_value);
    });
    nx_obj_t log = list_of({});
    EXPECT_EQ(call(f, {list_of({I(0), I(1), I(2), I(3)}), log}), "2");
    // Item 0 ends the try normally, 1 leaves it by continue and 2 by break, and each passes
    // through the finally once. Item 3 is never fetched.
    EXPECT_EQ(nx_test_print(log, PRINT_REPR), "[0, 1, 2]");

    // break from a for loop with no handler in between: four POP_TOP and a JUMP.
    nx_obj_t g = assemble(params(1, 2), [](emit_t *e) {
        LOADF(0);
        E(get_iter, true);
        E(label_assign, 0);
        E(for_iter, 1);
        STOREF(1);
        E(unwind_jump, 2 | NX_EMIT_BREAK_FROM_FOR, 0);
        E(jump, 0);
        E(label_assign, 1);
        E(for_iter_end);
        E(label_assign, 2);
        LOADF(1);
        E(return_value);
    });
    EXPECT_EQ(call(g, {list_of({I(8), I(9)})}), "8");
}

TEST_F(Vm, ReturnThroughFinally) {
    // try: return a finally: log.append(2); return in the finally body wins when b.
    nx_obj_t f = assemble(params(3, 3, 1), [](emit_t *e) {
        E(setup_block, 0, NX_EMIT_SETUP_BLOCK_FINALLY);
        E(adjust_stack_size, 3);
        LOADF(0);
        // The return does not leave at once: the value of a is kept while the finally body at
        // label 0 runs, and END_FINALLY then completes the return.
        E(return_value);
        E(adjust_stack_size, -3);
        NONE();
        E(label_assign, 0);
        LOADF(2);
        E(load_method, bc_q("append"), false);
        INT(2);
        E(call_method, 1, 0, 0);
        E(pop_top);
        LOADF(1);
        E(pop_jump_if, false, 1);
        INT(99);
        // A return inside the finally body replaces the pending one, so the call gives 99 and the
        // kept value of a is dropped.
        E(return_value);
        E(label_assign, 1);
        E(end_finally);
        NONE();
        E(return_value);
    });
    nx_obj_t log = list_of({});
    EXPECT_EQ(call(f, {I(1), nx_const_false, log}), "1");
    EXPECT_EQ(call(f, {I(1), nx_const_true, log}), "99");
    EXPECT_EQ(nx_test_print(log, PRINT_REPR), "[2, 2]");
}

// try: return a // b except ZeroDivisionError: return -1
nx_obj_t make_divider(void) {
    return assemble(params(2, 2, 1), [](emit_t *e) {
        E(setup_block, 0, NX_EMIT_SETUP_BLOCK_EXCEPT);
        LOADF(0);
        LOADF(1);
        E(binary_op, NX_BINARY_OP_FLOOR_DIVIDE);
        E(return_value);
        E(pop_except_jump, 1);
        E(label_assign, 0);
        E(start_except_handler);
        EXCEPT_MATCH(&nx_type_ZeroDivisionError, 2);
        INT(-1);
        E(return_value);
        E(pop_except_jump, 1);
        E(label_assign, 2);
        E(adjust_stack_size, 1);
        E(end_finally);
        E(end_except_handler);
        E(label_assign, 1);
        NONE();
        E(return_value);
    });
}

TEST_F(Vm, TryExcept) {
    nx_obj_t f = make_divider();
    EXPECT_EQ(call(f, {I(7), I(2)}), "3");
    EXPECT_EQ(call(f, {I(1), I(0)}), "-1");
    // The handler catches just ZeroDivisionError, so this TypeError takes the path through label 2
    // and reaches the caller unchanged.
    EXPECT_EQ(call(f, {NX_OBJ_NEW_QSTR(bc_q("a")), I(1)}), "TypeError: unsupported types for __floordiv__: 'str', 'int'");
}

TEST_F(Vm, WithStatement) {
    // with cm as v: log(v) / raise ValueError / return 5 / break out of a loop.
    auto with_body = [](int kind) {
        return assemble(params(2, 3, 1), [kind](emit_t *e) {
            // For kind 3 the with statement sits in a loop over b. The item is popped at once, as
            // the test needs only the break.
            if (kind == 3) {
                LOADF(1);
                E(get_iter, true);
                E(label_assign, 2);
                E(for_iter, 3);
                E(pop_top);
            }
            LOADF(0);
            E(setup_block, 0, NX_EMIT_SETUP_BLOCK_WITH);
            STOREF(2);
            if (kind == 0) {
                LOADF(2);
                // Overwrites b with the value that __enter__ gave, so the common return at the end
                // yields 42 instead of the argument 0.
                E(store_local, bc_q("l"), 1, NX_EMIT_IDOP_LOCAL_FAST);
            } else if (kind == 1) {
                E(load_const_obj, NX_OBJ_FROM_PTR(&nx_type_ValueError));
                E(raise_varargs, 1);
            } else if (kind == 2) {
                INT(5);
                E(return_value);
            } else {
                // Leaves one block, the with, on the way out of the loop. This is a normal exit,
                // so __exit__ still runs and gets None three times.
                E(unwind_jump, 4 | NX_EMIT_BREAK_FROM_FOR, 1);
            }
            E(with_cleanup, 0);
            E(end_finally);
            if (kind == 3) {
                E(jump, 2);
                E(label_assign, 3);
                E(for_iter_end);
                E(label_assign, 4);
            }
            LOADF(1);
            E(return_value);
        });
    };
    g_log.clear();
    EXPECT_EQ(call(with_body(0), {new_cm(false), I(0)}), "42");
    EXPECT_EQ(g_log, "enter;exit None - None;");
    g_log.clear();
    // The manager swallows the ValueError, so execution goes on after the with and returns b = 7.
    // With a manager that does not swallow, the same function raises.
    EXPECT_EQ(call(with_body(1), {new_cm(true), I(7)}), "7");
    EXPECT_EQ(g_log, "enter;exit <class 'ValueError'> ValueError:  None;");
    g_log.clear();
    EXPECT_EQ(call(with_body(1), {new_cm(false), I(7)}), "ValueError: ");
    EXPECT_EQ(g_log, "enter;exit <class 'ValueError'> ValueError:  None;");
    g_log.clear();
    EXPECT_EQ(call(with_body(2), {new_cm(false), I(7)}), "5");
    EXPECT_EQ(g_log, "enter;exit None - None;");
    g_log.clear();
    // The result is the list b itself. The single enter/exit pair in the log shows that the break
    // ended the loop in its first round.
    EXPECT_EQ(call(with_body(3), {new_cm(false), list_of({I(1), I(2)})}), "[1, 2]");
    EXPECT_EQ(g_log, "enter;exit None - None;");
    // The message names __exit__ and not __enter__, so the test also fixes which of the two is
    // looked up first.
    EXPECT_EQ(call(with_body(0), {I(3), I(0)}), "AttributeError: 'int' object has no attribute '__exit__'");
}

nx_obj_t context_of(nx_obj_t exc) {
    // The argument must be an exception object. The result is NX_OBJ_NULL when nothing was being
    // handled at the raise.
    return nx_obj_exception_get_native(exc)->context;
}

TEST_F(Vm, RaisingAndChaining) {
    // Bare raise with nothing handled.
    nx_obj_t f = assemble(params(0, 0), [](emit_t *e) { E(raise_varargs, 0); });
    EXPECT_EQ(call(f, {}), "RuntimeError: no active exception to reraise");

    // try: 1 // 0 except: <kind>
    auto handler = [](int kind) {
        return assemble(params(0, 0, 1), [kind](emit_t *e) {
            E(setup_block, 0, NX_EMIT_SETUP_BLOCK_EXCEPT);
            INT(1);
            INT(0);
            E(binary_op, NX_BINARY_OP_FLOOR_DIVIDE);
            E(pop_top);
            E(pop_except_jump, 1);
            E(label_assign, 0);
            E(start_except_handler);
            // This drops the exception from the value stack, but it still counts as the one being
            // handled until the handler ends. Chaining and the bare raise depend on that.
            E(pop_top);
            if (kind == 0) {  // raise ValueError
                E(load_const_obj, NX_OBJ_FROM_PTR(&nx_type_ValueError));
                E(raise_varargs, 1);
            } else if (kind == 1) {  // implicit: "s".nope
                E(load_const_str, bc_q("s"));
                E(attr, bc_q("nope"), NX_EMIT_ATTR_LOAD);
                E(pop_top);
            } else if (kind == 2) {  // raise ValueError from KeyError
                E(load_const_obj, NX_OBJ_FROM_PTR(&nx_type_ValueError));
                E(load_const_obj, NX_OBJ_FROM_PTR(&nx_type_KeyError));
                // With two arguments the cause is on top and the exception to raise lies below it.
                E(raise_varargs, 2);
            } else {  // bare raise: the handled exception itself
                E(raise_varargs, 0);
            }
            E(pop_except_jump, 1);
            E(end_except_handler);
            E(label_assign, 1);
            NONE();
            E(return_value);
        });
    };
    for (int kind = 0; kind < 4; ++kind) {
        nx_obj_t fn = handler(kind);
        // The test needs the exception object to look at its links, so it does not go through
        // call(), which returns text.
        nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_0(fn); });
        ASSERT_NE(exc, NX_OBJ_NULL);
        if (kind == 3) {
            EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_ZeroDivisionError));
            // Raising the handled exception again must not link it to itself, so its context stays
            // empty.
            EXPECT_EQ(context_of(exc), NX_OBJ_NULL);
            continue;
        }
        EXPECT_TRUE(nx_test_exc_is(context_of(exc), &nx_type_ZeroDivisionError)) << kind;
        if (kind == 2) {
            // "raise ... from" adds the cause and sets suppress_context, yet the context checked
            // above is still recorded.
            EXPECT_TRUE(nx_test_exc_is(nx_obj_exception_get_native(exc)->cause, &nx_type_KeyError));
            EXPECT_TRUE(nx_obj_exception_get_native(exc)->suppress_context);
        }
    }
    // A non-exception raised.
    nx_obj_t g = assemble(params(0, 0), [](emit_t *e) {
        INT(3);
        E(raise_varargs, 1);
    });
    EXPECT_EQ(call(g, {}), "TypeError: exceptions must derive from BaseException");
}

TEST_F(Vm, TracebackLinesAndUnboundLocals) {
    // x = 1 (line 2); del x (line 3); return x (line 4)
    nx_obj_t f = assemble(params(0, 1), [](emit_t *e) {
        E(set_source_line, 2);
        INT(1);
        STOREF(0);
        E(set_source_line, 3);
        E(delete_local, bc_q("x"), 0, NX_EMIT_IDOP_LOCAL_FAST);
        E(set_source_line, 4);
        LOADF(0);
        E(return_value);
    });
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_0(f); });
    EXPECT_EQ(nx_test_exc_text(exc), "NameError: local variable referenced before assignment");
    size_t n, *tb;
    nx_obj_exception_get_traceback(exc, &n, &tb);
    // The traceback is a flat array of file, line and function name per frame, and n counts its
    // elements. One frame therefore gives 3.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(tb[0], bc_q("test.py"));
    // The line is 4, where the load fails, and not 3, where the local was deleted.
    EXPECT_EQ(tb[1], 4u);
    EXPECT_EQ(tb[2], bc_q("f"));
    // Deleting twice and the deref forms.
    nx_obj_t g = assemble(params(0, 1), [](emit_t *e) {
        E(delete_local, bc_q("x"), 0, NX_EMIT_IDOP_LOCAL_FAST);
        NONE();
        E(return_value);
    });
    EXPECT_EQ(call(g, {}), "NameError: local variable referenced before assignment");
    BcScopeSpec spec = params(0, 1);
    // The id makes local 0 a cell, so the deref forms go through the cell to its content. After
    // the delete the cell is empty, and loading from it raises the same NameError as an unset fast
    // local.
    spec.ids.push_back({"c", ID_INFO_KIND_CELL, 0, 0});
    nx_obj_t h = assemble(spec, [](emit_t *e) {
        INT(4);
        E(store_local, bc_q("c"), 0, NX_EMIT_IDOP_LOCAL_DEREF);
        E(load_local, bc_q("c"), 0, NX_EMIT_IDOP_LOCAL_DEREF);
        E(pop_top);
        E(delete_local, bc_q("c"), 0, NX_EMIT_IDOP_LOCAL_DEREF);
        E(load_local, bc_q("c"), 0, NX_EMIT_IDOP_LOCAL_DEREF);
        E(return_value);
    });
    EXPECT_EQ(call(h, {}), "NameError: local variable referenced before assignment");
}

TEST_F(Vm, PendingExceptionAtBackwardJump) {
    nx_obj_t f = assemble(params(0, 0), [](emit_t *e) {
        E(label_assign, 0);
        E(jump, 0);
    });
    // The interrupt has to be pending before the call. The function is an endless loop, so the
    // test would hang if the backward jump did not check for it.
    nx_sched_keyboard_interrupt();
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_0(f); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_KeyboardInterrupt));
    // Raising the exception also takes it out of the pending slot; otherwise the next check would
    // raise it again.
    EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), NX_OBJ_NULL);
    // The interrupt is catchable like any exception at that point.
    nx_obj_t g = assemble(params(0, 0, 1), [](emit_t *e) {
        E(setup_block, 1, NX_EMIT_SETUP_BLOCK_EXCEPT);
        E(label_assign, 0);
        E(jump, 0);
        E(label_assign, 1);
        E(start_except_handler);
        E(pop_top);
        INT(1);
        E(return_value);
        E(end_except_handler);
    });
    nx_sched_keyboard_interrupt();
    EXPECT_EQ(call(g, {}), "1");
}

TEST_F(Vm, InvalidOpcode) {
    // Signature (one slot), sizes (one name byte), the name, then opcode 0x00.
    static const uint8_t code[] = {0x00, 0x02, 0x00, 0x00};
    nx_raw_code_t *rc = nx_emit_glue_new_raw_code();
    nx_emit_glue_assign_bytecode(rc, code, sizeof(code), NULL, 0, 0);
    // This assembler gets no scope. It is here to supply the module context that the hand-written
    // raw code needs to become a function.
    BcAsm a;
    bc_asm_init(&a);
    bc_asm_finish(&a);
    nx_obj_t f = nx_make_function_from_proto_fun(rc, a.context, NULL);
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_0(f); });
    EXPECT_EQ(nx_test_exc_text(exc), "NotImplementedError: opcode");
    size_t n, *tb;
    nx_obj_exception_get_traceback(exc, &n, &tb);
    // The exception leaves without a traceback entry, unlike the failing load in the traceback
    // test above, which adds one.
    EXPECT_EQ(n, 0u);
}

TEST_F(Vm, MethodsAndAttributes) {
    // "a-b".upper().split("-") and str.join through LOAD_ATTR
    nx_obj_t f = assemble(params(1, 1), [](emit_t *e) {
        LOADF(0);
        E(load_method, bc_q("upper"), false);
        E(call_method, 0, 0, 0);
        E(load_method, bc_q("split"), false);
        E(load_const_str, bc_q("-"));
        E(call_method, 1, 0, 0);
        E(load_const_str, bc_q("+"));
        E(attr, bc_q("join"), NX_EMIT_ATTR_LOAD);
        // LOAD_ATTR pushed the bound join above the list ['A', 'B'] from split. The swap puts the
        // callable below its argument, as CALL_FUNCTION expects.
        E(rot_two);
        E(call_function, 1, 0, 0);
        E(return_value);
    });
    EXPECT_EQ(call(f, {NX_OBJ_NEW_QSTR(bc_q("a-b"))}), "'A+B'");
    // b(*(",".join(*a),))
    nx_obj_t g = assemble(params(2, 2), [](emit_t *e) {
        LOADF(1);
        E(load_const_str, bc_q(","));
        E(load_method, bc_q("join"), false);
        LOADF(0);
        // The integer pushed after the arguments tells which of them are starred, one bit each.
        // The value 1 sets bit 0, so the first argument is spread out.
        E(load_const_small_int, 1);
        E(call_method, 1, 0, NX_EMIT_STAR_FLAG_SINGLE);
        E(build, 1, NX_EMIT_BUILD_TUPLE);
        E(load_const_small_int, 1);
        E(call_function, 1, 0, NX_EMIT_STAR_FLAG_SINGLE);
        E(return_value);
    });
    nx_obj_t strs[] = {NX_OBJ_NEW_QSTR(bc_q("x")), NX_OBJ_NEW_QSTR(bc_q("y"))};
    nx_obj_t args1[] = {nx_obj_new_list(2, strs)};
    // Here a is (['x', 'y'],), so join(*a) gets the inner list and gives 'x,y'. The one-item tuple
    // around that is spread into list('x,y'), which splits it into three characters.
    EXPECT_EQ(call(g, {nx_obj_new_tuple(1, args1), NX_OBJ_FROM_PTR(&nx_type_list)}), "['x', ',', 'y']");
}

}  // namespace
