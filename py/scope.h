// Scopes of a compilation and their identifier tables: which names are
// locals, cells, free variables or globals, and the numbering of local slots.
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"

typedef enum {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,  // in a function-like scope, stored in a fast slot
    ID_INFO_KIND_CELL = 5,  // local, closed over by an inner scope
    ID_INFO_KIND_FREE = 6,  // closed over from an outer scope
} id_info_kind_t;

#define ID_FLAG_IS_PARAM (0x01)
#define ID_FLAG_IS_STAR_PARAM (0x02)
#define ID_FLAG_IS_DBL_STAR_PARAM (0x04)

typedef enum {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,  // function-like from here on
    SCOPE_LIST_COMP = 3,  // comprehension-like 3..6
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
} scope_kind_t;

#define SCOPE_IS_FUNC_LIKE(k) ((k) >= SCOPE_LAMBDA)
#define SCOPE_IS_COMP_LIKE(k) ((k) >= SCOPE_LIST_COMP && (k) <= SCOPE_GEN_EXPR)

// Emit options of a scope (every scope is compiled to bytecode).
#define NX_EMIT_OPT_NONE (0)
#define NX_EMIT_OPT_BYTECODE (1)
#define NX_EMIT_OPT_NATIVE_PYTHON (2)
#define NX_EMIT_OPT_VIPER (3)
#define NX_EMIT_OPT_ASM (4)

typedef struct _id_info_t {
    uint8_t kind;  // id_info_kind_t
    uint8_t flags;  // ID_FLAG_*
    uint16_t local_num;
    qstr qst;
} id_info_t;

typedef struct _scope_t {
    scope_kind_t kind;
    struct _scope_t *parent;
    struct _scope_t *next;  // every scope of the compilation, in order of discovery
    nx_parse_node_t pn;
    nx_raw_code_t *raw_code;
    uint16_t simple_name;  // qstr
    uint16_t scope_flags;  // NX_SCOPE_FLAG_*
    uint16_t emit_options;
    uint16_t num_pos_args;  // includes the free variables once locals are numbered
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
} scope_t;

// A new scope of kind for the parse node pn (a structure node of the scope's
// rule); its raw code is a new reserved one. simple_name is used for function
// and class scopes (the other kinds take their fixed names).
scope_t *scope_new(scope_kind_t kind, nx_parse_node_t pn, qstr simple_name, uint16_t emit_options);
void scope_free(scope_t *scope);
// The entry for qst, added with kind (and flags 0, local_num 0) when absent.
// *added tells whether it was added (may be null).
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added);
// The entry for qst, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The outermost (module) scope's entry for qst, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// Closing over: looks for qst in the enclosing function-like scopes (never the
// module scope); when a local, cell or free entry is found, id becomes FREE,
// the defining entry a CELL and every scope between gets a FREE entry.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
// Numbers the locals after the scope pass: parameters first (the *args
// parameter moved after the keyword-only ones), then other locals, then
// cells; free variables take the first slots. Raises SyntaxError when the
// local numbers do not fit the bytecode.
void scope_compute_things(scope_t *scope);
