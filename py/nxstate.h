// The one interpreter state record. All mutable interpreter state lives here,
// in three parts: the thread part, the vm part and the collector's memory.
// The collector treats every word from thread.dict_locals up to the end of
// the interned-string chunk fields as roots (see gc_collect_root_set).
#pragma once

#include "py/nlr.h"
#include "py/obj.h"

struct _nx_obj_dict_t;
struct _nx_obj_list_t;
struct _nx_obj_exception_t;
struct _nx_vfs_mount_t;

typedef enum _warnings_action_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
} warnings_action_t;

// One collector area: tables and pool over one block of memory.
typedef struct _nx_state_mem_area_t {
    struct _nx_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
    // Search hints for allocations of several blocks, one per length class
    // (the lengths are in gc.cpp): every free run that lies wholly before
    // block gc_multi_free_block[k] is shorter than class k's length.
    size_t gc_multi_free_block[NIMBEX_GC_MULTI_HINTS];
    // The lowest block freed since the hints were last brought up to date:
    // a hint above it counts as this block (SIZE_MAX: none).
    size_t gc_multi_freed_min;
    // No free run in the area is longer than this (SIZE_MAX: not known).
    size_t gc_max_free_run;
    // Some block may carry a finaliser bit (false: the finaliser table is clear).
    size_t gc_may_have_finalisers;
} nx_state_mem_area_t;

typedef struct _nx_state_mem_t {
    nx_state_mem_area_t area;
    uint8_t *area_pool_min;
    uint8_t *area_pool_max;
    int gc_stack_overflow;
    size_t gc_block_stack[NIMBEX_ALLOC_GC_STACK_SIZE];
    nx_state_mem_area_t *gc_area_stack[NIMBEX_ALLOC_GC_STACK_SIZE];
    // Word of the block at which its scan goes on (0: from the start).
    size_t gc_resume_stack[NIMBEX_ALLOC_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    nx_state_mem_area_t *gc_last_free_area;
} nx_state_mem_t;

typedef struct _nx_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;

    // ---- collector roots start here ----
    struct _nx_obj_dict_t *dict_locals;
    struct _nx_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile nx_obj_t nx_pending_exception;
    nx_obj_t stop_iteration_arg;
    warnings_action_t warnings_action;
} nx_state_thread_t;

// The last code-point position looked up in a str that is not ASCII, so that
// indexing it in sequence steps from there instead of from the start.
typedef struct _nx_str_pos_cache_t {
    nx_obj_t str;     // the str value (qstr or object), or NX_OBJ_NULL
    size_t charlen;   // its code-point count
    size_t char_pos;  // a code-point index in it
    size_t byte_pos;  // and that code point's byte offset
} nx_str_pos_cache_t;

typedef struct _nx_state_vm_t {
    const qstr_pool_t *last_pool;
    nx_obj_t nx_emergency_traceback_obj;
    struct _nx_obj_exception_t *nx_emergency_exception_obj;
    struct _nx_obj_exception_t *nx_kbd_exception;
    struct _nx_obj_exception_t *nx_reload_exception;
    // The one GeneratorExit instance close() injects (a root, so that its
    // traceback and arguments stay alive).
    struct _nx_obj_exception_t *nx_generator_exit_obj;
    struct _nx_obj_dict_t *nx_loaded_modules_dict;
    struct _nx_obj_dict_t *dict_main;
    // The record dict_main points to: the constant __main__ module holds
    // its address, nx_init fills it for every instance; among the roots, so
    // its table stays alive.
    nx_obj_dict_t dict_main_record;
    struct _nx_obj_dict_t *nx_module_builtins_override_dict;
    nx_obj_t cwd_path;
    const char *readline_hist[NIMBEX_READLINE_HIST_SIZE];
    struct _nx_obj_list_t *nx_sys_argv_obj;
    nx_obj_t rtc_time_source;
    nx_obj_t sys_mutable[1];
    nx_str_pos_cache_t str_pos_cache;  // a root: the str stays the same object
    struct _nx_vfs_mount_t *vfs_cur;
    struct _nx_vfs_mount_t *vfs_mount_table;
    // ---- collector roots end after the three string-chunk fields ----
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    uint8_t nx_optimise_value;
    uint8_t map_lookup_cache[NIMBEX_OPT_MAP_LOOKUP_CACHE_SIZE];
} nx_state_vm_t;

#define NX_SYS_MUTABLE_PATH (0)

typedef struct _nx_state_ctx_t {
    nx_state_thread_t thread;
    nx_state_vm_t vm;
    nx_state_mem_t mem;
} nx_state_ctx_t;

extern nx_state_ctx_t nx_state_ctx;

#define NX_STATE_THREAD(x) (nx_state_ctx.thread.x)
#define NX_STATE_VM(x) (nx_state_ctx.vm.x)
#define NX_STATE_MEM(x) (nx_state_ctx.mem.x)
