// select: poll objects and select.select over the stream protocol's poll
// request.
//
// A poll object keeps a table of entries (object, its stream ioctl, the
// events asked for, the events found). Unregistering leaves a free entry
// (obj null) that later registrations reuse; the table is packed when a
// wait starts, never while an ipoll iteration walks it. Iteration stops at
// the end of the table, whatever was registered or unregistered meanwhile.
#include <math.h>

#include "py/moderrno.h"
#include "py/objint.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stream.h"

#define POLL_IN (NX_STREAM_POLL_RD)
#define POLL_OUT (NX_STREAM_POLL_WR)
#define POLL_ERR (NX_STREAM_POLL_ERR)
#define POLL_HUP (NX_STREAM_POLL_HUP)

// ipoll flag: an entry's events are cleared once it is reported.
#define POLL_FLAG_ONE_SHOT (1)

// The delays of an endless wait with no objects to ask.
#define POLL_IDLE_SLICE_MS (1000u)

// The longest finite wait, in milliseconds (about 24.8 days).
#define POLL_TIMEOUT_MAX_MS (0x7FFFFFFF)

typedef size_t (*poll_ioctl_t)(nx_obj_t obj, size_t request, uintptr_t arg, int *errcode);

typedef struct _poll_entry_t {
    nx_obj_t obj;  // NX_OBJ_NULL: a free entry
    poll_ioctl_t ioctl;
    uint16_t events;
    uint16_t revents;
} poll_entry_t;

typedef struct _nx_obj_poll_t {
    nx_obj_base_t base;
    size_t alloc;
    size_t len;  // entries in use, free ones included
    poll_entry_t *entries;
    uint8_t flags;
    size_t iter_cnt;  // ready entries still to report
    size_t iter_idx;  // next entry to look at
    nx_obj_tuple_t *ret_tuple;  // the 2-tuple ipoll hands out again and again
} nx_obj_poll_t;

extern const nx_obj_type_t nx_type_poll;

static nx_obj_poll_t *poll_new(void) {
    nx_obj_poll_t *self = nx_obj_malloc(nx_obj_poll_t, &nx_type_poll);
    self->alloc = 0;
    self->len = 0;
    self->entries = NULL;
    self->flags = 0;
    self->iter_cnt = 0;
    self->iter_idx = 0;
    self->ret_tuple = NULL;
    return self;
}

static poll_entry_t *poll_find(nx_obj_poll_t *self, nx_obj_t obj) {
    for (size_t i = 0; i < self->len; ++i) {
        if (self->entries[i].obj == obj) {
            return &self->entries[i];
        }
    }
    return NULL;
}

// Adds obj with events, or adds events to its entry (or sets them, replace).
static void poll_add(nx_obj_poll_t *self, nx_obj_t obj, uint16_t events, bool replace) {
    // Only an object with a native ioctl can be asked whether it is ready.
    const nx_stream_p_t *stream = nx_get_stream_raise(obj, NX_STREAM_OP_IOCTL);
    poll_entry_t *e = poll_find(self, obj);
    if (e == NULL) {
        e = poll_find(self, NX_OBJ_NULL);
    }
    if (e == NULL) {
        if (self->len == self->alloc) {
            size_t grown = self->alloc == 0 ? 4 : nx_size_mul_add(self->alloc, 2, 0);
            self->entries = m_renew(poll_entry_t, self->entries, self->alloc, grown);
            self->alloc = grown;
        }
        e = &self->entries[self->len++];
        e->obj = NX_OBJ_NULL;
    }
    if (e->obj == NX_OBJ_NULL) {
        e->obj = obj;
        e->events = 0;
        e->revents = 0;
    }
    e->ioctl = stream->ioctl;
    e->events = replace ? events : (uint16_t)(e->events | events);
}

// Drops the free entries, keeping the order of the others.
static void poll_pack(nx_obj_poll_t *self) {
    size_t k = 0;
    for (size_t i = 0; i < self->len; ++i) {
        if (self->entries[i].obj != NX_OBJ_NULL) {
            self->entries[k++] = self->entries[i];
        }
    }
    for (size_t i = k; i < self->len; ++i) {
        self->entries[i].obj = NX_OBJ_NULL;
    }
    self->len = k;
}

// Asks every entry once; returns the number of ready ones (and for select
// the readable, writable and exceptional counts).
static size_t poll_once(nx_obj_poll_t *self, size_t *rwx) {
    size_t n_ready = 0;
    for (size_t i = 0; i < self->len; ++i) {
        poll_entry_t *e = &self->entries[i];
        if (e->obj == NX_OBJ_NULL) {
            continue;
        }
        if (e->events == 0) {
            e->revents = 0;
            continue;
        }
        int errcode = 0;
        size_t ret = e->ioctl(e->obj, NX_STREAM_POLL, e->events, &errcode);
        if (ret == NX_STREAM_ERROR) {
            nx_raise_OSError(errcode);
        }
        e->revents = (uint16_t)(ret & e->events);
        if (e->revents != 0) {
            ++n_ready;
            if (rwx != NULL) {
                rwx[0] += (e->revents & POLL_IN) != 0;
                rwx[1] += (e->revents & POLL_OUT) != 0;
                rwx[2] += (e->revents & ~(POLL_IN | POLL_OUT)) != 0;
            }
        }
    }
    return n_ready;
}

// Waits until an entry is ready, timeout_ms has passed (negative: never) or
// an exception is pending. Between rounds the background work runs and the
// board idles (a millisecond; with no object registered the rest of the
// timeout, or POLL_IDLE_SLICE_MS at a time without one), so that time goes
// on (and a simulated board's virtual clock moves) while nothing is ready.
static size_t poll_wait(nx_obj_poll_t *self, nx_int_t timeout_ms, size_t *rwx) {
    uint64_t start = supervisor_ticks_ms64();
    nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    poll_pack(self);
    for (;;) {
        if (rwx != NULL) {
            rwx[0] = rwx[1] = rwx[2] = 0;
        }
        size_t n = poll_once(self, rwx);
        if (n != 0 || timeout_ms == 0 || nx_hal_is_interrupted()) {
            return n;
        }
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (timeout_ms > 0 && elapsed >= (uint64_t)timeout_ms) {
            return 0;
        }
        uint64_t left = timeout_ms > 0 ? (uint64_t)timeout_ms - elapsed : POLL_IDLE_SLICE_MS;
        if (timeout_ms > 0) {
            nx_event_wait_ms((nx_uint_t)left);
        } else {
            nx_event_wait_indefinite();
        }
        // With nothing to ask, the wait is one delay (which Ctrl-C ends);
        // otherwise the objects are asked again every millisecond.
        nx_hal_delay_ms(self->len == 0 ? (uint32_t)(left < UINT32_MAX ? left : UINT32_MAX) : 1);
    }
}

// A poll timeout in milliseconds: None or negative waits for ever; a float
// is clamped before it becomes an integer.
static nx_int_t timeout_ms_arg(nx_obj_t arg) {
    if (arg == nx_const_none) {
        return -1;
    }
    if (nx_obj_is_float(arg)) {
        nx_float_t f = nx_obj_get_float(arg);
        if (f < 0) {
            return -1;
        }
        if (!(f < (nx_float_t)POLL_TIMEOUT_MAX_MS)) {
            return POLL_TIMEOUT_MAX_MS;  // huge, infinite or NaN
        }
        return (nx_int_t)f;
    }
    if (nx_obj_is_exact_type(arg, &nx_type_int)) {
        // A big int: negative waits for ever, beyond the longest wait is
        // the longest wait.
        if (nx_obj_int_sign(arg) < 0) {
            return -1;
        }
        nx_obj_t max = nx_obj_new_int(POLL_TIMEOUT_MAX_MS);
        if (!nx_obj_is_true(nx_binary_op(NX_BINARY_OP_LESS, arg, max))) {
            return POLL_TIMEOUT_MAX_MS;
        }
    }
    nx_int_t ms = nx_obj_get_int(arg);
    return ms < 0 ? -1 : ms;
}

static nx_obj_poll_t *get_poll(nx_obj_t o) {
    return (nx_obj_poll_t *)NX_OBJ_TO_PTR(o);
}

// ---- Poll methods ------------------------------------------------------------------------------

static nx_obj_t poll_register(size_t n_args, const nx_obj_t *args) {
    nx_obj_poll_t *self = get_poll(args[0]);
    uint16_t events = n_args > 2 ? (uint16_t)nx_obj_get_int(args[2]) : (uint16_t)(POLL_IN | POLL_OUT);
    poll_add(self, args[1], events, true);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_register_obj, 2, 3, poll_register);

static nx_obj_t poll_unregister(nx_obj_t self_in, nx_obj_t obj) {
    poll_entry_t *e = poll_find(get_poll(self_in), obj);
    if (e != NULL && obj != NX_OBJ_NULL) {
        e->obj = NX_OBJ_NULL;
        e->events = 0;
        e->revents = 0;
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(poll_unregister_obj, poll_unregister);

static nx_obj_t poll_modify(nx_obj_t self_in, nx_obj_t obj, nx_obj_t eventmask) {
    poll_entry_t *e = poll_find(get_poll(self_in), obj);
    if (e == NULL || obj == NX_OBJ_NULL) {
        nx_raise_OSError(NX_ENOENT);
    }
    e->events = (uint16_t)nx_obj_get_int(eventmask);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_3(poll_modify_obj, poll_modify);

static size_t poll_common(size_t n_args, const nx_obj_t *args) {
    nx_obj_poll_t *self = get_poll(args[0]);
    nx_int_t timeout = n_args > 1 ? timeout_ms_arg(args[1]) : -1;
    self->flags = n_args > 2 ? (uint8_t)nx_obj_get_int(args[2]) : 0;
    return poll_wait(self, timeout, NULL);
}

static nx_obj_t poll_poll(size_t n_args, const nx_obj_t *args) {
    nx_obj_poll_t *self = get_poll(args[0]);
    size_t n = poll_common(n_args, args);
    nx_obj_t list = nx_obj_new_list(0, NULL);
    for (size_t i = 0; i < self->len && n != 0; ++i) {
        poll_entry_t *e = &self->entries[i];
        if (e->obj == NX_OBJ_NULL || e->revents == 0) {
            continue;
        }
        nx_obj_t pair[2] = {e->obj, NX_OBJ_NEW_SMALL_INT(e->revents)};
        nx_obj_list_append(list, nx_obj_new_tuple(2, pair));
        if (self->flags & POLL_FLAG_ONE_SHOT) {
            e->events = 0;
        }
        --n;
    }
    return list;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_poll_obj, 1, 3, poll_poll);

static nx_obj_t poll_ipoll(size_t n_args, const nx_obj_t *args) {
    nx_obj_poll_t *self = get_poll(args[0]);
    if (self->ret_tuple == NULL) {
        self->ret_tuple = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(nx_obj_new_tuple(2, NULL));
    }
    self->iter_cnt = poll_common(n_args, args);
    self->iter_idx = 0;
    return args[0];
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_ipoll_obj, 1, 3, poll_ipoll);

static nx_obj_t poll_iternext(nx_obj_t self_in) {
    nx_obj_poll_t *self = get_poll(self_in);
    // The end of the table ends the walk, so entries registered or
    // unregistered meanwhile cannot take it past the table.
    while (self->iter_cnt != 0 && self->iter_idx < self->len) {
        poll_entry_t *e = &self->entries[self->iter_idx++];
        if (e->obj == NX_OBJ_NULL || e->revents == 0) {
            continue;
        }
        --self->iter_cnt;
        nx_obj_tuple_t *t = self->ret_tuple;
        if (t == NULL) {
            t = self->ret_tuple = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(nx_obj_new_tuple(2, NULL));
        }
        t->items[0] = e->obj;
        t->items[1] = NX_OBJ_NEW_SMALL_INT(e->revents);
        if (self->flags & POLL_FLAG_ONE_SHOT) {
            e->events = 0;
        }
        e->revents = 0;
        return NX_OBJ_FROM_PTR(t);
    }
    self->iter_cnt = 0;
    return NX_OBJ_STOP_ITERATION;
}

static const nx_rom_map_elem_t poll_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_register), NX_ROM_PTR(&poll_register_obj)},
    {NX_ROM_QSTR(NX_QSTR_unregister), NX_ROM_PTR(&poll_unregister_obj)},
    {NX_ROM_QSTR(NX_QSTR_modify), NX_ROM_PTR(&poll_modify_obj)},
    {NX_ROM_QSTR(NX_QSTR_poll), NX_ROM_PTR(&poll_poll_obj)},
    {NX_ROM_QSTR(NX_QSTR_ipoll), NX_ROM_PTR(&poll_ipoll_obj)},
};
static NX_DEFINE_CONST_DICT(poll_locals_dict, poll_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_poll, NX_QSTR_poll, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter, poll_iternext, locals_dict,
                         &poll_locals_dict);

// ---- Module functions ----------------------------------------------------------------------------

static nx_obj_t select_poll(void) {
    return NX_OBJ_FROM_PTR(poll_new());
}
static NX_DEFINE_CONST_FUN_OBJ_0(select_poll_obj, select_poll);

static void select_add_all(nx_obj_poll_t *poll, nx_obj_t seq, uint16_t events) {
    size_t n;
    nx_obj_t *items;
    nx_obj_get_array(seq, &n, &items);
    for (size_t i = 0; i < n; ++i) {
        poll_add(poll, items[i], events, false);
    }
}

// select(rlist, wlist, xlist[, timeout]): timeout in seconds.
static nx_obj_t select_select(size_t n_args, const nx_obj_t *args) {
    nx_int_t timeout = -1;
    if (n_args > 3 && args[3] != nx_const_none) {
        nx_float_t s = nx_obj_get_float(args[3]);
        if (s >= 0) {
            // Clamped in seconds, so the product stays in range.
            const nx_float_t max_s = (nx_float_t)(POLL_TIMEOUT_MAX_MS / 1000);
            timeout = !(s < max_s) ? POLL_TIMEOUT_MAX_MS : (nx_int_t)(s * 1000);
        }
    }
    nx_obj_poll_t *poll = poll_new();
    select_add_all(poll, args[0], POLL_IN);
    select_add_all(poll, args[1], POLL_OUT);
    select_add_all(poll, args[2], POLL_ERR | POLL_HUP);
    size_t rwx[3];
    poll_wait(poll, timeout, rwx);
    nx_obj_t lists[3] = {nx_obj_new_list(rwx[0], NULL), nx_obj_new_list(rwx[1], NULL), nx_obj_new_list(rwx[2], NULL)};
    size_t fill[3] = {0, 0, 0};
    for (size_t i = 0; i < poll->len; ++i) {
        poll_entry_t *e = &poll->entries[i];
        if (e->obj == NX_OBJ_NULL) {
            continue;
        }
        bool which[3] = {(e->revents & POLL_IN) != 0, (e->revents & POLL_OUT) != 0,
                         (e->revents & ~(POLL_IN | POLL_OUT)) != 0};
        for (int k = 0; k < 3; ++k) {
            if (which[k]) {
                ((nx_obj_list_t *)NX_OBJ_TO_PTR(lists[k]))->items[fill[k]++] = e->obj;
            }
        }
    }
    return nx_obj_new_tuple(3, lists);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(select_select_obj, 3, 4, select_select);

static const nx_rom_map_elem_t select_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_select)},
    {NX_ROM_QSTR(NX_QSTR_select), NX_ROM_PTR(&select_select_obj)},
    {NX_ROM_QSTR(NX_QSTR_poll), NX_ROM_PTR(&select_poll_obj)},
    {NX_ROM_QSTR(NX_QSTR_POLLIN), NX_ROM_INT(POLL_IN)},
    {NX_ROM_QSTR(NX_QSTR_POLLOUT), NX_ROM_INT(POLL_OUT)},
    {NX_ROM_QSTR(NX_QSTR_POLLERR), NX_ROM_INT(POLL_ERR)},
    {NX_ROM_QSTR(NX_QSTR_POLLHUP), NX_ROM_INT(POLL_HUP)},
};
static NX_DEFINE_CONST_DICT(select_module_globals, select_module_globals_table);

const nx_obj_module_t nx_module_select = {{&nx_type_module}, (nx_obj_dict_t *)&select_module_globals};
NX_REGISTER_MODULE(extensible, 7, select, nx_module_select);
