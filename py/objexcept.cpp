// Exception objects: the built-in exception types, construction (which
// never raises for lack of memory), attributes, tracebacks and the
// uncaught-exception report.
#include "py/objexcept.h"

#include "py/gc.h"
#include "py/moderrno.h"
#include "py/nxprint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

// Exceptions are records holding a type, an argument tuple, a traceback and links to a cause and a
// context; instances of user classes carry such a record as their native part. Construction tries
// the heap, then a record set aside by nx_obj_exception_init_state, then a static one. Functions
// that accept user instances first reduce them to the native record and work on that. Traceback
// entries are appended as triples of words, which the report later reads back in reverse. The
// report recurses along the links, marking records against cycles, and prints the oldest exception
// first.
static void traceback_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<%q object at %p>", (unsigned)NX_QSTR_traceback, NX_OBJ_TO_PTR(self_in));
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_traceback, NX_QSTR_traceback, NX_TYPE_FLAG_NONE, print, traceback_print);

// One shared record stands for "no traceback". Code recognises it by address and gives an
// exception a record of its own before adding entries, so this one stays empty.
const nx_obj_traceback_t nx_const_empty_traceback_obj = {{&nx_type_traceback}, 0, 0, NULL};

// The cast drops const so that the result fits the args field; the shared tuple must not be
// written through it.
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
// The types share one constructor, and that slot is what identifies a built-in exception type in
// the tests below. A type given another make_new would no longer be recognised as native.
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
    // The null test has to come before the type is read through the pointer.
    if (!nx_obj_is_obj(self_in) || self_in == NX_OBJ_NULL) {
        return false;
    }
    const nx_obj_type_t *t = ((nx_obj_base_t *)self_in)->type;
    // Comparing the constructor slot settles the question without walking the parent types.
    return NX_OBJ_TYPE_HAS_SLOT(t, make_new) && NX_OBJ_TYPE_GET_SLOT(t, make_new) == nx_obj_exception_make_new;
}

// The built native part of an instance of a user class derived from an
// exception type, or NULL (not such an instance, or its native part still
// holds the not-yet-built marker).
static nx_obj_exception_t *user_instance_native(nx_obj_t self_in) {
    if (!nx_obj_is_obj(self_in) || self_in == NX_OBJ_NULL) {
        return NULL;
    }
    const nx_obj_type_t *t = ((nx_obj_base_t *)self_in)->type;
    if (!nx_obj_is_instance_type(t) || !nx_obj_is_subclass_fast(t, &nx_type_BaseException)) {
        return NULL;
    }
    // The native part is tested as well, because until it is built the slot holds a marker that
    // must not be read as an exception record.
    nx_obj_t sub = ((nx_obj_instance_t *)NX_OBJ_TO_PTR(self_in))->subobj[0];
    return nx_obj_is_native_exception_instance(sub) ? (nx_obj_exception_t *)NX_OBJ_TO_PTR(sub) : NULL;
}

// Answers for classes, not instances. Built-in types are settled by their constructor; user
// classes need the walk up to BaseException.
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

// When this returns true, nx_obj_exception_get_native finds a record and its assertion holds, so
// it is the guard to use on values of unknown kind.
bool nx_obj_is_exception_instance(nx_obj_t self_in) {
    return nx_obj_is_native_exception_instance(self_in) || user_instance_native(self_in) != NULL;
}

// Accepts an instance or a class as exc. An instance is matched by its type: a KeyError instance
// matches LookupError, because KeyError is declared with that parent.
bool nx_obj_exception_match(nx_obj_t exc, nx_const_obj_t exc_type) {
    if (nx_obj_is_exception_instance(exc)) {
        return nx_obj_is_subclass_fast(nx_obj_get_type(exc), exc_type);
    }
    return nx_obj_is_subclass_fast(exc, exc_type);
}

// Needs an exception instance, native or user-derived. The result points into the live object, so
// writes through it change the exception itself.
nx_obj_exception_t *nx_obj_exception_get_native(nx_obj_t self_in) {
    if (nx_obj_is_native_exception_instance(self_in)) {
        return (nx_obj_exception_t *)NX_OBJ_TO_PTR(self_in);
    }
    nx_obj_exception_t *native = user_instance_native(self_in);
    NX_ASSERT(native != NULL);
    return native;
}

// Subclasses of these four types count too. A class passed instead of an instance answers false.
bool nx_obj_exception_is_uncatchable_by_catch_all(nx_obj_t exc) {
    if (!nx_obj_is_exception_instance(exc)) {
        return false;
    }
    const nx_obj_type_t *t = nx_obj_get_type(exc);
    return nx_obj_is_subclass_fast(t, &nx_type_KeyboardInterrupt) ||
           nx_obj_is_subclass_fast(t, &nx_type_ReloadException) || nx_obj_is_subclass_fast(t, &nx_type_SystemExit) ||
           nx_obj_is_subclass_fast(t, &nx_type_GeneratorExit);
}

// ---- Construction ----------------------------------------------------------------------

// The last resort when the heap gave no emergency object at start-up. It lives
// outside the collected heap, where the collector does not look, so it never
// refers to heap objects: no arguments, traceback entries or chain.
static nx_obj_exception_t emergency_fallback_exception;
// The same for the depth check's RuntimeError (without its message then).
static nx_obj_exception_t recursion_fallback_exception;

static bool refers_to_heap_ok(const nx_obj_exception_t *o) {
    return o != &emergency_fallback_exception && o != &recursion_fallback_exception;
}

// Leaves type and args alone; callers set those themselves when they need to. The traceback goes
// back to the shared empty record.
static void exception_clear_fields(nx_obj_exception_t *o) {
    o->traceback = empty_traceback();
    o->cause = NX_OBJ_NULL;
    o->context = NX_OBJ_NULL;
    o->suppress_context = false;
    o->marked = false;
}

nx_obj_t nx_obj_exception_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 0, NX_OBJ_FUN_ARGS_MAX, false);
    // A failed allocation gives NULL here, which is what lets the two fallbacks below take over.
    nx_obj_exception_t *o = (nx_obj_exception_t *)m_malloc_maybe(sizeof(nx_obj_exception_t));
    if (o == NULL) {
        o = NX_STATE_VM(nx_emergency_exception_obj);
        if (o == NULL) {
            o = &emergency_fallback_exception;
        }
    }
    // A reused emergency object is reset completely: no traceback or chain
    // of the exception it last was.
    o->base.type = type;
    // Set before the tuple is allocated, so that if that allocation fails the exception is still
    // complete, just without arguments.
    o->args = empty_args();
    exception_clear_fields(o);
    if (n_args > 0 && refers_to_heap_ok(o)) {
        // Header and items share one block: two arguments need the tuple header plus two object
        // slots.
        nx_obj_tuple_t *t = (nx_obj_tuple_t *)m_malloc_maybe(
            nx_size_mul_add(n_args, sizeof(nx_obj_t), sizeof(nx_obj_tuple_t)));
        if (t != NULL) {
            t->base.type = &nx_type_tuple;
            t->len = n_args;
            memcpy(t->items, args, n_args * sizeof(nx_obj_t));
            o->args = t;
        }
    }
    return NX_OBJ_FROM_PTR(o);
}

// Precondition of the C-side constructors: they take built-in exception types, not user classes.
static void assert_native_exception_type(const nx_obj_type_t *exc_type) {
    NX_ASSERT(NX_OBJ_TYPE_HAS_SLOT(exc_type, make_new) &&
              NX_OBJ_TYPE_GET_SLOT(exc_type, make_new) == nx_obj_exception_make_new);
}

nx_obj_t nx_obj_new_exception(const nx_obj_type_t *exc_type) {
    return nx_obj_new_exception_args(exc_type, 0, NULL);
}

nx_obj_t nx_obj_new_exception_args(const nx_obj_type_t *exc_type, size_t n_args, const nx_obj_t *args) {
    assert_native_exception_type(exc_type);
    return nx_obj_exception_make_new(exc_type, n_args, 0, args);
}

nx_obj_t nx_obj_new_exception_arg1(const nx_obj_type_t *exc_type, nx_obj_t arg) {
    // Passing the address of a parameter is fine because the constructor copies the items into its
    // own tuple.
    return nx_obj_new_exception_args(exc_type, 1, &arg);
}

// The text still goes through the formatter, with no values behind it, so it must not contain a
// conversion that takes one.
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
    // Cleared at the first failed growth and not set again, so later pieces are cut instead of
    // retrying.
    bool allow_realloc;
    // Capacity in bytes, including the one kept free for the closing zero.
    size_t alloc;
    // Bytes of text so far, without the closing zero; it stays below alloc.
    size_t len;
    uint8_t *buf;
} exc_printer_t;

static void exc_add_strn(void *data, const char *str, size_t len) {
    exc_printer_t *pr = (exc_printer_t *)data;
    // The comparison includes equality to keep a byte for the closing zero. With alloc 10 and len
    // 6, three more bytes fit, while four make the buffer grow to 10 + 4 + 16 = 30.
    if (pr->len + len >= pr->alloc) {
        if (pr->allow_realloc) {
            size_t new_alloc = nx_size_add(nx_size_add(pr->alloc, len), 16);
            uint8_t *buf = (uint8_t *)m_realloc_maybe(pr->buf, new_alloc, true);
            if (buf == NULL) {
                pr->allow_realloc = false;
                // The piece is cut to the space left before the reserved byte: alloc 10 and len 6
                // leave room for 3 bytes. After that len is alloc - 1, and later pieces are cut to
                // nothing.
                len = pr->alloc - pr->len - 1;
            } else {
                // The block may have moved, so the new address has to be kept in the record, where
                // the caller reads it back.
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

nx_obj_t nx_obj_new_exception_msg_vlist(const nx_obj_type_t *exc_type, const struct compressed_string *fmt,
                                         va_list ap) {
    assert_native_exception_type(exc_type);
    NX_ASSERT(fmt != NULL);
    nx_obj_str_t *o_str = NULL;
    // With the heap locked no string is attempted, and the exception is built without a message.
    if (!gc_is_locked()) {
        o_str = (nx_obj_str_t *)m_malloc_maybe(sizeof(nx_obj_str_t));
    }
    if (o_str == NULL) {
        return nx_obj_new_exception(exc_type);
    }
    // The decompressed length of the format is just the starting size; inserted values can push
    // the text past it, and the printer then grows the buffer.
    size_t alloc = decompress_length(fmt);
    uint8_t *buf = (uint8_t *)m_malloc_maybe_without_collect(alloc);
    o_str->base.type = &nx_type_str;
    if (buf == NULL) {
        // An empty message rather than a write through null.
        o_str->data = (const uint8_t *)"";
        o_str->len = 0;
        o_str->hash = qstr_compute_hash(o_str->data, 0);
    } else {
        exc_printer_t pr = {true, alloc, 0, buf};
        nx_print_t print = {&pr, exc_add_strn};
        nx_vcprintf(&print, fmt, ap);
        // Read the buffer from pr, not from buf, which is stale if the text moved. The zero fits
        // because the printer holds back one byte.
        pr.buf[pr.len] = '\0';
        o_str->data = pr.buf;
        o_str->len = pr.len;
        // Length and hash are taken after printing, so they describe the text as it ended up,
        // including any cut.
        o_str->hash = qstr_compute_hash(pr.buf, pr.len);
    }
    nx_obj_t arg = NX_OBJ_FROM_PTR(o_str);
    return nx_obj_exception_make_new(exc_type, 1, 0, &arg);
}

// ---- Fields ------------------------------------------------------------------------------

nx_obj_t nx_obj_exception_get_value(nx_obj_t self_in) {
    // The first argument serves as the value, and None stands in when there are no arguments. The
    // value attribute of StopIteration is read through here.
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    return self->args->len == 0 ? nx_const_none : self->args->items[0];
}

// Resets more than the traceback: cause, context, the suppress flag and the mark go too. The
// arguments and the type stay.
void nx_obj_exception_clear_traceback(nx_obj_t self_in) {
    exception_clear_fields(nx_obj_exception_get_native(self_in));
}

// For a record whose memory the caller supplies, possibly uninitialised. It allocates nothing, so
// it cannot fail.
void nx_obj_exception_initialize0(nx_obj_exception_t *o_exc, const nx_obj_type_t *type) {
    o_exc->base.type = type;
    o_exc->args = empty_args();
    exception_clear_fields(o_exc);
}

// A chain value as stored: an exception instance, or NX_OBJ_NULL for None
// (and for anything else, which the interpreter has already rejected).
static nx_obj_t chain_value(nx_obj_t value) {
    return nx_obj_is_exception_instance(value) ? value : NX_OBJ_NULL;
}

// Values that are not exception instances are ignored as self_in and stored as "no cause" when
// given as cause.
void nx_obj_exception_set_cause(nx_obj_t self_in, nx_obj_t cause) {
    if (!nx_obj_is_exception_instance(self_in)) {
        return;
    }
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    self->cause = refers_to_heap_ok(self) ? chain_value(cause) : NX_OBJ_NULL;
    // Set even when the cause is None, which is how "raise X from None" hides the context from the
    // report.
    self->suppress_context = true;
}

void nx_obj_exception_set_context(nx_obj_t self_in, nx_obj_t context) {
    if (!nx_obj_is_exception_instance(self_in)) {
        return;
    }
    // An exception raised again while it is being handled would otherwise become its own context.
    // Longer cycles can still form; the marks in the report deal with those.
    if (context == self_in) {
        return;
    }
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    self->context = refers_to_heap_ok(self) ? chain_value(context) : NX_OBJ_NULL;
}

void nx_obj_exception_set_suppress_context(nx_obj_t self_in, bool suppress) {
    if (!nx_obj_is_exception_instance(self_in)) {
        return;
    }
    nx_obj_exception_get_native(self_in)->suppress_context = suppress;
}

// Appends one (file, line, block) triple. Entries arrive from the innermost frame outwards. When
// memory runs out the entry is dropped silently, since raising here would disturb the exception
// already on its way.
void nx_obj_exception_add_traceback(nx_obj_t self_in, qstr file, size_t line, qstr block) {
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    if (!refers_to_heap_ok(self)) {
        return;
    }
    // The first entry needs a record private to this exception, because the empty one is shared.
    if (self->traceback == NULL || self->traceback == empty_traceback()) {
        nx_obj_traceback_t *tb = (nx_obj_traceback_t *)m_malloc_maybe(sizeof(nx_obj_traceback_t));
        if (tb == NULL) {
            tb = (nx_obj_traceback_t *)NX_OBJ_TO_PTR(NX_STATE_VM(nx_emergency_traceback_obj));
            if (tb == NULL) {
                return;
            }
        }
        // The header is reset completely because a reused emergency record may still describe an
        // earlier exception. The null data pointer sends the code below to a fresh allocation.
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
        // The counts are 16 bits: the record stops growing at the limit.
        if (tb->alloc + 3 > 0xffff) {
            // Growing by 3 reaches exactly 0xffff = 65535 words, which is 21845 entries. Further
            // entries are dropped, so the innermost frames are the ones kept.
            return;
        }
        // The result goes to a local first, so a failed growth leaves the old data and counts
        // usable.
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
    // The length moves by whole triples after the words are written, which keeps it divisible by
    // three as the report asserts.
    tb->len += 3;
}

// The count is in words, three for an entry. The values are the exception's own array, not a copy,
// and adding another entry may move it. Without a traceback the result is 0 and NULL.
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

// Returns NULL when memory is short; the caller stores that as it is.
static nx_obj_exception_t *new_preallocated(const nx_obj_type_t *type) {
    nx_obj_exception_t *o = (nx_obj_exception_t *)m_malloc_maybe(sizeof(nx_obj_exception_t));
    if (o != NULL) {
        nx_obj_exception_initialize0(o, type);
    }
    return o;
}

void nx_obj_exception_init_state(void) {
    // The preallocated objects come from the heap of this instance; the
    // state record's roots keep them (and whatever they refer to) alive.
    NX_STATE_VM(nx_emergency_exception_obj) = new_preallocated(&nx_type_MemoryError);
    nx_obj_traceback_t *tb = (nx_obj_traceback_t *)m_malloc_maybe(sizeof(nx_obj_traceback_t));
    if (tb != NULL) {
        tb->base.type = &nx_type_traceback;
    }
    NX_STATE_VM(nx_emergency_traceback_obj) = NX_OBJ_FROM_PTR(tb);
    NX_STATE_VM(nx_kbd_exception) = new_preallocated(&nx_type_KeyboardInterrupt);
    NX_STATE_VM(nx_reload_exception) = new_preallocated(&nx_type_ReloadException);
    NX_STATE_VM(nx_generator_exit_obj) = new_preallocated(&nx_type_GeneratorExit);
    // The message is expanded now, while the stack is shallow. An object the
    // heap could not give (the emergency object stands in) is not kept.
    nx_obj_t rec = nx_obj_new_exception_msg(&nx_type_RuntimeError, NX_ERROR_TEXT("maximum recursion depth exceeded"));
    nx_obj_exception_t *rec_exc = (nx_obj_exception_t *)NX_OBJ_TO_PTR(rec);
    bool own = rec_exc != NX_STATE_VM(nx_emergency_exception_obj) && refers_to_heap_ok(rec_exc);
    NX_STATE_VM(nx_recursion_exception) = own ? rec_exc : NULL;
}

nx_obj_t nx_obj_exception_recursion_depth(void) {
    nx_obj_exception_t *o = NX_STATE_VM(nx_recursion_exception);
    if (o == NULL) {
        o = &recursion_fallback_exception;
        o->base.type = &nx_type_RuntimeError;
        o->args = empty_args();
    }
    exception_clear_fields(o);
    return NX_OBJ_FROM_PTR(o);
}

// ---- Attributes ----------------------------------------------------------------------------

static nx_obj_t obj_or_none(nx_obj_t o) {
    return o == NX_OBJ_NULL ? nx_const_none : o;
}

NX_NORETURN static void raise_store_type_error(qstr attr, qstr type1, nx_obj_t value) {
    nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be of type %q or %q, not %q"), (unsigned)attr, (unsigned)type1,
                            (unsigned)NX_QSTR_None, (unsigned)nx_obj_get_type_qstr(value));
}

// On entry dest[1] holds the new value, or NX_OBJ_NULL for a deletion. Clearing dest[0] reports
// success; returning with dest[0] untouched means that nothing was stored.
static void exception_store_attr(nx_obj_exception_t *self, qstr attr, nx_obj_t *dest) {
    nx_obj_t value = dest[1];
    if (value == NX_OBJ_NULL) {
        return;  // none of the attributes can be deleted
    }

    switch (attr) {
        case NX_QSTR___cause__:
        case NX_QSTR___context__: {
            nx_obj_t stored;
            if (value == nx_const_none) {
                stored = NX_OBJ_NULL;
            } else if (nx_obj_is_exception_instance(value)) {
                stored = value;
            } else {
                raise_store_type_error(attr, NX_QSTR_BaseException, value);
            }
            // This follows the type check, so a value of the wrong type raises for the static
            // record too, while a valid one is quietly dropped.
            if (!refers_to_heap_ok(self)) {
                stored = NX_OBJ_NULL;
            }
            if (attr == NX_QSTR___cause__) {
                self->cause = stored;
                // Same rule as in nx_obj_exception_set_cause: assigning a cause, even None,
                // suppresses the context.
                self->suppress_context = true;
            } else {
                self->context = stored;
            }
            break;
        }
        case NX_QSTR___suppress_context__:
            self->suppress_context = nx_obj_is_true(value);
            break;
        case NX_QSTR___traceback__:
            if (value == nx_const_none) {
                self->traceback = empty_traceback();
            } else if (nx_obj_is_exact_type(value, &nx_type_traceback)) {
                // The record is shared, not copied, so entries added later through one exception
                // also show up in another that holds the same traceback.
                self->traceback =
                    refers_to_heap_ok(self) ? (nx_obj_traceback_t *)NX_OBJ_TO_PTR(value) : empty_traceback();
            } else {
                raise_store_type_error(attr, NX_QSTR_traceback, value);
            }
            break;
        default:
            return;
    }
    dest[0] = NX_OBJ_NULL;
}

// The errno attributes of OSError and its subclasses; false for other names.
static bool oserror_load_attr(nx_obj_exception_t *self, qstr attr, nx_obj_t *dest) {
    // The attributes are read by position from the arguments: 0 is errno, 1 strerror, 2 filename
    // and 4 filename2. Index 3 is not exposed, so with four arguments filename2 is still None.
    size_t n = self->args->len;
    const nx_obj_t *a = self->args->items;
    switch (attr) {
        case NX_QSTR_errno:
            dest[0] = n >= 1 ? a[0] : nx_const_none;
            return true;
        case NX_QSTR_strerror:
            // An explicit second argument wins. With just the number, the text is looked up, and a
            // value the lookup does not know gives None.
            if (n >= 2) {
                dest[0] = a[1];
            } else if (n == 1) {
                char buf[50];
                const char *text = nx_common_errno_to_str(a[0], buf, sizeof(buf));
                dest[0] = text == NULL ? nx_const_none : nx_obj_new_str(text, strlen(text));
            } else {
                dest[0] = nx_const_none;
            }
            return true;
        case NX_QSTR_filename:
            dest[0] = n >= 3 ? a[2] : nx_const_none;
            return true;
        case NX_QSTR_filename2:
            dest[0] = n >= 5 ? a[4] : nx_const_none;
            return true;
        default:
            return false;
    }
}

// A non-null dest[0] on entry asks for a store or delete, a null one for a load. A load that finds
// nothing leaves dest[0] null.
void nx_obj_exception_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    nx_obj_exception_t *self = nx_obj_exception_get_native(self_in);
    if (dest[0] != NX_OBJ_NULL) {
        exception_store_attr(self, attr, dest);
        return;
    }
    switch (attr) {
        case NX_QSTR_args:
            dest[0] = NX_OBJ_FROM_PTR(self->args);
            return;
        case NX_QSTR_value:
            // The exact type is compared, so on other exceptions the name is left unresolved.
            if (self->base.type == &nx_type_StopIteration) {
                dest[0] = nx_obj_exception_get_value(NX_OBJ_FROM_PTR(self));
            }
            return;
        case NX_QSTR___cause__:
            dest[0] = obj_or_none(self->cause);
            return;
        case NX_QSTR___context__:
            dest[0] = obj_or_none(self->context);
            return;
        case NX_QSTR___traceback__:
            dest[0] = obj_or_none(NX_OBJ_FROM_PTR(self->traceback));
            return;
        case NX_QSTR___suppress_context__:
            dest[0] = nx_obj_new_bool(self->suppress_context);
            return;
        default:
            break;
    }
    // The subclass test also covers ConnectionError, TimeoutError and BrokenPipeError. The result
    // can be ignored because an unknown name leaves dest untouched.
    if (nx_obj_is_subclass_fast(self->base.type, &nx_type_OSError)) {
        oserror_load_attr(self, attr, dest);
    }
}

// ---- Printing ----------------------------------------------------------------------------

void nx_obj_exception_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    // The cast is direct, so o_in must be a native record and not an instance of a user class.
    nx_obj_exception_t *o = (nx_obj_exception_t *)NX_OBJ_TO_PTR(o_in);
    nx_print_kind_t k = (nx_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    // With this flag the type name is left out, and PRINT_EXC starts at the colon.
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    if (!subclass) {
        // For ValueError(1, 2), PRINT_REPR gives the name followed by (1, 2), PRINT_EXC puts
        // "ValueError: " before the tuple, and PRINT_STR gives the tuple alone.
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
    size_t n = o->args->len;
    if (n == 0) {
        return;
    }
    // One or two arguments remain possible here, as none has already returned. The test is for
    // OSError itself, so its subclasses print in the general way.
    if (o->base.type == &nx_type_OSError && n <= 2) {
        char buf[50];
        const char *text = nx_common_errno_to_str(o->args->items[0], buf, sizeof(buf));
        if (text != NULL) {
            // The number is unpacked as a small integer only after the lookup has recognised it.
            // OSError(2, "x") prints "[Errno 2]", the text for 2, then ": x".
            nx_cprintf(print, NX_ERROR_TEXT("[Errno %d] %s"), (int)NX_OBJ_SMALL_INT_VALUE(o->args->items[0]), text);
            if (n == 2) {
                nx_print_str(print, ": ");
                nx_obj_print_helper(print, o->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    // A single argument is printed bare, without the parentheses of a tuple.
    if (n == 1) {
        nx_obj_print_helper(print, o->args->items[0], PRINT_STR);
        return;
    }
    nx_obj_tuple_print(print, NX_OBJ_FROM_PTR(o->args), PRINT_REPR);
}

// ---- The uncaught-exception report ----------------------------------------------------------

// Room kept on the machine stack below the limit while printing a chain, so
// that the report itself can still be printed at the deepest level.
#define REPORT_STACK_MARGIN (1024)

// With a stack limit of 8192, for example, usage has to be below 7168 for another level to print
// its chain and traceback.
static bool report_stack_has_room(void) {
    return stack_ok() && nx_stack_usage() + REPORT_STACK_MARGIN < NX_STATE_THREAD(stack_limit);
}

// An exception raised inside the report is not reported; one that stops a
// program (Ctrl-C, reload, exit) is made pending again so that it still
// takes effect at the next check point.
static void report_swallow(nx_obj_t raised) {
    if (nx_obj_exception_is_uncatchable_by_catch_all(raised)) {
        nx_sched_exception_if_idle(raised);
    }
}

// Prints o with kind; a failure (in __str__, __repr__ or an argument's
// printer) is replaced by a fixed placeholder.
static void report_print_protected(const nx_print_t *print, nx_obj_t o, nx_print_kind_t kind) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_print_helper(print, o, kind);
        nlr_pop();
    } else {
        // Control arrives here when printing raised, with the exception in ret_val. Output already
        // written stays, and the placeholder follows it.
        report_swallow((nx_obj_t)nlr.ret_val);
        nx_cprintf(print, NX_ERROR_TEXT("<exception str() failed>"));
    }
}

// __context__ or __cause__ of exc for the report, NX_OBJ_NULL for none. A
// native exception answers from its record; an instance of a user subclass
// is asked through the attribute protocol (its own attributes first), with
// errors swallowed except those that stop a program, which are re-raised.
static nx_obj_t report_chain_lookup(nx_obj_t exc, qstr attr) {
    nx_obj_exception_t *native = nx_obj_exception_get_native(exc);
    // Read first because it is also the fallback for user instances when the attribute lookup
    // gives no plain value.
    nx_obj_t field = attr == NX_QSTR___context__ ? native->context : native->cause;
    if (nx_obj_is_native_exception_instance(exc)) {
        return field;
    }
    nx_obj_t dest[2] = {NX_OBJ_NULL, NX_OBJ_NULL};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_load_method_maybe(exc, attr, dest);
        nlr_pop();
    } else {
        nx_obj_t raised = (nx_obj_t)nlr.ret_val;
        if (nx_obj_exception_is_uncatchable_by_catch_all(raised)) {
            // The handler in report_print_level catches this, makes it pending and carries on with
            // the traceback of the current exception.
            nlr_jump(raised);
        }
        return NX_OBJ_NULL;
    }
    // A filled dest[1] means the lookup found a method and not a plain value, so the native field
    // is used, as it is when nothing was found.
    if (dest[0] == NX_OBJ_NULL || dest[1] != NX_OBJ_NULL) {
        return field;
    }
    // An explicit None ends the chain and does not fall back to the native field.
    return dest[0] == nx_const_none ? NX_OBJ_NULL : dest[0];
}

static void report_print_level(const nx_print_t *print, nx_obj_t exc, nx_int_t limit);

static void report_print_chain(const nx_print_t *print, nx_obj_t exc, nx_int_t limit) {
    nx_obj_exception_t *native = nx_obj_exception_get_native(exc);
    nx_obj_t chained = NX_OBJ_NULL;
    const struct compressed_string *sep = NULL;
    // The context is tried first unless suppressed, then the cause. After "raise B from A" the
    // flag is set, so A appears as the direct cause; with neither link nothing is printed.
    if (!native->suppress_context) {
        chained = report_chain_lookup(exc, NX_QSTR___context__);
        sep = NX_ERROR_TEXT("During handling of the above exception, another exception occurred:");
    }
    if (chained == NX_OBJ_NULL) {
        chained = report_chain_lookup(exc, NX_QSTR___cause__);
        sep = NX_ERROR_TEXT("The above exception was the direct cause of the following exception:");
    }
    // A user class may answer with any object, so the instance test has to precede the native
    // access, which asserts. The mark is set on exceptions whose chain is being printed further up
    // the recursion.
    if (chained != NX_OBJ_NULL && nx_obj_is_exception_instance(chained) &&
        !nx_obj_exception_get_native(chained)->marked) {
        // The linked exception is printed in full first; the caller then prints the current one
        // below the separator.
        report_print_level(print, chained, limit);
        nx_print_str(print, "\n");
        nx_cprintf(print, sep);
        nx_print_str(print, "\n\n");
    }
}

static void report_print_traceback(const nx_print_t *print, nx_obj_t exc, nx_int_t limit) {
    size_t n, *values;
    nx_obj_exception_get_traceback(exc, &n, &values);
    if (n == 0) {
        return;
    }
    NX_ASSERT(n % 3 == 0);
    size_t entries = n / 3;
    // Entries are stored innermost first. A positive limit keeps the
    // outermost frames, a negative one the innermost; both print from
    // outer to inner, most recent call last.
    size_t first = 0, count = entries;
    // With 5 entries, limit 2 gives first = 3 and count = 2, so indexes 4 and 3 are printed, the
    // two outermost. Limit -2 keeps first at 0 and prints indexes 1 and 0. Zero, or a limit as
    // large as the record, prints everything.
    if (limit > 0 && (size_t)limit < entries) {
        first = entries - (size_t)limit;
        count = (size_t)limit;
    } else if (limit < 0 && (uint64_t)(-(int64_t)limit) < entries) {
        // Widening before the negation keeps the most negative limit from overflowing where
        // nx_int_t is narrower than 64 bits.
        count = (size_t)(-(int64_t)limit);
    }
    nx_print_str(print, "Traceback (most recent call last):\r\n");
    // The index is tested and then lowered, so the body sees first + count - 1 down to first, and
    // the unsigned counter is not used after wrapping when first is 0.
    for (size_t i = first + count; i-- > first;) {
        const size_t *e = &values[3 * i];
        nx_printf(print, "  File \"%q\", line %d", (unsigned)e[0], (int)e[1]);
        // A block name of zero means there is none, and the line ends after the number.
        if (e[2] != 0) {
            nx_printf(print, ", in %q\r\n", (unsigned)e[2]);
        } else {
            nx_print_str(print, "\n");
        }
    }
}

// One exception of the report: its chain, its traceback, then the exception
// itself. Each exception is marked while its chain prints, so a chain that
// leads back to an exception already being printed stops there and every
// exception of a cycle is printed once.
static void report_print_level(const nx_print_t *print, nx_obj_t exc, nx_int_t limit) {
    // When the value is not an exception or the stack is nearly used up, the chain and the
    // traceback are skipped and the value itself is still printed.
    if (nx_obj_is_exception_instance(exc) && report_stack_has_room()) {
        nx_obj_exception_t *native = nx_obj_exception_get_native(exc);
        native->marked = true;
        nlr_buf_t nlr;
        // The chain has its own handler so that the mark is cleared below even when printing
        // raises. A mark left behind would make later reports leave this exception out of a chain.
        if (nlr_push(&nlr) == 0) {
            report_print_chain(print, exc, limit);
            nlr_pop();
        } else {
            report_swallow((nx_obj_t)nlr.ret_val);
        }
        native->marked = false;
        report_print_traceback(print, exc, limit);
    }
    report_print_protected(print, exc, PRINT_EXC);
    nx_print_str(print, "\n");
}

// The limit applies to the traceback of each exception in the chain, not to the number of
// exceptions printed.
void nx_obj_print_exception_with_limit(const nx_print_t *print, nx_obj_t exc, nx_int_t limit) {
    // Nothing escapes from the report: it is printed from exception handlers.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        report_print_level(print, exc, limit);
        nlr_pop();
    } else {
        report_swallow((nx_obj_t)nlr.ret_val);
    }
}

void nx_obj_print_exception(const nx_print_t *print, nx_obj_t exc) {
    // A limit of zero prints whole tracebacks.
    nx_obj_print_exception_with_limit(print, exc, 0);
}
