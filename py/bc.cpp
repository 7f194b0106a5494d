// The bytecode layout: variable-length numbers, the prelude (signature, sizes,
// code info, cells), the line table and instruction lengths.
#include "py/bc.h"

// Groups come out lowest first, so they are stored backwards from the end of tmp and then copied
// in order with bit 7 marking continuation. 300 becomes 0x82 0x2c, and 0 still yields one byte.
size_t nx_encode_uint(uint8_t *buf, size_t val) {
    uint8_t tmp[NX_ENCODE_UINT_MAX_BYTES];
    uint8_t *p = tmp + sizeof(tmp);
    do {
        *--p = (uint8_t)(val & 0x7f);
        val >>= 7;
    } while (val != 0);
    size_t n = (size_t)(tmp + sizeof(tmp) - p);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = (uint8_t)(p[i] | (i + 1 < n ? 0x80 : 0));
    }
    return n;
}

// Shifting stops once only sign bits remain. The decoder takes the sign from bit 6 of the first
// byte, so 64 needs a leading zero group (0x80 0x40) and -65 a leading 0x7f group (0xff 0x3f),
// while 63 and -64 fit in one byte.
size_t nx_encode_sint(uint8_t *buf, nx_int_t val) {
    uint8_t tmp[NX_ENCODE_UINT_MAX_BYTES + 1];
    uint8_t *p = tmp + sizeof(tmp);
    do {
        *--p = (uint8_t)(val & 0x7f);
        val >>= 7;  // arithmetic shift keeps the sign
    } while (val != 0 && val != -1);
    // One more group when bit 6 of the top group does not show the sign.
    if (val == 0 && (*p & 0x40) != 0) {
        *--p = 0x00;
    } else if (val == -1 && (*p & 0x40) == 0) {
        *--p = 0x7f;
    }
    size_t n = (size_t)(tmp + sizeof(tmp) - p);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = (uint8_t)(p[i] | (i + 1 < n ? 0x80 : 0));
    }
    return n;
}

size_t nx_bc_prelude_sig_encode(uint8_t *buf, size_t n_state, size_t n_exc_stack, size_t scope_flags,
                                size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args) {
    // n_state must be at least 1, or the subtraction wraps.
    size_t S = n_state - 1, E = n_exc_stack, F = scope_flags & 0x1f, A = n_pos_args, K = n_kwonly_args,
           D = n_def_pos_args;
    size_t n = 0;
    uint8_t z = (uint8_t)(((S & 0xf) << 3) | ((E & 1) << 2) | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    // Each byte is held in z until it is known whether another follows, which decides bit 7. With
    // n_state 20, one positional parameter and the rest zero, the output is 0x99 0x10.
    while (S | E | F | A | K | D) {
        buf[n++] = (uint8_t)(z | 0x80);
        z = (uint8_t)(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) | ((E & 1) << 1) | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    buf[n++] = z;
    return n;
}

size_t nx_bc_prelude_size_encode(uint8_t *buf, size_t n_info, size_t n_cell) {
    size_t n = 0;
    for (;;) {
        // For n_info 70 and n_cell 1 this writes 0x8d, then 0x02.
        uint8_t z = (uint8_t)(((n_info & 0x3f) << 1) | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if (n_info | n_cell) {
            buf[n++] = (uint8_t)(z | 0x80);
        } else {
            buf[n++] = z;
            return n;
        }
    }
}

void nx_bytecode_prelude_decode(const uint8_t *fun_data, nx_bytecode_prelude_t *prelude) {
    const uint8_t *ip = fun_data;
    nx_bc_prelude_sig_decode(&ip, &prelude->sig);
    nx_bc_prelude_size_decode(&ip, &prelude->n_info, &prelude->n_cell);
    // n_info is counted from here, after the size field, and covers the block name, argument names
    // and line table. The stored pointers refer into fun_data, which must outlive the prelude.
    const uint8_t *code_info = ip;
    prelude->qstr_block_name_idx = nx_decode_uint(&ip);
    prelude->arg_names = ip;
    // Names have variable length, so the line table is found only by stepping over each one.
    for (size_t i = prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; i > 0; --i) {
        ip = nx_decode_uint_skip(ip);
    }
    prelude->line_info = ip;
    prelude->line_info_top = code_info + prelude->n_info;
    prelude->cells = prelude->line_info_top;
    prelude->opcodes = prelude->cells + prelude->n_cell;
}

size_t nx_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset) {
    size_t source_line = 1;
    while (line_info < line_info_top) {
        size_t c = *line_info;
        size_t b, l;
        if ((c & 0x80) == 0) {
            // 0LLBBBBB
            b = c & 0x1f;
            l = (c >> 5) & 3;
            line_info += 1;
        } else {
            // 1LLLBBBB LLLLLLLL
            b = c & 0xf;
            l = ((c << 4) & 0x700) | line_info[1];
            line_info += 2;
        }
        if (bc_offset >= b) {
            bc_offset -= b;
            source_line += l;
        } else {
            break;
        }
    }
    return source_line;
}

size_t nx_opcode_size(const uint8_t *ip) {
    const uint8_t *p = ip;
    unsigned op = *p++;
    switch (NX_BC_FORMAT(op)) {
        case NX_BC_FORMAT_QSTR:
        case NX_BC_FORMAT_VAR_UINT:
            p = nx_decode_uint_skip(p);
            break;
        case NX_BC_FORMAT_OFFSET:
            // Bit 7 of the first offset byte marks the two-byte form.
            p += (*p & 0x80) ? 2 : 1;
            break;
        default:
            break;
    }
    // The extra byte comes after the operand, so an unwind jump with a one-byte offset totals 3
    // bytes.
    if (NX_BC_HAS_EXTRA_BYTE(op)) {
        p += 1;
    }
    return (size_t)(p - ip);
}
