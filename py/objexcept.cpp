// Exception objects: the built-in exception types, construction (which
// never raises for lack of memory), attributes, tracebacks and the
// uncaught-exception report.
#include "py/objexcept.h"

#include "py/gc.h"
#include "py/nxprint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

static void traceback_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<%q object at %p>", (unsigned)NX_QSTR_traceback, NX_OBJ_TO_PTR(self_in));
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_traceback, NX_QSTR_traceback, NX_TYPE_FLAG_NONE, print, traceback_print);

const nx_obj_traceback_t nx_const_empty_traceback_obj = {{&nx_type_traceback}, 0, 0, NULL};

static inline nx_obj_tuple_t *empty_args(void) {
    return (nx_obj_tuple_t *)&nx_const_empty_tuple_obj;
}
static inline nx_obj_traceback_t *empty_traceback(void) {
    return (nx_obj_traceback_t *)&nx_const_empty_traceback_obj;
}

// ---- Types -------------------------------------------------------------------------

#define EXC_TYPE_ROOT(name)                                                                                        \
    NX_DEFINE_CONST_OBJ_TYPE(nx_type_##name, NX_QSTR_##name, NX_TYPE_FLAG_NONE, make_new, nx_obj_exception_make_new, \
                             print, nx_obj_exception_print, attr, nx_obj_exception_attr)
#define EXC_TYPE(name, base)                                                                                       \
    NX_DEFINE_CONST_OBJ_TYPE(nx_type_##name, NX_QSTR_##name, NX_TYPE_FLAG_NONE, make_new, nx_obj_exception_make_new, \
                             print, nx_obj_exception_print, attr, nx_obj_exception_attr, parent, &nx_type_##base)

EXC_TYPE_ROOT(BaseException);
EXC_TYPE(SystemExit, BaseException);
EXC_TYPE(KeyboardInterrupt, BaseException);
EXC_TYPE(ReloadException, BaseException);
EXC_TYPE(GeneratorExit, BaseException);
EXC_TYPE(Exception, BaseException);
EXC_TYPE(StopIteration, Exception);
EXC_TYPE(StopAsyncIteration, Exception);
EXC_TYPE(ArithmeticError, Exception);
EXC_TYPE(AssertionError, Exception);
EXC_TYPE(AttributeError, Exception);
EXC_TYPE(EOFError, Exception);
EXC_TYPE(ImportError, Exception);
EXC_TYPE(LookupError, Exception);
EXC_TYPE(MemoryError, Exception);
EXC_TYPE(NameError, Exception);
EXC_TYPE(OSError, Exception);
EXC_TYPE(RuntimeError, Exception);
EXC_TYPE(SyntaxError, Exception);
EXC_TYPE(TypeError, Exception);
EXC_TYPE(ValueError, Exception);
EXC_TYPE(Warning, Exception);
EXC_TYPE(OverflowError, ArithmeticError);
EXC_TYPE(ZeroDivisionError, ArithmeticError);
EXC_TYPE(IndexError, LookupError);
EXC_TYPE(KeyError, LookupError);
EXC_TYPE(ConnectionError, OSError);
EXC_TYPE(TimeoutError, OSError);
EXC_TYPE(BrokenPipeError, ConnectionError);
EXC_TYPE(NotImplementedError, RuntimeError);
EXC_TYPE(IndentationError, SyntaxError);
EXC_TYPE(UnicodeError, ValueError);
EXC_TYPE(FutureWarning, Warning);

// ---- Tests --------------------------------------------------------------------------

bool nx_obj_is_native_exception_instance(nx_obj_t self_in) {
    if (!nx_obj_is_obj(self_in) || self_in == NX_OBJ_NULL) {
        return false;
    }
    const nx_obj_type_t *t = ((nx_obj_base_t *)self_in)->type;
    return NX_OBJ_TYPE_HAS_SLOT(t, make_new) && NX_OBJ_TYPE_GET_SLOT(t, make_new) == nx_obj_exception_make_new;
}

bool nx_obj_is_subclass_fast(nx_const_obj_t object, nx_const_obj_t classinfo) {
    // Walks single-parent chains of native types; user classes with several
    // bases extend this.
    const nx_obj_type_t *t = (const nx_obj_type_t *)object;
    while (t != NULL) {
        if (t == classinfo) {
            return true;
        }
        if (!NX_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        const void *parent = NX_OBJ_TYPE_GET_SLOT(t, parent);
        if (parent == NULL || ((const nx_obj_base_t *)parent)->type != &nx_type_type) {
            return false;
        }
        t = (const nx_obj_type_t *)parent;
    }
    return false;
}

bool nx_obj_is_exception_type(nx_obj_t self_in) {
    if (!nx_obj_is_exact_type(self_in, &nx_type_type)) {
        return false;
    }
    const nx_obj_type_t *t = (const nx_obj_type_t *)NX_OBJ_TO_PTR(self_in);
    if (NX_OBJ_TYPE_HAS_SLOT(t, make_new) && NX_OBJ_TYPE_GET_SLOT(t, make_new) == nx_obj_exception_make_new) {
        return true;
    }
    return nx_obj_is_subclass_fast(self_in, &nx_type_BaseException);
}

bool nx_obj_is_exception_instance(nx_obj_t self_in) {
    return nx_obj_is_native_exception_instance(self_in);
}

bool nx_obj_exception_match(nx_obj_t exc, nx_const_obj_t exc_type) {
    if (nx_obj_is_exception_instance(exc)) {
        return nx_obj_is_subclass_fast(nx_obj_get_type(exc), exc_type);
    }
    return nx_obj_is_subclass_fast(exc, exc_type);
}

nx_obj_exception_t *nx_obj_exception_get_native(nx_obj_t self_in) {
    NX_ASSERT(nx_obj_is_native_exception_instance(self_in));
    return (nx_obj_exception_t *)NX_OBJ_TO_PTR(self_in);
}

// ---- Construction ----------------------------------------------------------------------

nx_obj_t nx_obj_exception_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    if (n_kw != 0) {
        nx_raise_TypeError(NX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    nx_obj_exception_t *o = (nx_obj_exception_t *)m_malloc_maybe(sizeof(nx_obj_exception_t));
    if (o == NULL) {
        o = NX_STATE_VM(nx_emergency_exception_obj);
        if (o == NULL) {
            m_malloc_fail(sizeof(nx_obj_exception_t));
        }
    }
    o->base.type = type;
    o->traceback = empty_traceback();
    o->args = empty_args();
    if (n_args > 0) {
        nx_obj_tuple_t *t =
            (nx_obj_tuple_t *)m_malloc_maybe(nx_size_mul_add(n_args, sizeof(nx_obj_t), sizeof(nx_obj_tuple_t)));
        if (t != NULL) {
            t->base.type = &nx_type_tuple;
            t->len = n_args;
            memcpy(t->items, args, n_args * sizeof(nx_obj_t));
            o->args = t;
        }
    }
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_exception(const nx_obj_type_t *exc_type) {
    return nx_obj_new_exception_args(exc_type, 0, NULL);
}

nx_obj_t nx_obj_new_exception_args(const nx_obj_type_t *exc_type, size_t n_args, const nx_obj_t *args) {
    NX_ASSERT(NX_OBJ_TYPE_HAS_SLOT(exc_type, make_new) &&
              NX_OBJ_TYPE_GET_SLOT(exc_type, make_new) == nx_obj_exception_make_new);
    return nx_obj_exception_make_new(exc_type, n_args, 0, args);
}

nx_obj_t nx_obj_new_exception_arg1(const nx_obj_type_t *exc_type, nx_obj_t arg) {
    return nx_obj_new_exception_args(exc_type, 1, &arg);
}

nx_obj_t nx_obj_new_exception_msg(const nx_obj_type_t *exc_type, const struct compressed_string *msg) {
    return nx_obj_new_exception_msg_varg(exc_type, msg);
}

nx_obj_t nx_obj_new_exception_msg_varg(const nx_obj_type_t *exc_type, const struct compressed_string *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    nx_obj_t o = nx_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    return o;
}

// The message text grows in place or moves while memory allows; otherwise
// it is cut to what fits, never lost.
typedef struct _exc_printer_t {
    bool allow_realloc;
    size_t alloc;
    size_t len;
    uint8_t *buf;
} exc_printer_t;

static void exc_add_strn(void *data, const char *str, size_t len) {
    exc_printer_t *pr = (exc_printer_t *)data;
    if (pr->len + len >= pr->alloc) {
        if (pr->allow_realloc) {
            size_t new_alloc = nx_size_add(pr->alloc + len, 16);
            uint8_t *buf = (uint8_t *)m_realloc_maybe(pr->buf, new_alloc, true);
            if (buf == NULL) {
                pr->allow_realloc = false;
                len = pr->alloc - pr->len - 1;
            } else {
                pr->buf = buf;
                pr->alloc = new_alloc;
            }
        } else {
            len = pr->alloc - pr->len - 1;
        }
    }
    memcpy(pr->buf + pr->len, str, len);
    pr->len += len;
}

nx_obj_t nx_obj_new_exception_msg_vlist(const nx_obj_type_t *exc_type, const struct compressed_string *fmt, va_list ap) {
    NX_ASSERT(fmt != NULL);
    nx_obj_str_t *o_str = NULL;
    if (!gc_is_locked()) {
        o_str = (nx_obj_str_t *)m_malloc_maybe(sizeof(nx_obj_str_t));
    }
    if (o_str == NULL) {
        return nx_obj_new_exception(exc_type);
    }
    size_t alloc = decompress_length(fmt);
    uint8_t *buf = (uint8_t *)m_malloc_maybe_without_collect(alloc);
    if (buf == NULL) {
        // An empty message rather than a write through null.
        o_str->base.type = &nx_type_str;
        o_str->data = (const uint8_t *)"";
        o_str->len = 0;
        o_str->hash = qstr_compute_hash(NULL, 0);
    } else {
        exc_printer_t pr = {true, alloc, 0, buf};
        nx_print_t print = {&pr, exc_add_strn};
        nx_vcprintf(&print, fmt, ap);
        pr.buf[pr.len] = '\0';
        o_str->base.type = &nx_type_str;
        o_str->data = pr.buf;
        o_str->len = pr.len;
        o_str->hash = qstr_compute_hash(pr.buf, pr.len);
    }
    nx_obj_t arg = NX_OBJ_FROM_PTR(o_str);
    return nx_obj_exception_make_new(exc_type, 1, 0, &arg);
}

// ---- Fields ------------------------------------------------------------------------------

nx_obj_t nx_obj_exception_get_value(nx_obj_t self_in) {
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    return self->args->len == 0 ? nx_const_none : self->args->items[0];
}

void nx_obj_exception_clear_traceback(nx_obj_t self_in) {
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    self->traceback = empty_traceback();
    self->cause = NULL;
    self->context = NULL;
    self->suppress_context = false;
    self->marked = false;
}

void nx_obj_exception_initialize0(nx_obj_exception_t *o_exc, const nx_obj_type_t *type) {
    o_exc->base.type = type;
    o_exc->args = empty_args();
    nx_obj_exception_clear_traceback(NX_OBJ_FROM_PTR(o_exc));
}

void nx_obj_exception_add_traceback(nx_obj_t self_in, qstr file, size_t line, qstr block) {
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    if (self->traceback == NULL || self->traceback == empty_traceback()) {
        nx_obj_traceback_t *tb = (nx_obj_traceback_t *)m_malloc_maybe(sizeof(nx_obj_traceback_t));
        if (tb == NULL) {
            tb = (nx_obj_traceback_t *)NX_OBJ_TO_PTR(NX_STATE_VM(nx_emergency_traceback_obj));
            if (tb == NULL) {
                return;
            }
        }
        tb->base.type = &nx_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = NULL;
        self->traceback = tb;
    }
    nx_obj_traceback_t *tb = self->traceback;
    if (tb->data == NULL) {
        tb->data = (size_t *)m_malloc_maybe(3 * sizeof(size_t));
        if (tb->data == NULL) {
            return;
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 3 > tb->alloc) {
        // The counts are 16 bits: stop growing at the limit.
        if (tb->alloc > 0xffff - 3) {
            return;
        }
        size_t *data = (size_t *)m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true);
        if (data == NULL) {
            return;
        }
        tb->data = data;
        tb->alloc += 3;
    }
    tb->data[tb->len] = file;
    tb->data[tb->len + 1] = line;
    tb->data[tb->len + 2] = block;
    tb->len += 3;
}

void nx_obj_exception_get_traceback(nx_obj_t self_in, size_t *n, size_t **values) {
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    if (self->traceback == NULL) {
        *n = 0;
        *values = NULL;
        return;
    }
    *n = self->traceback->len;
    *values = self->traceback->data;
}

void nx_obj_exception_init_state(void) {
    // The emergency objects come from the heap of this instance; they are
    // reachable through the state record's roots.
    NX_STATE_VM(nx_emergency_exception_obj) = (nx_obj_exception_t *)m_malloc_maybe(sizeof(nx_obj_exception_t));
    if (NX_STATE_VM(nx_emergency_exception_obj) != NULL) {
        nx_obj_exception_initialize0(NX_STATE_VM(nx_emergency_exception_obj), &nx_type_MemoryError);
    }
    NX_STATE_VM(nx_emergency_traceback_obj) = m_malloc_maybe(sizeof(nx_obj_traceback_t));
    NX_STATE_VM(nx_kbd_exception) = (nx_obj_exception_t *)m_malloc_maybe(sizeof(nx_obj_exception_t));
    if (NX_STATE_VM(nx_kbd_exception) != NULL) {
        nx_obj_exception_initialize0(NX_STATE_VM(nx_kbd_exception), &nx_type_KeyboardInterrupt);
    }
    NX_STATE_VM(nx_reload_exception) = (nx_obj_exception_t *)m_malloc_maybe(sizeof(nx_obj_exception_t));
    if (NX_STATE_VM(nx_reload_exception) != NULL) {
        nx_obj_exception_initialize0(NX_STATE_VM(nx_reload_exception), &nx_type_ReloadException);
    }
}

// ---- Printing ----------------------------------------------------------------------------

void nx_obj_exception_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    nx_obj_exception_t *o = (nx_obj_exception_t *)NX_OBJ_TO_PTR(o_in);
    nx_print_kind_t k = (nx_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    if (!subclass) {
        if (k == PRINT_REPR) {
            nx_printf(print, "%q", (unsigned)o->base.type->name);
            nx_obj_tuple_print(print, NX_OBJ_FROM_PTR(o->args), PRINT_REPR);
            return;
        }
        if (k == PRINT_EXC) {
            nx_printf(print, "%q: ", (unsigned)o->base.type->name);
        } else if (k != PRINT_STR) {
            nx_obj_tuple_print(print, NX_OBJ_FROM_PTR(o->args), PRINT_REPR);
            return;
        }
    } else if (k == PRINT_EXC) {
        nx_print_str(print, ": ");
    } else if (k != PRINT_STR) {
        nx_obj_tuple_print(print, NX_OBJ_FROM_PTR(o->args), PRINT_REPR);
        return;
    }
    if (o->args->len == 0) {
        return;
    }
    if (o->args->len == 1) {
        nx_obj_print_helper(print, o->args->items[0], PRINT_STR);
        return;
    }
    nx_obj_tuple_print(print, NX_OBJ_FROM_PTR(o->args), PRINT_REPR);
}

void nx_obj_exception_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    nx_obj_exception_t *self = (nx_obj_exception_t *)NX_OBJ_TO_PTR(self_in);
    if (dest[0] != NX_OBJ_NULL) {
        // Stores arrive with the full attribute protocol.
        return;
    }
    switch (attr) {
        case NX_QSTR_args:
            dest[0] = NX_OBJ_FROM_PTR(self->args);
            break;
        case NX_QSTR_value:
            if (self->base.type == &nx_type_StopIteration) {
                dest[0] = nx_obj_exception_get_value(self_in);
            }
            break;
        case NX_QSTR___cause__:
            dest[0] = self->cause ? NX_OBJ_FROM_PTR(self->cause) : nx_const_none;
            break;
        case NX_QSTR___context__:
            dest[0] = self->context ? NX_OBJ_FROM_PTR(self->context) : nx_const_none;
            break;
        case NX_QSTR___traceback__:
            dest[0] = self->traceback ? NX_OBJ_FROM_PTR(self->traceback) : nx_const_none;
            break;
        case NX_QSTR___suppress_context__:
            dest[0] = nx_obj_new_bool(self->suppress_context);
            break;
        default:
            break;
    }
}

static void print_exception_inner(const nx_print_t *print, nx_obj_t exc, nx_int_t limit) {
    if (nx_obj_is_exception_instance(exc) && stack_ok() && nx_stack_usage() + 1024 < NX_STATE_THREAD(stack_limit)) {
        nx_obj_exception_t *native = nx_obj_exception_get_native(exc);
        nx_obj_exception_t *chained = NULL;
        const struct compressed_string *sep = NULL;
        if (!native->suppress_context && native->context != NULL) {
            chained = native->context;
            sep = NX_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        } else if (native->cause != NULL) {
            chained = native->cause;
            sep = NX_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        }
        if (chained != NULL && nx_obj_is_exception_instance(NX_OBJ_FROM_PTR(chained)) && !chained->marked) {
            chained->marked = true;
            print_exception_inner(print, NX_OBJ_FROM_PTR(chained), limit);
            chained->marked = false;
            nx_print_str(print, "\n");
            nx_cprintf(print, sep);
            nx_print_str(print, "\n\n");
        }
        size_t n, *values;
        nx_obj_exception_get_traceback(exc, &n, &values);
        if (n > 0) {
            NX_ASSERT(n % 3 == 0);
            size_t entries = n / 3;
            // Entries are stored innermost first. A positive limit keeps
            // the outermost frames, a negative one the innermost; both
            // print from outer to inner.
            size_t first = 0, count = entries;
            if (limit > 0 && (size_t)limit < entries) {
                first = entries - (size_t)limit;
                count = (size_t)limit;
            } else if (limit < 0 && (size_t)(-(int64_t)limit) < entries) {
                count = (size_t)(-(int64_t)limit);
            }
            nx_print_str(print, "Traceback (most recent call last):\r\n");
            for (size_t i = first + count; i-- > first;) {
                size_t *e = &values[3 * i];
                nx_printf(print, "  File \"%q\", line %d", (unsigned)e[0], (int)e[1]);
                if (e[2] != 0) {
                    nx_printf(print, ", in %q\r\n", (unsigned)e[2]);
                } else {
                    nx_print_str(print, "\n");
                }
            }
        }
    }
    nx_obj_print_helper(print, exc, PRINT_EXC);
    nx_print_str(print, "\n");
}

void nx_obj_print_exception_with_limit(const nx_print_t *print, nx_obj_t exc, nx_int_t limit) {
    // Printing may run user code (__str__, __repr__): a failure there must
    // not escape from the report.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        print_exception_inner(print, exc, limit);
        nlr_pop();
    } else {
        nx_print_str(print, "<exception str() failed>\n");
    }
}

void nx_obj_print_exception(const nx_print_t *print, nx_obj_t exc) {
    nx_obj_print_exception_with_limit(print, exc, 0);
}
