// Interned strings: the constant pools, lookup, interning and run-time pools.
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Checks the interned string table in both directions: text to number through qstr_find_strn and
// qstr_from_str, and number to text through qstr_str and qstr_data. The first tests read the
// constant pools; the later ones intern new names, then follow the pool chain from last_pool and
// the character storage through qstr_last_chunk. Several expectations are exact numbers or pool
// sizes, so they need a state in which no run-time name has been interned yet.
class QstrTest : public NxHeapTest {};

TEST_F(QstrTest, StaticPoolHasItsFixedNumbers) {
    struct {
        qstr q;
        const char *text;
    } cases[] = {
        {NX_QSTR_, ""},          {NX_QSTR___dir__, "__dir__"}, {NX_QSTR__nl_, "\n"},
        {NX_QSTR__space_, " "},  {NX_QSTR__star_, "*"},        {NX_QSTR__lt_module_gt_, "<module>"},
        {NX_QSTR___init__, "__init__"}, {NX_QSTR_nimbex, "nimbex"}, {NX_QSTR_utf_dash_8, "utf-8"},
        {NX_QSTR___xor__, "__xor__"},
    };
    // These numbers are pinned as literals, so inserting or reordering a constant fails here. 216
    // is directly below the 217 at which the main pool starts.
    EXPECT_EQ(NX_QSTR___init__, 17u);
    EXPECT_EQ(NX_QSTR___xor__, 216u);
    EXPECT_EQ(NX_QSTR_utf_dash_8, 161u);
    for (auto &c : cases) {
        EXPECT_STREQ(qstr_str(c.q), c.text);
        EXPECT_EQ(qstr_find_strn(c.text, strlen(c.text)), c.q) << c.text;
    }
}

TEST_F(QstrTest, MainPoolIsSortedAndFoundByBisection) {
    EXPECT_EQ(nx_qstr_main_const_pool.total_prev_len, 217u);
    EXPECT_TRUE(nx_qstr_main_const_pool.is_sorted);
    // Each entry is compared with its predecessor, so the loop starts at 218: 217 is the main
    // pool's first entry and 216 belongs to the pool before it. The strict comparison also rejects
    // duplicates.
    for (qstr q = 218; q < NX_QSTRnumber_of; q++) {
        ASSERT_LT(strcmp(qstr_str(q - 1), qstr_str(q)), 0) << q;
    }
    for (qstr q = 1; q < NX_QSTRnumber_of; q++) {
        size_t len;
        const char *s = qstr_data(q, &len);
        ASSERT_EQ(qstr_find_strn(s, len), q) << s;
        ASSERT_EQ(qstr_hash(q), qstr_compute_hash((const uint8_t *)s, len));
    }
    EXPECT_EQ(qstr_find_strn("json", 4), NX_QSTR_json);
    EXPECT_EQ(qstr_find_strn("/lib", 4), NX_QSTR__slash_lib);
}

TEST_F(QstrTest, HashRule) {
    // 16 bits of h = h * 33 ^ byte from 5381.
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)"", 0), 5381u);
    EXPECT_EQ(qstr_hash(NX_QSTR_), 5381u);
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)"a", 1), (5381u * 33 ^ 'a') & 0xffff);
    // A string whose hash works out as 0 is stored as 1.
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)"dndk", 4), 1u);
    for (unsigned c = 0; c < 65536; c++) {
        uint8_t b[2] = {(uint8_t)c, (uint8_t)(c >> 8)};
        ASSERT_NE(qstr_compute_hash(b, 2), 0u);
    }
    // Many words get many distinct hashes (a narrow hash would chain the
    // keys of a large dict behind a few values).
    std::set<size_t> seen;
    char w[16];
    for (int i = 0; i < 4096; i++) {
        int n = snprintf(w, sizeof w, "w%d", i);
        seen.insert(qstr_compute_hash((const uint8_t *)w, (size_t)n));
    }
    EXPECT_GT(seen.size(), 3500u);
}

TEST_F(QstrTest, InterningAtRunTime) {
    EXPECT_EQ(qstr_from_str(""), NX_QSTR_);
    qstr a = qstr_from_str("a_new_name");
    // The empty string was found among the constants and used up no number, so the first new name
    // comes right after them.
    EXPECT_EQ(a, (qstr)NX_QSTRnumber_of);
    EXPECT_EQ(qstr_from_str("a_new_name"), a);
    EXPECT_EQ(qstr_from_str("another_name"), a + 1);
    EXPECT_STREQ(qstr_str(a), "a_new_name");
    EXPECT_EQ(qstr_len(a + 1), 12u);
    // Prefixes of existing entries are distinct strings.
    qstr pre = qstr_from_str("__init");
    // The texts have 6, 8 and 9 characters, so a comparison that stopped at the shorter length
    // would mix them up.
    EXPECT_NE(pre, NX_QSTR___init__);
    qstr longer = qstr_from_str("__init__x");
    EXPECT_NE(longer, NX_QSTR___init__);
    EXPECT_EQ(qstr_find_strn("__init__", 8), NX_QSTR___init__);
}

TEST_F(QstrTest, ManyRunTimeNamesAreFoundAndOthersAreNot) {
    // Enough names that every bit of the search's hash filter is set for
    // some of them: each is found under its own number, and texts never
    // interned (sharing hashes' low bits with interned ones) are not.
    std::vector<qstr> qs;
    for (int i = 0; i < 3000; i++) {
        std::string name = "n" + std::to_string(i);
        qs.push_back(qstr_from_str(name.c_str()));
    }
    for (int i = 0; i < 3000; i++) {
        std::string name = "n" + std::to_string(i);
        ASSERT_EQ(qstr_find_strn(name.data(), name.size()), qs[i]) << name;
        std::string other = "m" + std::to_string(i);
        ASSERT_EQ(qstr_find_strn(other.data(), other.size()), 0u) << other;
    }
    EXPECT_EQ(qstr_find_strn("json", 4), NX_QSTR_json);
    // A name looked up before it is interned, then after.
    EXPECT_EQ(qstr_find_strn("late_name", 9), 0u);
    qstr late = qstr_from_str("late_name");
    EXPECT_EQ(qstr_find_strn("late_name", 9), late);
}

TEST_F(QstrTest, PoolsGrowWithoutGaps) {
    qstr first = 0;
    for (int i = 0; i < 100; i++) {
        std::string name = "name_" + std::to_string(i);
        qstr q = qstr_from_str(name.c_str());
        if (i == 0) {
            first = q;
        }
        ASSERT_EQ(q, first + (qstr)i);
    }
    // Pools of 20, 40, 80 entries.
    const qstr_pool_t *p = NX_STATE_VM(last_pool);
    // The 100 names fill 20 and 40 slots, and the remaining 40 go into the pool of 80.
    EXPECT_EQ(p->alloc, 80u);
    EXPECT_EQ(p->prev->alloc, 40u);
    EXPECT_EQ(p->prev->prev->alloc, 20u);
    EXPECT_EQ(p->prev->prev->len, 20u);
    EXPECT_EQ(p->prev->len, 40u);
    EXPECT_EQ(p->total_prev_len, first + 60);
    gc_collect();
    for (int i = 0; i < 100; i++) {
        std::string name = "name_" + std::to_string(i);
        ASSERT_STREQ(qstr_str(first + (qstr)i), name.c_str());
    }
}

TEST_F(QstrTest, LengthLimitAndChunks) {
    std::string n255(255, 'x'), n256(256, 'y'), n200(200, 'z');
    qstr q = qstr_from_strn(n255.data(), 255);
    EXPECT_EQ(qstr_len(q), 255u);
    nx_obj_t exc = nx_test_catch_call([&] { qstr_from_strn(n256.data(), 256); });
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: name too long");
    // A 200-byte name gets a chunk of exactly 201 bytes (rounded to blocks).
    qstr_from_str("short");
    char *before = NX_STATE_VM(qstr_last_chunk);
    qstr q200 = qstr_from_strn(n200.data(), 200);
    EXPECT_STREQ(qstr_str(q200), n200.c_str());
    // If the name fitted into the chunk already in use, qstr_last_alloc describes that older
    // chunk, so the size is checked only after a change.
    if (NX_STATE_VM(qstr_last_chunk) != before) {
        EXPECT_EQ(NX_STATE_VM(qstr_last_alloc), 201u);
    }
}

TEST_F(QstrTest, ChunksSurviveCollection) {
    // The current chunk is reachable only through the state record.
    qstr q = qstr_from_str("chunk_test_name");
    for (int i = 0; i < 300; i++) {
        m_malloc(32);
    }
    gc_collect();
    for (int i = 0; i < 300; i++) {
        // Memory freed by the collection is handed out again and overwritten, so a chunk freed by
        // mistake would lose its text.
        memset(m_malloc(32), 0x55, 32);
    }
    EXPECT_STREQ(qstr_str(q), "chunk_test_name");
    qstr q2 = qstr_from_str("second_name");
    EXPECT_STREQ(qstr_str(q2), "second_name");
    EXPECT_STREQ(qstr_str(q), "chunk_test_name");
}

}  // namespace

namespace {

class QstrLimitTest : public NxHeapTest {};

TEST_F(QstrLimitTest, NumbersBeyondSixteenBitsRaise) {
    // A pool that pretends to end at the last issuable number.
    qstr_pool_t *fake =
        (qstr_pool_t *)m_malloc(sizeof(qstr_pool_t) + sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
    qstr_hash_t *hashes = (qstr_hash_t *)&fake->qstrs[1];
    qstr_len_t *lengths = (qstr_len_t *)(hashes + 1);
    fake->prev = NX_STATE_VM(last_pool);
    fake->total_prev_len = NX_QSTR_LAST;
    fake->alloc = 1;
    fake->len = 1;
    fake->hashes = hashes;
    fake->lengths = lengths;
    hashes[0] = (qstr_hash_t)qstr_compute_hash((const uint8_t *)"zz", 2);
    lengths[0] = 2;
    fake->qstrs[0] = "zz";
    NX_STATE_VM(last_pool) = fake;
    EXPECT_EQ(qstr_find_strn("zz", 2), NX_QSTR_LAST);
    nx_obj_t exc = nx_test_catch_call([] { qstr_from_str("one_more"); });
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: too many interned strings");
    NX_STATE_VM(last_pool) = fake->prev;
}

}  // namespace
