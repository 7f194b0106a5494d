// Bytecode functions: argument binding with defaults, keyword-only
// parameters, *args and **kwargs and every binding error; closures, cells,
// bound methods, function attributes.
#include <string>
#include <vector>

#include "bc_asm.h"
#include "py/objtuple.h"

namespace {

// Builds small bytecode functions straight from emitter calls, calls them, and compares the
// printed result or exception text with what is expected. For the binding tests, a signature
// becomes a function that returns its own parameters as a tuple, so one string shows where each
// argument landed. One such function serves a whole table of calls, and each outcome is reduced to
// text. The closure and recursion tests assemble their bodies by hand, in a fixed order:
// initialise the assembler, add the scopes, finish, then take the function object.
class Functions : public NxHeapTest {};

nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

// A function whose body returns the tuple of its parameters in local order.
struct Sig {
    // The length less n_pos is the number of keyword-only parameters, so n_pos must not exceed it:
    // {"a", "d", "c"} with n_pos 1 makes d and c keyword-only.
    std::vector<const char *> names;  // positional then keyword-only, in local order
    uint16_t n_pos;
    bool varargs, varkw;
    // These belong to the last positional parameters: {2} for a and b means b=2. At most eight fit
    // the buffer in make().
    std::vector<nx_int_t> pos_defaults;
    // Matched by name, so the order here need not follow the order of the locals.
    std::vector<std::pair<const char *, nx_int_t>> kw_defaults;
};

// Lays out the locals as named parameters, then the *args tuple, then the **kw dict, and emits a
// body that packs them all. The expected tuples in the tests follow this layout.
nx_obj_t make(const Sig &sig) {
    BcScopeSpec spec;
    spec.num_pos_args = sig.n_pos;
    spec.num_kwonly_args = (uint16_t)(sig.names.size() - sig.n_pos);
    spec.num_def_pos_args = (uint16_t)sig.pos_defaults.size();
    uint16_t n = (uint16_t)sig.names.size();
    for (uint16_t i = 0; i < n; ++i) {
        spec.ids.push_back({sig.names[i], ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, i});
    }
    if (sig.varargs) {
        // The slot is the old value of n, which is then raised. With three names and both star
        // parameters, args takes slot 3, kw slot 4, and n ends at 5.
        spec.ids.push_back({"args", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM, n++});
        spec.scope_flags |= NX_SCOPE_FLAG_VARARGS;
    }
    if (sig.varkw) {
        spec.ids.push_back({"kw", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM, n++});
        spec.scope_flags |= NX_SCOPE_FLAG_VARKEYWORDS;
    }
    // Must be set under the same condition as the keyword default dict is built further down.
    // Positional defaults are announced by their count instead.
    if (!sig.kw_defaults.empty()) {
        spec.scope_flags |= NX_SCOPE_FLAG_DEFKWARGS;
    }
    // Read only after the star parameters have been added. The body below captures n by value, so
    // it too needs the final count.
    spec.num_locals = n;
    BcAsm a;
    bc_asm_init(&a);
    scope_t *s = bc_asm_scope(&a, spec, [n](emit_t *e) {
        for (uint16_t i = 0; i < n; ++i) {
            // Each load passes the same name; the slot number i is what selects the local.
            nx_emit_bc_load_local(e, bc_q("x"), i, NX_EMIT_IDOP_LOCAL_FAST);
        }
        nx_emit_bc_build(e, n, NX_EMIT_BUILD_TUPLE);
        nx_emit_bc_return_value(e);
    });
    bc_asm_finish(&a);
    // Slot 0 holds the tuple of positional defaults, slot 1 the dict of keyword defaults; a null
    // entry means there are none of that kind.
    nx_obj_t def_args[2] = {NX_OBJ_NULL, NX_OBJ_NULL};
    if (!sig.pos_defaults.empty()) {
        nx_obj_t items[8];
        for (size_t i = 0; i < sig.pos_defaults.size(); ++i) {
            items[i] = I(sig.pos_defaults[i]);
        }
        def_args[0] = nx_obj_new_tuple(sig.pos_defaults.size(), items);
    }
    if (!sig.kw_defaults.empty()) {
        def_args[1] = nx_obj_new_dict(0);
        for (auto &kv : sig.kw_defaults) {
            nx_obj_dict_store(def_args[1], NX_OBJ_NEW_QSTR(bc_q(kv.first)), I(kv.second));
        }
    }
    bool any = def_args[0] != NX_OBJ_NULL || def_args[1] != NX_OBJ_NULL;
    // With no defaults of either kind the whole array is replaced by NULL, not passed as two null
    // entries.
    return nx_make_function_from_proto_fun(s->raw_code, a.context, any ? def_args : NULL);
}

struct Call {
    std::vector<nx_int_t> pos;
    // A list of pairs rather than a map, so a call can pass the same keyword twice and in a chosen
    // order.
    std::vector<std::pair<const char *, nx_int_t>> kw;
    // Either the repr of the returned tuple or the exception as "Type: message".
    const char *expect;
};

std::string run(nx_obj_t f, const Call &c) {
    // Positional values come first, then each keyword as a name and value pair. One positional
    // with c=2 and d=3 gives 1, 'c', 2, 'd', 3. Positionals plus twice the keywords must not
    // exceed 24.
    nx_obj_t args[24];
    size_t n = 0;
    for (nx_int_t v : c.pos) {
        args[n++] = I(v);
    }
    for (auto &kv : c.kw) {
        args[n++] = NX_OBJ_NEW_QSTR(bc_q(kv.first));
        args[n++] = I(kv.second);
    }
    nx_obj_t result = NX_OBJ_NULL;
    nx_obj_t exc = nx_test_catch_call([&] { result = nx_call_function_n_kw(f, c.pos.size(), c.kw.size(), args); });
    // The exception is tested first because result is still null when the call raised.
    return exc != NX_OBJ_NULL ? nx_test_exc_text(exc) : nx_test_print(result, PRINT_REPR);
}

void check(const Sig &sig, std::initializer_list<Call> calls) {
    // The function is built once, so a call that altered its stored defaults would show up in the
    // calls after it.
    nx_obj_t f = make(sig);
    for (const Call &c : calls) {
        EXPECT_EQ(run(f, c), c.expect) << sig.names.size() << " names, call with " << c.pos.size() << " positional";
    }
}

// Without keywords, a count error names the limit that was broken: with one default of two
// parameters, too few reports 1 and too many reports 2. Once keywords are passed, a gap is
// reported by its zero-based position.
TEST_F(Functions, PositionalParametersAndDefaults) {
    // def f(a, b=2)
    check({{"a", "b"}, 2, false, false, {2}, {}},
          {
              {{}, {}, "TypeError: function takes 1 positional arguments but 0 were given"},
              {{1}, {}, "(1, 2)"},
              {{1, 3}, {}, "(1, 3)"},
              {{1, 2, 3}, {}, "TypeError: function takes 2 positional arguments but 3 were given"},
              {{}, {{"b", 5}, {"a", 1}}, "(1, 5)"},
              {{}, {{"b", 5}}, "TypeError: function missing required positional argument #0"},
              {{1}, {{"a", 2}}, "TypeError: function got multiple values for argument 'a'"},
              {{1}, {{"c", 3}}, "TypeError: unexpected keyword argument 'c'"},
          });
    // def f(a, b): the first gap from the end is reported.
    check({{"a", "b"}, 2, false, false, {}, {}},
          {
              {{}, {{"b", 1}}, "TypeError: function missing required positional argument #0"},
              {{}, {{"a", 1}}, "TypeError: function missing required positional argument #1"},
              {{}, {{"x", 1}}, "TypeError: unexpected keyword argument 'x'"},
              {{1, 2, 3}, {}, "TypeError: function takes 2 positional arguments but 3 were given"},
          });
    // def f(): no arguments at all.
    check({{}, 0, false, false, {}, {}},
          {{{}, {}, "()"}, {{1}, {}, "TypeError: function takes 0 positional arguments but 1 were given"}});
}

// In the largest signature, call (1, 2, 3, c=4, z=5) gives a=1, d=1 from its default and c=4; 2
// and 3 overflow into the star tuple and z into the dict.
TEST_F(Functions, StarArgsAndKeywordOnly) {
    // def f(a, *args)
    check({{"a"}, 1, true, false, {}, {}},
          {
              {{1, 2, 3}, {}, "(1, (2, 3))"},
              {{1}, {}, "(1, ())"},
              {{}, {}, "TypeError: function takes 1 positional arguments but 0 were given"},
              {{1, 2}, {{"a", 1}}, "TypeError: function got multiple values for argument 'a'"},
          });
    // def f(*, k)
    check({{"k"}, 0, false, false, {}, {}},
          {
              {{}, {}, "TypeError: function missing keyword-only argument"},
              {{}, {{"x", 1}}, "TypeError: unexpected keyword argument 'x'"},
              {{}, {{"k", 3}}, "(3,)"},
              {{1}, {}, "TypeError: function takes 0 positional arguments but 1 were given"},
          });
    // def f(*, k=5)
    check({{"k"}, 0, false, false, {}, {{"k", 5}}}, {{{}, {}, "(5,)"}, {{}, {{"k", 1}}, "(1,)"}});
    // def f(a, *b, c, d=1, **e): locals a, d, c, b, e.
    check({{"a", "d", "c"}, 1, true, true, {}, {{"d", 1}}},
          {
              {{1, 2, 3}, {{"c", 4}, {"z", 5}}, "(1, 1, 4, (2, 3), {'z': 5})"},
              {{1}, {}, "TypeError: function missing required keyword argument 'c'"},
              {{1}, {{"c", 2}, {"d", 3}}, "(1, 3, 2, (), {})"},
              {{}, {{"c", 2}}, "TypeError: function missing required positional argument #0"},
          });
}

// A repeated keyword is an error even when it matches no parameter and would only be collected in
// the dict.
TEST_F(Functions, DoubleStarKeywords) {
    // def f(**kw)
    check({{}, 0, false, true, {}, {}},
          {
              {{}, {{"a", 1}}, "({'a': 1},)"},
              {{}, {}, "({},)"},
              {{1}, {}, "TypeError: function takes 0 positional arguments but 1 were given"},
              {{}, {{"a", 1}, {"a", 2}}, "TypeError: function got multiple values for argument 'a'"},
          });
    // def f(a, **kw): a named argument binds the parameter, the rest go to kw.
    check({{"a"}, 1, false, true, {}, {}}, {{{}, {{"a", 1}, {"q", 2}}, "(1, {'q': 2})"}});
}

TEST_F(Functions, ClosuresAndCells) {
    // def outer(a): def inner(b): return a + b; return inner
    BcAsm a;
    bc_asm_init(&a);
    BcScopeSpec in;
    in.name = "inner";
    // The closure puts its cell in front of the caller's arguments, so the free variable counts as
    // a positional parameter.
    in.num_pos_args = 2;  // the free variable a (local 0) and b
    in.num_locals = 2;
    in.ids = {{"a", ID_INFO_KIND_FREE, 0, 0}, {"b", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 1}};
    // This scope has to exist before the outer one, whose body refers to it when making the
    // closure.
    scope_t *inner = bc_asm_scope(&a, in, [](emit_t *e) {
        // Slot 0 holds a cell, so the load goes through it to reach the value.
        nx_emit_bc_load_local(e, bc_q("a"), 0, NX_EMIT_IDOP_LOCAL_DEREF);
        nx_emit_bc_load_local(e, bc_q("b"), 1, NX_EMIT_IDOP_LOCAL_FAST);
        nx_emit_bc_binary_op(e, NX_BINARY_OP_ADD);
        nx_emit_bc_return_value(e);
    });
    BcScopeSpec out;
    out.name = "outer";
    out.num_pos_args = 1;
    out.num_locals = 1;
    out.ids = {{"a", ID_INFO_KIND_CELL, ID_FLAG_IS_PARAM, 0}};
    scope_t *outer = bc_asm_scope(&a, out, [inner](emit_t *e) {
        nx_emit_bc_load_local(e, bc_q("a"), 0, NX_EMIT_IDOP_LOCAL_FAST);  // the cell itself
        // The 1 counts the cells taken from the stack. A dereferencing load above would have
        // pushed the value 10 instead of its cell.
        nx_emit_bc_make_closure(e, inner, 1, 0, 0);
        nx_emit_bc_return_value(e);
    });
    bc_asm_finish(&a);
    nx_obj_t f = bc_asm_function(&a, outer);
    nx_obj_t g = nx_call_function_1(f, I(10));
    EXPECT_TRUE(nx_obj_is_exact_type(g, &nx_type_closure));
    EXPECT_EQ(nx_test_print(nx_call_function_1(g, I(5))), "15");
    nx_obj_t kw[2] = {NX_OBJ_NEW_QSTR(bc_q("b")), I(7)};
    EXPECT_EQ(nx_test_print(nx_call_function_n_kw(g, 0, 1, kw)), "17");
    // The free variable's slot has no name: it cannot be bound by keyword.
    nx_obj_t kw2[4] = {NX_OBJ_NEW_QSTR(bc_q("a")), I(7), NX_OBJ_NEW_QSTR(bc_q("b")), I(1)};
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_n_kw(g, 0, 2, kw2); }),
              "TypeError: unexpected keyword argument 'a'");
    // Many arguments take the value-stack path of the closure call.
    EXPECT_EQ(nx_test_exc_of([&] {
                  nx_obj_t args[6] = {I(1), I(2), I(3), I(4), I(5), I(6)};
                  // Six arguments plus the cell make the 7 in the message.
                  nx_call_function_n_kw(g, 6, 0, args);
              }),
              "TypeError: function takes 2 positional arguments but 7 were given");
    // Only the 16-character prefix is compared, as the rest of the text varies.
    EXPECT_EQ(nx_test_print(g).substr(0, 16), "<function inner ");
    EXPECT_EQ(nx_test_print(nx_load_attr(g, NX_QSTR___name__)), "inner");
    // Two closures from one call share the cell; each call has its own.
    nx_obj_t g2 = nx_call_function_1(f, I(100));
    EXPECT_EQ(nx_test_print(nx_call_function_1(g2, I(1))), "101");
    // Still 10 + 1 after the second call of outer stored 100 in a cell of its own.
    EXPECT_EQ(nx_test_print(nx_call_function_1(g, I(1))), "11");
}

TEST_F(Functions, BoundMethodsAndAttributes) {
    nx_obj_t f = make({{"self", "x"}, 2, false, false, {}, {}});
    nx_obj_t m = nx_obj_new_bound_meth(f, I(1));
    // The bound object 1 is inserted before the argument, filling self and leaving x for the
    // caller, by position or by keyword.
    EXPECT_EQ(nx_test_print(nx_call_function_1(m, I(2)), PRINT_REPR), "(1, 2)");
    nx_obj_t kw[2] = {NX_OBJ_NEW_QSTR(bc_q("x")), I(3)};
    EXPECT_EQ(nx_test_print(nx_call_function_n_kw(m, 0, 1, kw), PRINT_REPR), "(1, 3)");
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_0(f); }),
              "TypeError: function takes 2 positional arguments but 0 were given");
    // make() sets no name, so this is the default name of the scope spec.
    EXPECT_EQ(nx_test_print(nx_load_attr(f, NX_QSTR___name__)), "f");
    EXPECT_TRUE(nx_obj_is_exact_type(nx_load_attr(f, NX_QSTR___globals__), &nx_type_dict));
    std::string p = nx_test_print(f);
    EXPECT_EQ(p.substr(0, 15), "<function f at ");
    EXPECT_TRUE(nx_obj_is_callable(f));
    EXPECT_EQ(nx_test_exc_of([&] { nx_load_attr(f, bc_q("nope")); }),
              "AttributeError: 'function' object has no attribute 'nope'");
}

TEST_F(Functions, DeepRecursionIsCaught) {
    // def f(n): return f(n) -- through a global; ends in a RuntimeError, not a crash.
    BcAsm a;
    bc_asm_init(&a);
    BcScopeSpec spec;
    spec.num_pos_args = 1;
    spec.num_locals = 1;
    spec.ids = {{"n", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 0}};
    scope_t *s = bc_asm_scope(&a, spec, [](emit_t *e) {
        nx_emit_bc_load_global(e, bc_q("f"), NX_EMIT_IDOP_GLOBAL_GLOBAL);
        // n is passed on unchanged, so nothing in the body ends the recursion.
        nx_emit_bc_load_local(e, bc_q("n"), 0, NX_EMIT_IDOP_LOCAL_FAST);
        nx_emit_bc_call_function(e, 1, 0, 0);
        nx_emit_bc_return_value(e);
    });
    bc_asm_finish(&a);
    nx_obj_t f = bc_asm_function(&a, s);
    // The body looks f up by name at run time, so it must be in the module's globals before the
    // first call.
    nx_obj_dict_store(NX_OBJ_FROM_PTR(a.context->module.globals), NX_OBJ_NEW_QSTR(bc_q("f")), f);
    nx_obj_t exc = nx_test_catch_call([&] { nx_call_function_1(f, I(0)); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_RuntimeError)) << nx_test_exc_text(exc);
    // The value stack is whole again afterwards.
    EXPECT_EQ(nx_test_print(nx_call_function_1(make({{"x"}, 1, false, false, {}, {}}), I(4)), PRINT_REPR), "(4,)");
}

}  // namespace
