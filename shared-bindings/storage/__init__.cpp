// The storage module: mounting filesystems, write access and the drive's
// USB switch.
#include "shared-bindings/storage/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"

static nx_obj_t storage_mount(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_filesystem, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
        {NX_QSTR_mount_path, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
        {NX_QSTR_readonly, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args, pos, kw, NX_ARRAY_SIZE(allowed), allowed, vals);
    nx_obj_t vfs = nx_arg_validate_type(vals[ARG_filesystem].u_obj, &nx_fat_vfs_type, NX_QSTR_filesystem);
    const char *path = nx_vfs_path_text(vals[ARG_mount_path].u_obj, NULL);
    common_hal_storage_mount(vfs, path, vals[ARG_readonly].u_bool);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

static nx_obj_t storage_umount(nx_obj_t mnt_in) {
    if (nx_obj_is_qstr(mnt_in) || nx_obj_is_exact_type(mnt_in, &nx_type_str)) {
        common_hal_storage_umount_path(nx_vfs_path_text(mnt_in, NULL));
    } else {
        common_hal_storage_umount_object(mnt_in);
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

static nx_obj_t storage_remount(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_mount_path, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
        {NX_QSTR_readonly, NX_ARG_BOOL, {.u_bool = false}},
        {NX_QSTR_disable_concurrent_write_protection, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args, pos, kw, NX_ARRAY_SIZE(allowed), allowed, vals);
    common_hal_storage_remount(nx_vfs_path_text(vals[ARG_mount_path].u_obj, NULL), vals[ARG_readonly].u_bool,
                               vals[ARG_disable_concurrent_write_protection].u_bool);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

static nx_obj_t storage_getmount(nx_obj_t path) {
    return common_hal_storage_getmount(nx_vfs_path_text(path, NULL));
}
static NX_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

static nx_obj_t storage_map_file(nx_obj_t file) {
    (void)file;
    nx_raise_NotImplementedError(NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_1(storage_map_file_obj, storage_map_file);

static nx_obj_t storage_erase_filesystem(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_extended };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_extended, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args, pos, kw, NX_ARRAY_SIZE(allowed), allowed, vals);
    if (nx_obj_is_true(vals[ARG_extended].u_obj)) {
        nx_raise_NotImplementedError_varg(NX_ERROR_TEXT("%q=%q"), (unsigned)NX_QSTR_extended,
                                          (unsigned)NX_QSTR_True);
    }
    common_hal_storage_erase_filesystem(false);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

static nx_obj_t storage_disable_usb_drive(void) {
    if (!common_hal_storage_disable_usb_drive()) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("Cannot change USB devices now"));
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

static nx_obj_t storage_unsafe_disable_usb_drive(void) {
    common_hal_storage_unsafe_disable_usb_drive();
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(storage_unsafe_disable_usb_drive_obj, storage_unsafe_disable_usb_drive);

static nx_obj_t storage_enable_usb_drive(void) {
    if (!common_hal_storage_enable_usb_drive()) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("Cannot change USB devices now"));
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

static const nx_rom_map_elem_t storage_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_storage)},
    {NX_ROM_QSTR(NX_QSTR_mount), NX_ROM_PTR(&storage_mount_obj)},
    {NX_ROM_QSTR(NX_QSTR_umount), NX_ROM_PTR(&storage_umount_obj)},
    {NX_ROM_QSTR(NX_QSTR_remount), NX_ROM_PTR(&storage_remount_obj)},
    {NX_ROM_QSTR(NX_QSTR_getmount), NX_ROM_PTR(&storage_getmount_obj)},
    {NX_ROM_QSTR(NX_QSTR_map_file), NX_ROM_PTR(&storage_map_file_obj)},
    {NX_ROM_QSTR(NX_QSTR_erase_filesystem), NX_ROM_PTR(&storage_erase_filesystem_obj)},
    {NX_ROM_QSTR(NX_QSTR_disable_usb_drive), NX_ROM_PTR(&storage_disable_usb_drive_obj)},
    {NX_ROM_QSTR(NX_QSTR_enable_usb_drive), NX_ROM_PTR(&storage_enable_usb_drive_obj)},
    {NX_ROM_QSTR(NX_QSTR_unsafe_disable_usb_drive), NX_ROM_PTR(&storage_unsafe_disable_usb_drive_obj)},
    {NX_ROM_QSTR(NX_QSTR_VfsFat), NX_ROM_PTR(&nx_fat_vfs_type)},
};
static NX_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

const nx_obj_module_t nx_module_storage = {{&nx_type_module}, (nx_obj_dict_t *)&storage_module_globals};
NX_REGISTER_MODULE(builtin, 20, storage, nx_module_storage);
