// help(): the welcome text, the list of built-in modules and the contents
// of an object.
#include "py/builtin.h"
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Prints the answers of help() to the runtime's stdout object. builtin_help chooses by its
// argument between the welcome text, the table of module names and the description of an object.
// Plain text goes through help_print_str and formatted values through an nx_print_t bound to the
// same stream, so the pieces appear in the order they are written.
static void help_print_str(const char *s) {
    nx_stream_write_adaptor((void *)&nx_sys_stdout_obj, s, strlen(s));
}

// Both tables' names, sorted, in 4 columns filled top to bottom.
static void help_modules(void) {
    nx_obj_t list = nx_obj_new_list(0, NULL);
    const nx_map_t *maps[2] = {&nx_builtin_module_map, &nx_builtin_extensible_module_map};
    for (size_t m = 0; m < 2; ++m) {
        for (size_t i = 0; i < maps[m]->used; ++i) {
            if (maps[m]->table[i].value != NX_OBJ_NULL) {  // null: a board module not linked here
                nx_obj_list_append(list, maps[m]->table[i].key);
            }
        }
    }
    nx_obj_list_sort(1, &list, NULL);
    size_t len;
    nx_obj_t *items;
    nx_obj_list_get(list, &len, &items);
    const size_t columns = 4;
    const size_t width = 18;
    size_t rows = (len + columns - 1) / columns;
    for (size_t r = 0; r < rows; ++r) {
        size_t col_pos = 0;
        bool any = false;
        for (size_t c = 0; c < columns; ++c) {
            size_t i = c * rows + r;
            if (i >= len) {
                break;
            }
            if (any) {
                // Pad the previous name up to the next multiple of the column width.
                size_t next = (col_pos / width + 1) * width;
                while (col_pos < next) {
                    help_print_str(" ");
                    ++col_pos;
                }
            }
            size_t n;
            const char *s = nx_obj_str_get_data(items[i], &n);
            nx_stream_write_adaptor((void *)&nx_sys_stdout_obj, s, n);
            col_pos += n;
            any = true;
        }
        help_print_str("\n");
    }
    nx_hal_stdout_tx_str("Plus any modules on the filesystem\r\n");
}

static void help_object(nx_obj_t o) {
    nx_print_t print = {(void *)&nx_sys_stdout_obj, nx_stream_write_adaptor};
    help_print_str("object ");
    nx_obj_print_helper(&print, o, PRINT_STR);
    nx_printf(&print, " is of type %q\r\n", (unsigned)nx_obj_get_type(o)->name);
    const nx_map_t *map = NULL;
    const nx_obj_type_t *type = nx_obj_get_type(o);
    if (type == &nx_type_module) {
        map = &nx_obj_module_get_globals(o)->map;
    } else {
        // A type lists its own members; any other object lists those of its class. Only that one
        // locals_dict is read, not those of base types.
        if (type == &nx_type_type) {
            type = (const nx_obj_type_t *)NX_OBJ_TO_PTR(o);
        }
        if (NX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            map = &NX_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        }
    }
    // No table of members: the line naming the type is the whole answer.
    if (map == NULL) {
        return;
    }
    // Scans all allocated slots and skips the empty ones, since a hashed map can have gaps between
    // its entries.
    for (size_t i = 0; i < map->alloc; ++i) {
        if (nx_map_slot_is_filled(map, i)) {
            help_print_str("  ");
            nx_obj_print_helper(&print, map->table[i].key, PRINT_STR);
            help_print_str(" -- ");
            nx_obj_print_helper(&print, map->table[i].value, PRINT_STR);
            help_print_str("\n");
        }
    }
}

static nx_obj_t builtin_help(size_t n_args, const nx_obj_t *args) {
    if (n_args == 0) {
        nx_print_t print = {(void *)&nx_sys_stdout_obj, nx_stream_write_adaptor};
        nx_printf(&print, "Welcome to Halvery Korvane %s!\r\n", NX_FIRMWARE_VERSION);
        help_print_str("\r\n");
        help_print_str("Please visit https://korvane.example.org/ for guides and module documentation.\r\n");
        help_print_str("\r\n");
        help_print_str("To list built-in modules type `help(\"modules\")`.\r\n");
        return nx_const_none;
    }
    // Only the exact text "modules" is special; any other string is described as an object.
    if (nx_obj_is_str(args[0]) && nx_obj_str_equal(args[0], NX_OBJ_NEW_QSTR(NX_QSTR_modules))) {
        help_modules();
        return nx_const_none;
    }
    help_object(args[0]);
    return nx_const_none;
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_help_obj, 0, 1, builtin_help);
