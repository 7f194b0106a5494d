// Reading a password from the console.
#include "shared-bindings/getpass/__init__.h"

#include "py/nxprint.h"
#include "py/objstr.h"
#include "py/runtime.h"

nx_obj_t shared_module_getpass_getpass(nx_obj_t prompt, const nx_print_t *print) {
    if (print == NULL) {
        print = &nx_plat_print;
    }
    nx_obj_print_helper(print, prompt, PRINT_STR);
    vstr_t vstr;
    vstr_init(&vstr, 16);
    for (;;) {
        int c = nx_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            nlr_raise(nx_obj_new_exception(&nx_type_KeyboardInterrupt));
        }
        if ((c < 0 || c == CHAR_CTRL_D) && vstr.len == 0) {
            nlr_raise(nx_obj_new_exception(&nx_type_EOFError));
        }
        // Only the PC's input ends (c < 0): what was typed is the line.
        if (c == '\r' || c < 0) {
            nx_print_str(print, "\r\n");
            return nx_obj_new_str_from_vstr(&vstr);
        }
        if (c == CHAR_CTRL_H || c == 127) {
            if (vstr.len > 0) {
                vstr_cut_tail_bytes(&vstr, 1);
            }
        } else if (c >= 32) {
            vstr_add_byte(&vstr, (uint8_t)c);
        }
    }
}
