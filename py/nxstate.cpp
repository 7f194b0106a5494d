// The interpreter state record.
#include "py/nxstate.h"

nx_state_ctx_t nx_state_ctx;
