// Generators and coroutines: iteration, send, throw (also into a generator
// that has not started), close, pend_throw, yield from, the re-entry check,
// StopIteration inside the body, and the one GeneratorExit instance.
#include <string>

#include "bc_asm_shorthand.h"
#include "py/objexcept.h"
#include "py/objgenerator.h"

namespace {

class Generators : public NxHeapTest {};

nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

nx_obj_t gen_fun(uint16_t n_pos, uint16_t n_locals, uint16_t exc, const std::function<void(emit_t *)> &body,
                 const char *name = "g") {
    return assemble(params(n_pos, n_locals, exc, name), body);
}

// def g(n): i = 0; while i < n: yield i; i += 1; return 100 + n
nx_obj_t counter(void) {
    return gen_fun(1, 2, 0, [](emit_t *e) {
        INT(0);
        STOREF(1);
        E(label_assign, 0);
        LOADF(1);
        LOADF(0);
        E(binary_op, NX_BINARY_OP_LESS);
        E(pop_jump_if, false, 1);
        LOADF(1);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(pop_top);
        LOADF(1);
        INT(1);
        E(binary_op, NX_BINARY_OP_ADD);
        STOREF(1);
        E(jump, 0);
        E(label_assign, 1);
        INT(100);
        LOADF(0);
        E(binary_op, NX_BINARY_OP_ADD);
        E(return_value);
    });
}

std::string method(nx_obj_t gen, const char *name, std::initializer_list<nx_obj_t> args) {
    nx_obj_t r = NX_OBJ_NULL;
    nx_obj_t exc = nx_test_catch_call([&] { r = nx_test_call_method(gen, name, args); });
    return exc != NX_OBJ_NULL ? nx_test_exc_text(exc) : nx_test_print(r, PRINT_REPR);
}

std::string next(nx_obj_t gen) {
    nx_obj_t r = NX_OBJ_NULL;
    nx_obj_t exc = nx_test_catch_call([&] { r = nx_call_function_1(NX_OBJ_FROM_PTR(&nx_builtin_next_obj), gen); });
    return exc != NX_OBJ_NULL ? nx_test_exc_text(exc) : nx_test_print(r, PRINT_REPR);
}

TEST_F(Generators, IterationAndReturnValue) {
    nx_obj_t f = counter();
    EXPECT_TRUE(nx_obj_is_exact_type(f, &nx_type_gen_wrap));
    nx_obj_t g = nx_call_function_1(f, I(3));
    EXPECT_TRUE(nx_obj_is_gen_instance(g));
    EXPECT_EQ(nx_test_print(g).substr(0, 21), "<generator object 'g'");
    EXPECT_EQ(nx_test_print(nx_getiter(g, NULL), PRINT_REPR), nx_test_print(g, PRINT_REPR));
    std::string got;
    nx_obj_t v;
    while ((v = nx_iternext(g)) != NX_OBJ_STOP_ITERATION) {
        got += nx_test_print(v) + " ";
    }
    EXPECT_EQ(got, "0 1 2 ");
    EXPECT_EQ(nx_test_print(NX_STATE_THREAD(stop_iteration_arg)), "103");
    // Finished: next() raises StopIteration again (with no value now).
    EXPECT_EQ(next(g), "StopIteration: ");
    EXPECT_EQ(next(g), "StopIteration: ");
    // send: the return value arrives in StopIteration.
    nx_obj_t g2 = nx_call_function_1(f, I(1));
    EXPECT_EQ(method(g2, "send", {nx_const_none}), "0");
    EXPECT_EQ(method(g2, "send", {I(5)}), "StopIteration: 101");
    // Binding errors come when the generator is made.
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_0(f); }),
              "TypeError: function takes 1 positional arguments but 0 were given");
}

TEST_F(Generators, SendValues) {
    // def g(): x = yield 1; yield x * 2
    nx_obj_t f = gen_fun(0, 1, 0, [](emit_t *e) {
        INT(1);
        E(yield, NX_EMIT_YIELD_VALUE);
        STOREF(0);
        LOADF(0);
        INT(2);
        E(binary_op, NX_BINARY_OP_MULTIPLY);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(pop_top);
        NONE();
        E(return_value);
    });
    nx_obj_t g = nx_call_function_0(f);
    EXPECT_EQ(method(g, "send", {I(1)}), "TypeError: can't send non-None value to a just-started generator");
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(method(g, "send", {I(21)}), "42");
    EXPECT_EQ(method(g, "send", {I(0)}), "StopIteration: ");
    EXPECT_EQ(method(g, "send", {I(0)}), "StopIteration: ");
}

// def g(log):
//     try:
//         yield 1
//         yield 2
//     except ValueError:
//         yield 'caught'
//     except GeneratorExit:
//         <on_exit>  (0: yield 'ignored'; 1: return; 2: raise KeyError)
nx_obj_t catching(int on_exit) {
    return gen_fun(0, 0, 1, [on_exit](emit_t *e) {
        E(setup_block, 0, NX_EMIT_SETUP_BLOCK_EXCEPT);
        INT(1);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(pop_top);
        INT(2);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(pop_top);
        E(pop_except_jump, 1);
        E(label_assign, 0);
        E(start_except_handler);
        EXCEPT_MATCH(&nx_type_ValueError, 2);
        E(load_const_str, bc_q("caught"));
        E(yield, NX_EMIT_YIELD_VALUE);
        E(pop_top);
        E(pop_except_jump, 1);
        E(label_assign, 2);
        E(adjust_stack_size, 1);
        EXCEPT_MATCH(&nx_type_GeneratorExit, 3);
        if (on_exit == 0) {
            E(load_const_str, bc_q("ignored"));
            E(yield, NX_EMIT_YIELD_VALUE);
            E(pop_top);
        } else if (on_exit == 1) {
            NONE();
            E(return_value);
        } else {
            E(load_const_obj, NX_OBJ_FROM_PTR(&nx_type_KeyError));
            E(raise_varargs, 1);
        }
        E(pop_except_jump, 1);
        E(label_assign, 3);
        E(adjust_stack_size, 1);
        E(end_finally);
        E(end_except_handler);
        E(label_assign, 1);
        NONE();
        E(return_value);
    });
}

TEST_F(Generators, ThrowAndClose) {
    nx_obj_t f = catching(0);
    nx_obj_t vt = NX_OBJ_FROM_PTR(&nx_type_ValueError);
    // Thrown into a suspended generator: its handler runs.
    nx_obj_t g = nx_call_function_0(f);
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(method(g, "throw", {vt}), "'caught'");
    EXPECT_EQ(next(g), "StopIteration: ");
    // throw(type, value): the value is raised.
    g = nx_call_function_0(f);
    next(g);
    EXPECT_EQ(method(g, "throw", {NX_OBJ_FROM_PTR(&nx_type_TypeError),
                                  nx_obj_new_exception_arg1(&nx_type_KeyError, I(9))}),
              "KeyError: 9");
    // Thrown into a generator that has not started: raised at its start; it is finished.
    g = nx_call_function_0(f);
    EXPECT_EQ(method(g, "throw", {vt}), "ValueError: ");
    EXPECT_EQ(next(g), "StopIteration: ");
    // close(): a generator that yields again is an error; one that returns or
    // lets GeneratorExit out is closed; another exception passes.
    g = nx_call_function_0(f);
    next(g);
    EXPECT_EQ(method(g, "close", {}), "RuntimeError: generator ignored GeneratorExit");
    g = nx_call_function_0(catching(1));
    next(g);
    EXPECT_EQ(method(g, "close", {}), "None");
    EXPECT_EQ(next(g), "StopIteration: ");
    g = nx_call_function_0(catching(2));
    next(g);
    EXPECT_EQ(method(g, "close", {}), "KeyError: ");
    g = nx_call_function_1(counter(), I(5));
    next(g);
    EXPECT_EQ(method(g, "close", {}), "None");
    EXPECT_EQ(method(g, "close", {}), "None");  // already finished
    EXPECT_EQ(next(g), "StopIteration: ");
    g = nx_call_function_1(counter(), I(5));
    EXPECT_EQ(method(g, "close", {}), "None");  // never started
    EXPECT_EQ(next(g), "StopIteration: ");
}

TEST_F(Generators, PendThrow) {
    nx_obj_t g = nx_call_function_0(catching(1));
    EXPECT_EQ(next(g), "1");
    nx_obj_t exc = nx_obj_new_exception(&nx_type_ValueError);
    EXPECT_EQ(method(g, "pend_throw", {exc}), "None");
    nx_obj_t exc2 = nx_obj_new_exception(&nx_type_ValueError);
    EXPECT_EQ(method(g, "pend_throw", {exc2}), "ValueError()");  // the previous one comes back
    EXPECT_EQ(next(g), "'caught'");  // raised at the yield, caught by the handler
    // Queued on a counter: the next resumption raises it out of the body.
    nx_obj_t c = nx_call_function_1(counter(), I(5));
    next(c);
    method(c, "pend_throw", {nx_obj_new_exception(&nx_type_KeyError)});
    EXPECT_EQ(next(c), "KeyError: ");
    EXPECT_EQ(next(c), "StopIteration: ");
}

TEST_F(Generators, YieldFrom) {
    // def inner(): yield 1; yield 2; return 7      def outer(it): r = yield from it; yield r
    nx_obj_t inner = gen_fun(0, 0, 0, [](emit_t *e) {
        INT(1);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(pop_top);
        INT(2);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(pop_top);
        INT(7);
        E(return_value);
    });
    nx_obj_t outer = gen_fun(1, 2, 0, [](emit_t *e) {
        LOADF(0);
        E(get_iter, false);
        NONE();
        E(yield, NX_EMIT_YIELD_FROM);
        STOREF(1);
        LOADF(1);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(pop_top);
        NONE();
        E(return_value);
    });
    auto all = [](nx_obj_t g) {
        std::string s;
        nx_obj_t v;
        while ((v = nx_iternext(g)) != NX_OBJ_STOP_ITERATION) {
            s += nx_test_print(v, PRINT_REPR) + " ";
        }
        return s;
    };
    EXPECT_EQ(all(nx_call_function_1(outer, nx_call_function_0(inner))), "1 2 7 ");
    // Delegating to a plain iterator: its end gives None.
    nx_obj_t items[] = {I(4), I(5)};
    EXPECT_EQ(all(nx_call_function_1(outer, nx_obj_new_list(2, items))), "4 5 None ");
    // Values sent and exceptions thrown go to the delegate.
    nx_obj_t g = nx_call_function_1(outer, nx_call_function_0(catching(1)));
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(method(g, "throw", {NX_OBJ_FROM_PTR(&nx_type_ValueError)}), "'caught'");
    EXPECT_EQ(next(g), "None");  // the delegate returned None
    // close() closes the delegate too.
    nx_obj_t d = nx_call_function_0(catching(0));
    g = nx_call_function_1(outer, d);
    next(g);
    EXPECT_EQ(method(g, "close", {}), "RuntimeError: generator ignored GeneratorExit");
}

TEST_F(Generators, ReentryAndStopIterationInside) {
    // def g(box): yield next(box[0])  -- resumes itself while running.
    nx_obj_t f = gen_fun(1, 1, 0, [](emit_t *e) {
        E(load_const_obj, NX_OBJ_FROM_PTR(&nx_builtin_next_obj));
        LOADF(0);
        INT(0);
        E(subscr, NX_EMIT_SUBSCR_LOAD);
        E(call_function, 1, 0, 0);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(return_value);
    });
    nx_obj_t box = nx_obj_new_list(0, NULL);
    nx_obj_t g = nx_call_function_1(f, box);
    nx_obj_list_append(box, g);
    EXPECT_EQ(next(g), "ValueError: generator already executing");
    EXPECT_EQ(next(g), "StopIteration: ");
    // def h(): raise StopIteration; yield
    nx_obj_t h = gen_fun(0, 0, 0, [](emit_t *e) {
        E(load_const_obj, NX_OBJ_FROM_PTR(&nx_type_StopIteration));
        E(raise_varargs, 1);
        NONE();
        E(yield, NX_EMIT_YIELD_VALUE);
        E(return_value);
    });
    nx_obj_t hg = nx_call_function_0(h);
    nx_obj_t exc = nx_test_catch_call([&] { nx_iternext(hg); });
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: generator raised StopIteration");
    EXPECT_TRUE(nx_test_exc_is(nx_obj_exception_get_native(exc)->cause, &nx_type_StopIteration));
}

TEST_F(Generators, GeneratorExitInstanceSurvivesCollection) {
    // Closing a generator at a yield inside a line-numbered body puts a
    // traceback entry (heap memory) into the one GeneratorExit instance.
    nx_obj_t f = gen_fun(0, 0, 0, [](emit_t *e) {
        E(set_source_line, 3);
        INT(1);
        E(yield, NX_EMIT_YIELD_VALUE);
        E(return_value);
    });
    nx_obj_t g = nx_call_function_0(f);
    next(g);
    EXPECT_EQ(method(g, "close", {}), "None");
    nx_obj_exception_t *ge = NX_STATE_VM(nx_generator_exit_obj);
    ASSERT_NE(ge, nullptr);
    size_t n, *tb;
    nx_obj_exception_get_traceback(NX_OBJ_FROM_PTR(ge), &n, &tb);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(tb[1], 3u);
    gc_collect();
    // Still allocated after the collection: reachable from the state record.
    EXPECT_GT(gc_nbytes(ge), 0u);
    EXPECT_GT(gc_nbytes(tb), 0u);
    nx_obj_t g2 = nx_call_function_0(f);
    next(g2);
    EXPECT_EQ(method(g2, "close", {}), "None");
    EXPECT_EQ(NX_STATE_VM(nx_generator_exit_obj), ge);  // the same instance, reset
    nx_obj_exception_get_traceback(NX_OBJ_FROM_PTR(ge), &n, &tb);
    EXPECT_EQ(n, 3u);
}

TEST_F(Generators, Coroutines) {
    BcScopeSpec s;
    s.name = "co";
    s.scope_flags = NX_SCOPE_FLAG_GENERATOR | NX_SCOPE_FLAG_ASYNC;
    BcAsm a;
    bc_asm_init(&a);
    scope_t *sc = bc_asm_scope(&a, s, [](emit_t *e) {
        INT(5);
        E(return_value);
    });
    bc_asm_finish(&a);
    nx_obj_t f = bc_asm_function(&a, sc);
    EXPECT_TRUE(nx_obj_is_exact_type(f, &nx_type_coro_wrap));
    nx_obj_t c = nx_call_function_0(f);
    EXPECT_TRUE(nx_obj_is_exact_type(c, &nx_type_coro_instance));
    EXPECT_EQ(nx_test_print(c).substr(0, 23), "<coroutine object 'co' ");
    EXPECT_EQ(method(c, "__await__", {}), nx_test_print(c, PRINT_REPR));
    EXPECT_EQ(method(c, "send", {nx_const_none}), "StopIteration: 5");
}

}  // namespace
