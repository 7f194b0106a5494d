// The random module's Python-facing table: argument checks and conversions
// around the generator in shared-module/random.
#include "shared-bindings/random/__init__.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

// seed(n): n as an int, cut to its low 32 bits.
static nx_obj_t random_seed(nx_obj_t seed_in) {
    shared_modules_random_seed((nx_uint_t)nx_obj_get_int_truncated(seed_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

// getrandbits(n): n from 0 to 32; the bits as an unsigned int.
static nx_obj_t random_getrandbits(nx_obj_t n_in) {
    nx_int_t n = nx_obj_get_int(n_in);
    if (n < 0 || n > 32) {
        nx_raise_msg(&nx_type_ValueError, NULL);
    }
    return nx_obj_new_int_from_uint(shared_modules_random_getrandbits((uint8_t)n));
}
static NX_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// randrange(stop), randrange(start, stop), randrange(start, stop, step).
static nx_obj_t random_randrange(size_t n_args, const nx_obj_t *args) {
    nx_int_t start = 0;
    nx_int_t stop;
    nx_int_t step = 1;
    if (n_args == 1) {
        stop = nx_obj_get_int(args[0]);
    } else {
        start = nx_obj_get_int(args[0]);
        stop = nx_obj_get_int(args[1]);
    }
    if (n_args < 3) {
        if (start >= stop) {
            nx_raise_ValueError(NX_ERROR_TEXT("stop not reachable from start"));
        }
    } else {
        step = nx_obj_get_int(args[2]);
        if (step == 0) {
            nx_raise_ValueError_varg(NX_ERROR_TEXT("%q step cannot be zero"), (unsigned)NX_QSTR_randrange);
        }
        if (shared_modules_random_range_count(start, stop, step) <= 0) {
            nx_raise_ValueError(NX_ERROR_TEXT("invalid step"));
        }
    }
    return nx_obj_new_int(shared_modules_random_randrange(start, stop, step));
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

// randint(a, b): a..b, both included.
static nx_obj_t random_randint(nx_obj_t a_in, nx_obj_t b_in) {
    nx_int_t a = nx_obj_get_int(a_in);
    nx_int_t b = nx_obj_get_int(b_in);
    if (b < a) {
        nx_raise_msg(&nx_type_ValueError, NULL);
    }
    return nx_obj_new_int(shared_modules_random_randint(a, b));
}
static NX_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

// choice(seq): seq[randrange(len(seq))] through the subscript operation.
// The bound must be positive for the draw, so nothing below 1 gets there.
static nx_obj_t random_choice(nx_obj_t seq) {
    nx_int_t len = nx_obj_get_int(nx_obj_len(seq));
    if (len <= 0) {
        nx_raise_IndexError(NX_ERROR_TEXT("empty sequence"));
    }
    nx_obj_t index = nx_obj_new_int(shared_modules_random_randrange(0, len, 1));
    return nx_obj_subscr(seq, index, NX_OBJ_SENTINEL);
}
static NX_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

// random(): a float in [0, 1).
static nx_obj_t random_random(void) {
    return nx_obj_new_float(shared_modules_random_random());
}
static NX_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

// uniform(a, b): a float between a and b.
static nx_obj_t random_uniform(nx_obj_t a_in, nx_obj_t b_in) {
    nx_float_t a = nx_obj_get_float(a_in);
    nx_float_t b = nx_obj_get_float(b_in);
    return nx_obj_new_float(shared_modules_random_uniform(a, b));
}
static NX_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static const nx_rom_map_elem_t random_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_random)},
    {NX_ROM_QSTR(NX_QSTR_seed), NX_ROM_PTR(&random_seed_obj)},
    {NX_ROM_QSTR(NX_QSTR_getrandbits), NX_ROM_PTR(&random_getrandbits_obj)},
    {NX_ROM_QSTR(NX_QSTR_randrange), NX_ROM_PTR(&random_randrange_obj)},
    {NX_ROM_QSTR(NX_QSTR_randint), NX_ROM_PTR(&random_randint_obj)},
    {NX_ROM_QSTR(NX_QSTR_choice), NX_ROM_PTR(&random_choice_obj)},
    {NX_ROM_QSTR(NX_QSTR_random), NX_ROM_PTR(&random_random_obj)},
    {NX_ROM_QSTR(NX_QSTR_uniform), NX_ROM_PTR(&random_uniform_obj)},
};
static NX_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

const nx_obj_module_t nx_module_random = {{&nx_type_module}, (nx_obj_dict_t *)&random_module_globals};

NX_REGISTER_MODULE(builtin, 18, random, nx_module_random);
