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

// An iteration of a loop under way: the instruction that decides the loop
// and the position the iteration began at. The marks of the iterations a
// walk is inside are chained through the walk frames, innermost first.
struct LoopMark {
    const uint8_t *head;
    const char *sp;
    LoopMark *prev;
};

struct Walk {
    const char *begin;  // line start, for Bol
    const char *end;
    const char **caps;
    size_t ncaps;
    uintptr_t stack_floor;  // the depth check's bound
    bool full;              // Match only at the end
    uint32_t walks;         // nested walks so far, for the check point
    LoopMark *loops;        // innermost iteration under way
    const uint8_t *stop;    // a nested walk that reaches this instruction ends there
    const char *stop_sp;    // ... at this position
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

// Peeks past the Saves at the start of `rest`: its first consuming
// instruction, or null when it starts otherwise.
inline const uint8_t *first_consumer(const uint8_t *rest) {
    while (*rest == RE_OP_SAVE) {
        rest += 2;
    }
    return is_consuming(*rest) ? rest : NULL;
}

// Whether `rest` (whose first consuming instruction, past any Saves, is
// peek, or null) can begin at `at`.
__attribute__((always_inline)) inline bool may_begin(const Walk *w, const uint8_t *peek, const char *at) {
    return peek == NULL || (at < w->end && accepts(peek, (uint8_t)*at));
}

// Where a loop over one byte hands on to `rest`: the positions sp + n for
// the repeats n it may end after, greedy from most to fewest, lazy from
// fewest to most. Every position but the last is walked nested (a choice to
// come back to); the last is returned for the caller to walk on itself, or
// null when there is none. *matched: a nested walk succeeded. Positions
// where the rest's first instruction refuses the byte are passed over.
__attribute__((noinline)) const char *loop_rest(Walk *w, const uint8_t *rest, const char *sp, size_t most,
                                                 bool greedy, bool *matched) {
    const uint8_t *peek = first_consumer(rest);
    *matched = false;
    if (greedy) {
        size_t n = most + 1;
        while (n > 0 && !may_begin(w, peek, sp + n - 1)) {
            --n;
        }
        while (n > 0) {
            const char *at = sp + --n;
            size_t k = n;
            while (k > 0 && !may_begin(w, peek, sp + k - 1)) {
                --k;
            }
            if (k == 0) {
                return at;  // the last choice
            }
            if (walk(w, rest, at)) {
                *matched = true;
                return NULL;
            }
            n = k;
        }
        return NULL;
    }
    size_t last = most + 1;
    while (last > 0 && !may_begin(w, peek, sp + last - 1)) {
        --last;
    }
    if (last == 0) {
        return NULL;
    }
    const char *end = sp + last - 1;
    for (const char *at = sp; at < end; ++at) {
        if (may_begin(w, peek, at) && walk(w, rest, at)) {
            *matched = true;
            return NULL;
        }
    }
    return end;
}

// What the next byte says about a walk from pc: -1 it fails (its first
// instruction past any Saves refuses the byte or finds the end, or is an
// anchor that does not hold), 1 that instruction consumes the byte, 0 no
// telling.
inline int peek(const Walk *w, const uint8_t *pc, const char *sp) {
    const uint8_t *x = first_consumer(pc);
    if (x != NULL) {
        return sp < w->end && accepts(x, (uint8_t)*sp) ? 1 : -1;
    }
    while (*pc == RE_OP_SAVE) {
        pc += 2;
    }
    if (*pc == RE_OP_EOL) {
        return sp == w->end ? 0 : -1;
    }
    if (*pc == RE_OP_BOL) {
        return sp == w->begin ? 0 : -1;
    }
    return 0;
}

// Whether a walk from pc can only succeed: past any Saves it is the Match
// (not bound to the end).
inline bool ends_match(const Walk *w, const uint8_t *pc) {
    while (*pc == RE_OP_SAVE) {
        pc += 2;
    }
    return *pc == RE_OP_MATCH && !w->full;
}

// Whether the loop body from `body` to just before `end` is one consuming
// instruction.
inline bool one_byte_body(const uint8_t *body, const uint8_t *end) {
    return is_consuming(*body) && body + consuming_len(body) == end;
}

// Capture slots a walk frame has recorded, with the values they had when
// the frame began: when the frame fails it puts them back, as a nested walk
// per Save would. Only the first few slots of a frame are kept here; a Save
// of a further one nests.
struct Undo {
    const char *old[4];
    uint8_t slot[4];
    uint8_t n;
};

struct Frame {
    Undo undo;
    LoopMark mark;  // an iteration this frame walks; head null when unused
};

// Whether the innermost iteration of the loop decided at `head` began at sp:
// the body matched nothing, and the loop ends there instead of going round
// without end.
inline bool empty_iteration(const Walk *w, const uint8_t *head, const char *sp) {
    for (const LoopMark *m = w->loops; m != NULL; m = m->prev) {
        if (m->head == head) {
            return m->sp == sp;
        }
    }
    return false;
}

// An iteration of the loop decided at `head` from sp, walked nested, with
// its start marked in this frame.
__attribute__((noinline)) bool walk_iteration(Walk *w, const uint8_t *head, const uint8_t *body, const char *sp) {
    LoopMark m = {head, sp, w->loops};
    w->loops = &m;
    bool r = walk(w, body, sp);
    w->loops = m.prev;
    return r;
}

// The same, with the mark in the calling frame when it has room.
inline bool nest_iteration(Walk *w, Frame *f, const uint8_t *head, const uint8_t *body, const char *sp) {
    if (f->mark.head != NULL) {
        return walk_iteration(w, head, body, sp);
    }
    f->mark = {head, sp, w->loops};
    w->loops = &f->mark;
    bool r = walk(w, body, sp);
    w->loops = f->mark.prev;
    f->mark.head = NULL;
    return r;
}

// Marks an iteration the frame walks on itself (a lazy loop going round);
// false when the frame's mark is taken by another loop.
inline bool mark_iteration(Walk *w, Frame *f, const uint8_t *head, const char *sp) {
    if (f->mark.head == NULL) {
        f->mark = {head, sp, w->loops};
        w->loops = &f->mark;
        return true;
    }
    if (f->mark.head == head && w->loops == &f->mark) {
        f->mark.sp = sp;
        return true;
    }
    return false;
}

// Length of any instruction.
inline size_t inst_len(const uint8_t *pc) {
    switch (*pc) {
        case RE_OP_ANY:
        case RE_OP_BOL:
        case RE_OP_EOL:
        case RE_OP_MATCH:
            return 1;
        case RE_OP_CLASS:
        case RE_OP_CLASS_NOT:
            return 2 + 2 * (size_t)pc[1];
        default:
            return 2;
    }
}

// Whether the Split or RSplit at pc decides a "*" loop: the last
// instruction before its target is the loop's Jmp back to it. The bytes
// there could also end a class (a pair "`", offset), so the body is read
// forward, instruction by instruction, up to that Jmp.
inline bool is_star_head(const uint8_t *pc, const uint8_t *target) {
    const uint8_t *jmp = target - 2;
    if (target < pc + 4 || jmp[0] != RE_OP_JMP || jump_target(jmp) != pc) {
        return false;
    }
    const uint8_t *p = pc + 2;
    while (p < jmp) {
        p += inst_len(p);
    }
    return p == jmp;
}

__attribute__((always_inline)) inline bool walk_body(Walk *w, const uint8_t *pc, const char *sp, Frame *f) {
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
            case RE_OP_JMP: {
                const uint8_t *target = jump_target(pc);
                if (target < pc && empty_iteration(w, target, sp)) {
                    // The end of a "*" loop's body: out of the loop.
                    pc = jump_target(target);
                    continue;
                }
                pc = target;
                continue;
            }
            case RE_OP_SPLIT:
            case RE_OP_RSPLIT: {
                const uint8_t *next = pc + 2;
                const uint8_t *target = jump_target(pc);
                if (target > pc && !is_star_head(pc, target)) {
                    // An alternative, "?" or "??": the first choice nests
                    // unless the next byte rules one of them out.
                    const uint8_t *first = op == RE_OP_SPLIT ? next : target;
                    const uint8_t *second = op == RE_OP_SPLIT ? target : next;
                    if (peek(w, first, sp) < 0) {
                        pc = second;
                        continue;
                    }
                    if (peek(w, second, sp) < 0) {
                        pc = first;
                        continue;
                    }
                    if (walk(w, first, sp)) {
                        return true;
                    }
                    pc = second;
                    continue;
                }
                if (pc == w->stop) {
                    w->stop_sp = sp;  // an iteration walked on its own came round
                    return true;
                }
                // A loop: "*" and "*?" decide at their head (body next, exit
                // at the target), "+" and "+?" at the end of their body
                // (body at the target, exit next).
                bool at_head = target > pc;
                bool greedy = (op == RE_OP_SPLIT) == at_head;
                const uint8_t *body = at_head ? next : target;
                const uint8_t *exit = at_head ? target : next;
                if (at_head ? one_byte_body(body, target - 2) : one_byte_body(body, pc)) {
                    // Over one byte: no walk nested per repeat.
                    bool matched;
                    sp = loop_rest(w, exit, sp, run_length(w, body, sp), greedy, &matched);
                    if (sp == NULL) {
                        return matched;
                    }
                    pc = exit;
                    continue;
                }
                if (!at_head && empty_iteration(w, pc, sp)) {
                    pc = exit;  // the iteration just ended matched nothing
                    continue;
                }
                int pb = peek(w, body, sp), pe = peek(w, exit, sp);
                if (greedy && ends_match(w, exit)) {
                    // Nothing after the loop can fail, so an iteration that
                    // comes round is never gone back into: each is walked
                    // nested up to the loop's decision and kept, and the
                    // first that fails (or matches nothing) ends the loop.
                    const uint8_t *outer = w->stop;
                    while (pb >= 0) {
                        w->stop = pc;
                        bool round = walk(w, body, sp);
                        w->stop = outer;
                        if (!round || w->stop_sp == sp) {
                            break;
                        }
                        sp = w->stop_sp;
                        pb = peek(w, body, sp);
                    }
                    pc = exit;
                    continue;
                }
                if (greedy) {
                    // Another iteration first, then the rest.
                    if (pb < 0) {
                        pc = exit;
                        continue;
                    }
                    if (pe < 0 && (pb > 0 || mark_iteration(w, f, pc, sp))) {
                        // The rest cannot follow here: no choice to come
                        // back to, so the iteration is walked on in this
                        // frame (marked, unless it surely consumes).
                        pc = body;
                        continue;
                    }
                    if (nest_iteration(w, f, pc, body, sp)) {
                        return true;
                    }
                    pc = exit;
                    continue;
                }
                // Lazy: the rest first, then another iteration.
                if (pe >= 0 && walk(w, exit, sp)) {
                    return true;
                }
                if (pb < 0) {
                    return false;
                }
                if (pb == 0 && !mark_iteration(w, f, pc, sp)) {
                    return walk_iteration(w, pc, body, sp);
                }
                pc = body;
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
                pc += 2;
                // A frame that fails puts back the values its slots had
                // when it began: a slot it has recorded before needs no
                // second entry.
                Undo *undo = &f->undo;
                bool logged = false;
                for (unsigned i = 0; i < undo->n && !logged; ++i) {
                    logged = undo->slot[i] == slot;
                }
                if (logged) {
                    continue;
                }
                if (undo->n < 4) {
                    undo->old[undo->n] = old;
                    undo->slot[undo->n] = (uint8_t)slot;
                    undo->n += 1;
                    continue;
                }
                if (walk(w, pc, sp)) {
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
    Frame f;
    f.undo.n = 0;
    f.mark.head = NULL;
    bool ok = walk_body(w, pc, sp, &f);
    if (f.mark.head != NULL) {
        w->loops = f.mark.prev;
    }
    if (ok) {
        return true;
    }
    while (f.undo.n > 0) {
        f.undo.n -= 1;
        w->caps[f.undo.slot[f.undo.n]] = f.undo.old[f.undo.n];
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
    Walk w = {begin, end, caps, ncaps, top > limit ? top - limit : 0, mode == RE_EXEC_FULLMATCH, 0, NULL, NULL, NULL};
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
