// korvane: the board simulator. The firmware built for the simulated
// RAR32690 starts as the board does (port start-up, the outer allocator,
// the console) on its own machine stack, and runs a program in one fresh
// interpreter instance.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "lib/simchip/sim_chip.h"
#include "lib/simchip/sim_ram.h"
#include "lib/simchip/sim_stack.h"
#include "ports/rar32690/sim/console_front.h"
#include "ports/rar32690/sim/control.h"
#include "ports/rar32690/sim/repl_session.h"
#include "ports/rar32690/sim/usb_front.h"
#include "ports/rar32690/sim/wiring.h"
#include "ports/host/host_folder.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"

// Exit statuses of the simulator itself (the program's own are 0, 1, 130
// and its sys.exit code).
#define EXIT_USAGE (2)
#define EXIT_SAFE_MODE (3)  // started in safe mode: the program was not run
#define EXIT_HALTED (4)     // lib/simchip's halt
#define EXIT_POWER_OFF (5)
#define EXIT_TIMEOUT (124)

namespace {

struct options_t {
    const char *run = nullptr;
    bool repl = false;
    const char *boot = nullptr;
    double timeout = 0;
    const char *flash = "korvane-flash.bin";
    const char *console = "stdio";
    sim_time_mode_t time = SIM_TIME_REAL;
    bool seeded = false;
    uint64_t seed = 0;
    bool uid_given = false;
    uint8_t uid[12] = {};
    const char *control = nullptr;  // default: a socket beside the flash file
    bool debug_faults = false;
    const char *wiring = nullptr;  // the devices on the board's buses
};

options_t opts;
char **saved_argv;
int exit_status;

int usage(FILE *to, int status) {
    fprintf(to,
            "usage: korvane [options]\n"
            "       korvane --run FILE [options]\n"
            "       korvane --repl [options]\n"
            "Runs the firmware on a simulated RAR32690 VoDad board.\n"
            "  (no --run or --repl) boot the board: mount the drive (formatted and filled\n"
            "                      when missing), run boot.py and code.py from it, then\n"
            "                      wait for a key and offer the REPL, as the board does\n"
            "  --run FILE          mount the drive (the flash's FAT volume, formatted when\n"
            "                      missing) and run the host file FILE in one fresh interpreter\n"
            "                      instance with the board's modules (imports and open() use\n"
            "                      the drive); the exit status is 0, 1 (an uncaught exception),\n"
            "                      130 (KeyboardInterrupt) or the sys.exit code\n"
            "  --repl              the REPL on the console until Ctrl-D at an empty prompt\n"
            "                      (or the raw REPL's soft reboot) ends it\n"
            "  --boot FILE         run FILE first in an instance of its own, as the boot file\n"
            "                      (it may choose the USB functions)\n"
            "  --timeout S         end after S seconds of host time (status %d)\n"
            "  --flash FILE        the chip's 3 MB flash, kept in FILE across runs and resets\n"
            "                      (created erased when missing; default korvane-flash.bin)\n"
            "  --console KIND      stdio (default: this terminal, raw; Ctrl-] then q quits,\n"
            "                      r presses reset, p cycles power), pty[:LINK] (a pseudo-\n"
            "                      terminal for picocom or screen; LINK becomes a symlink to\n"
            "                      it) or unix:PATH (a Unix socket; the client is the terminal)\n"
            "  --time real|virtual real (default) or virtual time, which jumps ahead when the\n"
            "                      firmware idles with nothing else to do\n"
            "  --seed N            deterministic random numbers from seed N\n"
            "  --uid HEX           the chip's 12-byte unique serial number (24 hex digits)\n"
            "  --control unix:PATH the control socket (default: FLASH.sock beside the flash\n"
            "                      file), on which tests act on the board: pins, reset, power,\n"
            "                      time, flash faults, counters (docs/control.md); or none\n"
            "  --wiring FILE       devices on the board's buses (TOML or JSON; see README)\n"
            "  --debug-faults      a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE) ends the process\n"
            "                      for a debugger instead of resetting into safe mode\n"
            "%s"
            "  --help              this text\n"
            "Other exit statuses: %d usage or a file that cannot be used, %d started in safe\n"
            "mode (the program is not run; a key or the end of the console input ends it),\n"
            "%d halted (a fault in safe mode), %d power off.\n",
            EXIT_TIMEOUT, usb_front_help, EXIT_USAGE, EXIT_SAFE_MODE, EXIT_HALTED, EXIT_POWER_OFF);
    return status;
}

bool parse_uid(const char *hex, uint8_t out[12]) {
    if (strlen(hex) != 24) {
        return false;
    }
    for (int i = 0; i < 12; ++i) {
        unsigned v;
        if (sscanf(hex + 2 * i, "%2x", &v) != 1) {
            return false;
        }
        out[i] = (uint8_t)v;
    }
    return true;
}

// Returns -1 when the options are good, else the exit status.
int parse_options(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            return usage(stdout, 0);
        }
        if (strcmp(a, "--repl") == 0) {
            opts.repl = true;
            continue;
        }
        if (strcmp(a, "--debug-faults") == 0) {
            opts.debug_faults = true;
            continue;
        }
        int usb_args = usb_front_option(argc, argv, i);
        if (usb_args < 0) {
            return EXIT_USAGE;
        }
        if (usb_args > 0) {
            i += usb_args - 1;
            continue;
        }
        if (v == nullptr) {
            fprintf(stderr, "korvane: %s needs a value\n", a);
            return usage(stderr, EXIT_USAGE);
        }
        ++i;
        char *end = nullptr;
        if (strcmp(a, "--run") == 0) {
            opts.run = v;
        } else if (strcmp(a, "--boot") == 0) {
            opts.boot = v;
        } else if (strcmp(a, "--timeout") == 0) {
            opts.timeout = strtod(v, &end);
            if (*end != '\0' || !(opts.timeout > 0)) {
                fprintf(stderr, "korvane: bad timeout '%s'\n", v);
                return EXIT_USAGE;
            }
        } else if (strcmp(a, "--flash") == 0) {
            opts.flash = v;
        } else if (strcmp(a, "--wiring") == 0) {
            opts.wiring = v;
        } else if (strcmp(a, "--console") == 0) {
            opts.console = v;
        } else if (strcmp(a, "--control") == 0) {
            if (strcmp(v, "none") != 0 && strncmp(v, "unix:", 5) != 0) {
                fprintf(stderr, "korvane: --control is unix:PATH or none\n");
                return EXIT_USAGE;
            }
            opts.control = v;
        } else if (strcmp(a, "--time") == 0) {
            if (strcmp(v, "real") == 0) {
                opts.time = SIM_TIME_REAL;
            } else if (strcmp(v, "virtual") == 0) {
                opts.time = SIM_TIME_VIRTUAL;
            } else {
                fprintf(stderr, "korvane: --time is real or virtual\n");
                return EXIT_USAGE;
            }
        } else if (strcmp(a, "--seed") == 0) {
            opts.seed = strtoull(v, &end, 0);
            if (*end != '\0') {
                fprintf(stderr, "korvane: bad seed '%s'\n", v);
                return EXIT_USAGE;
            }
            opts.seeded = true;
        } else if (strcmp(a, "--uid") == 0) {
            if (!parse_uid(v, opts.uid)) {
                fprintf(stderr, "korvane: --uid takes 24 hex digits\n");
                return EXIT_USAGE;
            }
            opts.uid_given = true;
        } else {
            fprintf(stderr, "korvane: unknown option '%s'\n", a);
            return usage(stderr, EXIT_USAGE);
        }
    }
    if (opts.run != nullptr && opts.repl) {
        fprintf(stderr, "korvane: --run and --repl exclude each other\n");
        return usage(stderr, EXIT_USAGE);
    }
    return -1;
}

int64_t host_now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// ---- Reset, power and the time limit -------------------------------------------------------

int64_t deadline_ns = -1;

[[noreturn]] void restart(bool keep_word, uint32_t word) {
    fflush(stdout);
    control_notify_reset(!keep_word, word);
    control_export();
    console_front_export();
    usb_front_export();
    if (keep_word) {
        char text[16];
        snprintf(text, sizeof(text), "%08x", (unsigned)word);
        setenv("KORVANE_SAVED_WORD", text, 1);
    } else {
        unsetenv("KORVANE_SAVED_WORD");
    }
    if (deadline_ns >= 0) {
        char text[32];
        snprintf(text, sizeof(text), "%lld", (long long)deadline_ns);
        setenv("KORVANE_DEADLINE", text, 1);
    }
    execv("/proc/self/exe", saved_argv);
    perror("korvane: restart");
    console_front_restore();
    _exit(EXIT_POWER_OFF);
}

void on_reset(uint32_t saved_word) {
    restart(true, saved_word);
}

void on_power_cut(void) {
    sim_front_power_off("power_cut");
}

void on_halt(void) {
    fflush(stdout);
    fputs("\r\n[korvane: board halted]\r\n", stderr);
    control_notify_end("halt", "fault");
    sim_front_exit(EXIT_HALTED);
}

// ---- Faults ----------------------------------------------------------------------------------

// A crash of the firmware is the chip's hard fault: reset into safe mode
// (or halt, when it happens in safe mode). The handler runs on a stack of
// its own, since the machine stack may be what overflowed.
void on_fault_signal(int sig) {
    (void)sig;
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}

void install_fault_handlers(void) {
    static uint8_t alt_stack[64 * 1024];
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof(alt_stack);
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = on_fault_signal;
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
        sigaction(sig, &sa, nullptr);
    }
}

void *watchdog(void *) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);  // the firmware's signals are not this thread's
    for (;;) {
        int64_t left = deadline_ns - host_now_ns();
        if (left <= 0) {
            fprintf(stderr, "\r\n[korvane: time limit reached]\r\n");
            sim_front_exit(EXIT_TIMEOUT);
        }
        struct timespec ts = {(time_t)(left / 1000000000), (long)(left % 1000000000)};
        nanosleep(&ts, nullptr);
    }
}

// ---- The firmware run -------------------------------------------------------------------------

int report_exception(nx_obj_t exc) {
    if (nx_obj_exception_match(exc, &nx_type_SystemExit)) {
        nx_obj_t value = nx_obj_exception_get_value(exc);
        if (value == nx_const_none) {
            return 0;
        }
        if (nx_obj_is_small_int(value) || nx_obj_is_exact_type(value, &nx_type_int)) {
            return (int)nx_obj_get_int_truncated(value);
        }
        nx_obj_print_helper(&nx_plat_print, value, PRINT_STR);
        nx_print_str(&nx_plat_print, "\n");
        return 1;
    }
    nx_obj_print_exception(&nx_plat_print, exc);
    return nx_obj_exception_match(exc, &nx_type_KeyboardInterrupt) ? 130 : 1;
}

void run_program(const char *path) {
    char *buf;
    size_t len, alloc;
    if (!host_folder_read_file(path, false, &buf, &len, &alloc)) {
        fprintf(stderr, "korvane: can't open file '%s': %s\n", path, strerror(errno ? errno : ENOENT));
        exit_status = EXIT_USAGE;
        return;
    }
    nx_lexer_t *lex = nx_lexer_new_from_str_len(qstr_from_str(path), buf, len, alloc);
    qstr source_name = lex->source_name;
    nx_obj_dict_store(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), NX_OBJ_NEW_QSTR(NX_QSTR___file__),
                      NX_OBJ_NEW_QSTR(source_name));
    nx_parse_tree_t tree = nx_parse(lex, NX_PARSE_FILE_INPUT);
    nx_obj_t fun = nx_compile(&tree, source_name, false);
    nx_hal_set_interrupt_char(3);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_call_function_0(fun);
        nx_hal_set_interrupt_char(-1);
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
    } else {
        nx_hal_set_interrupt_char(-1);
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        nlr_jump(nlr.ret_val);
    }
}

// Until the run loop exists: a safe-mode request in the saved word (a
// fault, or on_next_reset(SAFE_MODE)) is taken once, as start-up does, and
// the program is not run; the board waits for a key or the end of input.
bool start_in_safe_mode(void) {
    uint32_t word = port_get_saved_word();
    safe_mode_t reason = (safe_mode_t)((word >> 8) & 0xFF);
    if ((word & SAFE_MODE_DATA_GUARD_MASK) != SAFE_MODE_DATA_GUARD || reason == SAFE_MODE_NONE) {
        return false;
    }
    port_set_saved_word(SAFE_MODE_DATA_GUARD);
    set_safe_mode(reason);
    char text[96];
    snprintf(text, sizeof(text), "\r\n[korvane: safe mode, reason %d: the program is not run]\r\n", (int)reason);
    serial_write(text);
    while (serial_bytes_available() == 0 && !console_front_rx_ended()) {
        background_callback_run_all();
        sim_idle_hold_clock(true);
        port_idle_until_interrupt();
        sim_idle_hold_clock(false);
    }
    exit_status = EXIT_SAFE_MODE;
    return true;
}

// The boot file's instance, before USB starts.
void run_boot_file(safe_mode_t safe_mode) {
    start_nx(safe_mode);
    nlr_buf_t nlr;
    nx_obj_t uncaught = NX_OBJ_NULL;
    if (nlr_push(&nlr) == 0) {
        run_program(opts.boot);
        nlr_pop();
    } else {
        uncaught = (nx_obj_t)nlr.ret_val;
        report_exception(uncaught);
    }
    cleanup_after_vm(uncaught);
    reset_port();
}

}  // namespace

void port_workflow_start(void) {
    usb_front_start();
}

namespace {

void firmware_main(void *) {
    if (opts.run == nullptr && !opts.repl) {
        exit_status = supervisor_main();
        return;
    }
    safe_mode_t safe_mode = port_init();
    port_heap_init();
    stack_init();
    serial_early_init();
    serial_init();
    if (start_in_safe_mode()) {
        return;
    }
    // The drive, as the board's start-up mounts it (formatted when missing,
    // except in safe mode).
    if (!filesystem_init(safe_mode == SAFE_MODE_NONE, false)) {
        fprintf(stderr, "korvane: no drive in the flash\n");
    } else {
        settings_set_opener(filesystem_settings_opener);
    }
    if (opts.boot != nullptr) {
        run_boot_file(safe_mode);
    }
    usb_front_start();

    if (opts.repl) {
        exit_status = sim_run_repl(safe_mode);
        reset_port();
        return;
    }
    start_nx_options_t options = {};
    options.read_settings = true;
    start_nx(safe_mode, &options);
    nx_obj_t uncaught = NX_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_list_append(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_sys_argv_obj)), nx_obj_new_str_from_cstr(opts.run));
        run_program(opts.run);
        nlr_pop();
    } else {
        uncaught = (nx_obj_t)nlr.ret_val;
        exit_status = report_exception(uncaught);
    }
    cleanup_after_vm(uncaught);
    reset_port();
}

}  // namespace

void sim_front_exit(int status) {
    fflush(stdout);
    control_notify_end("exit", "program");
    console_front_restore();
    _exit(status);
}

void sim_front_power_off(const char *cause) {
    fflush(stdout);
    fprintf(stderr, "\r\n[korvane: power off (%s)]\r\n", cause);
    control_notify_end("power_off", cause);
    console_front_restore();
    _exit(EXIT_POWER_OFF);
}

void sim_front_reset(bool power_cycle) {
    restart(!power_cycle, power_cycle ? 0 : port_get_saved_word());
}

int main(int argc, char **argv) {
    saved_argv = argv;
    // A reset from inside a signal handler leaves its signal blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int bad = parse_options(argc, argv);
    if (bad >= 0) {
        return bad;
    }
    sim_clock_set_mode(opts.time);
    sim_chip_power_on();
    if (opts.seeded) {
        sim_trng_seed(opts.seed);
    }
    if (opts.uid_given) {
        sim_set_uid(opts.uid);
    }
    if (opts.wiring != nullptr) {
        char why[400];
        if (!wiring_load(opts.wiring, why, sizeof(why))) {
            fprintf(stderr, "korvane: wiring: %s\n", why);
            return EXIT_USAGE;
        }
    }
    if (!sim_flash_open(opts.flash)) {
        fprintf(stderr, "korvane: flash file '%s': %s\n", opts.flash, strerror(errno));
        return EXIT_USAGE;
    }
    sim_flash_set_power_cut_handler(on_power_cut);
    sim_set_reset_handler(on_reset);
    sim_set_halt_handler(on_halt);
    if (!opts.debug_faults) {
        install_fault_handlers();
    }

    // A reset carries the saved word; power-on starts without one.
    const char *word = getenv("KORVANE_SAVED_WORD");
    port_set_saved_word(word != nullptr ? (uint32_t)strtoul(word, nullptr, 16) : 0);
    unsetenv("KORVANE_SAVED_WORD");

    if (!console_front_open(opts.console) || !usb_front_open()) {
        return EXIT_USAGE;
    }
    if (opts.control == nullptr || strcmp(opts.control, "none") != 0) {
        char path[4200];
        if (opts.control != nullptr) {
            snprintf(path, sizeof(path), "%s", opts.control + 5);
        } else {
            snprintf(path, sizeof(path), "%s.sock", opts.flash);
        }
        // A socket given outright must work; the default one is a
        // convenience, and a simulator without it still runs.
        if (!control_open(path) && opts.control != nullptr) {
            return EXIT_USAGE;
        }
    }
    control_attach_chip();
    const char *deadline = getenv("KORVANE_DEADLINE");
    if (deadline != nullptr) {
        deadline_ns = strtoll(deadline, nullptr, 10);
    } else if (opts.timeout > 0) {
        deadline_ns = host_now_ns() + (int64_t)(opts.timeout * 1e9);
    }
    if (deadline_ns >= 0) {
        pthread_t t;
        pthread_create(&t, nullptr, watchdog, nullptr);
        pthread_detach(t);
    }

    sim_call_on_stack(port_stack_get_top(), port_stack_get_limit(), firmware_main, nullptr);
    sim_front_exit(exit_status);
}
