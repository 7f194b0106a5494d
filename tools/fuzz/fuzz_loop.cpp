// main() of the fuzz drivers: replay of saved inputs and the mutation loop
// (see fuzz_loop.h).
#include "tools/fuzz/fuzz_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

bool fuzz_verbose;

namespace {

uint32_t rng_state = 2463534242u;
char current_path[96];
int current_fd = -1;  // current_path, open for the whole run

void on_hang(int) {
    static const char msg[] = ": an input hangs (saved in ";
    ssize_t r = write(2, fuzz_target.name, strlen(fuzz_target.name));
    r = write(2, msg, sizeof(msg) - 1);
    r = write(2, current_path, strlen(current_path));
    r = write(2, ")\n", 2);
    (void)r;
    abort();
}

void on_second(int) {
    fuzz_target.each_second();
}

void set_limits(bool on) {
    struct itimerval second = {}, hang = {};
    if (on) {
        second.it_value.tv_sec = 1;
        second.it_interval.tv_sec = 1;
        hang.it_value.tv_sec = fuzz_target.hang_seconds;
    }
    if (fuzz_target.each_second != NULL) {
        setitimer(ITIMER_VIRTUAL, &second, NULL);
    }
    setitimer(ITIMER_PROF, &hang, NULL);
}

// Keeps the input about to run in current_path (one write into a file held
// open: opening and closing a file per input would cost more than most
// inputs take to run).
void keep_current(const fuzz_buf_t *b) {
    if (current_fd < 0) {
        current_fd = open(current_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (current_fd >= 0) {
        ssize_t r = pwrite(current_fd, b->data, b->len, 0);
        r = ftruncate(current_fd, (off_t)b->len);
        (void)r;
    }
}

void run_limited(const uint8_t *data, size_t len) {
    set_limits(true);
    LLVMFuzzerTestOneInput(data, len);
    set_limits(false);
}

void save(const char *path, const fuzz_buf_t *b) {
    FILE *f = fopen(path, "wb");
    if (f != NULL) {
        fwrite(b->data, 1, b->len, f);
        fclose(f);
    }
}

// Reads up to max_len bytes of a file into b; false when it cannot be opened.
bool load(const char *path, fuzz_buf_t *b) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) {
        return false;
    }
    b->len = fread(b->data, 1, fuzz_target.max_len, f);
    fclose(f);
    return true;
}

fuzz_buf_t new_buf(void) {
    return {(uint8_t *)malloc(fuzz_target.max_len), 0};
}

int replay(int argc, char **argv) {
    int first = 2;
    if (argc > 2 && strcmp(argv[2], "-v") == 0) {
        fuzz_verbose = true;
        first = 3;
    }
    fuzz_buf_t b = new_buf();
    for (int i = first; i < argc; ++i) {
        if (fuzz_verbose) {
            printf("%s\n", argv[i]);
        }
        if (!load(argv[i], &b)) {
            perror(argv[i]);
            return 2;
        }
        snprintf(current_path, sizeof(current_path), "%s", argv[i]);
        run_limited(b.data, b.len);
    }
    printf("%s: %d inputs replayed, no failure\n", fuzz_target.name, argc - first);
    return 0;
}

int mutation_loop(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    const char *seed_text = getenv("FUZZ_SEED");
    unsigned long seed = seed_text != NULL ? strtoul(seed_text, NULL, 0) : (unsigned long)time(NULL) ^ getpid();
    rng_state = (uint32_t)seed | 1u;  // never 0, which xorshift keeps
    snprintf(current_path, sizeof(current_path), seed_text != NULL ? "/tmp/%s_current_%lu.bin" : "/tmp/%s_current.bin",
             fuzz_target.name, seed);
    printf("%s: FUZZ_SEED=%lu\n", fuzz_target.name, seed);

    const size_t pool_max = 1024;
    static fuzz_buf_t pool[pool_max];
    size_t pool_len = 0;
    for (size_t i = 0; i < fuzz_target.n_seeds && pool_len < pool_max; ++i) {
        pool[pool_len] = new_buf();
        fuzz_insert(&pool[pool_len++], 0, fuzz_target.seeds[i].text, fuzz_target.seeds[i].len);
    }
    for (int i = 2; i < argc && pool_len < pool_max; ++i) {
        pool[pool_len] = new_buf();
        if (load(argv[i], &pool[pool_len])) {
            ++pool_len;
        }
    }
    if (pool_len == 0) {
        pool[pool_len++] = new_buf();  // start from nothing
    }
    size_t fixed = pool_len;  // the seeds stay; mutants rotate through the rest

    char new_dir[96];
    snprintf(new_dir, sizeof(new_dir), "/tmp/%s_new", fuzz_target.name);
    if (fuzz_target.outcome != NULL) {
        mkdir(new_dir, 0755);
    }
    static uint32_t seen[65536];
    size_t n_seen = 0;

    fuzz_buf_t cur = new_buf();
    time_t start = time(NULL);
    unsigned long runs = 0;
    while (difftime(time(NULL), start) < seconds) {
        // Each seed once as it is, then mutants.
        const fuzz_buf_t *base = runs < fixed ? &pool[runs] : &pool[fuzz_rand() % pool_len];
        memcpy(cur.data, base->data, base->len);
        cur.len = base->len;
        if (runs >= fixed) {
            if (fuzz_target.mutate != NULL) {
                fuzz_target.mutate(&cur, &pool[fuzz_rand() % pool_len]);
            } else {
                fuzz_mutate(&cur, &pool[fuzz_rand() % pool_len]);
            }
        }
        keep_current(&cur);
        run_limited(cur.data, cur.len);
        ++runs;
        if (runs % 20000 == 0) {
            printf("%s: %lu inputs so far\n", fuzz_target.name, runs);
            fflush(stdout);
        }
        bool known = true;
        if (fuzz_target.outcome != NULL) {
            uint32_t key = fuzz_target.outcome();
            known = false;
            for (size_t i = 0; i < n_seen && !known; ++i) {
                known = seen[i] == key;
            }
            if (!known && n_seen < sizeof(seen) / sizeof(seen[0])) {
                seen[n_seen++] = key;
                char path[128];
                snprintf(path, sizeof(path), "%s/%08x.bin", new_dir, (unsigned)key);
                save(path, &cur);
            }
        }
        // New outcomes always join the pool; others now and then.
        if (!known || fuzz_rand() % 8 == 0) {
            fuzz_buf_t *slot =
                pool_len < pool_max ? &pool[pool_len++] : &pool[fixed + fuzz_rand() % (pool_max - fixed)];
            if (slot->data == NULL) {
                *slot = new_buf();
            }
            memcpy(slot->data, cur.data, cur.len);
            slot->len = cur.len;
        }
    }
    printf("%s: %lu inputs", fuzz_target.name, runs);
    if (fuzz_target.outcome != NULL) {
        printf(", %zu outcomes kept in %s", n_seen, new_dir);
    }
    if (fuzz_target.report != NULL) {
        fuzz_target.report();
    }
    printf(", no failure\n");
    return 0;
}

}  // namespace

uint32_t fuzz_rand(void) {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

void fuzz_insert(fuzz_buf_t *b, size_t pos, const void *src, size_t n) {
    if (pos > b->len || b->len + n > fuzz_target.max_len) {
        return;
    }
    memmove(b->data + pos + n, b->data + pos, b->len - pos);
    memmove(b->data + pos, src, n);
    b->len += n;
}

void fuzz_mutate(fuzz_buf_t *b, const fuzz_buf_t *other) {
    static const uint8_t interesting[] = {0x00, 0xff, 0x7f, 0x80, 0x01, 0x03, 0x05, 0xfe};
    uint8_t tmp[256];
    size_t header = fuzz_target.header_len;
    size_t n = 1 + fuzz_rand() % 4;
    for (size_t k = 0; k < n; ++k) {
        // Positions past the header, except now and then.
        size_t lo = b->len > header && fuzz_rand() % 16 != 0 ? header : 0;
        size_t pos = lo + fuzz_rand() % (b->len - lo + 1);
        size_t rest = b->len - pos;
        switch (fuzz_rand() % 9) {
            case 0:
            case 1:  // flip a bit
                if (b->len > lo) {
                    b->data[lo + fuzz_rand() % (b->len - lo)] ^= (uint8_t)(1u << (fuzz_rand() % 8));
                }
                break;
            case 2:  // set a byte
                if (rest > 0) {
                    b->data[pos] = fuzz_rand() % 2 ? interesting[fuzz_rand() % sizeof(interesting)]
                                                   : (uint8_t)fuzz_rand();
                }
                break;
            case 3: {  // delete a range
                size_t cut = fuzz_rand() % (rest + 1) % 32;
                memmove(b->data + pos, b->data + pos + cut, rest - cut);
                b->len -= cut;
                break;
            }
            case 4:
            case 5:  // insert a fragment, or random bytes
                if (fuzz_target.n_fragments > 0) {
                    const fuzz_text_t &f = fuzz_target.fragments[fuzz_rand() % fuzz_target.n_fragments];
                    fuzz_insert(b, pos, f.text, f.len);
                } else {
                    size_t il = 1 + fuzz_rand() % 8;
                    for (size_t i = 0; i < il; ++i) {
                        tmp[i] = (uint8_t)fuzz_rand();
                    }
                    fuzz_insert(b, pos, tmp, il);
                }
                break;
            case 6: {  // duplicate a range
                size_t dl = fuzz_rand() % (rest + 1) % sizeof(tmp);
                memcpy(tmp, b->data + pos, dl);
                fuzz_insert(b, pos, tmp, dl);
                break;
            }
            case 7:  // truncate, rarely
                if (fuzz_rand() % 4 == 0) {
                    b->len = pos;
                }
                break;
            default:  // splice in part of another input
                if (other->len > header) {
                    size_t from = header + fuzz_rand() % (other->len - header);
                    size_t sl = (other->len - from) % sizeof(tmp);
                    memcpy(tmp, other->data + from, sl);
                    fuzz_insert(b, pos, tmp, sl);
                }
                break;
        }
    }
}

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    signal(SIGPROF, on_hang);
    if (fuzz_target.each_second != NULL) {
        signal(SIGVTALRM, on_second);
    }
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        return replay(argc, argv);
    }
    return mutation_loop(argc, argv);
}
