// Fuzz driver of the compiled-module (.nxb) loader. Each input is a whole
// .nxb file, loaded in a fresh interpreter heap. It must end in a loaded
// module or in ValueError (UnicodeError included) or MemoryError, never in
// a crash, a sanitizer report, another exception or a hang (5 s of
// processor time).
//
// A loaded module is also run when its code (the tree of functions with
// their preludes and instructions) is exactly that of one of the seeds:
// then only the header, the names and the constants differ, and any
// exception of the program's own counts as a clean end. Code the verifier
// accepted but that differs from every seed is not run, since the
// verifier checks operands, jump targets and stack depths, not what each
// stack slot holds.
//
// The seeds are the programs below, compiled in-process as nxb-cross
// compiles them. With FUZZ_KEEP_DIR set, the mutation loop keeps there
// every input that loaded and every thousandth other one.
//   fuzz_nxb SECONDS [FILE...]   mutate the seeds (and the files) for that long
//   fuzz_nxb -r FILE...          run each file once
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nxstate.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "tools/nxb_cross/nxb_write.h"

namespace {

// Programs whose running ends quickly whatever their names and constants
// become: no loop runs on a constant of the table.
const char *const seed_programs[] = {
    "x = (1, (2.5, b'', 'h\\xe9llo', None, ...), -3, 10**30, 1.5j, True, False)\n"
    "y = b'bytes' + bytes(3)\n"
    "z = 'a long enough string to be an object ' * 2\n"
    "w = [i * 2 for i in range(4)]\n"
    "d = {'k': x[0], 'v': x[1][2]}\n",

    "def f(a, b=2, *c, d=4, **e):\n"
    "    return a + b + d, c, e\n"
    "def g(n):\n"
    "    def inner(k):\n"
    "        nonlocal n\n"
    "        n += k\n"
    "        return n\n"
    "    return inner\n"
    "r = f(1, 2, 3, d=5, z=6), g(10)(5), (lambda q: q * 3)(7)\n",

    "class A:\n"
    "    attr = 'class attr'\n"
    "    def __init__(self, v):\n"
    "        self.v = v\n"
    "    def m(self):\n"
    "        return [self.v, self.attr]\n"
    "class B(A):\n"
    "    def m(self):\n"
    "        return super().m() + [1.25]\n"
    "o = B(3).m()\n",

    "def gen(n):\n"
    "    for i in range(n):\n"
    "        yield i\n"
    "    yield from (7, 8)\n"
    "out = []\n"
    "try:\n"
    "    out = list(gen(3))\n"
    "    assert out, 'empty'\n"
    "    raise KeyError('k')\n"
    "except KeyError as e:\n"
    "    out.append(str(e))\n"
    "finally:\n"
    "    out.append('done')\n"
    "a, *b = (1, 2, 3)\n"
    "s = {v for v in b}\n",

    "import math\n"
    "class Ctx:\n"
    "    def __enter__(self):\n"
    "        return self\n"
    "    def __exit__(self, *args):\n"
    "        return False\n"
    "with Ctx() as c:\n"
    "    v = math.sqrt(16.0)\n"
    "async def co(x):\n"
    "    return x\n"
    "t = f'{v} and {v!r:>8}'\n"
    "del c\n"
    "for k in range(3):\n"
    "    if k == 1:\n"
    "        continue\n"
    "    while k > 5:\n"
    "        break\n",
};
const size_t num_seeds = sizeof(seed_programs) / sizeof(seed_programs[0]);

const size_t max_len = 8192;

struct Buf {
    uint8_t *data;  // max_len bytes
    size_t len;
    size_t tables_end;  // where the functions start (0: not known)
};

// 64-bit FNV-1a over the tree of function data and child counts.
uint64_t fingerprint(const nx_raw_code_t *rc, uint64_t h) {
    auto mix = [&h](const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h = (h ^ p[i]) * 0x100000001b3ull;
        }
    };
    size_t len = rc->fun_data_len;
    mix((const uint8_t *)&len, sizeof(len));
    mix(rc->fun_data, len);
    size_t n = rc->n_children;
    mix((const uint8_t *)&n, sizeof(n));
    for (size_t i = 0; i < n; ++i) {
        h = fingerprint(rc->children[i], h);
    }
    return h;
}

Buf seed_files[num_seeds];
uint64_t seed_prints[num_seeds];

// FUZZ_RUN_ALL set: run every module that loads (to look for code the
// checks let through that then misbehaves; not a pass/fail criterion).
bool run_all;

// Outcomes, for the summary.
unsigned long n_loaded, n_ran, n_refused;

// top: a variable in the frame that outlives the instance.
void start_heap(void *top, void **heap, void **pystack) {
    const size_t heap_bytes = 256 * 1024, pystack_bytes = 4096;
    memset(&nx_state_ctx, 0, sizeof(nx_state_ctx));
    port_heap_init();
    stack_init();
    nx_stack_set_top(top);
    nx_stack_set_limit(256 * 1024);
    *pystack = port_malloc(pystack_bytes, false);
    *heap = port_malloc(heap_bytes, false);
    if (*pystack == NULL || *heap == NULL) {
        abort();
    }
    nx_pystack_init(*pystack, (uint8_t *)*pystack + pystack_bytes);
    gc_init(*heap, (uint8_t *)*heap + heap_bytes);
    nx_init();
}

void end_heap(void *heap, void *pystack) {
    // A collection walks every live object: a damaged heap shows here.
    gc_collect();
    if (!stack_ok()) {
        fprintf(stderr, "stack canary overwritten\n");
        abort();
    }
    gc_deinit();
    port_free(heap);
    port_free(pystack);
}

void print_exception(nx_obj_t exc) {
    nx_print_t err = {NULL, [](void *, const char *s, size_t n) { fwrite(s, 1, n, stderr); }};
    nx_obj_print_exception(&err, exc);
}

// Compiles seed program i into a .nxb file and notes its code (in a frame
// below the one that marks the top of the collector's stack scan).
__attribute__((noinline)) void compile_seed(size_t i) {
    {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            nx_lexer_t *lex = nx_lexer_new_from_str_len(qstr_from_str("seed.py"), seed_programs[i],
                                                        strlen(seed_programs[i]), NX_READER_IS_ROM);
            nx_parse_tree_t tree = nx_parse(lex, NX_PARSE_FILE_INPUT);
            nx_compiled_module_t cm;
            nx_compile_to_raw_code_for_file(&tree, qstr_from_str("seed.py"), &cm);
            nxb_write::out_t out;
            nxb_write::put_module(&out, &cm);
            if (out.error != nullptr || out.len > max_len) {
                fprintf(stderr, "seed %u cannot be written\n", (unsigned)i);
                abort();
            }
            seed_files[i].data = (uint8_t *)malloc(max_len);
            memcpy(seed_files[i].data, out.buf, out.len);
            seed_files[i].len = out.len;
            nxb_write::out_t code;
            nxb_write::put_raw_code(&code, cm.rc);
            seed_files[i].tables_end = out.len - code.len;
            free(code.buf);
            free(out.buf);
            // As the loader sees it.
            nx_compiled_module_t back;
            back.context = m_new_obj(nx_module_context_t);
            nx_raw_code_load_mem(seed_files[i].data, seed_files[i].len, &back);
            seed_prints[i] = fingerprint(back.rc, 0xcbf29ce484222325ull);
            nlr_pop();
        } else {
            fprintf(stderr, "seed %u: ", (unsigned)i);
            print_exception((nx_obj_t)nlr.ret_val);
            abort();
        }
    }
}

void make_seed(size_t i) {
    char here;
    void *heap, *pystack;
    start_heap(&here, &heap, &pystack);
    compile_seed(i);
    end_heap(heap, pystack);
}

void make_seeds(void) {
    for (size_t i = 0; i < num_seeds; ++i) {
        make_seed(i);
    }
}

bool is_seed_code(const nx_raw_code_t *rc) {
    uint64_t fp = fingerprint(rc, 0xcbf29ce484222325ull);
    for (size_t i = 0; i < num_seeds; ++i) {
        if (seed_prints[i] == fp) {
            return true;
        }
    }
    return false;
}

// Loads (and perhaps runs) one input; every outcome but a clean one aborts.
__attribute__((noinline)) void load_and_run(const uint8_t *data, size_t size) {
    nx_module_context_t *context = NULL;
    nx_compiled_module_t cm;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        context = nx_obj_malloc(nx_module_context_t, &nx_type_module);
        context->module.globals = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(1));
        cm.context = context;
        nx_raw_code_load_mem(data, size, &cm);
        nlr_pop();
    } else {
        nx_obj_t exc = (nx_obj_t)nlr.ret_val;
        if (!nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_ValueError)) &&
            !nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_MemoryError))) {
            fprintf(stderr, "fuzz_nxb: the loader raised an unexpected exception:\n");
            print_exception(exc);
            abort();
        }
        ++n_refused;
        return;
    }
    ++n_loaded;
    if (run_all || is_seed_code(cm.rc)) {
        ++n_ran;
        if (nlr_push(&nlr) == 0) {
            nx_globals_set(context->module.globals);
            nx_locals_set(context->module.globals);
            nx_call_function_0(nx_make_function_from_proto_fun(cm.rc, context, NULL));
            nlr_pop();
        }
        // Any exception of the program's own is a clean end.
    }
}

void run_input(const uint8_t *data, size_t size) {
    char here;
    void *heap, *pystack;
    start_heap(&here, &heap, &pystack);
    load_and_run(data, size);
    end_heap(heap, pystack);
}

// ---- Mutation --------------------------------------------------------------------------

uint32_t rng_state = 24680;
uint32_t next_rand() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

struct Fragment {
    const char *text;
    size_t len;
};
#define FRAG(s) {s, sizeof(s) - 1}
// Long and overflowing numbers, type bytes, header bytes, opcodes.
const Fragment fragments[] = {
    FRAG("\xff\xff\xff\xff\x7f"), FRAG("\x8f\xff\xff\xff\x7f"), FRAG("\x80\x80\x80\x80\x80\x00"), FRAG("\x81\x00"),
    FRAG("\xff"), FRAG("\x00"), FRAG("\x0a\x05"), FRAG("\x0a\x0a\x0a\x0a\x0a\x0a\x0a\x0a"), FRAG("\x05\x02\xc3\x28\x00"),
    FRAG("\x0b"), FRAG("\x07\x03" "1e9"), FRAG("\x08\x03" "nan"), FRAG("\x09\x02" "1j"), FRAG("\xb3\x03"),
    FRAG("\x42\x80\x40"), FRAG("\x42\x3f"), FRAG("\x40\x40\x81"), FRAG("\x4b\x7f"), FRAG("\x5d"), FRAG("\x63"),
    FRAG("\x24\xff\x7f"), FRAG("\x2a\xff\x7f"), FRAG("\x34\xff\x7f"), FRAG("\x20\x00\xff"), FRAG("\x5f"),
    FRAG("K\x06\x03\x1f"), FRAG("K\x06\x43\x1f"), FRAG("K\x06\x0f\x1f"),
};
const size_t num_fragments = sizeof(fragments) / sizeof(fragments[0]);

void insert(Buf *b, size_t pos, const uint8_t *src, size_t n) {
    if (b->len + n > max_len) {
        return;
    }
    memmove(b->data + pos + n, b->data + pos, b->len - pos);
    memmove(b->data + pos, src, n);
    b->len += n;
}

void mutate(Buf *b, const Buf *other) {
    uint8_t tmp[256];
    size_t n = next_rand() % 2 ? 1 : 1 + next_rand() % 4;
    for (size_t k = 0; k < n; ++k) {
        // The header is mutated rarely.
        size_t lo = b->len > 4 && next_rand() % 16 != 0 ? 4 : 0;
        size_t pos = lo + next_rand() % (b->len - lo + 1);
        // Half of the changes go to the names and constants, when known.
        if (b->tables_end > lo && b->tables_end <= b->len && next_rand() % 2) {
            pos = lo + next_rand() % (b->tables_end - lo);
        }
        size_t rest = b->len - pos;
        switch (next_rand() % 8) {
            case 0:
            case 1:  // flip a bit
                if (b->len > lo) {
                    b->data[lo + next_rand() % (b->len - lo)] ^= (uint8_t)(1u << (next_rand() % 8));
                }
                break;
            case 2: {  // delete a range (also truncates)
                size_t cut = next_rand() % 4 == 0 ? rest : next_rand() % (rest + 1) % 16;
                memmove(b->data + pos, b->data + pos + cut, rest - cut);
                b->len -= cut;
                break;
            }
            case 3: {  // insert a fragment
                const Fragment &f = fragments[next_rand() % num_fragments];
                insert(b, pos, (const uint8_t *)f.text, f.len);
                break;
            }
            case 4: {  // duplicate a range
                size_t dl = next_rand() % (rest + 1) % sizeof(tmp);
                memcpy(tmp, b->data + pos, dl);
                insert(b, pos, tmp, dl);
                break;
            }
            case 5:
            case 6:  // a random byte, or a small change of one
                if (rest > 0) {
                    b->data[pos] = next_rand() % 2 ? (uint8_t)next_rand() : (uint8_t)(b->data[pos] + 1 - next_rand() % 3);
                }
                break;
            default:  // splice in part of another input
                if (other->len > 4) {
                    size_t from = 4 + next_rand() % (other->len - 4);
                    size_t sl = (other->len - from) % sizeof(tmp);
                    memcpy(tmp, other->data + from, sl);
                    insert(b, pos, tmp, sl);
                }
                break;
        }
    }
}

const char current_path[] = "/tmp/fuzz_nxb_current.nxb";

void set_cpu_limit(int seconds) {
    struct itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_VIRTUAL, &t, NULL);
}

void on_alarm(int) {
    static const char msg[] = "fuzz_nxb: an input hangs (saved in /tmp/fuzz_nxb_current.nxb)\n";
    ssize_t r = write(2, msg, sizeof(msg) - 1);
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

bool read_file(const char *path, Buf *b) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) {
        return false;
    }
    b->len = fread(b->data, 1, max_len, f);
    fclose(f);
    return true;
}

int replay(int argc, char **argv) {
    Buf b = {(uint8_t *)malloc(max_len), 0, 0};
    for (int i = 2; i < argc; ++i) {
        if (!read_file(argv[i], &b)) {
            perror(argv[i]);
            return 2;
        }
        set_cpu_limit(5);
        run_input(b.data, b.len);
        set_cpu_limit(0);
    }
    // The seeds themselves load and run.
    for (size_t i = 0; i < num_seeds; ++i) {
        run_input(seed_files[i].data, seed_files[i].len);
    }
    if (n_ran < num_seeds) {
        fprintf(stderr, "fuzz_nxb: a seed did not run\n");
        return 1;
    }
    printf("fuzz_nxb: %d inputs replayed (%lu loaded, %lu of them run, %lu refused), no failure\n", argc - 2,
           n_loaded - num_seeds, n_ran - num_seeds, n_refused);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGVTALRM, on_alarm);
    run_all = getenv("FUZZ_RUN_ALL") != NULL;
    make_seeds();
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        return replay(argc, argv);
    }
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    const char *keep_dir = getenv("FUZZ_KEEP_DIR");
    if (getenv("FUZZ_SEED") != NULL) {
        rng_state = (uint32_t)strtoul(getenv("FUZZ_SEED"), NULL, 0) | 1;
    }
    printf("fuzz_nxb: mutation seed %u\n", (unsigned)rng_state);
    fflush(stdout);
    const size_t pool_max = 512;
    static Buf pool[pool_max];
    size_t pool_len = 0;
    for (size_t i = 0; i < num_seeds; ++i) {
        pool[pool_len++] = seed_files[i];
    }
    for (int i = 2; i < argc && pool_len < pool_max; ++i) {
        pool[pool_len].data = (uint8_t *)malloc(max_len);
        if (read_file(argv[i], &pool[pool_len])) {
            ++pool_len;
        }
    }
    size_t fixed = pool_len;
    Buf cur = {(uint8_t *)malloc(max_len), 0, 0};
    time_t start = time(NULL);
    unsigned long runs = 0;
    while (difftime(time(NULL), start) < seconds) {
        const Buf *base = &pool[next_rand() % pool_len];
        memcpy(cur.data, base->data, base->len);
        cur.len = base->len;
        cur.tables_end = base->tables_end;
        mutate(&cur, &pool[next_rand() % pool_len]);
        save_current(&cur);
        unsigned long loaded_before = n_loaded;
        set_cpu_limit(5);
        run_input(cur.data, cur.len);
        set_cpu_limit(0);
        ++runs;
        // Kept for a corpus: every input that loaded, and a sample of the rest.
        if (keep_dir != NULL && (n_loaded != loaded_before || runs % 1000 == 0)) {
            char path[512];
            snprintf(path, sizeof(path), "%s/%08lu.nxb", keep_dir, runs);
            FILE *f = fopen(path, "wb");
            if (f != NULL) {
                fwrite(cur.data, 1, cur.len, f);
                fclose(f);
            }
        }
        if (next_rand() % 8 == 0) {
            Buf *slot = pool_len < pool_max ? &pool[pool_len++] : &pool[fixed + next_rand() % (pool_max - fixed)];
            if (slot->data == NULL) {
                slot->data = (uint8_t *)malloc(max_len);
            }
            memcpy(slot->data, cur.data, cur.len);
            slot->len = cur.len;
            slot->tables_end = 0;  // lengths may have moved
        }
    }
    printf("fuzz_nxb: %lu inputs (%lu loaded, %lu of them run, %lu refused), no failure\n", runs, n_loaded, n_ran,
           n_refused);
    return 0;
}
