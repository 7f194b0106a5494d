// Generator and coroutine functions and their instances: the frame is part
// of the instance; iteration, send, throw, close and pend_throw resume it.
#include "py/objgenerator.h"

#include "py/emitglue.h"
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Generator and coroutine functions ------------------------------------------------

// Makes an instance with its frame bound to the arguments; runs no code.
static nx_obj_t gen_wrap_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    // Works from the function record alone: the prelude gives the frame size, the wrapper's type
    // picks the instance type, and the arguments go straight into the new frame.
    nx_obj_fun_bc_t *fun = (nx_obj_fun_bc_t *)NX_OBJ_TO_PTR(self_in);
    const uint8_t *ip = fun->bytecode;
    nx_bc_sig_t sig;
    // Decoding moves the local ip past the signature; fun->bytecode itself stays at the start of
    // the function data.
    nx_bc_prelude_sig_decode(&ip, &sig);
    const nx_obj_type_t *type = fun->base.type == &nx_type_coro_wrap ? &nx_type_coro_instance : &nx_type_gen_instance;
    // Counted from the offset of code_state, because the state slots and exception blocks follow
    // it in the same allocation and their number differs per function.
    size_t size = nx_size_add(offsetof(nx_obj_gen_instance_t, code_state), nx_code_state_size(sig.n_state, sig.n_exc_stack));
    nx_obj_gen_instance_t *o = (nx_obj_gen_instance_t *)nx_obj_malloc_helper(size, type);
    // None means idle. A null here would make the first resume fail as already executing.
    o->pend_exc = nx_const_none;
    o->code_state.fun_bc = fun;
    // Set, like fun_bc, before the setup call, which is handed only the code state and the
    // arguments.
    o->code_state.n_state = (uint16_t)sig.n_state;
    nx_setup_code_state(&o->code_state, n_args, n_kw, args);
    return NX_OBJ_FROM_PTR(o);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_gen_wrap, NX_QSTR_function, NX_TYPE_FLAG_BINDS_SELF, call, gen_wrap_call, print,
                         nx_fun_bc_print, attr, nx_fun_bc_attr, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_coro_wrap, NX_QSTR_function, NX_TYPE_FLAG_BINDS_SELF, call, gen_wrap_call, print,
                         nx_fun_bc_print, attr, nx_fun_bc_attr, unary_op, nx_generic_unary_op);

// ---- Resuming ---------------------------------------------------------------------------

nx_vm_return_kind_t nx_obj_gen_resume(nx_obj_t self_in, nx_obj_t send_value, nx_obj_t throw_value,
                                      nx_obj_t *ret_val) {
    // Each resume runs the bytecode loop again on the C stack, so generators driving generators
    // nest. Checking before anything is changed leaves the instance as it was if the check fails.
    nx_cstack_check();
    nx_obj_gen_instance_t *self = (nx_obj_gen_instance_t *)NX_OBJ_TO_PTR(self_in);
    nx_code_state_t *cs = &self->code_state;
    // A null ip marks a finished generator. Iterating it again ends at once, and close() on it
    // returns None.
    if (cs->ip == NULL) {
        *ret_val = nx_const_none;
        return NX_VM_RETURN_NORMAL;
    }
    // Null means this frame is on the C stack right now, for instance when the body calls next()
    // on its own generator. Resuming would run one frame twice at the same time.
    if (self->pend_exc == NX_OBJ_NULL) {
        nx_raise_ValueError(NX_ERROR_TEXT("generator already executing"));
    }
    // An sp one below state[0] means an empty value stack, which is the state before the first
    // resume. After a yield, sp points at the slot of the yielded value, and that slot receives
    // the sent value.
    if (cs->sp == &cs->state[0] - 1) {
        // Not started: nothing is waiting for a sent value.
        if (throw_value == NX_OBJ_NULL && send_value != NX_OBJ_NULL && send_value != nx_const_none) {
            nx_raise_TypeError(NX_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        // The result of the pending yield.
        *cs->sp = send_value == NX_OBJ_NULL ? nx_const_none : send_value;
    }
    // The queued exception also takes precedence over a throw_value passed by the caller.
    if (self->pend_exc != nx_const_none) {
        // Queued by pend_throw: raised instead of the sent value.
        throw_value = self->pend_exc;
    }
    // One store does two things: it consumes the queued exception, so it is raised once, and it
    // marks the generator as running.
    self->pend_exc = NX_OBJ_NULL;
    // The body must see the globals of the module that defined it, not those of whoever resumes
    // it. The caller's globals are put back before the outcome is looked at; an exception in the
    // body comes back as a return kind, so the restoring line is still reached.
    cs->old_globals = nx_globals_get();
    nx_globals_set(cs->fun_bc->context->module.globals);
    nx_vm_return_kind_t kind = nx_execute_bytecode(cs, throw_value);
    nx_globals_set(cs->old_globals);
    // Idle again. Nothing queued can be lost here, since pend_throw refuses a running generator.
    self->pend_exc = nx_const_none;
    switch (kind) {
        case NX_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = nx_const_none;
            // The slot stays on the stack holding None, so the yielded value is no longer
            // referenced from the frame and the next resume has a place for its sent value.
            break;
        case NX_VM_RETURN_NORMAL:
            cs->ip = NULL;
            *ret_val = *cs->sp;
            break;
        default: {
            cs->ip = NULL;
            // For an exception the VM leaves the object in state[0], not at sp.
            nx_obj_t exc = cs->state[0];
            // A StopIteration escaping the body, say from next() on an empty iterator, would look
            // to the consumer like a normal end. It becomes a RuntimeError that keeps the original
            // as its cause.
            if (nx_obj_exception_match(exc, &nx_type_StopIteration)) {
                nx_obj_t rt =
                    nx_obj_new_exception_msg(&nx_type_RuntimeError, NX_ERROR_TEXT("generator raised StopIteration"));
                nx_obj_exception_set_cause(rt, exc);
                exc = rt;
            }
            *ret_val = exc;
            break;
        }
    }
    return kind;
}

// Resumes and converts the outcome for send/throw: the yielded value, or
// StopIteration with the return value, or the escaping exception.
static nx_obj_t gen_resume_and_raise(nx_obj_t self_in, nx_obj_t send_value, nx_obj_t throw_value) {
    nx_obj_t ret;
    switch (nx_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case NX_VM_RETURN_YIELD:
            return ret;
        case NX_VM_RETURN_NORMAL:
            // A plain return passes null instead of None, so StopIteration is raised without a
            // value; return 5 passes 5.
            nx_raise_StopIteration(ret == nx_const_none ? NX_OBJ_NULL : ret);
        default:
            nlr_raise(ret);
    }
}

static nx_obj_t gen_instance_iternext(nx_obj_t self_in) {
    nx_obj_t ret;
    // None counts as no value, so this is accepted by a generator that has not started.
    switch (nx_obj_gen_resume(self_in, nx_const_none, NX_OBJ_NULL, &ret)) {
        case NX_VM_RETURN_YIELD:
            return ret;
        case NX_VM_RETURN_NORMAL:
            // The end is reported by a sentinel instead of a raised exception, and the return
            // value travels in the thread state.
            NX_STATE_THREAD(stop_iteration_arg) = ret == nx_const_none ? NX_OBJ_NULL : ret;
            return NX_OBJ_STOP_ITERATION;
        default:
            nlr_raise(ret);
    }
}

static nx_obj_t gen_instance_send(nx_obj_t self_in, nx_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, NX_OBJ_NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(type[, value[, traceback]]): value when given and not None, else type.
static nx_obj_t gen_instance_throw(size_t n_args, const nx_obj_t *args) {
    nx_obj_t exc = args[1];
    // throw(E, None) injects E and throw(E, e) injects e. A fourth argument, the traceback, is
    // accepted but not read.
    if (n_args >= 3 && args[2] != nx_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], nx_const_none, exc);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

static nx_obj_t gen_instance_close(nx_obj_t self_in) {
    // The one GeneratorExit instance, reset for this use.
    nx_obj_exception_t *gen_exit = NX_STATE_VM(nx_generator_exit_obj);
    nx_obj_t exc;
    if (gen_exit != NULL) {
        nx_obj_exception_initialize0(gen_exit, &nx_type_GeneratorExit);
        exc = NX_OBJ_FROM_PTR(gen_exit);
    } else {
        // Without the preallocated instance, the exception type itself is injected.
        exc = NX_OBJ_FROM_PTR(&nx_type_GeneratorExit);
    }
    nx_obj_t ret;
    switch (nx_obj_gen_resume(self_in, nx_const_none, exc, &ret)) {
        // The body caught GeneratorExit and yielded again, so it is still suspended and has not
        // closed.
        case NX_VM_RETURN_YIELD:
            nx_raise_RuntimeError(NX_ERROR_TEXT("generator ignored GeneratorExit"));
        case NX_VM_RETURN_NORMAL:
            return nx_const_none;
        default:
            // GeneratorExit coming back out is the expected end of a close, also for a body that
            // never started. Any other exception goes to the caller.
            if (nx_obj_exception_match(ret, &nx_type_GeneratorExit)) {
                return nx_const_none;
            }
            nlr_raise(ret);
    }
}
static NX_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

static nx_obj_t gen_instance_pend_throw(nx_obj_t self_in, nx_obj_t exc_in) {
    nx_obj_gen_instance_t *self = (nx_obj_gen_instance_t *)NX_OBJ_TO_PTR(self_in);
    if (self->pend_exc == NX_OBJ_NULL) {
        nx_raise_ValueError(NX_ERROR_TEXT("generator already executing"));
    }
    // The old entry is returned so that a caller can restore it; passing None cancels a queued
    // exception.
    nx_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
static NX_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static nx_obj_t coro_instance_await(nx_obj_t self_in) {
    // A coroutine is its own iterator, so awaiting it drives the same frame.
    return self_in;
}
static NX_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

static void gen_instance_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_gen_instance_t *self = (nx_obj_gen_instance_t *)NX_OBJ_TO_PTR(self_in);
    const char *fmt = self->base.type == &nx_type_coro_instance ? "<coroutine object '%q' at %p>"
                                                                : "<generator object '%q' at %p>";
    nx_printf(print, fmt, (unsigned)nx_obj_fun_bc_get_name(NX_OBJ_FROM_PTR(self->code_state.fun_bc)),
              NX_OBJ_TO_PTR(self_in));
}

static const nx_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_close), NX_ROM_PTR(&gen_instance_close_obj)},
    {NX_ROM_QSTR(NX_QSTR_send), NX_ROM_PTR(&gen_instance_send_obj)},
    {NX_ROM_QSTR(NX_QSTR_throw), NX_ROM_PTR(&gen_instance_throw_obj)},
    {NX_ROM_QSTR(NX_QSTR_pend_throw), NX_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static NX_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

// Repeats the generator's entries and adds __await__. A method meant for both kinds has to be
// entered in both tables.
static const nx_rom_map_elem_t coro_instance_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_close), NX_ROM_PTR(&gen_instance_close_obj)},
    {NX_ROM_QSTR(NX_QSTR_send), NX_ROM_PTR(&gen_instance_send_obj)},
    {NX_ROM_QSTR(NX_QSTR_throw), NX_ROM_PTR(&gen_instance_throw_obj)},
    {NX_ROM_QSTR(NX_QSTR_pend_throw), NX_ROM_PTR(&gen_instance_pend_throw_obj)},
    {NX_ROM_QSTR(NX_QSTR___await__), NX_ROM_PTR(&coro_instance_await_obj)},
};
static NX_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_dict_table);

// With this flag the iter slot holds the iternext function itself.
NX_DEFINE_CONST_OBJ_TYPE(nx_type_gen_instance, NX_QSTR_generator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, print,
                         gen_instance_print, iter, gen_instance_iternext, locals_dict, &gen_instance_locals_dict);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_coro_instance, NX_QSTR_coroutine, NX_TYPE_FLAG_ITER_IS_ITERNEXT, print,
                         gen_instance_print, iter, gen_instance_iternext, locals_dict, &coro_instance_locals_dict);
