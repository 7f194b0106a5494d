// The pending exception: scheduling a keyboard interrupt or another
// exception, and the rules by which it is consumed.
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/scheduler.h"
#include "test_support.h"

namespace {

class SchedulerTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        nx_sched_init();
    }
    void TearDown() override {
        // Every path through the scheduler, raising ones included, unmasks
        // the interrupts again.
        EXPECT_EQ(nx_test_interrupt_mask_depth(), 0u);
        nx_sched_init();
        nx_hal_set_interrupt_char(-1);
        NxHeapTest::TearDown();
    }
    nx_obj_t pending() {
        return NX_STATE_THREAD(nx_pending_exception);
    }
    nx_obj_t kbd() {
        return NX_OBJ_FROM_PTR(NX_STATE_VM(nx_kbd_exception));
    }
    nx_obj_t reload() {
        return NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception));
    }
};

TEST_F(SchedulerTest, PreallocatedExceptionsOfAnInstance) {
    // ASSERT rather than EXPECT, because the lines below dereference these pointers and a null
    // would crash the run instead of failing the test.
    ASSERT_NE(NX_STATE_VM(nx_kbd_exception), nullptr);
    ASSERT_NE(NX_STATE_VM(nx_reload_exception), nullptr);
    EXPECT_EQ(nx_obj_get_type(kbd()), &nx_type_KeyboardInterrupt);
    EXPECT_EQ(nx_obj_get_type(reload()), &nx_type_ReloadException);
    EXPECT_EQ(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_kbd_exception)->args), nx_const_empty_tuple);
    EXPECT_EQ(nx_obj_get_type(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_emergency_exception_obj))), &nx_type_MemoryError);
    // Nothing follows the colon and space because args is the empty tuple, so the message is
    // empty.
    EXPECT_EQ(nx_test_exc_text(kbd()), "KeyboardInterrupt: ");
    EXPECT_FALSE(nx_hal_is_interrupted());
    EXPECT_EQ(nx_interrupt_char, -1);
}

TEST_F(SchedulerTest, NothingPendingNeverRaises) {
    const nx_handle_pending_behaviour_t all[] = {NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS,
                                                 NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS,
                                                 NX_HANDLE_PENDING_CALLBACKS_ONLY};
    for (auto b : all) {
        EXPECT_EQ(nx_test_catch_call([&] { nx_handle_pending(b); }), NX_OBJ_NULL) << b;
    }
    EXPECT_EQ(nx_test_catch_call([] { nx_event_handle_nowait(); }), NX_OBJ_NULL);
    EXPECT_EQ(nx_test_catch_call([] { nx_handle_pending_check(); }), NX_OBJ_NULL);
}

TEST_F(SchedulerTest, KeyboardInterruptIsRaisedOnceAtTheNextCheck) {
    nx_sched_keyboard_interrupt();
    EXPECT_TRUE(nx_hal_is_interrupted());
    EXPECT_EQ(pending(), kbd());
    // Callbacks only: never raises, the exception stays pending.
    EXPECT_EQ(nx_test_catch_call([] { nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_ONLY); }), NX_OBJ_NULL);
    EXPECT_EQ(pending(), kbd());
    // Raised, and the slot is cleared.
    EXPECT_EQ(nx_test_catch_call([] { nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), kbd());
    EXPECT_FALSE(nx_hal_is_interrupted());
    // The second check finds the slot empty, so one interrupt yields exactly one exception.
    EXPECT_EQ(nx_test_catch_call([] { nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }),
              NX_OBJ_NULL);
    // Clearing drops it without raising.
    nx_sched_keyboard_interrupt();
    EXPECT_EQ(nx_test_catch_call([] { nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS); }),
              NX_OBJ_NULL);
    EXPECT_FALSE(nx_hal_is_interrupted());
}

TEST_F(SchedulerTest, EveryConsumerRaisesThePendingException) {
    // The lambdas capture nothing and so convert to plain function pointers, which lets calls with
    // different parameters share one array.
    void (*consumers[])() = {
        [] { nx_event_handle_nowait(); },
        [] { nx_event_wait_indefinite(); },
        [] { nx_event_wait_ms(10); },
        [] { nx_handle_pending_check(); },
    };
    for (size_t i = 0; i < NX_ARRAY_SIZE(consumers); i++) {
        // Has to be scheduled afresh on each pass, since the previous consumer emptied the slot.
        // It must also come before the call: the pending exception is what ends the indefinite
        // wait.
        nx_sched_keyboard_interrupt();
        EXPECT_EQ(nx_test_catch_call(consumers[i]), kbd()) << i;
        EXPECT_EQ(pending(), NX_OBJ_NULL) << i;
    }
}

TEST_F(SchedulerTest, SecondInterruptBeforeConsumptionKeepsTheSameObject) {
    nx_sched_keyboard_interrupt();
    nx_sched_keyboard_interrupt();
    EXPECT_EQ(pending(), kbd());
    EXPECT_EQ(nx_test_catch_call([] { nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), kbd());
    // Two requests collapse into one delivery, as a single raise leaves nothing pending.
    EXPECT_FALSE(nx_hal_is_interrupted());
}

TEST_F(SchedulerTest, InterruptIsFullyResetForEachDelivery) {
    // A KeyboardInterrupt caught by the program, carrying frames and a chain,
    // then another Ctrl-C: delivered with a fresh traceback and no chain.
    nx_sched_keyboard_interrupt();
    nx_obj_t first = nx_test_catch_call([] { nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    // The steps from here to the marked flag dirty the shared object the way a handler could.
    // Without a reset, all of it would still be there at the next delivery.
    nx_obj_exception_add_traceback(first, NX_QSTR__lt_stdin_gt_, 3, NX_QSTR__lt_module_gt_);
    nx_obj_exception_set_context(first, nx_obj_new_exception(&nx_type_ValueError));
    nx_obj_exception_set_cause(first, nx_obj_new_exception(&nx_type_TypeError));
    nx_obj_exception_t *k = NX_STATE_VM(nx_kbd_exception);
    nx_obj_t arg = NX_OBJ_NEW_SMALL_INT(1);
    k->args = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(nx_obj_new_tuple(1, &arg));
    k->marked = true;
    // One frame takes three entries, so a length of 3 means one frame. Checking it first shows
    // that there is something for the reset to remove.
    ASSERT_EQ(k->traceback->len, 3);

    // The reset happens when the interrupt is scheduled, not when it is raised: the fields are
    // checked below while the exception is still pending.
    nx_sched_keyboard_interrupt();
    // An address comparison: the reset points the traceback at a shared constant object, so it
    // needs no new one.
    EXPECT_EQ(k->traceback, &nx_const_empty_traceback_obj);
    EXPECT_EQ(k->cause, NX_OBJ_NULL);
    EXPECT_EQ(k->context, NX_OBJ_NULL);
    EXPECT_FALSE(k->suppress_context);
    EXPECT_FALSE(k->marked);
    EXPECT_EQ(NX_OBJ_FROM_PTR(k->args), nx_const_empty_tuple);
    EXPECT_EQ(nx_obj_get_type(kbd()), &nx_type_KeyboardInterrupt);
    nx_obj_t second = nx_test_catch_call([] { nx_handle_pending_check(); });
    EXPECT_EQ(second, first);
    std::string out;
    nx_print_t print = {&out, [](void *d, const char *s, size_t n) { ((std::string *)d)->append(s, n); }};
    nx_obj_print_exception(&print, second);
    // A leftover frame, cause or context would add lines here, and the leftover argument would
    // appear after the colon.
    EXPECT_EQ(out, "KeyboardInterrupt: \n");
}

TEST_F(SchedulerTest, CtrlCNeverReplacesAPendingReload) {
    nx_sched_exception(reload());
    EXPECT_EQ(pending(), reload());
    nx_obj_exception_add_traceback(kbd(), NX_QSTR__lt_stdin_gt_, 3, NX_QSTR__lt_module_gt_);
    nx_sched_keyboard_interrupt();
    EXPECT_EQ(pending(), reload());
    // The general call refuses too, so the protection of a pending reload isn't limited to the
    // Ctrl-C path.
    nx_sched_exception(nx_obj_new_exception(&nx_type_SystemExit));
    EXPECT_EQ(pending(), reload());
    nx_sched_exception_if_idle(kbd());
    EXPECT_EQ(pending(), reload());
    EXPECT_EQ(nx_test_catch_call([] { nx_event_handle_nowait(); }), reload());
    // Once the reload is consumed, Ctrl-C works again.
    nx_sched_keyboard_interrupt();
    EXPECT_EQ(pending(), kbd());
    // A reload does replace a pending Ctrl-C.
    nx_sched_exception(reload());
    EXPECT_EQ(pending(), reload());
}

TEST_F(SchedulerTest, SchedulingOnlyWhenIdle) {
    nx_obj_t exit = nx_obj_new_exception(&nx_type_SystemExit);
    nx_sched_exception_if_idle(exit);
    EXPECT_EQ(pending(), exit);
    // The slot is taken, so this request is dropped and the SystemExit stays.
    nx_sched_exception_if_idle(kbd());
    EXPECT_EQ(pending(), exit);
    // Unlike the idle-only call, a keyboard interrupt replaces a pending exception, here a
    // SystemExit. The reload tested above is the exception to that.
    nx_sched_keyboard_interrupt();
    EXPECT_EQ(pending(), kbd());
    nx_sched_init();
    EXPECT_EQ(pending(), NX_OBJ_NULL);
}

TEST_F(SchedulerTest, WithoutAnInstanceCtrlCIsIgnored) {
    nx_obj_exception_t *saved = NX_STATE_VM(nx_kbd_exception);
    NX_STATE_VM(nx_kbd_exception) = nullptr;
    // Must cope with the null pointer and leave the slot empty. The check after it is an EXPECT,
    // which carries on after a failure, so the saved pointer is still put back.
    nx_sched_keyboard_interrupt();
    EXPECT_EQ(pending(), NX_OBJ_NULL);
    NX_STATE_VM(nx_kbd_exception) = saved;
}

TEST_F(SchedulerTest, InterruptCharacter) {
    EXPECT_EQ(nx_interrupt_char, -1);
    nx_hal_set_interrupt_char(3);
    EXPECT_EQ(nx_interrupt_char, 3);
    nx_hal_set_interrupt_char(-1);
    EXPECT_EQ(nx_interrupt_char, -1);
}

}  // namespace
