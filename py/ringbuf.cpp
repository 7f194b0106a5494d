// The byte FIFO (see ringbuf.h). Positions wrap by comparison with the
// size, so any size works, not only powers of two.
#include "py/ringbuf.h"

#include <string.h>

#include "py/misc.h"

bool ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size) {
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
    if (buf == NULL || size == 0 || size > RINGBUF_SIZE_MAX) {
        r->buf = NULL;
        r->size = 0;
        return false;
    }
    r->buf = buf;
    r->size = (uint32_t)size;
    return true;
}

bool ringbuf_alloc(ringbuf_t *r, size_t size) {
    uint8_t *buf = NULL;
    if (size != 0 && size <= RINGBUF_SIZE_MAX) {
        buf = (uint8_t *)m_malloc_maybe_without_collect(size);  // bytes only: not scanned
    }
    return ringbuf_init(r, buf, size);
}

void ringbuf_deinit(ringbuf_t *r) {
    if (r->buf != NULL) {
        m_free(r->buf);
    }
    ringbuf_init(r, NULL, 0);
}

void ringbuf_clear(ringbuf_t *r) {
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
}

size_t ringbuf_num_filled(const ringbuf_t *r) {
    return r->used;
}

size_t ringbuf_num_empty(const ringbuf_t *r) {
    return r->size - r->used;
}

bool ringbuf_put(ringbuf_t *r, uint8_t b) {
    if (r->used >= r->size) {
        return false;
    }
    r->buf[r->next_write] = b;
    if (++r->next_write == r->size) {
        r->next_write = 0;
    }
    ++r->used;
    return true;
}

int ringbuf_get(ringbuf_t *r) {
    if (r->used == 0) {
        return -1;
    }
    uint8_t b = r->buf[r->next_read];
    if (++r->next_read == r->size) {
        r->next_read = 0;
    }
    --r->used;
    return b;
}

size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *data, size_t n) {
    size_t room = r->size - r->used;
    if (n > room) {
        n = room;
    }
    if (n == 0) {
        return 0;
    }
    // At most two pieces: up to the end of the buffer, then from its start.
    size_t first = r->size - r->next_write;
    if (first > n) {
        first = n;
    }
    memcpy(r->buf + r->next_write, data, first);
    memcpy(r->buf, data + first, n - first);
    r->next_write += (uint32_t)n;
    if (r->next_write >= r->size) {
        r->next_write -= r->size;
    }
    r->used += (uint32_t)n;
    return n;
}

size_t ringbuf_get_n(ringbuf_t *r, uint8_t *dst, size_t n) {
    if (n > r->used) {
        n = r->used;
    }
    if (n == 0) {
        return 0;
    }
    size_t first = r->size - r->next_read;
    if (first > n) {
        first = n;
    }
    memcpy(dst, r->buf + r->next_read, first);
    memcpy(dst + first, r->buf, n - first);
    return ringbuf_discard_n(r, n);
}

size_t ringbuf_discard_n(ringbuf_t *r, size_t n) {
    if (n > r->used) {
        n = r->used;
    }
    r->next_read += (uint32_t)n;
    if (r->next_read >= r->size) {
        r->next_read -= r->size;
    }
    r->used -= (uint32_t)n;
    return n;
}
