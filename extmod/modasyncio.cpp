// _asyncio: the two classes an asyncio scheduler written in the language
// leans on. Task wraps a coroutine and is a pairing-heap node; TaskQueue is
// a queue of tasks ordered by the time they are due, on the pairing heap.
//
// The scheduler's module globals (the context) are named by Task(coro,
// context) and kept in the state record, which every instance starts
// cleared; the classes read cur_task, _task_queue and CancelledError there.
#include "py/nxstate.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/pairheap.h"
#include "py/runtime.h"

// Task states besides these values: a TaskQueue (running, with waiters).
#define TASK_STATE_RUNNING_NOT_WAITED_ON (nx_const_true)
#define TASK_STATE_DONE_NOT_WAITED_ON (nx_const_none)
#define TASK_STATE_DONE_WAS_WAITED_ON (nx_const_false)

// Entries of a stored exception's traceback kept when a waiter raises it
// again: each re-raise adds the waiter's frames, so a task awaited in a loop
// would grow it without bound. The first entries (where it was raised) stay.
#define TASK_TRACEBACK_KEEP_WORDS (3 * 8)

typedef struct _nx_obj_task_t {
    nx_pairheap_t pairheap;  // first: a task is its heap node
    nx_obj_t coro;
    nx_obj_t data;
    nx_obj_t state;
    nx_obj_t ph_key;
} nx_obj_task_t;

typedef struct _nx_obj_task_queue_t {
    nx_obj_base_t base;
    nx_obj_task_t *heap;
} nx_obj_task_queue_t;

extern const nx_obj_type_t nx_type_task;
extern const nx_obj_type_t nx_type_task_queue;

// ---- Time ----------------------------------------------------------------------------------

// Milliseconds as supervisor.ticks_ms counts them: 29 bits, starting 65.536 s
// before the first wrap.
static nx_int_t asyncio_ticks(void) {
    return (nx_int_t)((supervisor_ticks_ms64() + 0x1FFF0000u) & 0x1FFFFFFFu);
}

static nx_obj_t mod_ticks(void) {
    return NX_OBJ_NEW_SMALL_INT(asyncio_ticks());
}
static NX_DEFINE_CONST_FUN_OBJ_0(mod_ticks_obj, mod_ticks);

// a is due before b when their difference modulo 2^29 is negative.
static bool task_lt(nx_pairheap_t *a, nx_pairheap_t *b) {
    nx_int_t ka = NX_OBJ_SMALL_INT_VALUE(((nx_obj_task_t *)a)->ph_key);
    nx_int_t kb = NX_OBJ_SMALL_INT_VALUE(((nx_obj_task_t *)b)->ph_key);
    return (((nx_uint_t)ka - (nx_uint_t)kb) & 0x10000000u) != 0;
}

// ---- The context -----------------------------------------------------------------------------

static nx_obj_t context_get(qstr name) {
    nx_obj_t ctx = NX_STATE_VM(nx_asyncio_context);
    if (ctx == NX_OBJ_NULL) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("no asyncio context"));
    }
    nx_obj_t v = nx_obj_dict_get_maybe(ctx, NX_OBJ_NEW_QSTR(name));
    if (v == NX_OBJ_NULL) {
        nx_raise_RuntimeError_varg(NX_ERROR_TEXT("asyncio context has no '%q'"), (unsigned)name);
    }
    return v;
}

static nx_obj_task_t *get_task(nx_obj_t o) {
    if (!nx_obj_is_exact_type(o, &nx_type_task)) {
        nx_raise_TypeError(NX_ERROR_TEXT("Task expected"));
    }
    return (nx_obj_task_t *)NX_OBJ_TO_PTR(o);
}

static nx_obj_task_queue_t *get_queue(nx_obj_t o) {
    if (!nx_obj_is_exact_type(o, &nx_type_task_queue)) {
        nx_raise_TypeError(NX_ERROR_TEXT("TaskQueue expected"));
    }
    return (nx_obj_task_queue_t *)NX_OBJ_TO_PTR(o);
}

// ---- TaskQueue -------------------------------------------------------------------------------

static nx_obj_t task_queue_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)args;
    nx_arg_check_num(n_args, n_kw, 0, 0, false);
    (void)type;  // always the native type: the methods check for it
    nx_obj_task_queue_t *q = nx_obj_malloc(nx_obj_task_queue_t, &nx_type_task_queue);
    q->heap = NULL;
    return NX_OBJ_FROM_PTR(q);
}

static void queue_push(nx_obj_task_queue_t *q, nx_obj_task_t *t, nx_obj_t key) {
    if (nx_pairheap_is_queued(&t->pairheap)) {
        nx_raise_ValueError(NX_ERROR_TEXT("task already queued"));
    }
    t->data = nx_const_none;
    t->ph_key = key;
    q->heap = (nx_obj_task_t *)nx_pairheap_push(task_lt, (nx_pairheap_t *)q->heap, &t->pairheap);
}

static nx_obj_t task_queue_peek(nx_obj_t self_in) {
    nx_obj_task_queue_t *q = get_queue(self_in);
    return q->heap == NULL ? nx_const_none : NX_OBJ_FROM_PTR(q->heap);
}
static NX_DEFINE_CONST_FUN_OBJ_1(task_queue_peek_obj, task_queue_peek);

static nx_obj_t task_queue_push(size_t n_args, const nx_obj_t *args) {
    nx_obj_task_queue_t *q = get_queue(args[0]);
    nx_obj_task_t *t = get_task(args[1]);
    nx_obj_t key;
    if (n_args > 2) {
        key = args[2];
        if (!nx_obj_is_small_int(key)) {
            nx_raise_TypeError(NX_ERROR_TEXT("key must be a small int"));
        }
    } else {
        key = NX_OBJ_NEW_SMALL_INT(asyncio_ticks());
    }
    queue_push(q, t, key);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(task_queue_push_obj, 2, 3, task_queue_push);

static nx_obj_t task_queue_pop(nx_obj_t self_in) {
    nx_obj_task_queue_t *q = get_queue(self_in);
    nx_obj_task_t *t = q->heap;
    if (t == NULL) {
        nx_raise_IndexError(NX_ERROR_TEXT("empty heap"));
    }
    q->heap = (nx_obj_task_t *)nx_pairheap_pop(task_lt, &t->pairheap);
    return NX_OBJ_FROM_PTR(t);
}
static NX_DEFINE_CONST_FUN_OBJ_1(task_queue_pop_obj, task_queue_pop);

static void queue_remove(nx_obj_task_queue_t *q, nx_obj_task_t *t) {
    nx_pairheap_t *heap = (nx_pairheap_t *)q->heap;  // the node is the task's first member
    if (nx_pairheap_delete(task_lt, &heap, &t->pairheap) == NX_PAIRHEAP_OTHER_ROOT) {
        nx_raise_ValueError(NX_ERROR_TEXT("task in another queue"));
    }
    q->heap = (nx_obj_task_t *)heap;
}

static nx_obj_t task_queue_remove(nx_obj_t self_in, nx_obj_t task_in) {
    queue_remove(get_queue(self_in), get_task(task_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(task_queue_remove_obj, task_queue_remove);

static const nx_rom_map_elem_t task_queue_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_peek), NX_ROM_PTR(&task_queue_peek_obj)},
    {NX_ROM_QSTR(NX_QSTR_push), NX_ROM_PTR(&task_queue_push_obj)},
    {NX_ROM_QSTR(NX_QSTR_pop), NX_ROM_PTR(&task_queue_pop_obj)},
    {NX_ROM_QSTR(NX_QSTR_remove), NX_ROM_PTR(&task_queue_remove_obj)},
};
static NX_DEFINE_CONST_DICT(task_queue_locals_dict, task_queue_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_task_queue, NX_QSTR_TaskQueue, NX_TYPE_FLAG_NONE, make_new, task_queue_make_new,
                         locals_dict, &task_queue_locals_dict);

// ---- Task ------------------------------------------------------------------------------------

static nx_obj_t task_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 1, 2, false);
    if (n_args > 1 && !nx_obj_is_dict_or_ordereddict(args[1])) {
        nx_raise_TypeError(NX_ERROR_TEXT("context must be a dict"));
    }
    (void)type;
    nx_obj_task_t *t = nx_obj_malloc(nx_obj_task_t, &nx_type_task);
    nx_pairheap_init_node(&t->pairheap);
    t->coro = args[0];
    t->data = nx_const_none;
    t->state = TASK_STATE_RUNNING_NOT_WAITED_ON;
    t->ph_key = NX_OBJ_NEW_SMALL_INT(0);
    if (n_args > 1) {
        NX_STATE_VM(nx_asyncio_context) = args[1];
    }
    return NX_OBJ_FROM_PTR(t);
}

static bool task_is_done(const nx_obj_task_t *t) {
    return t->state == TASK_STATE_DONE_NOT_WAITED_ON || t->state == TASK_STATE_DONE_WAS_WAITED_ON;
}

static nx_obj_t task_done(nx_obj_t self_in) {
    return nx_obj_new_bool(task_is_done(get_task(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(task_done_obj, task_done);

static nx_obj_t task_cancel(nx_obj_t self_in) {
    nx_obj_task_t *self = get_task(self_in);
    if (task_is_done(self)) {
        return nx_const_false;
    }
    nx_obj_t cur = context_get(NX_QSTR_cur_task);
    if (cur == self_in) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("can't cancel self"));
    }
    // The innermost task of the chain of awaited tasks. data is writable, so
    // the chain may loop: the walk carries a second pointer at half speed
    // and stops when they meet.
    nx_obj_task_t *t = self;
    nx_obj_task_t *prev = NULL;
    nx_obj_task_t *slow = self;
    size_t steps = 0;
    while (nx_obj_is_exact_type(t->data, &nx_type_task)) {
        prev = t;
        t = (nx_obj_task_t *)NX_OBJ_TO_PTR(t->data);
        if ((++steps & 1) == 0) {
            slow = (nx_obj_task_t *)NX_OBJ_TO_PTR(slow->data);
        }
        if (t == slow) {
            nx_raise_RuntimeError(NX_ERROR_TEXT("task chain has a cycle"));
        }
    }
    nx_obj_t cancelled = context_get(NX_QSTR_CancelledError);
    nx_obj_task_queue_t *run_queue = get_queue(context_get(NX_QSTR__task_queue));
    if (NX_OBJ_FROM_PTR(t) == cur) {
        // The chain ends in the running task, which cannot take the error
        // now (its next wait would drop it): the task waiting for it is
        // taken out of its waiters and cancelled instead.
        if (nx_obj_is_exact_type(t->state, &nx_type_task_queue)) {
            queue_remove((nx_obj_task_queue_t *)NX_OBJ_TO_PTR(t->state), prev);
        }
        queue_remove(run_queue, prev);
        queue_push(run_queue, prev, NX_OBJ_NEW_SMALL_INT(asyncio_ticks()));
        prev->data = cancelled;
        return nx_const_true;
    }
    nx_obj_t dest[3];
    nx_load_method_maybe(t->data, NX_QSTR_remove, dest);
    if (dest[0] != NX_OBJ_NULL) {
        // It waits in some other queue: it runs next, to take the error.
        dest[2] = NX_OBJ_FROM_PTR(t);
        nx_call_method_n_kw(1, 0, dest);
        queue_remove(run_queue, t);
        queue_push(run_queue, t, NX_OBJ_NEW_SMALL_INT(asyncio_ticks()));
    } else if (nx_pairheap_is_queued(&t->pairheap)) {
        nx_int_t now = asyncio_ticks();
        nx_int_t key = NX_OBJ_SMALL_INT_VALUE(t->ph_key);
        if ((((nx_uint_t)now - (nx_uint_t)key) & 0x10000000u) != 0) {
            // Due in the future: due now instead.
            queue_remove(run_queue, t);
            queue_push(run_queue, t, NX_OBJ_NEW_SMALL_INT(now));
        }
    }
    t->data = cancelled;
    return nx_const_true;
}
static NX_DEFINE_CONST_FUN_OBJ_1(task_cancel_obj, task_cancel);

// Awaiting or iterating: a finished task becomes done-and-awaited; a
// running one gets a queue for its waiters.
static nx_obj_t task_getiter(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;
    nx_obj_task_t *self = get_task(self_in);
    if (task_is_done(self)) {
        self->state = TASK_STATE_DONE_WAS_WAITED_ON;
    } else if (self->state == TASK_STATE_RUNNING_NOT_WAITED_ON) {
        self->state = task_queue_make_new(&nx_type_task_queue, 0, 0, NULL);
    } else if (!nx_obj_is_exact_type(self->state, &nx_type_task_queue)) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("can't wait"));
    }
    return self_in;
}

static nx_obj_t task_await(nx_obj_t self_in) {
    return task_getiter(self_in, NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_1(task_await_obj, task_await);

// Keeps the first entries of an exception's traceback.
static void cap_traceback(nx_obj_t exc) {
    if (!nx_obj_is_exception_instance(exc)) {
        return;
    }
    nx_obj_exception_t *e = nx_obj_exception_get_native(exc);
    if (e->traceback != NULL && e->traceback != &nx_const_empty_traceback_obj &&
        e->traceback->len > TASK_TRACEBACK_KEEP_WORDS) {
        e->traceback->len = TASK_TRACEBACK_KEEP_WORDS;
    }
}

static nx_obj_t task_iternext(nx_obj_t self_in) {
    nx_obj_task_t *self = get_task(self_in);
    if (task_is_done(self)) {
        if (self->data == nx_const_none) {
            return NX_OBJ_STOP_ITERATION;  // finished without a value
        }
        cap_traceback(self->data);
        nlr_raise(nx_make_raise_obj(self->data));
    }
    nx_obj_t cur = context_get(NX_QSTR_cur_task);
    nx_obj_task_t *waiter = get_task(cur);
    if (self->state == TASK_STATE_RUNNING_NOT_WAITED_ON) {
        task_getiter(self_in, NULL);  // next() without iter() first
    }
    if (!nx_obj_is_exact_type(self->state, &nx_type_task_queue)) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("can't wait"));
    }
    if (waiter == self) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("can't wait"));
    }
    queue_push((nx_obj_task_queue_t *)NX_OBJ_TO_PTR(self->state), waiter, NX_OBJ_NEW_SMALL_INT(asyncio_ticks()));
    // The waiter's data names the awaited task, so that cancelling the
    // waiter reaches it.
    waiter->data = self_in;
    return nx_const_none;
}

static const nx_getiter_iternext_custom_t task_getiter_iternext = {task_getiter, task_iternext};

static void task_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    nx_obj_task_t *self = (nx_obj_task_t *)NX_OBJ_TO_PTR(self_in);
    if (dest[0] == NX_OBJ_NULL) {
        switch (attr) {
            case NX_QSTR_coro:
                dest[0] = self->coro;
                return;
            case NX_QSTR_data:
                dest[0] = self->data;
                return;
            case NX_QSTR_state:
                dest[0] = self->state;
                return;
            case NX_QSTR_ph_key:
                dest[0] = self->ph_key;
                return;
            default:
                dest[1] = NX_OBJ_SENTINEL;  // methods: the generic lookup goes on
                return;
        }
    }
    if (dest[0] == NX_OBJ_SENTINEL && dest[1] != NX_OBJ_NULL) {
        if (attr == NX_QSTR_data) {
            self->data = dest[1];
            dest[0] = NX_OBJ_NULL;
        } else if (attr == NX_QSTR_state) {
            self->state = dest[1];
            dest[0] = NX_OBJ_NULL;
        }
    }
}

static const nx_rom_map_elem_t task_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_done), NX_ROM_PTR(&task_done_obj)},
    {NX_ROM_QSTR(NX_QSTR_cancel), NX_ROM_PTR(&task_cancel_obj)},
    {NX_ROM_QSTR(NX_QSTR___await__), NX_ROM_PTR(&task_await_obj)},
};
static NX_DEFINE_CONST_DICT(task_locals_dict, task_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_task, NX_QSTR_Task, NX_TYPE_FLAG_ITER_IS_CUSTOM, make_new, task_make_new, attr,
                         task_attr, iter, &task_getiter_iternext, locals_dict, &task_locals_dict);

// ---- The module ------------------------------------------------------------------------------

static const nx_rom_map_elem_t asyncio_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR__asyncio)},
    {NX_ROM_QSTR(NX_QSTR_Task), NX_ROM_PTR(&nx_type_task)},
    {NX_ROM_QSTR(NX_QSTR_TaskQueue), NX_ROM_PTR(&nx_type_task_queue)},
    {NX_ROM_QSTR(NX_QSTR_ticks), NX_ROM_PTR(&mod_ticks_obj)},
};
static NX_DEFINE_CONST_DICT(asyncio_module_globals, asyncio_module_globals_table);

const nx_obj_module_t nx_module__asyncio = {{&nx_type_module}, (nx_obj_dict_t *)&asyncio_module_globals};
NX_REGISTER_MODULE(builtin, 42, _asyncio, nx_module__asyncio);
