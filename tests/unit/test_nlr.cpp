// Non-local return, jump callbacks, the value stack and the stack checks.
#include <vector>

#include "py/pystack.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "test_support.h"

namespace {

class NlrTest : public NxHeapTest {};

std::vector<int> callback_log;

// node must stay the first member: only its address is registered, and log_callback casts the
// pointer it receives back to LogNode.
struct LogNode {
    nlr_jump_callback_node_t node;
    int id;
};

void log_callback(void *ctx) {
    callback_log.push_back(((LogNode *)ctx)->id);
}

TEST_F(NlrTest, PushReturnsTwiceWithTheValue) {
    nlr_buf_t nlr;
    // Volatile, because the variable changes between the two returns of nlr_push; a copy kept in a
    // register could be stale after the jump.
    volatile int reached = 0;
    if (nlr_push(&nlr) == 0) {
        reached = 1;
        nlr_jump((void *)0x1234);
    } else {
        reached = 2;
        EXPECT_EQ(nlr.ret_val, (void *)0x1234);
    }
    EXPECT_EQ(reached, 2);
    // The jump itself unlinks the handler it lands in, so the else branch must not call nlr_pop.
    EXPECT_EQ(NX_STATE_THREAD(nlr_top), nullptr);
}

TEST_F(NlrTest, CompletedHandlerIsPoppedAndOuterCatches) {
    nlr_buf_t outer;
    volatile int where = 0;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            // Only the path that completes normally pops its handler. This must happen before
            // inner goes out of scope, or the chain would still point at it.
            nlr_pop();  // body done normally
        } else {
            where = 1;  // must not happen
        }
        nlr_jump((void *)7);
    } else {
        where = 2;
        EXPECT_EQ(outer.ret_val, (void *)7);
    }
    EXPECT_EQ(where, 2);
}

// Both nodes live in this frame, which the jump abandons, so they must be off the callback list by
// the time protected_region continues. The ids 2 and 3 show the order in which they run.
__attribute__((noinline)) void raise_with_two_callbacks() {
    LogNode a{{}, 2};
    LogNode b{{}, 3};
    nlr_push_jump_callback(&a.node, log_callback);
    nlr_push_jump_callback(&b.node, log_callback);
    nlr_jump((void *)1);
}

__attribute__((noinline)) void protected_region() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        raise_with_two_callbacks();
    }
}

TEST_F(NlrTest, OnlyCallbacksInsideTheLeftRegionRun) {
    callback_log.clear();
    // Registered in an outer frame, before the protected region.
    LogNode outer_node{{}, 1};
    nlr_push_jump_callback(&outer_node.node, log_callback);
    protected_region();
    // Newest first; the callback registered outside stays.
    EXPECT_EQ(callback_log, (std::vector<int>{3, 2}));
    // The list head is back to what it was when protected_region called nlr_push.
    EXPECT_EQ(NX_STATE_THREAD(nlr_jump_callback_top), &outer_node.node);
    // Passing true runs the callback while unlinking it, which adds the 1 to the log.
    nlr_pop_jump_callback(true);
    EXPECT_EQ(callback_log, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(NX_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

TEST_F(NlrTest, RaiseResetsTheValueStack) {
    uint8_t *before = NX_STATE_THREAD(pystack_cur);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_pystack_alloc(40);
        nx_pystack_alloc(100);
        nlr_jump((void *)1);
    }
    // Neither block was freed by hand: the jump puts pystack_cur back to its position at nlr_push.
    EXPECT_EQ(NX_STATE_THREAD(pystack_cur), before);
}

TEST_F(NlrTest, ValueStackRoundsAndRaisesWhenExhausted) {
    uint8_t *start = NX_STATE_THREAD(pystack_cur);
    void *p = nx_pystack_alloc(1);
    EXPECT_EQ(p, start);
    EXPECT_EQ(NX_STATE_THREAD(pystack_cur), start + 8);
    size_t room = (size_t)(NX_STATE_THREAD(pystack_end) - NX_STATE_THREAD(pystack_cur));
    void *q = nx_pystack_alloc(room);  // exactly up to the end
    EXPECT_EQ(NX_STATE_THREAD(pystack_cur), NX_STATE_THREAD(pystack_end));
    nx_pystack_free(q);
    // Freeing q made room for exactly this many bytes again, so one more byte must raise.
    nx_obj_t exc = nx_test_catch_call([room] { nx_pystack_alloc(room + 1); });
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: pystack exhausted");
    // Rounding SIZE_MAX up to a multiple of 8 would wrap to 0, so the size must be refused rather
    // than treated as a tiny request.
    exc = nx_test_catch_call([] { nx_pystack_alloc(SIZE_MAX); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_RuntimeError));
    nx_pystack_free(p);
    EXPECT_EQ(NX_STATE_THREAD(pystack_cur), start);
}

// The volatile array is read again after the inner call, so each level needs a real frame and the
// recursion can't be turned into a loop.
__attribute__((noinline)) int recurse(int n) {
    volatile char pad[64];
    pad[0] = (char)n;
    nx_cstack_check();
    if (n > 1000000) {
        return n;
    }
    return recurse(n + 1) + pad[0];
}

TEST_F(NlrTest, DeepRecursionRaisesRecursionError) {
    // The limit is relative to the current depth, so the runner's own stack use doesn't matter.
    // With 64 bytes of pad per frame, 32 KiB allows at most 512 levels.
    nx_stack_set_limit(nx_stack_usage() + 32 * 1024);
    nx_obj_t exc = nx_test_catch_call([] { recurse(0); });
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
}

TEST_F(NlrTest, StackCanary) {
    stack_init();
    EXPECT_TRUE(stack_ok());
    uint32_t *limit = (uint32_t *)port_stack_get_limit();
    *limit = 0;
    EXPECT_FALSE(stack_ok());
    // EXPECT_EXIT runs the statement in a child process, so the exit with code 3 doesn't end the
    // test run.
    EXPECT_EXIT(assert_heap_ok(), ::testing::ExitedWithCode(3), "saved word 0xad000eaf");
    // Puts the overwritten word back, so that later stack checks in this process pass.
    stack_init();
}

using NlrDeathTest = NlrTest;

TEST_F(NlrDeathTest, JumpWithoutHandlerResetsIntoSafeMode) {
    EXPECT_EXIT(nlr_jump((void *)1), ::testing::ExitedWithCode(3), "saved word 0xad0008af");
}

}  // namespace
