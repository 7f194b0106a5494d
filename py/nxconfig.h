// Build-time configuration of the language core. The feature set is fixed
// when the firmware is built; these are the sizes and switches it is built with.
#pragma once

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void *) == 4, "the value word is 32 bits: build with -m32");
static_assert(sizeof(size_t) == 4, "size_t must be 32 bits");
static_assert(sizeof(long) == 4, "long must be 32 bits");

// Collector
#define NIMBEX_ALLOC_GC_STACK_SIZE (64)
// Interned strings: first size of a run-time string chunk.
#define NIMBEX_ALLOC_QSTR_CHUNK_INIT (128)
// Value stack allocations are rounded up to this.
#define NIMBEX_PYSTACK_ALIGN (8)
// Bytes in the map lookup cache.
#define NIMBEX_OPT_MAP_LOOKUP_CACHE_SIZE (128)

// Collector-stress build: collect on every allocation and poison freed blocks.
#ifndef NIMBEX_GC_STRESS
#define NIMBEX_GC_STRESS (0)
#endif

#if defined(__SANITIZE_ADDRESS__)
#define NIMBEX_ASAN (1)
#define NX_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define NIMBEX_ASAN (0)
#define NX_NO_SANITIZE_ADDRESS
#endif

// Machine stack kept free below the depth at which the recursion check
// raises: room for the native work that runs between two checks and for
// raising the error (sized from the deepest use measured, see ARCHITECTURE.md).
#define NIMBEX_STACK_RESERVE (2048)
// The sanitizer build's instrumented frames are about three times the board's:
// it runs on the board's machine stack scaled by this factor, reserve included.
#if NIMBEX_ASAN
#define NIMBEX_STACK_SCALE (4)
#else
#define NIMBEX_STACK_SCALE (1)
#endif
// Check the red zone below the machine stack at every allocation, not only at
// every collection.
#define NIMBEX_STACK_RED_ZONE_CHECK_ALLOC (NIMBEX_GC_STRESS || NIMBEX_ASAN)

#define NX_NORETURN [[noreturn]]
#define NX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define NX_LIKELY(x) __builtin_expect(!!(x), 1)
#define NX_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

typedef int32_t nx_int_t;   // machine integer, same width as a value word
typedef uint32_t nx_uint_t;
typedef float nx_float_t;   // single precision, as on the board's FPU

// Internal consistency checks. A failed check stops the system (safe mode
// with a hard-fault reason), in every build.
NX_NORETURN void nx_assert_fail(const char *expr, const char *file, int line);
#define NX_ASSERT(x) ((x) ? (void)0 : nx_assert_fail(#x, __FILE__, __LINE__))
