// The firmware on QEMU's mps2-an386: start-up, then one interpreter
// instance after another, each running the REPL on the UART (the raw REPL
// first, for the host that drives it), with the drive mounted. A session
// that ends (Ctrl-D at an empty prompt, SystemExit) ends QEMU with the
// SystemExit's code, 0 for Ctrl-D.
#include "ports/qemu_m4/qemu_m4.h"
#include "py/nxprint.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/serial.h"

int main(void) {
    safe_mode_t safe_mode = port_init();
    serial_early_init();
    serial_init();
    port_heap_init();
    stack_init();
    // The drive: the FAT image QEMU loaded (a blank one is formatted).
    filesystem_init(true, false);
    pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
    for (;;) {
        start_nx(safe_mode);
        nx_stack_fill_unused();
        int ret = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        // As after any REPL: the exit callbacks the session registered.
        pyexec_result_t result = {};
        shared_module_atexit_execute(&result);
        size_t peak_stack = nx_stack_peak_use();
        cleanup_after_vm(NX_OBJ_NULL);
        reset_port();
        if (ret & PYEXEC_FORCED_EXIT) {
            // The session's peak use of the RAM's heap region and of the
            // machine stack, on a line of its own, for the host's runner.
            char line[96];
            nx_snprintf(line, sizeof(line), "\r\n[korvane-m4 peak heap %u stack %u]\r\n",
                     (unsigned)port_heap_get_peak_use(), (unsigned)peak_stack);
            serial_write(line);
            qemu_m4_exit(ret & 0xFF);  // the code of a SystemExit, 0 for Ctrl-D
        }
    }
}
