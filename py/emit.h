// The bytecode emitter: the compiler drives it through four passes per scope
// (scope, stack size, code size, emit) and it produces the function data
// (prelude, code info, cells, instructions) of each scope's raw code.
#pragma once

#include "py/bc0.h"
#include "py/emitglue.h"
#include "py/obj.h"

struct _scope_t;
struct _nx_obj_list_t;

typedef enum {
    NX_PASS_SCOPE = 1,
    NX_PASS_STACK_SIZE = 2,
    NX_PASS_CODE_SIZE = 3,
    NX_PASS_EMIT = 4,
} pass_kind_t;

// State shared by the compiler and the emitter for one compilation.
typedef struct _nx_emit_common_t {
    pass_kind_t pass;
    uint16_t ct_cur_child;  // children referenced so far in the current scope
    nx_raw_code_t **children;  // allocated before the code-size pass
    nx_map_t qstr_map;  // qstr object -> index in the module's qstr table
    struct _nx_obj_list_t *const_obj_list;  // the module's constant objects
    // Compiling for a compiled-module file: built-in types are reached
    // through the builtins module, as a file cannot hold their addresses.
    bool for_file;
} nx_emit_common_t;

// Initialises common (qstr map with source_file at index 0, empty constant list).
void nx_emit_common_init(nx_emit_common_t *common, qstr source_file);
// Index of qst in the module's qstr table (added on first use).
size_t nx_emit_common_use_qstr(nx_emit_common_t *common, qstr qst);
// Index of a strictly equal constant (same type; floats of the same sign;
// tuples element by element), appended when absent.
size_t nx_emit_common_use_const_obj(nx_emit_common_t *common, nx_obj_t obj);

typedef struct _emit_t emit_t;

// Label numbers may carry this flag in unwind_jump: a for loop is being left.
#define NX_EMIT_BREAK_FROM_FOR (0x8000)

// Kinds.
#define NX_EMIT_IMPORT_NAME (0)
#define NX_EMIT_IMPORT_FROM (1)
#define NX_EMIT_IMPORT_STAR (2)
#define NX_EMIT_IDOP_LOCAL_FAST (0)
#define NX_EMIT_IDOP_LOCAL_DEREF (1)
#define NX_EMIT_IDOP_GLOBAL_NAME (0)
#define NX_EMIT_IDOP_GLOBAL_GLOBAL (1)
#define NX_EMIT_ATTR_LOAD (0)
#define NX_EMIT_ATTR_STORE (1)
#define NX_EMIT_ATTR_DELETE (2)
#define NX_EMIT_SUBSCR_LOAD (0)
#define NX_EMIT_SUBSCR_STORE (1)
#define NX_EMIT_SUBSCR_DELETE (2)
#define NX_EMIT_SETUP_BLOCK_WITH (0)
#define NX_EMIT_SETUP_BLOCK_EXCEPT (1)
#define NX_EMIT_SETUP_BLOCK_FINALLY (2)
#define NX_EMIT_BUILD_TUPLE (0)
#define NX_EMIT_BUILD_LIST (1)
#define NX_EMIT_BUILD_MAP (2)
#define NX_EMIT_BUILD_SET (3)
#define NX_EMIT_BUILD_SLICE (4)
#define NX_EMIT_STORE_COMP_LIST (0)
#define NX_EMIT_STORE_COMP_DICT (1)
#define NX_EMIT_STORE_COMP_SET (2)
#define NX_EMIT_YIELD_VALUE (0)
#define NX_EMIT_YIELD_FROM (1)

// One emitter serves every scope of a compilation. Freed with nx_emit_bc_free.
emit_t *nx_emit_bc_new(nx_emit_common_t *common);
void nx_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void nx_emit_bc_free(emit_t *emit);
// Optimisation level 3 or more leaves the line table out.
void nx_emit_bc_set_opt_level(emit_t *emit, uint8_t opt_level);

void nx_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, struct _scope_t *scope);
// True when the pass is complete; in the emit pass false means the code size
// changed and the pass must be repeated. Raises RuntimeError "bytecode overflow".
bool nx_emit_bc_end_pass(emit_t *emit);
// True when the last instruction was an unconditional transfer.
bool nx_emit_bc_last_emit_was_return_value(emit_t *emit);
void nx_emit_bc_adjust_stack_size(emit_t *emit, nx_int_t delta);
void nx_emit_bc_set_source_line(emit_t *emit, size_t line);

void nx_emit_bc_label_assign(emit_t *emit, nx_uint_t l);
void nx_emit_bc_import(emit_t *emit, qstr qst, int kind);
void nx_emit_bc_load_const_tok(emit_t *emit, int tok);
void nx_emit_bc_load_const_small_int(emit_t *emit, nx_int_t arg);
void nx_emit_bc_load_const_str(emit_t *emit, qstr qst);
void nx_emit_bc_load_const_obj(emit_t *emit, nx_obj_t obj);
void nx_emit_bc_load_null(emit_t *emit);
void nx_emit_bc_load_build_class(emit_t *emit);
void nx_emit_bc_load_local(emit_t *emit, qstr qst, nx_uint_t local_num, int kind);
void nx_emit_bc_store_local(emit_t *emit, qstr qst, nx_uint_t local_num, int kind);
void nx_emit_bc_delete_local(emit_t *emit, qstr qst, nx_uint_t local_num, int kind);
void nx_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void nx_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void nx_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);
void nx_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void nx_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void nx_emit_bc_subscr(emit_t *emit, int kind);
void nx_emit_bc_dup_top(emit_t *emit);
void nx_emit_bc_dup_top_two(emit_t *emit);
void nx_emit_bc_pop_top(emit_t *emit);
void nx_emit_bc_rot_two(emit_t *emit);
void nx_emit_bc_rot_three(emit_t *emit);
void nx_emit_bc_jump(emit_t *emit, nx_uint_t label);
void nx_emit_bc_pop_jump_if(emit_t *emit, bool cond, nx_uint_t label);
void nx_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, nx_uint_t label);
// label may carry NX_EMIT_BREAK_FROM_FOR. Raises SyntaxError when depth does
// not fit the operand byte.
void nx_emit_bc_unwind_jump(emit_t *emit, nx_uint_t label, nx_uint_t except_depth);
void nx_emit_bc_setup_block(emit_t *emit, nx_uint_t label, int kind);
void nx_emit_bc_with_cleanup(emit_t *emit, nx_uint_t label);
void nx_emit_bc_async_with_setup_finally(emit_t *emit, nx_uint_t label_no_exc, nx_uint_t label_finally,
                                         nx_uint_t label_ret);
void nx_emit_bc_end_finally(emit_t *emit);
void nx_emit_bc_get_iter(emit_t *emit, bool use_stack);
void nx_emit_bc_for_iter(emit_t *emit, nx_uint_t label);
void nx_emit_bc_for_iter_end(emit_t *emit);
void nx_emit_bc_pop_except_jump(emit_t *emit, nx_uint_t label);
void nx_emit_bc_unary_op(emit_t *emit, nx_unary_op_t op);
void nx_emit_bc_binary_op(emit_t *emit, nx_binary_op_t op);
void nx_emit_bc_build(emit_t *emit, nx_uint_t n_args, int kind);
void nx_emit_bc_store_map(emit_t *emit);
void nx_emit_bc_store_comp(emit_t *emit, int kind, nx_uint_t collection_stack_index);
void nx_emit_bc_unpack_sequence(emit_t *emit, nx_uint_t n_args);
void nx_emit_bc_unpack_ex(emit_t *emit, nx_uint_t n_left, nx_uint_t n_right);
void nx_emit_bc_make_function(emit_t *emit, struct _scope_t *scope, nx_uint_t n_pos_defaults,
                              nx_uint_t n_kw_defaults);
// Raises SyntaxError when n_closed_over exceeds 255.
void nx_emit_bc_make_closure(emit_t *emit, struct _scope_t *scope, nx_uint_t n_closed_over,
                             nx_uint_t n_pos_defaults, nx_uint_t n_kw_defaults);
// star_flags: NX_EMIT_STAR_FLAG_* (the bitmap is already on the stack).
void nx_emit_bc_call_function(emit_t *emit, nx_uint_t n_positional, nx_uint_t n_keyword, nx_uint_t star_flags);
void nx_emit_bc_call_method(emit_t *emit, nx_uint_t n_positional, nx_uint_t n_keyword, nx_uint_t star_flags);
void nx_emit_bc_return_value(emit_t *emit);
void nx_emit_bc_raise_varargs(emit_t *emit, nx_uint_t n_args);
void nx_emit_bc_yield(emit_t *emit, int kind);
void nx_emit_bc_start_except_handler(emit_t *emit);
void nx_emit_bc_end_except_handler(emit_t *emit);
