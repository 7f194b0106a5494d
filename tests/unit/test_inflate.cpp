// Unit tests of the DEFLATE decoder (lib/inflate/) and of zlib.decompress's
// buffer handling: streams CPython wrote decoded in one go and through
// output buffers that grow and move between runs, every cut-off prefix of
// them, the checksums, and the overflow-checked sizes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "lib/inflate/inflate.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "shared-bindings/zlib/__init__.h"
#include "test_support.h"

namespace {

struct InflateValidCase {
    const char *name;
    inflate_format_t format;
    const uint8_t *in;
    size_t in_len;
    const uint8_t *out;
    size_t out_len;
};
#include "data/inflate_cases.inc"

// Decodes c into buffers that grow by step bytes; every run gets a freshly
// allocated buffer holding the output so far, and the old one is freed, so
// that a pointer kept across runs would be read after its buffer is gone.
int decode_moving(const InflateValidCase &c, size_t step, std::vector<uint8_t> *result, int *runs) {
    inflate_t s;
    inflate_init(&s, c.in, c.in_len, c.format);
    size_t cap = step;
    uint8_t *buf = (uint8_t *)malloc(cap);
    int st = inflate_header(&s);
    *runs = 0;
    while (st >= 0) {
        inflate_set_output(&s, buf, cap);
        st = inflate_run(&s);
        ++*runs;
        if (st != INFLATE_FULL) {
            break;
        }
        EXPECT_EQ(inflate_output_len(&s), cap);
        uint8_t *bigger = (uint8_t *)malloc(cap + step);
        memcpy(bigger, buf, cap);
        free(buf);
        buf = bigger;
        cap += step;
    }
    result->assign(buf, buf + inflate_output_len(&s));
    free(buf);
    return st;
}

TEST(Inflate, ValidStreamsDecodeWhateverTheBufferGrowth) {
    for (const InflateValidCase &c : inflate_valid_cases) {
        std::vector<uint8_t> want(c.out, c.out + c.out_len);
        for (size_t step : {(size_t)1, (size_t)7, (size_t)256, c.out_len + 1}) {
            std::vector<uint8_t> got;
            int runs;
            EXPECT_EQ(decode_moving(c, step, &got, &runs), INFLATE_DONE) << c.name << " step " << step;
            EXPECT_TRUE(got == want) << c.name << " step " << step;
            // A buffer that fills exactly stops once more before the end.
            EXPECT_LE((size_t)runs, c.out_len / step + 2) << c.name;
        }
    }
}

TEST(Inflate, EveryCutOffPrefixIsAnError) {
    for (const InflateValidCase &c : inflate_valid_cases) {
        std::vector<uint8_t> out(c.out_len + 16);
        for (size_t n = 0; n < c.in_len; ++n) {
            // A copy of exactly n bytes: reading past it shows under the
            // address sanitizer.
            std::vector<uint8_t> in(c.in, c.in + n);
            inflate_t s;
            inflate_init(&s, in.data(), n, c.format);
            inflate_set_output(&s, out.data(), out.size());
            int st = inflate_run(&s);
            ASSERT_EQ(st, INFLATE_DATA_ERROR) << c.name << " cut to " << n;
            // The error stays.
            EXPECT_EQ(inflate_run(&s), INFLATE_DATA_ERROR);
        }
    }
}

TEST(Inflate, HeaderStatusesAndTheirOrder) {
    struct Case {
        inflate_format_t format;
        std::vector<uint8_t> in;
        int header, run;
    };
    const Case cases[] = {
        {INFLATE_FORMAT_ZLIB, {0x78, 0x9c}, INFLATE_OK, INFLATE_DATA_ERROR},      // header only
        {INFLATE_FORMAT_ZLIB, {0x78, 0x9d}, INFLATE_DATA_ERROR, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_ZLIB, {0x78, 0xbb}, INFLATE_DICT_ERROR, INFLATE_DICT_ERROR},
        {INFLATE_FORMAT_ZLIB, {0x78}, INFLATE_DATA_ERROR, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_GZIP, {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}, INFLATE_OK, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_GZIP, {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0}, INFLATE_DATA_ERROR, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_GZIP, {0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 3, 0xff}, INFLATE_DATA_ERROR, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_GZIP, {0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 3, 2, 0, 9}, INFLATE_DATA_ERROR,
         INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_GZIP, {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3, 'a'}, INFLATE_DATA_ERROR, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_GZIP, {0x1f, 0x8b, 8, 16, 0, 0, 0, 0, 0, 3, 'a'}, INFLATE_DATA_ERROR, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_GZIP, {0x1f, 0x8b, 8, 2, 0, 0, 0, 0, 0, 3, 0}, INFLATE_DATA_ERROR, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_GZIP, {0x1f, 0x8b, 8, 2, 0, 0, 0, 0, 0, 3, 0, 0}, INFLATE_CHECKSUM_ERROR,
         INFLATE_CHECKSUM_ERROR},
        {INFLATE_FORMAT_RAW, {}, INFLATE_OK, INFLATE_DATA_ERROR},
        {INFLATE_FORMAT_RAW, {0x03, 0x00}, INFLATE_OK, INFLATE_DONE},  // one empty fixed block
    };
    for (const Case &c : cases) {
        // Exactly the bytes of the case: a read past them shows under ASan.
        uint8_t *in = (uint8_t *)malloc(c.in.size() + 1);
        if (!c.in.empty()) {
            memcpy(in, c.in.data(), c.in.size());
        }
        inflate_t s;
        inflate_init(&s, in, c.in.size(), c.format);
        EXPECT_EQ(inflate_header(&s), c.header) << (int)c.format << " " << c.in.size();
        EXPECT_EQ(inflate_run(&s), c.run) << (int)c.format << " " << c.in.size();
        // Without inflate_header, inflate_run parses the header itself.
        inflate_init(&s, in, c.in.size(), c.format);
        EXPECT_EQ(inflate_run(&s), c.run);
        free(in);
    }
}

TEST(Inflate, OutputBufferNeverSetBelowTheOutputSoFar) {
    const InflateValidCase &c = inflate_valid_cases[1];
    std::vector<uint8_t> buf(c.out_len);
    inflate_t s;
    inflate_init(&s, c.in, c.in_len, c.format);
    inflate_set_output(&s, buf.data(), 100);
    ASSERT_EQ(inflate_run(&s), INFLATE_FULL);
    inflate_set_output(&s, buf.data(), 10);  // taken as 100: still full
    EXPECT_EQ(inflate_run(&s), INFLATE_FULL);
    EXPECT_EQ(inflate_output_len(&s), 100u);
    inflate_set_output(&s, buf.data(), buf.size());
    EXPECT_EQ(inflate_run(&s), INFLATE_DONE);
    EXPECT_EQ(memcmp(buf.data(), c.out, c.out_len), 0);
}

TEST(Inflate, Checksums) {
    const uint8_t *digits = (const uint8_t *)"123456789";
    EXPECT_EQ(~inflate_crc32(~0u, digits, 9), 0xcbf43926u);
    EXPECT_EQ(~inflate_crc32(~0u, digits, 0), 0u);
    // Continuing from a previous value.
    uint32_t part = ~inflate_crc32(~0u, digits, 4);
    EXPECT_EQ(~inflate_crc32(~part, digits + 4, 5), 0xcbf43926u);
    EXPECT_EQ(inflate_adler32(1, (const uint8_t *)"Wikipedia", 9), 0x11e60398u);
    EXPECT_EQ(inflate_adler32(1, digits, 0), 1u);
    // Long runs of 0xff: the sums are reduced before they can overflow.
    std::vector<uint8_t> ff(100000, 0xff);
    uint32_t a = 1, b = 0;
    for (uint8_t v : ff) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(inflate_adler32(1, ff.data(), ff.size()), b << 16 | a);
    uint32_t split = inflate_adler32(inflate_adler32(1, ff.data(), 5553), ff.data() + 5553, ff.size() - 5553);
    EXPECT_EQ(split, b << 16 | a);
}

TEST(SizeChecked, MulAddRefusesNegativeCountsAndOverflow) {
    struct Case {
        int64_t count;
        size_t size, extra;
        bool ok;
        size_t result;
    };
    const Case cases[] = {
        {0, 0, 0, true, 0},
        {3, 4, 5, true, 17},
        {-1, 1, 0, false, 0},
        {INT64_MIN, 1, 0, false, 0},
        {(int64_t)SIZE_MAX, 1, 0, true, SIZE_MAX},
        {(int64_t)SIZE_MAX, 1, 1, false, 0},
        {(int64_t)SIZE_MAX + 1, 1, 0, false, 0},
        {(int64_t)SIZE_MAX + 1, 0, 0, false, 0},  // beyond a size_t even when multiplied by 0
        {0x10000, 0x10000, 0, false, 0},
        {0x10000, 0xffff, 0xffff, true, 0xffffffffu},
        {0x10000, 0xffff, 0x10000, false, 0},
        {4294967295LL, 1, 15, false, 0},  // rounding the largest length up to 16
        {4294967280LL, 1, 15, true, 4294967295u},
    };
    for (const Case &c : cases) {
        size_t r = 12345;
        EXPECT_EQ(nx_size_mul_add_checked(c.count, c.size, c.extra, &r), c.ok) << c.count << " " << c.size;
        EXPECT_EQ(r, c.ok ? c.result : 12345u) << c.count;
    }
}

class ZlibDecompressTest : public NxHeapTest {};

TEST_F(ZlibDecompressTest, SizesThatDoNotFitRaiseMemoryError) {
    EXPECT_EQ(nx_test_exc_of([] { nx_size_mul_add_or_raise(-1, 1, 0); }).rfind("MemoryError", 0), 0u);
    EXPECT_EQ(nx_size_mul_add_or_raise(10, 16, 6), 166u);
    // Views that claim nearly 4 GB: rounding the length up overflows for
    // the first, the allocation fails for the second; neither is read.
    static uint8_t bytes[16];
    for (size_t len : {(size_t)0xfffffff9u, (size_t)0xffffff00u}) {
        nx_obj_t view = nx_obj_new_memoryview('B', len, bytes);
        nx_obj_t exc = nx_test_catch_call([&] { common_hal_zlib_decompress(view, 15); });
        EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError)) << len << " " << nx_test_exc_text(exc);
    }
}

TEST_F(ZlibDecompressTest, ResultOwnsItsHeapBlock) {
    for (const InflateValidCase &c : inflate_valid_cases) {
        nx_obj_t data = nx_obj_new_bytes(c.in, c.in_len);
        nx_obj_t out = common_hal_zlib_decompress(data, c.format == INFLATE_FORMAT_RAW ? -15 : c.format == INFLATE_FORMAT_GZIP ? 31 : 15);
        ASSERT_TRUE(nx_obj_is_type(out, &nx_type_bytearray)) << c.name;
        nx_obj_array_t *a = (nx_obj_array_t *)NX_OBJ_TO_PTR(out);
        EXPECT_EQ(a->len, c.out_len);
        EXPECT_EQ(memcmp(a->items, c.out, c.out_len), 0) << c.name;
        // The decoder's buffer, shrunk to the output, became the storage.
        EXPECT_GE(gc_nbytes(a->items), c.out_len);
        EXPECT_LT(gc_nbytes(a->items), c.out_len + 16);
    }
}

TEST_F(ZlibDecompressTest, StatusesRaiseValueErrorWithTheStatus) {
    const InflateValidCase &c = inflate_valid_cases[1];
    std::vector<uint8_t> damaged(c.in, c.in + c.in_len);
    damaged.back() ^= 1;
    struct Case {
        std::vector<uint8_t> in;
        nx_int_t wbits;
        const char *text;
    };
    const Case cases[] = {
        {damaged, 15, "ValueError: -4"},
        {std::vector<uint8_t>(c.in, c.in + c.in_len - 1), 15, "ValueError: -3"},
        {std::vector<uint8_t>(c.in, c.in + c.in_len), 31, "ValueError: -3"},
        {{0x78, 0xbb}, 0, "ValueError: -5"},
        {{}, -15, "ValueError: -3"},
    };
    for (const Case &k : cases) {
        nx_obj_t data = nx_obj_new_bytes(k.in.data(), k.in.size());
        nx_obj_t exc = nx_test_catch_call([&] { common_hal_zlib_decompress(data, k.wbits); });
        EXPECT_EQ(nx_test_exc_text(exc), k.text);
    }
}

}  // namespace
