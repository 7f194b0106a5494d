// The warnings module: warn, and the one filter that decides what warn
// does (the warnings_action of the interpreter state).
#pragma once

#include "py/obj.h"

// Prints "Category: message" on the console, raises category(message) or
// does nothing, as the current action says. category is Warning or a
// subclass of it.
void common_hal_warnings_warn(nx_obj_t message, nx_obj_t category);
// Sets the action: "error", "ignore" or "always"; any other text raises
// ValueError.
void common_hal_warnings_simplefilter(nx_obj_t action);
