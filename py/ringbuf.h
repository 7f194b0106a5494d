// A byte FIFO over a buffer of any size from 1 to 65535 bytes, filled by an
// interrupt handler and drained by the interpreter (the serial drivers).
//
// The functions take no locks: used is written by both sides, so the owner
// masks its interrupt around ringbuf_get_n, ringbuf_discard_n and
// ringbuf_clear (and any other call made outside the handler). A full buffer
// accepts nothing: unread data is never overwritten.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define RINGBUF_SIZE_MAX (65535u)

typedef struct _ringbuf_t {
    uint8_t *buf;
    uint32_t size;
    uint32_t used;
    uint32_t next_read;
    uint32_t next_write;
} ringbuf_t;

// Over an existing buffer of size bytes; false (and r empty, of size 0) for
// a size of 0 or above RINGBUF_SIZE_MAX.
bool ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size);
// Over a new unscanned heap block; false when the size is out of range or
// the heap has no room.
bool ringbuf_alloc(ringbuf_t *r, size_t size);
// Frees a block ringbuf_alloc made; r becomes empty with size 0.
void ringbuf_deinit(ringbuf_t *r);
void ringbuf_clear(ringbuf_t *r);
size_t ringbuf_num_filled(const ringbuf_t *r);
size_t ringbuf_num_empty(const ringbuf_t *r);
// One byte in (false when full) or out (-1 when empty).
bool ringbuf_put(ringbuf_t *r, uint8_t b);
int ringbuf_get(ringbuf_t *r);
// Copies min(n, free space) bytes in; returns the count.
size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *data, size_t n);
// Copies min(n, filled) bytes out and drops them; returns the count.
size_t ringbuf_get_n(ringbuf_t *r, uint8_t *dst, size_t n);
// Drops min(n, filled) bytes; returns the count.
size_t ringbuf_discard_n(ringbuf_t *r, size_t n);
