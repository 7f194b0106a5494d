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
//   fuzz_re SECONDS [SEED_FILE...]    mutate for that long (FUZZ_RE_SEED:
//                                     another start for the mutations)
//   fuzz_re -r [-v] FILE...           run each file once (-v: name the
//                                     exceptions each one raised)
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "py/gc.h"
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
#include "py/stackctrl.h"
#include "supervisor/port.h"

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
bool verbose;               // -v: name each exception caught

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
    if (verbose) {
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
const size_t heap_bytes = 256 * 1024, pystack_bytes = 2048;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    // This frame (called from main) is the top of the stack the collector
    // scans and the depth check measures from.
    stack_top = (char *)__builtin_frame_address(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memset(&nx_state_ctx, 0, sizeof(nx_state_ctx));
    port_heap_init();
    stack_init();
    nx_stack_set_top(stack_top);
    nx_stack_set_limit(512 * 1024);
    void *pystack = port_malloc(pystack_bytes, false);
    void *heap = port_malloc(heap_bytes, false);
    if (pystack == NULL || heap == NULL) {
        abort();
    }
    nx_pystack_init(pystack, (uint8_t *)pystack + pystack_bytes);
    gc_init(heap, (uint8_t *)heap + heap_bytes);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_init();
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
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    return 0;
}

#ifndef NX_LIBFUZZER

// ---- Mutation loop ------------------------------------------------------------------

namespace {

const size_t max_len = 65536;

struct Buf {
    uint8_t *data;
    size_t len;
};

// Seed: header, pattern, subject.
void seed(Buf *b, uint8_t sel, const char *pat, const char *subject, uint8_t pos = 8, uint8_t endpos = 40) {
    size_t pl = strlen(pat), sl = strlen(subject);
    b->data[0] = sel;
    b->data[1] = (uint8_t)pl;
    b->data[2] = (uint8_t)(pl >> 8);
    b->data[3] = pos;
    b->data[4] = endpos;
    memcpy(b->data + 5, pat, pl);
    memcpy(b->data + 5 + pl, subject, sl);
    b->len = 5 + pl + sl;
}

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

struct Fragment {
    const char *text;
    size_t len;
};
#define FRAG(s) {s, sizeof(s) - 1}
const Fragment fragments[] = {
    FRAG("("),   FRAG(")"),     FRAG("(?:"), FRAG("["),    FRAG("[^"),  FRAG("]"),    FRAG("|"),   FRAG("*"),
    FRAG("+"),   FRAG("?"),     FRAG("*?"),  FRAG("+?"),   FRAG("??"),  FRAG("^"),    FRAG("$"),   FRAG("."),
    FRAG("\\"),  FRAG("\\d"),   FRAG("\\W"), FRAG("\\s"),  FRAG("-"),   FRAG("a-z"),  FRAG("\\]"), FRAG("\\b"),
    FRAG("a"),   FRAG("ab"),    FRAG("aaaaaaaa"),          FRAG("\xc3\xa9"),          FRAG("\xe2\x82\xac"),
    FRAG("\x00"), FRAG("\xff"), FRAG("\\g<"), FRAG(">"),   FRAG("{2}"), FRAG("(a*)*"), FRAG("(a|aa)*"),
    FRAG("((((((((("),          FRAG(")))))))))"),         FRAG("`"),   FRAG("`-\xfa"), FRAG("\x80"),         FRAG("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"),
};
const size_t num_fragments = sizeof(fragments) / sizeof(fragments[0]);

uint32_t rng_state = 2463534242u;
uint32_t next_rand() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

void insert(Buf *b, size_t pos, const uint8_t *src, size_t n) {
    if (b->len + n > max_len) {
        return;
    }
    memmove(b->data + pos + n, b->data + pos, b->len - pos);
    memmove(b->data + pos, src, n);
    b->len += n;
}

// The pattern length follows insertions and deletions inside the pattern
// now and then; otherwise the cut between pattern and subject moves.
void fix_length(Buf *b, size_t pos, long delta) {
    if (b->len < 5) {
        return;
    }
    size_t plen = b->data[1] | (size_t)b->data[2] << 8;
    if (pos >= 5 && pos <= 5 + plen && next_rand() % 4 != 0) {
        long n = (long)plen + delta;
        plen = n < 0 ? 0 : (size_t)n;
        b->data[1] = (uint8_t)plen;
        b->data[2] = (uint8_t)(plen >> 8);
    }
}

void mutate(Buf *b, const Buf *other) {
    uint8_t tmp[256];
    size_t n = 1 + next_rand() % 4;
    for (size_t k = 0; k < n; ++k) {
        size_t pos = 5 + next_rand() % (b->len > 5 ? b->len - 5 + 1 : 1);
        if (pos > b->len) {
            pos = b->len;
        }
        size_t rest = b->len - pos;
        switch (next_rand() % 8) {
            case 0:  // a header byte
                b->data[next_rand() % 5] = (uint8_t)next_rand();
                break;
            case 1:  // flip a bit
                if (b->len > 5) {
                    b->data[5 + next_rand() % (b->len - 5)] ^= (uint8_t)(1u << (next_rand() % 8));
                }
                break;
            case 2: {  // delete a range
                size_t cut = next_rand() % (rest + 1) % 16;
                memmove(b->data + pos, b->data + pos + cut, rest - cut);
                b->len -= cut;
                fix_length(b, pos, -(long)cut);
                break;
            }
            case 3:
            case 4:
            case 5: {  // insert a fragment
                const Fragment &f = fragments[next_rand() % num_fragments];
                size_t before = b->len;
                insert(b, pos, (const uint8_t *)f.text, f.len);
                fix_length(b, pos, (long)(b->len - before));
                break;
            }
            case 6: {  // duplicate a range
                size_t dl = next_rand() % (rest + 1) % sizeof(tmp);
                memcpy(tmp, b->data + pos, dl);
                size_t before = b->len;
                insert(b, pos, tmp, dl);
                fix_length(b, pos, (long)(b->len - before));
                break;
            }
            default:  // splice in part of another input
                if (other->len > 5) {
                    size_t from = 5 + next_rand() % (other->len - 5);
                    size_t sl = (other->len - from) % sizeof(tmp);
                    memcpy(tmp, other->data + from, sl);
                    size_t before = b->len;
                    insert(b, pos, tmp, sl);
                    fix_length(b, pos, (long)(b->len - before));
                }
                break;
        }
    }
}

// The input being run (with FUZZ_RE_SEED, a file of that run's own).
char current_path[64] = "/tmp/fuzz_re_current.bin";

// Processor time, not wall time, so that a busy machine is no hang. Every
// second a walk is interrupted as by Ctrl-C (an input runs up to seven
// operations, each may need it); an input still running 20 s in does not
// reach the walk's check points: a hang.
void set_limits(bool on) {
    struct itimerval soft = {}, hard = {};
    if (on) {
        soft.it_value.tv_sec = 1;
        soft.it_interval.tv_sec = 1;
        hard.it_value.tv_sec = 20;
    }
    setitimer(ITIMER_VIRTUAL, &soft, NULL);
    setitimer(ITIMER_PROF, &hard, NULL);
}

void on_soft_limit(int) {
    nx_sched_keyboard_interrupt();
}

void on_hard_limit(int) {
    static const char msg[] = "fuzz_re: an input hangs (saved in ";
    ssize_t r = write(2, msg, sizeof(msg) - 1);
    r = write(2, current_path, strlen(current_path));
    r = write(2, ")\n", 2);
    (void)r;
    abort();
}

void save_current(const Buf *b) {
    FILE *f = fopen(current_path, "wb");
    if (f != NULL) {
        fwrite(b->data, 1, b->len, f);
        fclose(f);
    }
}

void run_limited(const uint8_t *data, size_t len) {
    set_limits(true);
    LLVMFuzzerTestOneInput(data, len);
    set_limits(false);
}

}  // namespace

// Runs each file once (the saved corpus, or a failing input).
int replay(int argc, char **argv) {
    static uint8_t data[max_len];
    int first = 2;
    if (argc > 2 && strcmp(argv[2], "-v") == 0) {
        verbose = true;
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        if (verbose) {
            printf("%s\n", argv[i]);
        }
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL) {
            perror(argv[i]);
            return 2;
        }
        size_t len = fread(data, 1, max_len, f);
        fclose(f);
        run_limited(data, len);
    }
    printf("fuzz_re: %d inputs replayed, no failure\n", argc - first);
    return 0;
}

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    signal(SIGVTALRM, on_soft_limit);
    signal(SIGPROF, on_hard_limit);
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        return replay(argc, argv);
    }
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    // FUZZ_RE_SEED starts the mutations elsewhere (for runs side by side).
    if (const char *seed_text = getenv("FUZZ_RE_SEED")) {
        unsigned long seed = strtoul(seed_text, NULL, 0);
        rng_state = (uint32_t)seed | 1u;  // never 0, which xorshift keeps
        snprintf(current_path, sizeof(current_path), "/tmp/fuzz_re_current_%lu.bin", seed);
    }
    const size_t pool_max = 512;
    static Buf pool[pool_max];
    size_t pool_len = 0;
    for (const Seed &s : built_in_seeds) {
        pool[pool_len].data = (uint8_t *)malloc(max_len);
        seed(&pool[pool_len++], s.sel, s.pat, s.subject);
    }
    for (int i = 2; i < argc && pool_len < pool_max; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL) {
            continue;
        }
        pool[pool_len].data = (uint8_t *)malloc(max_len);
        pool[pool_len].len = fread(pool[pool_len].data, 1, max_len, f);
        fclose(f);
        ++pool_len;
    }
    size_t fixed = pool_len;  // the seeds stay; mutants rotate through the rest
    Buf cur = {(uint8_t *)malloc(max_len), 0};
    time_t start = time(NULL);
    unsigned long runs = 0;
    while (difftime(time(NULL), start) < seconds) {
        const Buf *base = &pool[next_rand() % pool_len];
        memcpy(cur.data, base->data, base->len);
        cur.len = base->len;
        mutate(&cur, &pool[next_rand() % pool_len]);
        save_current(&cur);
        run_limited(cur.data, cur.len);
        ++runs;
        if (runs % 20000 == 0) {
            printf("fuzz_re: %lu inputs so far\n", runs);
            fflush(stdout);
        }
        if (next_rand() % 8 == 0) {
            Buf *slot = pool_len < pool_max ? &pool[pool_len++] : &pool[fixed + next_rand() % (pool_max - fixed)];
            if (slot->data == NULL) {
                slot->data = (uint8_t *)malloc(max_len);
            }
            memcpy(slot->data, cur.data, cur.len);
            slot->len = cur.len;
        }
    }
    printf("fuzz_re: %lu inputs (%lu stopped by the interrupt), no failure\n", runs, interrupted);
    return 0;
}

#endif
