// The pairing heap: a priority queue of nodes embedded at the start of the
// objects it orders, with the comparison supplied by its user.
//
// A node's next is its sibling, or for the last child in a list the parent's
// address with bit 0 set. The root of a heap has next == NX_PAIRHEAP_ROOT
// (a tagged null parent), so "in some heap" is exactly next != NULL: a node
// in no heap has next == NULL.
#pragma once

#include "py/obj.h"

typedef struct _nx_pairheap_t {
    nx_obj_base_t base;
    struct _nx_pairheap_t *child;       // first child
    struct _nx_pairheap_t *child_last;  // last child
    struct _nx_pairheap_t *next;        // sibling, tagged parent, tagged null (root) or NULL
} nx_pairheap_t;

// true when a is due strictly before b.
typedef bool (*nx_pairheap_lt_t)(nx_pairheap_t *a, nx_pairheap_t *b);

#define NX_PAIRHEAP_ROOT ((nx_pairheap_t *)(uintptr_t)1)

static inline void nx_pairheap_init_node(nx_pairheap_t *node) {
    node->child = NULL;
    node->child_last = NULL;
    node->next = NULL;
}

static inline bool nx_pairheap_is_queued(const nx_pairheap_t *node) {
    return node->next != NULL;
}

// Melds two heaps (roots or null) into one and returns its root. Neither
// root's next is set: the caller marks the result (push and pop do).
nx_pairheap_t *nx_pairheap_meld(nx_pairheap_lt_t lt, nx_pairheap_t *h1, nx_pairheap_t *h2);
// Pairs the sibling list starting at child into one heap; returns its root
// (next unmarked) or null.
nx_pairheap_t *nx_pairheap_pairing(nx_pairheap_lt_t lt, nx_pairheap_t *child);
// Inserts node, which must be in no heap (the caller checks
// nx_pairheap_is_queued), and returns the new root.
nx_pairheap_t *nx_pairheap_push(nx_pairheap_lt_t lt, nx_pairheap_t *heap, nx_pairheap_t *node);
// Removes the root of a non-empty heap; returns the new root. The old root is
// left in no heap.
nx_pairheap_t *nx_pairheap_pop(nx_pairheap_lt_t lt, nx_pairheap_t *heap);

typedef enum {
    NX_PAIRHEAP_DELETED,       // removed from heap
    NX_PAIRHEAP_NOT_QUEUED,    // in no heap: nothing changed
    NX_PAIRHEAP_OTHER_ROOT,    // the root of another heap: nothing changed
} nx_pairheap_delete_result_t;

// Removes node from heap (the root pops); a node in no heap, or the root of a
// different heap, leaves everything as it was. A child node is found through
// its siblings, so a node of another heap that is not its root is removed
// from that heap, which stays sound. *heap is updated.
nx_pairheap_delete_result_t nx_pairheap_delete(nx_pairheap_lt_t lt, nx_pairheap_t **heap, nx_pairheap_t *node);
