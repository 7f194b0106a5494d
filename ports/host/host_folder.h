// A host folder playing the drive for the PC programs (nimbex, and korvane
// until the drive exists): firmware paths, relative and absolute alike,
// resolve against it. Paths are opened relative to a descriptor of the
// folder, so no host path is built in a buffer on the board's small machine
// stack.
#pragma once

#include <stddef.h>

#include "py/nxhal.h"

// Makes dir the folder (the current folder until then); false, and
// unchanged, when dir cannot be opened as a folder.
bool host_folder_set(const char *dir);

// What a firmware path names in the folder.
nx_import_stat_t host_folder_stat(const char *path);

// Reads a whole host file into an unscanned heap block: a firmware path in
// the folder, or (in_folder false) a host path as given. False when it
// cannot be read; nothing raises while the host file is open.
bool host_folder_read_file(const char *path, bool in_folder, char **buf_out, size_t *len_out, size_t *alloc_out);

// A reader over a firmware file of the folder; OSError ENOENT when it cannot
// be read.
void host_folder_new_reader(struct _nx_reader_t *reader, qstr filename);
