// The firmware on QEMU's mps2-an386: start-up, then one interpreter
// instance after another, each running the REPL on the UART (the raw REPL
// first, for the host that drives it). Ctrl-D at an empty prompt ends
// QEMU with status 0.
#include "ports/qemu_m4/qemu_m4.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/serial.h"

int main(void) {
    safe_mode_t safe_mode = port_init();
    serial_early_init();
    serial_init();
    port_heap_init();
    stack_init();
    pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
    for (;;) {
        start_nx(safe_mode);
        int ret = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        cleanup_after_vm(NX_OBJ_NULL);
        reset_port();
        if (ret & PYEXEC_FORCED_EXIT) {
            qemu_m4_exit(0);
        }
    }
}
