// The pairing heap (see pairheap.h).
#include "py/pairheap.h"

static inline bool is_tagged(const nx_pairheap_t *p) {
    return ((uintptr_t)p & 1) != 0;
}

static inline nx_pairheap_t *tag(nx_pairheap_t *p) {
    return (nx_pairheap_t *)((uintptr_t)p | 1);
}

static inline nx_pairheap_t *untag(nx_pairheap_t *p) {
    return (nx_pairheap_t *)((uintptr_t)p & ~(uintptr_t)1);
}

nx_pairheap_t *nx_pairheap_meld(nx_pairheap_lt_t lt, nx_pairheap_t *h1, nx_pairheap_t *h2) {
    if (h1 == NULL) {
        return h2;
    }
    if (h2 == NULL) {
        return h1;
    }
    if (lt(h1, h2)) {
        // h2 becomes h1's last child.
        h2->next = tag(h1);
        if (h1->child == NULL) {
            h1->child = h2;
        } else {
            h1->child_last->next = h2;
        }
        h1->child_last = h2;
        return h1;
    }
    // h1 becomes h2's first child (equal keys: the earlier root stays on top).
    if (h2->child == NULL) {
        h1->next = tag(h2);
        h2->child_last = h1;
    } else {
        h1->next = h2->child;
    }
    h2->child = h1;
    return h2;
}

nx_pairheap_t *nx_pairheap_pairing(nx_pairheap_lt_t lt, nx_pairheap_t *child) {
    nx_pairheap_t *heap = NULL;
    while (child != NULL && !is_tagged(child)) {
        nx_pairheap_t *n1 = child;
        child = child->next;
        n1->next = NULL;
        if (child != NULL && !is_tagged(child)) {
            nx_pairheap_t *n2 = child;
            child = child->next;
            n2->next = NULL;
            n1 = nx_pairheap_meld(lt, n1, n2);
        }
        heap = nx_pairheap_meld(lt, heap, n1);
    }
    if (heap != NULL) {
        heap->next = NULL;
    }
    return heap;
}

nx_pairheap_t *nx_pairheap_push(nx_pairheap_lt_t lt, nx_pairheap_t *heap, nx_pairheap_t *node) {
    node->child = NULL;
    node->child_last = NULL;
    node->next = NULL;
    if (heap != NULL) {
        heap->next = NULL;
    }
    heap = nx_pairheap_meld(lt, node, heap);
    heap->next = NX_PAIRHEAP_ROOT;
    return heap;
}

nx_pairheap_t *nx_pairheap_pop(nx_pairheap_lt_t lt, nx_pairheap_t *heap) {
    nx_pairheap_t *child = heap->child;
    heap->child = NULL;
    heap->child_last = NULL;
    heap->next = NULL;
    heap = nx_pairheap_pairing(lt, child);
    if (heap != NULL) {
        heap->next = NX_PAIRHEAP_ROOT;
    }
    return heap;
}

nx_pairheap_delete_result_t nx_pairheap_delete(nx_pairheap_lt_t lt, nx_pairheap_t **heap, nx_pairheap_t *node) {
    if (node == *heap && node != NULL) {
        *heap = nx_pairheap_pop(lt, node);
        return NX_PAIRHEAP_DELETED;
    }
    if (node->next == NULL) {
        return NX_PAIRHEAP_NOT_QUEUED;
    }
    if (node->next == NX_PAIRHEAP_ROOT) {
        return NX_PAIRHEAP_OTHER_ROOT;
    }
    // The parent is at the end of the sibling list; the node's predecessor
    // in that list is found from the parent's first child.
    nx_pairheap_t *p = node->next;
    while (!is_tagged(p)) {
        p = p->next;
    }
    nx_pairheap_t *parent = untag(p);
    nx_pairheap_t *after = node->next;  // sibling, or the tagged parent
    nx_pairheap_t *sub = nx_pairheap_pairing(lt, node->child);
    node->child = NULL;
    node->child_last = NULL;
    node->next = NULL;
    nx_pairheap_t *prev = NULL;
    for (nx_pairheap_t *c = parent->child; c != node; c = c->next) {
        prev = c;
    }
    // What takes the node's place: the paired children, or nothing.
    nx_pairheap_t *replacement;
    if (sub != NULL) {
        sub->next = after;
        replacement = sub;
    } else {
        replacement = is_tagged(after) ? NULL : after;
    }
    if (prev == NULL) {
        parent->child = replacement;
    } else {
        prev->next = replacement != NULL ? replacement : after;
    }
    if (is_tagged(after)) {
        // The node was the last child.
        parent->child_last = sub != NULL ? sub : prev;
        if (prev != NULL && sub == NULL) {
            prev->next = after;
        }
    }
    if (parent->child == NULL) {
        parent->child_last = NULL;
    }
    return NX_PAIRHEAP_DELETED;
}
