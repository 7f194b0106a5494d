// The os module: the filesystem's paths, the environment and random bytes.
#include "shared-bindings/os/__init__.h"

#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

static const char *path_arg(nx_obj_t path) {
    return nx_vfs_path_text(path, NULL);
}

static const NX_DEFINE_STR_OBJ(os_uname_sysname_obj, "Korvane");
static const NX_DEFINE_STR_OBJ(os_uname_nodename_obj, "rar32690");
static const NX_DEFINE_STR_OBJ(os_uname_release_obj, NX_FIRMWARE_VERSION);
static const NX_DEFINE_STR_OBJ(os_uname_version_obj, NX_FIRMWARE_VERSION " on " __DATE__);
static const NX_DEFINE_STR_OBJ(os_uname_machine_obj, "RAR32690 VoDad with rar32690");
static const qstr os_uname_fields[] = {NX_QSTR_sysname, NX_QSTR_nodename, NX_QSTR_release, NX_QSTR_version,
                                       NX_QSTR_machine};
static const struct {
    nx_obj_base_t base;
    size_t len;
    nx_obj_t items[5];
    const qstr *fields;
} os_uname_info_obj = {{&nx_type_attrtuple},
                       5,
                       {NX_ROM_PTR(&os_uname_sysname_obj), NX_ROM_PTR(&os_uname_nodename_obj),
                        NX_ROM_PTR(&os_uname_release_obj), NX_ROM_PTR(&os_uname_version_obj),
                        NX_ROM_PTR(&os_uname_machine_obj)},
                       os_uname_fields};

static nx_obj_t os_uname(void) {
    return NX_OBJ_FROM_PTR(&os_uname_info_obj);
}
static NX_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

static nx_obj_t os_chdir(nx_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static nx_obj_t os_getcwd(void) {
    return common_hal_os_getcwd();
}
static NX_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

static nx_obj_t os_getenv(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_key, ARG_default };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_key, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
        {NX_QSTR_default, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args, pos, kw, NX_ARRAY_SIZE(allowed), allowed, vals);
    return common_hal_os_getenv(nx_obj_str_get_str(vals[ARG_key].u_obj), vals[ARG_default].u_obj);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

static nx_obj_t os_listdir(size_t n_args, const nx_obj_t *args) {
    if (n_args == 1) {
        return common_hal_os_listdir(path_arg(args[0]));
    }
    return common_hal_os_listdir("");
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static nx_obj_t os_mkdir(nx_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

static nx_obj_t os_remove(nx_obj_t path) {
    common_hal_os_remove(path_arg(path));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static nx_obj_t os_rename(nx_obj_t old_path, nx_obj_t new_path) {
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static nx_obj_t os_rmdir(nx_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static nx_obj_t os_stat(nx_obj_t path) {
    return common_hal_os_stat(path_arg(path));
}
static NX_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static nx_obj_t os_statvfs(nx_obj_t path) {
    return common_hal_os_statvfs(path_arg(path));
}
static NX_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static nx_obj_t os_utime(nx_obj_t path, nx_obj_t times) {
    common_hal_os_utime(path_arg(path), times);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

static nx_obj_t os_sync(void) {
    common_hal_os_sync();
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static nx_obj_t os_urandom(nx_obj_t size_in) {
    nx_int_t size = nx_arg_validate_int_min(nx_obj_get_int(size_in), 0, NX_QSTR_size);
    nx_obj_t result = nx_obj_new_bytes_of_zeros((size_t)size);
    size_t len;
    const char *data = nx_obj_str_get_data(result, &len);
    if (!common_hal_os_urandom((uint8_t *)data, len)) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("No hardware random available"));
    }
    return result;
}
static NX_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

static const nx_rom_map_elem_t os_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_os)},
    {NX_ROM_QSTR(NX_QSTR_uname), NX_ROM_PTR(&os_uname_obj)},
    {NX_ROM_QSTR(NX_QSTR_chdir), NX_ROM_PTR(&os_chdir_obj)},
    {NX_ROM_QSTR(NX_QSTR_getcwd), NX_ROM_PTR(&os_getcwd_obj)},
    {NX_ROM_QSTR(NX_QSTR_getenv), NX_ROM_PTR(&os_getenv_obj)},
    {NX_ROM_QSTR(NX_QSTR_listdir), NX_ROM_PTR(&os_listdir_obj)},
    {NX_ROM_QSTR(NX_QSTR_mkdir), NX_ROM_PTR(&os_mkdir_obj)},
    {NX_ROM_QSTR(NX_QSTR_remove), NX_ROM_PTR(&os_remove_obj)},
    {NX_ROM_QSTR(NX_QSTR_rename), NX_ROM_PTR(&os_rename_obj)},
    {NX_ROM_QSTR(NX_QSTR_rmdir), NX_ROM_PTR(&os_rmdir_obj)},
    {NX_ROM_QSTR(NX_QSTR_stat), NX_ROM_PTR(&os_stat_obj)},
    {NX_ROM_QSTR(NX_QSTR_statvfs), NX_ROM_PTR(&os_statvfs_obj)},
    {NX_ROM_QSTR(NX_QSTR_unlink), NX_ROM_PTR(&os_remove_obj)},
    {NX_ROM_QSTR(NX_QSTR_utime), NX_ROM_PTR(&os_utime_obj)},
    {NX_ROM_QSTR(NX_QSTR_sync), NX_ROM_PTR(&os_sync_obj)},
    {NX_ROM_QSTR(NX_QSTR_urandom), NX_ROM_PTR(&os_urandom_obj)},
    {NX_ROM_QSTR(NX_QSTR_sep), NX_ROM_QSTR(NX_QSTR__slash_)},
};
static NX_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

const nx_obj_module_t nx_module_os = {{&nx_type_module}, (nx_obj_dict_t *)&os_module_globals};
NX_REGISTER_MODULE(builtin, 16, os, nx_module_os);
