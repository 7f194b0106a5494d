// Code generation for expressions, calls, comprehensions, yield/await and
// assignment and deletion targets.
#include "py/compile_internal.h"

#include "py/runtime.h"
#include "py/stackctrl.h"

// Operand counts of calls and unpacking are one byte in the bytecode.
#define COMPILE_MAX_BYTE_OPERAND (255)
// Star arguments are marked in a bitmap of small-integer width.
#define COMPILE_MAX_STAR_ARG_INDEX (30)

// A comprehension parses to two nodes, the element and a comp_for, but so does a display of two
// items, so the kind of the second node decides: true for `[x for x in a]`, false for `[x, y]`.
// Test this before walking the nodes as a list of items, or the comp_for is taken for an item.
static bool compile_is_comprehension(nx_parse_node_struct_t *pns) {
    return NX_PARSE_NODE_STRUCT_NUM_NODES(pns) == 2 && NX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for);
}

// Splits off the last trailer, which is the one stored to or deleted, while those before it are
// plain loads. For `a.b[0]` the trailers are `.b` and `[0]`: the result is `[0]` and n_before is
// 1. The node must have at least one trailer.
static nx_parse_node_struct_t *compile_last_trailer(nx_parse_node_struct_t *pns_atom_expr, size_t *n_before) {
    nx_parse_node_t *trailers;
    size_t n = nx_parse_node_extract_list(&pns_atom_expr->nodes[1], RULE_atom_expr_trailers, &trailers);
    NX_ASSERT(n > 0);
    *n_before = n - 1;
    return pn_struct(trailers[n - 1]);
}

// Compiles the atom and its trailers except the last one.
static void compile_atom_and_leading_trailers(compiler_t *comp, nx_parse_node_struct_t *pns, size_t n_before) {
    // Leaves a single value on the stack, the object that the last trailer acts on. For `a.b[0] =
    // v` that is the value of `a.b`.
    compile_node(comp, pns->nodes[0]);
    nx_parse_node_t *trailers;
    nx_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    for (size_t i = 0; i < n_before; i++) {
        compile_node(comp, trailers[i]);
    }
}

// ---- Comprehensions ------------------------------------------------------------------------

// pns holds the element expression and a comp_for; the comprehension runs in
// its own scope, called with the outermost iterable.
static void compile_comprehension(compiler_t *comp, nx_parse_node_struct_t *pns, scope_kind_t kind) {
    nx_parse_node_struct_t *pns_comp_for = pn_struct(pns->nodes[1]);
    // The scope is made in the scope pass only and kept in nodes[3] of the comp_for. Later passes
    // walk the same tree and fetch it from there, so what the scope pass learnt about its names is
    // still at hand.
    if (comp->pass == NX_PASS_SCOPE) {
        pns_comp_for->nodes[3] =
            (nx_parse_node_t)scope_new_and_link(comp, kind, (nx_parse_node_t)pns, comp->scope_cur->emit_options);
    }
    // The function object goes on the stack before the iterable, because the call below expects
    // the callee under its one argument. The iterable is therefore evaluated in the enclosing
    // scope, not in the comprehension's.
    close_over_variables_etc(comp, pns_scope(pns_comp_for), 0, 0);
    compile_node(comp, pns_comp_for->nodes[1]);
    // A generator expression gets its outermost iterator here, when the expression itself is
    // evaluated, so `(x for x in 5)` fails at once and not at the first next(). The other kinds
    // receive the iterable as it is.
    if (kind == SCOPE_GEN_EXPR) {
        EMIT_ARG(get_iter, false);
    }
    EMIT_ARG(call_function, 1, 0, 0);
}

// Emits one `for` clause and all that is nested in it. The clause's iterator must already be on
// the stack, since the first instruction is for_iter. `if` clauses are handled in the loop below,
// and a further `for` by recursion with for_depth one higher. The element expression is compiled
// once, in the innermost clause.
void compile_scope_comp_iter(compiler_t *comp, nx_parse_node_struct_t *pns_comp_for, nx_parse_node_t pn_inner_expr,
                             nx_uint_t for_depth) {
    // A long chain of `for` clauses recurses here, so the C stack is checked at each level.
    nx_cstack_check();
    nx_uint_t l_top = comp_next_label(comp);
    nx_uint_t l_end = comp_next_label(comp);
    EMIT_ARG(label_assign, l_top);
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    nx_parse_node_t pn_iter = pns_comp_for->nodes[2];
    // Walks the clauses that follow this `for`. It leaves at the end of the chain or after handing
    // the rest to a nested `for`. For `[x*y for x in a if x for y in b]` the first call goes round
    // twice: the `if`, then the nested `for`, whose own call emits `x*y`.
    for (;;) {
        if (comp->compile_error != NX_OBJ_NULL) {
            return;
        }
        if (NX_PARSE_NODE_IS_NULL(pn_iter)) {
            compile_node(comp, pn_inner_expr);
            scope_kind_t kind = comp->scope_cur->kind;
            if (kind == SCOPE_GEN_EXPR) {
                // The value sent into the generator comes back as the result of the yield. Nothing
                // uses it, so it is popped to keep the stack level at each turn of the loop.
                EMIT_ARG(yield, NX_EMIT_YIELD_VALUE);
                EMIT(pop_top);
            } else {
                // The collection being built lies below the iterators of all the open loops, so
                // its position depends on the depth: 5 in the first `for`, 9 in the second.
                // for_depth must grow by exactly one per nested loop, or the element is stored
                // through the wrong slot.
                EMIT_ARG(store_comp, (int)(kind - SCOPE_LIST_COMP), 4 * for_depth + 5);
            }
            break;
        }
        nx_parse_node_struct_t *pns_iter = pn_struct(pn_iter);
        if (NX_PARSE_NODE_STRUCT_KIND(pns_iter) == RULE_comp_if) {
            // A false condition goes straight back to l_top for the next item of this same loop.
            // Further `if` clauses jump to the same label, so `if p if q` acts like `if p and q`.
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        NX_ASSERT(NX_PARSE_NODE_STRUCT_KIND(pns_iter) == RULE_comp_for);
        // Unlike the outermost iterable, an inner one is compiled inside the comprehension's scope
        // and evaluated again on each turn of the outer loop, so it may use the outer target, as
        // in `[y for x in a for y in x]`.
        compile_node(comp, pns_iter->nodes[1]);
        EMIT_ARG(get_iter, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }
    EMIT_ARG(jump, l_top);
    // for_iter jumps here once the iterator is exhausted, so for_iter_end has to come after this
    // label.
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
}

// ---- Conditions -------------------------------------------------------------------------------

void c_if_cond(compiler_t *comp, nx_parse_node_t pn, bool jump_if, nx_uint_t label) {
    nx_cstack_check();
    // A constant condition needs no test: it gives either an unconditional jump or no code at all.
    // With jump_if false, as for an `if` statement, a false constant jumps and a true one emits
    // nothing.
    if (nx_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (nx_parse_node_is_const_true(pn)) {
        if (jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (NX_PARSE_NODE_IS_STRUCT(pn)) {
        nx_parse_node_struct_t *pns = pn_struct(pn);
        size_t kind = NX_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // `or` jumps early on a true operand, `and` on a false one.
            bool early = kind == RULE_or_test;
            // When the deciding value is also the one that jumps, each operand can go to label
            // directly: `a or b` with jump_if true jumps on a, then on b.
            if (jump_if == early) {
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], early, label);
                }
            } else {
                // In the opposite case a deciding operand means that label is not taken, so all
                // operands but the last skip past the end. `a or b` with jump_if false: a true
                // goes to l_skip, otherwise b false goes to label. For the last operand !early
                // equals jump_if.
                nx_uint_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], early, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], !early, label);
                EMIT_ARG(label_assign, l_skip);
            }
            return;
        }
        // `not` costs no instruction here; the sense of the jump is swapped instead. `not a` with
        // jump_if false jumps when a is true.
        if (kind == RULE_not_test_2) {
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    compile_node(comp, pn);
    EMIT_ARG(pop_jump_if, jump_if, label);
}

// ---- Assignment targets ------------------------------------------------------------------

static void c_assign_atom_expr(compiler_t *comp, nx_parse_node_struct_t *pns, assign_kind_t kind) {
    // Handles `obj[i]` and `obj.name` as targets. For an augmented assignment it is called twice:
    // ASSIGN_AUG_LOAD leaves the object, and the index if there is one, under the loaded value,
    // and ASSIGN_AUG_STORE uses them again. A last trailer that is a call, as in `f() = 1`, is an
    // error.
    size_t n_before;
    nx_parse_node_struct_t *pns_last = compile_last_trailer(pns, &n_before);
    size_t last_kind = NX_PARSE_NODE_STRUCT_KIND(pns_last);
    if (last_kind != RULE_trailer_bracket && last_kind != RULE_trailer_period) {
        compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("can't assign to expression"));
        return;
    }
    // On the augmented store the object is still on the stack from the load. Compiling it again
    // would run its side effects twice, so `f().x += 1` calls f once.
    if (kind != ASSIGN_AUG_STORE) {
        compile_atom_and_leading_trailers(comp, pns, n_before);
    }
    if (last_kind == RULE_trailer_bracket) {
        if (kind == ASSIGN_AUG_STORE) {
            // The stack holds object, index, result, while the store wants the value lowest.
            // Rotating gives result, object, index, the same layout as a plain store, where the
            // value was pushed before the target.
            EMIT(rot_three);
            EMIT_ARG(subscr, NX_EMIT_SUBSCR_STORE);
        } else {
            compile_node(comp, pns_last->nodes[0]);
            if (kind == ASSIGN_AUG_LOAD) {
                // Copies the object and index together, as the load uses up one pair and the later
                // store needs the other.
                EMIT(dup_top_two);
                EMIT_ARG(subscr, NX_EMIT_SUBSCR_LOAD);
            } else {
                EMIT_ARG(subscr, NX_EMIT_SUBSCR_STORE);
            }
        }
    } else {
        qstr attr = NX_PARSE_NODE_LEAF_ARG(pns_last->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            EMIT(dup_top);
            EMIT_ARG(attr, attr, NX_EMIT_ATTR_LOAD);
        } else {
            if (kind == ASSIGN_AUG_STORE) {
                // Turns object, result into result, object, the order in which a plain attribute
                // store finds them.
                EMIT(rot_two);
            }
            EMIT_ARG(attr, attr, NX_EMIT_ATTR_STORE);
        }
    }
}

// Unpacks TOS into n targets, at most one of them starred.
static void c_assign_tuple(compiler_t *comp, nx_parse_node_t pn, size_t n, nx_parse_node_t *targets) {
    // SIZE_MAX stands for no star. No index below n can equal it, so the assignment loop at the
    // end needs no separate test.
    size_t star_index = SIZE_MAX;
    for (size_t i = 0; i < n; i++) {
        if (NX_PARSE_NODE_IS_STRUCT_KIND(targets[i], RULE_star_expr)) {
            if (star_index != SIZE_MAX) {
                compile_syntax_error(comp, targets[i], NX_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index == SIZE_MAX) {
        EMIT_ARG(unpack_sequence, n);
    } else {
        // With a star, the counts before and after it are passed separately and each must fit in a
        // byte. `a, *b, c` has n 3 and star_index 1, so both counts are 1. The starred target
        // itself is in neither.
        size_t n_after = n - star_index - 1;
        if (star_index > COMPILE_MAX_BYTE_OPERAND || n_after > COMPILE_MAX_BYTE_OPERAND) {
            compile_syntax_error(comp, pn, NX_ERROR_TEXT("too many targets around *x"));
            return;
        }
        EMIT_ARG(unpack_ex, star_index, n_after);
    }
    // Targets are stored from left to right, each taking the value on top of the stack, so
    // unpacking has to leave the first item on top. A starred target is passed without its star,
    // because c_assign rejects a star_expr node.
    for (size_t i = 0; i < n; i++) {
        if (i == star_index) {
            c_assign(comp, pn_struct(targets[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, targets[i], ASSIGN_STORE);
        }
    }
}

// Stores the top of the stack into a target, or does one half of an augmented assignment. Tuples
// and lists recurse through c_assign_tuple, so targets such as `a, (b, c) = v` nest to any depth
// that the C stack check allows. Once an error is recorded it does nothing, which leaves the first
// error in place.
void c_assign(compiler_t *comp, nx_parse_node_t pn, assign_kind_t kind) {
    nx_cstack_check();
    if (comp->compile_error != NX_OBJ_NULL) {
        return;
    }
    if (NX_PARSE_NODE_IS_ID(pn)) {
        qstr qst = NX_PARSE_NODE_LEAF_ARG(pn);
        // A name needs nothing kept on the stack between the two halves of an augmented
        // assignment, so its load is a plain load and its store the usual one.
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, qst);
        } else {
            compile_store_id(comp, qst);
        }
        return;
    }
    if (!NX_PARSE_NODE_IS_STRUCT(pn)) {
        goto cannot_assign;
    }
    {
        nx_parse_node_struct_t *pns = pn_struct(pn);
        switch (NX_PARSE_NODE_STRUCT_KIND(pns)) {
            case RULE_atom_expr_normal:
                c_assign_atom_expr(comp, pns, kind);
                return;
            case RULE_testlist_star_expr:
            case RULE_exprlist:
                // Unpacking makes sense for a plain store only: `a, b += v` ends in the error
                // below.
                if (kind != ASSIGN_STORE) {
                    goto cannot_assign;
                }
                c_assign_tuple(comp, pn, NX_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes);
                return;
            case RULE_atom_paren:
            case RULE_atom_bracket: {
                if (kind != ASSIGN_STORE) {
                    goto cannot_assign;
                }
                nx_parse_node_t pn_inner = pns->nodes[0];
                bool is_paren = NX_PARSE_NODE_STRUCT_KIND(pns) == RULE_atom_paren;
                if (NX_PARSE_NODE_IS_NULL(pn_inner)) {
                    if (is_paren) {
                        goto cannot_assign;  // ()
                    }
                    c_assign_tuple(comp, pn, 0, NULL);  // []
                    return;
                }
                if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_testlist_comp)) {
                    nx_parse_node_struct_t *pns_items = pn_struct(pn_inner);
                    // `[x for x in a] = v` has two nodes just like `[x, y] = v`, and without this
                    // test would be taken for a two-target unpacking.
                    if (compile_is_comprehension(pns_items)) {
                        goto cannot_assign;
                    }
                    c_assign_tuple(comp, pn, NX_PARSE_NODE_STRUCT_NUM_NODES(pns_items), pns_items->nodes);
                    return;
                }
                // A lone target in brackets is stored directly in the node, without a
                // testlist_comp. Parentheses do not reach this point, so only the list form
                // unpacks a single item.
                NX_ASSERT(!is_paren);
                c_assign_tuple(comp, pn, 1, &pns->nodes[0]);  // [a]
                return;
            }
            default:
                break;
        }
    }
cannot_assign:
    compile_syntax_error(comp, pn, NX_ERROR_TEXT("can't assign to expression"));
}

// Emits the deletion of one target. Parenthesised targets recurse item by item, so `del (a, (b,
// c))` deletes a, b and c in that order. Whatever matches no branch, such as a call, a constant or
// a bracketed list, falls through to the error at the end.
void c_del_stmt(compiler_t *comp, nx_parse_node_t pn) {
    nx_cstack_check();
    if (comp->compile_error != NX_OBJ_NULL) {
        return;
    }
    if (NX_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, NX_PARSE_NODE_LEAF_ARG(pn));
        return;
    }
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_expr_normal)) {
        nx_parse_node_struct_t *pns = pn_struct(pn);
        size_t n_before;
        nx_parse_node_struct_t *pns_last = compile_last_trailer(pns, &n_before);
        size_t last_kind = NX_PARSE_NODE_STRUCT_KIND(pns_last);
        if (last_kind == RULE_trailer_bracket) {
            // Emitted only once the last trailer is known to be deletable. As with a store, all
            // but that trailer is loaded normally.
            compile_atom_and_leading_trailers(comp, pns, n_before);
            compile_node(comp, pns_last->nodes[0]);
            EMIT_ARG(subscr, NX_EMIT_SUBSCR_DELETE);
            return;
        }
        if (last_kind == RULE_trailer_period) {
            compile_atom_and_leading_trailers(comp, pns, n_before);
            EMIT_ARG(attr, NX_PARSE_NODE_LEAF_ARG(pns_last->nodes[0]), NX_EMIT_ATTR_DELETE);
            return;
        }
    } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)) {
        nx_parse_node_t pn_inner = pn_struct(pn)->nodes[0];
        if (NX_PARSE_NODE_IS_NULL(pn_inner)) {
            return;  // del (): nothing to delete
        }
        NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_testlist_comp));
        nx_parse_node_struct_t *pns_items = pn_struct(pn_inner);
        if (!compile_is_comprehension(pns_items)) {
            size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns_items);
            for (size_t i = 0; i < n; i++) {
                c_del_stmt(comp, pns_items->nodes[i]);
            }
            return;
        }
    }
    compile_syntax_error(comp, pn, NX_ERROR_TEXT("can't delete expression"));
}

void compile_del_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t *nodes;
    size_t n = nx_parse_node_extract_list(&pns->nodes[0], RULE_exprlist, &nodes);
    for (size_t i = 0; i < n; i++) {
        c_del_stmt(comp, nodes[i]);
    }
}

// ---- Expression statements -------------------------------------------------------------------

static bool compile_is_constant_statement(nx_parse_node_t pn) {
    return (NX_PARSE_NODE_IS_LEAF(pn) && !NX_PARSE_NODE_IS_ID(pn)) || NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object);
}

// Compiles a bare expression or any form of assignment. nodes[0] is the expression or first
// target; nodes[1] is null for a bare expression and otherwise holds what follows the target. Each
// path leaves the stack as it found it.
void compile_expr_stmt(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t pn_lhs = pns->nodes[0];
    nx_parse_node_t pn_rhs = pns->nodes[1];
    if (NX_PARSE_NODE_IS_NULL(pn_rhs)) {
        // This test comes before the one for constants, so a constant typed at the prompt is still
        // printed, while in a function body it emits nothing.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            // The prompt shows the value of every expression statement.
            compile_load_id(comp, NX_QSTR___repl_print__);
            // The print function was loaded first because it must lie under its argument. The pop
            // then drops what the call returned.
            compile_node(comp, pn_lhs);
            EMIT_ARG(call_function, 1, 0, 0);
            EMIT(pop_top);
        } else if (!compile_is_constant_statement(pn_lhs)) {
            compile_node(comp, pn_lhs);
            EMIT(pop_top);
        }
        return;
    }
    if (NX_PARSE_NODE_IS_STRUCT(pn_rhs)) {
        nx_parse_node_struct_t *pns_rhs = pn_struct(pn_rhs);
        switch (NX_PARSE_NODE_STRUCT_KIND(pns_rhs)) {
            case RULE_annassign: {
                // The annotation in nodes[0] is never compiled, so it is not evaluated and may use
                // undefined names. `x: T = v` gives the same code as `x = v`.
                nx_parse_node_t pn_value = pns_rhs->nodes[1];
                if (NX_PARSE_NODE_IS_NULL(pn_value)) {
                    // `x: T` alone: x is a local of a function, nothing runs.
                    if (comp->pass == NX_PASS_SCOPE && NX_PARSE_NODE_IS_ID(pn_lhs) &&
                        SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
                        compile_store_id(comp, NX_PARSE_NODE_LEAF_ARG(pn_lhs));
                    }
                    return;
                }
                compile_node(comp, pn_value);
                c_assign(comp, pn_lhs, ASSIGN_STORE);
                return;
            }
            case RULE_expr_stmt_augassign: {
                // Load, right side, operator, store: the order matters because the two c_assign
                // calls share operands left on the stack. In `a[i()] += 1` the right side is
                // pushed above a and the index, and i runs once.
                c_assign(comp, pn_lhs, ASSIGN_AUG_LOAD);
                compile_node(comp, pns_rhs->nodes[1]);
                size_t tok = NX_PARSE_NODE_LEAF_ARG(pns_rhs->nodes[0]);
                // The operator is found by distance from `|=`, so the augmented assignment tokens
                // and the in-place operators must stay in the same order in their enums.
                EMIT_ARG(binary_op, (nx_binary_op_t)(NX_BINARY_OP_INPLACE_OR + (tok - NX_TOKEN_DEL_PIPE_EQUAL)));
                c_assign(comp, pn_lhs, ASSIGN_AUG_STORE);
                return;
            }
            case RULE_expr_stmt_assign_list: {
                // t1 = t2 = ... = v: the value once, stored into each target.
                size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns_rhs);
                // The value is the last node, and the first target is pn_lhs, outside this list.
                // For `a = b = 5` the nodes are b and 5, so n is 2, which is also the number of
                // targets. The value is copied for each target but the last, which takes the
                // original.
                compile_node(comp, pns_rhs->nodes[n - 1]);
                for (size_t i = 0; i < n; i++) {
                    if (i + 1 < n) {
                        EMIT(dup_top);
                    }
                    c_assign(comp, i == 0 ? pn_lhs : pns_rhs->nodes[i - 1], ASSIGN_STORE);
                }
                return;
            }
            default:
                break;
        }
    }
    // A single assignment. Two names from two values need no tuple.
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_lhs, RULE_testlist_star_expr) &&
        NX_PARSE_NODE_IS_STRUCT_KIND(pn_rhs, RULE_testlist_star_expr) &&
        NX_PARSE_NODE_STRUCT_NUM_NODES(pn_struct(pn_lhs)) == 2 &&
        NX_PARSE_NODE_STRUCT_NUM_NODES(pn_struct(pn_rhs)) == 2) {
        nx_parse_node_struct_t *pns_lhs = pn_struct(pn_lhs);
        nx_parse_node_struct_t *pns_vals = pn_struct(pn_rhs);
        // A star has to collect a list, so `*a, b = x, y` takes the general path below.
        if (!NX_PARSE_NODE_IS_STRUCT_KIND(pns_lhs->nodes[0], RULE_star_expr) &&
            !NX_PARSE_NODE_IS_STRUCT_KIND(pns_lhs->nodes[1], RULE_star_expr)) {
            // Both values are evaluated before either store, which is what makes `a, b = b, a` a
            // swap. The second value ends on top, so it is rotated below the first, and the
            // targets are then stored from left to right.
            compile_node(comp, pns_vals->nodes[0]);
            compile_node(comp, pns_vals->nodes[1]);
            EMIT(rot_two);
            c_assign(comp, pns_lhs->nodes[0], ASSIGN_STORE);
            c_assign(comp, pns_lhs->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    // The right side is evaluated before any part of the target, so in `f()[g()] = h()` the order
    // of calls is h, f, g.
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_lhs, ASSIGN_STORE);
}

// ---- Operators -----------------------------------------------------------------------------

void compile_generic_tuple(compiler_t *comp, nx_parse_node_struct_t *pns) {
    size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
    EMIT_ARG(build, n, NX_EMIT_BUILD_TUPLE);
}

// x := v with the target and value nodes.
static void compile_namedexpr_helper(compiler_t *comp, nx_parse_node_t pn_target, nx_parse_node_t pn_value) {
    // Only a plain name may stand on the left: `(a.b := 1)` and `(a[0] := 1)` are errors.
    if (!NX_PARSE_NODE_IS_ID(pn_target)) {
        compile_syntax_error(comp, pn_target, NX_ERROR_TEXT("can't assign to expression"));
        return;
    }
    compile_node(comp, pn_value);
    // The store uses up one copy and the other stays as the value of the expression.
    EMIT(dup_top);
    qstr qst = NX_PARSE_NODE_LEAF_ARG(pn_target);
    // The scope pass records where the name belongs through its own function instead of the usual
    // store; the later passes emit an ordinary store.
    if (comp->pass == NX_PASS_SCOPE) {
        compile_declare_namedexpr_target(comp, qst);
    } else {
        compile_store_id(comp, qst);
    }
}

void compile_namedexpr(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// For `a if c else b`, nodes[0] is a and the second node holds c and b. With a constant condition
// only the chosen branch is compiled, in every pass, so the other adds no code and no names.
void compile_test_if_expr(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_struct_t *pns_else = pn_struct(pns->nodes[1]);
    nx_parse_node_t pn_cond = pns_else->nodes[0];
    if (nx_parse_node_is_const_true(pn_cond)) {
        compile_node(comp, pns->nodes[0]);
        return;
    }
    if (nx_parse_node_is_const_false(pn_cond)) {
        compile_node(comp, pns_else->nodes[1]);
        return;
    }
    nx_uint_t l_fail = comp_next_label(comp);
    nx_uint_t l_end = comp_next_label(comp);
    c_if_cond(comp, pn_cond, false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(label_assign, l_fail);
    // The stack depth is tracked in emission order, and after the first branch it counts that
    // branch's value. Control arriving at l_fail has not pushed it, so the count is lowered by one
    // before the second branch pushes its own.
    EMIT_ARG(adjust_stack_size, -1);
    compile_node(comp, pns_else->nodes[1]);
    EMIT_ARG(label_assign, l_end);
}

// Gives the deciding operand itself, not a bool: jump_if_or_pop keeps the value when it jumps and
// drops it otherwise. `0 or 5` pops 0 and yields 5, while `0 and 5` jumps with 0 still on the
// stack. c_if_cond is the variant for when only the truth counts.
void compile_or_and_test(compiler_t *comp, nx_parse_node_struct_t *pns) {
    bool cond = NX_PARSE_NODE_STRUCT_KIND(pns) == RULE_or_test;
    nx_uint_t l_end = comp_next_label(comp);
    size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i + 1 < n; i++) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(jump_if_or_pop, cond, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    EMIT_ARG(label_assign, l_end);
}

void compile_not_test_2(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(unary_op, NX_UNARY_OP_NOT);
}

// Maps a comparison node to its operator. One-word operators arrive as tokens, `not in` and `is`
// as rules of their own, where a null child tells `is` from `is not`. The ordering and equality
// tokens must run parallel to the binary operators from LESS on.
static nx_binary_op_t compile_comparison_op(nx_parse_node_t pn_op) {
    if (NX_PARSE_NODE_IS_TOKEN(pn_op)) {
        size_t tok = NX_PARSE_NODE_LEAF_ARG(pn_op);
        if (tok == NX_TOKEN_KW_IN) {
            return NX_BINARY_OP_IN;
        }
        NX_ASSERT(tok >= NX_TOKEN_OP_LESS && tok <= NX_TOKEN_OP_NOT_EQUAL);
        return (nx_binary_op_t)(NX_BINARY_OP_LESS + (tok - NX_TOKEN_OP_LESS));
    }
    nx_parse_node_struct_t *pns_op = pn_struct(pn_op);
    if (NX_PARSE_NODE_STRUCT_KIND(pns_op) == RULE_comp_op_not_in) {
        return NX_BINARY_OP_NOT_IN;
    }
    NX_ASSERT(NX_PARSE_NODE_STRUCT_KIND(pns_op) == RULE_comp_op_is);
    return NX_PARSE_NODE_IS_NULL(pns_op->nodes[0]) ? NX_BINARY_OP_IS : NX_BINARY_OP_IS_NOT;
}

void compile_comparison(compiler_t *comp, nx_parse_node_struct_t *pns) {
    // Operands and operators alternate, so `a < b` has 3 nodes and `a < b < c` has 5. Only a
    // longer chain needs the failure label.
    size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    bool chained = n > 3;
    nx_uint_t l_fail = chained ? comp_next_label(comp) : 0;
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        bool more = i + 2 < n;
        compile_node(comp, pns->nodes[i + 1]);
        if (more) {
            // Saves the middle operand so that it is evaluated once. For `a < b < c` the stack
            // goes from a, b to b, a, b; the comparison leaves b and its result. If that is false,
            // control jumps with both still there; if true, the result is popped and b meets c.
            EMIT(dup_top);
            EMIT(rot_three);
        }
        EMIT_ARG(binary_op, compile_comparison_op(pns->nodes[i]));
        if (more) {
            EMIT_ARG(jump_if_or_pop, false, l_fail);
        }
    }
    if (chained) {
        nx_uint_t l_end = comp_next_label(comp);
        EMIT_ARG(jump, l_end);
        EMIT_ARG(label_assign, l_fail);
        // The straight path arrives with one value, the last result, but a jump to l_fail brings
        // two: the saved operand and the false result. The count is raised by one to match, then
        // the operand is swapped to the top and popped, so both paths reach l_end with just the
        // result.
        EMIT_ARG(adjust_stack_size, 1);
        EMIT(rot_two);
        EMIT(pop_top);
        EMIT_ARG(label_assign, l_end);
    }
}

// Reached when a starred expression is compiled as a value. Valid starred targets do not get here,
// as c_assign_tuple takes off the star first, and starred call arguments are a different rule.
void compile_star_expr(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("*x must be assignment target"));
}

void compile_binary_op(compiler_t *comp, nx_parse_node_struct_t *pns) {
    // The operator is computed from the rule number by a fixed offset. If a rule or operator is
    // added in front of these, the build stops here instead of emitting the wrong operator.
    static_assert(NX_BINARY_OP_OR == RULE_expr - 13 && NX_BINARY_OP_AND == RULE_and_expr - 13,
                  "bitwise operators follow their rules");
    nx_binary_op_t op = (nx_binary_op_t)(NX_PARSE_NODE_STRUCT_KIND(pns) - 13);
    size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // Applies the operator after each further operand, which makes the chain group from the left:
    // `a | b | c` is `(a | b) | c`.
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(binary_op, op);
    }
}

void compile_term(compiler_t *comp, nx_parse_node_struct_t *pns) {
    size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // Operators sit at the odd positions: `a + b - c` has 5 nodes with operators at 1 and 3, and
    // is computed as `(a + b) - c`. The operator is found by distance from `<<`, so tokens and
    // binary operators must keep the same order.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        size_t tok = NX_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        EMIT_ARG(binary_op, (nx_binary_op_t)(NX_BINARY_OP_LSHIFT + (tok - NX_TOKEN_OP_DBL_LESS)));
    }
}

void compile_factor_2(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    size_t tok = NX_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    if (tok == NX_TOKEN_OP_PLUS) {
        EMIT_ARG(unary_op, NX_UNARY_OP_POSITIVE);
    } else if (tok == NX_TOKEN_OP_MINUS) {
        EMIT_ARG(unary_op, NX_UNARY_OP_NEGATIVE);
    } else {
        NX_ASSERT(tok == NX_TOKEN_OP_TILDE);
        EMIT_ARG(unary_op, NX_UNARY_OP_INVERT);
    }
}

void compile_power(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(binary_op, NX_BINARY_OP_POWER);
}

// ---- Atoms and trailers ----------------------------------------------------------------

// The atom followed by its trailers; `.name(...)` becomes a method call.
static void compile_trailers(compiler_t *comp, size_t i, size_t n, nx_parse_node_t *trailers) {
    for (; i < n; i++) {
        // The pair is taken together so that no bound method object has to be made first; the
        // extra i++ steps over the call. An attribute that is not called at once takes the
        // ordinary path.
        if (i + 1 < n && NX_PARSE_NODE_IS_STRUCT_KIND(trailers[i], RULE_trailer_period) &&
            NX_PARSE_NODE_IS_STRUCT_KIND(trailers[i + 1], RULE_trailer_paren)) {
            EMIT_ARG(load_method, NX_PARSE_NODE_LEAF_ARG(pn_struct(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, pn_struct(trailers[i + 1])->nodes[0], true, 0);
            i++;
        } else {
            compile_node(comp, trailers[i]);
        }
    }
}

// A brace display of key: value items only (not empty, not a comprehension).
static bool compile_is_dict_display(nx_parse_node_t pn) {
    // Decides whether the items can be stored one by one into an existing map. Only the first item
    // is checked here; a later one that is not key: value is reported by
    // compile_atom_brace_helper.
    if (!NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_brace)) {
        return false;
    }
    nx_parse_node_t pn_inner = pn_struct(pn)->nodes[0];
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker_item)) {
        return true;
    }
    if (!NX_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker)) {
        return false;
    }
    nx_parse_node_struct_t *pns = pn_struct(pn_inner);
    return NX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_dictorsetmaker_item) &&
           NX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_dictorsetmaker_list);
}

static void compile_atom_brace_helper(compiler_t *comp, nx_parse_node_struct_t *pns, bool create_map);

void compile_atom_expr_normal(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t pn_atom = pns->nodes[0];
    nx_parse_node_t *trailers;
    size_t n = nx_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    size_t i = 0;
    compile_node(comp, pn_atom);
    // Two calls are recognised by the name alone, at compile time, whatever that name is bound to
    // at run time. The atom has already been loaded, so both cases continue with the callee on the
    // stack, and i tells compile_trailers how many trailers have been dealt with.
    if (NX_PARSE_NODE_IS_ID(pn_atom) && n > 0 && NX_PARSE_NODE_IS_STRUCT_KIND(trailers[0], RULE_trailer_paren)) {
        qstr name = NX_PARSE_NODE_LEAF_ARG(pn_atom);
        nx_parse_node_t pn_args = pn_struct(trailers[0])->nodes[0];
        scope_t *scope = comp->scope_cur;
        if (name == NX_QSTR_super && scope->kind == SCOPE_FUNCTION && NX_PARSE_NODE_IS_NULL(pn_args)) {
            // super(): the class cell and the first parameter.
            compile_load_id(comp, NX_QSTR___class__);
            id_info_t *self = NULL;
            // Takes the first entry flagged as a parameter, whatever its name; it need not be
            // called self. A function without parameters gives the error below.
            for (size_t k = 0; k < scope->id_info_len; k++) {
                if (scope->id_info[k].flags & ID_FLAG_IS_PARAM) {
                    self = &scope->id_info[k];
                    break;
                }
            }
            if (self == NULL) {
                compile_syntax_error(comp, trailers[0], NX_ERROR_TEXT("super() can't find self"));
                return;
            }
            compile_load_id(comp, self->qst);
            // `super().name(...)` looks the method up straight from the class and the instance on
            // the stack, without building a super object. That uses up three trailers; a bare
            // `super()` uses one and becomes a normal call with two arguments.
            if (n >= 3 && NX_PARSE_NODE_IS_STRUCT_KIND(trailers[1], RULE_trailer_period) &&
                NX_PARSE_NODE_IS_STRUCT_KIND(trailers[2], RULE_trailer_paren)) {
                EMIT_ARG(load_method, NX_PARSE_NODE_LEAF_ARG(pn_struct(trailers[1])->nodes[0]), true);
                compile_trailer_paren_helper(comp, pn_struct(trailers[2])->nodes[0], true, 0);
                i = 3;
            } else {
                EMIT_ARG(call_function, 2, 0, 0);
                i = 1;
            }
        } else if (name == NX_QSTR_OrderedDict && compile_is_dict_display(pn_args)) {
            // OrderedDict({k: v, ...}) keeps the order of the source.
            EMIT_ARG(call_function, 0, 0, 0);
            // The empty OrderedDict just created is the map that the items go into. Passing false
            // stops the helper from building a plain dict first.
            compile_atom_brace_helper(comp, pn_struct(pn_args), false);
            i = 1;
        }
    }
    compile_trailers(comp, i, n, trailers);
}

void compile_atom_expr_await(compiler_t *comp, nx_parse_node_struct_t *pns) {
    scope_kind_t kind = comp->scope_cur->kind;
    if (kind != SCOPE_FUNCTION && kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("'await' outside function"));
        return;
    }
    compile_node(comp, pns->nodes[0]);
    nx_parse_node_t *trailers;
    size_t n = nx_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_trailers(comp, 0, n, trailers);
    EMIT_ARG(load_method, NX_QSTR___await__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    EMIT_ARG(yield, NX_EMIT_YIELD_FROM);
}

void compile_atom_paren(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t pn_inner = pns->nodes[0];
    // `()` is the empty tuple. The parser leaves no node of this kind for a merely grouped
    // expression such as `(a)`, which is why the items below always make a tuple or a generator.
    if (NX_PARSE_NODE_IS_NULL(pn_inner)) {
        EMIT_ARG(build, 0, NX_EMIT_BUILD_TUPLE);
        return;
    }
    NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_testlist_comp));
    nx_parse_node_struct_t *pns_items = pn_struct(pn_inner);
    if (compile_is_comprehension(pns_items)) {
        compile_comprehension(comp, pns_items, SCOPE_GEN_EXPR);
    } else {
        compile_generic_tuple(comp, pns_items);
    }
}

void compile_atom_bracket(compiler_t *comp, nx_parse_node_struct_t *pns) {
    nx_parse_node_t pn_inner = pns->nodes[0];
    if (NX_PARSE_NODE_IS_NULL(pn_inner)) {
        EMIT_ARG(build, 0, NX_EMIT_BUILD_LIST);
        return;
    }
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_testlist_comp)) {
        nx_parse_node_struct_t *pns_items = pn_struct(pn_inner);
        if (compile_is_comprehension(pns_items)) {
            compile_comprehension(comp, pns_items, SCOPE_LIST_COMP);
            return;
        }
        size_t n = NX_PARSE_NODE_STRUCT_NUM_NODES(pns_items);
        for (size_t i = 0; i < n; i++) {
            compile_node(comp, pns_items->nodes[i]);
        }
        EMIT_ARG(build, n, NX_EMIT_BUILD_LIST);
        return;
    }
    // A single element is stored without a testlist_comp around it, so `[a]` is compiled here as a
    // list of one.
    compile_node(comp, pn_inner);
    EMIT_ARG(build, 1, NX_EMIT_BUILD_LIST);
}

// Builds a dict, a set or a comprehension from a brace display. With create_map false the caller
// has already put a map on the stack and the display must be a dict one; the items are then stored
// into that map.
static void compile_atom_brace_helper(compiler_t *comp, nx_parse_node_struct_t *pns, bool create_map) {
    nx_parse_node_t pn = pns->nodes[0];
    if (NX_PARSE_NODE_IS_NULL(pn)) {
        if (create_map) {
            EMIT_ARG(build, 0, NX_EMIT_BUILD_MAP);
        }
        return;
    }
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker_item)) {
        if (create_map) {
            EMIT_ARG(build, 1, NX_EMIT_BUILD_MAP);
        }
        compile_node(comp, pn);
        EMIT(store_map);
        return;
    }
    if (!NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker)) {
        compile_node(comp, pn);  // {x}
        EMIT_ARG(build, 1, NX_EMIT_BUILD_SET);
        return;
    }
    nx_parse_node_struct_t *pns_dsm = pn_struct(pn);
    // The first item settles whether the display is a dict or a set, and the later items must
    // agree with it.
    bool is_dict = NX_PARSE_NODE_IS_STRUCT_KIND(pns_dsm->nodes[0], RULE_dictorsetmaker_item);
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pns_dsm->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, pns_dsm, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    // The first item, then those of the list after the comma.
    NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(pns_dsm->nodes[1], RULE_dictorsetmaker_list));
    nx_parse_node_t pn_rest = pn_struct(pns_dsm->nodes[1])->nodes[0];
    nx_parse_node_t *rest;
    size_t n_rest = nx_parse_node_extract_list(&pn_rest, RULE_dictorsetmaker_list2, &rest);
    size_t n = 1 + n_rest;
    // A map is built before its items, which are stored into it one at a time, while a set is
    // built after all its values are on the stack. For `{1: 2, 3: 4}` n is 2 and serves only to
    // size the map.
    if (is_dict && create_map) {
        EMIT_ARG(build, n, NX_EMIT_BUILD_MAP);
    }
    for (size_t i = 0; i < n; i++) {
        nx_parse_node_t pn_item = i == 0 ? pns_dsm->nodes[0] : rest[i - 1];
        bool is_item = NX_PARSE_NODE_IS_STRUCT_KIND(pn_item, RULE_dictorsetmaker_item);
        if (is_dict && !is_item) {
            compile_syntax_error(comp, pn_item, NX_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        if (!is_dict && is_item) {
            compile_syntax_error(comp, pn_item, NX_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, pn_item);
        if (is_dict) {
            EMIT(store_map);
        }
    }
    if (!is_dict) {
        EMIT_ARG(build, n, NX_EMIT_BUILD_SET);
    }
}

void compile_atom_brace(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_atom_brace_helper(comp, pns, true);
}

void compile_trailer_paren(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

void compile_trailer_bracket(compiler_t *comp, nx_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(subscr, NX_EMIT_SUBSCR_LOAD);
}

void compile_trailer_period(compiler_t *comp, nx_parse_node_struct_t *pns) {
    EMIT_ARG(attr, NX_PARSE_NODE_LEAF_ARG(pns->nodes[0]), NX_EMIT_ATTR_LOAD);
}

// The part of a slice after the first colon (stop and step).
static void compile_subscript_3_helper(compiler_t *comp, nx_parse_node_struct_t *pns) {
    // The start value must already be on the stack. `a:b` builds a slice from two values; a step
    // makes it three.
    nx_parse_node_t pn = pns->nodes[0];
    if (NX_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);  // a: or :
        EMIT_ARG(build, 2, NX_EMIT_BUILD_SLICE);
        return;
    }
    nx_parse_node_t pn_step = NX_PARSE_NODE_NULL;
    bool have_step_colon = false;
    if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_subscript_3c)) {
        EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);  // ::c
        pn_step = pn_struct(pn)->nodes[0];
        have_step_colon = true;
    } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_subscript_3d)) {
        compile_node(comp, pn_struct(pn)->nodes[0]);  // a:b:c
        nx_parse_node_t pn_sliceop = pn_struct(pn)->nodes[1];
        NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(pn_sliceop, RULE_sliceop));
        pn_step = pn_struct(pn_sliceop)->nodes[0];
        have_step_colon = true;
    } else {
        compile_node(comp, pn);  // a:b
    }
    // An empty step after the second colon is the same as none, so `a:b:` builds a two-part slice,
    // while `::2` pushes None, None and 2 and builds a three-part one.
    if (have_step_colon && !NX_PARSE_NODE_IS_NULL(pn_step)) {
        compile_node(comp, pn_step);
        EMIT_ARG(build, 3, NX_EMIT_BUILD_SLICE);
    } else {
        EMIT_ARG(build, 2, NX_EMIT_BUILD_SLICE);
    }
}

void compile_subscript(compiler_t *comp, nx_parse_node_struct_t *pns) {
    if (NX_PARSE_NODE_STRUCT_KIND(pns) == RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        NX_ASSERT(NX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_subscript_3));
        compile_subscript_3_helper(comp, pn_struct(pns->nodes[1]));
    } else {
        // No start was written, as in `[:b]`, so None takes its place.
        EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
        compile_subscript_3_helper(comp, pns);
    }
}

void compile_dictorsetmaker_item(compiler_t *comp, nx_parse_node_struct_t *pns) {
    // The value first, so that STORE_MAP finds the key on top.
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

void compile_const_object(compiler_t *comp, nx_parse_node_struct_t *pns) {
    // The child is an object stored in place of a parse node, so it must not be passed to
    // compile_node.
    EMIT_ARG(load_const_obj, (nx_obj_t)pns->nodes[0]);
}

// ---- Calls ------------------------------------------------------------------------------

void compile_trailer_paren_helper(compiler_t *comp, nx_parse_node_t pn_arglist, bool is_method_call,
                                  nx_uint_t n_positional_extra) {
    nx_parse_node_t *args;
    size_t n_args = nx_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    nx_uint_t star_flags = 0;
    nx_uint_t star_bitmap = 0;
    for (size_t i = 0; i < n_args && comp->compile_error == NX_OBJ_NULL; i++) {
        nx_parse_node_t pn = args[i];
        if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_arglist_star)) {
            // A `**` argument also raises n_keyword, so this test has to come before the next one
            // for the message to fit.
            if (star_flags & NX_EMIT_STAR_FLAG_DOUBLE) {
                compile_syntax_error(comp, pn, NX_ERROR_TEXT("* arg after **"));
                return;
            }
            if (n_keyword > 0) {
                compile_syntax_error(comp, pn, NX_ERROR_TEXT("* arg after kwarg"));
                return;
            }
            // The bitmap marks positional words, counting any extra ones.
            if (n_positional >= COMPILE_MAX_STAR_ARG_INDEX) {
                compile_syntax_error(comp, pn, NX_ERROR_TEXT("too many args"));
                return;
            }
            star_flags |= NX_EMIT_STAR_FLAG_SINGLE;
            // For `f(a, *b, c)` the bitmap is 2, as b is at index 1, and n_positional is 3. The
            // whole starred iterable counts as one positional value here.
            star_bitmap |= (nx_uint_t)1 << n_positional;
            compile_node(comp, pn_struct(pn)->nodes[0]);
            n_positional++;
            continue;
        }
        if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_arglist_dbl_star)) {
            star_flags |= NX_EMIT_STAR_FLAG_DOUBLE;
            // A `**` mapping takes up one keyword pair, with a null where the name would be. That
            // null is how it is told from a named argument.
            EMIT(load_null);
            compile_node(comp, pn_struct(pn)->nodes[0]);
            n_keyword++;
            continue;
        }
        if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_argument)) {
            nx_parse_node_struct_t *pns_arg = pn_struct(pn);
            nx_parse_node_t pn_2 = pns_arg->nodes[1];
            // An argument node has three uses, told apart by its second child: a comp_for is a
            // generator expression, an argument_3 is `x := v`, and anything else is the value of a
            // keyword.
            if (!NX_PARSE_NODE_IS_STRUCT_KIND(pn_2, RULE_comp_for) &&
                !NX_PARSE_NODE_IS_STRUCT_KIND(pn_2, RULE_argument_3)) {
                // name=value
                if (!NX_PARSE_NODE_IS_ID(pns_arg->nodes[0])) {
                    compile_syntax_error(comp, pn, NX_ERROR_TEXT("LHS of keyword arg must be an id"));
                    return;
                }
                EMIT_ARG(load_const_str, NX_PARSE_NODE_LEAF_ARG(pns_arg->nodes[0]));
                compile_node(comp, pn_2);
                n_keyword++;
                continue;
            }
        }
        // A positional argument (also a generator expression or x := v).
        if (star_flags & NX_EMIT_STAR_FLAG_DOUBLE) {
            compile_syntax_error(comp, pn, NX_ERROR_TEXT("positional arg after **"));
            return;
        }
        if (n_keyword > 0) {
            compile_syntax_error(comp, pn, NX_ERROR_TEXT("positional arg after keyword arg"));
            return;
        }
        if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_argument)) {
            nx_parse_node_struct_t *pns_arg = pn_struct(pn);
            if (NX_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], RULE_comp_for)) {
                // The argument node has the element first and the comp_for second, the layout that
                // compile_comprehension expects, so `f(x for x in a)` needs no inner parentheses.
                compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
            } else {
                compile_namedexpr_helper(comp, pns_arg->nodes[0], pn_struct(pns_arg->nodes[1])->nodes[0]);
            }
        } else {
            compile_node(comp, pn);
        }
        n_positional++;
    }
    if (comp->compile_error != NX_OBJ_NULL) {
        return;
    }
    if (n_positional > COMPILE_MAX_BYTE_OPERAND || n_keyword > COMPILE_MAX_BYTE_OPERAND) {
        compile_syntax_error(comp, pn_arglist, NX_ERROR_TEXT("too many args"));
        return;
    }
    if (star_flags != 0) {
        // Pushed last, on top of all the arguments, and also when only `**` was used; the bitmap
        // is then 0.
        EMIT_ARG(load_const_small_int, (nx_int_t)star_bitmap);
    }
    if (is_method_call) {
        EMIT_ARG(call_method, n_positional, n_keyword, star_flags);
    } else {
        EMIT_ARG(call_function, n_positional, n_keyword, star_flags);
    }
}

// ---- yield and await --------------------------------------------------------------------------

void compile_yield_from(compiler_t *comp) {
    // Takes the object on top of the stack as the thing to delegate to. The None is the first
    // value sent to the iterator, since a generator that has not started accepts nothing else.
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
    EMIT_ARG(yield, NX_EMIT_YIELD_FROM);
}

void compile_await_object_method(compiler_t *comp, qstr method) {
    // Replaces the object on top of the stack by the awaited result of calling method on it with
    // no arguments.
    EMIT_ARG(load_method, method, false);
    EMIT_ARG(call_method, 0, 0, 0);
    compile_yield_from(comp);
}

void compile_yield_expr(compiler_t *comp, nx_parse_node_struct_t *pns) {
    // Only a function or lambda body may yield (not a comprehension's).
    scope_kind_t kind = comp->scope_cur->kind;
    if (kind != SCOPE_FUNCTION && kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("'yield' outside function"));
        return;
    }
    nx_parse_node_t pn = pns->nodes[0];
    // A bare `yield` yields None. In each form one value is left on the stack as the result of the
    // expression, so a statement that ignores it has to pop it.
    if (NX_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(load_const_tok, NX_TOKEN_KW_NONE);
        EMIT_ARG(yield, NX_EMIT_YIELD_VALUE);
    } else if (NX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_yield_arg_from)) {
        // This applies to a written `yield from` only; awaiting emits the same kind of yield
        // without passing through this check.
        if (comp->scope_cur->scope_flags & NX_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (nx_parse_node_t)pns, NX_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, pn_struct(pn)->nodes[0]);
        compile_yield_from(comp);
    } else {
        compile_node(comp, pn);
        EMIT_ARG(yield, NX_EMIT_YIELD_VALUE);
    }
}
