// The bytecode layout of a compiled function (prelude, code info, cells,
// instructions), its variable-length numbers, the frame of a running
// function and the interpreter entry point.
#pragma once

#include "py/bc0.h"
#include "py/obj.h"
#include "py/runtime.h"

struct _nx_obj_fun_bc_t;
struct _nx_module_context_t;

// ---- Variable-length numbers ------------------------------------------------------
// Unsigned: 7-bit groups, most significant first, bit 7 set on all but the last.
#define NX_ENCODE_UINT_MAX_BYTES ((sizeof(size_t) * 8 + 6) / 7)

static inline size_t nx_decode_uint(const uint8_t **ptr) {
    size_t unum = 0;
    uint8_t val;
    const uint8_t *p = *ptr;
    do {
        val = *p++;
        unum = (unum << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    return unum;
}
static inline size_t nx_decode_uint_value(const uint8_t *ptr) { return nx_decode_uint(&ptr); }
static inline const uint8_t *nx_decode_uint_skip(const uint8_t *ptr) {
    while ((*ptr++) & 0x80) {
    }
    return ptr;
}
// Writes the encoding of val to buf (at least NX_ENCODE_UINT_MAX_BYTES); returns its length.
size_t nx_encode_uint(uint8_t *buf, size_t val);
// Signed small-integer operand: the same groups, bit 6 of the first is the sign.
size_t nx_encode_sint(uint8_t *buf, nx_int_t val);
static inline nx_int_t nx_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    nx_uint_t num = (*p & 0x40) ? (nx_uint_t)-1 : 0;
    uint8_t val;
    do {
        val = *p++;
        num = (num << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    return (nx_int_t)num;
}

// ---- Prelude ------------------------------------------------------------------------
// Signature: S = n_state - 1, E = exception-stack size, F = scope flags (5 bits),
// A = positional parameters, K = keyword-only parameters, D = positional defaults.
// First byte xSSSSEAA, then while bits remain bytes xFSSKAED.
size_t nx_bc_prelude_sig_encode(uint8_t *buf, size_t n_state, size_t n_exc_stack, size_t scope_flags,
                                size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args);
// Size: 6 bits of n_info and 1 bit of n_cell per byte, low bits first.
size_t nx_bc_prelude_size_encode(uint8_t *buf, size_t n_info, size_t n_cell);
#define NX_BC_PRELUDE_SIG_MAX_BYTES (12)
#define NX_BC_PRELUDE_SIZE_MAX_BYTES (12)

typedef struct _nx_bc_sig_t {
    size_t n_state;  // S + 1
    size_t n_exc_stack;
    size_t scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
} nx_bc_sig_t;

static inline void nx_bc_prelude_sig_decode(const uint8_t **ip, nx_bc_sig_t *sig) {
    const uint8_t *p = *ip;
    uint8_t z = *p++;
    size_t S = (z >> 3) & 0xf, E = (z >> 2) & 1, F = 0, A = z & 3, K = 0, D = 0;
    if (z & 0x80) {
        // The second byte (functions with flags, defaults, keyword-only
        // parameters or more state) with constant shifts, then the rest.
        z = *p++;
        F = (z >> 6) & 1;
        S |= (size_t)((z >> 4) & 3) << 4;
        K = (z >> 3) & 1;
        A |= (size_t)((z >> 2) & 1) << 2;
        E |= (size_t)((z >> 1) & 1) << 1;
        D = z & 1;
    }
    for (unsigned n = 1; z & 0x80; ++n) {
        z = *p++;
        F |= (size_t)((z >> 6) & 1) << n;
        S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
        K |= (size_t)((z >> 3) & 1) << n;
        A |= (size_t)((z >> 2) & 1) << (2 + n);
        E |= (size_t)((z >> 1) & 1) << (1 + n);
        D |= (size_t)(z & 1) << n;
    }
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = F;
    sig->n_pos_args = A;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
    *ip = p;
}

static inline void nx_bc_prelude_size_decode(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ip;
    uint8_t z = *p++;
    size_t I = (z >> 1) & 0x3f, C = z & 1;
    for (unsigned n = 1; z & 0x80; ++n) {
        z = *p++;
        I |= (size_t)((z >> 1) & 0x3f) << (6 * n);
        C |= (size_t)(z & 1) << n;
    }
    *n_info = I;
    *n_cell = C;
    *ip = p;
}

// The whole prelude of a function's data, decoded.
typedef struct _nx_bytecode_prelude_t {
    nx_bc_sig_t sig;
    size_t n_info;
    size_t n_cell;
    qstr qstr_block_name_idx;  // index into the module's qstr table
    const uint8_t *arg_names;  // one qstr index per positional and keyword-only parameter
    const uint8_t *line_info;  // start of the line table
    const uint8_t *line_info_top;  // end of the code info
    const uint8_t *cells;  // n_cell local numbers
    const uint8_t *opcodes;  // first instruction
} nx_bytecode_prelude_t;

void nx_bytecode_prelude_decode(const uint8_t *fun_data, nx_bytecode_prelude_t *prelude);

// The source line of the instruction at offset bc_offset from the start of the
// instructions, walking the line table [line_info, line_info_top).
size_t nx_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset);

// Length in bytes of the instruction at ip (opcode, operand, extra byte).
size_t nx_opcode_size(const uint8_t *ip);

// ---- Frame of a running function --------------------------------------------------
typedef struct _nx_exc_stack_t {
    const uint8_t *handler;
    // Stack pointer to restore; bit 1 set for a finally-type block.
    nx_obj_t *val_sp;
    // The exception being handled by this block's handler, or null.
    nx_obj_t prev_exc;
} nx_exc_stack_t;

#define NX_TAGPTR_FINALLY (2)
#define NX_TAGPTR_PTR(x) ((nx_obj_t *)((uintptr_t)(x) & ~(uintptr_t)3))
#define NX_TAGPTR_TAG1(x) (((uintptr_t)(x) & NX_TAGPTR_FINALLY) != 0)
#define NX_TAGPTR_MAKE(ptr, tag) ((nx_obj_t *)((uintptr_t)(ptr) | ((tag) ? NX_TAGPTR_FINALLY : 0)))

typedef struct _nx_code_state_t {
    struct _nx_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    nx_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    struct _nx_obj_dict_t *old_globals;
    // n_state slots (local i at state[n_state - 1 - i], the value stack
    // growing from state[0]), then the exception blocks.
    nx_obj_t state[1];
} nx_code_state_t;

// Words before state[] in a frame.
#define NX_CODE_STATE_HEADER_WORDS (offsetof(nx_code_state_t, state) / sizeof(nx_obj_t))
// Bytes of a frame with n_state slots and n_exc_stack blocks.
static inline size_t nx_code_state_size(size_t n_state, size_t n_exc_stack) {
    if ((n_state | n_exc_stack) <= 0xffff) {
        // The usual sizes: the sum below cannot overflow.
        return (n_state + 3 * n_exc_stack) * sizeof(nx_obj_t) + offsetof(nx_code_state_t, state);
    }
    return nx_size_mul_add(sizeof(nx_obj_t), nx_size_add(n_state, nx_size_mul_add(3, n_exc_stack, 0)),
                           offsetof(nx_code_state_t, state));
}

// Binds n_args positional values and n_kw (name, value) pairs of args into the
// frame of code_state->fun_bc (fun_bc and n_state set by the caller).
void nx_setup_code_state(nx_code_state_t *code_state, size_t n_args, size_t n_kw, const nx_obj_t *args);

// Runs the frame until it returns, yields or lets an exception escape.
// inject_exc: null, or an exception raised at the current instruction.
nx_vm_return_kind_t nx_execute_bytecode(nx_code_state_t *code_state, nx_obj_t inject_exc);

// Disassembly of a function's data (the instructions and the prelude summary)
// and of a raw code with its children.
struct _nx_raw_code_t;
void nx_bytecode_print(const nx_print_t *print, const struct _nx_raw_code_t *rc,
                       const struct _nx_module_context_t *cm);
// Prints one instruction at ip; returns the address of the next one.
const uint8_t *nx_bytecode_print_instruction(const nx_print_t *print, const uint8_t *ip, const uint8_t *code_start,
                                             const struct _nx_module_context_t *cm,
                                             const struct _nx_raw_code_t *const *children);
