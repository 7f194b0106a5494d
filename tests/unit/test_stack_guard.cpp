// The guards around the machine stack: the red zone below it and the
// preallocated error of the depth check.
#include "py/objexcept.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "test_support.h"

#if NIMBEX_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

class StackGuardTest : public NxHeapTest {};
using StackGuardDeathTest = StackGuardTest;

uint32_t *red_zone_start() {
    return (uint32_t *)port_heap_get_top();
}
uint32_t *red_zone_end() {
    return (uint32_t *)port_stack_get_limit();
}

// What a stack frame that overran the limit does to the red zone (the
// sanitizer build has it poisoned).
NX_NO_SANITIZE_ADDRESS void overrun_write(volatile uint32_t *p, uint32_t value) {
    *p = value;
}

TEST_F(StackGuardTest, RedZoneLiesBetweenTheHeapAndTheStackLimit) {
    EXPECT_LT(red_zone_start(), red_zone_end());
    EXPECT_GE((size_t)((uint8_t *)red_zone_end() - (uint8_t *)red_zone_start()), 256u);
    EXPECT_TRUE(stack_red_zone_ok());
    EXPECT_TRUE(stack_ok());
    // Nothing the outer allocator hands out reaches into it, however the
    // free memory is carved up.
    void *blocks[64];
    size_t n = 0;
    size_t request = port_heap_get_largest_free_size();
    while (n < 64 && request >= 16) {
        void *p = port_malloc(request, false);
        if (p == NULL) {
            request /= 2;
            continue;
        }
        EXPECT_LE((uintptr_t)p + request, (uintptr_t)red_zone_start());
        blocks[n++] = p;
    }
    while (n > 0) {
        port_free(blocks[--n]);
    }
    EXPECT_TRUE(stack_red_zone_ok());
}

#if NIMBEX_ASAN
TEST_F(StackGuardTest, SanitizerBuildPoisonsTheRedZone) {
    for (uint32_t *p = red_zone_start(); p < red_zone_end(); p += 16) {
        EXPECT_TRUE(__asan_address_is_poisoned(p)) << (void *)p;
    }
    // A check poisons it again after a raise cleared the poison of the page
    // below the stack pointer.
    ASAN_UNPOISON_MEMORY_REGION(red_zone_start(), 64);
    EXPECT_TRUE(stack_red_zone_ok());
    EXPECT_TRUE(__asan_address_is_poisoned(red_zone_start()));
}
#endif

// Each position of the zone is watched: the first and last word, a word
// inside, and a value that differs in one bit only.
struct RedZoneWrite {
    const char *where;
    size_t word_from_end;  // 1 = the word just below the stack limit
    uint32_t value;
};

size_t red_zone_words() {
    return (size_t)(red_zone_end() - red_zone_start());
}

const RedZoneWrite red_zone_writes[] = {
    {"just below the limit", 1, 0},
    {"inside", 40, 0x20001234u},
    {"lowest word", 0, 0},
    {"one bit changed", 7, STACK_FILL_VALUE ^ 0x100u},
};

volatile uint32_t *write_address(const RedZoneWrite &w) {
    return w.word_from_end == 0 ? red_zone_start() : red_zone_end() - w.word_from_end;
}

TEST_F(StackGuardTest, AnyWriteIntoTheRedZoneIsSeen) {
    for (const RedZoneWrite &w : red_zone_writes) {
        SCOPED_TRACE(w.where);
        ASSERT_LT(w.word_from_end, red_zone_words());
        overrun_write(write_address(w), w.value);
        EXPECT_FALSE(stack_red_zone_ok());
        EXPECT_TRUE(stack_ok());  // the canary above it is a separate word
        stack_init();
        EXPECT_TRUE(stack_red_zone_ok());
    }
}

TEST_F(StackGuardDeathTest, CollectionAfterAnOverrunResetsIntoSafeMode) {
    for (const RedZoneWrite &w : red_zone_writes) {
        SCOPED_TRACE(w.where);
        EXPECT_EXIT(
            {
                overrun_write(write_address(w), w.value);
                gc_collect();
            },
            ::testing::ExitedWithCode(3), "saved word 0xad000eaf");
    }
}

TEST_F(StackGuardDeathTest, AllocationAfterAnOverrunResetsInTheCheckingBuilds) {
    if (!NIMBEX_STACK_RED_ZONE_CHECK_ALLOC) {
        // Release checks at each collection only; the allocation goes on.
        overrun_write(red_zone_end() - 1, 0);
        EXPECT_NE(gc_alloc(16, 0), nullptr);
        stack_init();
        return;
    }
    EXPECT_EXIT(
        {
            overrun_write(red_zone_end() - 1, 0);
            gc_alloc(16, 0);
        },
        ::testing::ExitedWithCode(3), "saved word 0xad000eaf");
}

// ---- The depth check's error ---------------------------------------------------------------

TEST_F(StackGuardTest, DepthErrorIsRaisedWithoutHeapOrMessageWork) {
    // With the heap locked nothing can be allocated: the error still comes
    // with its message, from the object made at start-up.
    gc_lock();
    nx_obj_t exc = nx_test_catch_call([] { nx_raise_recursion_depth(); });
    gc_unlock();
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(exc, NX_OBJ_FROM_PTR(NX_STATE_VM(nx_recursion_exception)));
}

TEST_F(StackGuardTest, DepthErrorStartsEachRaiseWithoutTracebackOrChain) {
    nx_obj_t first = nx_test_catch_call([] { nx_raise_recursion_depth(); });
    nx_obj_exception_add_traceback(first, NX_QSTR__lt_stdin_gt_, 7, NX_QSTR__lt_module_gt_);
    nx_obj_exception_set_cause(first, nx_obj_new_exception(&nx_type_ValueError));
    nx_obj_t second = nx_test_catch_call([] { nx_raise_recursion_depth(); });
    EXPECT_EQ(first, second);
    size_t n;
    size_t *values;
    nx_obj_exception_get_traceback(second, &n, &values);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(nx_obj_exception_get_native(second)->cause, NX_OBJ_NULL);
    EXPECT_EQ(nx_test_exc_text(second), "RuntimeError: maximum recursion depth exceeded");
}

TEST_F(StackGuardTest, DepthErrorWithoutItsObjectIsStillARuntimeError) {
    // The heap had no room for it at start-up: a plain RuntimeError outside
    // the heap stands in.
    NX_STATE_VM(nx_recursion_exception) = NULL;
    nx_obj_t exc = nx_test_catch_call([] { nx_raise_recursion_depth(); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_RuntimeError));
    EXPECT_FALSE(gc_ptr_on_heap(NX_OBJ_TO_PTR(exc)));
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR__lt_module_gt_);
    size_t n;
    size_t *values;
    nx_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);  // it never refers to the heap
}

}  // namespace
