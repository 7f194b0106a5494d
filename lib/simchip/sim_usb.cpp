// The simulated USB device controller and the USB/IP server that carries it
// to a host. The wire format is the kernel's USB/IP protocol (version
// 1.1.1, all fields big-endian): OP_REQ_DEVLIST and OP_REQ_IMPORT on a
// fresh connection, then USBIP_CMD_SUBMIT / USBIP_CMD_UNLINK from the host
// and USBIP_RET_SUBMIT / USBIP_RET_UNLINK back.
//
// Rules the kernel's virtual host controller holds a server to: never more
// IN bytes than the URB's buffer; every CMD_UNLINK answered; devid,
// direction and ep are 0 in replies; number_of_packets echoed; and an URB
// that was unlinked is never completed afterwards (vhci drops the whole
// device on a reply for a sequence number it no longer knows).
#include "lib/simchip/sim_usb.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "lib/simchip/rar32690.h"
#include "lib/simchip/sim_chip.h"

namespace {

constexpr uint16_t USBIP_VERSION = 0x0111;
constexpr uint32_t CMD_SUBMIT = 1, CMD_UNLINK = 2, RET_SUBMIT = 3, RET_UNLINK = 4;
constexpr int32_t E_PIPE = -32, E_CONNRESET = -104, E_NOENT = -2;
constexpr uint32_t MAX_URB = 1u << 20;  // a longer buffer ends the session
constexpr uint32_t BUSNUM = 1, DEVNUM = 2;
const char BUSID[] = "1-1";
const char PATH[] = "/sys/devices/platform/korvane/usb1/1-1";

// ---- Requests between the threads ----------------------------------------------------------

enum req_kind_t { R_SUBMIT, R_UNLINK, R_SESSION_START, R_SESSION_END, R_CABLE, R_SUSPEND, R_RESUME };

struct urb_t {
    urb_t *next;
    req_kind_t kind;
    uint32_t session;  // 0: the server's own request
    uint32_t seqnum;
    uint32_t unlink_seqnum;
    uint8_t ep;
    bool in;
    bool zero_packet;  // URB_ZERO_PACKET: an OUT transfer of whole packets ends with a short one
    uint32_t number_of_packets;
    uint32_t len;
    uint32_t actual;   // bytes moved
    int32_t status;
    uint8_t setup[8];
    bool setup_sent;
    bool out_ended;    // OUT: the short packet that ends it was taken
    uint8_t *data;
    bool flag;         // R_CABLE: plugged
};

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t done_cond = PTHREAD_COND_INITIALIZER;
urb_t *inbox_head, *inbox_tail;   // host threads to the controller
urb_t *outbox_head, *outbox_tail; // finished requests back to the server
uint32_t session_id;              // the attached session, 0 when none
int session_fd = -1;
int listen_fd = -1;
bool high_speed = true;
volatile bool suspended_flag;

void list_add(urb_t **head, urb_t **tail, urb_t *u) {
    u->next = nullptr;
    if (*tail != nullptr) {
        (*tail)->next = u;
    } else {
        *head = u;
    }
    *tail = u;
}

void post(urb_t *u) {
    pthread_mutex_lock(&lock);
    list_add(&inbox_head, &inbox_tail, u);
    pthread_mutex_unlock(&lock);
    sim_irq_set_pending(USB_IRQn);
    sim_wake();
}

urb_t *new_request(req_kind_t kind) {
    urb_t *u = (urb_t *)calloc(1, sizeof(urb_t));
    if (u != nullptr) {
        u->kind = kind;
    }
    return u;
}

void free_urb(urb_t *u) {
    free(u->data);
    free(u);
}

// Drops the finished requests of a session that has ended, or the server's
// own ones that nobody waits for any more (lock held).
void purge_outbox(uint32_t session, uint32_t keep_seq) {
    urb_t **link = &outbox_head;
    outbox_tail = nullptr;
    while (*link != nullptr) {
        urb_t *q = *link;
        if (q->session == session && !(session == 0 && q->seqnum == keep_seq)) {
            *link = q->next;
            free_urb(q);
            continue;
        }
        outbox_tail = q;
        link = &q->next;
    }
}

// ---- The controller (firmware thread) ------------------------------------------------------

struct xfer_t {
    bool active;
    uint8_t *buf;
    uint32_t len;
    uint32_t done;
};

struct ep_t {
    bool open;
    bool stalled;
    uint8_t type;
    uint16_t mps;
    xfer_t x;
    urb_t *q_head, *q_tail;  // the host's URBs, oldest first
};

struct event_t {
    uint8_t kind;  // 0 xfer, 1 setup, 2 reset, 3 suspend, 4 resume, 5 unplugged
    uint8_t ep_addr;
    uint8_t result;
    uint32_t len;
    uint8_t setup[8];
};

const sim_usb_events_t *sink;
ep_t eps[16][2];  // endpoint 0 keeps its control URBs in [0][0]
bool pulled_up;
bool cable = true;
uint32_t current_session;  // as the controller sees it
constexpr unsigned N_EVENTS = 128;
event_t events[N_EVENTS];
unsigned ev_head, ev_tail;

ep_t *ep_of(uint8_t ep_addr) {
    return &eps[ep_addr & 0x0f][(ep_addr & 0x80) ? 1 : 0];
}

void add_event(const event_t &e) {
    if (ev_head - ev_tail < N_EVENTS) {
        events[ev_head++ % N_EVENTS] = e;
    }
    sim_irq_set_pending(USB_IRQn);
}

void finish(urb_t *u, int32_t status) {
    if (u->session != 0 && u->session != current_session) {
        free_urb(u);  // its session has ended
        return;
    }
    u->status = status;
    pthread_mutex_lock(&lock);
    list_add(&outbox_head, &outbox_tail, u);
    pthread_cond_broadcast(&done_cond);
    pthread_mutex_unlock(&lock);
}

urb_t *pop_urb(ep_t *e) {
    urb_t *u = e->q_head;
    if (u != nullptr) {
        e->q_head = u->next;
        if (e->q_head == nullptr) {
            e->q_tail = nullptr;
        }
    }
    return u;
}

void complete_xfer(uint8_t ep_addr, ep_t *e, int result) {
    e->x.active = false;
    event_t ev = {};
    ev.kind = 0;
    ev.ep_addr = ep_addr;
    ev.result = (uint8_t)result;
    ev.len = e->x.done;
    add_event(ev);
}

// Every URB of an endpoint, or all of them, goes without a reply (the host
// that sent them is gone) or with an error.
void flush_urbs(ep_t *e, bool reply, int32_t status) {
    while (urb_t *u = pop_urb(e)) {
        if (reply) {
            finish(u, status);
        } else {
            free_urb(u);
        }
    }
}

// Moves data between the endpoint's transfer and its URBs.
void pump(uint8_t ep_addr) {
    ep_t *e = ep_of(ep_addr);
    bool in = (ep_addr & 0x80) != 0;
    if ((ep_addr & 0x0f) == 0) {
        return;  // the control endpoint has its own path
    }
    if (e->stalled) {
        flush_urbs(e, true, E_PIPE);
        return;
    }
    while (e->x.active && e->q_head != nullptr) {
        urb_t *u = e->q_head;
        uint32_t xr = e->x.len - e->x.done;
        uint32_t ur = u->len - u->actual;
        uint32_t n = xr < ur ? xr : ur;
        if (n > 0 && in) {
            memcpy(u->data + u->actual, e->x.buf + e->x.done, n);
        } else if (n > 0) {
            memcpy(e->x.buf + e->x.done, u->data + u->actual, n);
        }
        e->x.done += n;
        u->actual += n;
        if (in) {
            bool xfer_done = e->x.done == e->x.len;
            bool short_end = xfer_done && (e->x.len == 0 || e->x.len % e->mps != 0);
            if (xfer_done) {
                complete_xfer(ep_addr, e, 0);
            }
            if (u->actual == u->len || short_end) {
                pop_urb(e);
                finish(u, 0);
            }
        } else {
            bool urb_done = u->actual == u->len;
            bool short_end = urb_done && (u->len == 0 || u->len % e->mps != 0 || u->zero_packet);
            if (urb_done) {
                pop_urb(e);
                finish(u, 0);
            }
            if (e->x.done == e->x.len || short_end) {
                complete_xfer(ep_addr, e, 0);
            }
        }
    }
}

// ---- Endpoint 0 ----------------------------------------------------------------------------------

// The head control URB gets its setup delivered once.
void control_next(void) {
    ep_t *e = &eps[0][0];
    urb_t *u = e->q_head;
    if (u == nullptr || u->setup_sent) {
        return;
    }
    u->setup_sent = true;
    u->actual = 0;
    eps[0][0].x.active = false;
    eps[0][1].x.active = false;
    event_t ev = {};
    ev.kind = 1;
    memcpy(ev.setup, u->setup, 8);
    add_event(ev);
}

void control_finish(int32_t status) {
    urb_t *u = pop_urb(&eps[0][0]);
    if (u != nullptr) {
        if (status == 0 && !u->in) {
            u->actual = u->len;
        }
        finish(u, status);
    }
    control_next();
}

bool control_xfer(uint8_t ep_addr, uint8_t *buf, uint16_t len) {
    urb_t *u = eps[0][0].q_head;
    ep_t *e = ep_of(ep_addr);
    e->x = xfer_t{true, buf, len, 0};
    if (u == nullptr || !u->setup_sent) {
        return true;  // nothing to talk to: it stays pending
    }
    bool in_req = (u->setup[0] & 0x80) != 0;
    bool in = (ep_addr & 0x80) != 0;
    if (in) {
        uint32_t room = u->len - u->actual;
        uint32_t n = len < room ? len : room;
        if (n > 0) {
            memcpy(u->data + u->actual, buf, n);
            u->actual += n;
        }
        e->x.done = len;
        complete_xfer(ep_addr, e, 0);
        if (!in_req) {
            control_finish(0);  // the status stage of a request without IN data
        }
    } else {
        if (len == 0) {
            e->x.done = 0;
            complete_xfer(ep_addr, e, 0);
            if (in_req) {
                control_finish(0);  // the status stage after the IN data
            }
            return true;
        }
        uint32_t have = u->len - u->actual;
        uint32_t n = len < have ? len : have;
        if (n > 0) {
            memcpy(buf, u->data + u->actual, n);
        }
        u->actual += n;
        e->x.done = n;
        complete_xfer(ep_addr, e, 0);
    }
    return true;
}

void reset_endpoints(bool reply) {
    for (unsigned n = 0; n < 16; ++n) {
        for (unsigned d = 0; d < 2; ++d) {
            flush_urbs(&eps[n][d], reply, E_NOENT);
            eps[n][d].x.active = false;
            eps[n][d].stalled = false;
            if (n != 0) {
                eps[n][d].open = false;
            }
        }
    }
    eps[0][0].open = eps[0][1].open = true;
    eps[0][0].mps = eps[0][1].mps = 64;
}

void bus_reset(void) {
    reset_endpoints(true);
    ev_tail = ev_head;
    suspended_flag = false;
    event_t ev = {};
    ev.kind = 2;
    ev.result = high_speed ? 1 : 0;
    add_event(ev);
}

void unplug(void) {
    reset_endpoints(false);
    ev_tail = ev_head;
    suspended_flag = false;
    event_t ev = {};
    ev.kind = 5;
    add_event(ev);
}

void end_session_socket(void) {
    pthread_mutex_lock(&lock);
    if (session_fd >= 0) {
        shutdown(session_fd, SHUT_RDWR);
    }
    pthread_mutex_unlock(&lock);
}

bool on_bus(void) {
    return pulled_up && cable;
}

void take(urb_t *u) {
    switch (u->kind) {
        case R_SUBMIT: {
            if (u->session != 0 && u->session != current_session) {
                free_urb(u);  // from a session that has ended
                return;
            }
            if (u->session == 0 && current_session != 0) {
                finish(u, E_NOENT);  // the server's own requests wait for a free device
                return;
            }
            if (!on_bus()) {
                finish(u, -19);  // ENODEV
                return;
            }
            ep_t *e = u->ep == 0 ? &eps[0][0] : &eps[u->ep][u->in ? 1 : 0];
            if (u->ep != 0 && !e->open) {
                finish(u, E_PIPE);
                return;
            }
            list_add(&e->q_head, &e->q_tail, u);
            if (u->ep == 0) {
                control_next();
            } else {
                pump((uint8_t)(u->ep | (u->in ? 0x80 : 0)));
            }
            return;
        }
        case R_UNLINK: {
            // Still queued: taken back and answered with -ECONNRESET, and
            // never completed. Already completed: status 0.
            int32_t status = 0;
            for (unsigned n = 0; n < 16 && status == 0; ++n) {
                for (unsigned d = 0; d < 2 && status == 0; ++d) {
                    ep_t *e = &eps[n][d];
                    urb_t *prev = nullptr;
                    for (urb_t *q = e->q_head; q != nullptr; prev = q, q = q->next) {
                        if (q->seqnum != u->unlink_seqnum || q->session != u->session) {
                            continue;
                        }
                        if (prev != nullptr) {
                            prev->next = q->next;
                        } else {
                            e->q_head = q->next;
                        }
                        if (e->q_tail == q) {
                            e->q_tail = prev;
                        }
                        bool was_control_head = n == 0 && prev == nullptr && q->setup_sent;
                        free_urb(q);
                        status = E_CONNRESET;
                        if (was_control_head) {
                            eps[0][0].x.active = eps[0][1].x.active = false;
                            control_next();
                        }
                        break;
                    }
                }
            }
            finish(u, status);
            return;
        }
        case R_SESSION_START:
            current_session = u->session;
            free_urb(u);
            if (on_bus()) {
                bus_reset();  // the host enumerates a device it just found
            }
            return;
        case R_SESSION_END:
            if (u->session == current_session) {
                current_session = 0;
                unplug();
                if (on_bus()) {
                    bus_reset();  // ready for the next host
                }
            }
            pthread_mutex_lock(&lock);
            purge_outbox(u->session, 0);  // answers nobody will send
            pthread_mutex_unlock(&lock);
            free_urb(u);
            return;
        case R_CABLE:
            if (u->flag != cable) {
                cable = u->flag;
                if (!cable) {
                    end_session_socket();
                    if (pulled_up) {
                        unplug();  // a device that was on the bus leaves it
                    }
                } else if (pulled_up) {
                    bus_reset();
                }
            }
            free_urb(u);
            return;
        case R_SUSPEND:
            if (on_bus() && !suspended_flag) {
                suspended_flag = true;
                event_t ev = {};
                ev.kind = 3;
                add_event(ev);
            }
            free_urb(u);
            return;
        case R_RESUME:
            if (suspended_flag) {
                suspended_flag = false;
                event_t ev = {};
                ev.kind = 4;
                add_event(ev);
            }
            free_urb(u);
            return;
    }
}

// ---- The server (host threads) -------------------------------------------------------------

void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
uint32_t get32(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

bool read_all(int fd, void *buf, size_t n) {
    uint8_t *p = (uint8_t *)buf;
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= (size_t)r;
    }
    return true;
}

bool write_all(int fd, const void *buf, size_t n) {
    const uint8_t *p = (const uint8_t *)buf;
    while (n > 0) {
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= (size_t)r;
    }
    return true;
}

// A control request of the server's own (to describe the device).
int control_in(uint8_t type, uint8_t index, uint8_t *out, uint16_t len) {
    urb_t *u = new_request(R_SUBMIT);
    if (u == nullptr) {
        return -1;
    }
    u->data = (uint8_t *)calloc(1, len);
    u->len = len;
    u->in = true;
    uint8_t setup[8] = {0x80, 0x06, index, type, 0, 0, (uint8_t)len, (uint8_t)(len >> 8)};
    memcpy(u->setup, setup, 8);
    uint32_t seq = 0;
    pthread_mutex_lock(&lock);
    static uint32_t own_seq;
    seq = u->seqnum = ++own_seq;
    pthread_mutex_unlock(&lock);
    post(u);
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 10;  // a busy or slow (sanitizer) firmware still answers
    urb_t *got = nullptr;
    pthread_mutex_lock(&lock);
    purge_outbox(0, seq);  // answers that came after their waiter gave up
    while (got == nullptr) {
        urb_t *prev = nullptr;
        for (urb_t *q = outbox_head; q != nullptr; prev = q, q = q->next) {
            if (q->session == 0 && q->seqnum == seq && q->kind == R_SUBMIT) {
                if (prev != nullptr) {
                    prev->next = q->next;
                } else {
                    outbox_head = q->next;
                }
                if (outbox_tail == q) {
                    outbox_tail = prev;
                }
                got = q;
                break;
            }
        }
        if (got == nullptr && pthread_cond_timedwait(&done_cond, &lock, &until) == ETIMEDOUT) {
            break;
        }
    }
    pthread_mutex_unlock(&lock);
    if (got == nullptr) {
        return -1;  // the firmware did not answer (it may be busy, or USB is off): it frees the request later
    }
    int n = got->status == 0 ? (int)got->actual : -1;
    if (n > 0) {
        memcpy(out, got->data, (size_t)n);
    }
    free_urb(got);
    return n;
}

// The 0x138-byte device record (OP_REP_DEVLIST and OP_REP_IMPORT) and the
// interface classes; false when the device does not answer.
bool describe(uint8_t rec[0x138], uint8_t itf_classes[16][3], uint8_t *n_itf) {
    uint8_t dd[18];
    uint8_t cfg[512];
    if (control_in(1, 0, dd, 18) != 18) {
        return false;
    }
    int n = control_in(2, 0, cfg, 9);
    if (n != 9) {
        return false;
    }
    uint16_t total = (uint16_t)(cfg[2] | (cfg[3] << 8));
    if (total > sizeof(cfg)) {
        total = sizeof(cfg);
    }
    n = control_in(2, 0, cfg, total);
    if (n < 9) {
        return false;
    }
    memset(rec, 0, 0x138);
    memcpy(rec, PATH, sizeof(PATH));
    memcpy(rec + 0x100, BUSID, sizeof(BUSID));
    put32(rec + 0x120, BUSNUM);
    put32(rec + 0x124, DEVNUM);
    put32(rec + 0x128, high_speed ? 3 : 2);
    put16(rec + 0x12c, (uint16_t)(dd[8] | (dd[9] << 8)));
    put16(rec + 0x12e, (uint16_t)(dd[10] | (dd[11] << 8)));
    put16(rec + 0x130, (uint16_t)(dd[12] | (dd[13] << 8)));
    rec[0x132] = dd[4];
    rec[0x133] = dd[5];
    rec[0x134] = dd[6];
    rec[0x135] = 0;  // not configured yet
    rec[0x136] = dd[17];
    *n_itf = 0;
    for (int p = 0; p + 2 <= n && cfg[p] >= 2; p += cfg[p]) {
        if (cfg[p + 1] == 4 && p + 9 <= n && cfg[p + 3] == 0 && *n_itf < 16) {
            itf_classes[*n_itf][0] = cfg[p + 5];
            itf_classes[*n_itf][1] = cfg[p + 6];
            itf_classes[*n_itf][2] = cfg[p + 7];
            ++*n_itf;
        }
    }
    rec[0x137] = *n_itf;
    return true;
}

void *session_writer(void *arg) {
    uint32_t id = (uint32_t)(uintptr_t)arg;
    int fd;
    pthread_mutex_lock(&lock);
    fd = session_fd;
    for (;;) {
        urb_t *u = nullptr;
        urb_t *prev = nullptr;
        for (urb_t *q = outbox_head; q != nullptr; prev = q, q = q->next) {
            if (q->session == id) {
                if (prev != nullptr) {
                    prev->next = q->next;
                } else {
                    outbox_head = q->next;
                }
                if (outbox_tail == q) {
                    outbox_tail = prev;
                }
                u = q;
                break;
            }
        }
        if (u == nullptr) {
            if (session_id != id) {
                break;
            }
            pthread_cond_wait(&done_cond, &lock);
            continue;
        }
        pthread_mutex_unlock(&lock);
        uint8_t h[48] = {};
        put32(h, u->kind == R_UNLINK ? RET_UNLINK : RET_SUBMIT);
        put32(h + 4, u->seqnum);
        put32(h + 20, (uint32_t)u->status);
        bool ok;
        if (u->kind == R_UNLINK) {
            ok = write_all(fd, h, 48);
        } else {
            uint32_t actual = u->actual > u->len ? u->len : u->actual;
            put32(h + 24, actual);
            put32(h + 32, u->number_of_packets);
            ok = write_all(fd, h, 48) && (!u->in || actual == 0 || write_all(fd, u->data, actual));
        }
        free_urb(u);
        pthread_mutex_lock(&lock);
        if (!ok) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    pthread_mutex_unlock(&lock);
    return nullptr;
}

// Reads the host's commands until the connection ends.
void session_reader(int fd, uint32_t id) {
    for (;;) {
        uint8_t h[48];
        if (!read_all(fd, h, 48)) {
            break;
        }
        uint32_t cmd = get32(h);
        urb_t *u = new_request(cmd == CMD_UNLINK ? R_UNLINK : R_SUBMIT);
        if (u == nullptr || (cmd != CMD_SUBMIT && cmd != CMD_UNLINK)) {
            free(u);
            break;  // not the protocol: the session ends
        }
        u->session = id;
        u->seqnum = get32(h + 4);
        u->in = get32(h + 12) != 0;
        u->ep = (uint8_t)(get32(h + 16) & 0x0f);
        if (cmd == CMD_UNLINK) {
            u->unlink_seqnum = get32(h + 20);
            post(u);
            continue;
        }
        uint32_t flags = get32(h + 20);
        u->len = get32(h + 24);
        u->number_of_packets = get32(h + 32);
        u->zero_packet = (flags & 0x40) != 0;
        memcpy(u->setup, h + 40, 8);
        if (u->len > MAX_URB || get32(h + 16) > 15 ||
            (u->number_of_packets != 0 && u->number_of_packets != 0xffffffffu)) {
            free(u);
            break;  // isochronous or oversized: not this device's
        }
        u->data = (uint8_t *)calloc(1, u->len ? u->len : 1);
        if (u->data == nullptr || (!u->in && u->len > 0 && !read_all(fd, u->data, u->len))) {
            free_urb(u);
            break;
        }
        if (u->ep == 0) {
            // The direction of a control transfer is its setup's.
            u->in = (u->setup[0] & 0x80) != 0;
            uint16_t wlength = (uint16_t)(u->setup[6] | (u->setup[7] << 8));
            if (u->len > wlength) {
                u->len = wlength;
            }
        }
        post(u);
    }
}

void handle_connection(int fd) {
    uint8_t h[8];
    if (!read_all(fd, h, 8) || ((h[0] << 8) | h[1]) != USBIP_VERSION) {
        close(fd);
        return;
    }
    uint16_t code = (uint16_t)((h[2] << 8) | h[3]);
    uint8_t rec[0x138];
    uint8_t classes[16][3];
    uint8_t n_itf = 0;
    pthread_mutex_lock(&lock);
    bool busy = session_id != 0;
    pthread_mutex_unlock(&lock);
    if (code == 0x8005) {
        bool have = !busy && describe(rec, classes, &n_itf);
        uint8_t r[12] = {};
        put16(r, USBIP_VERSION);
        put16(r + 2, 0x0005);
        put32(r + 8, have ? 1 : 0);
        bool ok = write_all(fd, r, 12);
        if (ok && have) {
            ok = write_all(fd, rec, 0x138);
            for (unsigned i = 0; ok && i < n_itf; ++i) {
                uint8_t c[4] = {classes[i][0], classes[i][1], classes[i][2], 0};
                ok = write_all(fd, c, 4);
            }
        }
        close(fd);
        return;
    }
    if (code != 0x8003) {
        close(fd);
        return;
    }
    char busid[33] = {};
    if (!read_all(fd, busid, 32)) {
        close(fd);
        return;
    }
    bool ok = !busy && strcmp(busid, BUSID) == 0 && describe(rec, classes, &n_itf);
    uint8_t r[8] = {};
    put16(r, USBIP_VERSION);
    put16(r + 2, 0x0003);
    put32(r + 4, ok ? 0 : 1);
    if (!write_all(fd, r, 8) || !ok || !write_all(fd, rec, 0x138)) {
        close(fd);
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    pthread_mutex_lock(&lock);
    static uint32_t next_id;
    uint32_t id = ++next_id;
    session_id = id;
    session_fd = fd;
    pthread_mutex_unlock(&lock);
    urb_t *start = new_request(R_SESSION_START);
    if (start == nullptr) {
        close(fd);
        return;
    }
    start->session = id;
    post(start);
    pthread_t w;
    pthread_create(&w, nullptr, session_writer, (void *)(uintptr_t)id);
    session_reader(fd, id);
    pthread_mutex_lock(&lock);
    session_id = 0;
    session_fd = -1;
    pthread_cond_broadcast(&done_cond);
    pthread_mutex_unlock(&lock);
    pthread_join(w, nullptr);
    close(fd);
    urb_t *end = new_request(R_SESSION_END);
    if (end != nullptr) {
        end->session = id;
        post(end);
    }
}

void *session_thread(void *arg) {
    handle_connection((int)(intptr_t)arg);
    return nullptr;
}

void *acceptor(void *) {
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return nullptr;
        }
        pthread_t t;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (pthread_create(&t, &attr, session_thread, (void *)(intptr_t)fd) != 0) {
            close(fd);
        }
        pthread_attr_destroy(&attr);
    }
}

void start_acceptor(void) {
    sim_wake_fd();
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&t, &attr, acceptor, nullptr);
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

// ---- The cable -------------------------------------------------------------------------------

bool sim_usbip_listen(int port) {
    const char *carried = getenv("KORVANE_USBIP_FD");
    if (carried != nullptr) {
        listen_fd = atoi(carried);
        fcntl(listen_fd, F_SETFD, FD_CLOEXEC);
        unsetenv("KORVANE_USBIP_FD");
    } else {
        listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd < 0) {
            return false;
        }
        int one = 1;
        setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only: the host is trusted, the network is not
        if (bind(listen_fd, (struct sockaddr *)&a, sizeof(a)) != 0 || listen(listen_fd, 4) != 0) {
            int e = errno;
            close(listen_fd);
            listen_fd = -1;
            errno = e;
            return false;
        }
    }
    start_acceptor();
    return true;
}

void sim_usbip_export(void) {
    if (listen_fd < 0) {
        return;
    }
    char text[16];
    snprintf(text, sizeof(text), "%d", listen_fd);
    setenv("KORVANE_USBIP_FD", text, 1);
    fcntl(listen_fd, F_SETFD, 0);
}

void sim_usb_set_high_speed(bool high) {
    high_speed = high;
}

void sim_usb_cable(bool plugged) {
    urb_t *u = new_request(R_CABLE);
    if (u != nullptr) {
        u->flag = plugged;
        post(u);
    }
}

void sim_usb_bus_suspend(void) {
    urb_t *u = new_request(R_SUSPEND);
    if (u != nullptr) {
        post(u);
    }
}

void sim_usb_bus_resume(void) {
    urb_t *u = new_request(R_RESUME);
    if (u != nullptr) {
        post(u);
    }
}

bool sim_usb_session_active(void) {
    pthread_mutex_lock(&lock);
    bool a = session_id != 0;
    pthread_mutex_unlock(&lock);
    return a;
}

bool sim_usb_bus_suspended(void) {
    return suspended_flag;
}

// ---- The controller ---------------------------------------------------------------------------

void sim_usb_init(const sim_usb_events_t *events) {
    sink = events;
    pulled_up = false;
    reset_endpoints(false);
    ev_head = ev_tail = 0;
}

void sim_usb_irq(void) {
    pthread_mutex_lock(&lock);
    urb_t *list = inbox_head;
    inbox_head = inbox_tail = nullptr;
    pthread_mutex_unlock(&lock);
    while (list != nullptr) {
        urb_t *next = list->next;
        take(list);
        list = next;
    }
    while (ev_tail != ev_head && sink != nullptr) {
        event_t e = events[ev_tail++ % N_EVENTS];
        switch (e.kind) {
            case 0: sink->xfer_complete(e.ep_addr, e.result, e.len); break;
            case 1: sink->setup(e.setup); break;
            case 2: sink->bus_reset(e.result != 0); break;
            case 3: sink->suspend(); break;
            case 4: sink->resume(); break;
            case 5: sink->unplugged(); break;
        }
    }
}

void sim_usb_set_address(uint8_t) {
    // The host side keeps its own addresses (USB/IP forwards no SET_ADDRESS).
}

bool sim_usb_ep_open(uint8_t ep_addr, uint8_t type, uint16_t max_packet) {
    if ((ep_addr & 0x0f) == 0 || max_packet == 0 || max_packet > 1024) {
        return false;
    }
    ep_t *e = ep_of(ep_addr);
    e->open = true;
    e->stalled = false;
    e->type = type;
    e->mps = max_packet;
    e->x.active = false;
    return true;
}

void sim_usb_ep_close(uint8_t ep_addr) {
    ep_t *e = ep_of(ep_addr);
    if ((ep_addr & 0x0f) == 0) {
        return;
    }
    e->open = false;
    e->x.active = false;
    flush_urbs(e, true, E_PIPE);
}

void sim_usb_ep_close_all(void) {
    for (unsigned n = 1; n < 16; ++n) {
        sim_usb_ep_close((uint8_t)n);
        sim_usb_ep_close((uint8_t)(n | 0x80));
    }
}

bool sim_usb_xfer(uint8_t ep_addr, uint8_t *buf, uint16_t len) {
    ep_t *e = ep_of(ep_addr);
    if (!e->open || e->x.active) {
        return false;
    }
    if ((ep_addr & 0x0f) == 0) {
        return control_xfer(ep_addr, buf, len);
    }
    e->x = xfer_t{true, buf, len, 0};
    pump(ep_addr);
    return true;
}

void sim_usb_stall(uint8_t ep_addr) {
    ep_t *e = ep_of(ep_addr);
    if ((ep_addr & 0x0f) == 0) {
        // A protocol stall: the control transfer in progress fails; the next
        // setup clears it.
        eps[0][0].x.active = eps[0][1].x.active = false;
        urb_t *u = eps[0][0].q_head;
        if (u != nullptr && u->setup_sent) {
            control_finish(E_PIPE);
        }
        return;
    }
    e->stalled = true;
    e->x.active = false;
    flush_urbs(e, true, E_PIPE);
}

void sim_usb_clear_stall(uint8_t ep_addr) {
    ep_t *e = ep_of(ep_addr);
    e->stalled = false;
}

void sim_usb_connect(void) {
    if (!pulled_up) {
        pulled_up = true;
        if (cable) {
            bus_reset();
        }
    }
}

void sim_usb_disconnect(void) {
    if (pulled_up) {
        pulled_up = false;
        end_session_socket();
        unplug();
    }
}

void sim_usb_remote_wakeup(void) {
    if (suspended_flag) {
        suspended_flag = false;
        event_t ev = {};
        ev.kind = 4;
        add_event(ev);
    }
}
