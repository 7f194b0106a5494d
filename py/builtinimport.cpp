// The import algorithm: relative names, the walk through a dotted name,
// the search of sys.path for source files, compiled files and package
// directories, built-in and extensible modules, and the clean-up when
// loading a module fails.
#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// The parser's input kind of a module body.
#define IMPORT_FILE_INPUT (1)

// ---- The filesystem's answer --------------------------------------------------------------

static nx_import_stat_t stat_path(vstr_t *path) {
    return nx_import_stat(vstr_null_terminated_str(path));
}

// p + ".py" if that is a file, else p + ".nxb" if that is one (path keeps
// the extension), else not found (path as it was).
static nx_import_stat_t stat_file_py_or_nxb(vstr_t *path) {
    vstr_add_str(path, ".py");
    if (stat_path(path) == NX_IMPORT_STAT_FILE) {
        return NX_IMPORT_STAT_FILE;
    }
    vstr_cut_tail_bytes(path, 3);
    vstr_add_str(path, ".nxb");
    if (stat_path(path) == NX_IMPORT_STAT_FILE) {
        return NX_IMPORT_STAT_FILE;
    }
    vstr_cut_tail_bytes(path, 4);
    return NX_IMPORT_STAT_NO_EXIST;
}

// What the base path p names: a package (directory, with or without an
// __init__ file), a module file (path gets its extension) or nothing.
static nx_import_stat_t stat_module(vstr_t *path) {
    if (stat_path(path) == NX_IMPORT_STAT_DIR) {
        size_t base_len = path->len;
        vstr_add_str(path, "/__init__");
        nx_import_stat_t init = stat_file_py_or_nxb(path);
        path->len = base_len;
        if (init == NX_IMPORT_STAT_FILE) {
            return NX_IMPORT_STAT_DIR;
        }
        if (stat_file_py_or_nxb(path) == NX_IMPORT_STAT_FILE) {
            return NX_IMPORT_STAT_FILE;
        }
        return NX_IMPORT_STAT_DIR;
    }
    return stat_file_py_or_nxb(path);
}

// Searches every sys.path entry for comp; path holds the hit.
static nx_import_stat_t stat_top_level(qstr comp, vstr_t *path) {
    size_t n_entries;
    nx_obj_t *entries;
    nx_obj_get_array(NX_STATE_VM(sys_mutable)[NX_SYS_MUTABLE_PATH], &n_entries, &entries);
    size_t comp_len;
    const char *comp_str = qstr_data(comp, &comp_len);
    for (size_t i = 0; i < n_entries; ++i) {
        if (!nx_obj_is_str(entries[i])) {
            continue;  // only text entries name folders, as CPython treats them
        }
        size_t entry_len;
        const char *entry = nx_obj_str_get_data(entries[i], &entry_len);
        path->len = 0;
        if (entry_len > 0) {
            vstr_add_strn(path, entry, entry_len);
            vstr_add_byte(path, '/');
        }
        vstr_add_strn(path, comp_str, comp_len);
        nx_import_stat_t stat = stat_module(path);
        if (stat != NX_IMPORT_STAT_NO_EXIST) {
            return stat;
        }
    }
    return NX_IMPORT_STAT_NO_EXIST;
}

// ---- Loading ----------------------------------------------------------------------------------

static void do_load(nx_obj_t module, vstr_t *file) {
    nx_obj_dict_t *globals = nx_obj_module_get_globals(module);
    qstr file_q = qstr_from_strn(file->buf, file->len);
    if (file->len >= 4 && memcmp(file->buf + file->len - 4, ".nxb", 4) == 0) {
        nx_raw_code_run_file(file_q, (nx_module_context_t *)NX_OBJ_TO_PTR(module));
        return;
    }
    nx_lexer_t *lex = nx_lexer_new_from_file(file_q);
    nx_obj_dict_store(NX_OBJ_FROM_PTR(globals), NX_OBJ_NEW_QSTR(NX_QSTR___file__), NX_OBJ_NEW_QSTR(file_q));
    nx_parse_compile_execute(lex, IMPORT_FILE_INPUT, globals, globals);
}

// Removes a module whose loading raised from sys.modules.
typedef struct _nlr_jump_callback_node_unregister_module_t {
    nlr_jump_callback_node_t callback;
    qstr name;
} nlr_jump_callback_node_unregister_module_t;

static void unregister_module_from_nlr_jump_callback(void *ctx) {
    nlr_jump_callback_node_unregister_module_t *node = (nlr_jump_callback_node_unregister_module_t *)ctx;
    nx_map_lookup(&NX_STATE_VM(nx_loaded_modules_dict)->map, NX_OBJ_NEW_QSTR(node->name),
                  NX_MAP_LOOKUP_REMOVE_IF_FOUND);
}

NX_NORETURN static void raise_no_module(qstr full) {
    nlr_raise(nx_obj_new_exception_msg_varg(&nx_type_ImportError, NX_ERROR_TEXT("no module named '%q'"),
                                            (unsigned)full));
}

static bool sys_path_is_empty(void) {
    size_t n;
    nx_obj_t *items;
    nx_obj_get_array(NX_STATE_VM(sys_mutable)[NX_SYS_MUTABLE_PATH], &n, &items);
    return n == 0;
}

// One component of a dotted name: full is the name up to here, comp the
// component, outer the module of the previous component (NULL for the first).
static nx_obj_t import_component(qstr full, qstr comp, nx_obj_t outer) {
    if (comp == NX_QSTR_) {
        raise_no_module(full);
    }
    if (!sys_path_is_empty()) {
        nx_obj_t loaded = nx_obj_dict_get_maybe(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_loaded_modules_dict)),
                                                NX_OBJ_NEW_QSTR(full));
        if (loaded != NX_OBJ_NULL) {
            return loaded;
        }
    }

    VSTR_FIXED(path, NIMBEX_ALLOC_PATH_MAX);
    nx_import_stat_t stat;
    if (outer == NX_OBJ_NULL) {
        nx_obj_t builtin = nx_module_get_builtin(comp, false);
        if (builtin != NX_OBJ_NULL) {
            return builtin;
        }
        stat = stat_top_level(comp, &path);
        if (stat == NX_IMPORT_STAT_NO_EXIST) {
            builtin = nx_module_get_builtin(comp, true);
            if (builtin != NX_OBJ_NULL) {
                return builtin;
            }
            raise_no_module(full);
        }
    } else {
        nx_map_t *outer_map = &nx_obj_module_get_globals(outer)->map;
        if (outer_map->is_fixed) {
            // A built-in package: its submodules are entries of its table.
            nx_map_elem_t *elem = nx_map_lookup(outer_map, NX_OBJ_NEW_QSTR(comp), NX_MAP_LOOKUP);
            if (elem != NULL && nx_obj_is_exact_type(elem->value, &nx_type_module)) {
                return elem->value;
            }
        }
        nx_map_elem_t *pkg_path = nx_map_lookup(outer_map, NX_OBJ_NEW_QSTR(NX_QSTR___path__), NX_MAP_LOOKUP);
        if (pkg_path == NULL || !nx_obj_is_str(pkg_path->value)) {
            raise_no_module(full);
        }
        size_t len;
        const char *dir = nx_obj_str_get_data(pkg_path->value, &len);
        vstr_add_strn(&path, dir, len);
        vstr_add_byte(&path, '/');
        vstr_add_str(&path, qstr_str(comp));
        stat = stat_module(&path);
        if (stat == NX_IMPORT_STAT_NO_EXIST) {
            raise_no_module(full);
        }
    }

    nx_obj_t module = nx_obj_new_module(full);
    nlr_jump_callback_node_unregister_module_t node;
    node.name = full;
    nlr_push_jump_callback(&node.callback, unregister_module_from_nlr_jump_callback);
    if (stat == NX_IMPORT_STAT_DIR) {
        nx_obj_dict_store(NX_OBJ_FROM_PTR(nx_obj_module_get_globals(module)), NX_OBJ_NEW_QSTR(NX_QSTR___path__),
                          nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)path.buf, path.len));
        vstr_add_str(&path, "/__init__");
        if (stat_file_py_or_nxb(&path) == NX_IMPORT_STAT_FILE) {
            do_load(module, &path);
        }
    } else {
        do_load(module, &path);
    }
    gc_collect();
    if (outer != NX_OBJ_NULL) {
        nx_store_attr(outer, comp, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

// ---- __import__ ---------------------------------------------------------------------------------

// The absolute name of a relative import of name at level from the module
// whose globals are given.
static qstr resolve_relative(nx_obj_t globals, const char *name, size_t name_len, nx_int_t level) {
    if (globals == nx_const_none) {
        globals = NX_OBJ_FROM_PTR(NX_STATE_THREAD(dict_globals));
    }
    if (!nx_obj_is_dict_or_ordereddict(globals)) {
        nx_raise_msg(&nx_type_TypeError, NULL);
    }
    nx_obj_t this_name = nx_obj_dict_get_maybe(globals, NX_OBJ_NEW_QSTR(NX_QSTR___name__));
    if (this_name == NX_OBJ_NULL || !nx_obj_is_str(this_name)) {
        nx_raise_msg(&nx_type_ImportError, NX_ERROR_TEXT("can't perform relative import"));
    }
    bool is_pkg = nx_obj_dict_get_maybe(globals, NX_OBJ_NEW_QSTR(NX_QSTR___path__)) != NX_OBJ_NULL;
    size_t this_len;
    const char *this_str = nx_obj_str_get_data(this_name, &this_len);
    size_t p = this_len;
    if (is_pkg) {
        level -= 1;  // a package is its own first level
    }
    while (level > 0 && p > 0) {
        size_t i = p;
        while (i > 0 && this_str[i - 1] != '.') {
            --i;
        }
        p = i == 0 ? 0 : i - 1;
        level -= 1;
    }
    if (p == 0) {
        nx_raise_msg(&nx_type_ImportError, NX_ERROR_TEXT("can't perform relative import"));
    }
    vstr_t resolved;
    vstr_init(&resolved, nx_size_add(nx_size_add(p, name_len), 1));
    vstr_add_strn(&resolved, this_str, p);
    if (name_len > 0) {
        vstr_add_byte(&resolved, '.');
        vstr_add_strn(&resolved, name, name_len);
    }
    qstr q = qstr_from_strn(resolved.buf, resolved.len);
    vstr_clear(&resolved);
    return q;
}

nx_obj_t nx_builtin___import___default(size_t n_args, const nx_obj_t *args) {
    // Loading a module reads, parses and compiles before its code runs.
    nx_cstack_check();
    nx_obj_t fromlist = n_args > 3 ? args[3] : nx_const_none;
    nx_int_t level = n_args > 4 ? nx_obj_get_int(args[4]) : 0;
    if (level < 0) {
        nx_raise_msg(&nx_type_ValueError, NULL);
    }
    if (!nx_obj_is_str(args[0])) {
        nx_obj_str_bad_implicit_conversion(args[0]);
    }
    size_t name_len;
    const char *name = nx_obj_str_get_data(args[0], &name_len);
    if (level > 0) {
        qstr resolved = resolve_relative(n_args > 1 ? args[1] : nx_const_none, name, name_len, level);
        name = qstr_data(resolved, &name_len);
    }
    if (name_len == 0) {
        nx_raise_msg(&nx_type_ValueError, NULL);
    }
    // Interned first: the texts below must not move while modules load.
    qstr whole = qstr_from_strn(name, name_len);
    name = qstr_data(whole, &name_len);

    nx_obj_t top = NX_OBJ_NULL;
    nx_obj_t outer = NX_OBJ_NULL;
    size_t start = 0;
    for (size_t i = 0; i <= name_len; ++i) {
        if (i < name_len && name[i] != '.') {
            continue;
        }
        qstr full = qstr_from_strn(name, i);
        qstr comp = qstr_from_strn(name + start, i - start);
        outer = import_component(full, comp, outer);
        if (top == NX_OBJ_NULL) {
            top = outer;
        }
        start = i + 1;
    }
    return fromlist == nx_const_none ? top : outer;
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin___import___obj, 1, 5, nx_builtin___import___default);
