// Fuzz driver for the re module: every input is a pattern, a subject and a
// choice of operation, run through the module's own functions in a fresh
// interpreter instance. It must finish without a crash, a sanitizer report
// or a hang, and raise only the module's own errors: ValueError (pattern,
// template), RuntimeError (depth), MemoryError, UnicodeError (a piece that
// cuts a character), IndexError (group numbers), NotImplementedError (split
// with groups). A walk that runs for a long time is interrupted the way
// Ctrl-C does it, and must stop with KeyboardInterrupt.
//
// Input layout: byte 0 the operation and kind (below), bytes 1-2 the
// pattern length (little-endian, cut to what follows), byte 3 pos, byte 4
// endpos, then the pattern, then the subject.
//
// The loop around it is tools/fuzz/fuzz_loop.h's (`-r -v` names the
// exceptions each input raised).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/nxprint.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "tools/fuzz/fuzz_loop.h"
#include "tools/tool_vm.h"

namespace {

// Byte 0: bits 0-2 the operation, bit 3 bytes instead of str, bits 4-7 the
// replacement template of sub.
enum Op { OP_MATCH, OP_SEARCH, OP_FULLMATCH, OP_SPLIT, OP_SUB, OP_SUB_CALL, OP_POS, OP_ALL };

const char *const templates[] = {
    "", "x", "\\0", "\\1", "<\\g<1>>", "\\g<2", "\\", "\\\\", "\\g<>", "\\99999999999999", "\\g<0001>", "\\n\\q",
    "[\\2\\1]", "\\g<x>", "\xc3\xa9\\0", NULL /* the pattern itself */,
};

// self.name(args...), as the interpreter calls a method.
nx_obj_t call(nx_obj_t self, qstr name, size_t n, const nx_obj_t *args) {
    nx_obj_t call_args[8];
    nx_load_method(self, name, call_args);
    for (size_t i = 0; i < n; ++i) {
        call_args[2 + i] = args[i];
    }
    if (call_args[1] == NX_OBJ_NULL) {
        return nx_call_function_n_kw(call_args[0], n, 0, call_args + 2);
    }
    return nx_call_method_n_kw(n, 0, call_args);
}

unsigned long interrupted;  // inputs stopped by the time limit's interrupt

bool allowed(nx_obj_t exc) {
    if (nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_KeyboardInterrupt))) {
        interrupted += 1;
        return true;
    }
    const nx_obj_type_t *types[] = {&nx_type_ValueError,          &nx_type_RuntimeError, &nx_type_MemoryError,
                                    &nx_type_UnicodeError,        &nx_type_IndexError,   &nx_type_NotImplementedError,
                                    &nx_type_KeyboardInterrupt};
    for (const nx_obj_type_t *t : types) {
        if (nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(t))) {
            return true;
        }
    }
    return false;
}

// Runs f(arg); an allowed exception is swallowed, anything else aborts.
void guarded(void (*f)(void *), void *arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f(arg);
        nlr_pop();
        return;
    }
    nx_obj_t exc = (nx_obj_t)nlr.ret_val;
    if (!allowed(exc)) {
        fprintf(stderr, "unexpected exception: ");
        nx_obj_print_exception(&nx_plat_print, exc);
        abort();
    }
    if (fuzz_verbose) {
        printf("  %s\n", qstr_str(nx_obj_get_type(exc)->name));
    }
}

struct MatchCheck {
    nx_obj_t m;
    nx_obj_t subject;
};

// Every group and span of a match, each on its own (a group may cut a
// character); spans must lie in the subject, in order.
void check_group(void *arg) {
    nx_obj_t *a = (nx_obj_t *)arg;
    call(a[0], NX_QSTR_group, 1, &a[1]);
}

void check_match(nx_obj_t m, nx_obj_t subject) {
    if (m == nx_const_none) {
        return;
    }
    size_t len;
    const char *data = nx_obj_str_get_data(subject, &len);
    size_t limit = nx_obj_is_str(subject) ? utf8_charlen((const uint8_t *)data, len) : len;
    nx_obj_t groups = call(m, NX_QSTR_groups, 0, NULL);
    size_t n_groups;
    nx_obj_t *items;
    nx_obj_tuple_get(groups, &n_groups, &items);
    for (size_t i = 0; i <= n_groups; ++i) {
        nx_obj_t index = NX_OBJ_NEW_SMALL_INT((nx_int_t)i);
        nx_obj_t span = call(m, NX_QSTR_span, 1, &index);
        nx_obj_t *se;
        size_t two;
        nx_obj_tuple_get(span, &two, &se);
        nx_int_t s = nx_obj_get_int(se[0]), e = nx_obj_get_int(se[1]);
        bool ok = (s == -1 && e == -1) || (0 <= s && s <= e && (size_t)e <= limit);
        if (!ok || (i == 0 && s < 0)) {
            fprintf(stderr, "bad span (%d, %d) of group %u in a subject of %u\n", (int)s, (int)e, (unsigned)i,
                    (unsigned)limit);
            abort();
        }
        nx_obj_t a[2] = {m, index};
        guarded(check_group, a);
    }
}

// The callable repl of sub: the whole match, its span, and the match kept.
nx_obj_t kept_matches;

nx_obj_t fuzz_repl(nx_obj_t m) {
    nx_obj_list_append(kept_matches, m);
    nx_obj_t zero = NX_OBJ_NEW_SMALL_INT(0);
    nx_obj_t g = call(m, NX_QSTR_group, 1, &zero);
    call(m, NX_QSTR_span, 0, NULL);
    return g;
}
NX_DEFINE_CONST_FUN_OBJ_1(fuzz_repl_obj, fuzz_repl);

struct Input {
    const uint8_t *data;
    size_t size;
};

nx_obj_t make_text(bool as_bytes, const uint8_t *p, size_t n) {
    if (!as_bytes && unicode_encoding_check(NX_ENCODING_UTF8, p, n)) {
        return nx_obj_new_str((const char *)p, n);
    }
    return nx_obj_new_bytes(p, n);
}

nx_obj_t re_function(qstr name) {
    nx_obj_t dest[2];
    nx_load_method(NX_OBJ_FROM_PTR(&nx_module_re), name, dest);
    return dest[0];
}

struct Run {
    int op;
    nx_obj_t pattern, subject, tmpl, pos, endpos;
    nx_obj_t regex;
};

void run_op(void *arg) {
    Run *r = (Run *)arg;
    nx_obj_t args[3];
    switch (r->op) {
        case OP_MATCH:
        case OP_SEARCH:
        case OP_FULLMATCH: {
            static const uint16_t names[] = {NX_QSTR_match, NX_QSTR_search, NX_QSTR_fullmatch};
            check_match(call(r->regex, names[r->op], 1, &r->subject), r->subject);
            // The module-level form compiles the pattern again.
            args[0] = r->pattern;
            args[1] = r->subject;
            check_match(nx_call_function_n_kw(re_function(names[r->op]), 2, 0, args), r->subject);
            break;
        }
        case OP_SPLIT:
            args[0] = r->subject;
            call(r->regex, NX_QSTR_split, 1, args);
            args[1] = r->pos;
            call(r->regex, NX_QSTR_split, 2, args);
            break;
        case OP_SUB:
            args[0] = r->tmpl;
            args[1] = r->subject;
            call(r->regex, NX_QSTR_sub, 2, args);
            break;
        case OP_SUB_CALL: {
            kept_matches = nx_obj_new_list(0, NULL);
            args[0] = NX_OBJ_FROM_PTR(&fuzz_repl_obj);
            args[1] = r->subject;
            call(r->regex, NX_QSTR_sub, 2, args);
            // The matches the callable kept are still whole.
            size_t n;
            nx_obj_t *items;
            nx_obj_list_get(kept_matches, &n, &items);
            for (size_t i = 0; i < n; ++i) {
                check_match(items[i], r->subject);
            }
            break;
        }
        default: {  // OP_POS
            args[0] = r->subject;
            args[1] = r->pos;
            args[2] = r->endpos;
            check_match(call(r->regex, NX_QSTR_search, 3, args), r->subject);
            check_match(call(r->regex, NX_QSTR_match, 3, args), r->subject);
            check_match(call(r->regex, NX_QSTR_fullmatch, 2, args), r->subject);
            break;
        }
    }
}

void compile_and_run(void *arg) {
    Run *r = (Run *)arg;
    nx_obj_t args[1] = {r->pattern};
    r->regex = nx_call_function_n_kw(re_function(NX_QSTR_compile), 1, 0, args);
    if (r->op == OP_ALL) {
        for (int op = OP_MATCH; op < OP_ALL; ++op) {
            r->op = op;
            guarded(run_op, r);
        }
        r->op = OP_ALL;
        return;
    }
    run_op(r);
}

void run_input(Input in) {
    if (in.size < 5) {
        return;
    }
    uint8_t sel = in.data[0];
    size_t plen = in.data[1] | (size_t)in.data[2] << 8;
    const uint8_t *rest = in.data + 5;
    size_t rest_len = in.size - 5;
    if (plen > rest_len) {
        plen = rest_len;
    }
    bool as_bytes = (sel & 8) != 0;
    Run r;
    r.op = sel & 7;
    r.pattern = make_text(as_bytes, rest, plen);
    r.subject = make_text(as_bytes, rest + plen, rest_len - plen);
    const char *t = templates[sel >> 4];
    r.tmpl = t == NULL ? r.pattern : make_text(as_bytes, (const uint8_t *)t, strlen(t));
    // pos and endpos: -8 .. 247.
    r.pos = NX_OBJ_NEW_SMALL_INT((nx_int_t)in.data[3] - 8);
    r.endpos = NX_OBJ_NEW_SMALL_INT((nx_int_t)in.data[4] - 8);
    r.regex = NX_OBJ_NULL;
    guarded(compile_and_run, &r);
}

char *stack_top;
const size_t heap_bytes = 256 * 1024;

}  // namespace

namespace {
void build_seeds(void);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    // This frame (called from main) is the top of the stack the collector
    // scans and the depth check measures from.
    stack_top = (char *)__builtin_frame_address(0);
    tool_boot();
    build_seeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tool_start_instance(stack_top, heap_bytes);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run_input({data, size});
        nlr_pop();
    } else {
        // Only building the objects may raise here (MemoryError).
        nx_obj_t exc = (nx_obj_t)nlr.ret_val;
        if (!nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_MemoryError))) {
            fprintf(stderr, "unexpected exception outside the operations\n");
            abort();
        }
    }
    if (nx_pystack_usage() != 0) {
        fprintf(stderr, "value stack left in use: %u bytes\n", (unsigned)nx_pystack_usage());
        abort();
    }
    kept_matches = NX_OBJ_NULL;
    cleanup_after_vm(NX_OBJ_NULL);
    return 0;
}

namespace {

struct Seed {
    uint8_t sel;
    const char *pat, *subject;
};
const Seed built_in_seeds[] = {
    {OP_ALL, "(\\d+)-(\\d+)", "call 555-1234 now"},
    {OP_ALL | 0x40, "(a|ab)(c|bcd)(d*)", "abcd"},
    {OP_SEARCH, "[^,]*,|x+?y??", "abc,def xxxy"},
    {OP_SUB_CALL, "o+", "foo boo"},
    {OP_SPLIT, ",\\s*", "a, b,c ,d"},
    {OP_POS | 0x80, "^\\w+$", "\xc3\xa9t\xc3\xa9 abc"},
    {OP_SUB | 0xc0, "(a)|(b)", "xaybz"},
    {OP_ALL | 8, "[\\x00-\\xff]\xff.", "\xff\xfe\xff\x00"},
    {OP_FULLMATCH, "(?:a|b)*c", "ababababc"},
    {OP_SEARCH, "[\xc3\xa9]", "a\xc3\xa9"},
};

const fuzz_text_t fragments[] = {
    FUZZ_TEXT("("),   FUZZ_TEXT(")"),     FUZZ_TEXT("(?:"), FUZZ_TEXT("["),    FUZZ_TEXT("[^"),  FUZZ_TEXT("]"),    FUZZ_TEXT("|"),   FUZZ_TEXT("*"),
    FUZZ_TEXT("+"),   FUZZ_TEXT("?"),     FUZZ_TEXT("*?"),  FUZZ_TEXT("+?"),   FUZZ_TEXT("??"),  FUZZ_TEXT("^"),    FUZZ_TEXT("$"),   FUZZ_TEXT("."),
    FUZZ_TEXT("\\"),  FUZZ_TEXT("\\d"),   FUZZ_TEXT("\\W"), FUZZ_TEXT("\\s"),  FUZZ_TEXT("-"),   FUZZ_TEXT("a-z"),  FUZZ_TEXT("\\]"), FUZZ_TEXT("\\b"),
    FUZZ_TEXT("a"),   FUZZ_TEXT("ab"),    FUZZ_TEXT("aaaaaaaa"),          FUZZ_TEXT("\xc3\xa9"),          FUZZ_TEXT("\xe2\x82\xac"),
    FUZZ_TEXT("\x00"), FUZZ_TEXT("\xff"), FUZZ_TEXT("\\g<"), FUZZ_TEXT(">"),   FUZZ_TEXT("{2}"), FUZZ_TEXT("(a*)*"), FUZZ_TEXT("(a|aa)*"),
    FUZZ_TEXT("((((((((("),          FUZZ_TEXT(")))))))))"),         FUZZ_TEXT("`"),   FUZZ_TEXT("`-\xfa"), FUZZ_TEXT("\x80"),         FUZZ_TEXT("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"),
};

// The seeds laid out as inputs: header, pattern, subject.
const size_t n_seeds = sizeof(built_in_seeds) / sizeof(built_in_seeds[0]);
char seed_bytes[n_seeds][128];
fuzz_text_t seeds[n_seeds];

void build_seeds(void) {
    for (size_t i = 0; i < n_seeds; ++i) {
        const Seed &s = built_in_seeds[i];
        size_t pl = strlen(s.pat), sl = strlen(s.subject);
        char *b = seed_bytes[i];
        b[0] = (char)s.sel;
        b[1] = (char)pl;
        b[2] = (char)(pl >> 8);
        b[3] = 8;   // pos
        b[4] = 40;  // endpos
        memcpy(b + 5, s.pat, pl);
        memcpy(b + 5 + pl, s.subject, sl);
        seeds[i] = {b, 5 + pl + sl};
    }
}

// The pattern length follows insertions and deletions inside the pattern
// now and then; otherwise the cut between pattern and subject moves.
void fix_length(fuzz_buf_t *b, size_t pos, long delta) {
    if (b->len < 5) {
        return;
    }
    size_t plen = b->data[1] | (size_t)b->data[2] << 8;
    if (pos >= 5 && pos <= 5 + plen && fuzz_rand() % 4 != 0) {
        long n = (long)plen + delta;
        plen = n < 0 ? 0 : (size_t)n;
        b->data[1] = (uint8_t)plen;
        b->data[2] = (uint8_t)(plen >> 8);
    }
}

void mutate(fuzz_buf_t *b, const fuzz_buf_t *other) {
    uint8_t tmp[256];
    size_t n = 1 + fuzz_rand() % 4;
    for (size_t k = 0; k < n; ++k) {
        size_t pos = 5 + fuzz_rand() % (b->len > 5 ? b->len - 5 + 1 : 1);
        if (pos > b->len) {
            pos = b->len;
        }
        size_t rest = b->len - pos;
        switch (fuzz_rand() % 8) {
            case 0:  // a header byte
                b->data[fuzz_rand() % 5] = (uint8_t)fuzz_rand();
                break;
            case 1:  // flip a bit
                if (b->len > 5) {
                    b->data[5 + fuzz_rand() % (b->len - 5)] ^= (uint8_t)(1u << (fuzz_rand() % 8));
                }
                break;
            case 2: {  // delete a range
                size_t cut = fuzz_rand() % (rest + 1) % 16;
                memmove(b->data + pos, b->data + pos + cut, rest - cut);
                b->len -= cut;
                fix_length(b, pos, -(long)cut);
                break;
            }
            case 3:
            case 4:
            case 5: {  // insert a fragment
                const fuzz_text_t &f = fragments[fuzz_rand() % (sizeof(fragments) / sizeof(fragments[0]))];
                size_t before = b->len;
                fuzz_insert(b, pos, (const uint8_t *)f.text, f.len);
                fix_length(b, pos, (long)(b->len - before));
                break;
            }
            case 6: {  // duplicate a range
                size_t dl = fuzz_rand() % (rest + 1) % sizeof(tmp);
                memcpy(tmp, b->data + pos, dl);
                size_t before = b->len;
                fuzz_insert(b, pos, tmp, dl);
                fix_length(b, pos, (long)(b->len - before));
                break;
            }
            default:  // splice in part of another input
                if (other->len > 5) {
                    size_t from = 5 + fuzz_rand() % (other->len - 5);
                    size_t sl = (other->len - from) % sizeof(tmp);
                    memcpy(tmp, other->data + from, sl);
                    size_t before = b->len;
                    fuzz_insert(b, pos, tmp, sl);
                    fix_length(b, pos, (long)(b->len - before));
                }
                break;
        }
    }
}

void each_second(void) {
    nx_sched_keyboard_interrupt();
}

void report(void) {
    printf(" (%lu stopped by the interrupt)", interrupted);
}

}  // namespace

// Every second of processor time a walk is interrupted as by Ctrl-C (an
// input runs up to seven operations, each may need it); an input still
// running 20 s in does not reach the walk's check points: a hang.
const fuzz_target_t fuzz_target = {
    "fuzz_re", 65536, 5, seeds, n_seeds, fragments, sizeof(fragments) / sizeof(fragments[0]),
    mutate, NULL, each_second, 20, report,
};
