// Disassembler for compiled code: the prelude summary and one line per
// instruction, for the runner's debug option and for tests.
#include "py/bc.h"
#include "py/emitglue.h"
#include "py/nxprint.h"

// Prints a readable listing of compiled code. For each bytecode object it decodes the prelude,
// prints a summary of the signature and cells, walks the instructions to the end of the data, and
// then does the same for the child code objects. The instruction printer handles one instruction
// and returns the address of the next, which is what moves the walk forward. Opcode ranges that
// carry their operand in the opcode itself are tested first; the rest go through a name table and
// have their operand decoded by format.
typedef struct _opcode_name_t {
    uint8_t op;
    const char *name;
} opcode_name_t;

// Searched linearly, so the order is free, but an opcode missing here prints as invalid and its
// operand bytes are then read as opcodes. Opcodes whose number contains the operand are handled by
// range and have no entry.
static const opcode_name_t opcode_names[] = {
    {NX_BC_LOAD_CONST_STRING, "LOAD_CONST_STRING"},
    {NX_BC_LOAD_NAME, "LOAD_NAME"},
    {NX_BC_LOAD_GLOBAL, "LOAD_GLOBAL"},
    {NX_BC_LOAD_ATTR, "LOAD_ATTR"},
    {NX_BC_LOAD_METHOD, "LOAD_METHOD"},
    {NX_BC_LOAD_SUPER_METHOD, "LOAD_SUPER_METHOD"},
    {NX_BC_STORE_NAME, "STORE_NAME"},
    {NX_BC_STORE_GLOBAL, "STORE_GLOBAL"},
    {NX_BC_STORE_ATTR, "STORE_ATTR"},
    {NX_BC_DELETE_NAME, "DELETE_NAME"},
    {NX_BC_DELETE_GLOBAL, "DELETE_GLOBAL"},
    {NX_BC_IMPORT_NAME, "IMPORT_NAME"},
    {NX_BC_IMPORT_FROM, "IMPORT_FROM"},
    {NX_BC_MAKE_CLOSURE, "MAKE_CLOSURE"},
    {NX_BC_MAKE_CLOSURE_DEFARGS, "MAKE_CLOSURE_DEFARGS"},
    {NX_BC_LOAD_CONST_SMALL_INT, "LOAD_CONST_SMALL_INT"},
    {NX_BC_LOAD_CONST_OBJ, "LOAD_CONST_OBJ"},
    {NX_BC_LOAD_FAST_N, "LOAD_FAST_N"},
    {NX_BC_LOAD_DEREF, "LOAD_DEREF"},
    {NX_BC_STORE_FAST_N, "STORE_FAST_N"},
    {NX_BC_STORE_DEREF, "STORE_DEREF"},
    {NX_BC_DELETE_FAST, "DELETE_FAST"},
    {NX_BC_DELETE_DEREF, "DELETE_DEREF"},
    {NX_BC_BUILD_TUPLE, "BUILD_TUPLE"},
    {NX_BC_BUILD_LIST, "BUILD_LIST"},
    {NX_BC_BUILD_MAP, "BUILD_MAP"},
    {NX_BC_BUILD_SET, "BUILD_SET"},
    {NX_BC_BUILD_SLICE, "BUILD_SLICE"},
    {NX_BC_STORE_COMP, "STORE_COMP"},
    {NX_BC_UNPACK_SEQUENCE, "UNPACK_SEQUENCE"},
    {NX_BC_UNPACK_EX, "UNPACK_EX"},
    {NX_BC_MAKE_FUNCTION, "MAKE_FUNCTION"},
    {NX_BC_MAKE_FUNCTION_DEFARGS, "MAKE_FUNCTION_DEFARGS"},
    {NX_BC_CALL_FUNCTION, "CALL_FUNCTION"},
    {NX_BC_CALL_FUNCTION_VAR_KW, "CALL_FUNCTION_VAR_KW"},
    {NX_BC_CALL_METHOD, "CALL_METHOD"},
    {NX_BC_CALL_METHOD_VAR_KW, "CALL_METHOD_VAR_KW"},
    {NX_BC_UNWIND_JUMP, "UNWIND_JUMP"},
    {NX_BC_JUMP, "JUMP"},
    {NX_BC_POP_JUMP_IF_TRUE, "POP_JUMP_IF_TRUE"},
    {NX_BC_POP_JUMP_IF_FALSE, "POP_JUMP_IF_FALSE"},
    {NX_BC_JUMP_IF_TRUE_OR_POP, "JUMP_IF_TRUE_OR_POP"},
    {NX_BC_JUMP_IF_FALSE_OR_POP, "JUMP_IF_FALSE_OR_POP"},
    {NX_BC_SETUP_WITH, "SETUP_WITH"},
    {NX_BC_SETUP_EXCEPT, "SETUP_EXCEPT"},
    {NX_BC_SETUP_FINALLY, "SETUP_FINALLY"},
    {NX_BC_POP_EXCEPT_JUMP, "POP_EXCEPT_JUMP"},
    {NX_BC_FOR_ITER, "FOR_ITER"},
    {NX_BC_LOAD_CONST_FALSE, "LOAD_CONST_FALSE"},
    {NX_BC_LOAD_CONST_NONE, "LOAD_CONST_NONE"},
    {NX_BC_LOAD_CONST_TRUE, "LOAD_CONST_TRUE"},
    {NX_BC_LOAD_NULL, "LOAD_NULL"},
    {NX_BC_LOAD_BUILD_CLASS, "LOAD_BUILD_CLASS"},
    {NX_BC_LOAD_SUBSCR, "LOAD_SUBSCR"},
    {NX_BC_STORE_SUBSCR, "STORE_SUBSCR"},
    {NX_BC_DUP_TOP, "DUP_TOP"},
    {NX_BC_DUP_TOP_TWO, "DUP_TOP_TWO"},
    {NX_BC_POP_TOP, "POP_TOP"},
    {NX_BC_ROT_TWO, "ROT_TWO"},
    {NX_BC_ROT_THREE, "ROT_THREE"},
    {NX_BC_WITH_CLEANUP, "WITH_CLEANUP"},
    {NX_BC_END_FINALLY, "END_FINALLY"},
    {NX_BC_GET_ITER, "GET_ITER"},
    {NX_BC_GET_ITER_STACK, "GET_ITER_STACK"},
    {NX_BC_STORE_MAP, "STORE_MAP"},
    {NX_BC_RETURN_VALUE, "RETURN_VALUE"},
    {NX_BC_RAISE_LAST, "RAISE_LAST"},
    {NX_BC_RAISE_OBJ, "RAISE_OBJ"},
    {NX_BC_RAISE_FROM, "RAISE_FROM"},
    {NX_BC_YIELD_VALUE, "YIELD_VALUE"},
    {NX_BC_YIELD_FROM, "YIELD_FROM"},
    {NX_BC_IMPORT_STAR, "IMPORT_STAR"},
};

// Indexed by opcode minus NX_BC_UNARY_OP_MULTI, so the order must follow the operator numbering.
// Raising the count without adding a name leaves a null pointer in the last slot.
static const char *const unary_op_names[NX_UNARY_OP_NUM_BYTECODE] = {"POSITIVE", "NEGATIVE", "INVERT", "NOT"};
// Indexed like the unary table, by distance from NX_BC_BINARY_OP_MULTI. Inserting an operator in
// the middle shifts every later name, so both orders must change together.
static const char *const binary_op_names[NX_BINARY_OP_NUM_BYTECODE] = {
    "LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
    "INPLACE_OR", "INPLACE_XOR", "INPLACE_AND", "INPLACE_LSHIFT", "INPLACE_RSHIFT", "INPLACE_ADD",
    "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE", "INPLACE_TRUE_DIVIDE",
    "INPLACE_MODULO", "INPLACE_POWER", "OR", "XOR", "AND", "LSHIFT", "RSHIFT", "ADD", "SUBTRACT", "MULTIPLY",
    "MAT_MULTIPLY", "FLOOR_DIVIDE", "TRUE_DIVIDE", "MODULO", "POWER",
};

static const char *opcode_name(unsigned op) {
    for (size_t i = 0; i < NX_ARRAY_SIZE(opcode_names); ++i) {
        if (opcode_names[i].op == op) {
            return opcode_names[i].name;
        }
    }
    return NULL;
}

// ip must point at an opcode, and code_start is the base for the printed offsets. cm may be null,
// in which case names and constant objects are shown by table index. The result points just past
// the instruction and its operands.
const uint8_t *nx_bytecode_print_instruction(const nx_print_t *print, const uint8_t *ip, const uint8_t *code_start,
                                             const nx_module_context_t *cm, const nx_raw_code_t *const *children) {
    (void)children;
    const uint8_t *start = ip;
    unsigned op = *ip++;
    nx_printf(print, "%4u: ", (unsigned)(start - code_start));
    if (op >= NX_BC_LOAD_CONST_SMALL_INT_MULTI && op < NX_BC_LOAD_FAST_MULTI) {
        // The operand is the opcode's distance from 0x80, so opcodes below that give negative
        // values: within this range 0x7f would print -1 and 0x83 would print 3.
        nx_printf(print, "LOAD_CONST_SMALL_INT %d\n", (int)op - 0x80);
        return ip;
    }
    if (op >= NX_BC_LOAD_FAST_MULTI && op < NX_BC_STORE_FAST_MULTI) {
        nx_printf(print, "LOAD_FAST %u\n", op - NX_BC_LOAD_FAST_MULTI);
        return ip;
    }
    if (op >= NX_BC_STORE_FAST_MULTI && op < NX_BC_UNARY_OP_MULTI) {
        nx_printf(print, "STORE_FAST %u\n", op - NX_BC_STORE_FAST_MULTI);
        return ip;
    }
    // The upper bound is the number of named operators, not the start of the next range, so the
    // index stays inside the name table.
    if (op >= NX_BC_UNARY_OP_MULTI && op < NX_BC_UNARY_OP_MULTI + NX_UNARY_OP_NUM_BYTECODE) {
        nx_printf(print, "UNARY_OP %s\n", unary_op_names[op - NX_BC_UNARY_OP_MULTI]);
        return ip;
    }
    if (op >= NX_BC_BINARY_OP_MULTI && op < NX_BC_BINARY_OP_MULTI + NX_BINARY_OP_NUM_BYTECODE) {
        nx_printf(print, "BINARY_OP %s\n", binary_op_names[op - NX_BC_BINARY_OP_MULTI]);
        return ip;
    }
    const char *name = opcode_name(op);
    if (name == NULL) {
        // Only the opcode byte is skipped, as the length of an unknown operand cannot be told.
        nx_printf(print, "(invalid opcode 0x%02x)\n", op);
        return ip;
    }
    nx_print_str(print, name);
    if (op == NX_BC_LOAD_CONST_SMALL_INT) {
        nx_printf(print, " %d", (int)nx_decode_sint(&ip));
    } else {
        switch (NX_BC_FORMAT(op)) {
            case NX_BC_FORMAT_QSTR: {
                size_t idx = nx_decode_uint(&ip);
                if (cm != NULL) {
                    nx_printf(print, " %q", (unsigned)cm->constants.qstr_table[idx]);
                } else {
                    nx_printf(print, " #%u", (unsigned)idx);
                }
                break;
            }
            case NX_BC_FORMAT_VAR_UINT: {
                size_t val = nx_decode_uint(&ip);
                if (op == NX_BC_LOAD_CONST_OBJ && cm != NULL) {
                    nx_print_str(print, " ");
                    nx_obj_print_helper(print, cm->constants.obj_table[val], PRINT_REPR);
                } else if (op == NX_BC_CALL_FUNCTION || op == NX_BC_CALL_FUNCTION_VAR_KW || op == NX_BC_CALL_METHOD ||
                           op == NX_BC_CALL_METHOD_VAR_KW || op == NX_BC_UNPACK_EX) {
                    // One number packs both counts, n in the low byte and nkw in the next: 0x0203
                    // prints n=3 nkw=2.
                    nx_printf(print, " n=%u nkw=%u", (unsigned)(val & 0xff), (unsigned)((val >> 8) & 0xff));
                } else {
                    nx_printf(print, " %u", (unsigned)val);
                }
                break;
            }
            // The distance counts from the byte after the offset and before any extra byte, so ip
            // must be advanced before the target is computed.
            case NX_BC_FORMAT_OFFSET: {
                size_t v = ip[0];
                if (v & 0x80) {
                    // A set high bit means two bytes, low seven bits first. For a signed jump
                    // 0x4000, half of the 15-bit range, is taken off: bytes 0x85 0x80 give 0x4005,
                    // and so a distance of 5.
                    v = (v & 0x7f) | ((size_t)ip[1] << 7);
                    ip += 2;
                    if (NX_BC_IS_SIGNED_JUMP(op)) {
                        v -= 0x4000;
                    }
                } else {
                    ip += 1;
                    if (NX_BC_IS_SIGNED_JUMP(op)) {
                        // The one-byte form has seven bits, centred on 0x40 for signed jumps: byte
                        // 0x3e gives -2. v is unsigned and wraps here; the cast to nx_int_t below
                        // restores the negative value.
                        v -= 0x40;
                    }
                }
                // Shown as the absolute target offset.
                nx_printf(print, " %d", (int)((ip - code_start) + (nx_int_t)v));
                break;
            }
            default:
                break;
        }
    }
    if (NX_BC_HAS_EXTRA_BYTE(op)) {
        nx_printf(print, " %u", (unsigned)*ip++);
    }
    nx_print_str(print, "\n");
    return ip;
}

// cm must not be null for bytecode, since its name table is read directly. Children are printed
// after the parent's full listing, depth first, with the same cm.
static void print_raw_code(const nx_print_t *print, const nx_raw_code_t *rc, const nx_module_context_t *cm) {
    if (rc->kind != NX_CODE_BYTECODE) {
        nx_print_str(print, "(not bytecode)\n");
        return;
    }
    nx_bytecode_prelude_t prelude;
    nx_bytecode_prelude_decode(rc->fun_data, &prelude);
    const qstr_short_t *qt = cm->constants.qstr_table;
    nx_printf(print, "function %q (file %q, %u bytes)\n", (unsigned)qt[prelude.qstr_block_name_idx], (unsigned)qt[0],
              (unsigned)rc->fun_data_len);
    nx_printf(print, "  n_state %u, n_exc_stack %u, flags 0x%02x, args %u, kwonly %u, defaults %u\n",
              (unsigned)prelude.sig.n_state, (unsigned)prelude.sig.n_exc_stack, (unsigned)prelude.sig.scope_flags,
              (unsigned)prelude.sig.n_pos_args, (unsigned)prelude.sig.n_kwonly_args,
              (unsigned)prelude.sig.n_def_pos_args);
    const uint8_t *p = prelude.arg_names;
    size_t n_args = prelude.sig.n_pos_args + prelude.sig.n_kwonly_args;
    if (n_args > 0) {
        nx_print_str(print, "  arg names:");
        for (size_t i = 0; i < n_args; ++i) {
            // p moves forward with each decoded index, as the name indexes are stored back to back
            // as variable-length numbers.
            nx_printf(print, " %q", (unsigned)qt[nx_decode_uint(&p)]);
        }
        nx_print_str(print, "\n");
    }
    if (prelude.n_cell > 0) {
        nx_print_str(print, "  cells:");
        for (size_t i = 0; i < prelude.n_cell; ++i) {
            nx_printf(print, " %u", (unsigned)prelude.cells[i]);
        }
        nx_print_str(print, "\n");
    }
    const uint8_t *code_start = prelude.opcodes;
    // The opcodes are taken to run to the end of the function data, so there is no end marker to
    // look for.
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    const uint8_t *ip = code_start;
    // A heading is printed only when the line changes. Starting from 0 makes the first instruction
    // print one unless its line is 0.
    size_t last_line = 0;
    while (ip < end) {
        size_t line = nx_bytecode_get_source_line(prelude.line_info, prelude.line_info_top, (size_t)(ip - code_start));
        if (line != last_line) {
            nx_printf(print, "  line %u:\n", (unsigned)line);
            last_line = line;
        }
        ip = nx_bytecode_print_instruction(print, ip, code_start, cm, rc->children);
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        print_raw_code(print, rc->children[i], cm);
    }
}

void nx_bytecode_print(const nx_print_t *print, const nx_raw_code_t *rc, const nx_module_context_t *cm) {
    print_raw_code(print, rc, cm);
}
