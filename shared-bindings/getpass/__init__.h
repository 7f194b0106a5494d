// The getpass module: a line read from the console without echo.
#pragma once

#include "py/obj.h"

// Prints prompt (to print, or to the console when print is NULL), then
// reads console characters without echo up to a carriage return and
// returns them as a str (UnicodeError when they are not UTF-8). Ctrl-C
// raises KeyboardInterrupt; Ctrl-D or the end of the input (on the PC) on
// an empty line raises EOFError, the end of the input after some text ends
// the line; backspace and DEL remove the last byte; other control
// characters are ignored.
nx_obj_t shared_module_getpass_getpass(nx_obj_t prompt, const nx_print_t *print);
