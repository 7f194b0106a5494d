// Building and tearing down interpreter instances.
#include "supervisor/shared/instance.h"

#include <string.h>

#include "py/gc.h"
#include "py/nxprint.h"
#include "py/objlist.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-module/atexit/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "shared-bindings/os/__init__.h"
#include "shared/readline/readline.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"

char *prev_traceback_string;

// The outer-allocator blocks of the running instance's first heap area and
// value stack; NULL between instances.
static void *instance_heap;
static void *instance_pystack;

// Empties the state record, keeping the caller's handler chain (the frames
// it belongs to outlive the instance).
static void clear_instance_state(void) {
    nlr_buf_t *nlr_top = NX_STATE_THREAD(nlr_top);
    nlr_jump_callback_node_t *callback_top = NX_STATE_THREAD(nlr_jump_callback_top);
    memset(&nx_state_ctx, 0, sizeof(nx_state_ctx));
    NX_STATE_THREAD(nlr_top) = nlr_top;
    NX_STATE_THREAD(nlr_jump_callback_top) = callback_top;
}

// A block of the size asked for (0: the settings file's key, when positive,
// else the default; safe mode reads no settings); failing that, of the
// default size; failing that too, safe mode.
static void *allocate_memory(safe_mode_t safe_mode, const char *key, size_t requested, size_t default_size,
                             size_t *final_size) {
    if (requested == 0 && safe_mode == SAFE_MODE_NONE && key != NULL) {
        nx_int_t value;
        if (settings_get_int(key, &value) == SETTINGS_OK && value > 0) {
            requested = (size_t)value;
        }
    }
    size_t size = requested > 0 && safe_mode == SAFE_MODE_NONE ? requested : default_size;
    void *block = port_malloc(size, false);
    if (block == NULL && size != default_size) {
        size = default_size;
        block = port_malloc(size, false);
    }
    if (block == NULL) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *final_size = size;
    return block;
}

void start_nx(safe_mode_t safe_mode, const start_nx_options_t *options) {
    static const start_nx_options_t board = {};
    if (options == NULL) {
        options = &board;
    }
    clear_instance_state();

    // The recursion check keeps a reserve of the machine stack for raising
    // and reporting its error.
    if (options->stack_top != NULL) {
        nx_stack_set_top(options->stack_top);
        nx_stack_set_limit(options->stack_limit);
    } else {
        nx_stack_use_port_stack(KORVANE_EXCEPTION_STACK_SIZE);
    }

    size_t size;
    const char *pystack_key = options->read_settings ? "KORVANE_PYSTACK_SIZE" : NULL;
    const char *heap_key = options->read_settings ? "KORVANE_HEAP_START_SIZE" : NULL;
    instance_pystack = allocate_memory(safe_mode, pystack_key, options->pystack_size, KORVANE_PYSTACK_SIZE, &size);
    nx_pystack_init(instance_pystack, (uint8_t *)instance_pystack + size);

    size_t heap_size = options->heap_start_size;
    if (heap_size == 0 && heap_key != NULL && safe_mode == SAFE_MODE_NONE) {
        nx_int_t value;
        if (settings_get_int(heap_key, &value) == SETTINGS_OK && value > 0) {
            heap_size = (size_t)value;
        }
    }
    if (heap_size > 0 && heap_size < GC_AREA_MIN_BYTES) {
        heap_size = GC_AREA_MIN_BYTES;
    }
    instance_heap = allocate_memory(safe_mode, NULL, heap_size, KORVANE_HEAP_START_SIZE, &size);
    gc_init(instance_heap, (uint8_t *)instance_heap + size);
    background_callback_heap_ready();

    nx_init();
    nx_obj_t path[] = {NX_OBJ_NEW_QSTR(NX_QSTR_), NX_OBJ_NEW_QSTR(NX_QSTR__slash_),
                       NX_OBJ_NEW_QSTR(NX_QSTR__slash_lib)};
    nx_obj_t sys_path = NX_STATE_VM(sys_mutable)[NX_SYS_MUTABLE_PATH];
    for (nx_obj_t entry : path) {
        nx_obj_list_append(sys_path, entry);
    }
    filesystem_instance_start();
    readline_init0();
}

// ---- Keeping the report of the uncaught exception --------------------------------------

static void count_strn(void *data, const char *str, size_t len) {
    (void)str;
    *(size_t *)data += len;
}

typedef struct _fixed_text_t {
    char *cur;
    size_t room;
} fixed_text_t;

static void fixed_text_strn(void *data, const char *str, size_t len) {
    fixed_text_t *text = (fixed_text_t *)data;
    if (len > text->room) {
        len = text->room;  // a second printing that came out longer is cut
    }
    memcpy(text->cur, str, len);
    text->cur += len;
    text->room -= len;
}

static void keep_traceback(nx_obj_t exception) {
    if (prev_traceback_string != NULL) {
        port_free(prev_traceback_string);
        prev_traceback_string = NULL;
    }
    if (exception == NX_OBJ_NULL || exception == NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception))) {
        return;
    }
    // Both printings run user code (__str__ of the exception's value), which
    // may raise: then nothing is stored.
    size_t n = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return;
    }
    nx_print_t count = {&n, count_strn};
    nx_obj_print_exception(&count, exception);
    nlr_pop();
    char *buf = (char *)port_malloc(n + 1, false);
    if (buf == NULL) {
        return;
    }
    // The second printing may come out shorter or longer: it is cut at n.
    fixed_text_t text = {buf, n};
    if (nlr_push(&nlr) != 0) {
        port_free(buf);
        return;
    }
    nx_print_t into = {&text, fixed_text_strn};
    nx_obj_print_exception(&into, exception);
    nlr_pop();
    *text.cur = '\0';
    prev_traceback_string = buf;
}

static instance_teardown_fn_t teardown_fns[INSTANCE_TEARDOWN_MAX];

bool instance_add_teardown(instance_teardown_fn_t fn) {
    for (instance_teardown_fn_t &slot : teardown_fns) {
        if (slot == fn) {
            return true;
        }
        if (slot == NULL) {
            slot = fn;
            return true;
        }
    }
    return false;
}

void cleanup_after_vm(nx_obj_t exception) {
    if (exception != NX_OBJ_SENTINEL) {
        keep_traceback(exception);
    }
    atexit_reset();
    filesystem_flush();
    filesystem_instance_end();
    // Callbacks on the dying heap go before the heap does, and so do the
    // pointers other parts keep into it.
    background_callback_reset();
    for (instance_teardown_fn_t fn : teardown_fns) {
        if (fn != NULL) {
            fn();
        }
    }
    // The finalisers run while every interned name still exists: an error
    // they print may name one made at run time.
    gc_deinit();
    qstr_reset();
    filesystem_after_instance();
    port_free(instance_heap);
    instance_heap = NULL;
    port_free(instance_pystack);
    instance_pystack = NULL;
    // Nothing may reach the freed memory (an interrupt finds no instance).
    clear_instance_state();
}
