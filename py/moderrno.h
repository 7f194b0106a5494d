// Error numbers: the values the system reports in OSError, their names
// (the errno module's errorcode table) and the texts OSError prints.
#pragma once

#include "py/obj.h"

#define NX_EPERM (1)
#define NX_ENOENT (2)
#define NX_EIO (5)
#define NX_EBADF (9)
#define NX_EAGAIN (11)
#define NX_ENOMEM (12)
#define NX_EACCES (13)
#define NX_EBUSY (16)
#define NX_EEXIST (17)
#define NX_ENODEV (19)
#define NX_EISDIR (21)
#define NX_EINVAL (22)
#define NX_ENOSPC (28)
#define NX_EROFS (30)
#define NX_EOPNOTSUPP (95)
#define NX_EADDRINUSE (112)
#define NX_ECONNABORTED (113)
#define NX_ECONNRESET (104)
#define NX_ENOBUFS (105)
#define NX_ENOTCONN (128)
#define NX_ETIMEDOUT (116)
#define NX_ECONNREFUSED (111)
#define NX_EHOSTUNREACH (118)
#define NX_EALREADY (120)
#define NX_EINPROGRESS (119)

// Number -> name pairs (small int -> qstr), in the errno module's order.
extern const nx_rom_map_elem_t nx_errno_errorcode_table[25];
// The errorcode dict of the errno module, over the table above.
extern const nx_obj_dict_t nx_errno_errorcode_dict;

// The name of an error number (NX_QSTR_EPERM, ...), or 0 when it has none.
qstr nx_errno_to_str(nx_obj_t errno_val);

// The text OSError prints for errno_val: a descriptive text expanded into
// buf (len bytes) when it has one and it fits, else the errno's name, else
// NULL (not a small int, or unknown). Never raises.
const char *nx_common_errno_to_str(nx_obj_t errno_val, char *buf, size_t len);
