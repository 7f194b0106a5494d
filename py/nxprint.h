// Print sinks and the formatted-print engine.
#pragma once

#include "py/obj.h"

#define PF_FLAG_LEFT_ADJUST (0x001)
#define PF_FLAG_SHOW_SIGN (0x002)
#define PF_FLAG_SPACE_SIGN (0x004)
#define PF_FLAG_SHOW_PREFIX (0x008)
#define PF_FLAG_PAD_AFTER_SIGN (0x010)
#define PF_FLAG_CENTER_ADJUST (0x020)
#define PF_FLAG_ADD_PERCENT (0x040)
#define PF_FLAG_SHOW_OCTAL_LETTER (0x080)
#define PF_FLAG_ALWAYS_DECIMAL (0x100)
#define PF_FLAG_SEP_POS (9)  // bits 9-16: digit-grouping separator, 0 for none

typedef void (*nx_print_strn_t)(void *data, const char *str, size_t len);

struct _nx_print_t {
    void *data;
    nx_print_strn_t print_strn;
};

// Accumulates a formatted text into a vstr_t.
typedef struct _nx_print_ext_t {
    nx_print_t base;
    const char *item_separator;
    const char *key_separator;
} nx_print_ext_t;

// The console (through the cooked stdout path: "\n" becomes "\r\n").
extern const nx_print_t nx_plat_print;
// sys.stdout through its stream protocol (the console until streams exist).
extern const nx_print_t nx_sys_stdout_print;

struct compressed_string;

int nx_print_str(const nx_print_t *print, const char *str);
int nx_print_strn(const nx_print_t *print, const char *str, size_t len, unsigned int flags, char fill, int width);
int nx_print_nx_int(const nx_print_t *print, nx_obj_t x, unsigned int base, int base_char, int flags, char fill, int width,
                    int prec);
int nx_print_float(const nx_print_t *print, nx_float_t f, char fmt, unsigned int flags, char fill, int width, int prec);

int nx_printf(const nx_print_t *print, const char *fmt, ...);
int nx_vprintf(const nx_print_t *print, const char *fmt, va_list args);
int nx_cprintf(const nx_print_t *print, const struct compressed_string *compressed_fmt, ...);
int nx_vcprintf(const nx_print_t *print, const struct compressed_string *compressed_fmt, va_list args);

// The firmware's own printf family. On the PC these are not exported under the
// C library's names (so the host's printf stays the host's); the board build
// maps printf/snprintf/vsnprintf onto them.
int nx_plat_printf(const char *fmt, ...);
int nx_vsnprintf(char *str, size_t size, const char *fmt, va_list ap);
int nx_snprintf(char *str, size_t size, const char *fmt, ...);

// Console output over the platform's nx_hal_stdout_tx_strn (py/nxhal.h):
// with every "\n" not after "\r" sent as "\r\n", and of a NUL-terminated text.
void nx_hal_stdout_tx_strn_cooked(const char *str, size_t len);
void nx_hal_stdout_tx_str(const char *str);
