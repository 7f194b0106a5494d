// Helpers every hardware binding shares.
#pragma once

#include "py/obj.h"

// ValueError for any use of an object after deinit().
NX_NORETURN void raise_deinited_error(void);
