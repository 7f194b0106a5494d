// Unit tests for the compressed message texts (supervisor/shared/translate):
// every generated record against its plain text, the generated tables, the
// compile-time lookup behind NX_ERROR_TEXT, and hand-made records over small
// hand-made tables for the decoder's edge cases.

#include "supervisor/shared/translate/translate.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "py/qstr.h"
#include "test_support.h"

namespace {

constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kGuard = 16;

// Result of one expansion: the text, the exception (if one was raised), and
// whether the bytes after the L + 1 the caller owns were left alone.
struct Expansion {
    std::string text;
    nx_obj_t exc = NX_OBJ_NULL;
    bool guard_intact = true;
};

Expansion expand(const nx_msg_tables_t *tables, const compressed_string *msg) {
    Expansion e;
    size_t n = decompress_length(msg);
    std::vector<uint8_t> buf(n + kGuard, kGuardByte);
    char *chars = reinterpret_cast<char *>(buf.data());
    char *out = nullptr;
    e.exc = nx_test_catch_call([&] {
        out = tables ? decompress_with_tables(tables, msg, chars) : decompress(msg, chars);
    });
    if (e.exc == NX_OBJ_NULL) {
        EXPECT_EQ(out, chars);
        EXPECT_EQ(buf[n - 1], 0) << "terminator missing";
        e.text.assign(chars, strnlen(chars, n));
    }
    for (size_t i = n; i < buf.size(); i++) {
        e.guard_intact = e.guard_intact && buf[i] == kGuardByte;
    }
    return e;
}

// A fresh interpreter heap per test: raising RuntimeError makes an exception object.
class TranslateTest : public NxHeapTest {};

// Memory whose end is followed by an inaccessible page: a record copied
// there faults if the decoder reads a byte past it.
class PageEnd {
public:
    PageEnd() {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        void *mem = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mem == MAP_FAILED ? nullptr : static_cast<uint8_t *>(mem);
        if (base_ && mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~PageEnd() {
        if (base_) {
            munmap(base_, 2 * page_);
        }
    }
    bool ok() const { return base_ != nullptr; }
    const compressed_string *place(const void *record, size_t size) {
        uint8_t *copy = base_ + page_ - size;
        memcpy(copy, record, size);
        return reinterpret_cast<const compressed_string *>(copy);
    }

private:
    size_t page_ = 0;
    uint8_t *base_ = nullptr;
};

// ---- The generated message set ---------------------------------------------------

TEST_F(TranslateTest, EveryRecordExpandsToItsText) {
    ASSERT_GT(nx_msg_count, 0u);
    for (size_t k = 0; k < nx_msg_count; k++) {
        const nx_msg_plain_t &p = nx_msg_plain[k];
        ASSERT_EQ(p.msg, nx_msg_table[k]);
        EXPECT_EQ(decompress_length(p.msg), p.len + 1) << p.text;
        Expansion e = expand(nullptr, p.msg);
        EXPECT_EQ(e.exc, NX_OBJ_NULL) << p.text << ": " << nx_test_exc_text(e.exc);
        EXPECT_EQ(e.text, std::string(p.text, p.len));
        EXPECT_TRUE(e.guard_intact) << p.text;
    }
}

// Each record is decoded again from a copy that ends exactly at a page
// followed by an inaccessible page: decoding must not read past the last
// byte of the record.
TEST_F(TranslateTest, DecodingReadsNoFurtherThanTheRecord) {
    PageEnd mem;
    ASSERT_TRUE(mem.ok());
    for (size_t k = 0; k < nx_msg_count; k++) {
        const nx_msg_plain_t &p = nx_msg_plain[k];
        ASSERT_GE(p.size, 1u);
        Expansion e = expand(nullptr, mem.place(p.msg, p.size));
        EXPECT_EQ(e.text, std::string(p.text, p.len));
    }
}

TEST_F(TranslateTest, TruncationNoticeIsTwentyFiveBytes) {
    const char *notice = "[truncated due to length]";
    for (size_t k = 0; k < nx_msg_count; k++) {
        if (strcmp(nx_msg_plain[k].text, notice) == 0) {
            EXPECT_EQ(decompress_length(nx_msg_plain[k].msg), 26u);
            EXPECT_EQ(expand(nullptr, nx_msg_plain[k].msg).text, notice);
            return;
        }
    }
    GTEST_SKIP() << "the message set does not use the truncation notice yet";
}

// The console turns a "\n" not preceded by "\r" into "\r\n".
std::string cooked(const char *text, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

TEST_F(TranslateTest, SerialWriteCompressedPrintsTheText) {
    for (size_t k = 0; k < nx_msg_count; k++) {
        const nx_msg_plain_t &p = nx_msg_plain[k];
        nx_test_console_capture_start();
        serial_write_compressed(p.msg);
        EXPECT_EQ(nx_test_console_capture_stop(), cooked(p.text, p.len));
    }
}

TEST_F(TranslateTest, GeneratedTablesAreConsistent) {
    const nx_msg_tables_t &t = nx_msg_tables;
    ASSERT_GE(t.n_tables, 1);
    for (int c = 0; c < NX_MSG_CLASS_COUNT; c++) {
        EXPECT_LT(t.class_map[c], t.n_tables) << "class " << c;
    }
    EXPECT_EQ(t.values_offset[0], 0);
    for (unsigned int tab = 0; tab < t.n_tables; tab++) {
        const uint8_t *lengths = t.lengths + NX_MSG_MAX_CODE_LEN * tab;
        unsigned int symbols = 0;
        uint32_t kraft = 0;  // in units of 2^-13
        for (int i = 0; i < NX_MSG_MAX_CODE_LEN; i++) {
            symbols += lengths[i];
            kraft += lengths[i] << (NX_MSG_MAX_CODE_LEN - 1 - i);
        }
        EXPECT_EQ(symbols, unsigned(t.values_offset[tab + 1] - t.values_offset[tab])) << "table " << tab;
        EXPECT_LE(kraft, 1u << NX_MSG_MAX_CODE_LEN) << "table " << tab << " is not a prefix code";
        if (symbols > 1) {
            EXPECT_EQ(kraft, 1u << NX_MSG_MAX_CODE_LEN) << "table " << tab << " wastes code space";
        }
        std::set<uint8_t> seen;
        for (unsigned int v = t.values_offset[tab]; v < t.values_offset[tab + 1]; v++) {
            EXPECT_NE(t.values[v], 0) << "table " << tab;
            EXPECT_TRUE(seen.insert(t.values[v]).second) << "symbol " << int(t.values[v]) << " twice in table " << tab;
        }
    }
    unsigned int words = 0;
    size_t bytes = 0;
    for (int k = 0; k < NX_MSG_WORD_LEN_COUNT; k++) {
        words += t.wlencount[k];
        bytes += size_t(t.wlencount[k]) * (k + NX_MSG_WORD_MIN_LEN);
    }
    EXPECT_LE(words, unsigned(NX_MSG_SYM_WORD_END - NX_MSG_SYM_WORD_FIRST));
    for (size_t i = 0; i < bytes; i++) {
        EXPECT_TRUE(t.words[i] >= 2 && t.words[i] < 0x80) << "word byte " << i;
    }
}

// ---- NX_ERROR_TEXT at compile time ----------------------------------------------

// Looking up every generated text finds its own record.
consteval bool every_text_finds_itself() {
    for (size_t k = 0; k < nx_msg_count; k++) {
        if (nx_msg_detail::find(nx_msg_detail::texts[k], nx_msg_detail::lengths[k]) != k) {
            return false;
        }
    }
    return true;
}
static_assert(every_text_finds_itself());

// A copy of text k as a char array, to stand in for a string literal.
template <size_t K>
struct TextArray {
    char s[nx_msg_detail::lengths[K] + 1];
    consteval TextArray() : s() {
        for (size_t i = 0; i < nx_msg_detail::lengths[K]; i++) {
            s[i] = nx_msg_detail::texts[K][i];
        }
    }
};
constexpr TextArray<0> kFirstText;
constexpr TextArray<nx_msg_count - 1> kLastText;

// NX_ERROR_TEXT can initialise a constant table without any code running.
constinit const compressed_string *const kConstantTable[] = {
    NX_ERROR_TEXT(kFirstText.s),
    NX_ERROR_TEXT(kLastText.s),
};

TEST_F(TranslateTest, ErrorTextIsAConstantRecordPointer) {
    EXPECT_EQ(kConstantTable[0], &nx_msg_0);
    EXPECT_EQ(kConstantTable[1], nx_msg_table[nx_msg_count - 1]);
    // distinct texts have distinct records
    std::set<const compressed_string *> records(nx_msg_table, nx_msg_table + nx_msg_count);
    EXPECT_EQ(records.size(), nx_msg_count);
}

// ---- Hand-made tables ---------------------------------------------------------------
//
// Table 0 (start, space):  00 escape, 01 'A', 10 'a', 11 word 0 ("zZ")
// Table 1 (other classes): 0 'b', 10 ' ', 110 escape, 111 U+00ED
// Table 2 (upper case):    0 'x', 10 'Y', 11 is no code at all
// Words: "zZ", "cd" (length 2), "efgh" (length 4).

const uint8_t kClassMap[NX_MSG_CLASS_COUNT] = {0, 1, 2, 1, 1, 1, 1};
const uint8_t kLengths[3 * NX_MSG_MAX_CODE_LEN] = {
    0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const uint16_t kValuesOffset[4] = {0, 4, 8, 10};
const uint8_t kValues[10] = {
    NX_MSG_SYM_QSTR, 'A', 'a', NX_MSG_SYM_WORD_FIRST,
    'b', ' ', NX_MSG_SYM_QSTR, 0xED,
    'x', 'Y',
};
const uint8_t kWlencount[NX_MSG_WORD_LEN_COUNT] = {2, 0, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kWords[] = {'z', 'Z', 'c', 'd', 'e', 'f', 'g', 'h'};
const nx_msg_tables_t kTables = {kClassMap, kLengths, kValuesOffset, kValues, kWlencount, kWords, 3};

// Interned strings of the static pool used below.
constexpr qstr kQstrSpace = 4;       // " "
constexpr qstr kQstrSetcomp = 170;   // "<setcomp>", 00010101010
constexpr qstr kQstrTruediv = 215;   // "__truediv__", 00011010111
constexpr qstr kQstrEmpty = 1;       // ""

std::string bits_of(qstr q) {
    std::string s;
    for (int i = NX_MSG_QSTR_INDEX_BITS - 1; i >= 0; i--) {
        s += (q >> i & 1) ? '1' : '0';
    }
    return s;
}

// A record of length byte L and the given bits ('0'/'1', spaces ignored);
// the padding is ones, so a decoder reading into it sees no valid end.
std::vector<uint8_t> record(uint8_t length, const std::string &bits) {
    std::vector<uint8_t> r{length};
    int n = 0;
    uint8_t cur = 0;
    for (char c : bits) {
        if (c == ' ') {
            continue;
        }
        cur = uint8_t(cur << 1 | (c == '1'));
        if (++n == 8) {
            r.push_back(cur);
            n = 0;
            cur = 0;
        }
    }
    if (n) {
        r.push_back(uint8_t(cur << (8 - n) | (0xFF >> n)));
    }
    return r;
}

const compressed_string *as_record(const std::vector<uint8_t> &r) {
    return reinterpret_cast<const compressed_string *>(r.data());
}

TEST_F(TranslateTest, StaticPoolEntriesUsedByTheseTests) {
    EXPECT_STREQ(qstr_str(kQstrSpace), " ");
    EXPECT_STREQ(qstr_str(kQstrSetcomp), "<setcomp>");
    EXPECT_STREQ(qstr_str(kQstrTruediv), "__truediv__");
    EXPECT_STREQ(qstr_str(kQstrEmpty), "");
}

struct GoodCase {
    const char *what;
    uint8_t length;
    std::string bits;
    std::string expected;
};

TEST_F(TranslateTest, HandMadeRecordsDecode) {
    const GoodCase cases[] = {
        {"empty text", 0, "", ""},
        {"lower-case start, then the lower-case table", 2, "10 0", "ab"},
        // the same bit after 'A' means 'x' (table 2), after 'a' it meant 'b'
        {"upper-case start switches to the upper-case table", 2, "01 0", "Ax"},
        {"upper then upper", 3, "01 10 0", "AYx"},
        {"space returns to the start table", 4, "10 10 01 0", "a Ax"},
        {"two-byte code point", 3, "10 111", "a\xC3\xAD"},
        {"code point changes the class to non-ASCII", 4, "10 111 0", "a\xC3\xAD" "b"},
        // the word ends in 'Z': the next symbol comes from table 2
        {"word sets the class of its last byte", 3, "11 0", "zZx"},
        {"qstr sets the class of its last byte", 3, "10 110" + bits_of(kQstrSpace) + "01", "a A"},
        // escape bits 2..12: bytes 0 and 1 of the stream
        {"escape spanning two bytes", 11, "00" + bits_of(kQstrTruediv), "__truediv__"},
        // 'a' 'b' 'b' and the escape code take 7 bits: the index takes bit 7
        // of byte 0, all of byte 1 and bits 0-1 of byte 2
        {"escape spanning three bytes", 14, "10 0 0 110" + bits_of(kQstrTruediv), "abb__truediv__"},
        {"escape after an escape", 20, "00" + bits_of(kQstrSetcomp) + "110" + bits_of(kQstrTruediv),
         "<setcomp>__truediv__"},
    };
    for (const GoodCase &c : cases) {
        std::vector<uint8_t> r = record(c.length, c.bits);
        Expansion e = expand(&kTables, as_record(r));
        EXPECT_EQ(e.exc, NX_OBJ_NULL) << c.what << ": " << nx_test_exc_text(e.exc);
        EXPECT_EQ(e.text, c.expected) << c.what;
        EXPECT_TRUE(e.guard_intact) << c.what;
    }
}

TEST_F(TranslateTest, EmptyRecordReadsNoBits) {
    PageEnd mem;
    ASSERT_TRUE(mem.ok());
    const uint8_t empty = 0;
    const compressed_string *msg = mem.place(&empty, 1);  // the length byte is the last one readable
    EXPECT_EQ(decompress_length(msg), 1u);
    EXPECT_EQ(expand(&kTables, msg).text, "");
    EXPECT_EQ(expand(nullptr, msg).text, "");
}

// The search for a code gives up after 13 bits: here the 13th bit is the
// last bit of the record, and reading a 14th would fault.
TEST_F(TranslateTest, CodeSearchStopsAfterThirteenBits) {
    PageEnd mem;
    ASSERT_TRUE(mem.ok());
    // "abbb AY" (11 bits), then 13 ones in the upper-case table: 24 bits
    std::vector<uint8_t> r = record(8, "10 0 0 0 10 01 10 1111111111111");
    ASSERT_EQ(r.size(), 4u);
    Expansion e = expand(&kTables, mem.place(r.data(), r.size()));
    EXPECT_TRUE(nx_test_exc_is(e.exc, &nx_type_RuntimeError)) << nx_test_exc_text(e.exc);
}

struct BadCase {
    const char *what;
    uint8_t length;
    std::string bits;
};

TEST_F(TranslateTest, MalformedRecordsRaiseRuntimeError) {
    const BadCase cases[] = {
        // one byte too many: the terminator would have gone past the buffer
        {"word one byte beyond L", 1, "11"},
        {"qstr beyond L", 3, "10 110" + bits_of(kQstrTruediv)},
        {"code point beyond L", 2, "10 111"},
        {"no code within 13 bits", 2, "01 1111111111111"},
        {"empty qstr makes no progress", 3, "00" + bits_of(kQstrEmpty)},
        {"null qstr makes no progress", 3, "00" + bits_of(0)},
    };
    for (const BadCase &c : cases) {
        std::vector<uint8_t> r = record(c.length, c.bits);
        Expansion e = expand(&kTables, as_record(r));
        EXPECT_TRUE(nx_test_exc_is(e.exc, &nx_type_RuntimeError)) << c.what << ": " << nx_test_exc_text(e.exc);
        EXPECT_TRUE(e.guard_intact) << c.what;
    }
}

TEST_F(TranslateTest, QstrNumberBeyondTheConstantPoolsRaises) {
    if (NX_QSTRnumber_of >= (1u << NX_MSG_QSTR_INDEX_BITS)) {
        GTEST_SKIP() << "every 11-bit number names a constant qstr";
    }
    for (qstr q : {qstr(NX_QSTRnumber_of), qstr((1u << NX_MSG_QSTR_INDEX_BITS) - 1)}) {
        std::vector<uint8_t> r = record(5, "00" + bits_of(q));
        Expansion e = expand(&kTables, as_record(r));
        EXPECT_TRUE(nx_test_exc_is(e.exc, &nx_type_RuntimeError)) << "qstr " << q;
        EXPECT_TRUE(e.guard_intact) << "qstr " << q;
    }
}

TEST_F(TranslateTest, PutUtf8AppendsCodePointsAndWords) {
    struct {
        int symbol;
        const char *expected;
    } cases[] = {
        {'A', "A"},
        {0x02, "\x02"},
        {0x7F, "\x7F"},
        {NX_MSG_SYM_WORD_FIRST, "zZ"},
        {NX_MSG_SYM_WORD_FIRST + 1, "cd"},
        {NX_MSG_SYM_WORD_FIRST + 2, "efgh"},  // past the empty length-3 group
        {0xED, "\xC3\xAD"},
        {0xFF, "\xC3\xBF"},
    };
    for (const auto &c : cases) {
        char buf[8];
        vstr_t v;
        vstr_init_fixed_buf(&v, sizeof(buf), buf);
        put_utf8_with_tables(&kTables, &v, c.symbol);
        EXPECT_EQ(std::string(buf, v.len), c.expected) << "symbol " << c.symbol;
    }
}

// A full dictionary of 109 two-byte words: symbol 236 is the last word,
// 237 the first two-byte code point.
TEST_F(TranslateTest, PutUtf8WordAndCodePointRangesMeet) {
    const int n_words = NX_MSG_SYM_WORD_END - NX_MSG_SYM_WORD_FIRST;
    std::vector<uint8_t> words;
    for (int k = 0; k < n_words; k++) {
        words.push_back(uint8_t('A' + k / 26));
        words.push_back(uint8_t('a' + k % 26));
    }
    uint8_t wlencount[NX_MSG_WORD_LEN_COUNT] = {uint8_t(n_words)};
    nx_msg_tables_t tables = kTables;
    tables.wlencount = wlencount;
    tables.words = words.data();
    struct {
        int symbol;
        const char *expected;
    } cases[] = {
        {NX_MSG_SYM_WORD_FIRST, "Aa"},
        {NX_MSG_SYM_WORD_FIRST + 27, "Bb"},
        {NX_MSG_SYM_WORD_END - 1, "Ee"},  // word 108
        {NX_MSG_SYM_WORD_END, "\xC3\xAD"},
    };
    for (const auto &c : cases) {
        char buf[8];
        vstr_t v;
        vstr_init_fixed_buf(&v, sizeof(buf), buf);
        put_utf8_with_tables(&tables, &v, c.symbol);
        EXPECT_EQ(std::string(buf, v.len), c.expected) << "symbol " << c.symbol;
    }
}

TEST_F(TranslateTest, PutUtf8UsesTheGeneratedDictionary) {
    const nx_msg_tables_t &t = nx_msg_tables;
    const uint8_t *word = t.words;
    int symbol = NX_MSG_SYM_WORD_FIRST;
    for (int k = 0; k < NX_MSG_WORD_LEN_COUNT; k++) {
        size_t len = k + NX_MSG_WORD_MIN_LEN;
        for (int n = 0; n < t.wlencount[k]; n++, symbol++, word += len) {
            char buf[16];
            vstr_t v;
            vstr_init_fixed_buf(&v, sizeof(buf), buf);
            put_utf8(&v, symbol);
            EXPECT_EQ(std::string(buf, v.len), std::string(reinterpret_cast<const char *>(word), len));
        }
    }
}

}  // namespace
