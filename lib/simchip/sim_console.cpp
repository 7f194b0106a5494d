/*
 * Hands output to the installed capture if there is one, otherwise loops on descriptor 1 because
 * write may accept only part.
 */
#include "lib/simchip/sim_console.h"

#include <unistd.h>

static sim_console_capture_t console_capture;

void sim_console_write(const char *str, size_t len) {
    if (console_capture != NULL) {
        console_capture(str, len);
        return;
    }
    while (len > 0) {
        ssize_t n = write(1, str, len);
        // An error drops the remaining bytes silently.
        if (n <= 0) {
            return;
        }
        str += n;
        len -= (size_t)n;
    }
}

void sim_console_set_capture(sim_console_capture_t capture) {
    console_capture = capture;
}
