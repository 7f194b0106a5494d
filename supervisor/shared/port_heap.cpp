// The outer allocator: one TLSF instance over the free RAM between the heap
// bottom and the stack limit. The supervisor takes long-lived blocks from it,
// and each interpreter instance its value stack and heap areas.
#include "lib/tlsf/tlsf.h"
#include "supervisor/port.h"

static tlsf_t heap;

void port_heap_init(void) {
    // The first word of the region is the saved word: keep clear of it.
    uint8_t *bottom = (uint8_t *)port_heap_get_bottom() + 8;
    uint8_t *top = (uint8_t *)port_heap_get_top();
    heap = tlsf_create_with_pool(bottom, (size_t)(top - bottom));
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    if (heap == NULL) {
        return NULL;
    }
    return tlsf_malloc(heap, size);
}

void port_free(void *ptr) {
    if (heap != NULL) {
        tlsf_free(heap, ptr);
    }
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    (void)dma_capable;
    if (heap == NULL) {
        return NULL;
    }
    return tlsf_realloc(heap, ptr, size);
}

size_t port_heap_get_largest_free_size(void) {
    if (heap == NULL) {
        return 0;
    }
    return tlsf_largest_free_request(heap);
}
