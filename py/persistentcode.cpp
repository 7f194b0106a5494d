// The loader of compiled-module files (.nxb) and the verification of the
// bytecode they carry.
#include "py/persistentcode.h"

#include <string.h>

#include "py/bc.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

NX_NORETURN static void incompatible(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("incompatible .nxb file"));
}

// ---- Reading ----------------------------------------------------------------------------

typedef struct _loader_t {
    nx_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
} loader_t;

// The end of the file (or a read error, which the reader reports as the
// end) inside the data is an error.
static uint8_t read_byte(loader_t *ld) {
    size_t b = ld->reader->readbyte(ld->reader->data);
    if (b == NX_READER_EOF) {
        incompatible();
    }
    return (uint8_t)b;
}

// An unsigned number of at most 5 bytes that fits a machine word.
static size_t read_uint(loader_t *ld) {
    size_t unum = 0;
    for (int n = 0; n < (int)NX_ENCODE_UINT_MAX_BYTES; ++n) {
        uint8_t b = read_byte(ld);
        if ((unum >> (sizeof(size_t) * 8 - 7)) != 0) {
            incompatible();
        }
        unum = (unum << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return unum;
        }
    }
    incompatible();
}

// len bytes into a new heap block (unscanned: bytes only), grown as the
// bytes arrive, so that a length the file does not back costs no more
// memory than the bytes that are there.
static uint8_t *read_blob(loader_t *ld, size_t len) {
    if (len == 0) {
        return NULL;
    }
    size_t alloc = len < 256 ? len : 256;
    uint8_t *buf = (uint8_t *)m_malloc_without_collect(alloc);
    for (size_t i = 0; i < len; ++i) {
        if (i == alloc) {
            alloc = (len - alloc < alloc) ? len : alloc * 2;
            buf = (uint8_t *)m_realloc(buf, alloc);
        }
        buf[i] = read_byte(ld);
    }
    return buf;
}

// Room for one more word in a growing array of *alloc words holding n.
static nx_obj_t *grow_words(nx_obj_t *items, size_t n, size_t *alloc) {
    if (n < *alloc) {
        return items;
    }
    size_t new_alloc = *alloc == 0 ? 4 : nx_size_mul_add_or_raise((int64_t)*alloc, 2, 0);
    items = (nx_obj_t *)m_realloc(items, nx_size_mul_add_or_raise((int64_t)new_alloc, sizeof(nx_obj_t), 0));
    *alloc = new_alloc;
    return items;
}

static void check_depth(unsigned depth) {
    if (depth >= NXB_MAX_NESTING) {
        incompatible();
    }
    nx_cstack_check();
}

// ---- Constants ----------------------------------------------------------------------------

static nx_obj_t load_obj(loader_t *ld, unsigned depth);

static nx_obj_t load_number(loader_t *ld, uint8_t type) {
    size_t len = read_uint(ld);
    uint8_t *text = read_blob(ld, len);
    nx_obj_t o;
    if (type == NX_PERSISTENT_OBJ_INT) {
        o = nx_parse_num_integer((const char *)text, len, 10, NULL);
    } else {
        o = nx_parse_num_decimal((const char *)text, len, type == NX_PERSISTENT_OBJ_COMPLEX, false, NULL);
    }
    m_free(text);
    return o;
}

static nx_obj_t load_tuple(loader_t *ld, unsigned depth) {
    check_depth(depth);
    size_t n = read_uint(ld);
    nx_obj_t *items = NULL;
    size_t alloc = 0;
    for (size_t i = 0; i < n; ++i) {
        items = grow_words(items, i, &alloc);
        items[i] = load_obj(ld, depth + 1);
    }
    nx_obj_t t = nx_obj_new_tuple(n, items);
    m_free(items);
    return t;
}

static nx_obj_t load_obj(loader_t *ld, unsigned depth) {
    uint8_t type = read_byte(ld);
    switch (type) {
        case NX_PERSISTENT_OBJ_NONE:
            return nx_const_none;
        case NX_PERSISTENT_OBJ_FALSE:
            return nx_const_false;
        case NX_PERSISTENT_OBJ_TRUE:
            return nx_const_true;
        case NX_PERSISTENT_OBJ_ELLIPSIS:
            return nx_const_ellipsis;
        case NX_PERSISTENT_OBJ_STR:
        case NX_PERSISTENT_OBJ_BYTES: {
            size_t len = read_uint(ld);
            uint8_t *data = read_blob(ld, len);
            read_byte(ld);  // the terminating byte
            nx_obj_t o =
                type == NX_PERSISTENT_OBJ_STR ? nx_obj_new_str((const char *)data, len) : nx_obj_new_bytes(data, len);
            m_free(data);
            return o;
        }
        case NX_PERSISTENT_OBJ_INT:
        case NX_PERSISTENT_OBJ_FLOAT:
        case NX_PERSISTENT_OBJ_COMPLEX:
            return load_number(ld, type);
        case NX_PERSISTENT_OBJ_TUPLE:
            return load_tuple(ld, depth);
        default:
            // The function table and every unknown kind.
            incompatible();
    }
}

static qstr load_qstr(loader_t *ld) {
    size_t v = read_uint(ld);
    if (v & 1) {
        // A qstr of the firmware's fixed-order static pool.
        size_t q = v >> 1;
        if (q >= nx_qstr_main_const_pool.total_prev_len) {
            incompatible();
        }
        return q;
    }
    size_t len = v >> 1;
    if (len > NX_QSTR_MAX_LEN) {
        incompatible();
    }
    char text[NX_QSTR_MAX_LEN];
    for (size_t i = 0; i < len; ++i) {
        text[i] = (char)read_byte(ld);
    }
    read_byte(ld);  // the terminating byte
    if (!unicode_encoding_check(NX_ENCODING_UTF8, (const uint8_t *)text, len)) {
        incompatible();
    }
    return qstr_from_strn(text, len);
}

// ---- Verification -----------------------------------------------------------------------

// Opcodes with no meaning.
static bool opcode_is_valid(unsigned op) {
    return !(op < 0x10 || (op >= 0x1d && op <= 0x1f) || (op >= 0x38 && op <= 0x3f) || op == 0x41 ||
             (op >= 0x4c && op <= 0x4f) || op == 0x60 || op == 0x61 || (op >= 0x6a && op <= 0x6f) ||
             (op >= 0xd4 && op <= 0xd6) || op >= 0xfa);
}

// An unsigned number of at most 5 bytes inside [*p, end).
static size_t verify_uint(const uint8_t **p, const uint8_t *end) {
    size_t unum = 0;
    for (int n = 0; n < (int)NX_ENCODE_UINT_MAX_BYTES; ++n) {
        if (*p >= end || (unum >> (sizeof(size_t) * 8 - 7)) != 0) {
            incompatible();
        }
        uint8_t b = *(*p)++;
        unum = (unum << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return unum;
        }
    }
    incompatible();
}

// The length of a prelude field whose bytes continue while bit 7 is set.
static void verify_continued(const uint8_t *p, const uint8_t *end, size_t max_bytes) {
    for (size_t n = 0;; ++n) {
        if (p + n >= end || n >= max_bytes) {
            incompatible();
        }
        if ((p[n] & 0x80) == 0) {
            return;
        }
    }
}

// Instructions that never continue with the next one.
static bool opcode_ends_flow(unsigned op) {
    return op == NX_BC_RETURN_VALUE || op == NX_BC_JUMP || op == NX_BC_RAISE_LAST || op == NX_BC_RAISE_OBJ ||
           op == NX_BC_RAISE_FROM || op == NX_BC_UNWIND_JUMP || op == NX_BC_POP_EXCEPT_JUMP;
}

static inline void need(bool ok) {
    if (!ok) {
        incompatible();
    }
}

// One pass over the instructions: operands inside the code and within
// their tables. The first pass (check_targets false) marks where each
// instruction starts; the second checks that every jump lands on one.
static void verify_code(const uint8_t *code, size_t n_code, const nx_bc_sig_t *sig, size_t n_qstr, size_t n_obj,
                        size_t n_children, uint8_t *starts, bool check_targets, size_t *n_locals) {
    const uint8_t *end = code + n_code;
    const uint8_t *ip = code;
    size_t n_state = sig->n_state;
    unsigned last_op = 0;
    while (ip < end) {
        size_t offset = (size_t)(ip - code);
        if (!check_targets) {
            starts[offset >> 3] |= (uint8_t)(1u << (offset & 7));
        }
        unsigned op = *ip++;
        last_op = op;
        need(opcode_is_valid(op));
        switch (NX_BC_FORMAT(op)) {
            case NX_BC_FORMAT_QSTR:
                need(verify_uint(&ip, end) < n_qstr);
                break;
            case NX_BC_FORMAT_VAR_UINT: {
                if (op == NX_BC_LOAD_CONST_SMALL_INT) {
                    // Signed: the same groups, at most 5 of them (a small
                    // int needs no more).
                    verify_continued(ip, end, NX_ENCODE_UINT_MAX_BYTES);
                    ip = nx_decode_uint_skip(ip);
                    break;
                }
                size_t v = verify_uint(&ip, end);
                switch (op) {
                    case NX_BC_MAKE_CLOSURE:
                    case NX_BC_MAKE_CLOSURE_DEFARGS:
                    case NX_BC_MAKE_FUNCTION:
                    case NX_BC_MAKE_FUNCTION_DEFARGS:
                        need(v < n_children);
                        break;
                    case NX_BC_LOAD_CONST_OBJ:
                        need(v < n_obj);
                        break;
                    case NX_BC_BUILD_SLICE:
                        need(v == 2 || v == 3);
                        break;
                    case NX_BC_STORE_COMP:
                        need((v & 3) != 3 && (v >> 2) < n_state);
                        break;
                    case NX_BC_UNPACK_EX:
                        need((v & 0xff) + ((v >> 8) & 0xff) + 1 <= n_state);
                        break;
                    case NX_BC_CALL_FUNCTION:
                    case NX_BC_CALL_FUNCTION_VAR_KW:
                    case NX_BC_CALL_METHOD:
                    case NX_BC_CALL_METHOD_VAR_KW:
                        need((v & 0xff) + 2 * ((v >> 8) & 0xff) + 1 <= n_state);
                        break;
                    case NX_BC_BUILD_MAP:
                        break;  // only a size hint
                    case NX_BC_LOAD_FAST_N:
                    case NX_BC_LOAD_DEREF:
                    case NX_BC_STORE_FAST_N:
                    case NX_BC_STORE_DEREF:
                    case NX_BC_DELETE_FAST:
                    case NX_BC_DELETE_DEREF:
                        need(v < n_state);
                        if (v >= *n_locals) {
                            *n_locals = v + 1;
                        }
                        break;
                    default:
                        // The counts of BUILD_TUPLE/LIST/SET and
                        // UNPACK_SEQUENCE: inside the frame.
                        need(v < n_state || (v == n_state && (op == NX_BC_BUILD_TUPLE || op == NX_BC_BUILD_LIST ||
                                                              op == NX_BC_BUILD_SET || op == NX_BC_UNPACK_SEQUENCE)));
                        break;
                }
                break;
            }
            case NX_BC_FORMAT_OFFSET: {
                need(ip < end);
                size_t raw = *ip++;
                bool is_long = (raw & 0x80) != 0;
                if (is_long) {
                    need(ip < end);
                    raw = (raw & 0x7f) | ((size_t)*ip++ << 7);
                }
                // Relative to the byte after the jump operand.
                int64_t rel = (int64_t)raw;
                if (NX_BC_IS_SIGNED_JUMP(op)) {
                    rel -= is_long ? 0x4000 : 0x40;
                }
                if (check_targets) {
                    int64_t target = (int64_t)(ip - code) + rel;
                    need(target >= 0 && target < (int64_t)n_code && ((starts[target >> 3] >> (target & 7)) & 1) != 0);
                }
                break;
            }
            default:
                if (op >= NX_BC_LOAD_FAST_MULTI && op < NX_BC_STORE_FAST_MULTI + NX_BC_STORE_FAST_MULTI_NUM) {
                    need((op & 0x0f) < n_state);
                    if ((op & 0x0f) >= *n_locals) {
                        *n_locals = (op & 0x0f) + 1u;
                    }
                }
                break;
        }
        if (NX_BC_HAS_EXTRA_BYTE(op)) {
            need(ip < end);
            ++ip;
        }
    }
    need(ip == end && opcode_ends_flow(last_op));
}

// ---- Stack use -------------------------------------------------------------------------

// What an instruction needs and leaves on the value stack on its way to
// the next one.
typedef struct _stack_effect_t {
    size_t need;    // values it reads from the stack
    int delta;      // change of the depth towards the next instruction
    size_t peak;    // slots it uses above the depth it found
    bool falls_through;
} stack_effect_t;

static stack_effect_t stack_effect(unsigned op, size_t v) {
    stack_effect_t e = {0, 0, 0, true};
    size_t p = v & 0xff, k = (v >> 8) & 0xff;
    switch (op) {
        case NX_BC_LOAD_ATTR:
        case NX_BC_GET_ITER:
        case NX_BC_YIELD_VALUE:
            e.need = 1;
            break;
        case NX_BC_LOAD_METHOD:
        case NX_BC_IMPORT_FROM:
        case NX_BC_DUP_TOP:
            e.need = 1;
            e.delta = 1;
            break;
        case NX_BC_LOAD_SUPER_METHOD:
            e.need = 3;
            e.delta = -1;
            break;
        case NX_BC_STORE_NAME:
        case NX_BC_STORE_GLOBAL:
        case NX_BC_STORE_FAST_N:
        case NX_BC_STORE_DEREF:
        case NX_BC_POP_TOP:
        case NX_BC_IMPORT_STAR:
        case NX_BC_POP_JUMP_IF_TRUE:
        case NX_BC_POP_JUMP_IF_FALSE:
        case NX_BC_JUMP_IF_TRUE_OR_POP:
        case NX_BC_JUMP_IF_FALSE_OR_POP:
        case NX_BC_END_FINALLY:
            e.need = 1;
            e.delta = -1;
            break;
        case NX_BC_STORE_ATTR:
            e.need = 2;
            e.delta = -2;
            break;
        case NX_BC_IMPORT_NAME:
        case NX_BC_LOAD_SUBSCR:
        case NX_BC_YIELD_FROM:
        case NX_BC_MAKE_FUNCTION_DEFARGS:
            e.need = 2;
            e.delta = -1;
            break;
        case NX_BC_MAKE_CLOSURE:
            e.need = v;
            e.delta = 1 - (int)v;
            break;
        case NX_BC_MAKE_CLOSURE_DEFARGS:
            e.need = v + 2;
            e.delta = -1 - (int)v;
            break;
        case NX_BC_BUILD_TUPLE:
        case NX_BC_BUILD_LIST:
        case NX_BC_BUILD_SET:
        case NX_BC_BUILD_SLICE:
            e.need = v;
            e.delta = 1 - (int)v;
            break;
        case NX_BC_STORE_COMP:
            e.need = (v >> 2) + 1;
            e.delta = (v & 3) == 1 ? -2 : -1;
            if ((v & 3) == 1 && e.need < 2) {
                e.need = 2;
            }
            break;
        case NX_BC_UNPACK_SEQUENCE:
            e.need = 1;
            e.delta = (int)v - 1;
            break;
        case NX_BC_UNPACK_EX:
            e.need = 1;
            e.delta = (int)(p + k);
            break;
        case NX_BC_CALL_FUNCTION:
            e.need = p + 2 * k + 1;
            e.delta = -(int)(p + 2 * k);
            break;
        case NX_BC_CALL_FUNCTION_VAR_KW:
        case NX_BC_CALL_METHOD:
            e.need = p + 2 * k + 2;
            e.delta = -(int)(p + 2 * k + 1);
            break;
        case NX_BC_CALL_METHOD_VAR_KW:
            e.need = p + 2 * k + 3;
            e.delta = -(int)(p + 2 * k + 2);
            break;
        case NX_BC_SETUP_WITH:
            e.need = 1;
            e.delta = 2;
            break;
        case NX_BC_FOR_ITER:
            e.need = NX_OBJ_ITER_BUF_NSLOTS;
            e.delta = 1;
            break;
        case NX_BC_STORE_SUBSCR:
            e.need = 3;
            e.delta = -3;
            break;
        case NX_BC_DUP_TOP_TWO:
            e.need = 2;
            e.delta = 2;
            break;
        case NX_BC_ROT_TWO:
            e.need = 2;
            break;
        case NX_BC_ROT_THREE:
            e.need = 3;
            break;
        case NX_BC_WITH_CLEANUP:
            e.need = 3;
            e.delta = -2;
            e.peak = 2;
            break;
        case NX_BC_GET_ITER_STACK:
            e.need = 1;
            e.delta = NX_OBJ_ITER_BUF_NSLOTS - 1;
            break;
        case NX_BC_STORE_MAP:
            e.need = 3;
            e.delta = -2;
            break;
        case NX_BC_RETURN_VALUE:
        case NX_BC_RAISE_OBJ:
            e.need = 1;
            e.falls_through = false;
            break;
        case NX_BC_RAISE_FROM:
            e.need = 2;
            e.falls_through = false;
            break;
        case NX_BC_RAISE_LAST:
        case NX_BC_JUMP:
        case NX_BC_POP_EXCEPT_JUMP:
            e.falls_through = false;
            break;
        case NX_BC_UNWIND_JUMP:
            e.peak = 2;  // the target and the block count
            e.falls_through = false;
            break;
        default:
            if (op >= NX_BC_STORE_FAST_MULTI && op < NX_BC_STORE_FAST_MULTI + NX_BC_STORE_FAST_MULTI_NUM) {
                e.need = 1;
                e.delta = -1;
            } else if (op >= NX_BC_UNARY_OP_MULTI && op < NX_BC_UNARY_OP_MULTI + NX_UNARY_OP_NUM_BYTECODE) {
                e.need = 1;
            } else if (op >= NX_BC_BINARY_OP_MULTI && op < NX_BC_BINARY_OP_MULTI + NX_BINARY_OP_NUM_BYTECODE) {
                e.need = 2;
                e.delta = -1;
            } else if (op == NX_BC_DELETE_NAME || op == NX_BC_DELETE_GLOBAL || op == NX_BC_DELETE_FAST ||
                       op == NX_BC_DELETE_DEREF || op == NX_BC_SETUP_EXCEPT || op == NX_BC_SETUP_FINALLY) {
                // nothing on the stack
            } else {
                e.delta = 1;  // the loads
            }
            break;
    }
    return e;
}

// The depths of the value stack and of the exception blocks that the paths
// through the code can have at each instruction, as a range: lo the
// smallest, hi the largest. An instruction that reads more values than even
// the deepest path gives it, or that leaves more values than the frame has
// room for above its locals even on the shallowest path, or more exception
// blocks than the frame holds, is refused. Handlers start with the
// exception above the block's part of the stack; a finally-type handler may
// instead start with an unwinding jump's target and count there (one more).
// The jumps of an unwinding are not followed. This refuses code that is
// broken on every path; it does not prove the stack use of every path.
typedef struct _flow_t {
    uint16_t lo, hi;        // lo 0xffff: not reached
    uint16_t blocks_lo, blocks_hi;
} flow_t;

static void verify_stack(const uint8_t *code, size_t n_code, size_t n_state, size_t n_exc_stack, size_t n_locals,
                         const uint8_t *starts) {
    need(n_locals <= n_state);
    size_t room = n_state - n_locals;  // slots the value stack may use
    flow_t *flow = (flow_t *)m_malloc_without_collect(nx_size_mul_add_or_raise((int64_t)n_code, sizeof(flow_t), 0));
    for (size_t i = 0; i < n_code; ++i) {
        flow[i].lo = 0xffff;
        flow[i].hi = 0;
        flow[i].blocks_lo = 0xffff;
        flow[i].blocks_hi = 0;
    }
    uint8_t *queued = (uint8_t *)m_malloc_without_collect(n_code / 8 + 1);
    memset(queued, 0, n_code / 8 + 1);
    // Compiled code settles in a sweep or two; a hostile file must not take long.
    size_t budget = nx_size_mul_add(n_code, 64, 4096);
    // Another path reaches at with depths [lo, hi] and blocks [blo, bhi].
    auto reach = [&](int64_t at, size_t lo, size_t hi, size_t blo, size_t bhi) {
        need(at >= 0 && (size_t)at < n_code && ((starts[at >> 3] >> (at & 7)) & 1) != 0 && lo <= room &&
             blo <= n_exc_stack);
        hi = hi < room ? hi : room;
        bhi = bhi < n_exc_stack ? bhi : n_exc_stack;
        flow_t *f = &flow[at];
        bool changed = false;
        if (lo < f->lo) {
            f->lo = (uint16_t)lo;
            changed = true;
        }
        if (hi > f->hi) {
            f->hi = (uint16_t)hi;
            changed = true;
        }
        if (blo < f->blocks_lo) {
            f->blocks_lo = (uint16_t)blo;
            changed = true;
        }
        if (bhi > f->blocks_hi) {
            f->blocks_hi = (uint16_t)bhi;
            changed = true;
        }
        if (changed) {
            queued[at >> 3] |= (uint8_t)(1u << (at & 7));
        }
    };
    reach(0, 0, 0, 0, 0);
    bool again = true;
    while (again) {
        again = false;
        for (size_t at = 0; at < n_code; ++at) {
            if (((queued[at >> 3] >> (at & 7)) & 1) == 0) {
                continue;
            }
            queued[at >> 3] &= (uint8_t)~(1u << (at & 7));
            need(budget-- > 0);
            again = true;
            size_t lo = flow[at].lo, hi = flow[at].hi;
            size_t blo = flow[at].blocks_lo, bhi = flow[at].blocks_hi;
            const uint8_t *ip = code + at;
            unsigned op = *ip++;
            size_t v = 0;
            int64_t target = -1;
            switch (NX_BC_FORMAT(op)) {
                case NX_BC_FORMAT_QSTR:
                    ip = nx_decode_uint_skip(ip);
                    break;
                case NX_BC_FORMAT_VAR_UINT:
                    if (op == NX_BC_LOAD_CONST_SMALL_INT) {
                        ip = nx_decode_uint_skip(ip);
                    } else {
                        v = nx_decode_uint(&ip);
                    }
                    break;
                case NX_BC_FORMAT_OFFSET: {
                    size_t raw = *ip++;
                    bool is_long = (raw & 0x80) != 0;
                    if (is_long) {
                        raw = (raw & 0x7f) | ((size_t)*ip++ << 7);
                    }
                    int64_t rel = (int64_t)raw;
                    if (NX_BC_IS_SIGNED_JUMP(op)) {
                        rel -= is_long ? 0x4000 : 0x40;
                    }
                    target = (int64_t)(ip - code) + rel;
                    break;
                }
                default:
                    break;
            }
            if (NX_BC_HAS_EXTRA_BYTE(op)) {
                v = *ip++;  // a closure's cell count (its child index was checked before)
            }
            stack_effect_t e = stack_effect(op, v);
            need(e.need <= hi && lo + e.peak <= room);
            // The shallowest path may be one that cannot run this far (a
            // handler path the code leaves by the exception's type).
            size_t lo_after = (int64_t)lo + e.delta < 0 ? 0 : (size_t)((int64_t)lo + e.delta);
            size_t hi_after = (size_t)((int64_t)hi + e.delta);
            int64_t next = ip - code;
            switch (op) {
                case NX_BC_SETUP_WITH:
                    reach(target, lo + 2, hi + 3, blo + 1, bhi + 1);
                    reach(next, lo_after, hi_after, blo + 1, bhi + 1);
                    continue;
                case NX_BC_SETUP_EXCEPT:
                    reach(target, lo + 1, hi + 1, blo + 1, bhi + 1);
                    reach(next, lo_after, hi_after, blo + 1, bhi + 1);
                    continue;
                case NX_BC_SETUP_FINALLY:
                    reach(target, lo + 1, hi + 2, blo + 1, bhi + 1);
                    reach(next, lo_after, hi_after, blo + 1, bhi + 1);
                    continue;
                case NX_BC_POP_EXCEPT_JUMP:
                    need(bhi > 0);
                    reach(target, lo, hi, blo > 0 ? blo - 1 : 0, bhi - 1);
                    continue;
                case NX_BC_END_FINALLY:
                    // Only the path that found None goes on: the shallowest.
                    need(bhi > 0);
                    reach(next, lo_after, lo_after, blo > 0 ? blo - 1 : 0, bhi - 1);
                    continue;
                case NX_BC_FOR_ITER:
                    reach(target, lo >= NX_OBJ_ITER_BUF_NSLOTS ? lo - NX_OBJ_ITER_BUF_NSLOTS : 0,
                          hi - NX_OBJ_ITER_BUF_NSLOTS, blo, bhi);
                    break;
                case NX_BC_JUMP_IF_TRUE_OR_POP:
                case NX_BC_JUMP_IF_FALSE_OR_POP:
                    reach(target, lo, hi, blo, bhi);
                    break;
                case NX_BC_JUMP:
                case NX_BC_POP_JUMP_IF_TRUE:
                case NX_BC_POP_JUMP_IF_FALSE:
                    reach(target, lo_after, hi_after, blo, bhi);
                    break;
                default:
                    break;
            }
            if (e.falls_through) {
                reach(next, lo_after, hi_after, blo, bhi);
            }
        }
    }
    m_free(queued);
    m_free(flow);
}

size_t nx_raw_code_verify(const uint8_t *fun_data, size_t len, size_t n_qstr, size_t n_obj, size_t n_children) {
    const uint8_t *end = fun_data + len;
    const uint8_t *p = fun_data;
    // Signature and sizes: each within its bytes and the data.
    verify_continued(p, end, NX_BC_PRELUDE_SIG_MAX_BYTES);
    nx_bc_sig_t sig;
    nx_bc_prelude_sig_decode(&p, &sig);
    // Six bytes carry 36 bits of n_info, more than any function has; more
    // would shift past the word.
    verify_continued(p, end, 6);
    size_t n_info, n_cell;
    nx_bc_prelude_size_decode(&p, &n_info, &n_cell);
    size_t n_params = sig.n_pos_args + sig.n_kwonly_args;
    need(sig.n_state <= 0xffff && sig.n_exc_stack <= 0xffff && sig.n_def_pos_args <= sig.n_pos_args &&
         (sig.scope_flags & ~(size_t)NX_SCOPE_FLAG_ALL_SIG) == 0);
    need(n_params + ((sig.scope_flags & NX_SCOPE_FLAG_VARARGS) ? 1 : 0) +
             ((sig.scope_flags & NX_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0) <=
         sig.n_state);
    // Code info, cells and at least one instruction inside the data.
    size_t left = (size_t)(end - p);
    need(n_info <= left && n_cell <= left - n_info && n_info + n_cell < left);
    const uint8_t *info_end = p + n_info;
    need(verify_uint(&p, info_end) < n_qstr);  // the function's name
    for (size_t i = 0; i < n_params; ++i) {
        need(verify_uint(&p, info_end) < n_qstr);
    }
    // The line table: whole steps up to the end of the code info.
    while (p < info_end) {
        p += (*p & 0x80) ? 2 : 1;
    }
    need(p == info_end);
    // The locals the code shows: the parameters, the cells, every local
    // an instruction names (the frame has at least these).
    size_t n_locals = n_params + ((sig.scope_flags & NX_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                      ((sig.scope_flags & NX_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    for (size_t i = 0; i < n_cell; ++i) {
        need(info_end[i] < sig.n_state);
        if (info_end[i] >= n_locals) {
            n_locals = info_end[i] + 1u;
        }
    }
    const uint8_t *code = info_end + n_cell;
    size_t n_code = (size_t)(end - code);
    uint8_t *starts = (uint8_t *)m_malloc_without_collect(n_code / 8 + 1);
    memset(starts, 0, n_code / 8 + 1);
    verify_code(code, n_code, &sig, n_qstr, n_obj, n_children, starts, false, &n_locals);
    verify_code(code, n_code, &sig, n_qstr, n_obj, n_children, starts, true, &n_locals);
    verify_stack(code, n_code, sig.n_state, sig.n_exc_stack, n_locals, starts);
    m_free(starts);
    return sig.scope_flags;
}

// ---- Raw codes ----------------------------------------------------------------------------

static nx_raw_code_t *load_raw_code(loader_t *ld, unsigned depth) {
    check_depth(depth);
    size_t kind_len = read_uint(ld);
    if ((kind_len & 3) != 0) {
        incompatible();  // machine code
    }
    size_t len = kind_len >> 3;
    uint8_t *fun_data = read_blob(ld, len);
    nx_raw_code_t **children = NULL;
    size_t n_children = 0;
    if (kind_len & 4) {
        size_t n = read_uint(ld);
        if (n > 0xffff) {
            incompatible();
        }
        size_t alloc = 0;
        for (size_t i = 0; i < n; ++i) {
            children = (nx_raw_code_t **)grow_words((nx_obj_t *)children, i, &alloc);
            children[i] = load_raw_code(ld, depth + 1);
        }
        n_children = n;
    }
    size_t flags = nx_raw_code_verify(fun_data, len, ld->n_qstr, ld->n_obj, n_children);
    nx_raw_code_t *rc = nx_emit_glue_new_raw_code();
    nx_emit_glue_assign_bytecode(rc, fun_data, len, children, n_children, (uint16_t)flags);
    return rc;
}

// ---- Files --------------------------------------------------------------------------------

typedef struct _nlr_jump_callback_node_close_reader_t {
    nlr_jump_callback_node_t callback;
    nx_reader_t *reader;
} nlr_jump_callback_node_close_reader_t;

static void close_reader_from_nlr_jump_callback(void *ctx) {
    nx_reader_t *reader = ((nlr_jump_callback_node_close_reader_t *)ctx)->reader;
    reader->close(reader->data);
}

void nx_raw_code_load(nx_reader_t *reader, nx_compiled_module_t *cm) {
    nlr_jump_callback_node_close_reader_t node;
    node.reader = reader;
    nlr_push_jump_callback(&node.callback, close_reader_from_nlr_jump_callback);
    loader_t ld = {reader, 0, 0};

    uint8_t header[4];
    for (int i = 0; i < 4; ++i) {
        header[i] = read_byte(&ld);
    }
    if (header[0] == NXB_MAGIC_NIMBEX) {
        nx_raise_ValueError(NX_ERROR_TEXT("Nimbex .nxb file; use Korvane nxb-cross"));
    }
    unsigned arch = NXB_FEATURE_DECODE_ARCH(header[2]);
    if (header[0] != NXB_MAGIC || header[1] != NXB_VERSION ||
        (arch != NX_NATIVE_ARCH_NONE && (header[2] & 3) != NXB_SUB_VERSION) || header[3] > NXB_SMALL_INT_BITS) {
        incompatible();
    }
    if (arch != NX_NATIVE_ARCH_NONE) {
        nx_raise_ValueError(NX_ERROR_TEXT("native code in .nxb unsupported"));
    }
    if (header[2] & NXB_FEATURE_ARCH_FLAGS) {
        incompatible();
    }

    // The tables grow as their entries arrive, then move into the one
    // block the context keeps.
    size_t n_qstr = read_uint(&ld);
    size_t n_obj = read_uint(&ld);
    if (n_qstr == 0 || n_qstr > NX_QSTR_LAST) {
        incompatible();  // entry 0 is the source file name; entries are 16 bits
    }
    nx_obj_t *qstrs = NULL;
    size_t qstrs_alloc = 0;
    for (size_t i = 0; i < n_qstr; ++i) {
        qstrs = grow_words(qstrs, i, &qstrs_alloc);
        qstrs[i] = NX_OBJ_NEW_QSTR(load_qstr(&ld));
    }
    nx_obj_t *objs = NULL;
    size_t objs_alloc = 0;
    for (size_t i = 0; i < n_obj; ++i) {
        objs = grow_words(objs, i, &objs_alloc);
        objs[i] = load_obj(&ld, 0);
    }
    size_t qstr_words =
        nx_size_mul_add_or_raise((int64_t)n_qstr, sizeof(qstr_short_t), sizeof(nx_obj_t) - 1) / sizeof(nx_obj_t);
    nx_obj_t *block =
        (nx_obj_t *)m_malloc(nx_size_mul_add_or_raise((int64_t)nx_size_add(qstr_words, n_obj), sizeof(nx_obj_t), 0));
    qstr_short_t *qstr_table = (qstr_short_t *)block;
    for (size_t i = 0; i < n_qstr; ++i) {
        qstr_table[i] = (qstr_short_t)NX_OBJ_QSTR_VALUE(qstrs[i]);
    }
    nx_obj_t *obj_table = block + qstr_words;
    if (n_obj > 0) {
        memcpy(obj_table, objs, n_obj * sizeof(nx_obj_t));
    }
    m_free(qstrs);
    m_free(objs);
    cm->context->constants.qstr_table = qstr_table;
    cm->context->constants.obj_table = obj_table;
    ld.n_qstr = n_qstr;
    ld.n_obj = n_obj;
    cm->rc = load_raw_code(&ld, 0);
    nlr_pop_jump_callback(true);
}

void nx_raw_code_load_file(qstr filename, nx_compiled_module_t *cm) {
    nx_reader_t reader;
    nx_reader_new_file(&reader, filename);
    nx_raw_code_load(&reader, cm);
}

void nx_raw_code_load_mem(const uint8_t *buf, size_t len, nx_compiled_module_t *cm) {
    nx_reader_t reader;
    nx_reader_new_mem(&reader, buf, len, 0);
    nx_raw_code_load(&reader, cm);
}

void nx_raw_code_run_file(qstr file, nx_module_context_t *context) {
    nx_compiled_module_t cm;
    cm.context = context;
    nx_raw_code_load_file(file, &cm);
    nx_obj_dict_t *globals = context->module.globals;
    nx_obj_dict_store(NX_OBJ_FROM_PTR(globals), NX_OBJ_NEW_QSTR(NX_QSTR___file__), NX_OBJ_NEW_QSTR(file));
    // The namespaces come back afterwards, also when the code raises.
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = nx_globals_get();
    ctx.locals = nx_locals_get();
    nlr_push_jump_callback(&ctx.callback, nx_globals_locals_set_from_nlr_jump_callback);
    nx_globals_set(globals);
    nx_locals_set(globals);
    nx_call_function_0(nx_make_function_from_proto_fun(cm.rc, context, NULL));
    nlr_pop_jump_callback(true);
}
