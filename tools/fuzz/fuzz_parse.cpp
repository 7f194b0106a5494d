// Fuzz driver for the lexer and parser: every input is parsed (its first
// byte, when below 3, chooses single, file or eval input) in a fresh
// interpreter heap. It must finish without a crash, a sanitizer report or a
// hang, raise only the parser's own exceptions, and close its reader
// exactly once.
//
// The entry point has libFuzzer's name and shape; built without libFuzzer
// (NX_LIBFUZZER undefined) the driver runs its own mutation loop:
//   fuzz_parse SECONDS [SEED_FILE...]    mutate for that long
//   fuzz_parse -r FILE...                run each file once
#include <signal.h>
#include <sys/time.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tools/tool_vm.h"

namespace {

struct FuzzReader {
    const uint8_t *data;
    size_t len;
    size_t pos;
    int closes;
};

size_t fuzz_readbyte(void *r_in) {
    FuzzReader *r = (FuzzReader *)r_in;
    return r->pos < r->len ? r->data[r->pos++] : NX_READER_EOF;
}

void fuzz_close(void *r_in) {
    ((FuzzReader *)r_in)->closes += 1;
}

struct FuzzInput {
    FuzzReader reader;
    nx_parse_input_kind_t kind;
};

void parse_one(FuzzInput *in) {
    nx_reader_t reader = {&in->reader, fuzz_readbyte, fuzz_close};
    nx_lexer_t *lex = nx_lexer_new(NX_QSTR__lt_stdin_gt_, reader);
    nx_parse_tree_t tree = nx_parse(lex, in->kind);
    nx_parse_tree_clear(&tree);
}

char *stack_top;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    char top;
    stack_top = &top;
    tool_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tool_start_instance(stack_top, 128 * 1024);

    FuzzInput in;
    in.kind = NX_PARSE_FILE_INPUT;
    if (size > 0 && data[0] < 3) {
        in.kind = (nx_parse_input_kind_t)data[0];
        ++data;
        --size;
    }
    in.reader = {data, size, 0, 0};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        parse_one(&in);
        nlr_pop();
    } else {
        nx_obj_t exc = (nx_obj_t)nlr.ret_val;
        const nx_obj_type_t *allowed[] = {&nx_type_SyntaxError, &nx_type_IndentationError, &nx_type_MemoryError,
                                          &nx_type_NotImplementedError};
        bool ok = false;
        for (const nx_obj_type_t *t : allowed) {
            ok = ok || nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(t));
        }
        if (!ok) {
            fprintf(stderr, "unexpected exception type %s\n", qstr_str(nx_obj_get_type(exc)->name));
            abort();
        }
    }
    if (in.reader.closes != 1) {
        fprintf(stderr, "reader closed %d times\n", in.reader.closes);
        abort();
    }
    cleanup_after_vm(NX_OBJ_NULL);
    return 0;
}

#ifndef NX_LIBFUZZER

// ---- Mutation loop ------------------------------------------------------------------

namespace {

const char *const built_in_seeds[] = {
    "x = 1 + 2 * 3\n",
    "def f(a, b=1, *c, d, **e) -> int:\n    return [x for x in a if x]\n",
    "class C(B, metaclass=M):\n    X = const(4)\n    _Y = const(X * 2)\n    def m(self):\n"
    "        yield from g(errno.ENOENT)\n",
    "try:\n    a\nexcept E as e:\n    raise F from e\nelse:\n    b\nfinally:\n    c\n",
    "t = (1, (2.5, 's'), ..., b'x', 2 ** 100, -7 // 2, not 0, x or True)\n",
    "f'{a!r:>{w}} {b=}' 'x'\nwhile (n := n - 1):\n    s[1:2, ::3] @= {k: v for k, v in d}\n",
    "if a:\n  if b:\n    c\n  elif d:\n    e\nelse:\n\tf\n",
    "@d.e(1)\nasync def f():\n    async with a as (b, c):\n        await x\n    async for i in y: pass\n",
    "from .. a import (b as c, d,)\nimport e.f as g\nglobal h\ndel i[0], j.k\nassert l, 'm'\n",
    "lambda *a, k=1, **kw: (yield)\nx = [*a, *b] = {c: d}\n",
};
const size_t num_built_in_seeds = sizeof(built_in_seeds) / sizeof(built_in_seeds[0]);

struct Fragment {
    const char *text;
    size_t len;
};
#define FRAG(s) {s, sizeof(s) - 1}
const Fragment fragments[] = {
    FRAG("("), FRAG(")"), FRAG("["), FRAG("]"), FRAG("{"), FRAG("}"), FRAG(","), FRAG(":"), FRAG("."),
    FRAG(";"), FRAG("="), FRAG("=="), FRAG("+"), FRAG("-"), FRAG("*"), FRAG("**"), FRAG("//"), FRAG("->"),
    FRAG(":="), FRAG("@"), FRAG("~"), FRAG("<<"), FRAG("if "), FRAG("else "), FRAG("elif "), FRAG("for "),
    FRAG(" in "), FRAG("lambda "), FRAG("def "), FRAG("class "), FRAG("return "), FRAG("yield "),
    FRAG("not "), FRAG(" is "), FRAG("and "), FRAG(" or "), FRAG("try:"), FRAG("except"), FRAG("finally:"),
    FRAG("with "), FRAG(" as "), FRAG("import "), FRAG("from "), FRAG("async "), FRAG("await "),
    FRAG("pass"), FRAG("const("), FRAG("errno."), FRAG("\n"), FRAG("\n    "), FRAG("\n        "),
    FRAG("\t"), FRAG("\\\n"), FRAG("'"), FRAG("\""), FRAG("'''"), FRAG("f'{"), FRAG("b'"), FRAG("r'"),
    FRAG("0x"), FRAG("1e"), FRAG("1.5"), FRAG("2j"), FRAG("_"), FRAG("x"), FRAG("\x00"), FRAG("\xff"),
    FRAG("\xc3\xa9"), FRAG("#"), FRAG("..."), FRAG("None"), FRAG("True"), FRAG("((((("), FRAG(")))))"),
    FRAG("[[[["), FRAG("]]]]"), FRAG("2 ** 99999"), FRAG("1 << 100000"), FRAG("\\x4"), FRAG("\\N{"),
};
const size_t num_fragments = sizeof(fragments) / sizeof(fragments[0]);

uint32_t rng_state = 12345;
uint32_t next_rand() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

const size_t max_len = 8192;

struct Buf {
    uint8_t *data;  // max_len bytes
    size_t len;
};

// Inserts src[0..n) at pos when it fits.
void insert(Buf *b, size_t pos, const uint8_t *src, size_t n) {
    if (b->len + n > max_len) {
        return;
    }
    memmove(b->data + pos + n, b->data + pos, b->len - pos);
    memmove(b->data + pos, src, n);
    b->len += n;
}

void mutate(Buf *b, const Buf *other) {
    uint8_t tmp[128];
    size_t n = 1 + next_rand() % 4;
    for (size_t k = 0; k < n; ++k) {
        size_t pos = next_rand() % (b->len + 1);
        size_t rest = b->len - pos;
        switch (next_rand() % 6) {
            case 0:  // flip a bit
                if (b->len) {
                    b->data[next_rand() % b->len] ^= (uint8_t)(1u << (next_rand() % 8));
                }
                break;
            case 1: {  // delete a range
                size_t cut = next_rand() % (rest + 1) % 16;
                memmove(b->data + pos, b->data + pos + cut, rest - cut);
                b->len -= cut;
                break;
            }
            case 2:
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
            default:  // splice in part of another input
                if (other->len) {
                    size_t from = next_rand() % other->len;
                    size_t sl = (other->len - from) % sizeof(tmp);
                    memcpy(tmp, other->data + from, sl);
                    insert(b, pos, tmp, sl);
                }
                break;
        }
    }
}

const char current_path[] = "/tmp/fuzz_parse_current.py";

// An input that takes more than 5 s of processor time hangs (processor time,
// not wall time: a busy machine must not count as a hang).
void set_cpu_limit(int seconds) {
    struct itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_VIRTUAL, &t, NULL);
}

void on_alarm(int) {
    static const char msg[] = "fuzz_parse: an input hangs (saved in /tmp/fuzz_parse_current.py)\n";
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

}  // namespace

// Runs each file once (to replay a failing input).
int replay(int argc, char **argv) {
    static uint8_t data[max_len];
    for (int i = 2; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL) {
            perror(argv[i]);
            return 2;
        }
        size_t len = fread(data, 1, max_len, f);
        fclose(f);
        LLVMFuzzerTestOneInput(data, len);
        printf("%s: ok\n", argv[i]);
    }
    return 0;
}

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        return replay(argc, argv);
    }
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    const size_t pool_max = 512;
    static Buf pool[pool_max];
    size_t pool_len = 0;
    for (size_t i = 0; i < num_built_in_seeds; ++i) {
        size_t l = strlen(built_in_seeds[i]);
        pool[pool_len].data = (uint8_t *)malloc(max_len);
        memcpy(pool[pool_len].data, built_in_seeds[i], l);
        pool[pool_len++].len = l;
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
    signal(SIGVTALRM, on_alarm);
    Buf cur = {(uint8_t *)malloc(max_len), 0};
    time_t start = time(NULL);
    unsigned long runs = 0;
    while (difftime(time(NULL), start) < seconds) {
        const Buf *base = &pool[next_rand() % pool_len];
        memcpy(cur.data, base->data, base->len);
        cur.len = base->len;
        mutate(&cur, &pool[next_rand() % pool_len]);
        save_current(&cur);
        set_cpu_limit(5);
        LLVMFuzzerTestOneInput(cur.data, cur.len);
        set_cpu_limit(0);
        ++runs;
        if (next_rand() % 8 == 0) {
            Buf *slot = pool_len < pool_max ? &pool[pool_len++] : &pool[fixed + next_rand() % (pool_max - fixed)];
            if (slot->data == NULL) {
                slot->data = (uint8_t *)malloc(max_len);
            }
            memcpy(slot->data, cur.data, cur.len);
            slot->len = cur.len;
        }
    }
    printf("fuzz_parse: %lu inputs, no failure\n", runs);
    return 0;
}

#endif
