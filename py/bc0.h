// Opcode numbers of the bytecode and their operand formats.
#pragma once

// Operand format by the high nibble of the opcode.
#define NX_BC_FORMAT_BYTE (0)
#define NX_BC_FORMAT_QSTR (1)
#define NX_BC_FORMAT_VAR_UINT (2)
#define NX_BC_FORMAT_OFFSET (3)
#define NX_BC_FORMAT(op) ((0x000003a4u >> (2 * ((unsigned)(op) >> 4))) & 3u)

// Opcodes with one extra byte after their operand have these bits all clear.
#define NX_BC_MASK_EXTRA_BYTE (0x9e)
#define NX_BC_HAS_EXTRA_BYTE(op) (((unsigned)(op) & NX_BC_MASK_EXTRA_BYTE) == 0)

// Qstr operand.
#define NX_BC_LOAD_CONST_STRING (0x10)
#define NX_BC_LOAD_NAME (0x11)
#define NX_BC_LOAD_GLOBAL (0x12)
#define NX_BC_LOAD_ATTR (0x13)
#define NX_BC_LOAD_METHOD (0x14)
#define NX_BC_LOAD_SUPER_METHOD (0x15)
#define NX_BC_STORE_NAME (0x16)
#define NX_BC_STORE_GLOBAL (0x17)
#define NX_BC_STORE_ATTR (0x18)
#define NX_BC_DELETE_NAME (0x19)
#define NX_BC_DELETE_GLOBAL (0x1a)
#define NX_BC_IMPORT_NAME (0x1b)
#define NX_BC_IMPORT_FROM (0x1c)

// Variable-length unsigned (or signed for LOAD_CONST_SMALL_INT) operand.
#define NX_BC_MAKE_CLOSURE (0x20)          // child + extra byte
#define NX_BC_MAKE_CLOSURE_DEFARGS (0x21)  // child + extra byte
#define NX_BC_LOAD_CONST_SMALL_INT (0x22)
#define NX_BC_LOAD_CONST_OBJ (0x23)
#define NX_BC_LOAD_FAST_N (0x24)
#define NX_BC_LOAD_DEREF (0x25)
#define NX_BC_STORE_FAST_N (0x26)
#define NX_BC_STORE_DEREF (0x27)
#define NX_BC_DELETE_FAST (0x28)
#define NX_BC_DELETE_DEREF (0x29)
#define NX_BC_BUILD_TUPLE (0x2a)
#define NX_BC_BUILD_LIST (0x2b)
#define NX_BC_BUILD_MAP (0x2c)
#define NX_BC_BUILD_SET (0x2d)
#define NX_BC_BUILD_SLICE (0x2e)
#define NX_BC_STORE_COMP (0x2f)
#define NX_BC_UNPACK_SEQUENCE (0x30)
#define NX_BC_UNPACK_EX (0x31)
#define NX_BC_MAKE_FUNCTION (0x32)
#define NX_BC_MAKE_FUNCTION_DEFARGS (0x33)
#define NX_BC_CALL_FUNCTION (0x34)
#define NX_BC_CALL_FUNCTION_VAR_KW (0x35)
#define NX_BC_CALL_METHOD (0x36)
#define NX_BC_CALL_METHOD_VAR_KW (0x37)

// Jump operand: signed up to 0x44, unsigned (forward only) from 0x45.
#define NX_BC_UNWIND_JUMP (0x40)  // signed jump + extra byte
#define NX_BC_JUMP (0x42)
#define NX_BC_POP_JUMP_IF_TRUE (0x43)
#define NX_BC_POP_JUMP_IF_FALSE (0x44)
#define NX_BC_JUMP_IF_TRUE_OR_POP (0x45)
#define NX_BC_JUMP_IF_FALSE_OR_POP (0x46)
#define NX_BC_SETUP_WITH (0x47)
#define NX_BC_SETUP_EXCEPT (0x48)
#define NX_BC_SETUP_FINALLY (0x49)
#define NX_BC_POP_EXCEPT_JUMP (0x4a)
#define NX_BC_FOR_ITER (0x4b)
#define NX_BC_IS_SIGNED_JUMP(op) ((unsigned)(op) <= NX_BC_POP_JUMP_IF_FALSE)

// No operand.
#define NX_BC_LOAD_CONST_FALSE (0x50)
#define NX_BC_LOAD_CONST_NONE (0x51)
#define NX_BC_LOAD_CONST_TRUE (0x52)
#define NX_BC_LOAD_NULL (0x53)
#define NX_BC_LOAD_BUILD_CLASS (0x54)
#define NX_BC_LOAD_SUBSCR (0x55)
#define NX_BC_STORE_SUBSCR (0x56)
#define NX_BC_DUP_TOP (0x57)
#define NX_BC_DUP_TOP_TWO (0x58)
#define NX_BC_POP_TOP (0x59)
#define NX_BC_ROT_TWO (0x5a)
#define NX_BC_ROT_THREE (0x5b)
#define NX_BC_WITH_CLEANUP (0x5c)
#define NX_BC_END_FINALLY (0x5d)
#define NX_BC_GET_ITER (0x5e)
#define NX_BC_GET_ITER_STACK (0x5f)
#define NX_BC_STORE_MAP (0x62)
#define NX_BC_RETURN_VALUE (0x63)
#define NX_BC_RAISE_LAST (0x64)
#define NX_BC_RAISE_OBJ (0x65)
#define NX_BC_RAISE_FROM (0x66)
#define NX_BC_YIELD_VALUE (0x67)
#define NX_BC_YIELD_FROM (0x68)
#define NX_BC_IMPORT_STAR (0x69)

// One-byte forms with the value in the opcode.
#define NX_BC_LOAD_CONST_SMALL_INT_MULTI (0x70)  // 64 values: op - 0x80 (-16..47)
#define NX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM (64)
#define NX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS (16)
#define NX_BC_LOAD_FAST_MULTI (0xb0)  // 16 locals
#define NX_BC_LOAD_FAST_MULTI_NUM (16)
#define NX_BC_STORE_FAST_MULTI (0xc0)  // 16 locals
#define NX_BC_STORE_FAST_MULTI_NUM (16)
#define NX_BC_UNARY_OP_MULTI (0xd0)  // POSITIVE, NEGATIVE, INVERT, NOT
#define NX_UNARY_OP_NUM_BYTECODE (4)
#define NX_BC_BINARY_OP_MULTI (0xd7)  // LESS (0) .. POWER (34)
#define NX_BINARY_OP_NUM_BYTECODE (35)

// Kinds passed to the emitter.
#define NX_EMIT_STAR_FLAG_SINGLE (0x01)
#define NX_EMIT_STAR_FLAG_DOUBLE (0x02)
