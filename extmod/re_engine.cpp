// The regular-expression engine: two-pass compiler and backtracking walk.
#include "extmod/re_engine.h"

#include <string.h>

#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"

// ---- Compiling -------------------------------------------------------------------------

namespace {

const size_t NO_POS = SIZE_MAX;
// Programs larger than this are refused (the sizes are int32 in the record).
const size_t MAX_PROG = 0x7ffffff0;

struct Compiler {
    const uint8_t *p;
    const uint8_t *end;
    uint8_t *code;  // null in the size pass
    size_t pc;      // bytes so far
    uint32_t ninst;
    uint32_t nsub;
    bool utf8;
    bool fits;  // write pass: every offset, count and slot fits a signed byte
};

void emit(Compiler *c, uint8_t b) {
    if (c->code != NULL) {
        c->code[c->pc] = b;
    }
    c->pc += 1;
}

// Two-byte instruction.
void emit2(Compiler *c, uint8_t op, uint8_t arg) {
    emit(c, op);
    emit(c, arg);
    c->ninst += 1;
}

// Opens a gap of two bytes at `at` for a Split or RSplit that comes before
// code already written.
void insert2(Compiler *c, size_t at, uint8_t op) {
    if (c->code != NULL) {
        memmove(c->code + at + 2, c->code + at, c->pc - at);
        c->code[at] = op;
        c->code[at + 1] = 0;
    }
    c->pc += 2;
    c->ninst += 1;
}

// Points the jump instruction at `at` to `target`.
void set_target(Compiler *c, size_t at, size_t target) {
    if (c->code == NULL) {
        return;
    }
    // Offsets count from the next instruction; both ends lie in the
    // program, so the difference fits a signed word.
    int32_t rel = (int32_t)target - (int32_t)(at + 2);
    if (rel < -128 || rel > 127) {
        c->fits = false;
    }
    c->code[at + 1] = (uint8_t)(int8_t)rel;
}

bool is_named_class(uint8_t ch) {
    return ch == 'd' || ch == 'D' || ch == 's' || ch == 'S' || ch == 'w' || ch == 'W';
}

uint8_t translate_escape(uint8_t ch) {
    switch (ch) {
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        default:
            return ch;
    }
}

// Char for ch and, in text patterns, for the rest of the character it
// starts, so that the character is one term.
void emit_literal(Compiler *c, uint8_t ch) {
    emit2(c, RE_OP_CHAR, ch);
    if (c->utf8 && ch >= 0xc0) {
        while (c->p < c->end && (*c->p & 0xc0) == 0x80) {
            emit2(c, RE_OP_CHAR, *c->p++);
        }
    }
}

// A class, after its '['.
bool compile_class(Compiler *c) {
    uint8_t op = RE_OP_CLASS;
    if (c->p < c->end && *c->p == '^') {
        op = RE_OP_CLASS_NOT;
        c->p += 1;
    }
    emit(c, op);
    size_t count_at = c->pc;
    emit(c, 0);
    c->ninst += 1;
    uint32_t n = 0;
    for (;;) {
        if (c->p == c->end) {
            return false;  // unterminated
        }
        uint8_t lo = *c->p++;
        if (lo == ']') {
            break;
        }
        if (lo == '\\') {
            if (c->p == c->end) {
                return false;
            }
            uint8_t e = *c->p++;
            if (is_named_class(e)) {
                emit(c, 0);
                emit(c, e);
                n += 1;
                continue;
            }
            lo = translate_escape(e);
        }
        uint8_t hi = lo;
        if (c->end - c->p >= 2 && c->p[0] == '-' && c->p[1] != ']') {
            hi = c->p[1];  // the upper bound is taken as it is
            c->p += 2;
        }
        if (lo == 0) {
            return false;  // a pair with lo 0 means a named class
        }
        emit(c, lo);
        emit(c, hi);
        n += 1;
    }
    if (c->code != NULL) {
        if (n > 127) {
            c->fits = false;
        }
        c->code[count_at] = (uint8_t)n;
    }
    return true;
}

// A sequence of alternatives up to the ')' that closes the group (in_group)
// or the end of the pattern.
bool compile_alternation(Compiler *c, bool in_group) {
    nx_cstack_check();
    size_t alt_start = c->pc;      // start of the current alternative
    size_t term = NO_POS;          // start of the last term, if it can repeat
    size_t pending_jmp = NO_POS;   // Jmp ending the previous alternative
    bool closed = false;
    while (c->p < c->end && !closed) {
        if (c->pc > MAX_PROG) {
            return false;
        }
        uint8_t ch = *c->p++;
        switch (ch) {
            case '\\': {
                if (c->p == c->end) {
                    return false;
                }
                uint8_t e = *c->p++;
                term = c->pc;
                if (is_named_class(e)) {
                    emit2(c, RE_OP_NAMED_CLASS, e);
                } else {
                    emit_literal(c, translate_escape(e));
                }
                break;
            }
            case '.':
                term = c->pc;
                emit(c, RE_OP_ANY);
                c->ninst += 1;
                break;
            case '[':
                term = c->pc;
                if (!compile_class(c)) {
                    return false;
                }
                break;
            case '(': {
                term = c->pc;
                bool capture = true;
                if (c->end - c->p >= 2 && c->p[0] == '?' && c->p[1] == ':') {
                    capture = false;
                    c->p += 2;
                }
                uint32_t k = 0;
                if (capture) {
                    k = ++c->nsub;
                    if (c->code != NULL && 2 * k + 1 > 127) {
                        c->fits = false;
                    }
                    emit2(c, RE_OP_SAVE, (uint8_t)(2 * k));
                }
                if (!compile_alternation(c, true)) {
                    return false;
                }
                if (capture) {
                    emit2(c, RE_OP_SAVE, (uint8_t)(2 * k + 1));
                }
                break;
            }
            case ')':
                if (!in_group) {
                    return false;  // unbalanced
                }
                closed = true;
                break;
            case '*':
            case '+':
            case '?': {
                if (term == NO_POS) {
                    return false;  // nothing to repeat
                }
                bool lazy = c->p < c->end && *c->p == '?';
                if (lazy) {
                    c->p += 1;
                }
                if (ch == '*') {
                    // Split L2; term; Jmp back to the Split; L2:
                    insert2(c, term, lazy ? RE_OP_RSPLIT : RE_OP_SPLIT);
                    size_t jmp = c->pc;
                    emit2(c, RE_OP_JMP, 0);
                    set_target(c, jmp, term);
                    set_target(c, term, c->pc);
                } else if (ch == '+') {
                    // term; RSplit back to it
                    size_t at = c->pc;
                    emit2(c, lazy ? RE_OP_SPLIT : RE_OP_RSPLIT, 0);
                    set_target(c, at, term);
                } else {
                    // Split L2; term; L2:
                    insert2(c, term, lazy ? RE_OP_RSPLIT : RE_OP_SPLIT);
                    set_target(c, term, c->pc);
                }
                term = NO_POS;  // a repeat cannot repeat again
                break;
            }
            case '^':
                emit(c, RE_OP_BOL);
                c->ninst += 1;
                term = NO_POS;
                break;
            case '$':
                emit(c, RE_OP_EOL);
                c->ninst += 1;
                term = NO_POS;
                break;
            case '|':
                // Split before the alternative just ended, to the next one;
                // a Jmp after it, to the end of the alternation (reached
                // through the Jmp of each later alternative).
                insert2(c, alt_start, RE_OP_SPLIT);
                if (pending_jmp != NO_POS) {
                    set_target(c, pending_jmp, c->pc);
                }
                pending_jmp = c->pc;
                emit2(c, RE_OP_JMP, 0);
                set_target(c, alt_start, c->pc);
                alt_start = c->pc;
                term = NO_POS;
                break;
            default:
                term = c->pc;
                emit_literal(c, ch);
                break;
        }
    }
    if (in_group && !closed) {
        return false;  // missing ')'
    }
    if (pending_jmp != NO_POS) {
        set_target(c, pending_jmp, c->pc);
    }
    return c->pc <= MAX_PROG;
}

// Both passes: prefix loop, Save 0, the pattern, Save 1, Match.
bool compile(Compiler *c) {
    size_t loop = c->pc;
    emit2(c, RE_OP_RSPLIT, 0);
    emit(c, RE_OP_ANY);
    c->ninst += 1;
    size_t back = c->pc;
    emit2(c, RE_OP_JMP, 0);
    set_target(c, loop, c->pc);
    set_target(c, back, loop);
    emit2(c, RE_OP_SAVE, 0);
    if (!compile_alternation(c, false)) {
        return false;
    }
    emit2(c, RE_OP_SAVE, 1);
    emit(c, RE_OP_MATCH);
    c->ninst += 1;
    return true;
}

}  // namespace

int32_t re_sizecode(const char *pattern, size_t len, bool utf8) {
    Compiler c = {(const uint8_t *)pattern, (const uint8_t *)pattern + len, NULL, 0, 0, 0, utf8, true};
    if (!compile(&c)) {
        return -1;
    }
    return (int32_t)c.pc;
}

bool re_compilecode(re_prog_t *prog, const char *pattern, size_t len, bool utf8) {
    Compiler c = {(const uint8_t *)pattern, (const uint8_t *)pattern + len, prog->insts, 0, 0, 0, utf8, true};
    if (!compile(&c) || !c.fits) {
        return false;
    }
    prog->bytelen = (uint32_t)c.pc;
    prog->len = c.ninst;
    prog->sub = c.nsub;
    return true;
}

// ---- Matching --------------------------------------------------------------------------

namespace {

struct Walk {
    const char *begin;  // line start, for Bol
    const char *end;
    const char **caps;
    size_t ncaps;
    uintptr_t stack_floor;  // the depth check's bound
    bool full;              // Match only at the end
    uint32_t walks;         // nested walks so far, for the check point
};

inline bool is_digit(uint8_t c) {
    return (uint8_t)(c - '0') <= 9;
}

inline bool is_word(uint8_t c) {
    return is_digit(c) || (uint8_t)((c | 0x20) - 'a') <= 25 || c == '_';
}

inline bool is_space(uint8_t c) {
    return c == ' ' || (uint8_t)(c - 9) <= 4;
}

__attribute__((always_inline)) inline bool named_class(uint8_t letter, uint8_t c) {
    bool in;
    switch (letter | 0x20) {
        case 'd':
            in = is_digit(c);
            break;
        case 's':
            in = is_space(c);
            break;
        default:  // 'w'
            in = is_word(c);
            break;
    }
    return (letter & 0x20) ? in : !in;
}

// Length of a consuming instruction.
inline size_t consuming_len(const uint8_t *pc) {
    switch (*pc) {
        case RE_OP_ANY:
            return 1;
        case RE_OP_CLASS:
        case RE_OP_CLASS_NOT:
            return 2 + 2 * (size_t)pc[1];
        default:
            return 2;
    }
}

inline bool is_consuming(uint8_t op) {
    return op >= RE_OP_CHAR && op <= RE_OP_NAMED_CLASS;
}

// Whether the consuming instruction at pc accepts byte c.
__attribute__((always_inline)) inline bool accepts(const uint8_t *pc, uint8_t c) {
    switch (*pc) {
        case RE_OP_CHAR:
            return pc[1] == c;
        case RE_OP_ANY:
            return true;
        case RE_OP_CLASS:
        case RE_OP_CLASS_NOT: {
            bool in = false;
            const uint8_t *pair = pc + 2;
            for (size_t n = pc[1]; n > 0 && !in; --n, pair += 2) {
                in = pair[0] == 0 ? named_class(pair[1], c) : (c >= pair[0] && c <= pair[1]);
            }
            return *pc == RE_OP_CLASS ? in : !in;
        }
        default:  // RE_OP_NAMED_CLASS
            return named_class(pc[1], c);
    }
}

// The end of the run of bytes from s on that pred gives want for.
template <bool (*pred)(uint8_t)>
inline const char *run_while(const char *s, const char *end, bool want) {
    while (s < end && pred((uint8_t)*s) == want) {
        ++s;
    }
    return s;
}

// How many bytes from sp on the consuming instruction at pc accepts in a row.
size_t run_length(Walk *w, const uint8_t *pc, const char *sp) {
    const char *s = sp;
    const char *end = w->end;
    switch (*pc) {
        case RE_OP_ANY:
            return (size_t)(end - sp);
        case RE_OP_CHAR: {
            char ch = (char)pc[1];
            while (s < end && *s == ch) {
                ++s;
            }
            break;
        }
        case RE_OP_NAMED_CLASS: {
            bool want = (pc[1] & 0x20) != 0;  // lower case: in the class
            switch (pc[1] | 0x20) {
                case 'd':
                    s = run_while<is_digit>(s, end, want);
                    break;
                case 's':
                    s = run_while<is_space>(s, end, want);
                    break;
                default:
                    s = run_while<is_word>(s, end, want);
                    break;
            }
            break;
        }
        default:
            if (pc[1] == 1 && pc[2] != 0) {
                // One range: [a-z], [^ ] and the like.
                uint8_t lo = pc[2];
                uint8_t span = (uint8_t)(pc[3] - lo);
                bool want = *pc == RE_OP_CLASS;
                while (s < end && (pc[3] >= lo && (uint8_t)((uint8_t)*s - lo) <= span) == want) {
                    ++s;
                }
                break;
            }
            while (s < end && accepts(pc, (uint8_t)*s)) {
                ++s;
            }
            break;
    }
    return (size_t)(s - sp);
}

inline const uint8_t *jump_target(const uint8_t *pc) {
    return pc + 2 + (int8_t)pc[1];
}

bool walk(Walk *w, const uint8_t *pc, const char *sp);

// The rest of a greedy loop over one byte that matched n times from sp: a
// nested walk would try `rest` after n, n - 1, ..., 1 repeats (and then 0,
// which the caller continues with). When `rest` starts with a consuming
// instruction (past any Saves), positions whose byte it refuses are passed
// over without a walk.
bool loop_rest(Walk *w, const uint8_t *rest, const char *sp, size_t n) {
    const uint8_t *peek = rest;
    while (*peek == RE_OP_SAVE) {
        peek += 2;
    }
    if (!is_consuming(*peek)) {
        for (; n > 0; --n) {
            if (walk(w, rest, sp + n)) {
                return true;
            }
        }
        return false;
    }
    for (; n > 0; --n) {
        const char *at = sp + n;
        if (at < w->end && accepts(peek, (uint8_t)*at) && walk(w, rest, at)) {
            return true;
        }
    }
    return false;
}

// Capture slots a walk frame has recorded, with their old values: when the
// frame fails it puts them back, as a nested walk per Save would. Only the
// first few Saves of a frame are kept here; a Save beyond them nests.
struct Undo {
    const char *old[2];
    uint8_t slot[2];
    uint8_t n;
};

__attribute__((always_inline)) inline bool walk_body(Walk *w, const uint8_t *pc, const char *sp, Undo *undo) {
    for (;;) {
        uint8_t op = *pc;
        if (op < RE_OP_BOL) {
            if (sp >= w->end || !accepts(pc, (uint8_t)*sp)) {
                return false;
            }
            sp += 1;
            pc += consuming_len(pc);
            continue;
        }
        switch (op) {
            case RE_OP_BOL:
                if (sp != w->begin) {
                    return false;
                }
                pc += 1;
                continue;
            case RE_OP_EOL:
                if (sp != w->end) {
                    return false;
                }
                pc += 1;
                continue;
            case RE_OP_JMP:
                pc = jump_target(pc);
                continue;
            case RE_OP_SPLIT: {
                const uint8_t *next = pc + 2;
                const uint8_t *target = jump_target(pc);
                if (is_consuming(*next)) {
                    // "Split; X; Jmp back": a greedy loop over one byte,
                    // run without nesting a walk per repeat.
                    const uint8_t *j = next + consuming_len(next);
                    if (j + 2 == target && *j == RE_OP_JMP && jump_target(j) == pc) {
                        if (loop_rest(w, target, sp, run_length(w, next, sp))) {
                            return true;
                        }
                        pc = target;
                        continue;
                    }
                }
                if (walk(w, next, sp)) {
                    return true;
                }
                pc = target;
                continue;
            }
            case RE_OP_RSPLIT: {
                const uint8_t *next = pc + 2;
                const uint8_t *target = jump_target(pc);
                if (target < pc && is_consuming(*target) && target + consuming_len(target) == pc) {
                    // "X; RSplit back to X", after one X: the rest of a
                    // greedy loop over one byte, as above.
                    if (loop_rest(w, next, sp, run_length(w, target, sp))) {
                        return true;
                    }
                    pc = next;
                    continue;
                }
                if (walk(w, target, sp)) {
                    return true;
                }
                pc = next;
                continue;
            }
            case RE_OP_SAVE: {
                size_t slot = pc[1];
                if (slot >= w->ncaps) {
                    pc += 2;
                    continue;
                }
                if (pc[2] == RE_OP_MATCH) {
                    // The last Save: no walk to undo.
                    if (w->full && sp != w->end) {
                        return false;
                    }
                    w->caps[slot] = sp;
                    return true;
                }
                const char *old = w->caps[slot];
                w->caps[slot] = sp;
                if (undo->n < 2) {
                    undo->old[undo->n] = old;
                    undo->slot[undo->n] = (uint8_t)slot;
                    undo->n += 1;
                    pc += 2;
                    continue;
                }
                if (walk(w, pc + 2, sp)) {
                    return true;
                }
                w->caps[slot] = old;
                return false;
            }
            case RE_OP_MATCH:
                return !w->full || sp == w->end;
            default:
                return false;
        }
    }
}

bool walk(Walk *w, const uint8_t *pc, const char *sp) {
    // The machine-stack depth check, against the bound taken once per run.
    if (NX_UNLIKELY((uintptr_t)__builtin_frame_address(0) <= w->stack_floor)) {
        nx_raise_recursion_depth();
    }
    // A pattern that backtracks for long still runs the background work and
    // stops for Ctrl-C.
    if (NX_UNLIKELY((++w->walks & 0x3ff) == 0)) {
        nx_handle_pending_check();
    }
    Undo undo;
    undo.n = 0;
    if (walk_body(w, pc, sp, &undo)) {
        return true;
    }
    while (undo.n > 0) {
        undo.n -= 1;
        w->caps[undo.slot[undo.n]] = undo.old[undo.n];
    }
    return false;
}

}  // namespace

namespace {

// Adds the bytes a walk from pc can consume first; false when a walk can
// reach an instruction that does not consume (it could match empty, or is
// anchored) or the program is too tangled (budget spent).
bool collect_first(const uint8_t *pc, re_first_t *first, int *budget) {
    for (;;) {
        if (--*budget < 0) {
            return false;
        }
        uint8_t op = *pc;
        if (is_consuming(op)) {
            for (unsigned c = 0; c < 256; ++c) {
                if (accepts(pc, (uint8_t)c)) {
                    first->set[c >> 3] |= (uint8_t)(1u << (c & 7));
                }
            }
            return true;
        }
        switch (op) {
            case RE_OP_SAVE:
                pc += 2;
                break;
            case RE_OP_JMP:
                pc = jump_target(pc);
                break;
            case RE_OP_SPLIT:
            case RE_OP_RSPLIT:
                if (!collect_first(pc + 2, first, budget)) {
                    return false;
                }
                pc = jump_target(pc);
                break;
            default:
                return false;
        }
    }
}

inline bool in_set(const re_first_t *first, uint8_t c) {
    return (first->set[c >> 3] >> (c & 7)) & 1;
}

}  // namespace

void re_first_bytes(const re_prog_t *prog, re_first_t *first) {
    memset(first, 0, sizeof(*first));
    first->only = -1;
    const uint8_t *pc = prog->insts + RE_PREFIX_LEN;
    while (*pc == RE_OP_SAVE) {
        pc += 2;
    }
    if (*pc == RE_OP_BOL) {
        first->anchored = true;
    }
    int budget = 64;
    if (!collect_first(pc, first, &budget)) {
        memset(first->set, 0, sizeof(first->set));
        first->any = true;
        return;
    }
    int count = 0;
    for (unsigned c = 0; c < 256; ++c) {
        if (in_set(first, (uint8_t)c)) {
            first->only = (int16_t)c;
            count += 1;
        }
    }
    if (count != 1) {
        first->only = -1;
    }
}

bool re_exec(const re_prog_t *prog, const re_first_t *first, const char *begin, const char *start, const char *end,
             const char **caps, size_t ncaps, re_exec_mode_t mode) {
    uintptr_t top = (uintptr_t)NX_STATE_THREAD(stack_top);
    size_t limit = NX_STATE_THREAD(stack_limit);
    Walk w = {begin, end, caps, ncaps, top > limit ? top - limit : 0, mode == RE_EXEC_FULLMATCH, 0};
    // Save 0 opens every attempt; it is recorded here instead of walked.
    const uint8_t *body = prog->insts + RE_PREFIX_LEN + 2;
    if (mode != RE_EXEC_SEARCH) {
        if (ncaps > 0) {
            caps[0] = start;
        }
        if (walk(&w, body, start)) {
            return true;
        }
        if (ncaps > 0) {
            caps[0] = NULL;
        }
        return false;
    }
    // The prefix loop's work: try every start from `start` to `end`
    // inclusive, in order, passing over starts that the first-byte set
    // rules out, and after the line start when the pattern is anchored there.
    const char *sp = start;
    for (;;) {
        if (first != NULL && !first->any) {
            if (first->only >= 0) {
                sp = (const char *)memchr(sp, first->only, (size_t)(end - sp));
                if (sp == NULL) {
                    break;
                }
            } else {
                while (sp < end && !in_set(first, (uint8_t)*sp)) {
                    ++sp;
                }
                if (sp == end) {
                    break;  // every match consumes a byte first
                }
            }
        }
        if (first != NULL && first->anchored && sp != begin) {
            break;
        }
        if (ncaps > 0) {
            caps[0] = sp;
        }
        if (walk(&w, body, sp)) {
            return true;
        }
        if (sp == end) {
            break;
        }
        ++sp;
    }
    if (ncaps > 0) {
        caps[0] = NULL;
    }
    return false;
}
