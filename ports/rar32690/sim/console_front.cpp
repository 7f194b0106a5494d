// The terminal console's host side. A reader thread takes the client's
// bytes into a ring and raises the console's interrupt; the firmware's
// handler moves them on. Writes happen on the firmware's thread.
#include "ports/rar32690/sim/console_front.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

#include "lib/simchip/sim_chip.h"

namespace {

enum kind_t { FRONT_STDIO, FRONT_PTY, FRONT_UNIX };

kind_t kind;
int in_fd = -1;       // stdio: 0; pty: master; unix: the attached client or -1
int out_fd = -1;      // stdio: 1; pty: master; unix: the client
int listen_fd = -1;   // unix only
volatile int client_fd = -1;
bool raw_terminal;
struct termios saved_termios;
volatile bool input_ended;

// Single-producer (reader thread), single-consumer (firmware) ring.
constexpr uint32_t RING = 4096;
uint8_t ring[RING];
uint32_t ring_head;  // written by the reader
uint32_t ring_tail;  // written by the firmware

void ring_put(uint8_t b) {
    uint32_t head = __atomic_load_n(&ring_head, __ATOMIC_RELAXED);
    uint32_t tail = __atomic_load_n(&ring_tail, __ATOMIC_ACQUIRE);
    if (head - tail >= RING) {
        return;  // full: the byte is lost, as on a serial line without flow control
    }
    ring[head % RING] = b;
    __atomic_store_n(&ring_head, head + 1, __ATOMIC_RELEASE);
}

void raise_rx(void) {
    sim_irq_set_pending(UART0_IRQn);
    sim_wake();
}

// The escape key (stdio): Ctrl-] then q (quit), r (reset), p (power cycle).
bool escape_seen;
bool escape_key(uint8_t b) {
    if (kind != FRONT_STDIO || !raw_terminal) {
        return false;
    }
    if (escape_seen) {
        escape_seen = false;
        switch (b) {
            case 'q': sim_front_exit(0);
            case 'r': sim_front_reset(false);
            case 'p': sim_front_reset(true);
            case 0x1d: return false;  // Ctrl-] twice sends one
            default: return true;
        }
    }
    if (b == 0x1d) {
        escape_seen = true;
        return true;
    }
    return false;
}

void *reader(void *) {
    uint8_t buf[256];
    for (;;) {
        int fd = kind == FRONT_UNIX ? client_fd : in_fd;
        if (fd < 0 && kind == FRONT_UNIX) {
            int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return nullptr;
            }
            client_fd = c;
            continue;
        }
        if (kind == FRONT_PTY) {
            // No client holding the pty: reads fail, so wait for one.
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) {
                return nullptr;
            }
            if (p.revents & POLLHUP) {
                usleep(20000);
                continue;
            }
        }
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            if (kind == FRONT_UNIX) {
                close(fd);
                client_fd = -1;
                continue;
            }
            if (kind == FRONT_PTY) {
                usleep(20000);
                continue;
            }
            input_ended = true;
            raise_rx();
            return nullptr;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (!escape_key(buf[i])) {
                ring_put(buf[i]);
            }
        }
        raise_rx();
    }
}

void on_fatal_signal(int sig) {
    console_front_restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

bool inherited(void) {
    const char *k = getenv("KORVANE_CONSOLE");
    if (k == nullptr) {
        return false;
    }
    int a = -1, b = -1;
    char what[8] = {};
    if (sscanf(k, "%7[a-z]:%d:%d", what, &a, &b) < 1) {
        return false;
    }
    if (strcmp(what, "stdio") == 0) {
        kind = FRONT_STDIO;
        in_fd = 0;
        out_fd = 1;
    } else if (strcmp(what, "pty") == 0) {
        kind = FRONT_PTY;
        in_fd = out_fd = a;
    } else {
        kind = FRONT_UNIX;
        listen_fd = a;
        client_fd = b;
    }
    const char *t = getenv("KORVANE_TERMIOS");
    if (t != nullptr && strlen(t) == 2 * sizeof(saved_termios)) {
        uint8_t *p = (uint8_t *)&saved_termios;
        for (size_t i = 0; i < sizeof(saved_termios); ++i) {
            unsigned v;
            sscanf(t + 2 * i, "%2x", &v);
            p[i] = (uint8_t)v;
        }
        raw_terminal = true;
    }
    return true;
}

}  // namespace

bool console_front_open(const char *choice) {
    if (!inherited()) {
        if (strcmp(choice, "stdio") == 0) {
            kind = FRONT_STDIO;
            in_fd = 0;
            out_fd = 1;
            if (isatty(0) && tcgetattr(0, &saved_termios) == 0) {
                struct termios raw = saved_termios;
                cfmakeraw(&raw);
                tcsetattr(0, TCSANOW, &raw);
                raw_terminal = true;
                fprintf(stderr, "korvane: console on this terminal; Ctrl-] then q quits, r resets, p cycles power\r\n");
            }
        } else if (strncmp(choice, "pty", 3) == 0 && (choice[3] == '\0' || choice[3] == ':')) {
            kind = FRONT_PTY;
            int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
                perror("korvane: pty");
                return false;
            }
            // Raw on the client's side too: bytes pass unchanged.
            int s = open(ptsname(m), O_RDWR | O_NOCTTY);
            if (s >= 0) {
                struct termios t;
                tcgetattr(s, &t);
                cfmakeraw(&t);
                tcsetattr(s, TCSANOW, &t);
                close(s);
            }
            in_fd = out_fd = m;
            const char *name = ptsname(m);
            if (choice[3] == ':') {
                unlink(choice + 4);
                if (symlink(name, choice + 4) != 0) {
                    perror("korvane: pty link");
                    return false;
                }
                fprintf(stderr, "korvane: console on %s (%s)\n", choice + 4, name);
            } else {
                fprintf(stderr, "korvane: console on %s\n", name);
            }
        } else if (strncmp(choice, "unix:", 5) == 0) {
            kind = FRONT_UNIX;
            struct sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            if (strlen(choice + 5) >= sizeof(addr.sun_path)) {
                fprintf(stderr, "korvane: socket path too long\n");
                return false;
            }
            strcpy(addr.sun_path, choice + 5);
            unlink(addr.sun_path);
            listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listen_fd < 0 || bind(listen_fd, (struct sockaddr *)&addr, sizeof(addr)) != 0 ||
                listen(listen_fd, 1) != 0) {
                perror("korvane: console socket");
                return false;
            }
            fprintf(stderr, "korvane: console on unix socket %s\n", choice + 5);
        } else {
            fprintf(stderr, "korvane: unknown console '%s' (stdio, pty[:LINK] or unix:PATH)\n", choice);
            return false;
        }
    }
    if (raw_terminal) {
        atexit(console_front_restore);
        for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
            signal(sig, on_fatal_signal);
        }
    }
    signal(SIGPIPE, SIG_IGN);
    if (kind == FRONT_PTY) {
        fcntl(out_fd, F_SETFL, fcntl(out_fd, F_GETFL) | O_NONBLOCK);
    }
    sim_wake_fd();  // made before the reader exists: both threads use the one
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The reader does not run firmware code: its signals stay with the
    // firmware thread's mask.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_create(&t, &attr, reader, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

void console_front_export(void) {
    char text[64];
    int a = kind == FRONT_PTY ? in_fd : listen_fd;
    int b = kind == FRONT_UNIX ? client_fd : -1;
    snprintf(text, sizeof(text), "%s:%d:%d", kind == FRONT_STDIO ? "stdio" : kind == FRONT_PTY ? "pty" : "unix",
             a, b);
    setenv("KORVANE_CONSOLE", text, 1);
    for (int fd : {a, b}) {
        if (fd >= 0) {
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
        }
    }
    if (raw_terminal) {
        char hex[2 * sizeof(saved_termios) + 1];
        const uint8_t *p = (const uint8_t *)&saved_termios;
        for (size_t i = 0; i < sizeof(saved_termios); ++i) {
            snprintf(hex + 2 * i, 3, "%02x", p[i]);
        }
        setenv("KORVANE_TERMIOS", hex, 1);
    }
}

void console_front_restore(void) {
    if (kind == FRONT_PTY && out_fd >= 0 && console_front_connected()) {
        // A pty loses what its client has not read yet when this end
        // closes: give the client up to 2 s to take the last output. The
        // kernel moves written bytes to the client's queue a little later,
        // so the queue must stay empty for a while.
        int s = open(ptsname(out_fd), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        for (int i = 0, empty = 0; s >= 0 && i < 100 && empty < 5; ++i) {
            int queued = 0;
            if (ioctl(s, FIONREAD, &queued) != 0) {
                break;
            }
            empty = queued == 0 ? empty + 1 : 0;
            usleep(20000);
        }
        if (s >= 0) {
            close(s);
        }
    }
    if (raw_terminal) {
        tcsetattr(0, TCSANOW, &saved_termios);
    }
}

bool console_front_connected(void) {
    switch (kind) {
        case FRONT_STDIO:
            return true;
        case FRONT_UNIX:
            return client_fd >= 0;
        case FRONT_PTY: {
            struct pollfd p = {out_fd, POLLOUT, 0};
            return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
        }
    }
    return false;
}

void console_front_write(const uint8_t *data, size_t len) {
    while (len > 0) {
        int fd = kind == FRONT_UNIX ? client_fd : out_fd;
        if (fd < 0) {
            return;
        }
        ssize_t n = kind == FRONT_UNIX ? send(fd, data, len, MSG_NOSIGNAL) : write(fd, data, len);
        if (n > 0) {
            data += n;
            len -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // A slow client: wait a little, but give up the rest as soon as
            // it is gone (a closed terminal must not hang the board).
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 50);
            if (!console_front_connected()) {
                return;
            }
            continue;
        }
        return;  // gone: the rest is dropped
    }
}

size_t console_front_rx_available(void) {
    return __atomic_load_n(&ring_head, __ATOMIC_ACQUIRE) - ring_tail;
}

bool console_front_rx_take(uint8_t *byte) {
    if (console_front_rx_available() == 0) {
        return false;
    }
    *byte = ring[ring_tail % RING];
    __atomic_store_n(&ring_tail, ring_tail + 1, __ATOMIC_RELEASE);
    return true;
}

bool console_front_rx_ended(void) {
    return input_ended && console_front_rx_available() == 0;
}
