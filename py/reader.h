// Byte sources for the lexer: a reader hands out one byte at a time until
// the end of its input, then NX_READER_EOF on every further call.
#pragma once

#include "py/obj.h"

// End of input, as returned by readbyte.
#define NX_READER_EOF ((size_t)-1)
// free_len value marking a buffer that must not be freed (read-only data).
#define NX_READER_IS_ROM ((size_t)-1)

typedef struct _nx_reader_t {
    void *data;                     // given to both functions
    size_t (*readbyte)(void *data); // the next byte (0..255) or NX_READER_EOF
    void (*close)(void *data);      // releases the source
} nx_reader_t;

// Reader over a buffer in memory.
typedef struct _nx_reader_mem_t {
    size_t free_len;  // 0 or NX_READER_IS_ROM: the buffer is not the reader's to free
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
} nx_reader_mem_t;

// Fills reader with a reader over buf[0 .. len - 1]; the record comes from
// the heap. When free_len is neither 0 nor NX_READER_IS_ROM, closing the
// reader frees buf (a heap block of free_len bytes).
void nx_reader_new_mem(nx_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// Readers over source files come from the platform's filesystem
// (nx_reader_new_file, py/nxhal.h).
