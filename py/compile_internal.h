// Shared state and helpers of the compiler's files (driver and scopes in
// compile.cpp, expressions and assignments in compile_expr.cpp, statements
// in compile_stmt.cpp). Not for use outside the compiler.
#pragma once

#include "py/compile.h"
#include "py/runtime.h"
#include "py/emit.h"
#include "py/parse.h"
#include "py/scope.h"

#define INVALID_LABEL (0xffff)

typedef struct _compiler_t {
    uint8_t is_repl;
    uint8_t pass;  // pass_kind_t
    uint8_t have_star;
    nx_obj_t compile_error;  // the first SyntaxError, or null
    size_t compile_error_line;
    nx_uint_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    nx_emit_common_t emit_common;
    nx_uint_t scope_pass_labels;  // label room given to the emitter during the scope pass
} compiler_t;

typedef enum {
    ASSIGN_STORE = 0,
    ASSIGN_AUG_LOAD = 1,
    ASSIGN_AUG_STORE = 2,
} assign_kind_t;

#define EMIT(fun) (nx_emit_bc_##fun(comp->emit))
#define EMIT_ARG(fun, ...) (nx_emit_bc_##fun(comp->emit, __VA_ARGS__))

typedef void (*compile_function_t)(compiler_t *comp, nx_parse_node_struct_t *pns);

static inline nx_parse_node_struct_t *pn_struct(nx_parse_node_t pn) {
    return (nx_parse_node_struct_t *)pn;
}

// Room for labels while the scope pass counts them (the emitter checks label
// numbers in every pass; the real count is set after the scope pass).
void compile_grow_scope_pass_labels(compiler_t *comp);

static inline nx_uint_t comp_next_label(compiler_t *comp) {
    if (comp->pass == NX_PASS_SCOPE && comp->next_label >= comp->scope_pass_labels) {
        compile_grow_scope_pass_labels(comp);
    }
    return comp->next_label++;
}

// ---- compile.cpp ------------------------------------------------------------------
// Records the first compile error; its line is pn's when pn is a structure node.
void compile_syntax_error(compiler_t *comp, nx_parse_node_t pn, nx_rom_error_text_t msg);
void compile_node(compiler_t *comp, nx_parse_node_t pn);
void compile_generic_all_nodes(compiler_t *comp, nx_parse_node_struct_t *pns);
// Name loads, stores and deletes through the scope's identifier table (pass 1
// records the names).
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
// A built-in object (an exception type, a helper) as a constant.
void compile_load_builtin_obj(compiler_t *comp, nx_const_obj_t obj);
// A new scope linked after the last one, its node's extra slot pointing to it.
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, nx_parse_node_t pn, uint16_t emit_options);
// Pushes the cells the new scope closes over and makes its function or closure.
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, nx_uint_t n_pos_defaults,
                              nx_uint_t n_kw_defaults);
// The scope stored in a node's extra (last) slot.
static inline scope_t *pns_scope(nx_parse_node_struct_t *pns) {
    return (scope_t *)pns->nodes[NX_PARSE_NODE_STRUCT_NUM_NODES(pns) - 1];
}
// Assignment expression: records x's binding (the enclosing scope's for a
// comprehension) in pass 1.
void compile_declare_namedexpr_target(compiler_t *comp, qstr qst);

void compile_decorated(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_funcdef(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_global_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_nonlocal_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
// The name of an `async def` (the function is made, not stored).
qstr compile_funcdef_helper(compiler_t *comp, nx_parse_node_struct_t *pns, uint16_t emit_options, bool is_async);

// ---- compile_expr.cpp -------------------------------------------------------------
void c_if_cond(compiler_t *comp, nx_parse_node_t pn, bool jump_if, nx_uint_t label);
void c_assign(compiler_t *comp, nx_parse_node_t pn, assign_kind_t kind);
void c_del_stmt(compiler_t *comp, nx_parse_node_t pn);
// The callee (and self) are on the stack; arglist is the argument node (or null).
void compile_trailer_paren_helper(compiler_t *comp, nx_parse_node_t pn_arglist, bool is_method_call,
                                  nx_uint_t n_positional_extra);
void compile_scope_comp_iter(compiler_t *comp, nx_parse_node_struct_t *pns_comp_for, nx_parse_node_t pn_inner_expr,
                             nx_uint_t for_depth);
void compile_yield_from(compiler_t *comp);
void compile_await_object_method(compiler_t *comp, qstr method);

void compile_expr_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_generic_tuple(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_del_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_namedexpr(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_test_if_expr(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_or_and_test(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_not_test_2(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_comparison(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_star_expr(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_binary_op(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_term(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_factor_2(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_power(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_atom_expr_await(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_atom_expr_normal(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_atom_paren(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_atom_bracket(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_atom_brace(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_trailer_paren(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_trailer_bracket(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_trailer_period(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_subscript(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_dictorsetmaker_item(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_yield_expr(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_const_object(compiler_t *comp, nx_parse_node_struct_t *pns);

// ---- compile_stmt.cpp -------------------------------------------------------------
void compile_break_cont_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_return_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_yield_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_raise_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_import_name(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_import_from(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_assert_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_async_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_if_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_while_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_for_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_try_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
void compile_with_stmt(compiler_t *comp, nx_parse_node_struct_t *pns);
