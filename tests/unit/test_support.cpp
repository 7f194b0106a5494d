#include "test_support.h"

#include "lib/simchip/sim_console.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/shared/instance.h"

char *nx_test_stack_top;

void nx_test_board_init(void) {
    port_heap_init();
    stack_init();
    nx_test_platform = {};
}

void nx_test_vm_init(size_t heap_bytes, size_t pystack_bytes) {
    nx_test_board_init();
    start_nx_options_t options = {};
    options.pystack_size = pystack_bytes;
    options.heap_start_size = heap_bytes;
    options.stack_top = nx_test_stack_top;
    options.stack_limit = 1024 * 1024;
    start_nx(SAFE_MODE_NONE, &options);
}

void nx_test_vm_deinit(void) {
    cleanup_after_vm(NX_OBJ_NULL);
}

void NxHeapTest::SetUp() {
    nx_test_vm_init(heap_bytes());
}

void NxHeapTest::TearDown() {
    nx_test_vm_deinit();
}

nx_obj_t nx_test_catch(void (*fn)(void *), void *arg) {
    nlr_buf_t nlr;
    // A raise jumps back to this point with a nonzero result and skips the rest of fn, including
    // C++ destructors. nlr_pop belongs to the normal path alone.
    if (nlr_push(&nlr) == 0) {
        fn(arg);
        nlr_pop();
        return NX_OBJ_NULL;
    }
    return (nx_obj_t)nlr.ret_val;
}

static void string_sink(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

std::string nx_test_print(nx_obj_t o, nx_print_kind_t kind) {
    std::string out;
    nx_print_t print = {&out, string_sink};
    nx_obj_print_helper(&print, o, kind);
    return out;
}

std::string nx_test_exc_text(nx_obj_t exc) {
    if (exc == NX_OBJ_NULL) {
        return "(no exception)";
    }
    return nx_test_print(exc, PRINT_EXC);
}

bool nx_test_exc_is(nx_obj_t exc, const nx_obj_type_t *t) {
    return exc != NX_OBJ_NULL && nx_obj_exception_match(exc, t);
}

static std::string captured;

static void capture(const char *str, size_t len) {
    captured.append(str, len);
}

void nx_test_console_capture_start(void) {
    captured.clear();
    sim_console_set_capture(capture);
}

std::string nx_test_console_capture_stop(void) {
    sim_console_set_capture(NULL);
    // Returns a copy, and the text stays stored until the next start clears it.
    return captured;
}

nx_obj_t nx_test_call_method(nx_obj_t self, const char *name, std::initializer_list<nx_obj_t> args) {
    // Slots 0 and 1 receive the method and self, which leaves 6 of the 8 for arguments.
    nx_obj_t call[8];
    if (args.size() > 6) {
        ADD_FAILURE() << "too many arguments for " << name;
        return nx_const_none;
    }
    nx_load_method_maybe(self, qstr_from_str(name), call);
    if (call[0] == NX_OBJ_NULL) {
        // Records a test failure and returns None, so the test continues instead of raising.
        ADD_FAILURE() << "no method " << name;
        return nx_const_none;
    }
    size_t n = 0;
    for (nx_obj_t a : args) {
        call[2 + n++] = a;
    }
    return nx_call_method_n_kw(n, 0, call);
}

nx_obj_t nx_test_call_type(const nx_obj_type_t *type, std::initializer_list<nx_obj_t> args) {
    nx_obj_t a[8] = {};
    if (args.size() > 8) {
        ADD_FAILURE() << "too many arguments";
        return nx_const_none;
    }
    size_t n = 0;
    for (nx_obj_t x : args) {
        a[n++] = x;
    }
    return nx_call_function_n_kw(NX_OBJ_FROM_PTR(type), n, 0, a);
}

std::string nx_test_exc_of(std::function<void()> f) {
    nx_obj_t exc = nx_test_catch_call([&] { f(); });
    return nx_test_exc_text(exc);
}

int main(int argc, char **argv) {
    // The address of this local marks the outer end of the stack and has to be taken before any
    // test runs.
    char top;
    nx_test_stack_top = &top;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
