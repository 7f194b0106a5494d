// Exception objects: the native record, the built-in exception types and
// the constructors native code uses.
#pragma once

#include "py/obj.h"

struct _nx_obj_tuple_t;

typedef struct _nx_obj_traceback_t {
    nx_obj_base_t base;
    uint16_t alloc;  // words allocated
    uint16_t len;    // words used (entries are file, line, block triples)
    size_t *data;
} nx_obj_traceback_t;

// The native exception record. cause and context hold an exception object
// (native, or an instance of a user subclass) or NX_OBJ_NULL; they are set
// through the setters below, which never raise.
typedef struct _nx_obj_exception_t {
    nx_obj_base_t base;
    struct _nx_obj_tuple_t *args;  // never null: the empty tuple when there are none
    nx_obj_traceback_t *traceback;  // never null: the empty constant until the first entry
    nx_obj_t cause;
    nx_obj_t context;
    bool suppress_context;
    bool marked;  // set while printed as part of a chain (stops cycles)
} nx_obj_exception_t;

extern const nx_obj_type_t nx_type_traceback;
extern const nx_obj_traceback_t nx_const_empty_traceback_obj;

extern const nx_obj_type_t nx_type_BaseException;
extern const nx_obj_type_t nx_type_SystemExit;
extern const nx_obj_type_t nx_type_KeyboardInterrupt;
extern const nx_obj_type_t nx_type_ReloadException;
extern const nx_obj_type_t nx_type_GeneratorExit;
extern const nx_obj_type_t nx_type_Exception;
extern const nx_obj_type_t nx_type_StopIteration;
extern const nx_obj_type_t nx_type_StopAsyncIteration;
extern const nx_obj_type_t nx_type_ArithmeticError;
extern const nx_obj_type_t nx_type_AssertionError;
extern const nx_obj_type_t nx_type_AttributeError;
extern const nx_obj_type_t nx_type_EOFError;
extern const nx_obj_type_t nx_type_ImportError;
extern const nx_obj_type_t nx_type_LookupError;
extern const nx_obj_type_t nx_type_MemoryError;
extern const nx_obj_type_t nx_type_NameError;
extern const nx_obj_type_t nx_type_OSError;
extern const nx_obj_type_t nx_type_RuntimeError;
extern const nx_obj_type_t nx_type_SyntaxError;
extern const nx_obj_type_t nx_type_TypeError;
extern const nx_obj_type_t nx_type_ValueError;
extern const nx_obj_type_t nx_type_Warning;
extern const nx_obj_type_t nx_type_OverflowError;
extern const nx_obj_type_t nx_type_ZeroDivisionError;
extern const nx_obj_type_t nx_type_IndexError;
extern const nx_obj_type_t nx_type_KeyError;
extern const nx_obj_type_t nx_type_ConnectionError;
extern const nx_obj_type_t nx_type_TimeoutError;
extern const nx_obj_type_t nx_type_BrokenPipeError;
extern const nx_obj_type_t nx_type_NotImplementedError;
extern const nx_obj_type_t nx_type_IndentationError;
extern const nx_obj_type_t nx_type_UnicodeError;
extern const nx_obj_type_t nx_type_FutureWarning;

struct compressed_string;

nx_obj_t nx_obj_exception_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args);
void nx_obj_exception_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind);
void nx_obj_exception_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest);

nx_obj_t nx_obj_new_exception(const nx_obj_type_t *exc_type);
nx_obj_t nx_obj_new_exception_args(const nx_obj_type_t *exc_type, size_t n_args, const nx_obj_t *args);
nx_obj_t nx_obj_new_exception_arg1(const nx_obj_type_t *exc_type, nx_obj_t arg);
nx_obj_t nx_obj_new_exception_msg(const nx_obj_type_t *exc_type, const struct compressed_string *msg);
nx_obj_t nx_obj_new_exception_msg_varg(const nx_obj_type_t *exc_type, const struct compressed_string *fmt, ...);
nx_obj_t nx_obj_new_exception_msg_vlist(const nx_obj_type_t *exc_type, const struct compressed_string *fmt, va_list args);

bool nx_obj_is_native_exception_instance(nx_obj_t self_in);
bool nx_obj_is_exception_type(nx_obj_t self_in);
bool nx_obj_is_exception_instance(nx_obj_t self_in);
bool nx_obj_exception_match(nx_obj_t exc, nx_const_obj_t exc_type);
// The native record of an exception instance: the object itself, or the
// native sub-object of an instance of a user subclass.
nx_obj_exception_t *nx_obj_exception_get_native(nx_obj_t self_in);
nx_obj_t nx_obj_exception_get_value(nx_obj_t self_in);
void nx_obj_exception_clear_traceback(nx_obj_t self_in);
void nx_obj_exception_initialize0(nx_obj_exception_t *o_exc, const nx_obj_type_t *type);
void nx_obj_exception_add_traceback(nx_obj_t self_in, qstr file, size_t line, qstr block);
void nx_obj_exception_get_traceback(nx_obj_t self_in, size_t *n, size_t **values);
// Sets up the preallocated exceptions of a new interpreter instance.
void nx_obj_exception_init_state(void);
// The preallocated RuntimeError "maximum recursion depth exceeded", its
// traceback and chain of an earlier raise cleared, ready to raise.
nx_obj_t nx_obj_exception_recursion_depth(void);

// Chaining as the interpreter does it (`raise X from Y`, raising while
// handling): written into the native record, so it works for user
// subclasses too, and never raises. A value that is not an exception
// instance counts as None. set_cause also sets suppress_context;
// set_context leaves the context as it is when given the exception itself
// (re-raising an exception inside its own handler).
void nx_obj_exception_set_cause(nx_obj_t self_in, nx_obj_t cause);
void nx_obj_exception_set_context(nx_obj_t self_in, nx_obj_t context);
void nx_obj_exception_set_suppress_context(nx_obj_t self_in, bool suppress);

// True for the exceptions that stop a program rather than report an error
// (KeyboardInterrupt, ReloadException, SystemExit, GeneratorExit and their
// subclasses). A lookup that swallows every exception (dir(), the checks for
// special accessors, the chain lookups of the report) re-raises these.
bool nx_obj_exception_is_uncatchable_by_catch_all(nx_obj_t exc);

// Subclass test over the parent chains (defined with the type machinery).
bool nx_obj_is_subclass_fast(nx_const_obj_t object, nx_const_obj_t classinfo);
