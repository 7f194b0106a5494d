// A failed internal check stops the system: report it, then safe mode.
#include "py/nxprint.h"
#include "supervisor/shared/safe_mode.h"

void nx_assert_fail(const char *expr, const char *file, int line) {
    nx_printf(&nx_plat_print, "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}
