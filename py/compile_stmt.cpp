// Code generation for statements: if/while/for (with the range form),
// break/continue, return, raise, assert, try/except/finally, with, async
// for/with and imports. Exception-block nesting is tracked here.
#include "py/compile_internal.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Exception blocks -------------------------------------------------------------------

static void compile_increase_except_level(compiler_t *comp, nx_uint_t label, int kind) {
    // The block is emitted before the level goes up. Calls pair with
    // compile_decrease_except_level, which the caller makes after the handler code at this label.
    EMIT_ARG(setup_block, label, kind);
    comp->cur_except_level++;
    // exc_stack_size is the scope's high-water mark and never shrinks here. Two nested blocks
    // followed by a single one leave it at 2 or more.
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

// Call it once the handler's code is emitted, since the end_finally it adds closes that code.
// Until then, a break or continue inside the handler still counts this block as one to unwind.
static void compile_decrease_except_level(compiler_t *comp) {
    NX_ASSERT(comp->cur_except_level > 0);
    comp->cur_except_level--;
    EMIT(end_finally);
}

// ---- Loops ----------------------------------------------------------------------------------

typedef struct _loop_state_t {
    // May carry NX_EMIT_BREAK_FROM_FOR as well as the label number, as compile_for_stmt sets it.
    uint16_t break_label;
    uint16_t continue_label;
    // The exception level at the loop's entry; break and continue unwind down to it.
    uint16_t break_continue_except_level;
} loop_state_t;

// The enclosing loop's state is returned by value, so nested loops keep theirs in the C frames of
// their compile functions. Each caller must hand it back to compile_loop_end, and does so before
// compiling the else clause: a break there belongs to the outer loop.
static loop_state_t compile_loop_begin(compiler_t *comp, nx_uint_t break_label, nx_uint_t continue_label) {
    loop_state_t old = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = (uint16_t)break_label;
    comp->continue_label = (uint16_t)continue_label;
    // Must be read before the loop opens blocks of its own, so that only blocks opened inside the
    // loop are unwound.
    comp->break_continue_except_level = comp->cur_except_level;
    return old;
}

static void compile_loop_end(compiler_t *comp, const loop_state_t *old) {
    comp->break_label = old->break_label;
    comp->continue_label = old->continue_label;
    comp->break_continue_except_level = old->break_continue_except_level;
}

void compile_break_cont_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    uint16_t label =
        NX_PARSE_NODE_STRUCT_KIND(pns) == RULE_break_stmt ? comp->break_label : comp->continue_label;
    // Labels hold INVALID_LABEL where no loop encloses the statement.
    if (label == INVALID_LABEL) {
        compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The second argument is the number of exception blocks to leave. In a loop entered at level
    // 1, a break inside one more try is compiled at level 2 and passes 1; directly in the loop
    // body it passes 0.
    EMIT_ARG(unwind_jump, label, comp->cur_except_level - comp->break_continue_except_level);
}

// The body comes first and the test last, so each round takes one conditional jump. A constantly
// false condition drops the body and the test but still compiles the else clause, which runs when
// the loop ends without a break.
void compile_while_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_uint_t l_break = comp_next_label(comp);
    nx_uint_t l_continue = comp_next_label(comp);
    loop_state_t old = compile_loop_begin(comp, l_break, l_continue);
    nx_parse_node_t pn_cond = pns->nodes[0];
    if (!nx_parse_node_is_const_false(pn_cond)) {
        nx_uint_t l_top = comp_next_label(comp);
        // A constantly true condition needs no test before the first round, so control falls
        // straight into the body.
        if (!nx_parse_node_is_const_true(pn_cond)) {
            EMIT_ARG(jump, l_continue);  // the test sits at the bottom
        }
        EMIT_ARG(label_assign, l_top);
        compile_node(comp, pns->nodes[1]);
        // Placed before the test, so a continue checks the condition again rather than restarting
        // the body directly.
        EMIT_ARG(label_assign, l_continue);
        c_if_cond(comp, pn_cond, true, l_top);
    }
    compile_loop_end(comp, &old);
    compile_node(comp, pns->nodes[2]);
    // Lies after the else clause, so a break skips it.
    EMIT_ARG(label_assign, l_break);
}

// range()'s conversion of one argument, so that the loop form accepts and
// rejects exactly what range() does.
static nx_obj_t compile_range_arg(nx_obj_t arg) {
    // Runs at run time, called by the code compile_range_value emits. A value that has no integer
    // conversion fails here, before the loop starts.
    return nx_obj_new_int(nx_obj_get_int(arg));
}
static NX_DEFINE_CONST_FUN_OBJ_1(compile_range_arg_obj, compile_range_arg);

static void compile_range_value(compiler_t *comp, nx_parse_node_t pn) {
    // A small-integer constant is already what the conversion would give, so the call is left out.
    if (NX_PARSE_NODE_IS_SMALL_INT(pn)) {
        compile_node(comp, pn);
        return;
    }
    // The callee has to be on the stack before its argument, hence the load ahead of the
    // expression.
    compile_load_builtin_obj(comp, &compile_range_arg_obj);
    compile_node(comp, pn);
    EMIT_ARG(call_function, 1, 0, 0);
}

// for name in range(...) without a range object: start, end and step kept
// on the stack (a constant end is pushed where it is compared).
static void compile_for_stmt_range(compiler_t *comp, nx_parse_node_struct_t *pns, nx_parse_node_t pn_start,
                                   nx_parse_node_t pn_end, nx_parse_node_t pn_step) {
    // The counter lives on the stack, apart from the loop variable, so assigning to the variable
    // in the body does not change the number of rounds. For range(2, 7, 3) the counter goes 2, 5,
    // 8: the body runs for 2 and 5, and 8 < 7 fails.
    nx_uint_t l_break = comp_next_label(comp);
    nx_uint_t l_continue = comp_next_label(comp);
    nx_uint_t l_top = comp_next_label(comp);
    nx_uint_t l_entry = comp_next_label(comp);
    nx_uint_t l_end = comp_next_label(comp);
    loop_state_t old = compile_loop_begin(comp, l_break, l_continue);

    // An end that is not a constant is evaluated once and kept below the counter; evaluating it at
    // each test would repeat its side effects.
    bool end_on_stack = !NX_PARSE_NODE_IS_SMALL_INT(pn_end);
    // Start before end, as range() evaluates its arguments.
    compile_range_value(comp, pn_start);
    if (end_on_stack) {
        compile_range_value(comp, pn_end);
        // The stack goes from (start, end) to (end, start), leaving the counter on top for the
        // dup_top and the addition in the loop.
        EMIT(rot_two);
    }
    // The test comes before the first round, so an empty range such as range(0) never assigns the
    // loop variable.
    EMIT_ARG(jump, l_entry);
    EMIT_ARG(label_assign, l_top);
    // The assignment uses up the copy; the counter itself stays for the next step.
    EMIT(dup_top);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    // A continue lands on the increment. Landing on the test instead would repeat the same value
    // for ever.
    EMIT_ARG(label_assign, l_continue);
    compile_node(comp, pn_step);
    EMIT_ARG(binary_op, NX_BINARY_OP_INPLACE_ADD);
    EMIT_ARG(label_assign, l_entry);
    if (end_on_stack) {
        // Copies (end, counter) and swaps the copies, so the comparison sees the counter on the
        // left and the end on the right, with the originals still below.
        EMIT(dup_top_two);
        EMIT(rot_two);
    } else {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    }
    // A positive step runs while counter < end, a negative one while counter > end. The direction
    // is fixed at compile time, which is why the step must be a constant; the caller has already
    // ruled out zero.
    EMIT_ARG(binary_op, NX_PARSE_NODE_LEAF_SMALL_INT(pn_step) > 0 ? NX_BINARY_OP_LESS : NX_BINARY_OP_MORE);
    EMIT_ARG(pop_jump_if, true, l_top);
    compile_loop_end(comp, &old);

    // Values the loop still holds when it ends: the counter, plus the end when that is not a
    // constant.
    nx_int_t n_stack = end_on_stack ? 2 : 1;
    nx_parse_node_t pn_else = pns->nodes[3];
    // With an else clause the loop's values are dropped before it runs, and its code then jumps
    // over the pops at l_break. Without one, the normal exit falls into those same pops.
    if (!NX_PARSE_NODE_IS_NULL(pn_else)) {
        for (nx_int_t i = 0; i < n_stack; i++) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        EMIT_ARG(jump, l_end);
        // A break arrives at l_break with the loop's values still on the stack, whereas the else
        // path has dropped them. The emitter's depth count is raised again to match the break
        // path.
        EMIT_ARG(adjust_stack_size, n_stack);
    }
    EMIT_ARG(label_assign, l_break);
    for (nx_int_t i = 0; i < n_stack; i++) {
        EMIT(pop_top);
    }
    if (!NX_PARSE_NODE_IS_NULL(pn_else)) {
        EMIT_ARG(label_assign, l_end);
    }
}

// The loop form applies to `for name in range(a[, b[, k]])` with plain
// arguments and a non-zero small-integer constant step.
static bool compile_for_stmt_try_range(compiler_t *comp, nx_parse_node_struct_t *pns) {
    if (!NX_PARSE_NODE_IS_ID(pns->nodes[0]) || !NX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_atom_expr_normal)) {
        return false;
    }
    nx_parse_node_struct_t *pns_it = pn_struct(pns->nodes[1]);
    if (!NX_PARSE_NODE_IS_ID(pns_it->nodes[0]) || NX_PARSE_NODE_LEAF_ARG(pns_it->nodes[0]) != NX_QSTR_range ||
        !NX_PARSE_NODE_IS_STRUCT_KIND(pns_it->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    nx_parse_node_t pn_args = pn_struct(pns_it->nodes[1])->nodes[0];
    nx_parse_node_t *args;
    size_t n = nx_parse_node_extract_list(&pn_args, RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if (NX_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_arglist_star) ||
            NX_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_arglist_dbl_star) ||
            NX_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_argument)) {
            return false;
        }
    }
    nx_parse_node_t pn_start = nx_parse_node_new_small_int(0);
    nx_parse_node_t pn_end = args[0];
    nx_parse_node_t pn_step = nx_parse_node_new_small_int(1);
    if (n >= 2) {
        pn_start = args[0];
        pn_end = args[1];
    }
    if (n == 3) {
        pn_step = args[2];
        if (!NX_PARSE_NODE_IS_SMALL_INT(pn_step) || NX_PARSE_NODE_LEAF_SMALL_INT(pn_step) == 0) {
            return false;
        }
    }
    // The loop form converts other arguments with a firmware function, which
    // a compiled-module file cannot refer to.
    if (comp->emit_common.for_file && (!NX_PARSE_NODE_IS_SMALL_INT(pn_start) || !NX_PARSE_NODE_IS_SMALL_INT(pn_end))) {
        return false;
    }
    compile_for_stmt_range(comp, pns, pn_start, pn_end, pn_step);
    return true;
}

void compile_for_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    if (compile_for_stmt_try_range(comp, pns)) {
        return;
    }
    nx_uint_t l_break = comp_next_label(comp);
    nx_uint_t l_continue = comp_next_label(comp);
    nx_uint_t l_end = comp_next_label(comp);
    // The flag tells unwind_jump that the break leaves a for loop whose iterator is on the stack.
    // Nothing at l_break drops the iterator, unlike in the range and async forms. A continue
    // carries no flag, as the iterator is still needed.
    loop_state_t old = compile_loop_begin(comp, l_break | NX_EMIT_BREAK_FROM_FOR, l_continue);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(get_iter, true);
    EMIT_ARG(label_assign, l_continue);
    // Exhaustion jumps to l_end, then the else clause runs; a break goes to l_break, past both.
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, l_continue);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
    compile_loop_end(comp, &old);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l_break);
}

// ---- if -------------------------------------------------------------------------------------

// One condition and body of an if/elif chain; true when the condition is
// constantly true (the chain ends there).
static bool compile_if_branch(compiler_t *comp, nx_parse_node_t pn_cond, nx_parse_node_t pn_body, bool more,
                              nx_uint_t l_end) {
    // Nothing is emitted for a branch that cannot run, and the chain goes on with the next elif or
    // the else.
    if (nx_parse_node_is_const_false(pn_cond)) {
        return false;
    }
    nx_uint_t l_fail = comp_next_label(comp);
    c_if_cond(comp, pn_cond, false, l_fail);
    compile_node(comp, pn_body);
    // No later branch can be reached, so neither a jump to l_end nor the failure label is needed.
    if (nx_parse_node_is_const_true(pn_cond)) {
        return true;
    }
    // The last branch falls through to l_end by itself. In `if a: ... elif b: ...` without an
    // else, only the first body ends with a jump.
    if (more) {
        EMIT_ARG(jump, l_end);
    }
    EMIT_ARG(label_assign, l_fail);
    return false;
}

void compile_if_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_uint_t l_end = comp_next_label(comp);
    nx_parse_node_t *elifs;
    size_t n_elif = nx_parse_node_extract_list(&pns->nodes[2], RULE_if_stmt_elif_list, &elifs);
    nx_parse_node_t pn_else = pns->nodes[3];
    bool done = compile_if_branch(comp, pns->nodes[0], pns->nodes[1], n_elif > 0 || !NX_PARSE_NODE_IS_NULL(pn_else),
                                  l_end);
    // Stops at the first constantly true condition; the remaining elifs and the else are then not
    // compiled.
    for (size_t i = 0; i < n_elif && !done; i++) {
        nx_parse_node_struct_t *pns_elif = pn_struct(elifs[i]);
        done = compile_if_branch(comp, pns_elif->nodes[0], pns_elif->nodes[1],
                                 i + 1 < n_elif || !NX_PARSE_NODE_IS_NULL(pn_else), l_end);
    }
    if (!done) {
        compile_node(comp, pn_else);
    }
    EMIT_ARG(label_assign, l_end);
}

// ---- Simple statements --------------------------------------------------------------------

void compile_return_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    // Module and class bodies have other scope kinds and are rejected here.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (NX_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

void compile_yield_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // A yield leaves the value sent in by the caller on the stack; as a statement nobody uses it.
    EMIT(pop_top);
}

void compile_raise_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t pn = pns->nodes[0];
    // The argument of raise_varargs is the number of values pushed: 0 for a bare raise, 1 for
    // `raise E`, 2 for `raise E from C`, with E pushed before C.
    if (NX_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(raise_varargs, 0);
    } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_raise_stmt_arg)) {
        compile_node(comp, pn_struct(pn)->nodes[0]);
        compile_node(comp, pn_struct(pn)->nodes[1]);
        EMIT_ARG(raise_varargs, 2);
    } else {
        compile_node(comp, pn);
        EMIT_ARG(raise_varargs, 1);
    }
}

void compile_assert_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    // With optimisation on, the whole statement vanishes, including any side effects of the
    // condition and the message.
    if (NX_STATE_VM(nx_optimise_value) != 0) {
        return;
    }
    nx_uint_t l_ok = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_ok);
    compile_load_builtin_obj(comp, &nx_type_AssertionError);
    // The message is evaluated only after the condition has failed. With a message an
    // AssertionError instance is raised, without one the class itself.
    if (!NX_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(call_function, 1, 0, 0);
    }
    EMIT_ARG(raise_varargs, 1);
    EMIT_ARG(label_assign, l_ok);
}

// ---- try ----------------------------------------------------------------------------------------

static void compile_try_except(compiler_t *comp, nx_parse_node_t pn_body, size_t n_except,
                               nx_parse_node_t *excepts, nx_parse_node_t pn_else) {
    // One block level covers the body and all the clauses. Normal completion jumps to l_success
    // and runs the else clause; a handled exception jumps to l_end and skips it.
    nx_uint_t l_handler = comp_next_label(comp);
    nx_uint_t l_success = comp_next_label(comp);
    nx_uint_t l_end = comp_next_label(comp);

    compile_increase_except_level(comp, l_handler, NX_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    EMIT_ARG(pop_except_jump, l_success);

    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);
    for (size_t i = 0; i < n_except; i++) {
        NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(excepts[i], RULE_try_stmt_except));
        nx_parse_node_struct_t *pns_except = pn_struct(excepts[i]);
        nx_parse_node_t pn_type = pns_except->nodes[0];
        nx_parse_node_t pn_name = NX_PARSE_NODE_NULL;
        if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_type, RULE_try_stmt_as_name)) {
            pn_name = pn_struct(pn_type)->nodes[1];
            pn_type = pn_struct(pn_type)->nodes[0];
        }
        nx_uint_t l_next = comp_next_label(comp);
        // A bare except has no test, so clauses after it could never run; it is accepted only as
        // the last one.
        if (NX_PARSE_NODE_IS_NULL(pn_type)) {
            if (i + 1 < n_except) {
                compile_syntax_error(comp, excepts[i], NX_ERROR_TEXT("default 'except' must be last"));
                return;
            }
        } else {
            // The match uses up one copy of the exception. The other is needed for the name, or
            // for the next clause's test.
            EMIT(dup_top);
            compile_node(comp, pn_type);
            EMIT_ARG(binary_op, NX_BINARY_OP_EXCEPTION_MATCH);
            EMIT_ARG(pop_jump_if, false, l_next);
        }
        nx_uint_t l_clear = 0;
        qstr name = NX_QSTR_;
        if (!NX_PARSE_NODE_IS_NULL(pn_name)) {
            // The name is cleared however the clause is left.
            name = NX_PARSE_NODE_LEAF_ARG(pn_name);
            // The store takes the exception off the stack, as the pop_top does when there is no
            // name, so both forms enter the clause body at the same depth.
            compile_store_id(comp, name);
            l_clear = comp_next_label(comp);
            compile_increase_except_level(comp, l_clear, NX_EMIT_SETUP_BLOCK_FINALLY);
        } else {
            EMIT(pop_top);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (!NX_PARSE_NODE_IS_NULL(pn_name)) {
            // None is the marker for "nothing pending": after a normal finish, the end_finally
            // below simply continues.
            EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
            EMIT_ARG(label_assign, l_clear);
            // An unwind can arrive with two values where the normal path has one None, so the
            // depth is counted for the larger case.
            EMIT_ARG(adjust_stack_size, 1);
            // The clause may already have deleted the name itself. Storing None first makes sure
            // the delete finds it bound.
            EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            EMIT_ARG(adjust_stack_size, -1);
            compile_decrease_except_level(comp);
        }
        EMIT_ARG(pop_except_jump, l_end);
        EMIT_ARG(label_assign, l_next);
        EMIT_ARG(adjust_stack_size, 1);  // the unmatched exception is still there
    }
    compile_decrease_except_level(comp);  // re-raises an unmatched exception
    EMIT(end_except_handler);
    EMIT_ARG(label_assign, l_success);
    // The block is closed by now, so an exception raised in the else clause is not caught by the
    // clauses above.
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_end);
}

// Except clauses nest inside the finally block, so an exception raised in a clause or in the else
// still runs the finally code. For try/except/finally entered at level 0, the body is compiled at
// level 2.
static void compile_try_finally(compiler_t *comp, nx_parse_node_t pn_body, size_t n_except,
                                nx_parse_node_t *excepts, nx_parse_node_t pn_else, nx_parse_node_t pn_finally) {
    nx_uint_t l_finally = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally, NX_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        NX_ASSERT(NX_PARSE_NODE_IS_NULL(pn_else));
        EMIT_ARG(adjust_stack_size, 3);  // room for an unwind's values
        compile_node(comp, pn_body);
        EMIT_ARG(adjust_stack_size, -3);
    } else {
        compile_try_except(comp, pn_body, n_except, excepts, pn_else);
    }
    // The normal path pushes None and falls into the same finally code that an exception or unwind
    // enters by the label. The end_finally that follows then continues, raises again or resumes
    // the unwind, depending on what it finds.
    EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_finally);
    EMIT_ARG(adjust_stack_size, 1);
    compile_node(comp, pn_finally);
    EMIT_ARG(adjust_stack_size, -1);
    compile_decrease_except_level(comp);
}

void compile_try_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t pn_body = pns->nodes[0];
    nx_parse_node_t pn_rest = pns->nodes[1];
    nx_parse_node_t *excepts;
    // The second node has three shapes: a finally clause alone, except clauses with an else and/or
    // a finally, or just the except clauses.
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pn_body, 0, NULL, NX_PARSE_NODE_NULL, pn_struct(pn_rest)->nodes[0]);
    } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_try_stmt_except_and_more)) {
        nx_parse_node_struct_t *pns_more = pn_struct(pn_rest);
        size_t n = nx_parse_node_extract_list(&pns_more->nodes[0], RULE_try_stmt_except_list, &excepts);
        nx_parse_node_t pn_finally = pns_more->nodes[2];
        if (NX_PARSE_NODE_IS_NULL(pn_finally)) {
            compile_try_except(comp, pn_body, n, excepts, pns_more->nodes[1]);
        } else {
            NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(pn_finally, RULE_try_stmt_finally));
            compile_try_finally(comp, pn_body, n, excepts, pns_more->nodes[1], pn_struct(pn_finally)->nodes[0]);
        }
    } else {
        size_t n = nx_parse_node_extract_list(&pns->nodes[1], RULE_try_stmt_except_list, &excepts);
        compile_try_except(comp, pn_body, n, excepts, NX_PARSE_NODE_NULL);
    }
}

// ---- with ---------------------------------------------------------------------------------------

static void compile_with_stmt_helper(compiler_t *comp, size_t n, nx_parse_node_t *items, nx_parse_node_t pn_body) {
    // The helper recurses once for each item, so a long list of managers could otherwise use up
    // the C stack.
    nx_cstack_check();
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    nx_uint_t l_end = comp_next_label(comp);
    nx_parse_node_t pn_target = NX_PARSE_NODE_NULL;
    nx_parse_node_t pn_expr = items[0];
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_expr, RULE_with_item)) {
        pn_target = pn_struct(pn_expr)->nodes[1];
        pn_expr = pn_struct(pn_expr)->nodes[0];
    }
    // The expression is compiled before the block opens, so an error while evaluating it does not
    // reach this manager's own exit. Errors from the target assignment and the body do.
    compile_node(comp, pn_expr);
    compile_increase_except_level(comp, l_end, NX_EMIT_SETUP_BLOCK_WITH);
    if (NX_PARSE_NODE_IS_NULL(pn_target)) {
        EMIT(pop_top);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    // `with a, b:` compiles as b's with nested in a's, so b is left first and an exception from
    // b's expression or exit still passes through a's cleanup.
    compile_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    // The label goes to with_cleanup because it marks this block's handler; the end_finally from
    // the next call must come after it.
    EMIT_ARG(with_cleanup, l_end);
    compile_decrease_except_level(comp);
}

void compile_with_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t *items;
    size_t n = nx_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// ---- async for / async with ----------------------------------------------------------------------

static void compile_async_for_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_uint_t l_else = comp_next_label(comp);
    nx_uint_t l_handler = comp_next_label(comp);
    nx_uint_t l_success = comp_next_label(comp);
    nx_uint_t l_notstop = comp_next_label(comp);
    nx_uint_t l_break = comp_next_label(comp);
    nx_uint_t l_continue = comp_next_label(comp);

    // The iterator made here stays on the stack for the whole loop. Each round copies it, awaits
    // __anext__ on the copy and stores the result.
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(load_method, NX_QSTR___aiter__, false);
    EMIT_ARG(call_method, 0, 0, 0);

    // Taken before the per-round block opens. The body is compiled after that block is closed, so
    // a break directly in it unwinds no blocks. The break label needs no for-loop flag, since the
    // iterator is popped at l_break.
    loop_state_t old = compile_loop_begin(comp, l_break, l_continue);
    EMIT_ARG(label_assign, l_continue);
    compile_increase_except_level(comp, l_handler, NX_EMIT_SETUP_BLOCK_EXCEPT);
    EMIT(dup_top);
    compile_await_object_method(comp, NX_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    EMIT_ARG(pop_except_jump, l_success);

    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);
    // StopAsyncIteration ends the loop through l_else. Any other exception goes to l_notstop with
    // its original still on the stack, and end_finally raises it again.
    EMIT(dup_top);
    compile_load_builtin_obj(comp, &nx_type_StopAsyncIteration);
    EMIT_ARG(binary_op, NX_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, l_notstop);
    EMIT(pop_top);
    EMIT_ARG(pop_except_jump, l_else);
    EMIT_ARG(label_assign, l_notstop);
    EMIT_ARG(adjust_stack_size, 1);
    compile_decrease_except_level(comp);
    EMIT(end_except_handler);

    EMIT_ARG(label_assign, l_success);
    // The body lies outside the block, so a StopAsyncIteration raised by the body itself is not
    // taken for the end of the loop.
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, l_continue);
    compile_loop_end(comp, &old);

    EMIT_ARG(label_assign, l_else);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l_break);
    EMIT(pop_top);  // the async iterator
}

static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, nx_parse_node_t *items,
                                           nx_parse_node_t pn_body) {
    // Recurses for each manager, as the plain with does.
    nx_cstack_check();
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    nx_uint_t l_finally = comp_next_label(comp);
    nx_uint_t l_no_exc = comp_next_label(comp);
    nx_uint_t l_ret = comp_next_label(comp);
    nx_uint_t l_end = comp_next_label(comp);
    nx_parse_node_t pn_target = NX_PARSE_NODE_NULL;
    nx_parse_node_t pn_expr = items[0];
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_expr, RULE_with_item)) {
        pn_target = pn_struct(pn_expr)->nodes[1];
        pn_expr = pn_struct(pn_expr)->nodes[0];
    }

    // The manager stays on the stack; its __aenter__ result is stored.
    compile_node(comp, pn_expr);
    // The copy is used up by the __aenter__ call; the original is kept for __aexit__.
    EMIT(dup_top);
    compile_await_object_method(comp, NX_QSTR___aenter__);
    if (NX_PARSE_NODE_IS_NULL(pn_target)) {
        EMIT(pop_top);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    compile_increase_except_level(comp, l_finally, NX_EMIT_SETUP_BLOCK_FINALLY);
    EMIT_ARG(adjust_stack_size, 3);
    compile_async_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    EMIT_ARG(adjust_stack_size, -3);

    // Normal exit: (None, manager).
    EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    // The stack is now (None, manager), the order in which l_no_exc expects them.
    EMIT(rot_two);
    EMIT_ARG(jump, l_no_exc);

    // Handler: an exception, or a return/unwind marker.
    EMIT_ARG(label_assign, l_finally);
    // Below the tested copy the stack holds (manager, exception), or (manager, value, marker) for
    // a return or unwind. Only an exception matches BaseException.
    EMIT(dup_top);
    compile_load_builtin_obj(comp, &nx_type_BaseException);
    EMIT_ARG(binary_op, NX_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, l_ret);

    // An exception: __aexit__(type, exc, None); a true result swallows it.
    EMIT(dup_top);
    EMIT(rot_three);
    EMIT(rot_two);
    EMIT_ARG(load_method, NX_QSTR___aexit__, false);
    // load_method leaves (exc, exc, method, self). Two rotations bring the second exc to the top,
    // giving (exc, method, self, exc), from which the three arguments are built.
    EMIT(rot_three);
    EMIT(rot_three);
    EMIT(dup_top);
    EMIT_ARG(attr, NX_QSTR___class__, NX_EMIT_ATTR_LOAD);
    EMIT(rot_two);
    EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    EMIT_ARG(call_method, 3, 0, 0);
    compile_yield_from(comp);
    // A false result leaves exc for end_finally to raise again. A true one replaces it with None,
    // so execution continues after the statement.
    EMIT_ARG(pop_jump_if, false, l_end);
    EMIT(pop_top);
    EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    EMIT_ARG(jump, l_end);
    // The code above ends with one value, while l_ret is entered with three: the manager and the
    // two values of the unwind.
    EMIT_ARG(adjust_stack_size, 2);

    // A return or unwind: bring the manager up, keep the two values below.
    EMIT_ARG(label_assign, l_ret);
    // Each rotation moves the top value below the next two: (manager, value, marker) becomes
    // (marker, manager, value), then (value, marker, manager).
    EMIT(rot_three);
    EMIT(rot_three);
    EMIT_ARG(label_assign, l_no_exc);
    EMIT_ARG(load_method, NX_QSTR___aexit__, false);
    // The normal and unwind paths share this call with three None arguments. Its awaited result is
    // dropped, as there is no exception to swallow.
    EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    EMIT(dup_top);
    EMIT(dup_top);
    EMIT_ARG(call_method, 3, 0, 0);
    compile_yield_from(comp);
    EMIT(pop_top);
    // An unwind leaves two values here and the other paths one; the depth count is brought back to
    // the single value counted at l_end.
    EMIT_ARG(adjust_stack_size, -1);

    EMIT_ARG(label_assign, l_end);
    compile_decrease_except_level(comp);
}

static void compile_async_with_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t *items;
    size_t n = nx_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    compile_async_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

void compile_async_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_struct_t *pns0 = pn_struct(pns->nodes[0]);
    size_t kind = NX_PARSE_NODE_STRUCT_KIND(pns0);
    if (kind == RULE_funcdef) {
        // The helper only makes the function and returns its name, so the store has to follow
        // here. This form is allowed in any scope and comes before the check below.
        qstr name = compile_funcdef_helper(comp, pns0, comp->scope_cur->emit_options, true);
        compile_store_id(comp, name);
        return;
    }
    // Awaiting suspends the running function, which only a scope flagged as a generator can do.
    if (!(comp->scope_cur->scope_flags & NX_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (kind == RULE_with_stmt) {
        compile_async_with_stmt(comp, pns0);
    } else {
        NX_ASSERT(kind == RULE_for_stmt);
        compile_async_for_stmt(comp, pns0);
    }
}

// ---- import ---------------------------------------------------------------------------------------

// The dotted name as one qstr (the parts joined with '.' in a temporary
// buffer on the value stack).
static qstr compile_dotted_name(nx_parse_node_t pn) {
    // Happens for `from . import x`, where the dots stand alone.
    if (NX_PARSE_NODE_IS_NULL(pn)) {
        return NX_QSTR_;
    }
    if (NX_PARSE_NODE_IS_ID(pn)) {
        return NX_PARSE_NODE_LEAF_ARG(pn);
    }
    nx_parse_node_t *parts;
    size_t n = nx_parse_node_extract_list(&pn, RULE_dotted_name, &parts);
    // Starts with the n - 1 dots. For a.bc.d that is 2, plus 1 + 2 + 1 for the parts, giving 6. No
    // terminator is counted because the length is passed along.
    size_t len = n - 1;
    for (size_t i = 0; i < n; i++) {
        len = nx_size_add(len, qstr_len(NX_PARSE_NODE_LEAF_ARG(parts[i])));
    }
    char *buf = (char *)nx_pystack_alloc(len);
    char *p = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t part_len;
        const char *part = (const char *)qstr_data(NX_PARSE_NODE_LEAF_ARG(parts[i]), &part_len);
        memcpy(p, part, part_len);
        p += part_len;
    }
    // The qstr must be made before the buffer is freed, as it is read from there.
    qstr q = qstr_from_strn(buf, len);
    nx_pystack_free(buf);
    return q;
}

void compile_import_name(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t *names;
    size_t n = nx_parse_node_extract_list(&pns->nodes[0], RULE_dotted_as_names, &names);
    for (size_t i = 0; i < n; i++) {
        nx_parse_node_t pn_name = names[i];
        nx_parse_node_t pn_as = NX_PARSE_NODE_NULL;
        if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_name, RULE_dotted_as_name)) {
            pn_as = pn_struct(pn_name)->nodes[1];
            pn_name = pn_struct(pn_name)->nodes[0];
        }
        // Level 0 means an absolute import, and None stands for an empty list of names; import
        // takes both from the stack.
        EMIT_ARG(load_const_small_int, 0);
        EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
        EMIT_ARG(import, compile_dotted_name(pn_name), NX_EMIT_IMPORT_NAME);
        nx_parse_node_t *parts;
        size_t n_parts = nx_parse_node_extract_list(&pn_name, RULE_dotted_name, &parts);
        if (NX_PARSE_NODE_IS_NULL(pn_as)) {
            // `import a.b.c` binds only a; the submodules are reached through it.
            compile_store_id(comp, NX_PARSE_NODE_LEAF_ARG(parts[0]));
        } else {
            // import a.b.c as d: the top package is returned; walk down to c.
            for (size_t j = 1; j < n_parts; j++) {
                // For a.b.c this loads attribute b, then c, each replacing the object before it,
                // so d ends up bound to c.
                EMIT_ARG(attr, NX_PARSE_NODE_LEAF_ARG(parts[j]), NX_EMIT_ATTR_LOAD);
            }
            compile_store_id(comp, NX_PARSE_NODE_LEAF_ARG(pn_as));
        }
    }
}

// Relative-import level of leading dots (a `...` token counts 3).
static size_t compile_import_level(nx_parse_node_t pn) {
    nx_parse_node_t *dots;
    size_t n = nx_parse_node_extract_list(&pn, RULE_one_or_more_period_or_ellipsis, &dots);
    size_t level = 0;
    for (size_t i = 0; i < n; i++) {
        // Four leading dots arrive as `...` and `.`, which gives 3 + 1 = 4.
        level += NX_PARSE_NODE_IS_TOKEN_KIND(dots[i], NX_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

void compile_import_from(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t pn_src = pns->nodes[0];
    size_t level = 0;
    nx_parse_node_t pn_module = NX_PARSE_NODE_NULL;
    // The source is either dots followed by a name, dots alone, or a plain name. The level stays 0
    // only for the plain name.
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_src, RULE_import_from_2b)) {
        level = compile_import_level(pn_struct(pn_src)->nodes[0]);
        pn_module = pn_struct(pn_src)->nodes[1];
    } else if (NX_PARSE_NODE_IS_TOKEN(pn_src) || NX_PARSE_NODE_IS_STRUCT_KIND(pn_src, RULE_one_or_more_period_or_ellipsis)) {
        level = compile_import_level(pn_src);
    } else {
        pn_module = pn_src;
    }
    qstr module_name = compile_dotted_name(pn_module);

    nx_parse_node_t pn_what = pns->nodes[1];
    if (NX_PARSE_NODE_IS_TOKEN_KIND(pn_what, NX_TOKEN_OP_STAR)) {
        // Names in other scopes are resolved through the identifier table built in pass 1, and a
        // star import's names are not known then.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("import * not at module level"));
            return;
        }
        EMIT_ARG(load_const_small_int, (nx_int_t)level);
        EMIT_ARG(load_const_str, NX_QSTR__star_);
        EMIT_ARG(build, 1, NX_EMIT_BUILD_TUPLE);
        EMIT_ARG(import, module_name, NX_EMIT_IMPORT_NAME);
        // No pop_top follows, in contrast to the named form below: the star import takes the
        // module off the stack itself.
        EMIT_ARG(import, NX_QSTR_, NX_EMIT_IMPORT_STAR);
        return;
    }
    nx_parse_node_t *names;
    size_t n = nx_parse_node_extract_list(&pn_what, RULE_import_as_names, &names);
    // The level goes below the tuple of names, the same order as in compile_import_name.
    EMIT_ARG(load_const_small_int, (nx_int_t)level);
    for (size_t i = 0; i < n; i++) {
        NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(names[i], RULE_import_as_name));
        EMIT_ARG(load_const_str, NX_PARSE_NODE_LEAF_ARG(pn_struct(names[i])->nodes[0]));
    }
    EMIT_ARG(build, n, NX_EMIT_BUILD_TUPLE);
    EMIT_ARG(import, module_name, NX_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; i++) {
        nx_parse_node_struct_t *pns_name = pn_struct(names[i]);
        qstr name = NX_PARSE_NODE_LEAF_ARG(pns_name->nodes[0]);
        // The module stays on the stack under the fetched attribute, and the store takes only the
        // attribute. The next name can therefore use the same module, which is dropped after the
        // loop.
        EMIT_ARG(import, name, NX_EMIT_IMPORT_FROM);
        nx_parse_node_t pn_as = pns_name->nodes[1];
        compile_store_id(comp, NX_PARSE_NODE_IS_NULL(pn_as) ? name : NX_PARSE_NODE_LEAF_ARG(pn_as));
    }
    EMIT(pop_top);
}
