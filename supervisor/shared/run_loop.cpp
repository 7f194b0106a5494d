// The boot and run loop, as one explicit state machine. Every state that
// runs Python owns one interpreter instance (start_nx on entry,
// cleanup_after_vm on exit); only the static state below lives on.
#include "supervisor/shared/run_loop.h"

#include <stdio.h>
#include <string.h>

#include "extmod/vfs.h"
#include "lib/simchip/rar32690.h"
#include "py/gc.h"
#include "py/nxprint.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared-bindings/os/__init__.h"
#include "shared-module/supervisor/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/usb.h"

#define LINE_CLEAR "\x1b[2K\x1b[0G"
#define BOOT_OUTPUT_SIZE (512)
#define BLINK_SLOT_MS (400u)
#define BLINK_ON_MS (100u)

static pyexec_result_t _exec_result;
// The file now running ("REPL" while the friendly REPL runs), or NULL. The
// name is a copy in the supervisor's own buffer: a program may replace the
// next-code request it came from while it runs.
static const char *_current_executing_filename;
static char running_name[SUPERVISOR_NEXT_CODE_NAME_MAX + 1];
// The type name of the last run's uncaught exception, kept for the status
// line after the instance (and its interned names) are gone.
static char exception_type_name[33];

// While non-NULL, console output is copied here as well.
static char *boot_output;
static size_t boot_output_len;

static const char *const safemode_py_filenames[] = {"safemode.py", "safemode.txt"};
static const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
static const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
static const char *const double_extension_filenames[] = {"code.txt.py", "code.py.txt", "code.txt.txt",
                                                         "code.py.py",  "main.txt.py", "main.py.txt",
                                                         "main.txt.txt", "main.py.py"};
static const char *const repl_filenames[] = {"repl.py"};

// ---- Console -----------------------------------------------------------------------------

void supervisor_console_write(const char *str, size_t len) {
    toggle_tx_led();
    if (boot_output != NULL) {
        static const char truncated[] = "[truncated due to length]\n";
        const size_t limit = BOOT_OUTPUT_SIZE - (sizeof(truncated) - 1);
        if (boot_output_len + len > limit) {
            size_t take = limit - boot_output_len;
            memcpy(boot_output + boot_output_len, str, take);
            memcpy(boot_output + limit, truncated, sizeof(truncated) - 1);
            boot_output_len = BOOT_OUTPUT_SIZE;
            boot_output = NULL;  // the buffer itself is kept by run_boot_py
        } else {
            memcpy(boot_output + boot_output_len, str, len);
            boot_output_len += len;
        }
    }
    serial_write_substring(str, len);
}

static void write_text(nx_rom_error_text_t text) {
    nx_cprintf(&nx_plat_print, text);
}

void supervisor_execution_status(void) {
    if (_current_executing_filename != NULL) {
        serial_write(_current_executing_filename);
    } else if (_exec_result.return_code == PYEXEC_UNHANDLED_EXCEPTION && _exec_result.exception_line > 0 &&
               exception_type_name[0] != '\0') {
        char line[96];
        snprintf(line, sizeof(line), "%d@%s %s", _exec_result.exception_line, _exec_result.exception_filename,
                 exception_type_name);
        serial_write(line);
    } else {
        serial_write("Done");
    }
}

static void keep_exception_type_name(void) {
    exception_type_name[0] = '\0';
    if (_exec_result.exception == NX_OBJ_NULL || _exec_result.exception == NX_OBJ_SENTINEL) {
        return;
    }
    size_t len;
    const char *type = (const char *)qstr_data(nx_obj_get_type_qstr(_exec_result.exception), &len);
    if (len > sizeof(exception_type_name) - 1) {
        len = sizeof(exception_type_name) - 1;
    }
    memcpy(exception_type_name, type, len);
    exception_type_name[len] = '\0';
}

// ---- Instances ---------------------------------------------------------------------------

static void start_instance(safe_mode_t safe_mode) {
    start_nx_options_t options = {};
    options.read_settings = true;
    start_nx(safe_mode, &options);
}

// Nothing of an ending instance may be reached later: the status line
// reads the result record.
static void detach_from_instance(void) {
    _exec_result.exception = NX_OBJ_NULL;
    _current_executing_filename = NULL;
}

static void end_instance(nx_obj_t exception) {
    cleanup_after_vm(exception);
    reset_port();
    reset_board();
}

// Runs the first existing regular file of names; false when there is none.
static bool run_list_unprotected(const char *const *names, size_t n) {
    _exec_result.return_code = 0;
    _exec_result.exception = NX_OBJ_NULL;
    _exec_result.exception_line = 0;
    const char *found = NULL;
    for (size_t i = 0; i < n && found == NULL; ++i) {
        if (nx_vfs_import_stat(names[i]) == NX_IMPORT_STAT_FILE) {
            found = names[i];
        }
    }
    if (found == NULL) {
        _current_executing_filename = NULL;
        return false;
    }
    if (found != running_name) {
        size_t len = strlen(found);
        if (len > SUPERVISOR_NEXT_CODE_NAME_MAX) {
            len = SUPERVISOR_NEXT_CODE_NAME_MAX;
        }
        memmove(running_name, found, len);
        running_name[len] = '\0';
    }
    _current_executing_filename = running_name;
    serial_write(LINE_CLEAR);
    nx_hal_stdout_tx_str(running_name);
    write_text(NX_ERROR_TEXT(" output:\r\n"));
    supervisor_status_bar_update();
    pyexec_file(running_name, &_exec_result);
    shared_module_atexit_execute(&_exec_result);
    keep_exception_type_name();
    _current_executing_filename = NULL;
    supervisor_status_bar_update();
    return true;
}

// The run loop has no handler of its own: anything that escapes the
// lookup or the header lines (a MemoryError, an interrupt) is reported
// here and the run counts as an error rather than a safe-mode reset.
static bool maybe_run_list(const char *const *names, size_t n) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        bool found = run_list_unprotected(names, n);
        nlr_pop();
        return found;
    }
    nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    nx_obj_t exc = (nx_obj_t)nlr.ret_val;
    nx_obj_print_exception(&nx_plat_print, exc);
    _exec_result.return_code = PYEXEC_UNHANDLED_EXCEPTION;
    _exec_result.exception = exc;
    _exec_result.exception_line = -1;
    bool was_running = _current_executing_filename != NULL;
    _current_executing_filename = NULL;
    keep_exception_type_name();
    return was_running;
}

// ---- The safemode and boot files ------------------------------------------------------------

static void run_safemode_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NONE || safe_mode == SAFE_MODE_USER || !filesystem_present()) {
        return;
    }
    start_instance(safe_mode);
    maybe_run_list(safemode_py_filenames, NX_ARRAY_SIZE(safemode_py_filenames));
    if (_exec_result.exception != NX_OBJ_NULL && _exec_result.exception != NX_OBJ_SENTINEL) {
        set_safe_mode(SAFE_MODE_SAFEMODE_PY_ERROR);
    }
    end_instance(_exec_result.exception);
}

static void get_uid(uint8_t uid[12]) {
    if (MXC_SYS_GetUSN(uid, NULL) != E_NO_ERROR) {
        memset(uid, 0, 12);
    }
}

// True when "/boot_out.txt" holds exactly text.
static bool boot_output_unchanged(fs_user_mount_t *vfs, const char *text, size_t len) {
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(vfs, "/boot_out.txt", SUPERVISOR_FS_OPEN_READ, 0, &file) != FR_OK) {
        return false;
    }
    bool same = false;
    // Without memory for the old text, the file is simply written again.
    uint8_t *old = (uint8_t *)m_malloc_maybe(len + 1);
    if (old != NULL) {
        unsigned n = 0;
        if (supervisor_vfs_read_file(&file, old, (unsigned)(len + 1), &n) == FR_OK && n == len) {
            same = memcmp(old, text, len) == 0;
        }
        m_free(old);
    }
    supervisor_vfs_close_file(&file);
    return same;
}

static void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool ok_to_run = filesystem_present() && safe_mode == SAFE_MODE_NONE;
    start_instance(safe_mode);
    // Every boot, safe mode too, starts from the default USB functions.
    usb_set_defaults();
    ok_to_run = ok_to_run && NX_STATE_VM(vfs_mount_table) != NULL;
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        char *captured = (char *)m_malloc_maybe(BOOT_OUTPUT_SIZE);
        boot_output = captured;
        boot_output_len = 0;
        fs_user_mount_t *vfs = filesystem_korvane();
        filesystem_set_ignore_write_protection(vfs, true);
        uint8_t uid[12];
        get_uid(uid);
        // The header runs no user code, but its printing may meet a Ctrl-C.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            nx_printf(&nx_plat_print, "%s\nBoard ID:%s\n", pyexec_version_line, "zez32690uvade");
            nx_printf(&nx_plat_print, "UID:");
            for (int i = 0; i < 12; ++i) {
                nx_printf(&nx_plat_print, "%02X", uid[i]);
            }
            nx_printf(&nx_plat_print, "\n");
            nlr_pop();
        } else {
            nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        }
        maybe_run_list(boot_py_filenames, NX_ARRAY_SIZE(boot_py_filenames));
        boot_output = NULL;
        supervisor_status_bar_resume();
        if (captured != NULL && !boot_output_unchanged(vfs, captured, boot_output_len)) {
            // The wait runs background work, which may raise: the file is
            // written all the same.
            if (nlr_push(&nlr) == 0) {
                nx_hal_delay_ms(1000);
                nlr_pop();
            }
            nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
            supervisor_vfs_file_t file;
            if (supervisor_vfs_open_file(vfs, "/boot_out.txt",
                                         SUPERVISOR_FS_OPEN_WRITE | SUPERVISOR_FS_OPEN_CREATE |
                                             SUPERVISOR_FS_OPEN_TRUNCATE,
                                         0, &file) == FR_OK) {
                unsigned n;
                supervisor_vfs_write_file(&file, captured, (unsigned)boot_output_len, &n);
                supervisor_vfs_close_file(&file);
            }
            filesystem_flush();
        }
        filesystem_set_ignore_write_protection(vfs, false);
    }
    end_instance(_exec_result.exception);
}

// ---- The code file and the wait for a key ------------------------------------------------

static void print_code_py_status_message(safe_mode_t safe_mode) {
    if (autoreload_is_enabled()) {
        write_text(NX_ERROR_TEXT(
            "Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n"));
    } else {
        write_text(NX_ERROR_TEXT("Auto-reload is off.\r\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        write_text(NX_ERROR_TEXT("Running in safe mode! Not running saved code.\r\n"));
    }
}

// Enters the request's working directory; on failure says so and stays in
// "/".
static void enter_working_directory(const char *dir) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(dir);
        nlr_pop();
    } else {
        serial_write(dir);
        write_text(NX_ERROR_TEXT(" not found.\r\n"));
        common_hal_os_chdir("/");
    }
}

static uint32_t ms_to_ticks(uint32_t ms) {
    return (uint32_t)(((uint64_t)ms * 1024 + 999) / 1000);
}

typedef enum { WAIT_ENDED_RELOAD, WAIT_ENDED_KEY, WAIT_ENDED_CTRL_D, WAIT_ENDED_INPUT_GONE } wait_end_t;

static bool input_ended;

static wait_end_t wait_for_key(safe_mode_t safe_mode, uint32_t color, uint32_t blink_count) {
    bool printed_press_any_key = false;
    bool led_active = false;
    uint32_t pattern_start = supervisor_ticks_ms32();
    const uint32_t blink_time = blink_count * BLINK_SLOT_MS;
    const uint32_t cycle = blink_time + LED_SLEEP_TIME_MS;
    wait_end_t end;
    for (;;) {
        background_callback_run_all();
        if (autoreload_ready()) {
            autoreload_reset();
            end = WAIT_ENDED_RELOAD;
            break;
        }
        if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
            end = serial_read() == CHAR_CTRL_D ? WAIT_ENDED_CTRL_D : WAIT_ENDED_KEY;
            break;
        }
        if (port_console_input_ended()) {
            end = WAIT_ENDED_INPUT_GONE;
            break;
        }
        if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
            // A console that (re)connects gets the title and the messages.
            supervisor_status_bar_update();
            serial_write(LINE_CLEAR);
            print_code_py_status_message(safe_mode);
            print_safe_mode_message(safe_mode);
            write_text(NX_ERROR_TEXT("\r\n"));
            write_text(NX_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\r\n"));
            if (safe_mode != SAFE_MODE_NONE) {
                reset_port();
            }
            printed_press_any_key = true;
        }
        printed_press_any_key = printed_press_any_key && serial_connected();

        uint32_t now = supervisor_ticks_ms32();
        uint32_t tick_diff = now - pattern_start;
        uint32_t wake = 0;
        if (tick_diff < blink_time) {
            uint32_t phase = tick_diff % BLINK_SLOT_MS;
            if (phase < BLINK_ON_MS) {
                if (!led_active) {
                    status_led_init();
                    new_status_color(color);
                }
                led_active = true;
                wake = BLINK_ON_MS - phase;
            } else {
                if (led_active) {
                    new_status_color(BLACK);
                    status_led_deinit();
                }
                led_active = false;
                wake = BLINK_SLOT_MS - phase;
            }
        } else if (tick_diff > cycle) {
            pattern_start = now;
        } else {
            if (led_active) {
                new_status_color(BLACK);
                status_led_deinit();
            }
            led_active = false;
            wake = cycle - tick_diff;
        }
        if (wake > 0) {
            port_interrupt_after_ticks(ms_to_ticks(wake));
            port_idle_until_interrupt();
        }
    }
    if (led_active) {
        new_status_color(BLACK);
        status_led_deinit();
    }
    return end;
}

// Runs the code file (not in safe mode), reports how it ended and waits
// for what comes next; returns skip_repl (run the code file again).
static bool run_code_py(safe_mode_t safe_mode) {
    bool skip_repl = false;
    bool skip_wait = false;
    uint8_t next_code_options = 0;
    uint8_t next_code_stickiness_situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    _exec_result.return_code = 0;

    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
        if (!autoreload_pending()) {
            start_instance(SAFE_MODE_NONE);
            bool found_main = false;
            if (next_code_configuration != NULL) {
                next_code_configuration->options &= (uint8_t)~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
                next_code_options = next_code_configuration->options;
                if (next_code_configuration->filename[0] != '\0') {
                    // Copied out: the program may replace the request.
                    strncpy(running_name, next_code_configuration->filename, SUPERVISOR_NEXT_CODE_NAME_MAX);
                    running_name[SUPERVISOR_NEXT_CODE_NAME_MAX] = '\0';
                    if (next_code_configuration->working_directory != NULL) {
                        enter_working_directory(next_code_configuration->working_directory);
                    }
                    const char *one[] = {running_name};
                    found_main = maybe_run_list(one, 1);
                    if (!found_main) {
                        serial_write(running_name);
                        write_text(NX_ERROR_TEXT(" not found.\r\n"));
                    }
                }
            }
            if (!found_main) {
                found_main = maybe_run_list(supported_filenames, NX_ARRAY_SIZE(supported_filenames));
                if (!found_main) {
                    found_main =
                        maybe_run_list(double_extension_filenames, NX_ARRAY_SIZE(double_extension_filenames));
                    if (found_main) {
                        write_text(NX_ERROR_TEXT("WARNING: Your code filename has two extensions\r\n"));
                    }
                }
            }
            int code = _exec_result.return_code;
            if ((code & PYEXEC_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
                write_text(NX_ERROR_TEXT("\r\nCode stopped by auto-reload. Reloading soon.\r\n"));
            } else {
                write_text(NX_ERROR_TEXT("\r\nCode done running.\r\n"));
            }
            end_instance(_exec_result.exception);
            _exec_result.return_code = code;

            if (code & PYEXEC_RELOAD) {
                next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                if (supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD) {
                    skip_repl = skip_wait = true;
                }
            } else if (code == 0) {
                next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
                if (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) {
                    skip_repl = skip_wait = true;
                }
            } else {
                next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
                if ((next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) && !(code & PYEXEC_DEEP_SLEEP)) {
                    skip_repl = skip_wait = true;
                }
            }
            if (code & PYEXEC_FORCED_EXIT) {
                skip_repl = false;
                skip_wait = true;
            }
        }
    }

    uint32_t color;
    uint32_t blinks;
    if (_exec_result.return_code == PYEXEC_UNHANDLED_EXCEPTION) {
        color = EXCEPTION_COLOR;
        blinks = EXCEPTION_BLINKS;
    } else if (safe_mode != SAFE_MODE_NONE) {
        color = SAFE_MODE_COLOR;
        blinks = SAFE_MODE_BLINKS;
    } else {
        color = ALL_DONE_COLOR;
        blinks = ALL_DONE_BLINKS;
    }
    if (!skip_wait) {
        switch (wait_for_key(safe_mode, color, blinks)) {
            case WAIT_ENDED_RELOAD:
                next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                skip_repl = true;
                break;
            case WAIT_ENDED_CTRL_D:
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = true;
                break;
            case WAIT_ENDED_KEY:
                skip_repl = false;
                break;
            case WAIT_ENDED_INPUT_GONE:
                input_ended = true;
                skip_repl = true;
                break;
        }
    }
    if (next_code_configuration != NULL && (next_code_configuration->options & next_code_stickiness_situation) == 0) {
        shared_module_supervisor_clear_next_code();
    }
    return skip_repl;
}

// ---- The REPL ----------------------------------------------------------------------------

static int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_instance(safe_mode);
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        maybe_run_list(repl_filenames, NX_ARRAY_SIZE(repl_filenames));
    }
    status_led_init();
    new_status_color(REPL_RUNNING_COLOR);
    status_led_deinit();
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = NULL;
        supervisor_status_bar_update();
    }
    pyexec_result_t result = {};
    shared_module_atexit_execute(&result);
    if (result.return_code == PYEXEC_DEEP_SLEEP) {
        exit_code = PYEXEC_DEEP_SLEEP;
    }
    // The stored report of the last code run stays.
    end_instance(NX_OBJ_SENTINEL);
    status_led_init();
    new_status_color(BLACK);
    status_led_deinit();
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    return exit_code;
}

// ---- Start-up and the loop ---------------------------------------------------------------

// The states of the loop after start-up.
typedef enum { STATE_CODE, STATE_REPL, STATE_STOPPED } run_state_t;

int supervisor_main(void) {
    instance_add_teardown(detach_from_instance);
    set_safe_mode(port_init());
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    serial_write(LINE_CLEAR);
    stack_init();
    supervisor_status_bar_init();
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_KORVANE);
    } else {
        settings_set_opener(filesystem_settings_opener);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    serial_write(LINE_CLEAR);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    run_safemode_py(get_safe_mode());
    run_boot_py(get_safe_mode());
    port_workflow_start();
    serial_init();
    supervisor_status_bar_request_update(true);

    int exit_code = PYEXEC_FORCED_EXIT;
    bool skip_repl = true;
    bool simulate_reset = true;
    run_state_t state = STATE_CODE;
    while (state != STATE_STOPPED) {
        switch (state) {
            case STATE_CODE:
                if (!(exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD))) {
                    state = exit_code != 0 ? STATE_STOPPED : STATE_REPL;
                    break;
                }
                if (!simulate_reset) {
                    write_text(NX_ERROR_TEXT("soft reboot\r\n"));
                }
                simulate_reset = false;
                if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                    skip_repl = false;
                } else {
                    skip_repl = run_code_py(get_safe_mode());
                }
                if (input_ended) {
                    state = STATE_STOPPED;
                } else if (!skip_repl) {
                    state = STATE_REPL;
                }
                // skip_repl: the code file again, after "soft reboot".
                break;
            case STATE_REPL:
                exit_code = run_repl(get_safe_mode());
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = false;
                if (exit_code == 0) {
                    break;  // a switch between the REPL modes: the REPL again
                }
                state = (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) ? STATE_CODE : STATE_STOPPED;
                break;
            case STATE_STOPPED:
                break;
        }
    }
    return 0;
}
