// Program output to the console.
#include "py/nxprint.h"
#include "supervisor/port.h"

void nx_hal_stdout_tx_strn(const char *str, size_t len) {
    port_serial_write(str, len);
}

void nx_hal_stdout_tx_str(const char *str) {
    nx_hal_stdout_tx_strn(str, strlen(str));
}
