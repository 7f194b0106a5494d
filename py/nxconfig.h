// Build-time configuration of the language core. The feature set is fixed
// when the firmware is built; these are the sizes and switches it is built with.
#pragma once

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void *) == 4, "the value word is 32 bits: build with -m32");
static_assert(sizeof(size_t) == 4, "size_t must be 32 bits");
static_assert(sizeof(long) == 4, "long must be 32 bits");

// Every build-time setting of the core is here, named NIMBEX_*; NX_* names
// are the core's macros and constants.

// Collector: entries of the mark stack; length classes of the search
// hints for allocations of several blocks.
#define NIMBEX_ALLOC_GC_STACK_SIZE (64)
#define NIMBEX_GC_MULTI_HINTS (26)
// Interned strings: first size of a run-time string chunk.
#define NIMBEX_ALLOC_QSTR_CHUNK_INIT (128)
// Value stack allocations are rounded up to this.
#define NIMBEX_PYSTACK_ALIGN (8)
// Bytes in the map lookup cache.
#define NIMBEX_OPT_MAP_LOOKUP_CACHE_SIZE (128)
// Entries of the cache of builtins found by global-name lookups (a power of two).
#define NIMBEX_OPT_BUILTIN_NAME_CACHE_SIZE (32)
// Entries of the cache of class-search results along single user bases (a power of two).
#define NIMBEX_OPT_CLASS_MEMBER_CACHE_SIZE (32)
// Allocations of at least this many blocks are counted as large; a call
// during which one was made clears the dead machine stack below its
// caller's frame (the bytes given), where the returned activation's frame
// lay, so that stale words there keep no large dead object alive.
#define NIMBEX_GC_LARGE_BLOCKS (64)
#define NIMBEX_STACK_SCRUB_BYTES (512)
// Lexer: indentation stack, first size and growth, in entries.
#define NIMBEX_ALLOC_LEXER_INDENT_INIT (10)
#define NIMBEX_ALLOC_LEXER_INDENT_INC (8)
// Parser: rule and result stacks (entries) and their growth; node chunk
// size; longest string that is always interned.
#define NIMBEX_ALLOC_PARSE_RULE_INIT (64)
#define NIMBEX_ALLOC_PARSE_RULE_INC (16)
#define NIMBEX_ALLOC_PARSE_RESULT_INIT (32)
#define NIMBEX_ALLOC_PARSE_RESULT_INC (16)
#define NIMBEX_ALLOC_PARSE_INTERN_STRING_LEN (10)
#define NIMBEX_ALLOC_PARSE_CHUNK_INIT (16)
// Scopes: initial room and growth step of an identifier table.
#define NIMBEX_ALLOC_SCOPE_ID_INIT (4)
#define NIMBEX_ALLOC_SCOPE_ID_INC (6)
// Import: fixed size of the path buffer the import builds paths in.
#define NIMBEX_ALLOC_PATH_MAX (96)
// Line editor: lines kept in the history.
#define NIMBEX_READLINE_HIST_SIZE (8)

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
#define NX_NOINLINE __attribute__((noinline))
#define NX_ALWAYS_INLINE inline __attribute__((always_inline))
#define NX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define NX_LIKELY(x) __builtin_expect(!!(x), 1)
#define NX_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

typedef int32_t nx_int_t;   // machine integer, same width as a value word
typedef uint32_t nx_uint_t;
typedef float nx_float_t;   // single precision, as on the board's FPU

// Internal consistency checks. A failed check stops the system (safe mode
// with a hard-fault reason), in every build.
#define NX_ASSERT(x) ((x) ? (void)0 : nx_assert_fail(#x, __FILE__, __LINE__))

// The platform the core runs on (nx_assert_fail among it).
#include "py/nxhal.h"
