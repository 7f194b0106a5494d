// Raw code (a compiled function before it is bound to a module context), the
// module context that compiled code refers to, and the glue that turns raw
// code into function and closure objects.
#pragma once

#include "py/obj.h"

// The module object record (its type and behaviour live with the module
// machinery). A heap module is the first member of its compiled-module context.
typedef struct _nx_obj_module_t {
    nx_obj_base_t base;
    struct _nx_obj_dict_t *globals;
} nx_obj_module_t;

// Per-module tables that bytecode operands index: names and constant objects.
typedef struct _nx_module_constants_t {
    qstr_short_t *qstr_table;  // entry 0 is the source file name
    nx_obj_t *obj_table;
} nx_module_constants_t;

typedef struct _nx_module_context_t {
    nx_obj_module_t module;
    nx_module_constants_t constants;
} nx_module_context_t;

struct _nx_raw_code_t;
typedef struct _nx_compiled_module_t {
    nx_module_context_t *context;
    const struct _nx_raw_code_t *rc;
    size_t n_qstr;  // entries of the context's tables
    size_t n_obj;
} nx_compiled_module_t;

typedef enum {
    NX_CODE_UNUSED = 0,
    NX_CODE_RESERVED = 1,
    NX_CODE_BYTECODE = 2,
    NX_CODE_NATIVE_PY = 3,
    NX_CODE_NATIVE_VIPER = 4,
    NX_CODE_NATIVE_ASM = 5,
} nx_raw_code_kind_t;

typedef struct _nx_raw_code_t {
    // Both 0: tells a raw code apart from a pointer to function data, whose
    // first two bytes are never both 0.
    uint8_t proto_fun_indicator[2];
    uint8_t kind;  // nx_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;
    struct _nx_raw_code_t **children;
    // Length of fun_data and number of children (for the disassembler and
    // loaders; not needed to run the code).
    size_t fun_data_len;
    uint16_t n_children;
} nx_raw_code_t;

// Scope flags (stored in the prelude's F bits).
#define NX_SCOPE_FLAG_GENERATOR (0x01)
#define NX_SCOPE_FLAG_VARKEYWORDS (0x02)
#define NX_SCOPE_FLAG_VARARGS (0x04)
#define NX_SCOPE_FLAG_DEFKWARGS (0x08)
#define NX_SCOPE_FLAG_ASYNC (0x10)
#define NX_SCOPE_FLAG_ALL_SIG (0x1f)

// A new raw code of kind NX_CODE_RESERVED.
nx_raw_code_t *nx_emit_glue_new_raw_code(void);
// Makes rc NX_CODE_BYTECODE over code (its function data, len bytes) and its
// n_children children; is_generator/is_async from scope_flags.
void nx_emit_glue_assign_bytecode(nx_raw_code_t *rc, const uint8_t *code, size_t len, nx_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags);

// A function object for rc in context; def_args is null or points to two
// words (positional-defaults tuple or null, keyword-defaults dict or null).
nx_obj_t nx_make_function_from_proto_fun(const nx_raw_code_t *rc, const nx_module_context_t *context,
                                         const nx_obj_t *def_args);
// A closure: n_closed_over bits 0-7 the number of cells, bit 8 set when args
// starts with the two default-argument words; the cells follow.
nx_obj_t nx_make_closure_from_proto_fun(const nx_raw_code_t *rc, const nx_module_context_t *context,
                                        nx_uint_t n_closed_over, const nx_obj_t *args);
