// The board module: the board's names for its pins.
#pragma once

#include "py/obj.h"

// The board's table (__name__, board_id, the pins, then their aliases).
extern const nx_obj_dict_t board_module_globals;
