// The sys module.
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"

static const NX_DEFINE_STR_OBJ(sys_version_obj, "3.4.0; Korvane " NX_FIRMWARE_VERSION " on " __DATE__);

// The 3 after the type is the item count and must match the number of initialisers that follow.
static const nx_obj_tuple_t sys_version_info_obj = {{&nx_type_tuple}, 3, {NX_ROM_INT(3), NX_ROM_INT(4), NX_ROM_INT(0)}};

// Four items: the three firmware version numbers, then the string "final". This is the value of
// sys.implementation.version, separate from the language version in sys.version_info.
static const nx_obj_tuple_t sys_impl_version_obj = {
    {&nx_type_tuple},
    4,
    {NX_ROM_INT(NX_FIRMWARE_VERSION_MAJOR), NX_ROM_INT(NX_FIRMWARE_VERSION_MINOR), NX_ROM_INT(NX_FIRMWARE_VERSION_MICRO),
     NX_ROM_QSTR(NX_QSTR_final)}};
static const NX_DEFINE_STR_OBJ(sys_impl_machine_obj, "RAR32690 VoDad with rar32690");

// Names pair with the items of sys_implementation_obj by position, so both lists must keep the
// same order and length: the second name, version, goes with the second item,
// sys_impl_version_obj.
static const qstr sys_impl_fields[] = {NX_QSTR_name, NX_QSTR_version, NX_QSTR__machine, NX_QSTR__nxb, NX_QSTR__build};
// An attribute tuple: the items, then the word pointing to the field names.
static const struct {
    nx_obj_base_t base;
    // Must equal the size of items, since the pointer to the names comes straight after the last
    // item.
    size_t len;
    nx_obj_t items[5];
    const qstr *fields;
} sys_implementation_obj = {{&nx_type_attrtuple},
                            5,
                            {NX_ROM_QSTR(NX_QSTR_korvane), NX_ROM_PTR(&sys_impl_version_obj),
                             NX_ROM_PTR(&sys_impl_machine_obj), NX_ROM_INT(774), NX_ROM_QSTR(NX_QSTR_zez32690uvade)},
                            sys_impl_fields};

// sys.maxsize: 2**31 - 1, a big-integer constant.
static const mpz_dig_t sys_maxsize_digits[MPZ_NUM_DIG_FOR_INT] = {0x7fffffff};
static const nx_obj_int_t sys_maxsize_obj = {{&nx_type_int}, {0, 1, MPZ_NUM_DIG_FOR_INT, 1, (mpz_dig_t *)sys_maxsize_digits}};

// Exits by raising SystemExit, so callers further up can still catch it or run their finally
// blocks. The optional argument becomes the exception's argument unchanged. nlr_raise does not
// return, which is why args[0] is never read when no argument was given.
static nx_obj_t sys_exit(size_t n_args, const nx_obj_t *args) {
    if (n_args == 0) {
        nlr_raise(nx_obj_new_exception(&nx_type_SystemExit));
    }
    nlr_raise(nx_obj_new_exception_arg1(&nx_type_SystemExit, args[0]));
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// Holds just the fixed attributes. path, argv and modules are absent because their values live in
// interpreter state and are reached through nx_module_sys_attr.
static const nx_rom_map_elem_t sys_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_sys)},
    {NX_ROM_QSTR(NX_QSTR_version), NX_ROM_PTR(&sys_version_obj)},
    {NX_ROM_QSTR(NX_QSTR_version_info), NX_ROM_PTR(&sys_version_info_obj)},
    {NX_ROM_QSTR(NX_QSTR_implementation), NX_ROM_PTR(&sys_implementation_obj)},
    {NX_ROM_QSTR(NX_QSTR_byteorder), NX_ROM_QSTR(NX_QSTR_little)},
    {NX_ROM_QSTR(NX_QSTR_maxsize), NX_ROM_PTR(&sys_maxsize_obj)},
    {NX_ROM_QSTR(NX_QSTR_exit), NX_ROM_PTR(&sys_exit_obj)},
    {NX_ROM_QSTR(NX_QSTR_stdin), NX_ROM_PTR(&nx_sys_stdin_obj)},
    {NX_ROM_QSTR(NX_QSTR_stdout), NX_ROM_PTR(&nx_sys_stdout_obj)},
    {NX_ROM_QSTR(NX_QSTR_stderr), NX_ROM_PTR(&nx_sys_stderr_obj)},
};
static NX_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

const nx_obj_module_t nx_module_sys = {{&nx_type_module}, (nx_obj_dict_t *)&sys_module_globals};
NX_REGISTER_MODULE(builtin, 23, sys, nx_module_sys);

// Attributes of sys that live in the interpreter state: the mutable ones
// (path) and the per-instance objects (argv, modules).
static const uint16_t sys_mutable_keys[] = {NX_QSTR_path, 0};

void nx_module_sys_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    (void)self_in;
    if (dest[0] == NX_OBJ_NULL) {
        if (attr == NX_QSTR_argv) {
            dest[0] = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_sys_argv_obj));
            return;
        }
        if (attr == NX_QSTR_modules) {
            dest[0] = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_loaded_modules_dict));
            return;
        }
    }
    nx_module_generic_attr(attr, dest, sys_mutable_keys, NX_STATE_VM(sys_mutable));
}
