// The REPL session of korvane --repl (see repl_session.h).
#include "ports/rar32690/sim/repl_session.h"

#include "shared/runtime/pyexec.h"
#include "supervisor/shared/instance.h"

int sim_run_repl(safe_mode_t safe_mode) {
    for (;;) {
        start_nx(safe_mode);
        int code = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        cleanup_after_vm(NX_OBJ_SENTINEL);
        if (code != 0) {
            return code & 0xFF;
        }
    }
}
