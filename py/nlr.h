// Non-local return: the mechanism on which raising and catching rest.
// A handler registers an nlr_buf_t; nlr_jump restores the newest one so that
// nlr_push returns a second time with 1. Only callee-saved registers are
// saved, so handlers are cheap enough to wrap every call and try block.
//
// A jump unwinds frames without running destructors: no object with one may
// live in a frame a raise can cross. Code that is not ours to unwind (a
// platform module such as the FAT module, which calls back into Python
// block devices) is never crossed at all: the callback calls Python under
// its own handler, hands the module a status code, and keeps the exception
// to raise once the module's call has returned (extmod/vfs.h).
#pragma once

#include "py/nxconfig.h"

// Words of saved processor context, per architecture.
#if defined(__i386__)
// ebx, esi, edi, ebp, esp, return address (+ spare)
#define NLR_REGS_NUM (8)
#elif defined(__thumb2__)
// return address, r4-r11, sp, s16-s31
#define NLR_REGS_NUM (26)
#else
#error "non-local return not implemented for this architecture"
#endif

typedef struct _nlr_buf_t nlr_buf_t;
struct _nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;  // the value passed by nlr_jump (an exception object)
    void *regs[NLR_REGS_NUM];
    uint8_t *pystack;  // value-stack position at registration
};

typedef struct _nlr_jump_callback_node_t nlr_jump_callback_node_t;
struct _nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    void (*fun)(void *ctx);
};

// Saves the context and links buf; returns 0, and 1 when a jump arrives.
extern "C" unsigned int nlr_push(nlr_buf_t *buf) __attribute__((returns_twice));
// Shared tail of nlr_push: links buf as the newest handler. Returns 0.
extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf);
void nlr_pop(void);
NX_NORETURN void nlr_jump(void *val);
// Restores buf's registers; the architecture-specific half of nlr_jump.
extern "C" NX_NORETURN void nlr_jump_restore(nlr_buf_t *buf);

#define nlr_raise(val) (nlr_jump((void *)(val)))

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, void (*fun)(void *ctx));
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *nlr);
