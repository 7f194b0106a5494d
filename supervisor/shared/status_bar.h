// The status bar: the terminal title, showing what runs ("code.py", "REPL",
// "Done" or the last error) and the version, written to the console unless
// a program switched it off (supervisor.status_bar.console).
#pragma once

#include <stdbool.h>

void supervisor_status_bar_init(void);
// Writes the title now (or, while suspended, once resumed).
void supervisor_status_bar_update(void);
// Queues a write for the background work; force_dirty makes it happen.
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
void supervisor_status_bar_clear(void);

// What the title shows of the run: the run loop's part.
void supervisor_execution_status(void);
