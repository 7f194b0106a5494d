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
    // Allocations (and growths) of NIMBEX_GC_LARGE_BLOCKS or more, counted.
    size_t gc_large_allocs;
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

// A builtin that a global-name lookup found because the globals lacked the
// name; it holds while the global-name epoch is the one recorded.
typedef struct _nx_builtin_name_cache_entry_t {
    qstr name;  // 0: empty
    struct _nx_obj_dict_t *globals;
    uint32_t epoch;
    nx_obj_t value;
} nx_builtin_name_cache_entry_t;

// Where the class search of attr on instances of type found it along a
// chain of user classes with one base each: in owner at slot (owner null:
// in none of them). It holds while the global-name epoch is the one
// recorded (the chain's tables are watched maps) and the slot still holds
// attr.
typedef struct _nx_class_member_cache_entry_t {
    const struct _nx_obj_type_t *type;  // null: empty
    qstr attr;
    uint32_t epoch;
    nx_map_t *owner;
    size_t slot;
} nx_class_member_cache_entry_t;

typedef struct _nx_state_vm_t {
    const qstr_pool_t *last_pool;
    nx_obj_t nx_emergency_traceback_obj;
    struct _nx_obj_exception_t *nx_emergency_exception_obj;
    struct _nx_obj_exception_t *nx_kbd_exception;
    struct _nx_obj_exception_t *nx_reload_exception;
    // The one GeneratorExit instance close() injects (a root, so that its
    // traceback and arguments stay alive).
    struct _nx_obj_exception_t *nx_generator_exit_obj;
    // The RuntimeError of the depth check, message included, made at start-up:
    // raising it takes neither heap nor machine stack.
    struct _nx_obj_exception_t *nx_recursion_exception;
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
    // The globals dict of the asyncio scheduler, given to the last
    // Task(coro, context) of this instance (null: none yet).
    nx_obj_t nx_asyncio_context;
    // ---- collector roots end after the three string-chunk fields ----
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    uint8_t nx_optimise_value;
    uint8_t map_lookup_cache[NIMBEX_OPT_MAP_LOOKUP_CACHE_SIZE];
    // Moves on whenever a key is added to a watched map (see nx_map_t).
    uint32_t global_name_epoch;
    nx_builtin_name_cache_entry_t builtin_name_cache[NIMBEX_OPT_BUILTIN_NAME_CACHE_SIZE];
    nx_class_member_cache_entry_t class_member_cache[NIMBEX_OPT_CLASS_MEMBER_CACHE_SIZE];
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

// The map lookup cache's byte for a key: the slot (modulo 256) at which the
// word was last found in whatever map.
static inline uint8_t *nx_map_lookup_cache_entry(nx_obj_t key) {
    return &NX_STATE_VM(map_lookup_cache)[(NX_OBJ_WORD(key) >> 2) % NIMBEX_OPT_MAP_LOOKUP_CACHE_SIZE];
}

// The first step of nx_map_lookup for a plain lookup of key (not a marker),
// inline: the slot the cache names if it holds key, else null.
static inline nx_map_elem_t *nx_map_lookup_cached(nx_map_t *map, nx_obj_t key) {
    size_t alloc = map->alloc;
    if (alloc == 0) {
        return NULL;
    }
    size_t pos = *nx_map_lookup_cache_entry(key);
    if (pos >= alloc) {
        pos %= alloc;
    }
    nx_map_elem_t *slot = &map->table[pos];
    return slot->key == key && (!map->is_ordered || pos < map->used) ? slot : NULL;
}

// A key was added to a watched map, or a map became watched, or a class
// was made: every entry of the builtin-name and class-member caches is out
// of date. When the epoch wraps round, the
// entries are cleared, so none can come back to life.
static inline void nx_global_names_changed(void) {
    if (++NX_STATE_VM(global_name_epoch) == 0) {
        memset(NX_STATE_VM(builtin_name_cache), 0, sizeof(NX_STATE_VM(builtin_name_cache)));
        memset(NX_STATE_VM(class_member_cache), 0, sizeof(NX_STATE_VM(class_member_cache)));
    }
}
