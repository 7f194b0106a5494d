// The regular-expression engine: a pattern is compiled into a compact byte
// program in two passes over its text (the first counts, the second writes),
// and matching walks that program by recursive backtracking.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Instructions: an opcode byte, then its arguments. Opcodes below
// RE_OP_BOL consume one byte of the subject.
enum {
    RE_OP_CHAR = 0x01,         // byte c: the next byte is c
    RE_OP_ANY = 0x02,          // any byte
    RE_OP_CLASS = 0x03,        // count n, n (lo, hi) pairs: the byte is in a range
    RE_OP_CLASS_NOT = 0x04,    // as RE_OP_CLASS: the byte is in none of them
    RE_OP_NAMED_CLASS = 0x05,  // letter d D s S w W
    RE_OP_BOL = 0x50,          // at the start of the subject
    RE_OP_EOL = 0x51,          // at the end of the subject
    RE_OP_JMP = 0x60,          // signed offset from the next instruction
    RE_OP_SPLIT = 0x61,        // offset: try the next instruction, then the target
    RE_OP_RSPLIT = 0x62,       // offset: try the target, then the next instruction
    RE_OP_SAVE = 0x7e,         // slot: record the position in a capture slot
    RE_OP_MATCH = 0x7f,        // success
};

// The program opens with a lazy "skip any prefix" loop (RSplit +3, Any,
// Jmp -5) that searching runs through; matching starts after it, at Save 0.
#define RE_PREFIX_LEN (5)

typedef struct _re_prog_t {
    uint32_t bytelen;  // bytes of code
    uint32_t len;      // instructions
    uint32_t sub;      // capturing groups
    uint8_t insts[];
} re_prog_t;

// Size pass: the bytes of code the pattern needs, or -1 when it is
// malformed. utf8: the pattern is text, and a character of several bytes is
// one term (a repeat after it repeats the whole character).
int32_t re_sizecode(const char *pattern, size_t len, bool utf8);
// Write pass into prog, which has room for the size the size pass gave.
// False when an offset, a class count or a capture slot does not fit a
// signed byte. Both passes raise RuntimeError when groups nest too deeply
// for the machine stack.
bool re_compilecode(re_prog_t *prog, const char *pattern, size_t len, bool utf8);

// The bytes a match can start with, worked out once per program so that a
// search passes over other start positions without a walk. any: no such
// set (the pattern can match without consuming, or is too tangled to
// follow). anchored: every match starts at the line start.
typedef struct _re_first_t {
    uint8_t set[32];  // bit c: a match can start with byte c
    int16_t only;     // the one byte of the set, or -1
    bool any;
    bool anchored;
} re_first_t;

void re_first_bytes(const re_prog_t *prog, re_first_t *first);

typedef enum {
    RE_EXEC_MATCH,      // anchored at start
    RE_EXEC_SEARCH,     // the first match at or after start
    RE_EXEC_FULLMATCH,  // anchored at start and ending at end
} re_exec_mode_t;

// Runs prog over the subject bytes [start, end) whose line start (for ^)
// is begin <= start; first (from re_first_bytes, or null) speeds up
// searching. caps has ncaps slots, all null on entry; on success
// slots 0 and 1 hold the match and slots 2k, 2k+1 group k (null for a group
// that took no part). Raises RuntimeError when backtracking goes too deep
// for the machine stack; allocates nothing.
bool re_exec(const re_prog_t *prog, const re_first_t *first, const char *begin, const char *start, const char *end,
             const char **caps, size_t ncaps, re_exec_mode_t mode);
