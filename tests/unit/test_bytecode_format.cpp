// The bytecode format and the emitter: variable-length numbers, the
// prelude, the line table, operand forms, jump sizes and constant sharing.
#include <string>

#include "bc_asm.h"
#include "py/objtuple.h"

namespace {

class BytecodeFormat : public NxHeapTest {};

// Unlike a plain hex dump this puts a space between bytes. The four-byte buffer is an exact fit: a
// space, two digits and the terminating zero.
std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof(buf), "%s%02x", i ? " " : "", p[i]);
        s += buf;
    }
    return s;
}

TEST_F(BytecodeFormat, UnsignedNumbers) {
    struct {
        size_t value;
        const char *bytes;
    } cases[] = {{0, "00"}, {1, "01"}, {127, "7f"}, {128, "81 00"}, {200, "81 48"}, {16383, "ff 7f"},
                 {16384, "81 80 00"}, {0xffffffffu, "8f ff ff ff 7f"}};
    // Seven bits go into each byte, the highest group first, and the top bit marks that another
    // byte follows. 200 = 1 * 128 + 72 gives 81 48.
    for (auto &c : cases) {
        uint8_t buf[NX_ENCODE_UINT_MAX_BYTES];
        size_t n = nx_encode_uint(buf, c.value);
        EXPECT_EQ(hex(buf, n), c.bytes) << c.value;
        const uint8_t *p = buf;
        // nx_decode_uint moves the pointer past the number. The two calls after it take the start
        // again: one returns the value and the other the end of the number.
        EXPECT_EQ(nx_decode_uint(&p), c.value);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(nx_decode_uint_value(buf), c.value);
        EXPECT_EQ(nx_decode_uint_skip(buf), buf + n);
    }
}

TEST_F(BytecodeFormat, SignedNumbers) {
    struct {
        nx_int_t value;
        const char *bytes;
    } cases[] = {{48, "30"}, {-17, "6f"}, {100, "80 64"}, {64, "80 40"}, {63, "3f"}, {-64, "40"}, {-65, "ff 3f"},
                 {NX_SMALL_INT_MAX, "83 ff ff ff 7f"}, {NX_SMALL_INT_MIN, "fc 80 80 80 00"}};
    // Bit 0x40 of the first byte is the sign. 63 therefore fits in 3f, while 64 needs a leading
    // 80, since 40 alone means -64. For -65 = -1 * 128 + 63 the bytes are ff 3f.
    for (auto &c : cases) {
        // One byte more than the unsigned maximum leaves room for a leading byte that carries just
        // the sign.
        uint8_t buf[NX_ENCODE_UINT_MAX_BYTES + 1];
        size_t n = nx_encode_sint(buf, c.value);
        EXPECT_EQ(hex(buf, n), c.bytes) << c.value;
        const uint8_t *p = buf;
        EXPECT_EQ(nx_decode_sint(&p), c.value);
        EXPECT_EQ(p, buf + n);
    }
    // Every value of a range round-trips.
    for (nx_int_t v = -70000; v <= 70000; v += 7) {
        uint8_t buf[NX_ENCODE_UINT_MAX_BYTES + 1];
        size_t n = nx_encode_sint(buf, v);
        const uint8_t *p = buf;
        ASSERT_EQ(nx_decode_sint(&p), v);
        ASSERT_EQ(p, buf + n);
    }
}

TEST_F(BytecodeFormat, PreludeSignatureAndSizeRoundTrip) {
    struct {
        size_t S, E, F, A, K, D;
        size_t bytes;
    } cases[] = {
        {1, 0, 0, 0, 0, 0, 1},        // the smallest function: one byte
        {16, 1, 0, 3, 0, 0, 1},       // S-1 = 15, E = 1, A = 3 still fit the first byte
        {17, 0, 0, 0, 0, 0, 2},       {1, 0, 0x1f, 0, 0, 0, 6},   {300, 3, 0x0b, 9, 2, 4, 5},
        {65535, 40, 0x11, 255, 255, 255, 9},
    };
    // The first byte has four bits for S-1, so 16 is the largest S that fits and 17 takes a second
    // byte. The row with five flag bits set takes five bytes more than the row without flags. The
    // byte count is thus set by the field that needs the most continuation bytes.
    for (auto &c : cases) {
        uint8_t buf[NX_BC_PRELUDE_SIG_MAX_BYTES];
        size_t n = nx_bc_prelude_sig_encode(buf, c.S, c.E, c.F, c.A, c.K, c.D);
        EXPECT_EQ(n, c.bytes) << c.S;
        const uint8_t *p = buf;
        nx_bc_sig_t sig;
        nx_bc_prelude_sig_decode(&p, &sig);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(sig.n_state, c.S);
        EXPECT_EQ(sig.n_exc_stack, c.E);
        EXPECT_EQ(sig.scope_flags, c.F);
        EXPECT_EQ(sig.n_pos_args, c.A);
        EXPECT_EQ(sig.n_kwonly_args, c.K);
        EXPECT_EQ(sig.n_def_pos_args, c.D);
    }
    // First byte xSSSSEAA.
    uint8_t buf[NX_BC_PRELUDE_SIG_MAX_BYTES];
    ASSERT_EQ(nx_bc_prelude_sig_encode(buf, 6, 1, 0, 2, 0, 0), 1u);
    // S is stored less one, so 6 becomes 5: 5 << 3 is 40, plus 4 for E and 2 for A gives 0x2e.
    EXPECT_EQ(buf[0], (5 << 3) | (1 << 2) | 2);

    struct {
        size_t info, cell;
        const char *bytes;
    } sizes[] = {{0, 0, "00"}, {5, 1, "0b"}, {63, 0, "7e"}, {64, 0, "80 02"}, {64, 3, "81 03"}, {4000, 2, "c0 7d"}};
    // Each byte holds six bits of info above one bit of cell, with the low groups first, the
    // reverse of the number encoding. For 4000 and 2, 4000 = 62 * 64 + 32: the first byte is 0x80
    // | 32 << 1 | 0 = c0 and the second 62 << 1 | 1 = 7d.
    for (auto &c : sizes) {
        uint8_t b[NX_BC_PRELUDE_SIZE_MAX_BYTES];
        size_t n = nx_bc_prelude_size_encode(b, c.info, c.cell);
        EXPECT_EQ(hex(b, n), c.bytes) << c.info;
        const uint8_t *p = b;
        size_t info, cell;
        nx_bc_prelude_size_decode(&p, &info, &cell);
        EXPECT_EQ(p, b + n);
        EXPECT_EQ(info, c.info);
        EXPECT_EQ(cell, c.cell);
    }
}

TEST_F(BytecodeFormat, OperandFormatsAndSizes) {
    EXPECT_EQ(NX_BC_FORMAT(NX_BC_LOAD_CONST_NONE), (unsigned)NX_BC_FORMAT_BYTE);
    EXPECT_EQ(NX_BC_FORMAT(NX_BC_LOAD_NAME), (unsigned)NX_BC_FORMAT_QSTR);
    EXPECT_EQ(NX_BC_FORMAT(NX_BC_BUILD_LIST), (unsigned)NX_BC_FORMAT_VAR_UINT);
    EXPECT_EQ(NX_BC_FORMAT(NX_BC_CALL_METHOD), (unsigned)NX_BC_FORMAT_VAR_UINT);
    EXPECT_EQ(NX_BC_FORMAT(NX_BC_FOR_ITER), (unsigned)NX_BC_FORMAT_OFFSET);
    EXPECT_EQ(NX_BC_FORMAT(0xd7), (unsigned)NX_BC_FORMAT_BYTE);
    // The opcode format alone does not give the full length: these opcodes carry one more byte
    // after their variable operand, and code stepping through bytecode must skip that too.
    EXPECT_TRUE(NX_BC_HAS_EXTRA_BYTE(NX_BC_MAKE_CLOSURE));
    EXPECT_TRUE(NX_BC_HAS_EXTRA_BYTE(NX_BC_MAKE_CLOSURE_DEFARGS));
    EXPECT_TRUE(NX_BC_HAS_EXTRA_BYTE(NX_BC_UNWIND_JUMP));
    EXPECT_FALSE(NX_BC_HAS_EXTRA_BYTE(NX_BC_JUMP));
    EXPECT_FALSE(NX_BC_HAS_EXTRA_BYTE(NX_BC_MAKE_FUNCTION));
    const uint8_t code[][5] = {{NX_BC_POP_TOP}, {NX_BC_LOAD_NAME, 0x81, 0x00}, {NX_BC_JUMP, 0x40},
                               {NX_BC_JUMP, 0x80, 0x40}, {NX_BC_UNWIND_JUMP, 0x80, 0x40, 0x81},
                               {NX_BC_MAKE_CLOSURE, 0x02, 0x01}, {NX_BC_LOAD_CONST_SMALL_INT, 0x80, 0x64}};
    // An operand goes on while the top bit is set, so JUMP with 0x40 takes 2 bytes and with 0x80
    // 0x40 takes 3. UNWIND_JUMP adds its extra byte for 4. A jump offset has at most two bytes.
    const size_t sizes[] = {1, 3, 2, 3, 4, 3, 3};
    for (size_t i = 0; i < NX_ARRAY_SIZE(sizes); ++i) {
        EXPECT_EQ(nx_opcode_size(code[i]), sizes[i]) << i;
    }
}

// One scope with no parameters and the given body.
scope_t *simple(BcAsm *a, const std::function<void(emit_t *)> &body, uint16_t num_locals = 0) {
    BcScopeSpec spec;
    spec.num_locals = num_locals;
    return bc_asm_scope(a, spec, body);
}

TEST_F(BytecodeFormat, SmallIntegerAndLocalForms) {
    BcAsm a;
    bc_asm_init(&a);
    scope_t *s = simple(
        &a,
        [](emit_t *e) {
            // -16 to 47 are part of the opcode itself, 0x80 plus the value: 70 for -16 and af for
            // 47. From 48 up or -17 down the opcode 22 is followed by a signed number, such as 22
            // 30 for 48.
            for (nx_int_t v : {-16, 47, 48, -17, 64, 100, -1000000}) {
                nx_emit_bc_load_const_small_int(e, v);
                nx_emit_bc_pop_top(e);
            }
            // Local numbers up to 15 are folded into the opcode, giving bf for 15; from 16 on the
            // number follows as an operand, 24 10.
            nx_emit_bc_load_local(e, bc_q("x"), 15, NX_EMIT_IDOP_LOCAL_FAST);
            nx_emit_bc_load_local(e, bc_q("x"), 16, NX_EMIT_IDOP_LOCAL_FAST);
            nx_emit_bc_store_local(e, bc_q("x"), 0, NX_EMIT_IDOP_LOCAL_FAST);
            // 200 is the highest local allowed by the count of 201 passed below, and its operand
            // takes two bytes, 81 48.
            nx_emit_bc_store_local(e, bc_q("x"), 200, NX_EMIT_IDOP_LOCAL_FAST);
            nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_TRUE);
            nx_emit_bc_return_value(e);
        },
        201);
    EXPECT_EQ(bc_asm_opcodes_hex(s), "70 59 af 59 22 30 59 22 6f 59 22 80 40 59 22 80 64 59 22 c2 fb 40 59 "
                                     "bf 24 10 c0 26 81 48 52 63");
}

TEST_F(BytecodeFormat, ForwardAndBackwardJumpForms) {
    // A forward jump over 127 bytes fits the short form; one over 128 does not.
    for (int n : {127, 128}) {
        BcAsm a;
        bc_asm_init(&a);
        scope_t *s = simple(&a, [n](emit_t *e) {
            nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_TRUE);
            // Label 0 is assigned further down, so its offset is unknown when this jump is first
            // written. That is why the assembler needs more than one pass.
            nx_emit_bc_pop_jump_if(e, true, 0);
            for (int i = 0; i < n; ++i) {
                nx_emit_bc_rot_two(e);
            }
            nx_emit_bc_label_assign(e, 0);
            nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
            nx_emit_bc_return_value(e);
        });
        // The long operand has its low seven bits first: ff 80 is 0x7f + (0x80 << 7) = 0x407f, and
        // taking off 0x4000 leaves 127. The short signed form is the offset plus 0x40 in one byte,
        // so it reaches just from -64 to 63.
        std::string h = bc_asm_opcodes_hex(s);
        // POP_JUMP_IF_TRUE is signed: both need the long form, whose offset
        // (one less, for the longer operand) carries the 0x4000 bias.
        EXPECT_EQ(h.substr(0, 11), n == 127 ? "52 43 ff 80" : "52 43 80 81") << n;
    }
    // Unsigned: the first passes write every jump long, so a forward offset is
    // measured against the long layout: over 126 bytes it is 127 and the short
    // form is chosen; over 127 it stays long.
    for (int n : {62, 63, 64, 126, 127}) {
        BcAsm a;
        bc_asm_init(&a);
        scope_t *s = simple(&a, [n](emit_t *e) {
            nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_TRUE);
            nx_emit_bc_jump_if_or_pop(e, true, 0);  // unsigned: up to 127 is short
            for (int i = 0; i < n; ++i) {
                nx_emit_bc_rot_two(e);
            }
            nx_emit_bc_label_assign(e, 0);
            nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
            nx_emit_bc_return_value(e);
        });
        char want[16];
        snprintf(want, sizeof(want), "52 45 %02x", n);
        // The short form is 8 characters of hex and the long one 11. Unsigned jumps have no bias,
        // so 127 in the long form is ff 00.
        EXPECT_EQ(bc_asm_opcodes_hex(s).substr(0, n == 127 ? 11 : 8), n == 127 ? "52 45 ff 00" : want) << n;
    }
    // Backward: the offset counts from the byte after the operand.
    struct {
        int n;
        const char *jump;
    } back[] = {{62, "42 00"}, {64, "42 bd 7f"}};
    // After 62 one-byte opcodes the short jump ends at byte 64, so the offset is -64, stored as
    // 00. After 64 the long jump ends at 67: 0x4000 - 67 = 0x3fbd, written as bd 7f.
    for (auto &c : back) {
        BcAsm a;
        bc_asm_init(&a);
        scope_t *s = simple(&a, [&c](emit_t *e) {
            nx_emit_bc_label_assign(e, 0);
            for (int i = 0; i < c.n; ++i) {
                nx_emit_bc_rot_two(e);
            }
            nx_emit_bc_jump(e, 0);
        });
        std::string h = bc_asm_opcodes_hex(s);
        // Only the tail is compared, because the filler opcodes come before the jump. This code
        // loops forever and is never run.
        EXPECT_EQ(h.substr(h.size() - strlen(c.jump)), c.jump) << c.n;
    }
}

TEST_F(BytecodeFormat, UnwindJumpIsRelativeToTheByteAfterItsOperand) {
    // The extra byte (depth and for-loop flag) follows the jump operand and
    // counts as part of the distance.
    BcAsm a;
    bc_asm_init(&a);
    BcScopeSpec spec;
    // The body opens one block with nx_emit_bc_setup_block, so one entry of exception stack is
    // needed.
    spec.exc_stack_size = 1;
    scope_t *s = bc_asm_scope(&a, spec, [](emit_t *e) {
        nx_emit_bc_setup_block(e, 1, NX_EMIT_SETUP_BLOCK_FINALLY);
        nx_emit_bc_unwind_jump(e, 0, 1);
        nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
        nx_emit_bc_label_assign(e, 1);
        nx_emit_bc_end_finally(e);
        nx_emit_bc_label_assign(e, 0);
        nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
        nx_emit_bc_return_value(e);
    });
    // SETUP_FINALLY at 0 to 6 (+4 from 2); UNWIND_JUMP at 2 to 7: +3 from the
    // byte after its operand (4), not +2 from after the extra byte.
    EXPECT_EQ(bc_asm_opcodes_hex(s), "49 04 40 43 01 51 5d 51 63");
    // The opcode bytes can be read before this call, but the tests here make it before they
    // disassemble or call a scope.
    bc_asm_finish(&a);
    EXPECT_NE(bc_asm_disassemble(&a, s).find("UNWIND_JUMP 7 1"), std::string::npos) << bc_asm_disassemble(&a, s);
    // Running it proves the target: the jump first enters the finally block at 6, and END_FINALLY
    // then carries on at 7, which returns None.
    EXPECT_EQ(nx_test_print(nx_call_function_0(bc_asm_function(&a, s))), "None");

    // Depths that do not fit beside the flag bit are refused.
    BcAsm b;
    bc_asm_init(&b);
    nx_obj_t exc = nx_test_catch_call([&] {
        bc_asm_scope(&b, BcScopeSpec(), [](emit_t *e) {
            nx_emit_bc_unwind_jump(e, 0, 128);
            nx_emit_bc_label_assign(e, 0);
            nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
            nx_emit_bc_return_value(e);
        });
    });
    EXPECT_EQ(nx_test_exc_text(exc), "SyntaxError: too many nested blocks");
}

TEST_F(BytecodeFormat, ByteWideOperandsAreChecked) {
    struct {
        const char *what;
        std::function<void(emit_t *)> body;
        const char *error;
    } cases[] = {
        {"closure cells",
         [](emit_t *e) {
             // An empty child scope will do, because the count is refused. 256 is the first value
             // that does not fit in a byte.
             scope_t child = {};
             nx_emit_bc_make_closure(e, &child, 256, 0, 0);
         },
         "SyntaxError: too many closed-over variables"},
        {"call arguments",
         [](emit_t *e) {
             nx_emit_bc_load_null(e);
             nx_emit_bc_call_function(e, 256, 0, 0);
         },
         "SyntaxError: too many operands for bytecode"},
        {"keyword arguments", [](emit_t *e) { nx_emit_bc_call_method(e, 0, 300, 0); },
         "SyntaxError: too many operands for bytecode"},
        {"star targets", [](emit_t *e) { nx_emit_bc_unpack_ex(e, 1, 256); },
         "SyntaxError: too many operands for bytecode"},
    };
    for (auto &c : cases) {
        BcAsm a;
        bc_asm_init(&a);
        // The error leaves through bc_asm_scope, so the catch has to surround the whole assembly
        // and not a single emit call.
        nx_obj_t exc = nx_test_catch_call([&] { bc_asm_scope(&a, BcScopeSpec(), c.body); });
        EXPECT_EQ(nx_test_exc_text(exc), c.error) << c.what;
    }
    // A cell with a local number above 255 cannot be listed in the prelude.
    BcAsm a;
    bc_asm_init(&a);
    BcScopeSpec spec;
    spec.num_locals = 300;
    // The last field is the local number. 299 is valid for 300 locals, but the prelude stores each
    // cell's number in one byte.
    spec.ids = {{"c", ID_INFO_KIND_CELL, 0, 299}};
    nx_obj_t exc = nx_test_catch_call([&] {
        bc_asm_scope(&a, spec, [](emit_t *e) {
            nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
            nx_emit_bc_return_value(e);
        });
    });
    EXPECT_EQ(nx_test_exc_text(exc), "SyntaxError: too many closed-over variables");
}

TEST_F(BytecodeFormat, ShrinkingJumpsRepeatTheEmitPass) {
    // The outer jump spans 40 inner jumps: long in the first passes, short
    // once the inner jumps have shrunk, which the emit pass finds only after
    // one more round.
    auto body = [](emit_t *e) {
        nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_TRUE);
        nx_emit_bc_pop_jump_if(e, false, 0);
        // Each inner jump goes to the instruction right after it, so it does nothing when run and
        // only takes up bytes. Label 0 is the outer target and labels 1 to 20 belong to the inner
        // jumps.
        for (int i = 0; i < 20; ++i) {
            nx_emit_bc_jump(e, 1 + i);
            nx_emit_bc_label_assign(e, 1 + i);
        }
        nx_emit_bc_label_assign(e, 0);
        nx_emit_bc_load_const_small_int(e, 7);
        nx_emit_bc_return_value(e);
    };
    BcAsm a;
    bc_asm_init(&a, 32);
    scope_t *s = simple(&a, body);
    EXPECT_GE(a.emit_passes, 1);
    std::string h = bc_asm_opcodes_hex(s);
    EXPECT_EQ(h.substr(0, 8), "52 44 68");  // 40 bytes of short jumps + 0x40 bias
    for (int i = 0; i < 20; ++i) {
        // An offset of 0 is stored as 0x40. The outer jump fills the first nine characters with
        // its spaces, and each inner jump takes six.
        EXPECT_EQ(h.substr(9 + 6 * i, 5), "42 40");
    }
    bc_asm_finish(&a);
    // The condition is true and the outer jump is taken on false, so execution falls through the
    // 20 inner jumps to the return of 7.
    EXPECT_EQ(nx_test_print(nx_call_function_0(bc_asm_function(&a, s))), "7");
    // The same scope assembled again produces identical output.
    BcAsm b;
    bc_asm_init(&b, 32);
    scope_t *s2 = simple(&b, body);
    // Equal output shows that the result does not depend on state left over from the first run.
    EXPECT_EQ(bc_asm_opcodes_hex(s2), h);
}

TEST_F(BytecodeFormat, LineTable) {
    BcAsm a;
    bc_asm_init(&a);
    scope_t *s = simple(&a, [](emit_t *e) {
        nx_emit_bc_set_source_line(e, 2);  // offset 0
        nx_emit_bc_load_const_small_int(e, 1);
        nx_emit_bc_pop_top(e);
        nx_emit_bc_set_source_line(e, 12);  // offset 2: 10 lines, two-byte form
        nx_emit_bc_set_source_line(e, 11);  // decreasing: ignored
        for (int i = 0; i < 40; ++i) {
            nx_emit_bc_rot_two(e);
        }
        nx_emit_bc_set_source_line(e, 3000);  // offset 42: more than 2047 lines
        nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
        nx_emit_bc_return_value(e);
    });
    nx_bytecode_prelude_t pre;
    nx_bytecode_prelude_decode(s->raw_code->fun_data, &pre);
    struct {
        size_t offset, line;
    } cases[] = {{0, 2}, {1, 2}, {2, 12}, {30, 12}, {41, 12}, {42, 3000}, {43, 3000}};
    // An offset belongs to the last entry that starts at or before it. The pairs 1 and 2, and 41
    // and 42, test both sides of a change of line: two opcodes come before offset 2 and 40 more
    // before offset 42.
    for (auto &c : cases) {
        EXPECT_EQ(nx_bytecode_get_source_line(pre.line_info, pre.line_info_top, c.offset), c.line) << c.offset;
    }
    // Optimisation level 3: the code info holds only the names.
    BcAsm b;
    bc_asm_init(&b);
    nx_emit_bc_set_opt_level(b.emit, 3);
    BcScopeSpec spec;
    spec.num_pos_args = 1;
    spec.num_locals = 1;
    spec.ids = {{"a", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 0}};
    scope_t *s2 = bc_asm_scope(&b, spec, [](emit_t *e) {
        nx_emit_bc_set_source_line(e, 5);
        nx_emit_bc_load_local(e, bc_q("a"), 0, NX_EMIT_IDOP_LOCAL_FAST);
        nx_emit_bc_return_value(e);
    });
    nx_bytecode_prelude_decode(s2->raw_code->fun_data, &pre);
    // The two bytes are the one-byte name entries of the function and of its argument. With no
    // line entries the start and the end of the table coincide, though a source line was set.
    EXPECT_EQ(pre.n_info, 2u);
    EXPECT_EQ(pre.line_info, pre.line_info_top);
}

TEST_F(BytecodeFormat, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    BcAsm a;
    bc_asm_init(&a);
    nx_obj_t t12[2] = {NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(2)};
    // Same contents as t12 but a separate tuple, so sharing it shows that constants are compared
    // by value and not by address.
    nx_obj_t t12b[2] = {NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(2)};
    nx_obj_t tf[2] = {NX_OBJ_NEW_SMALL_INT(1), nx_obj_new_float(2.0f)};
    nx_obj_t consts[] = {nx_obj_new_float(1.0f),     nx_obj_new_float(-0.0f),   nx_obj_new_float(0.0f),
                         nx_obj_new_tuple(2, t12),   nx_obj_new_tuple(2, t12b), nx_obj_new_tuple(2, tf),
                         nx_obj_new_float(0.0f),     nx_obj_new_float(1.0f),    nx_const_true};
    simple(&a, [&consts](emit_t *e) {
        for (nx_obj_t o : consts) {
            nx_emit_bc_load_const_obj(e, o);
            nx_emit_bc_pop_top(e);
        }
        nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
        nx_emit_bc_return_value(e);
    });
    // 1.0, -0.0, 0.0, (1, 2), (1, 2.0), True.
    ASSERT_EQ(a.common.const_obj_list->len, 6u);
    EXPECT_EQ(nx_test_print(a.common.const_obj_list->items[3], PRINT_REPR), "(1, 2)");
    EXPECT_EQ(nx_test_print(a.common.const_obj_list->items[4], PRINT_REPR), "(1, 2.0)");
    // The source file name is qstr table entry 0.
    bc_asm_finish(&a);
    EXPECT_EQ(a.context->constants.qstr_table[0], bc_q("test.py"));
}

TEST_F(BytecodeFormat, PreludeNamesAndCells) {
    BcAsm a;
    bc_asm_init(&a);
    BcScopeSpec spec;
    spec.name = "g";
    spec.num_pos_args = 2;  // a free variable (local 0) and b
    spec.num_kwonly_args = 1;
    spec.num_locals = 4;
    // The order here differs from the local numbers on purpose: argument names are listed by local
    // number, while cells are listed in the order of these entries.
    spec.ids = {{"c", ID_INFO_KIND_CELL, 0, 3},
                {"x", ID_INFO_KIND_FREE, 0, 0},
                {"b", ID_INFO_KIND_CELL, ID_FLAG_IS_PARAM, 1},
                {"k", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 2}};
    scope_t *s = bc_asm_scope(&a, spec, [](emit_t *e) {
        nx_emit_bc_load_const_tok(e, NX_TOKEN_KW_NONE);
        nx_emit_bc_return_value(e);
    });
    bc_asm_finish(&a);
    std::string d = bc_asm_disassemble(&a, s);
    EXPECT_NE(d.find("function g (file test.py"), std::string::npos) << d;
    EXPECT_NE(d.find("args 2, kwonly 1"), std::string::npos) << d;
    // Local 0 is filled by a free variable and has no parameter name, so it shows as *.
    EXPECT_NE(d.find("arg names: * b k"), std::string::npos) << d;
    // c with local 3 comes before b with local 1. The free variable x is not listed, since it is
    // not a cell made by this function.
    EXPECT_NE(d.find("cells: 3 1"), std::string::npos) << d;
    EXPECT_NE(d.find("LOAD_CONST_NONE"), std::string::npos) << d;
    EXPECT_EQ(nx_obj_fun_bc_get_name(bc_asm_function(&a, s)), bc_q("g"));
}

}  // namespace
