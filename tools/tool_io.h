// Host-side helpers shared by the developer tools: reading a whole source
// file (or standard input for "-") and a print sink onto standard output.
#pragma once

#include <stdio.h>
#include <stdlib.h>

static inline void stdout_sink(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stdout);
}

// The whole file at path (malloc'd, *len_out bytes), or NULL.
static inline char *read_all(const char *path, size_t *len_out) {
    FILE *f = (path[0] == '-' && path[1] == 0) ? stdin : fopen(path, "rb");
    if (f == NULL) {
        return NULL;
    }
    size_t alloc = 4096, len = 0;
    char *buf = (char *)malloc(alloc);
    size_t n;
    while (buf != NULL && (n = fread(buf + len, 1, alloc - len, f)) > 0) {
        len += n;
        if (len == alloc) {
            alloc *= 2;
            char *nb = (char *)realloc(buf, alloc);
            if (nb == NULL) {
                free(buf);
            }
            buf = nb;
        }
    }
    if (f != stdin) {
        fclose(f);
    }
    *len_out = len;
    return buf;
}
