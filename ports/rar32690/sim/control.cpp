// The control interface. A thread of its own accepts clients and reads
// their requests; what touches the chip is handed to the firmware's thread
// through the simulator's control interrupt and runs there between two
// instructions of the firmware, as the physical world acts between two
// clock cycles. Reset and power act from the control thread itself (a
// reset press does not wait for the processor).
//
// Adding a command is one entry of the table `commands` below: its name
// and its function, which reads its arguments with the arg_* helpers, hands
// its chip work to on_chip and writes its reply members.
#include "ports/rar32690/sim/control.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "lib/simchip/sim_chip.h"
#include "ports/rar32690/sim/console_front.h"
#include "ports/rar32690/sim/json_lite.h"
#include "ports/rar32690/sim/wiring.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

namespace {

constexpr int MAX_CLIENTS = 8;
constexpr size_t LINE_MAX = 8192;
// How long a request waits for the firmware to take it (its interrupts may
// be masked) before the client is told the board is busy.
constexpr int CHIP_WAIT_MS = 10000;

struct client_t {
    int fd;
    size_t len;
    bool discarding;  // the rest of an overlong line is skipped
    char buf[LINE_MAX];
};

char socket_path[108];
int listen_fd = -1;
client_t clients[MAX_CLIENTS];
pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;  // writes to clients, the client table
bool resetting;
unsigned resets_since_power_on;
pthread_t serve_thread;
// A request is being answered: a reset or the end waits for its reply.
pthread_mutex_t flight_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t flight_cond = PTHREAD_COND_INITIALIZER;
bool in_flight;

// ---- Requests and replies -----------------------------------------------------------------

struct call_t {
    const json_t *req;
    json_out_t body;  // the reply's members after "ok"
    const char *error;
    char message[200];
};

bool fail(call_t *c, const char *code, const char *fmt, ...) {
    c->error = code;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(c->message, sizeof(c->message), fmt, ap);
    va_end(ap);
    return false;
}

const json_t *arg(call_t *c, const char *key, json_kind_t kind, bool required, bool *ok) {
    const json_t *v = json_member(c->req, key);
    *ok = true;
    if (v == nullptr || (v->kind == JSON_NULL && !required)) {
        if (required) {
            *ok = fail(c, "bad-argument", "'%s' is required", key);
        }
        return nullptr;
    }
    if (v->kind != kind) {
        *ok = fail(c, "bad-argument", "'%s' must be a %s, not a %s", key, json_kind_name(kind), json_kind_name(v->kind));
        return nullptr;
    }
    return v;
}

// One of choices (a null-ended list); *index gets its position.
bool arg_choice(call_t *c, const char *key, const char *const *choices, int *index) {
    bool ok;
    const json_t *v = arg(c, key, JSON_STRING, true, &ok);
    if (!ok) {
        return false;
    }
    for (int i = 0; choices[i] != nullptr; ++i) {
        if (strlen(choices[i]) == v->len && memcmp(v->str, choices[i], v->len) == 0) {
            *index = i;
            return true;
        }
    }
    char list[160] = "";
    for (int i = 0; choices[i] != nullptr; ++i) {
        snprintf(list + strlen(list), sizeof(list) - strlen(list), "%s%s", i ? ", " : "", choices[i]);
    }
    return fail(c, "bad-argument", "'%s' must be one of %s", key, list);
}

bool arg_int(call_t *c, const char *key, bool required, int64_t min, int64_t max, int64_t *out, bool *given) {
    bool ok;
    const json_t *v = arg(c, key, JSON_NUMBER, required, &ok);
    *given = v != nullptr;
    if (!ok || v == nullptr) {
        return ok;
    }
    if (!v->is_int) {
        return fail(c, "bad-argument", "'%s' must be an integer", key);
    }
    if (v->integer < min || v->integer > max) {
        return fail(c, "bad-argument", "'%s' must be %lld to %lld", key, (long long)min, (long long)max);
    }
    *out = v->integer;
    return true;
}

// A pin by its board name: P<port>_<pad> or an alias.
bool arg_pin(call_t *c, unsigned *port, unsigned *pad) {
    bool ok;
    const json_t *v = arg(c, "pin", JSON_STRING, true, &ok);
    if (!ok) {
        return false;
    }
    static const struct {
        const char *name;
        unsigned port, pad;
    } aliases[] = {{"LED0", 0, 14}, {"LED1", 2, 12}, {"PB0", 4, 0}};
    for (const auto &a : aliases) {
        if (strlen(a.name) == v->len && memcmp(v->str, a.name, v->len) == 0) {
            *port = a.port;
            *pad = a.pad;
            return true;
        }
    }
    static const unsigned pads_per_port[5] = {32, 32, 32, 10, 2};
    unsigned p, n;
    int used = 0;
    if (sscanf(v->str, "P%1u_%2u%n", &p, &n, &used) == 2 && (size_t)used == v->len && p < 5 &&
        n < pads_per_port[p]) {
        *port = p;
        *pad = n;
        return true;
    }
    return fail(c, "bad-argument", "no pin '%s' on this board", v->str);
}

// ---- The firmware's side ------------------------------------------------------------------

// The work a command hands to the firmware's thread: only simulator calls,
// little stack (it runs inside the firmware, at whatever depth it is).
typedef void (*chip_fn_t)(void *arg);

pthread_mutex_t box_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t box_cond = PTHREAD_COND_INITIALIZER;
chip_fn_t box_fn;
void *box_arg;
bool box_done;

void serve_box(bool wait) {
    if (!wait) {
        // A reset from a fault handler may have interrupted the firmware
        // inside the box: then it is left as it is.
        if (pthread_mutex_trylock(&box_lock) != 0) {
            return;
        }
    } else {
        pthread_mutex_lock(&box_lock);
    }
    if (box_fn != nullptr && !box_done) {
        box_fn(box_arg);
        box_done = true;
        pthread_cond_broadcast(&box_cond);
    }
    pthread_mutex_unlock(&box_lock);
}

void control_irq_handler(void) {
    serve_box(true);
}

// Runs fn(arg) on the firmware's thread and waits for it.
bool on_chip(call_t *c, chip_fn_t fn, void *arg) {
    pthread_mutex_lock(&box_lock);
    box_fn = fn;
    box_arg = arg;
    box_done = false;
    pthread_mutex_unlock(&box_lock);
    sim_irq_set_pending(SIM_CONTROL_IRQn);
    sim_wake();
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += CHIP_WAIT_MS / 1000;
    pthread_mutex_lock(&box_lock);
    while (!box_done) {
        if (pthread_cond_timedwait(&box_cond, &box_lock, &until) == ETIMEDOUT) {
            break;
        }
    }
    bool done = box_done;
    box_fn = nullptr;  // a late interrupt finds nothing to do
    pthread_mutex_unlock(&box_lock);
    if (!done) {
        return fail(c, "busy", "the firmware did not take the request (interrupts masked?)");
    }
    return true;
}

// ---- Commands -----------------------------------------------------------------------------

const char *const pad_drives[] = {"float", "low", "high", "pull_up", "pull_down", nullptr};

struct pin_state_t {
    unsigned port, pad;
    int drive;  // a sim_pad_drive_t to apply first, or -1
    int level, pull, outside;
    bool driven, open_drain;
};

void chip_pin(void *arg) {
    pin_state_t *st = (pin_state_t *)arg;
    if (st->drive >= 0) {
        sim_gpio_set_external(st->port, st->pad, (sim_pad_drive_t)st->drive);
    }
    st->level = sim_gpio_level(st->port, st->pad);
    st->driven = sim_gpio_driven(st->port, st->pad);
    st->open_drain = common_hal_digitalio_pad_is_open_drain(st->port, st->pad);
    st->pull = sim_gpio_pull(st->port, st->pad);
    st->outside = sim_gpio_external(st->port, st->pad);
}

bool pin_command(call_t *c, bool drive) {
    pin_state_t st = {};
    st.drive = -1;
    if (!arg_pin(c, &st.port, &st.pad) || (drive && !arg_choice(c, "to", pad_drives, &st.drive)) ||
        !on_chip(c, chip_pin, &st)) {
        return false;
    }
    bool output = st.driven || st.open_drain;
    json_out_int(&c->body, "level", st.level);
    json_out_bool(&c->body, "driven", st.driven);
    json_out_str(&c->body, "direction", output ? "output" : "input");
    if (output) {
        json_out_str(&c->body, "drive_mode", st.open_drain ? "open_drain" : "push_pull");
        json_out_null(&c->body, "pull");
    } else {
        json_out_null(&c->body, "drive_mode");
        if (st.pull == 0) {
            json_out_null(&c->body, "pull");
        } else {
            json_out_str(&c->body, "pull", st.pull > 0 ? "up" : "down");
        }
    }
    json_out_str(&c->body, "outside", pad_drives[st.outside]);
    return true;
}

bool cmd_pin_drive(call_t *c) {
    return pin_command(c, true);
}

bool cmd_pin_read(call_t *c) {
    return pin_command(c, false);
}

struct clock_step_t {
    int64_t ns;
    int64_t now_ns;
};

void chip_advance(void *arg) {
    clock_step_t *st = (clock_step_t *)arg;
    sim_clock_advance_ns(st->ns);
    st->now_ns = sim_clock_now_ns();
}

bool cmd_advance(call_t *c) {
    const int64_t max_ns = INT64_C(10) * 366 * 24 * 3600 * 1000000000;  // ten years
    int64_t ms = 0, ns = 0;
    bool has_ms, has_ns;
    if (!arg_int(c, "ms", false, 0, max_ns / 1000000, &ms, &has_ms) ||
        !arg_int(c, "ns", false, 0, max_ns, &ns, &has_ns)) {
        return false;
    }
    if (has_ms == has_ns) {
        return fail(c, "bad-argument", "give one of 'ms' and 'ns'");
    }
    clock_step_t st = {has_ms ? ms * 1000000 : ns, 0};
    if (!on_chip(c, chip_advance, &st)) {
        return false;
    }
    json_out_int(&c->body, "now_ns", st.now_ns);
    return true;
}

const char *const flash_faults[] = {"none", "erase", "program", "power_cut", nullptr};

void chip_flash_fault(void *arg) {
    sim_flash_inject((sim_flash_fault_t)*(int *)arg);
}

bool cmd_flash_fault(call_t *c) {
    int fault;
    if (!arg_choice(c, "fault", flash_faults, &fault) || !on_chip(c, chip_flash_fault, &fault)) {
        return false;
    }
    json_out_str(&c->body, "fault", flash_faults[fault]);
    return true;
}

constexpr uint32_t FLASH_PAGES = MXC_FLASH_MEM_SIZE / MXC_FLASH_PAGE_SIZE;

struct counters_t {
    uint32_t erase_counts[FLASH_PAGES];
    int fault;
    unsigned storms;
};

void chip_counters(void *arg) {
    counters_t *st = (counters_t *)arg;
    for (uint32_t page = 0; page < FLASH_PAGES; ++page) {
        st->erase_counts[page] = sim_flash_erase_count(page);
    }
    st->fault = sim_flash_pending_fault();
    st->storms = sim_irq_storms();
}

bool cmd_counters(call_t *c) {
    counters_t st;
    if (!on_chip(c, chip_counters, &st)) {
        return false;
    }
    char text[FLASH_PAGES * 12 + 4];
    size_t n = 0;
    text[n++] = '[';
    for (uint32_t page = 0; page < FLASH_PAGES; ++page) {
        n += (size_t)snprintf(text + n, sizeof(text) - n, "%s%u", page ? ", " : "", (unsigned)st.erase_counts[page]);
    }
    text[n++] = ']';
    json_out_raw(&c->body, "erase_counts", text, n);
    json_out_str(&c->body, "flash_fault", flash_faults[st.fault]);
    json_out_int(&c->body, "irq_storms", st.storms);
    return true;
}

struct status_t {
    uint32_t saved_word;
    bool virtual_time;
    int64_t now_ns;
    int safe_mode;
};

void chip_status(void *arg) {
    status_t *st = (status_t *)arg;
    st->saved_word = port_get_saved_word();
    st->virtual_time = sim_clock_mode() == SIM_TIME_VIRTUAL;
    st->now_ns = sim_clock_now_ns();
    st->safe_mode = get_safe_mode();
}

bool cmd_status(call_t *c) {
    status_t st;
    if (!on_chip(c, chip_status, &st)) {
        return false;
    }
    json_out_int(&c->body, "saved_word", st.saved_word);
    json_out_str(&c->body, "time", st.virtual_time ? "virtual" : "real");
    json_out_int(&c->body, "now_ns", st.now_ns);
    json_out_int(&c->body, "resets", resets_since_power_on);
    json_out_int(&c->body, "safe_mode", st.safe_mode);
    return true;
}

void send_to(int slot, const json_out_t *o);

// The reset and power commands answer before they act: the reply is the
// last thing the client hears before the reset event.
void reply_now(call_t *c, int slot);

bool cmd_version(call_t *c);
bool cmd_reset(call_t *c);
bool cmd_power_cycle(call_t *c);
bool cmd_power_off(call_t *c);

// ---- Bus devices ----------------------------------------------------------------------------

struct device_call_t {
    wiring_device_t dev;
    bool ok;
    char why[160];
    uint32_t offset, len;
    uint8_t mem[1024];
};

void chip_attach(void *arg) {
    device_call_t *st = (device_call_t *)arg;
    st->ok = wiring_attach(&st->dev, st->why, sizeof(st->why));
}

// The request's members (other than cmd and id) are the wiring file's keys.
bool attach_command(call_t *c, wiring_bus_t kind) {
    static device_call_t st;
    static wiring_value_t value;
    wiring_defaults(&st.dev, kind);
    for (const json_t *m = c->req->first; m != nullptr; m = m->next) {
        if (strcmp(m->key, "cmd") == 0 || strcmp(m->key, "id") == 0) {
            continue;
        }
        if (!wiring_value_from_json(m, &value)) {
            return fail(c, "bad-argument", "'%s' has a value of the wrong kind", m->key);
        }
        if (!wiring_set(&st.dev, m->key, &value, st.why, sizeof(st.why))) {
            return fail(c, "bad-argument", "%s", st.why);
        }
    }
    if (!on_chip(c, chip_attach, &st)) {
        return false;
    }
    if (!st.ok) {
        return fail(c, "bad-argument", "%s", st.why);
    }
    return true;
}

bool cmd_i2c_attach(call_t *c) {
    return attach_command(c, WIRING_I2C);
}

bool cmd_spi_attach(call_t *c) {
    return attach_command(c, WIRING_SPI);
}

void chip_i2c_detach(void *arg) {
    device_call_t *st = (device_call_t *)arg;
    st->ok = sim_i2c_detach(st->dev.i2c.bus, st->dev.i2c.address);
}

void chip_i2c_peek(void *arg) {
    device_call_t *st = (device_call_t *)arg;
    st->ok = sim_i2c_peek(st->dev.i2c.bus, st->dev.i2c.address, st->mem);
    st->len = 256;
}

void chip_spi_detach(void *arg) {
    device_call_t *st = (device_call_t *)arg;
    st->ok = sim_spi_detach(st->dev.spi.bus);
}

void chip_spi_peek(void *arg) {
    device_call_t *st = (device_call_t *)arg;
    st->ok = sim_spi_peek(st->dev.spi.bus, st->offset, st->mem, st->len);
}

// bus (and address on I2C; offset and length for an SPI peek), then fn on
// the chip; a peek replies with the bytes as "data".
bool device_command(call_t *c, wiring_bus_t kind, void (*fn)(void *), bool peek) {
    static device_call_t st;
    int64_t bus = 0, address = 0, offset = 0, length = 0;
    bool given;
    if (!arg_int(c, "bus", true, 0, kind == WIRING_I2C ? MXC_I2C_INSTANCES - 1 : MXC_SPI_INSTANCES - 1, &bus,
                 &given) ||
        (kind == WIRING_I2C && !arg_int(c, "address", true, 0, 127, &address, &given)) ||
        (kind == WIRING_SPI && peek && !arg_int(c, "offset", true, 0, 16 << 20, &offset, &given)) ||
        (kind == WIRING_SPI && peek && !arg_int(c, "length", true, 0, sizeof(st.mem), &length, &given))) {
        return false;
    }
    st.dev.i2c.bus = st.dev.spi.bus = (unsigned)bus;
    st.dev.i2c.address = (unsigned)address;
    st.offset = (uint32_t)offset;
    st.len = (uint32_t)length;
    if (!on_chip(c, fn, &st)) {
        return false;
    }
    if (!st.ok) {
        if (kind == WIRING_I2C) {
            return fail(c, "no-device", "no device at 0x%02x on I2C bus %u", (unsigned)address, (unsigned)bus);
        }
        return fail(c, "no-device", "no %s on SPI bus %u%s", peek ? "flash" : "device", (unsigned)bus,
                    peek ? " (or the range is past its end)" : "");
    }
    if (peek) {
        static char text[sizeof(st.mem) * 4 + 2];
        size_t n = 0;
        text[n++] = '[';
        for (unsigned i = 0; i < st.len; ++i) {
            n += (size_t)snprintf(text + n, sizeof(text) - n, "%s%u", i ? "," : "", st.mem[i]);
        }
        text[n++] = ']';
        json_out_raw(&c->body, "data", text, n);
    }
    return true;
}

bool cmd_i2c_detach(call_t *c) {
    return device_command(c, WIRING_I2C, chip_i2c_detach, false);
}

bool cmd_i2c_peek(call_t *c) {
    return device_command(c, WIRING_I2C, chip_i2c_peek, true);
}

bool cmd_spi_detach(call_t *c) {
    return device_command(c, WIRING_SPI, chip_spi_detach, false);
}

bool cmd_spi_peek(call_t *c) {
    return device_command(c, WIRING_SPI, chip_spi_peek, true);
}

struct touch_call_t {
    unsigned port, pad;
    bool touched, ok;
};

void chip_touch_set(void *arg) {
    touch_call_t *st = (touch_call_t *)arg;
    st->ok = sim_touch_set(st->port, st->pad, st->touched);
}

bool cmd_touch_set(call_t *c) {
    touch_call_t st = {};
    bool ok;
    if (!arg_pin(c, &st.port, &st.pad)) {
        return false;
    }
    const json_t *v = arg(c, "touched", JSON_BOOL, true, &ok);
    if (!ok) {
        return false;
    }
    st.touched = v->boolean;
    if (!on_chip(c, chip_touch_set, &st)) {
        return false;
    }
    if (!st.ok) {
        return fail(c, "no-device", "no touch pad on that pin");
    }
    return true;
}

// A command reads its arguments (arg_*), hands what touches the chip to
// the firmware's thread (on_chip) and writes its reply fields.
typedef bool (*command_fn_t)(call_t *c);
struct command_t {
    const char *name;
    command_fn_t run;
};

const command_t commands[] = {
    {"version", cmd_version},
    {"pin_drive", cmd_pin_drive},
    {"pin_read", cmd_pin_read},
    {"reset", cmd_reset},
    {"power_cycle", cmd_power_cycle},
    {"power_off", cmd_power_off},
    {"advance", cmd_advance},
    {"flash_fault", cmd_flash_fault},
    {"counters", cmd_counters},
    {"status", cmd_status},
    {"i2c_attach", cmd_i2c_attach},
    {"i2c_detach", cmd_i2c_detach},
    {"i2c_peek", cmd_i2c_peek},
    {"spi_attach", cmd_spi_attach},
    {"spi_detach", cmd_spi_detach},
    {"spi_peek", cmd_spi_peek},
    {"touch_set", cmd_touch_set},
};

bool cmd_version(call_t *c) {
    json_out_int(&c->body, "version", CONTROL_VERSION);
    char text[512];
    size_t n = 0;
    text[n++] = '[';
    for (size_t i = 0; i < sizeof(commands) / sizeof(commands[0]); ++i) {
        n += (size_t)snprintf(text + n, sizeof(text) - n, "%s\"%s\"", i ? ", " : "", commands[i].name);
    }
    text[n++] = ']';
    json_out_raw(&c->body, "commands", text, n);
    return true;
}

// The client whose request runs now.
int current_slot = -1;

bool cmd_reset(call_t *c) {
    reply_now(c, current_slot);
    sim_front_reset(false);
}

bool cmd_power_cycle(call_t *c) {
    reply_now(c, current_slot);
    sim_front_reset(true);
}

bool cmd_power_off(call_t *c) {
    reply_now(c, current_slot);
    sim_front_power_off("request");
}

// ---- Clients ------------------------------------------------------------------------------

void drop_client(int slot) {
    if (clients[slot].fd >= 0) {
        close(clients[slot].fd);
        clients[slot].fd = -1;
    }
}

// Called with out_lock held.
void send_locked(int slot, const char *text, size_t len) {
    int fd = clients[slot].fd;
    while (fd >= 0 && len > 0) {
        ssize_t n = send(fd, text, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            drop_client(slot);  // gone, or not reading for seconds
            return;
        }
        text += n;
        len -= (size_t)n;
    }
}

void send_to(int slot, const json_out_t *o) {
    pthread_mutex_lock(&out_lock);
    send_locked(slot, o->buf, o->len);
    pthread_mutex_unlock(&out_lock);
}

void finish_reply(call_t *c, bool ok, json_out_t *out) {
    json_out_begin(out);
    const json_t *id = c->req != nullptr ? json_member(c->req, "id") : nullptr;
    if (id != nullptr) {
        json_out_raw(out, "id", id->raw, id->raw_len);
    }
    json_out_bool(out, "ok", ok);
    if (!ok) {
        json_out_str(out, "error", c->error != nullptr ? c->error : "internal");
        json_out_str(out, "message", c->message);
    } else {
        json_out_members(out, &c->body);
    }
    json_out_end(out);
}

json_out_t reply_buf;  // one request at a time: the control thread's

void reply_now(call_t *c, int slot) {
    finish_reply(c, true, &reply_buf);
    if (slot >= 0) {
        send_to(slot, &reply_buf);
    }
}

json_doc_t doc;

void set_in_flight(bool busy) {
    pthread_mutex_lock(&flight_lock);
    in_flight = busy;
    pthread_cond_broadcast(&flight_cond);
    pthread_mutex_unlock(&flight_lock);
}

// Before a reset or the end: the request being answered gets its reply
// (the firmware takes its chip work at once, if it had not yet).
void finish_requests(void) {
    if (listen_fd < 0 || pthread_equal(pthread_self(), serve_thread)) {
        return;  // the control thread's own reset: its reply is out
    }
    serve_box(false);
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 2;
    pthread_mutex_lock(&flight_lock);
    while (in_flight && pthread_cond_timedwait(&flight_cond, &flight_lock, &until) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&flight_lock);
}

void handle_line(int slot, const char *line, size_t len) {
    set_in_flight(true);
    static call_t call;
    memset(&call, 0, sizeof(call));
    json_out_begin(&call.body);
    const json_t *req = json_parse(&doc, line, len);
    bool ok = false;
    if (req == nullptr) {
        fail(&call, "bad-json", "%s", doc.error);
    } else if (req->kind != JSON_OBJECT) {
        fail(&call, "bad-request", "a request is a JSON object, not a %s", json_kind_name(req->kind));
    } else {
        call.req = req;
        const json_t *name = json_member(req, "cmd");
        if (name == nullptr || name->kind != JSON_STRING) {
            fail(&call, "bad-request", "a request names its command in 'cmd' (a string)");
        } else {
            const command_t *cmd = nullptr;
            for (const command_t &k : commands) {
                if (strlen(k.name) == name->len && memcmp(k.name, name->str, name->len) == 0) {
                    cmd = &k;
                }
            }
            if (cmd == nullptr) {
                fail(&call, "unknown-command", "no command '%s'", name->str);
            } else {
                current_slot = slot;
                ok = cmd->run(&call);
                current_slot = -1;
            }
        }
    }
    finish_reply(&call, ok, &reply_buf);
    send_to(slot, &reply_buf);
    set_in_flight(false);
}

void take_input(int slot) {
    client_t *cl = &clients[slot];
    char chunk[4096];
    ssize_t n = recv(cl->fd, chunk, sizeof(chunk), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        pthread_mutex_lock(&out_lock);
        drop_client(slot);
        pthread_mutex_unlock(&out_lock);
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        char ch = chunk[i];
        if (ch == '\n') {
            if (!cl->discarding) {
                size_t len = cl->len;
                if (len > 0 && cl->buf[len - 1] == '\r') {
                    --len;
                }
                if (len > 0) {
                    handle_line(slot, cl->buf, len);
                }
            }
            cl->len = 0;
            cl->discarding = false;
            if (clients[slot].fd < 0) {
                return;
            }
            continue;
        }
        if (cl->discarding) {
            continue;
        }
        if (cl->len == sizeof(cl->buf)) {
            static call_t call;
            memset(&call, 0, sizeof(call));
            fail(&call, "line-too-long", "a request line is at most %u bytes", (unsigned)LINE_MAX);
            finish_reply(&call, false, &reply_buf);
            send_to(slot, &reply_buf);
            cl->discarding = true;
            continue;
        }
        cl->buf[cl->len++] = ch;
    }
}

void add_client(int fd) {
    struct timeval tv = {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    pthread_mutex_lock(&out_lock);
    for (client_t &cl : clients) {
        if (cl.fd < 0) {
            cl.fd = fd;
            cl.len = 0;
            cl.discarding = false;
            pthread_mutex_unlock(&out_lock);
            return;
        }
    }
    pthread_mutex_unlock(&out_lock);
    const char msg[] = "{\"ok\": false, \"error\": \"busy\", \"message\": \"too many clients\"}\n";
    ssize_t w = send(fd, msg, sizeof(msg) - 1, MSG_NOSIGNAL);
    (void)w;
    close(fd);
}

// Takes the clients still waiting in the listening socket's queue (the
// listening socket does not block), so that they hear an event.
void accept_pending(void) {
    for (;;) {
        int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // none left (EAGAIN), or the socket failed
        }
        add_client(c);
    }
}

void *serve(void *) {
    for (;;) {
        struct pollfd fds[MAX_CLIENTS + 1];
        int slots[MAX_CLIENTS + 1];
        nfds_t n = 0;
        pthread_mutex_lock(&out_lock);
        bool stop = resetting;
        fds[n] = {listen_fd, POLLIN, 0};
        slots[n++] = -1;
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            if (clients[i].fd >= 0) {
                fds[n] = {clients[i].fd, POLLIN, 0};
                slots[n++] = i;
            }
        }
        pthread_mutex_unlock(&out_lock);
        if (stop) {
            pause();  // the re-exec ends this thread
            continue;
        }
        if (poll(fds, n, -1) < 0) {
            continue;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0 || resetting) {
                continue;
            }
            if (slots[i] < 0) {
                accept_pending();
            } else if (clients[slots[i]].fd == fds[i].fd) {
                take_input(slots[i]);
            }
        }
    }
}

void send_event(json_out_t *o) {
    pthread_mutex_lock(&out_lock);
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        send_locked(i, o->buf, o->len);
    }
    pthread_mutex_unlock(&out_lock);
}

bool inherit(void) {
    const char *text = getenv("KORVANE_CONTROL");
    if (text == nullptr) {
        return false;
    }
    char *end;
    listen_fd = (int)strtol(text, &end, 10);
    int slot = 0;
    while (*end == ',' && slot < MAX_CLIENTS) {
        clients[slot++].fd = (int)strtol(end + 1, &end, 10);
    }
    if (*end == ';') {
        snprintf(socket_path, sizeof(socket_path), "%s", end + 1);
    }
    const char *resets = getenv("KORVANE_RESETS");
    resets_since_power_on = resets != nullptr ? (unsigned)strtoul(resets, nullptr, 10) : 0;
    unsetenv("KORVANE_CONTROL");
    for (int i = 0; i <= slot; ++i) {
        int fd = i == 0 ? listen_fd : clients[i - 1].fd;
        if (fd >= 0) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    if (listen_fd >= 0) {
        fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
    }
    return listen_fd >= 0;
}

}  // namespace

bool control_open(const char *path) {
    for (client_t &cl : clients) {
        cl.fd = -1;
    }
    if (!inherit()) {
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        if (strlen(path) >= sizeof(addr.sun_path)) {
            fprintf(stderr, "korvane: control socket path too long: %s\n", path);
            return false;
        }
        strcpy(addr.sun_path, path);
        snprintf(socket_path, sizeof(socket_path), "%s", path);
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0 && connect(probe, (struct sockaddr *)&addr, sizeof(addr)) == 0) {
            close(probe);
            fprintf(stderr, "korvane: control socket %s is in use by another simulator\n", path);
            socket_path[0] = '\0';
            return false;
        }
        if (probe >= 0) {
            close(probe);
        }
        unlink(path);  // left behind by a simulator that ended
        listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd < 0 || bind(listen_fd, (struct sockaddr *)&addr, sizeof(addr)) != 0 ||
            listen(listen_fd, 4) != 0) {
            fprintf(stderr, "korvane: control socket %s: %s\n", path, strerror(errno));
            socket_path[0] = '\0';
            return false;
        }
        fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_create(&serve_thread, &attr, serve, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

void control_attach_chip(void) {
    NVIC_SetVector(SIM_CONTROL_IRQn, control_irq_handler);
    NVIC_SetPriority(SIM_CONTROL_IRQn, 0xF0);
    NVIC_EnableIRQ(SIM_CONTROL_IRQn);
}

void control_export(void) {
    if (listen_fd < 0) {
        return;
    }
    char text[64 + sizeof(socket_path)];
    size_t n = (size_t)snprintf(text, sizeof(text), "%d", listen_fd);
    fcntl(listen_fd, F_SETFD, 0);
    pthread_mutex_lock(&out_lock);
    for (const client_t &cl : clients) {
        if (cl.fd >= 0) {
            n += (size_t)snprintf(text + n, sizeof(text) - n, ",%d", cl.fd);
            fcntl(cl.fd, F_SETFD, 0);
        }
    }
    pthread_mutex_unlock(&out_lock);
    snprintf(text + n, sizeof(text) - n, ";%s", socket_path);
    setenv("KORVANE_CONTROL", text, 1);
}

// Taken by the first reset or end and never given back: the process
// restarts or ends after it, and another thread's waits for that. False
// when this thread has told the clients already (a halt, then the exit).
pthread_mutex_t notify_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_t notify_owner;
bool notify_taken;

bool take_notify(void) {
    if (__atomic_load_n(&notify_taken, __ATOMIC_ACQUIRE) && pthread_equal(notify_owner, pthread_self())) {
        return false;
    }
    pthread_mutex_lock(&notify_lock);
    notify_owner = pthread_self();
    __atomic_store_n(&notify_taken, true, __ATOMIC_RELEASE);
    return true;
}

void control_notify_reset(bool power_cycle, uint32_t saved_word) {
    if (listen_fd < 0 || !take_notify()) {
        return;
    }
    finish_requests();
    accept_pending();
    char count[16];
    snprintf(count, sizeof(count), "%u", power_cycle ? 0 : resets_since_power_on + 1);
    setenv("KORVANE_RESETS", count, 1);
    static json_out_t event;
    json_out_t *o = &event;
    json_out_begin(o);
    json_out_str(o, "event", "reset");
    json_out_bool(o, "power_cycle", power_cycle);
    json_out_int(o, "saved_word", power_cycle ? 0 : saved_word);
    json_out_end(o);
    pthread_mutex_lock(&out_lock);
    resetting = true;
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        send_locked(i, o->buf, o->len);
    }
    pthread_mutex_unlock(&out_lock);
}

void control_notify_end(const char *event_name, const char *cause) {
    if (listen_fd < 0 || !take_notify()) {
        return;
    }
    finish_requests();
    accept_pending();
    static json_out_t event;
    json_out_begin(&event);
    json_out_str(&event, "event", event_name);
    json_out_str(&event, "cause", cause);
    json_out_end(&event);
    send_event(&event);
    if (socket_path[0] != '\0') {
        unlink(socket_path);  // no simulator behind it any more
    }
}
