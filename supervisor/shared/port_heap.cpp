// The outer allocator: one TLSF instance over the free RAM between the heap
// bottom and the stack limit. The supervisor takes long-lived blocks from it,
// and each interpreter instance its value stack and heap areas.
#include "lib/tlsf/tlsf.h"
#include "supervisor/port.h"

static tlsf_t heap;
// Bytes handed out now and the most handed out at once (block sizes).
static size_t bytes_in_use;
static size_t bytes_peak;

static void count_alloc(void *ptr) {
    if (ptr != NULL) {
        bytes_in_use += tlsf_block_size(ptr);
        if (bytes_in_use > bytes_peak) {
            bytes_peak = bytes_in_use;
        }
    }
}

void port_heap_init(void) {
    // The first word of the region is the saved word: keep clear of it.
    uint8_t *bottom = (uint8_t *)port_heap_get_bottom() + 8;
    uint8_t *top = (uint8_t *)port_heap_get_top();
    heap = tlsf_create_with_pool(bottom, (size_t)(top - bottom));
    bytes_in_use = 0;
    bytes_peak = 0;
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    if (heap == NULL) {
        return NULL;
    }
    void *ptr = tlsf_malloc(heap, size);
    count_alloc(ptr);
    return ptr;
}

void port_free(void *ptr) {
    if (heap != NULL) {
        bytes_in_use -= tlsf_used_block_size(heap, ptr);
        tlsf_free(heap, ptr);
    }
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    (void)dma_capable;
    if (heap == NULL) {
        return NULL;
    }
    size_t old_size = tlsf_used_block_size(heap, ptr);
    void *moved = tlsf_realloc(heap, ptr, size);
    if (moved != NULL || size == 0) {
        bytes_in_use -= old_size;
        count_alloc(moved);
    }
    return moved;
}

size_t port_heap_get_largest_free_size(void) {
    if (heap == NULL) {
        return 0;
    }
    return tlsf_largest_free_request(heap);
}

size_t port_heap_get_peak_use(void) {
    return bytes_peak;
}
