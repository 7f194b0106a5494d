// The board simulator's own services for the firmware side of the program.
#pragma once

#include <stddef.h>

// Folder that module paths (and the drive root "/") resolve against.
void sim_front_set_base_dir(const char *dir);
// Reads a whole host file into an unscanned heap block.
bool sim_front_read_file(const char *path, char **buf_out, size_t *len_out, size_t *alloc_out);
