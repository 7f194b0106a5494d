// Error numbers, their names, the texts OSError prints and the errno module.
#include "py/moderrno.h"

#include "py/objmodule.h"
#include "supervisor/shared/translate/translate.h"

// Turns error numbers into names and readable messages. One constant table pairs numbers with
// names and serves both the errorcode dict and the name lookup; a second, shorter one holds
// compressed messages. The message lookup tries the second table first and falls back to the name
// lookup, so a number without a message still prints as its name.
#define ERRNO_ENTRY(name) {NX_ROM_INT(NX_##name), NX_ROM_QSTR(NX_QSTR_##name)}

// The declared size must agree with the extern in the header, so a new entry means changing both.
const nx_rom_map_elem_t nx_errno_errorcode_table[25] = {
    ERRNO_ENTRY(EPERM),        ERRNO_ENTRY(ENOENT),       ERRNO_ENTRY(EIO),          ERRNO_ENTRY(EBADF),
    ERRNO_ENTRY(EAGAIN),       ERRNO_ENTRY(ENOMEM),       ERRNO_ENTRY(EACCES),       ERRNO_ENTRY(EBUSY),
    ERRNO_ENTRY(EEXIST),       ERRNO_ENTRY(ENODEV),       ERRNO_ENTRY(EISDIR),       ERRNO_ENTRY(EINVAL),
    ERRNO_ENTRY(ENOSPC),       ERRNO_ENTRY(EROFS),        ERRNO_ENTRY(EOPNOTSUPP),   ERRNO_ENTRY(EADDRINUSE),
    ERRNO_ENTRY(ECONNABORTED), ERRNO_ENTRY(ECONNRESET),   ERRNO_ENTRY(ENOBUFS),      ERRNO_ENTRY(ENOTCONN),
    ERRNO_ENTRY(ETIMEDOUT),    ERRNO_ENTRY(ECONNREFUSED), ERRNO_ENTRY(EHOSTUNREACH), ERRNO_ENTRY(EALREADY),
    ERRNO_ENTRY(EINPROGRESS),
};

NX_DEFINE_CONST_DICT(nx_errno_errorcode_dict, nx_errno_errorcode_table);

qstr nx_errno_to_str(nx_obj_t errno_val) {
    // A plain scan: the table is short and a scan cannot raise.
    for (size_t i = 0; i < NX_ARRAY_SIZE(nx_errno_errorcode_table); i++) {
        // Small ints are held in the object word itself, so comparing words compares the numbers.
        if (nx_errno_errorcode_table[i].key == errno_val) {
            return NX_OBJ_QSTR_VALUE(nx_errno_errorcode_table[i].value);
        }
    }
    return 0;
}

typedef struct _errno_text_t {
    // One byte is enough for the error numbers listed here; one above 255 would not fit.
    uint8_t errno_;
    const struct compressed_string *text;
} errno_text_t;

static const errno_text_t errno_texts[] = {
    {NX_EPERM, NX_ERROR_TEXT("Operation not permitted")},
    {NX_ENOENT, NX_ERROR_TEXT("No such file/directory")},
    {NX_EIO, NX_ERROR_TEXT("Input/output error")},
    {NX_EACCES, NX_ERROR_TEXT("Permission denied")},
    {NX_EEXIST, NX_ERROR_TEXT("File exists")},
    {NX_ENODEV, NX_ERROR_TEXT("No such device")},
    {NX_EINVAL, NX_ERROR_TEXT("Invalid argument")},
    {NX_ENOSPC, NX_ERROR_TEXT("No space left on device")},
    {NX_EROFS, NX_ERROR_TEXT("Read-only filesystem")},
};

const char *nx_common_errno_to_str(nx_obj_t errno_val, char *buf, size_t len) {
    if (!nx_obj_is_small_int(errno_val)) {
        return NULL;
    }
    nx_int_t e = NX_OBJ_SMALL_INT_VALUE(errno_val);
    for (size_t i = 0; i < NX_ARRAY_SIZE(errno_texts); i++) {
        if (errno_texts[i].errno_ == e) {
            if (buf != NULL && decompress_length(errno_texts[i].text) <= len) {
                return decompress(errno_texts[i].text, buf);
            }
            break;
        }
    }
    qstr name = nx_errno_to_str(errno_val);
    return name == 0 ? NULL : qstr_str(name);
}

// ---- The errno module -------------------------------------------------------------------

#define ERRNO_CONST(name) {NX_ROM_QSTR(NX_QSTR_##name), NX_ROM_INT(NX_##name)}
static const nx_rom_map_elem_t errno_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_errno)},
    {NX_ROM_QSTR(NX_QSTR_errorcode), NX_ROM_PTR(&nx_errno_errorcode_dict)},
    ERRNO_CONST(EPERM), ERRNO_CONST(ENOENT), ERRNO_CONST(EIO), ERRNO_CONST(EBADF), ERRNO_CONST(EAGAIN),
    ERRNO_CONST(ENOMEM), ERRNO_CONST(EACCES), ERRNO_CONST(EBUSY), ERRNO_CONST(EEXIST), ERRNO_CONST(ENODEV),
    ERRNO_CONST(EISDIR), ERRNO_CONST(EINVAL), ERRNO_CONST(ENOSPC), ERRNO_CONST(EROFS), ERRNO_CONST(EOPNOTSUPP),
    ERRNO_CONST(EADDRINUSE), ERRNO_CONST(ECONNABORTED), ERRNO_CONST(ECONNRESET), ERRNO_CONST(ENOBUFS),
    ERRNO_CONST(ENOTCONN), ERRNO_CONST(ETIMEDOUT), ERRNO_CONST(ECONNREFUSED), ERRNO_CONST(EHOSTUNREACH),
    ERRNO_CONST(EALREADY), ERRNO_CONST(EINPROGRESS),
};
static NX_DEFINE_CONST_DICT(errno_module_globals, errno_module_globals_table);

const nx_obj_module_t nx_module_errno = {{&nx_type_module}, (nx_obj_dict_t *)&errno_module_globals};
NX_REGISTER_MODULE(extensible, 3, errno, nx_module_errno);
