// The growable byte buffer: sizes and growth, appends and edits, fixed
// buffers, overflow of size arithmetic, and the print sink into a buffer.
#include <cstring>
#include <string>

#include "py/misc.h"
#include "py/nxprint.h"
#include "test_support.h"

namespace {

// Drives the growable buffer through its calls and checks length, capacity and contents after the
// steps. The first tests fix the growth rule that later ones rely on, then come edits,
// caller-owned memory, failing calls and printing. Where a call has to raise, the buffer is
// static, because the lambdas given to nx_test_catch_call capture nothing and so cannot reach a
// local. That helper hands back the exception, and the test goes on with the same buffer to see
// what state the failure left.
class VstrTest : public NxHeapTest {};

// Copies by length, not up to a terminator: the buffer is not kept terminated, and it may hold
// zero bytes.
std::string contents(vstr_t *v) {
    return std::string(v->buf, v->len);
}

TEST_F(VstrTest, InitSizes) {
    vstr_t v;
    vstr_init(&v, 10);
    EXPECT_EQ(v.alloc, 10u);
    EXPECT_EQ(v.len, 0u);
    EXPECT_FALSE(v.fixed_buf);
    ASSERT_NE(v.buf, nullptr);
    EXPECT_TRUE(gc_ptr_on_heap(v.buf));
    // The heap block may be larger than the request, so only a lower bound holds here, while alloc
    // records exactly what was asked for.
    EXPECT_GE(gc_nbytes(v.buf), 10u);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);

    // A request for no bytes still gets a capacity of 1, so buf is not null.
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u);
    EXPECT_NE(v.buf, nullptr);
    vstr_clear(&v);

    // The length counts as used at once, and one spare byte is reserved on top: 5 + 1 = 6.
    vstr_init_len(&v, 5);
    EXPECT_EQ(v.len, 5u);
    EXPECT_EQ(v.alloc, 6u);
    vstr_clear(&v);
}

TEST_F(VstrTest, GrowthRuleEdgeCases) {
    // A full 8-byte buffer that receives one more byte grows to 32 bytes.
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_strn(&v, "12345678", 8);
    EXPECT_EQ(v.alloc, 8u);
    // Nine bytes are needed: 9 rounded down to a multiple of 8 is 8, and 8 + 24 = 32.
    vstr_add_byte(&v, '9');
    EXPECT_EQ(v.alloc, 32u);
    EXPECT_EQ(contents(&v), "123456789");
    vstr_clear(&v);

    // 20 bytes added to a new empty buffer make it 40 bytes.
    vstr_init(&v, 16);
    // 20 rounds down to 16, and 16 + 24 = 40. The old capacity does not enter the result.
    vstr_add_len(&v, 20);
    EXPECT_EQ(v.alloc, 40u);
    EXPECT_EQ(v.len, 20u);
    vstr_clear(&v);
}

TEST_F(VstrTest, GrowthRuleOverManySizes) {
    for (size_t start = 1; start <= 40; start += 3) {
        // have stays at or below start, so the first vstr_add_len fits and only the second one can
        // grow the buffer.
        for (size_t have = 0; have <= start; have += 2) {
            for (size_t n = 0; n <= 50; n += 7) {
                vstr_t v;
                vstr_init(&v, start);
                vstr_add_len(&v, have);
                size_t before = v.alloc;
                vstr_add_len(&v, n);
                size_t need = have + n;
                // For example start 4, have 2, n 7: need is 9, more than 4, so 8 + 24 = 32. An
                // exact fit (need == before) must not grow.
                size_t want = need <= before ? before : (need & ~(size_t)7) + 24;
                EXPECT_EQ(v.alloc, want) << "start " << start << " have " << have << " n " << n;
                EXPECT_EQ(v.len, need);
                // The overshoot is 17 to 24 bytes whenever the buffer grew.
                if (need > before) {
                    // The rounding drops need % 8 bytes, so the overshoot is 24 - need % 8: 24 for
                    // a multiple of 8, 17 for a remainder of 7.
                    EXPECT_GE(v.alloc - need, 17u);
                    EXPECT_LE(v.alloc - need, 24u);
                }
                vstr_clear(&v);
            }
        }
    }
}

TEST_F(VstrTest, AddLenReturnsTheNewBytes) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "ab");
    // The length already covers the 30 bytes on return, and the caller fills them in. Growing from
    // 4 bytes may move the data, so the result is compared with the buf read after the call.
    char *p = vstr_add_len(&v, 30);
    EXPECT_EQ(p, v.buf + 2);
    memset(p, 'x', 30);
    EXPECT_EQ(v.len, 32u);
    EXPECT_EQ(contents(&v), "ab" + std::string(30, 'x'));
    vstr_clear(&v);
}

TEST_F(VstrTest, ExtendGrowsByExactlyN) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_str(&v, "abc");
    // Capacity goes from 8 to 13 without the rounding of vstr_add_len. The result points at the
    // old capacity, not at the end of the contents, and the length stays 3.
    char *p = vstr_extend(&v, 5);
    EXPECT_EQ(v.alloc, 13u);
    EXPECT_EQ(p, v.buf + 8);
    EXPECT_EQ(v.len, 3u);
    EXPECT_EQ(contents(&v), "abc");
    vstr_clear(&v);
}

TEST_F(VstrTest, NullTerminatedStr) {
    // A full buffer grows by exactly one byte.
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_strn(&v, "abcd", 4);
    // The terminator takes a fifth byte but is not counted in the length.
    char *s = vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 5u);
    EXPECT_EQ(v.len, 4u);
    EXPECT_STREQ(s, "abcd");
    // With room left it does not grow.
    vstr_cut_tail_bytes(&v, 2);
    // With a length of 2 and a capacity of 5 the terminator goes to index 2, over the old 'c'.
    s = vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 5u);
    EXPECT_STREQ(s, "ab");
    vstr_clear(&v);
}

// The table holds the values on both sides of each change in encoded length: 0x7f and 0x80, 0x7ff
// and 0x800, 0xffff and 0x10000, and the last code point 0x10ffff. The expected bytes are C
// strings, so zero cannot be a row and is checked after the loop.
TEST_F(VstrTest, AddCharEncodesUtf8) {
    struct {
        uint32_t c;
        const char *bytes;
    } cases[] = {
        {0x41, "\x41"},
        {0x7f, "\x7f"},
        {0x80, "\xc2\x80"},
        {0xe9, "\xc3\xa9"},
        {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20ac, "\xe2\x82\xac"},
        {0xffff, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x1f600, "\xf0\x9f\x98\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
    };
    for (auto &c : cases) {
        vstr_t v;
        // The '<' fills the single byte, so the character must grow the buffer. The two brackets
        // show up an encoding that writes too few or too many bytes.
        vstr_init(&v, 1);
        vstr_add_byte(&v, '<');
        vstr_add_char(&v, c.c);
        vstr_add_byte(&v, '>');
        EXPECT_EQ(contents(&v), std::string("<") + c.bytes + ">") << std::hex << c.c;
        // Decoding starts after the '<' and must give the code point back.
        EXPECT_EQ(utf8_get_char((const uint8_t *)v.buf + 1), c.c);
        vstr_clear(&v);
    }
    // Also a zero byte is appended as a byte.
    vstr_t v;
    vstr_init(&v, 1);
    vstr_add_char(&v, 0);
    EXPECT_EQ(v.len, 1u);
    EXPECT_EQ(v.buf[0], '\0');
    vstr_clear(&v);
}

TEST_F(VstrTest, AppendFromOwnBufferWhileGrowing) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_strn(&v, "abcdefgh", 8);
    // The source is the buffer itself, which has to move to grow.
    vstr_add_strn(&v, v.buf, v.len);
    // The first append left a capacity of 16 + 24 = 40, so these 8 bytes fit without growing.
    // Bytes 4 to 11 are "efghabcd".
    vstr_add_strn(&v, v.buf + 4, 8);
    EXPECT_EQ(contents(&v), "abcdefghabcdefghefghabcd");
    vstr_clear(&v);
}

TEST_F(VstrTest, InsertBlankBytes) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "abcd");
    // The buffer is full, so this has to grow and also move "cd" from offset 2 to offset 5. The
    // gap's contents are up to the caller.
    char *p = vstr_ins_blank_bytes(&v, 2, 3);
    EXPECT_EQ(p, v.buf + 2);
    memcpy(p, "XYZ", 3);
    EXPECT_EQ(contents(&v), "abXYZcd");
    // A position past the end inserts at the end.
    p = vstr_ins_blank_bytes(&v, 100, 2);
    EXPECT_EQ(p, v.buf + 7);
    memcpy(p, "!!", 2);
    EXPECT_EQ(contents(&v), "abXYZcd!!");
    vstr_ins_byte(&v, 0, '^');
    EXPECT_EQ(contents(&v), "^abXYZcd!!");
    // A gap of nothing changes nothing.
    p = vstr_ins_blank_bytes(&v, 3, 0);
    EXPECT_EQ(p, v.buf + 3);
    EXPECT_EQ(contents(&v), "^abXYZcd!!");
    vstr_clear(&v);
}

TEST_F(VstrTest, CutBytes) {
    vstr_t v;
    vstr_init(&v, 16);
    vstr_add_str(&v, "0123456789");

    vstr_cut_tail_bytes(&v, 2);
    EXPECT_EQ(contents(&v), "01234567");
    // The tail "567" moves down from offset 5 to offset 2.
    vstr_cut_out_bytes(&v, 2, 3);  // removes 2, 3, 4
    EXPECT_EQ(contents(&v), "01567");
    vstr_cut_out_bytes(&v, 5, 1);  // pos == len: nothing
    EXPECT_EQ(contents(&v), "01567");
    vstr_cut_out_bytes(&v, 3, 100);  // pos + n past the end: len = pos
    EXPECT_EQ(contents(&v), "015");
    vstr_cut_out_bytes(&v, 1, 2);  // pos + n == len: len = pos
    EXPECT_EQ(contents(&v), "0");
    vstr_add_str(&v, "abcdef");
    vstr_cut_head_bytes(&v, 2);
    EXPECT_EQ(contents(&v), "bcdef");
    // Cutting more than the 5 bytes present empties the buffer; the unsigned length must not wrap.
    vstr_cut_head_bytes(&v, 10);
    EXPECT_EQ(v.len, 0u);
    vstr_add_str(&v, "xy");
    vstr_cut_tail_bytes(&v, 5);  // n >= len: len = 0
    EXPECT_EQ(v.len, 0u);
    vstr_clear(&v);
}

TEST_F(VstrTest, FixedBufferUsesTheCallersMemory) {
    char mem[12];
    memset(mem, '#', sizeof(mem));
    vstr_t v;
    // The buffer is told of 8 of the 12 bytes.
    vstr_init_fixed_buf(&v, 8, mem);
    EXPECT_TRUE(v.fixed_buf);
    vstr_add_str(&v, "abc");
    vstr_add_char(&v, 0x20ac);
    vstr_add_byte(&v, 'z');
    EXPECT_EQ(v.buf, mem);
    // 3 bytes of "abc", 3 for the encoded 0x20ac and 1 for 'z' make 7.
    EXPECT_EQ(std::string(mem, 7), "abc\xe2\x82\xacz");
    // The eighth byte still fits: a fixed buffer may be filled completely, with no byte held back
    // for a terminator.
    vstr_add_byte(&v, '!');
    EXPECT_EQ(v.len, 8u);
    vstr_clear(&v);  // does not free the caller's memory
    EXPECT_EQ(v.buf, nullptr);
    EXPECT_EQ(mem[0], 'a');
}

TEST_F(VstrTest, FixedBufferOverflowRaisesRuntimeErrorWithoutMessage) {
    static char mem[12];
    memset(mem, '#', sizeof(mem));
    static vstr_t v;
    vstr_init_fixed_buf(&v, 8, mem);
    // With 6 of 8 bytes used, "ghi" would need 9. The append must fail as a whole, not store the
    // two bytes that fit.
    vstr_add_str(&v, "abcdef");
    nx_obj_t exc = nx_test_catch_call([] { vstr_add_str(&v, "ghi"); });
    ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_RuntimeError)) << nx_test_exc_text(exc);
    EXPECT_EQ(nx_test_print(exc, PRINT_STR), "");
    // Nothing was written past the caller's 8 bytes, and nothing was appended.
    EXPECT_EQ(v.len, 6u);
    for (size_t i = 8; i < sizeof(mem); ++i) {
        EXPECT_EQ(mem[i], '#');
    }

    // The same for every growing operation.
    vstr_add_strn(&v, "gh", 2);
    EXPECT_TRUE(nx_test_exc_is(nx_test_catch_call([] { vstr_add_byte(&v, 'x'); }), &nx_type_RuntimeError));
    EXPECT_TRUE(nx_test_exc_is(nx_test_catch_call([] { vstr_add_char(&v, 0xe9); }), &nx_type_RuntimeError));
    EXPECT_TRUE(nx_test_exc_is(nx_test_catch_call([] { vstr_extend(&v, 1); }), &nx_type_RuntimeError));
    EXPECT_TRUE(
        nx_test_exc_is(nx_test_catch_call([] { vstr_null_terminated_str(&v); }), &nx_type_RuntimeError));
    EXPECT_TRUE(
        nx_test_exc_is(nx_test_catch_call([] { vstr_ins_blank_bytes(&v, 0, 1); }), &nx_type_RuntimeError));
    // The failed insertion at 0 must not have shifted the bytes before it raised.
    EXPECT_EQ(std::string(mem, 8), "abcdefgh");
    EXPECT_EQ(mem[8], '#');
}

TEST_F(VstrTest, SizesThatWouldWrapRaiseMemoryError) {
    static vstr_t v;
    // One spare byte is added to the length, and SIZE_MAX + 1 wraps to 0.
    nx_obj_t exc = nx_test_catch_call([] { vstr_init_len(&v, SIZE_MAX); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError)) << nx_test_exc_text(exc);

    vstr_init(&v, 16);
    vstr_add_str(&v, "abc");
    // 3 + (SIZE_MAX - 1) wraps to 1, which would seem to fit in the 16 bytes.
    exc = nx_test_catch_call([] { vstr_add_len(&v, SIZE_MAX - 1); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError)) << nx_test_exc_text(exc);
    // Here the capacity is the base: 16 + (SIZE_MAX - 4) wraps to 11, less than the present 16.
    exc = nx_test_catch_call([] { vstr_extend(&v, SIZE_MAX - 4); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError)) << nx_test_exc_text(exc);
    // 3 + SIZE_MAX wraps to 2.
    exc = nx_test_catch_call([] { vstr_ins_blank_bytes(&v, 1, SIZE_MAX); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError)) << nx_test_exc_text(exc);
    // The buffer is untouched.
    EXPECT_EQ(contents(&v), "abc");
    EXPECT_EQ(v.alloc, 16u);
    vstr_clear(&v);
}

TEST_F(VstrTest, HeapExhaustionRaisesMemoryError) {
    static vstr_t v;
    vstr_init(&v, 16);
    nx_obj_t exc = nx_test_catch_call([] {
        // The loop has no exit of its own; only the exception ends it.
        for (;;) {
            vstr_add_len(&v, 4096);
        }
    });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError)) << nx_test_exc_text(exc);
    // A failed growth must not leave a length that counts bytes the buffer does not have.
    EXPECT_LE(v.len, v.alloc);
    vstr_clear(&v);
}

TEST_F(VstrTest, NewAndFree) {
    vstr_t *v = vstr_new(20);
    ASSERT_NE(v, nullptr);
    // Here the record itself is on the heap too, and vstr_free takes the place of vstr_clear.
    EXPECT_TRUE(gc_ptr_on_heap(v));
    EXPECT_EQ(gc_nbytes(v), 16u);  // the four-word record
    EXPECT_EQ(v->alloc, 20u);
    EXPECT_EQ(v->len, 0u);
    vstr_add_str(v, "hello");
    EXPECT_EQ(contents(v), "hello");
    vstr_free(v);
    vstr_free(NULL);  // ignored
}

TEST_F(VstrTest, PrintSinkAppends) {
    vstr_t v;
    nx_print_t print;
    // The print object keeps a pointer to v, so v must stay alive and in place while print is in
    // use.
    vstr_init_print(&v, 4, &print);
    EXPECT_EQ(print.data, &v);
    // 6 for "answer", 1 for '=', 2 for "42" and 1 for ';' make 10. The capacity of 4 makes the
    // sink grow on the way.
    int n = nx_printf(&print, "%s=%d;", "answer", 42);
    EXPECT_EQ(n, 10);
    nx_print_str(&print, "more");
    EXPECT_EQ(contents(&v), "answer=42;more");
    // Appends to what the sink wrote: "ab" is padded on the left to 5, and 255 in hex on the right
    // to 3.
    vstr_printf(&v, "[%5s|%-3x]", "ab", 255);
    EXPECT_EQ(contents(&v), "answer=42;more[   ab|ff ]");
    vstr_clear(&v);
}

}  // namespace
