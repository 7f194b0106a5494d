// The allocation front end over the collected heap. Every block comes back
// zeroed; the forms without "maybe" raise MemoryError when memory runs out.
#include "py/gc.h"
#include "py/runtime.h"

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        nx_raise_msg(&nx_type_MemoryError, NX_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    nx_raise_msg_varg(&nx_type_MemoryError, NX_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (unsigned)num_bytes);
}

void *m_malloc_helper(size_t num_bytes, uint8_t flags) {
    unsigned gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    if (flags & M_MALLOC_NO_GROW) {
        gc_flags |= GC_ALLOC_FLAG_NO_GROW;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == NULL && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED);
}

void *m_malloc_scratch_maybe(size_t num_bytes, bool scanned) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_NO_GROW | (scanned ? M_MALLOC_COLLECT : 0));
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes,
                           M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == NULL && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}
