// Mutable binary containers sharing one layout and one set of slot
// functions: bytearray, array.array and memoryview.
#pragma once

#include "py/binary.h"
#include "py/obj.h"

// Internal type code of a bytearray (unsigned bytes).
#define NX_BYTEARRAY_TYPECODE (NX_BINARY_TYPECODE_BYTEARRAY)
// Bit 7 of a memoryview's type code: the view may be written.
#define NX_MEMVIEW_WRITABLE (0x80)
// The largest offset (in elements) a memoryview can hold.
#define NX_MEMVIEW_OFFSET_MAX (0xffffff)

typedef struct _nx_obj_array_t {
    nx_obj_base_t base;
    size_t typecode : 8;
    // bytearray/array: allocated but unused elements after len;
    // memoryview: offset of the view, in elements.
    size_t free : 24;
    size_t len;  // elements
    void *items;
} nx_obj_array_t;

// A memoryview: the shared record, then the object whose buffer it views
// (NX_OBJ_NULL for a view over native storage). A view over an object
// fetches that object's buffer again on every access, so storage the object
// moved or shrank is never read or written through a stale pointer; the
// reference also keeps the object alive.
typedef struct _nx_obj_memoryview_t {
    nx_obj_array_t array;
    nx_obj_t exporter;
} nx_obj_memoryview_t;

// Iterator over an array, bytearray or memoryview (lives in an iteration
// buffer).
typedef struct _nx_obj_array_it_t {
    nx_obj_base_t base;
    nx_obj_t array;
    size_t offset;  // a memoryview's offset, else 0
    size_t cur;     // elements delivered so far
} nx_obj_array_it_t;

extern const nx_obj_type_t nx_type_array;
extern const nx_obj_type_t nx_type_memoryview;
extern const nx_obj_type_t nx_type_array_it;

nx_obj_t nx_obj_new_bytearray(size_t n, const void *items);
// The storage is the caller's heap block, taken as is when items heads a
// heap block of at least n bytes; anything else is copied.
nx_obj_t nx_obj_new_bytearray_by_ref(size_t n, void *items);
// A memoryview over native storage, offset 0; bit 7 of typecode is the
// writable flag.
nx_obj_t nx_obj_new_memoryview(uint8_t typecode, size_t nitems, void *items);
// A bytearray (code 1) or array of n zeroed elements, free 0. Codes arrays
// do not hold ('e', 'x', unknown) raise ValueError "bad typecode"; sizes
// that do not fit raise MemoryError.
nx_obj_array_t *array_new(char typecode, size_t n);

// Element size of an array-like object's type code (1 for a bytearray).
size_t nx_obj_array_item_size(const nx_obj_array_t *o);
// The storage a memoryview views, fetched again from its exporter; raises
// ValueError when the exporter's buffer no longer covers the view.
uint8_t *nx_obj_memoryview_storage(nx_obj_array_t *view);

// The append and extend methods (receiver exactly an array or a bytearray).
nx_obj_t nx_obj_array_append(nx_obj_t self_in, nx_obj_t arg);
nx_obj_t nx_obj_array_extend(nx_obj_t self_in, nx_obj_t arg);
extern const struct _nx_obj_fun_builtin_fixed_t nx_obj_array_append_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_obj_array_extend_obj;

// memoryview(obj) and the memoryview methods (cast, hex).
nx_obj_t nx_memoryview_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args);
extern const nx_obj_dict_t nx_obj_memoryview_locals_dict;

