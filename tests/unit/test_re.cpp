// Unit tests of the regular-expression engine (extmod/re_engine.cpp): the
// program the two compiler passes write, the passes' agreement on its size,
// the search paths the first-byte set takes, and the walk's check point.
#include <string.h>

#include <string>
#include <vector>

#include "extmod/re_engine.h"
#include "py/objexcept.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "test_support.h"

namespace {

class ReEngineTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        nx_sched_init();
    }
    void TearDown() override {
        nx_sched_init();
        NxHeapTest::TearDown();
    }
};

// The program of a pattern, compiled into a host buffer.
struct Program {
    std::vector<uint8_t> mem;
    bool ok = false;
    re_prog_t *prog() {
        return (re_prog_t *)mem.data();
    }
};

Program compile(const std::string &pat, bool utf8 = true) {
    Program p;
    int32_t size = re_sizecode(pat.data(), pat.size(), utf8);
    if (size < 0) {
        return p;
    }
    p.mem.assign(sizeof(re_prog_t) + (size_t)size, 0xee);
    p.ok = re_compilecode(p.prog(), pat.data(), pat.size(), utf8);
    if (p.ok) {
        EXPECT_EQ(p.prog()->bytelen, (uint32_t)size) << pat;
    }
    return p;
}

std::vector<uint8_t> code_of(const std::string &pat, bool utf8 = true) {
    Program p = compile(pat, utf8);
    EXPECT_TRUE(p.ok) << pat;
    if (!p.ok) {
        return {};
    }
    return std::vector<uint8_t>(p.prog()->insts, p.prog()->insts + p.prog()->bytelen);
}

// The prefix loop, Save 0, the body, Save 1, Match.
std::vector<uint8_t> framed(std::initializer_list<uint8_t> body) {
    std::vector<uint8_t> v = {RE_OP_RSPLIT, 3, RE_OP_ANY, RE_OP_JMP, (uint8_t)-5, RE_OP_SAVE, 0};
    v.insert(v.end(), body);
    v.insert(v.end(), {RE_OP_SAVE, 1, RE_OP_MATCH});
    return v;
}

const uint8_t C = RE_OP_CHAR, SPLIT = RE_OP_SPLIT, RSPLIT = RE_OP_RSPLIT, JMP = RE_OP_JMP, SAVE = RE_OP_SAVE;

TEST_F(ReEngineTest, ProgramsOfTheConstructs) {
    struct Case {
        const char *pat;
        std::vector<uint8_t> code;
        uint32_t len, sub;
    };
    const Case cases[] = {
        {"", framed({}), 6, 0},
        {"ab", framed({C, 'a', C, 'b'}), 8, 0},
        {".", framed({RE_OP_ANY}), 7, 0},
        {"a*", framed({SPLIT, 4, C, 'a', JMP, (uint8_t)-6}), 9, 0},
        {"a*?", framed({RSPLIT, 4, C, 'a', JMP, (uint8_t)-6}), 9, 0},
        {"a+", framed({C, 'a', RSPLIT, (uint8_t)-4}), 8, 0},
        {"a+?", framed({C, 'a', SPLIT, (uint8_t)-4}), 8, 0},
        {"a?", framed({SPLIT, 2, C, 'a'}), 8, 0},
        {"a??", framed({RSPLIT, 2, C, 'a'}), 8, 0},
        {"a|b", framed({SPLIT, 4, C, 'a', JMP, 2, C, 'b'}), 10, 0},
        // Each alternative's Jmp leads to the next one's, the last to the end.
        {"a|b|c", framed({SPLIT, 4, C, 'a', JMP, 4, SPLIT, 4, C, 'b', JMP, 2, C, 'c'}), 13, 0},
        {"(a)", framed({SAVE, 2, C, 'a', SAVE, 3}), 9, 1},
        {"(?:ab)*", framed({SPLIT, 6, C, 'a', C, 'b', JMP, (uint8_t)-8}), 10, 0},
        {"(a)(b)", framed({SAVE, 2, C, 'a', SAVE, 3, SAVE, 4, C, 'b', SAVE, 5}), 12, 2},
        {"^a$", framed({RE_OP_BOL, C, 'a', RE_OP_EOL}), 9, 0},
        {"\\d\\W", framed({RE_OP_NAMED_CLASS, 'd', RE_OP_NAMED_CLASS, 'W'}), 8, 0},
        {"\\n\\.\\q", framed({C, 10, C, '.', C, 'q'}), 9, 0},
        {"[a-c\\sx]", framed({RE_OP_CLASS, 3, 'a', 'c', 0, 's', 'x', 'x'}), 7, 0},
        {"[^-]", framed({RE_OP_CLASS_NOT, 1, '-', '-'}), 7, 0},
        {"[]", framed({RE_OP_CLASS, 0}), 7, 0},
        // The upper bound of a range is taken as it is; "-" before "]" is a member.
        {"[+-\\]", framed({RE_OP_CLASS, 1, '+', '\\'}), 7, 0},
        {"[a-]", framed({RE_OP_CLASS, 2, 'a', 'a', '-', '-'}), 7, 0},
        // A character of several bytes is one term in a text pattern.
        {"\xc3\xa9+", framed({C, 0xc3, C, 0xa9, RSPLIT, (uint8_t)-6}), 9, 0},
    };
    for (const Case &c : cases) {
        Program p = compile(c.pat);
        ASSERT_TRUE(p.ok) << c.pat;
        std::vector<uint8_t> code(p.prog()->insts, p.prog()->insts + p.prog()->bytelen);
        EXPECT_EQ(code, c.code) << c.pat;
        EXPECT_EQ(p.prog()->len, c.len) << c.pat;
        EXPECT_EQ(p.prog()->sub, c.sub) << c.pat;
    }
    // In a bytes pattern the repeat takes the last byte alone.
    EXPECT_EQ(code_of("\xc3\xa9+", false), framed({C, 0xc3, C, 0xa9, RSPLIT, (uint8_t)-4}));
}

TEST_F(ReEngineTest, SizePassRefusesMalformedPatternsWritePassOversizedCode) {
    for (const char *pat : {"*", "a|+", "(", ")", "(?:a", "a**", "[a", "[", "a\\", "[\\", "^?", "$*"}) {
        EXPECT_LT(re_sizecode(pat, strlen(pat), true), 0) << pat;
    }
    std::string nul_class("[\0]", 3);
    EXPECT_LT(re_sizecode(nul_class.data(), nul_class.size(), true), 0);
    // Offsets, class counts and capture slots must fit a signed byte; the
    // size pass accepts these, the write pass does not.
    struct Limit {
        std::string fits, too_big;
    };
    std::string groups63, groups64;
    for (int i = 0; i < 63; ++i) {
        groups63 += "(a)";
    }
    groups64 = groups63 + "(a)";
    const Limit limits[] = {
        {std::string(62, 'x') + "|b", std::string(63, 'x') + "|b"},
        {"(?:" + std::string(62, 'x') + ")*", "(?:" + std::string(63, 'x') + ")*"},
        {"[" + std::string(127, 'a') + "]", "[" + std::string(128, 'a') + "]"},
        {groups63, groups64},
    };
    for (const Limit &l : limits) {
        EXPECT_TRUE(compile(l.fits).ok) << l.fits;
        EXPECT_GE(re_sizecode(l.too_big.data(), l.too_big.size(), true), 0) << l.too_big;
        EXPECT_FALSE(compile(l.too_big).ok) << l.too_big;
    }
}

TEST_F(ReEngineTest, DeepGroupNestingRaisesInBothPasses) {
    // The board's machine stack, not the test's.
    nx_stack_set_limit(24 * 1024);
    std::string open(10000, '(');
    std::string nested = open + "a" + std::string(10000, ')');
    nx_obj_t exc = nx_test_catch_call([&] { re_sizecode(nested.data(), nested.size(), true); });
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
    // The write pass on its own (as if the size pass had let it through).
    std::vector<uint8_t> mem(sizeof(re_prog_t) + 8 * nested.size());
    exc = nx_test_catch_call([&] { re_compilecode((re_prog_t *)mem.data(), nested.data(), nested.size(), true); });
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
    nx_stack_set_limit(1024 * 1024);
}

struct Found {
    bool ok;
    long start, end;
};

Found run(const std::string &pat, const std::string &subject, re_exec_mode_t mode, bool with_first, size_t from = 0) {
    Program p = compile(pat);
    EXPECT_TRUE(p.ok) << pat;
    re_first_t first;
    re_first_bytes(p.prog(), &first);
    std::vector<const char *> caps(2 * (p.prog()->sub + 1), nullptr);
    const char *s = subject.data();
    bool ok = re_exec(p.prog(), with_first ? &first : nullptr, s, s + from, s + subject.size(), caps.data(),
                      caps.size(), mode);
    return {ok, ok ? caps[0] - s : -1, ok ? caps[1] - s : -1};
}

TEST_F(ReEngineTest, FirstByteSetsOnlySkipStartsThatCannotMatch) {
    struct Case {
        const char *pat;
        bool any, anchored;
        int only;
    };
    const Case sets[] = {
        {"abc", false, false, 'a'},       {"(x)y", false, false, 'x'}, {"a|b", false, false, -1},
        {"[0-9]+", false, false, -1},     {"a*b", false, false, -1},   {"^ab", true, true, -1},
        {"(?:a|b*)c", false, false, -1},  {"x?", true, false, -1},     {"(^a)", true, true, -1},
        {"a|^b", true, false, -1},        {"(?:x|y)?z", false, false, -1},
    };
    for (const Case &c : sets) {
        Program p = compile(c.pat);
        re_first_t first;
        re_first_bytes(p.prog(), &first);
        EXPECT_EQ(first.any, c.any) << c.pat;
        EXPECT_EQ(first.anchored, c.anchored) << c.pat;
        EXPECT_EQ(first.only, c.only) << c.pat;
    }
    // The same search with and without the set.
    const char *subjects[] = {"", "zzabc", "a", "b9c", "xxbbc", "ab", "cab", "123x", "q\nab"};
    for (const Case &c : sets) {
        for (const char *s : subjects) {
            for (size_t from = 0; from <= strlen(s); ++from) {
                Found a = run(c.pat, s, RE_EXEC_SEARCH, true, from);
                Found b = run(c.pat, s, RE_EXEC_SEARCH, false, from);
                EXPECT_TRUE(a.ok == b.ok && a.start == b.start && a.end == b.end)
                    << c.pat << " in '" << s << "' from " << from;
            }
        }
    }
}

TEST_F(ReEngineTest, LongBacktrackingStopsForAPendingInterrupt) {
    // Every start is a candidate and fails: one walk per byte, none deep.
    std::string subject;
    for (int i = 0; i < 5000; ++i) {
        subject += "ab";
    }
    Found f = run("(a|b)c", subject, RE_EXEC_SEARCH, true);
    EXPECT_FALSE(f.ok);
    nx_sched_keyboard_interrupt();
    nx_obj_t exc = nx_test_catch_call([&] { run("(a|b)c", subject, RE_EXEC_SEARCH, true); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_KeyboardInterrupt));
    EXPECT_FALSE(nx_hal_is_interrupted());
    // A short walk ends before the check point and leaves it pending.
    nx_sched_keyboard_interrupt();
    EXPECT_TRUE(run("(a|b)c", "abc", RE_EXEC_SEARCH, true).ok);
    EXPECT_TRUE(nx_hal_is_interrupted());
}

TEST_F(ReEngineTest, AClassEndingLikeAJumpIsNoLoop) {
    // The class's last pair ("`", 0xfa) reads as a Jmp back to the "?".
    EXPECT_EQ(code_of("[`-\xfa]?", false), framed({SPLIT, 4, RE_OP_CLASS, 1, '`', 0xfa}));
    Found f = run("[`-\xfa]?", "a", RE_EXEC_MATCH, true);
    EXPECT_TRUE(f.ok && f.start == 0 && f.end == 1);
    f = run("(?:x[`-\xf8])*", "xaxb", RE_EXEC_MATCH, true);
    EXPECT_TRUE(f.ok && f.end == 4);
}

TEST_F(ReEngineTest, FullMatchBacktracksToTheEnd) {
    EXPECT_EQ(run("a|ab", "ab", RE_EXEC_MATCH, true).end, 1);
    EXPECT_EQ(run("a|ab", "ab", RE_EXEC_FULLMATCH, true).end, 2);
    EXPECT_FALSE(run("a*", "aab", RE_EXEC_FULLMATCH, true).ok);
    EXPECT_EQ(run("a*?", "aaa", RE_EXEC_FULLMATCH, true).end, 3);
    EXPECT_EQ(run("(a)", "xa", RE_EXEC_FULLMATCH, true, 1).start, 1);
}

}  // namespace
