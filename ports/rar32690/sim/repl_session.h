// korvane --repl: the REPL on the simulated console until it ends.
#pragma once

#include "supervisor/shared/safe_mode.h"

// Runs the REPL, each run in a fresh interpreter instance; a switch between
// the friendly and the raw REPL starts the other in a new instance. Returns
// the low byte of the code that ended it (0 for Ctrl-D or the raw REPL's
// soft reboot, the sys.exit code).
int sim_run_repl(safe_mode_t safe_mode);
