// The gc module: the collector's switches and counters.
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"

static nx_obj_t gc_collect_fun(void) {
    gc_collect();
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fun);

static nx_obj_t gc_disable(void) {
    NX_STATE_MEM(gc_auto_collect_enabled) = 0;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static nx_obj_t gc_enable(void) {
    NX_STATE_MEM(gc_auto_collect_enabled) = 1;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static nx_obj_t gc_isenabled(void) {
    return nx_obj_new_bool(NX_STATE_MEM(gc_auto_collect_enabled));
}
static NX_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

static nx_obj_t gc_mem_alloc(void) {
    gc_info_t info;
    gc_info(&info);
    return nx_obj_new_int_from_uint(info.used);
}
static NX_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

// Free room now, plus what the heap can still grow into.
static nx_obj_t gc_mem_free(void) {
    gc_info_t info;
    gc_info(&info);
    return nx_obj_new_int_from_uint(info.free + info.max_new_split);
}
static NX_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static const nx_rom_map_elem_t gc_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_gc)},
    {NX_ROM_QSTR(NX_QSTR_collect), NX_ROM_PTR(&gc_collect_obj)},
    {NX_ROM_QSTR(NX_QSTR_disable), NX_ROM_PTR(&gc_disable_obj)},
    {NX_ROM_QSTR(NX_QSTR_enable), NX_ROM_PTR(&gc_enable_obj)},
    {NX_ROM_QSTR(NX_QSTR_isenabled), NX_ROM_PTR(&gc_isenabled_obj)},
    {NX_ROM_QSTR(NX_QSTR_mem_free), NX_ROM_PTR(&gc_mem_free_obj)},
    {NX_ROM_QSTR(NX_QSTR_mem_alloc), NX_ROM_PTR(&gc_mem_alloc_obj)},
};
static NX_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);

const nx_obj_module_t nx_module_gc = {{&nx_type_module}, (nx_obj_dict_t *)&gc_module_globals};
NX_REGISTER_MODULE(builtin, 8, gc, nx_module_gc);
