// The bytecode emitter. The compiler runs four passes over each scope:
// scope (names only), stack size, code size (jumps and sizes settle; the
// buffer is allocated once) and emit (repeated until the sizes no longer
// change: labels only move backwards, so jumps only shrink).
#include "py/bc.h"
#include "py/emit.h"
#include "py/lexer.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/scope.h"

// Every write before the emit pass, and every write that would run past the buffer, lands in
// dummy_data. Any single request to emit_code_info or emit_bytecode therefore has to fit in this
// many bytes.
#define DUMMY_DATA_SIZE (16)

// The write offsets, line-table position and flags restart with each pass, while label_offsets,
// the sizes and the buffer carry over. That carry-over lets one pass use the measurements of the
// pass before it.
struct _emit_t {
    pass_kind_t pass;
    // Set after the transfer is written and kept until a label is assigned or a pass starts. While
    // it is set, emit_jump writes nothing.
    bool suppress;  // the last instruction was an unconditional transfer
    bool overflow;  // a jump does not fit 15 bits
    bool outgrown;  // a write in the emit pass went past the buffer
    uint8_t opt_level;
    // Depth at the current point of the code. The peak is kept in scope->stack_size.
    nx_int_t stack_size;
    nx_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    // Bytecode offset of each label. During a pass, a label not yet reached still holds the
    // previous pass's offset, which is what forward jumps are measured against.
    size_t *label_offsets;
    size_t code_info_start;  // offset of the simple name
    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    // Code info comes first and bytecode follows at code_info_size. The emitter owns the buffer
    // from the end of the code-size pass until a successful emit pass hands it to the raw code.
    uint8_t *code_base;
    size_t code_alloc;
    size_t n_info;  // as found at the end of the previous pass
    size_t n_cell;
    size_t written_n_info;  // as written in this pass's size field
    size_t written_n_cell;
    uint8_t dummy_data[DUMMY_DATA_SIZE];
};

// ---- State shared with the compiler ---------------------------------------------------

void nx_emit_common_init(nx_emit_common_t *common, qstr source_file) {
    common->pass = (pass_kind_t)0;
    common->ct_cur_child = 0;
    common->children = NULL;
    common->for_file = false;
    nx_map_init(&common->qstr_map, 8);
    common->const_obj_list = (nx_obj_list_t *)NX_OBJ_TO_PTR(nx_obj_new_list(0, NULL));
    nx_emit_common_use_qstr(common, source_file);
}

size_t nx_emit_common_use_qstr(nx_emit_common_t *common, qstr qst) {
    nx_map_elem_t *elem = nx_map_lookup(&common->qstr_map, NX_OBJ_NEW_QSTR(qst), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value marks an entry that the lookup has just added. The lookup has already counted
    // it, so used - 1 is its insertion index: the third distinct qstr gets 2. Later passes find
    // the same entry and get the same index.
    if (elem->value == NX_OBJ_NULL) {
        elem->value = NX_OBJ_NEW_SMALL_INT(common->qstr_map.used - 1);
    }
    return (size_t)NX_OBJ_SMALL_INT_VALUE(elem->value);
}

// Equal, of the same type, floats of the same sign, tuples item by item.
static bool strictly_equal(nx_obj_t a, nx_obj_t b) {
    if (a == b) {
        return true;
    }
    // Comparing types first keeps constants such as 1, 1.0 and True apart, although Python treats
    // them as equal. Merging them would change the type a program sees.
    if (nx_obj_get_type(a) != nx_obj_get_type(b)) {
        return false;
    }
    if (nx_obj_is_float(a)) {
        // Comparing bits separates 0.0 from -0.0, which compare equal by value, and lets a NaN
        // match another with the same bits.
        return nx_obj_float_get_bits(a) == nx_obj_float_get_bits(b);
    }
    if (nx_obj_is_exact_type(a, &nx_type_tuple)) {
        nx_obj_tuple_t *ta = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(a);
        nx_obj_tuple_t *tb = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(b);
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; ++i) {
            // The recursion applies the strict rule at each depth, so (1, 2) and (1.0, 2) remain
            // separate constants.
            if (!strictly_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    return nx_obj_equal(a, b);
}

// A linear search in insertion order. Since entries are only appended, a constant added in one
// pass is found at the same index in the next, which keeps operand sizes stable.
size_t nx_emit_common_use_const_obj(nx_emit_common_t *common, nx_obj_t obj) {
    nx_obj_list_t *list = common->const_obj_list;
    for (size_t i = 0; i < list->len; ++i) {
        if (strictly_equal(list->items[i], obj)) {
            return i;
        }
    }
    nx_obj_list_append(NX_OBJ_FROM_PTR(list), obj);
    return list->len - 1;
}

// ---- Emitter life cycle ----------------------------------------------------------------

emit_t *nx_emit_bc_new(nx_emit_common_t *common) {
    // Zeroed memory matters: the null label_offsets and code_base tell the other life-cycle
    // functions that there is nothing to release yet. The common state is only referenced, and
    // nx_emit_bc_free leaves it alone.
    emit_t *emit = m_new0(emit_t, 1);
    emit->emit_common = common;
    return emit;
}

void nx_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    if (emit->label_offsets != NULL) {
        m_free(emit->label_offsets);
    }
    emit->max_num_labels = max_num_labels;
    // The entries start uninitialised. The stack-size pass fills them through
    // nx_emit_bc_label_assign before emit_jump first reads them in the code-size pass. A count of
    // zero still allocates one entry.
    emit->label_offsets = m_new(size_t, max_num_labels == 0 ? 1 : max_num_labels);
}

void nx_emit_bc_free(emit_t *emit) {
    if (emit->label_offsets != NULL) {
        m_free(emit->label_offsets);
    }
    // Non-null only when compilation stopped between the code-size pass and a completed emit pass.
    // After success the raw code owns the buffer and this pointer is null.
    if (emit->code_base != NULL) {
        m_free(emit->code_base);
    }
    m_free(emit);
}

void nx_emit_bc_set_opt_level(emit_t *emit, uint8_t opt_level) {
    emit->opt_level = opt_level;
}

// ---- Writing ---------------------------------------------------------------------------

// Room for n bytes of code info: the scratch area except in the emit pass.
static uint8_t *emit_code_info(emit_t *emit, size_t n) {
    size_t at = emit->code_info_offset;
    // The offset advances even when the bytes go to the scratch area, so the end of the pass knows
    // how much room was really needed.
    emit->code_info_offset += n;
    if (emit->pass < NX_PASS_EMIT || at + n > emit->code_info_size) {
        if (emit->pass == NX_PASS_EMIT) {
            emit->outgrown = true;
        }
        return emit->dummy_data;
    }
    return emit->code_base + at;
}

// Works like emit_code_info, but places the bytes after the code info, using the code info size
// from the previous pass. If that size turns out different, nx_emit_bc_end_pass has the whole pass
// repeated.
static uint8_t *emit_bytecode(emit_t *emit, size_t n) {
    size_t at = emit->bytecode_offset;
    emit->bytecode_offset += n;
    if (emit->pass < NX_PASS_EMIT || emit->code_info_size + at + n > emit->code_alloc) {
        if (emit->pass == NX_PASS_EMIT) {
            emit->outgrown = true;
        }
        return emit->dummy_data;
    }
    return emit->code_base + emit->code_info_size + at;
}

static void emit_code_info_uint(emit_t *emit, size_t val) {
    uint8_t buf[NX_ENCODE_UINT_MAX_BYTES];
    // The value is encoded locally first because its length must be known before space is
    // reserved.
    size_t n = nx_encode_uint(buf, val);
    memcpy(emit_code_info(emit, n), buf, n);
}

static void emit_code_info_qstr(emit_t *emit, qstr qst) {
    emit_code_info_uint(emit, nx_emit_common_use_qstr(emit->emit_common, qst));
}

// Stack accounting (from the stack-size pass on).
static void emit_bc_pre(emit_t *emit, nx_int_t stack_adj) {
    // Nothing is counted in the scope pass, so nx_emit_bc_end_pass also skips its balance check
    // there.
    if (emit->pass == NX_PASS_SCOPE) {
        return;
    }
    emit->stack_size += stack_adj;
    NX_ASSERT(emit->stack_size >= 0);
    // Records the high-water mark. It is never lowered, and nx_emit_bc_start_pass reads it for the
    // state size, so the stack-size pass must finish before a signature can hold the final value.
    if (emit->stack_size > (nx_int_t)emit->scope->stack_size) {
        emit->scope->stack_size = (uint16_t)emit->stack_size;
    }
}

static void emit_byte(emit_t *emit, nx_int_t stack_adj, uint8_t op) {
    emit_bc_pre(emit, stack_adj);
    *emit_bytecode(emit, 1) = op;
}

static void emit_byte_uint(emit_t *emit, nx_int_t stack_adj, uint8_t op, size_t val) {
    emit_bc_pre(emit, stack_adj);
    uint8_t buf[1 + NX_ENCODE_UINT_MAX_BYTES];
    buf[0] = op;
    size_t n = 1 + nx_encode_uint(buf + 1, val);
    memcpy(emit_bytecode(emit, n), buf, n);
}

static void emit_byte_qstr(emit_t *emit, nx_int_t stack_adj, uint8_t op, qstr qst) {
    emit_byte_uint(emit, stack_adj, op, nx_emit_common_use_qstr(emit->emit_common, qst));
}

NX_NORETURN static void operand_too_large(void) {
    nlr_raise(nx_obj_new_exception_msg(&nx_type_SyntaxError, NX_ERROR_TEXT("too many operands for bytecode")));
}

// A jump to label; with_extra adds the byte `extra` after the jump operand.
static void emit_jump(emit_t *emit, nx_int_t stack_adj, uint8_t op, nx_uint_t label, bool with_extra, uint8_t extra) {
    // The stack effect is counted even for a jump that is then dropped as unreachable. Otherwise
    // the depth would not return to zero at the end of the pass.
    emit_bc_pre(emit, stack_adj);
    if (emit->suppress) {
        return;
    }
    // The flag bit is stripped from every label, so ordinary label numbers must stay below 0x8000.
    label &= ~(nx_uint_t)NX_EMIT_BREAK_FROM_FOR;
    NX_ASSERT(label < emit->max_num_labels);
    size_t n_extra = with_extra ? 1 : 0;
    // Label offsets are not known yet, so the long form is reserved for each jump. This makes the
    // first recorded offsets upper bounds, from which later passes can only shrink.
    if (emit->pass < NX_PASS_CODE_SIZE) {
        uint8_t *c = emit_bytecode(emit, 3 + n_extra);
        c[0] = op;
        c[1] = 0x80;
        c[2] = 0;
        if (with_extra) {
            c[3] = extra;
        }
        return;
    }
    bool is_signed = NX_BC_IS_SIGNED_JUMP(op);
    // Relative to the byte after the operand (short form: opcode + 1 byte).
    nx_int_t off = (nx_int_t)emit->label_offsets[label] - (nx_int_t)emit->bytecode_offset - 2;
    // The short operand has its high bit clear. Signed offsets are biased by 0x40, so -64 to 63 is
    // stored as 0 to 127; for example, -3 becomes 0x3d.
    if (is_signed ? (off >= -64 && off <= 63) : (off >= 0 && off <= 127)) {
        uint8_t *c = emit_bytecode(emit, 2 + n_extra);
        c[0] = op;
        c[1] = (uint8_t)(is_signed ? off + 0x40 : off);
        if (with_extra) {
            c[2] = extra;
        }
        return;
    }
    off -= 1;  // the long form's operand is one byte longer
    NX_ASSERT(is_signed || off >= 0);
    // The bias maps -16384 to 16383 onto the 15-bit range 0 to 0x7fff.
    if (is_signed) {
        off += 0x4000;
    }
    // Only noted here, because an early emit pass may still measure against offsets that will
    // shrink. nx_emit_bc_end_pass raises the error once the sizes have settled.
    if (emit->pass == NX_PASS_EMIT && (off < 0 || off > 0x7fff)) {
        emit->overflow = true;
    }
    uint8_t *c = emit_bytecode(emit, 3 + n_extra);
    c[0] = op;
    // The set high bit marks the long form. The low seven bits come first and the upper eight
    // follow: an unsigned offset of 300 is stored as 0xac, 0x02, since 2 * 128 + 44 = 300.
    c[1] = (uint8_t)(0x80 | (off & 0x7f));
    c[2] = (uint8_t)((off >> 7) & 0xff);
    if (with_extra) {
        c[3] = extra;
    }
}

// ---- Passes ------------------------------------------------------------------------------

void nx_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    // Resets the per-pass state and writes the start of the code info. It does not reset
    // common->ct_cur_child, so child indexes repeat from pass to pass only if the caller sets that
    // counter back to 0.
    emit->pass = pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->outgrown = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;

    // Signature.
    size_t n_state = (size_t)scope->num_locals + scope->stack_size;
    // The encoded state size is at least one, even for a scope with no locals and no stack use.
    if (n_state == 0) {
        n_state = 1;
    }
    uint8_t buf[NX_BC_PRELUDE_SIG_MAX_BYTES];
    size_t n = nx_bc_prelude_sig_encode(buf, n_state, scope->exc_stack_size, scope->scope_flags, scope->num_pos_args,
                                        scope->num_kwonly_args, scope->num_def_pos_args);
    memcpy(emit_code_info(emit, n), buf, n);
    // Sizes, as found at the end of the previous pass.
    if (pass >= NX_PASS_CODE_SIZE) {
        n = nx_bc_prelude_size_encode(buf, emit->n_info, emit->n_cell);
        memcpy(emit_code_info(emit, n), buf, n);
        // Remembers what the size field claims, so the end of the pass can compare it with what
        // was actually written. The field precedes the data it describes, so a wrong guess is
        // cured only by another pass.
        emit->written_n_info = emit->n_info;
        emit->written_n_cell = emit->n_cell;
    }
    // Code info: simple name and parameter names in local-number order.
    emit->code_info_start = emit->code_info_offset;
    emit_code_info_qstr(emit, scope->simple_name);
    size_t n_params = (size_t)scope->num_pos_args + scope->num_kwonly_args;
    for (size_t i = 0; i < n_params; ++i) {
        // A parameter number without a matching id_info entry keeps this qstr, so there is exactly
        // one name per parameter and positions still match local numbers.
        qstr qst = NX_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        emit_code_info_qstr(emit, qst);
    }
}

// Appends the cell list, then either stores the measured sizes for the next pass or, in the emit
// pass, checks them against the sizes the layout was based on.
bool nx_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == NX_PASS_SCOPE) {
        return true;
    }
    // Each push must have been matched by a pop, counting adjustments that emit no code. A failure
    // here points to a wrong stack effect in some instruction.
    NX_ASSERT(emit->stack_size == 0);
    scope_t *scope = emit->scope;
    // Measured before the cell bytes are added, and from after the size field, so it covers only
    // the names and the line table.
    size_t n_info = emit->code_info_offset - emit->code_info_start;
    // The locals that become cells at function entry.
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            // A local number and the cell count are each limited to 255, so number 255 is accepted
            // and a 256th cell is refused.
            if (id->local_num > 255 || n_cell >= 255) {
                nlr_raise(nx_obj_new_exception_msg(&nx_type_SyntaxError, NX_ERROR_TEXT("too many closed-over variables")));
            }
            *emit_code_info(emit, 1) = (uint8_t)id->local_num;
            n_cell += 1;
        }
    }

    if (emit->pass == NX_PASS_CODE_SIZE) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        // One buffer for the scope, big enough for every emit pass.
        emit->code_alloc = emit->code_info_size + emit->bytecode_size;
        emit->code_base = (uint8_t *)m_malloc_without_collect(emit->code_alloc == 0 ? 1 : emit->code_alloc);
        return true;
    }
    if (emit->pass == NX_PASS_EMIT) {
        // Any difference means that the size field, the start of the bytecode or a jump may rest
        // on stale numbers. The new sizes are adopted and the caller must run the emit pass again.
        if (emit->outgrown || n_info != emit->written_n_info || n_cell != emit->written_n_cell ||
            emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size) {
            emit->n_info = n_info;
            emit->n_cell = n_cell;
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            size_t need = emit->code_info_size + emit->bytecode_size;
            if (need > emit->code_alloc) {
                emit->code_base = (uint8_t *)m_realloc(emit->code_base, need);
                emit->code_alloc = need;
            }
            return false;
        }
        // Tested only after the sizes match, so an overflow seen in a pass that has to be repeated
        // is not reported.
        if (emit->overflow) {
            nx_raise_RuntimeError(NX_ERROR_TEXT("bytecode overflow"));
        }
        size_t len = emit->code_info_size + emit->bytecode_size;
        uint8_t *code = emit->code_base;
        if (len < emit->code_alloc) {
            code = (uint8_t *)m_realloc(code, len);
        }
        // Clearing the pointer keeps nx_emit_bc_free from releasing memory that the raw code
        // holds, and leaves the emitter ready for the next scope.
        emit->code_base = NULL;  // owned by the raw code from now on
        emit->code_alloc = 0;
        nx_emit_glue_assign_bytecode(scope->raw_code, code, len, emit->emit_common->children,
                                     emit->emit_common->ct_cur_child, scope->scope_flags);
        return true;
    }
    // Stack-size pass: the sizes feed the next pass's size field.
    emit->n_info = n_info;
    emit->n_cell = n_cell;
    return true;
}

bool nx_emit_bc_last_emit_was_return_value(emit_t *emit) {
    return emit->suppress;
}

void nx_emit_bc_adjust_stack_size(emit_t *emit, nx_int_t delta) {
    emit_bc_pre(emit, delta);
}

void nx_emit_bc_set_source_line(emit_t *emit, size_t line) {
    // The line table only moves forward. Code for an earlier or equal line adds no entry and its
    // bytes count towards the next one.
    if (emit->opt_level >= 3 || line <= emit->last_source_line) {
        return;
    }
    size_t bytes = emit->bytecode_offset - emit->last_source_line_offset;
    size_t lines = line - emit->last_source_line;
    // Each entry skips some bytecode and then advances the line. A large gap is split over several
    // entries until both remainders are zero.
    while (bytes > 0 || lines > 0) {
        // Two short entries cover up to 6 lines in the same two bytes as one long entry. The long
        // entry has just four bits for bytes, so a larger byte gap is first reduced by short
        // entries.
        if (lines <= 6 || bytes > 15) {
            // 0LLBBBBB
            size_t b = bytes < 31 ? bytes : 31;
            // Lines are held back while more than 31 bytes remain, so the line changes only at the
            // end of the gap. With 40 bytes and 2 lines the entries are 0x1f and then 0x49.
            size_t l = bytes > 31 ? 0 : (lines < 3 ? lines : 3);
            *emit_code_info(emit, 1) = (uint8_t)((l << 5) | b);
            bytes -= b;
            lines -= l;
        } else {
            // 1LLLBBBB LLLLLLLL
            size_t l = lines < 2047 ? lines : 2047;
            uint8_t *c = emit_code_info(emit, 2);
            // The top three of the eleven line bits go into this byte and the low eight into the
            // next. For 5 bytes and 300 lines the pair is 0x95, 0x2c.
            c[0] = (uint8_t)(0x80 | ((l >> 4) & 0x70) | bytes);
            c[1] = (uint8_t)(l & 0xff);
            bytes = 0;
            lines -= l;
        }
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

void nx_emit_bc_label_assign(emit_t *emit, nx_uint_t l) {
    // Code after a label can be reached by a jump, so suppression ends here, in the scope pass
    // too.
    emit->suppress = false;
    if (emit->pass == NX_PASS_SCOPE) {
        return;
    }
    NX_ASSERT(l < emit->max_num_labels);
    if (emit->pass >= NX_PASS_CODE_SIZE) {
        // Code only shrinks from pass to pass.
        NX_ASSERT(emit->bytecode_offset <= emit->label_offsets[l]);
    }
    emit->label_offsets[l] = emit->bytecode_offset;
}

// ---- Instructions ----------------------------------------------------------------------------

void nx_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    // Any kind other than name and from is written as a star import, which ignores qst and adds
    // nothing to the qstr table.
    if (kind == NX_EMIT_IMPORT_NAME) {
        emit_byte_qstr(emit, -1, NX_BC_IMPORT_NAME, qst);
    } else if (kind == NX_EMIT_IMPORT_FROM) {
        emit_byte_qstr(emit, 1, NX_BC_IMPORT_FROM, qst);
    } else {
        emit_byte(emit, -1, NX_BC_IMPORT_STAR);
    }
}

void nx_emit_bc_load_const_tok(emit_t *emit, int tok) {
    if (tok == NX_TOKEN_ELLIPSIS) {
        nx_emit_bc_load_const_obj(emit, nx_const_ellipsis);
        return;
    }
    NX_ASSERT(tok >= NX_TOKEN_KW_FALSE && tok <= NX_TOKEN_KW_TRUE);
    // Relies on the token numbers from false to true being in the same order as the opcodes that
    // start at NX_BC_LOAD_CONST_FALSE.
    emit_byte(emit, 1, (uint8_t)(NX_BC_LOAD_CONST_FALSE + (tok - NX_TOKEN_KW_FALSE)));
}

void nx_emit_bc_load_const_small_int(emit_t *emit, nx_int_t arg) {
    if (arg >= -NX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS &&
        arg < NX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM - NX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS) {
        // The value is folded into the opcode, with 0x80 standing for zero: inside the window, 5
        // gives 0x85 and -1 gives 0x7f.
        emit_byte(emit, 1, (uint8_t)(0x80 + arg));
        return;
    }
    emit_bc_pre(emit, 1);
    uint8_t buf[2 + NX_ENCODE_UINT_MAX_BYTES];
    buf[0] = NX_BC_LOAD_CONST_SMALL_INT;
    size_t n = 1 + nx_encode_sint(buf + 1, arg);
    memcpy(emit_bytecode(emit, n), buf, n);
}

void nx_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_byte_qstr(emit, 1, NX_BC_LOAD_CONST_STRING, qst);
}

void nx_emit_bc_load_const_obj(emit_t *emit, nx_obj_t obj) {
    if (emit->emit_common->for_file && nx_obj_is_exact_type(obj, &nx_type_type)) {
        // builtins.<name>: the built-in type, which a global cannot shadow.
        nx_emit_bc_load_const_small_int(emit, 0);
        nx_emit_bc_load_const_tok(emit, NX_TOKEN_KW_NONE);
        nx_emit_bc_import(emit, NX_QSTR_builtins, NX_EMIT_IMPORT_NAME);
        nx_emit_bc_attr(emit, ((const nx_obj_type_t *)NX_OBJ_TO_PTR(obj))->name, NX_EMIT_ATTR_LOAD);
        return;
    }
    emit_byte_uint(emit, 1, NX_BC_LOAD_CONST_OBJ, nx_emit_common_use_const_obj(emit->emit_common, obj));
}

void nx_emit_bc_load_null(emit_t *emit) {
    emit_byte(emit, 1, NX_BC_LOAD_NULL);
}

void nx_emit_bc_load_build_class(emit_t *emit) {
    emit_byte(emit, 1, NX_BC_LOAD_BUILD_CLASS);
}

void nx_emit_bc_load_local(emit_t *emit, qstr qst, nx_uint_t local_num, int kind) {
    (void)qst;
    if (kind == NX_EMIT_IDOP_LOCAL_FAST) {
        // Low local numbers are part of the opcode and take one byte; higher ones need a separate
        // operand.
        if (local_num < NX_BC_LOAD_FAST_MULTI_NUM) {
            emit_byte(emit, 1, (uint8_t)(NX_BC_LOAD_FAST_MULTI + local_num));
        } else {
            emit_byte_uint(emit, 1, NX_BC_LOAD_FAST_N, local_num);
        }
    } else {
        emit_byte_uint(emit, 1, NX_BC_LOAD_DEREF, local_num);
    }
}

void nx_emit_bc_store_local(emit_t *emit, qstr qst, nx_uint_t local_num, int kind) {
    (void)qst;
    if (kind == NX_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < NX_BC_STORE_FAST_MULTI_NUM) {
            emit_byte(emit, -1, (uint8_t)(NX_BC_STORE_FAST_MULTI + local_num));
        } else {
            emit_byte_uint(emit, -1, NX_BC_STORE_FAST_N, local_num);
        }
    } else {
        emit_byte_uint(emit, -1, NX_BC_STORE_DEREF, local_num);
    }
}

void nx_emit_bc_delete_local(emit_t *emit, qstr qst, nx_uint_t local_num, int kind) {
    (void)qst;
    emit_byte_uint(emit, 0, kind == NX_EMIT_IDOP_LOCAL_FAST ? NX_BC_DELETE_FAST : NX_BC_DELETE_DEREF, local_num);
}

void nx_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    emit_byte_qstr(emit, 1, kind == NX_EMIT_IDOP_GLOBAL_NAME ? NX_BC_LOAD_NAME : NX_BC_LOAD_GLOBAL, qst);
}

void nx_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    emit_byte_qstr(emit, -1, kind == NX_EMIT_IDOP_GLOBAL_NAME ? NX_BC_STORE_NAME : NX_BC_STORE_GLOBAL, qst);
}

void nx_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    emit_byte_qstr(emit, 0, kind == NX_EMIT_IDOP_GLOBAL_NAME ? NX_BC_DELETE_NAME : NX_BC_DELETE_GLOBAL, qst);
}

void nx_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    // An ordinary method load turns one value into two, hence +1. nx_emit_bc_call_method later
    // removes that extra value.
    emit_byte_qstr(emit, is_super ? -1 : 1, is_super ? NX_BC_LOAD_SUPER_METHOD : NX_BC_LOAD_METHOD, qst);
}

void nx_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == NX_EMIT_ATTR_LOAD) {
        emit_byte_qstr(emit, 0, NX_BC_LOAD_ATTR, qst);
        return;
    }
    // Deletion is a store of null. The null is pushed above the object and rotated beneath it,
    // which gives STORE_ATTR its usual operand order.
    if (kind == NX_EMIT_ATTR_DELETE) {
        emit_byte(emit, 1, NX_BC_LOAD_NULL);
        emit_byte(emit, 0, NX_BC_ROT_TWO);
    }
    emit_byte_qstr(emit, -2, NX_BC_STORE_ATTR, qst);
}

void nx_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == NX_EMIT_SUBSCR_LOAD) {
        emit_byte(emit, -1, NX_BC_LOAD_SUBSCR);
        return;
    }
    if (kind == NX_EMIT_SUBSCR_DELETE) {
        emit_byte(emit, 1, NX_BC_LOAD_NULL);
        // Moves the null below the object and the index, where a store expects its value. The
        // three then go together, a net change of -2 for the deletion.
        emit_byte(emit, 0, NX_BC_ROT_THREE);
    }
    emit_byte(emit, -3, NX_BC_STORE_SUBSCR);
}

void nx_emit_bc_dup_top(emit_t *emit) {
    emit_byte(emit, 1, NX_BC_DUP_TOP);
}

void nx_emit_bc_dup_top_two(emit_t *emit) {
    emit_byte(emit, 2, NX_BC_DUP_TOP_TWO);
}

void nx_emit_bc_pop_top(emit_t *emit) {
    emit_byte(emit, -1, NX_BC_POP_TOP);
}

void nx_emit_bc_rot_two(emit_t *emit) {
    emit_byte(emit, 0, NX_BC_ROT_TWO);
}

void nx_emit_bc_rot_three(emit_t *emit) {
    emit_byte(emit, 0, NX_BC_ROT_THREE);
}

void nx_emit_bc_jump(emit_t *emit, nx_uint_t label) {
    emit_jump(emit, 0, NX_BC_JUMP, label, false, 0);
    // Must follow emit_jump, which would otherwise see the flag and drop this very jump.
    emit->suppress = true;
}

void nx_emit_bc_pop_jump_if(emit_t *emit, bool cond, nx_uint_t label) {
    emit_jump(emit, -1, cond ? NX_BC_POP_JUMP_IF_TRUE : NX_BC_POP_JUMP_IF_FALSE, label, false, 0);
}

void nx_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, nx_uint_t label) {
    // The -1 describes the path that falls through. On the taken path the tested value stays, so
    // the next operand on the other path has to push one value for both to agree at the label.
    emit_jump(emit, -1, cond ? NX_BC_JUMP_IF_TRUE_OR_POP : NX_BC_JUMP_IF_FALSE_OR_POP, label, false, 0);
}

void nx_emit_bc_unwind_jump(emit_t *emit, nx_uint_t label, nx_uint_t except_depth) {
    if (except_depth == 0) {
        // The pops bypass emit_jump and its suppression test, so the flag is checked here to keep
        // them from being written without their jump.
        if ((label & NX_EMIT_BREAK_FROM_FOR) && !emit->suppress) {
            // Drop the loop's iterator block; the code after is unreachable,
            // so the stack accounting stays as it is.
            for (size_t i = 0; i < NX_OBJ_ITER_BUF_NSLOTS; ++i) {
                *emit_bytecode(emit, 1) = NX_BC_POP_TOP;
            }
        }
        emit_jump(emit, 0, NX_BC_JUMP, label, false, 0);
    } else {
        // The depth shares its byte with the for-loop flag.
        if (except_depth > 0x7f) {
            nlr_raise(nx_obj_new_exception_msg(&nx_type_SyntaxError, NX_ERROR_TEXT("too many nested blocks")));
        }
        // A depth of 2 gives 0x02 for a plain jump and 0x82 when a for loop is being left.
        uint8_t extra = (uint8_t)(except_depth | ((label & NX_EMIT_BREAK_FROM_FOR) ? 0x80 : 0));
        emit_jump(emit, 0, NX_BC_UNWIND_JUMP, label, true, extra);
    }
    emit->suppress = true;
}

void nx_emit_bc_setup_block(emit_t *emit, nx_uint_t label, int kind) {
    if (kind == NX_EMIT_SETUP_BLOCK_WITH) {
        emit_jump(emit, 2, NX_BC_SETUP_WITH, label, false, 0);
    } else if (kind == NX_EMIT_SETUP_BLOCK_EXCEPT) {
        emit_jump(emit, 0, NX_BC_SETUP_EXCEPT, label, false, 0);
    } else {
        emit_jump(emit, 0, NX_BC_SETUP_FINALLY, label, false, 0);
    }
}

void nx_emit_bc_with_cleanup(emit_t *emit, nx_uint_t label) {
    nx_emit_bc_load_const_tok(emit, NX_TOKEN_KW_NONE);
    // The label comes after the None, so normal completion and an arriving exception both have one
    // value above the two for the exit call.
    nx_emit_bc_label_assign(emit, label);
    // __exit__ is called with three arguments above (__exit__, manager).
    emit_bc_pre(emit, 2);
    // From two values the count goes to 3 with None, to 5 at the peak of the call, and then to 1.
    // That last value is left for nx_emit_bc_end_finally.
    emit_byte(emit, -4, NX_BC_WITH_CLEANUP);
}

void nx_emit_bc_async_with_setup_finally(emit_t *emit, nx_uint_t label_no_exc, nx_uint_t label_finally,
                                         nx_uint_t label_ret) {
    nx_emit_bc_load_const_tok(emit, NX_TOKEN_KW_NONE);
    // Puts None below the value that was on top before this call, so the value is on top again at
    // label_no_exc.
    nx_emit_bc_rot_two(emit);
    nx_emit_bc_jump(emit, label_no_exc);
    nx_emit_bc_label_assign(emit, label_finally);
    // The match consumes this copy, so the original value is still on the stack both at label_ret
    // and on the path that falls through.
    nx_emit_bc_dup_top(emit);
    // The built-in type itself, not a global that a program could rebind.
    nx_emit_bc_load_const_obj(emit, NX_OBJ_FROM_PTR(&nx_type_BaseException));
    nx_emit_bc_binary_op(emit, NX_BINARY_OP_EXCEPTION_MATCH);
    nx_emit_bc_pop_jump_if(emit, false, label_ret);
}

void nx_emit_bc_end_finally(emit_t *emit) {
    emit_byte(emit, -1, NX_BC_END_FINALLY);
}

void nx_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    if (use_stack) {
        // The iterable's slot is reused as part of the iterator block, so only the remaining slots
        // are added.
        emit_byte(emit, (nx_int_t)NX_OBJ_ITER_BUF_NSLOTS - 1, NX_BC_GET_ITER_STACK);
    } else {
        emit_byte(emit, 0, NX_BC_GET_ITER);
    }
}

void nx_emit_bc_for_iter(emit_t *emit, nx_uint_t label) {
    emit_jump(emit, 1, NX_BC_FOR_ITER, label, false, 0);
}

void nx_emit_bc_for_iter_end(emit_t *emit) {
    // Writes no instruction and only balances the slots counted by nx_emit_bc_get_iter. A break
    // out of the loop pops them with code of its own in nx_emit_bc_unwind_jump.
    emit_bc_pre(emit, -(nx_int_t)NX_OBJ_ITER_BUF_NSLOTS);
}

void nx_emit_bc_pop_except_jump(emit_t *emit, nx_uint_t label) {
    emit_jump(emit, 0, NX_BC_POP_EXCEPT_JUMP, label, false, 0);
    emit->suppress = true;
}

void nx_emit_bc_unary_op(emit_t *emit, nx_unary_op_t op) {
    NX_ASSERT((unsigned)op < NX_UNARY_OP_NUM_BYTECODE);
    emit_byte(emit, 0, (uint8_t)(NX_BC_UNARY_OP_MULTI + op));
}

void nx_emit_bc_binary_op(emit_t *emit, nx_binary_op_t op) {
    bool invert = false;
    // The negated operators have no opcode of their own here: they are written as the positive
    // test followed by NOT, so "a not in b" takes two bytes.
    if (op == NX_BINARY_OP_NOT_IN) {
        invert = true;
        op = NX_BINARY_OP_IN;
    } else if (op == NX_BINARY_OP_IS_NOT) {
        invert = true;
        op = NX_BINARY_OP_IS;
    }
    NX_ASSERT((unsigned)op < NX_BINARY_OP_NUM_BYTECODE);
    emit_byte(emit, -1, (uint8_t)(NX_BC_BINARY_OP_MULTI + op));
    if (invert) {
        emit_byte(emit, 0, (uint8_t)(NX_BC_UNARY_OP_MULTI + NX_UNARY_OP_NOT));
    }
}

void nx_emit_bc_build(emit_t *emit, nx_uint_t n_args, int kind) {
    // Indexed by kind, so the order must match the NX_EMIT_BUILD_* values.
    static const uint8_t ops[] = {NX_BC_BUILD_TUPLE, NX_BC_BUILD_LIST, NX_BC_BUILD_MAP, NX_BC_BUILD_SET,
                                  NX_BC_BUILD_SLICE};
    NX_ASSERT(kind >= 0 && kind <= NX_EMIT_BUILD_SLICE);
    // A tuple of 3 changes the depth by -2 and an empty one by +1. A map takes nothing from the
    // stack here; nx_emit_bc_store_map adds each pair later.
    nx_int_t adj = kind == NX_EMIT_BUILD_MAP ? 1 : 1 - (nx_int_t)n_args;
    emit_byte_uint(emit, adj, ops[kind], n_args);
}

void nx_emit_bc_store_map(emit_t *emit) {
    emit_byte(emit, -2, NX_BC_STORE_MAP);
}

void nx_emit_bc_store_comp(emit_t *emit, int kind, nx_uint_t collection_stack_index) {
    nx_int_t adj = -1;
    nx_uint_t k = 0;
    if (kind == NX_EMIT_STORE_COMP_DICT) {
        adj = -2;
        k = 1;
        // A dict entry has both key and value above the collection, one more than a list or set
        // item, so the collection lies one slot deeper.
        collection_stack_index += 1;
    } else if (kind == NX_EMIT_STORE_COMP_SET) {
        k = 2;
    }
    // The low two bits hold the kind. Index 2 is encoded as 8 for a list, 10 for a set and 13 for
    // a dict, whose index has become 3.
    emit_byte_uint(emit, adj, NX_BC_STORE_COMP, (collection_stack_index << 2) | k);
}

void nx_emit_bc_unpack_sequence(emit_t *emit, nx_uint_t n_args) {
    emit_byte_uint(emit, (nx_int_t)n_args - 1, NX_BC_UNPACK_SEQUENCE, n_args);
}

void nx_emit_bc_unpack_ex(emit_t *emit, nx_uint_t n_left, nx_uint_t n_right) {
    if (n_left > 0xff || n_right > 0xff) {
        operand_too_large();
    }
    // One value is replaced by the left items, the right items and one list, which nets to their
    // sum. Each count has its own byte: 2 left and 1 right give 0x102.
    emit_byte_uint(emit, (nx_int_t)(n_left + n_right), NX_BC_UNPACK_EX, n_left | (n_right << 8));
}

// The index of scope's raw code in the current scope's child table.
static size_t emit_child(emit_t *emit, scope_t *scope) {
    nx_emit_common_t *common = emit->emit_common;
    size_t idx = common->ct_cur_child++;
    // Earlier passes only need the index, to measure its operand. The child's raw code is stored
    // in the emit pass and must exist by then.
    if (emit->pass == NX_PASS_EMIT) {
        common->children[idx] = scope->raw_code;
    }
    return idx;
}

void nx_emit_bc_make_function(emit_t *emit, scope_t *scope, nx_uint_t n_pos_defaults, nx_uint_t n_kw_defaults) {
    size_t idx = emit_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_byte_uint(emit, 1, NX_BC_MAKE_FUNCTION, idx);
    } else {
        // The effect is the same whichever kind of default is present, so both default slots must
        // be on the stack, even when one of the counts is zero.
        emit_byte_uint(emit, -1, NX_BC_MAKE_FUNCTION_DEFARGS, idx);
    }
}

void nx_emit_bc_make_closure(emit_t *emit, scope_t *scope, nx_uint_t n_closed_over, nx_uint_t n_pos_defaults,
                             nx_uint_t n_kw_defaults) {
    // The count is written as a single byte after the child index, so it is checked before a child
    // index is taken.
    if (n_closed_over > 0xff) {
        nlr_raise(nx_obj_new_exception_msg(&nx_type_SyntaxError, NX_ERROR_TEXT("too many closed-over variables")));
    }
    size_t idx = emit_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        // The closed-over values are replaced by one function: three of them give -2, or -4 when
        // the two default slots are consumed as well.
        emit_byte_uint(emit, 1 - (nx_int_t)n_closed_over, NX_BC_MAKE_CLOSURE, idx);
    } else {
        emit_byte_uint(emit, -1 - (nx_int_t)n_closed_over, NX_BC_MAKE_CLOSURE_DEFARGS, idx);
    }
    *emit_bytecode(emit, 1) = (uint8_t)n_closed_over;
}

static void emit_call(emit_t *emit, nx_int_t stack_adj, uint8_t op, nx_uint_t n_positional, nx_uint_t n_keyword) {
    if (n_positional > 0xff || n_keyword > 0xff) {
        operand_too_large();
    }
    // The counts share one operand: 1 positional and 2 keyword arguments give 0x201. A count above
    // 255 would spill into the other's bits.
    emit_byte_uint(emit, stack_adj, op, n_positional | (n_keyword << 8));
}

void nx_emit_bc_call_function(emit_t *emit, nx_uint_t n_positional, nx_uint_t n_keyword, nx_uint_t star_flags) {
    // A keyword argument takes two slots, name and value. The callable's slot receives the result,
    // so 2 positional and 1 keyword arguments change the depth by -4.
    nx_int_t n = (nx_int_t)(n_positional + 2 * n_keyword);
    if (star_flags) {
        // The extra slot is the star bitmap. The flags only select the opcode and are not encoded
        // in the instruction.
        emit_call(emit, -n - 1, NX_BC_CALL_FUNCTION_VAR_KW, n_positional, n_keyword);
    } else {
        emit_call(emit, -n, NX_BC_CALL_FUNCTION, n_positional, n_keyword);
    }
}

void nx_emit_bc_call_method(emit_t *emit, nx_uint_t n_positional, nx_uint_t n_keyword, nx_uint_t star_flags) {
    nx_int_t n = (nx_int_t)(n_positional + 2 * n_keyword);
    if (star_flags) {
        emit_call(emit, -n - 2, NX_BC_CALL_METHOD_VAR_KW, n_positional, n_keyword);
    } else {
        // One slot more than a function call, for the second value left by nx_emit_bc_load_method.
        emit_call(emit, -n - 1, NX_BC_CALL_METHOD, n_positional, n_keyword);
    }
}

void nx_emit_bc_return_value(emit_t *emit) {
    emit_byte(emit, -1, NX_BC_RETURN_VALUE);
    emit->suppress = true;
}

void nx_emit_bc_raise_varargs(emit_t *emit, nx_uint_t n_args) {
    NX_ASSERT(n_args <= 2);
    // The opcodes for zero, one and two operands must be consecutive, starting at
    // NX_BC_RAISE_LAST.
    emit_byte(emit, -(nx_int_t)n_args, (uint8_t)(NX_BC_RAISE_LAST + n_args));
    emit->suppress = true;
}

void nx_emit_bc_yield(emit_t *emit, int kind) {
    if (kind == NX_EMIT_YIELD_VALUE) {
        emit_byte(emit, 0, NX_BC_YIELD_VALUE);
    } else {
        emit_byte(emit, -1, NX_BC_YIELD_FROM);
    }
    // The signature is written when a pass starts, so the flag shows up in it from the next pass
    // on. Setting it again in later passes changes nothing.
    emit->scope->scope_flags |= NX_SCOPE_FLAG_GENERATOR;
}

void nx_emit_bc_start_except_handler(emit_t *emit) {
    // The exception object plus room for the values an unwind can leave.
    emit_bc_pre(emit, 4);
}

void nx_emit_bc_end_except_handler(emit_t *emit) {
    // Drops the reserved room but leaves one value counted, the exception, which a later
    // instruction has to remove for the depth to end at zero.
    emit_bc_pre(emit, -3);
}
