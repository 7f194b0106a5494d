// What warnings.warn does under the current action.
#include "shared-bindings/warnings/__init__.h"

#include <string.h>

#include "py/nxprint.h"
#include "py/nxstate.h"
#include "py/objstr.h"
#include "py/runtime.h"

void common_hal_warnings_warn(nx_obj_t message, nx_obj_t category) {
    switch (NX_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR:
            nlr_raise(nx_call_function_1(category, message));
        default: {
            // Every time: there is no memory of where a warning came from.
            const nx_obj_type_t *type = (const nx_obj_type_t *)NX_OBJ_TO_PTR(category);
            size_t len;
            const char *text = nx_obj_str_get_data(message, &len);
            nx_printf(&nx_plat_print, "%q: ", (unsigned)type->name);
            nx_print_strn(&nx_plat_print, text, len, 0, ' ', 0);
            nx_print_str(&nx_plat_print, "\n");
            return;
        }
    }
}

void common_hal_warnings_simplefilter(nx_obj_t action_in) {
    size_t len;
    const char *action = nx_obj_str_get_data(action_in, &len);
    static const struct {
        const char *name;
        warnings_action_t action;
    } actions[] = {{"error", WARNINGS_ERROR}, {"ignore", WARNINGS_IGNORE}, {"always", WARNINGS_ALWAYS}};
    for (const auto &a : actions) {
        if (len == strlen(a.name) && memcmp(action, a.name, len) == 0) {
            NX_STATE_THREAD(warnings_action) = a.action;
            return;
        }
    }
    nlr_raise(nx_obj_new_exception(&nx_type_ValueError));
}
