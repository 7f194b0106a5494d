// The value word, type records and the core object operations.
//
// Every value is one 32-bit word (nx_obj_t). Small integers, interned strings,
// None/False/True and single-precision floats live inside the word; anything
// else is a pointer to a record whose first field points to its type record.
#pragma once

#include "py/misc.h"
#include "py/qstr.h"

// A plain void pointer, so the compiler cannot tell a tagged word from a real address. Test the
// tag before dereferencing one.
typedef void *nx_obj_t;
typedef const void *nx_const_obj_t;

struct _nx_print_t;
typedef struct _nx_print_t nx_print_t;
struct _nx_obj_type_t;
typedef struct _nx_obj_type_t nx_obj_type_t;

// ---- The value word ----------------------------------------------------------

#define NX_OBJ_NULL ((nx_obj_t)(uintptr_t)0)
// Shares the zero word with NX_OBJ_NULL, so an iternext function signals the end by returning null
// and can never yield null as an item.
#define NX_OBJ_STOP_ITERATION ((nx_obj_t)(uintptr_t)0)
// A marker distinct from null and from any real object. Its low bits are 00, so nx_obj_is_obj
// accepts it and it must be compared for explicitly before a record is read.
#define NX_OBJ_SENTINEL ((nx_obj_t)(uintptr_t)4)

#define NX_OBJ_WORD(o) ((uintptr_t)(o))

// One bit of the 32 is spent on the tag, which leaves 31 bits: -1073741824 to 1073741823.
#define NX_SMALL_INT_MIN ((nx_int_t)(-(1 << 30)))
#define NX_SMALL_INT_MAX ((nx_int_t)((1 << 30) - 1))
// Fits when bits 31 and 30 agree, because the tagging shift discards bit 31. For 0x40000000 they
// differ, the xor sets the top bit and the test fails; for -1 both are set and it passes.
#define NX_SMALL_INT_FITS(n) (((((nx_uint_t)(n)) ^ (((nx_uint_t)(n)) << 1)) & 0x80000000u) == 0)

static inline bool nx_obj_is_small_int(nx_const_obj_t o) { return (NX_OBJ_WORD(o) & 1) != 0; }
// Bits 4 to 22 hold the qstr number, so it must stay below 524288 (1 << 19) for the word to be
// recognised.
static inline bool nx_obj_is_qstr(nx_const_obj_t o) { return (NX_OBJ_WORD(o) & 0xff80000fu) == 0x00000006u; }
// Differs from a qstr only in bit 3: the low nibble is 0xe here and 6 there.
static inline bool nx_obj_is_immediate_obj(nx_const_obj_t o) { return (NX_OBJ_WORD(o) & 0xff80000fu) == 0x0000000eu; }
// Low bits 10 with the qstr and immediate pattern excluded. The second mask stops at bit 2, so one
// comparison rules out both low nibbles, 6 and 0xe.
static inline bool nx_obj_is_float(nx_const_obj_t o) {
    return (NX_OBJ_WORD(o) & 3) == 2 && (NX_OBJ_WORD(o) & 0xff800007u) != 0x00000006u;
}
// Tests the tag alone: null and NX_OBJ_SENTINEL pass as well.
static inline bool nx_obj_is_obj(nx_const_obj_t o) { return (NX_OBJ_WORD(o) & 3) == 0; }

// Relies on an arithmetic right shift to restore the sign: -5 is stored as 0xfffffff7 and shifts
// back to 0xfffffffb.
#define NX_OBJ_SMALL_INT_VALUE(o) (((nx_int_t)NX_OBJ_WORD(o)) >> 1)
// Shifts as unsigned so that negative values are well defined; 3 becomes 7. There is no range
// check, so a value that may exceed 31 bits needs NX_SMALL_INT_FITS first.
#define NX_OBJ_NEW_SMALL_INT(v) ((nx_obj_t)((((nx_uint_t)(nx_int_t)(v)) << 1) | 1))
#define NX_OBJ_QSTR_VALUE(o) (NX_OBJ_WORD(o) >> 4)
// Number 5 becomes 0x56. A number of 1 << 19 or more would spill into the top nine bits and read
// back as a float.
#define NX_OBJ_NEW_QSTR(q) ((nx_obj_t)((((uintptr_t)(q)) << 4) | 6))
#define NX_OBJ_IMMEDIATE_OBJ_VALUE(o) (NX_OBJ_WORD(o) >> 4)
#define NX_OBJ_NEW_IMMEDIATE_OBJ(v) ((nx_obj_t)((((uintptr_t)(v)) << 4) | 0xe))

#define NX_OBJ_TO_PTR(o) ((void *)(o))
#define NX_OBJ_FROM_PTR(p) ((nx_obj_t)(p))

#define nx_const_none NX_OBJ_NEW_IMMEDIATE_OBJ(0)
#define nx_const_false NX_OBJ_NEW_IMMEDIATE_OBJ(1)
// Both bool payloads are odd so that bit 4 is set in each, and nx_obj_get_type uses that bit to
// tell bool from None.
#define nx_const_true NX_OBJ_NEW_IMMEDIATE_OBJ(3)

// Any nonzero argument gives True. Bools are fixed words, so they can be compared with == and need
// no allocation.
static inline nx_obj_t nx_obj_new_bool(nx_int_t b) { return b ? nx_const_true : nx_const_false; }
static inline bool nx_obj_is_bool(nx_const_obj_t o) { return o == nx_const_false || o == nx_const_true; }

// Floats: the 32 float bits u, two lowest mantissa bits dropped, tagged 10 and
// offset by 0x80800000 so that the exponents that would collide with the
// qstr/immediate patterns land on infinities and NaN.
static inline nx_obj_t nx_obj_new_float_bits(uint32_t u) {
    // Every NaN, whatever its sign or payload, is folded into one word. Otherwise a positive NaN
    // with bit 2 set would wrap round to clear top bits with low bits 110, and read as a qstr or
    // immediate.
    if ((u & 0x7f800000u) == 0x7f800000u && (u & 0x007fffffu) != 0) {
        return (nx_obj_t)(uintptr_t)0x00400002u;  // the one quiet NaN
    }
    // The addition wraps modulo 2^32. 1.0 (0x3f800000) becomes 0xC0000002, 0.0 becomes 0x80800002
    // and positive infinity becomes 0x00000002, which still reads as a float because its low three
    // bits are 010.
    return (nx_obj_t)(uintptr_t)(((u & ~3u) | 2u) + 0x80800000u);
}
static inline uint32_t nx_obj_float_get_bits(nx_const_obj_t o) {
    // Undoes the offset, again modulo 2^32, leaving the original bits with the tag 10 in the two
    // lowest places.
    uint32_t t = (uint32_t)NX_OBJ_WORD(o) - 0x80800000u;
    // The two dropped mantissa bits are filled with a copy of bits 2 and 3, so a stored float may
    // differ slightly in its last bits: 0x3dcccccd comes back as 0x3dcccccf. Values whose low four
    // bits are zero, such as 1.0, survive exactly.
    return (t & ~3u) | ((t >> 2) & 3u);
}
static inline nx_obj_t nx_obj_new_float(nx_float_t f) {
    uint32_t u;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules.
    memcpy(&u, &f, 4);
    return nx_obj_new_float_bits(u);
}
static inline nx_float_t nx_obj_float_get(nx_const_obj_t o) {
    uint32_t u = nx_obj_float_get_bits(o);
    nx_float_t f;
    memcpy(&f, &u, 4);
    return f;
}
// A float constant built from its bit pattern at compile time.
#define NX_OBJ_NEW_CONST_FLOAT(bits) \
    ((nx_obj_t)(uintptr_t)(((((uint32_t)(bits)) & ~3u) | 2u) + 0x80800000u))

// ---- Object records ----------------------------------------------------------

typedef struct _nx_obj_base_t {
    // Must be the first field of every object record, because a record pointer is cast to
    // nx_obj_base_t to find its type.
    const nx_obj_type_t *type;
} nx_obj_base_t;

// Constant-table entry constructors (value words).
#define NX_ROM_QSTR(q) NX_OBJ_NEW_QSTR(q)
#define NX_ROM_INT(i) NX_OBJ_NEW_SMALL_INT(i)
// The address must be a multiple of 4, or its low bits would be taken for a tag.
#define NX_ROM_PTR(p) ((nx_obj_t)(p))
#define NX_ROM_NONE nx_const_none
#define NX_ROM_TRUE nx_const_true
#define NX_ROM_FALSE nx_const_false

// ---- Enumerations passed to slots -------------------------------------------

typedef enum {
    // The kinds below 0x80 exclude each other and are compared as whole values.
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    // A flag that is combined with one of the kinds above, so it has to be masked off before the
    // kind is compared.
    PRINT_EXC_SUBCLASS = 0x80,
} nx_print_kind_t;

// Types receive these codes in their unary_op slot and return null for those they do not support.
// The values also index nx_unary_op_method_name, so order matters.
typedef enum {
    NX_UNARY_OP_POSITIVE,
    NX_UNARY_OP_NEGATIVE,
    NX_UNARY_OP_INVERT,
    NX_UNARY_OP_NOT,
    NX_UNARY_OP_BOOL,
    NX_UNARY_OP_LEN,
    NX_UNARY_OP_HASH,
    NX_UNARY_OP_ABS,
    // The MAYBE operations ask for a conversion without demanding one: null means the type has
    // none, and the caller decides whether that is an error.
    NX_UNARY_OP_INT_MAYBE,
    NX_UNARY_OP_FLOAT_MAYBE,
    NX_UNARY_OP_COMPLEX_MAYBE,
    NX_UNARY_OP_SIZEOF,
    // One past the last operation, used as the size of the method name table; a new operation must
    // go before it.
    NX_UNARY_OP_NUM_RUNTIME = NX_UNARY_OP_SIZEOF + 1,
} nx_unary_op_t;

// The arithmetic operators appear three times in the same order: in-place from 9, plain from 22
// and reversed from 37. Adding 13 turns an in-place code into the plain one and adding 15 turns
// plain into reversed, so ADD is 14, 27 and 42. Insert or reorder only in all three groups at
// once.
typedef enum {
    NX_BINARY_OP_LESS,
    NX_BINARY_OP_MORE,
    NX_BINARY_OP_EQUAL,
    NX_BINARY_OP_LESS_EQUAL,
    NX_BINARY_OP_MORE_EQUAL,
    NX_BINARY_OP_NOT_EQUAL,
    NX_BINARY_OP_IN,
    NX_BINARY_OP_IS,
    NX_BINARY_OP_EXCEPTION_MATCH,

    NX_BINARY_OP_INPLACE_OR,
    NX_BINARY_OP_INPLACE_XOR,
    NX_BINARY_OP_INPLACE_AND,
    NX_BINARY_OP_INPLACE_LSHIFT,
    NX_BINARY_OP_INPLACE_RSHIFT,
    NX_BINARY_OP_INPLACE_ADD,
    NX_BINARY_OP_INPLACE_SUBTRACT,
    NX_BINARY_OP_INPLACE_MULTIPLY,
    NX_BINARY_OP_INPLACE_MAT_MULTIPLY,
    NX_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    NX_BINARY_OP_INPLACE_TRUE_DIVIDE,
    NX_BINARY_OP_INPLACE_MODULO,
    NX_BINARY_OP_INPLACE_POWER,

    NX_BINARY_OP_OR,
    NX_BINARY_OP_XOR,
    NX_BINARY_OP_AND,
    NX_BINARY_OP_LSHIFT,
    NX_BINARY_OP_RSHIFT,
    NX_BINARY_OP_ADD,
    NX_BINARY_OP_SUBTRACT,
    NX_BINARY_OP_MULTIPLY,
    NX_BINARY_OP_MAT_MULTIPLY,
    NX_BINARY_OP_FLOOR_DIVIDE,
    NX_BINARY_OP_TRUE_DIVIDE,
    NX_BINARY_OP_MODULO,
    NX_BINARY_OP_POWER,

    NX_BINARY_OP_DIVMOD,
    NX_BINARY_OP_CONTAINS,

    NX_BINARY_OP_REVERSE_OR,
    NX_BINARY_OP_REVERSE_XOR,
    NX_BINARY_OP_REVERSE_AND,
    NX_BINARY_OP_REVERSE_LSHIFT,
    NX_BINARY_OP_REVERSE_RSHIFT,
    NX_BINARY_OP_REVERSE_ADD,
    NX_BINARY_OP_REVERSE_SUBTRACT,
    NX_BINARY_OP_REVERSE_MULTIPLY,
    NX_BINARY_OP_REVERSE_MAT_MULTIPLY,
    NX_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    NX_BINARY_OP_REVERSE_TRUE_DIVIDE,
    NX_BINARY_OP_REVERSE_MODULO,
    NX_BINARY_OP_REVERSE_POWER,

    NX_BINARY_OP_NOT_IN,
    NX_BINARY_OP_IS_NOT,
} nx_binary_op_t;

// Pins the start of each group so that an inserted operator stops the build instead of silently
// shifting the codes.
static_assert(NX_BINARY_OP_INPLACE_OR == 9 && NX_BINARY_OP_OR == 22 && NX_BINARY_OP_DIVMOD == 35 &&
              NX_BINARY_OP_REVERSE_OR == 37 && NX_BINARY_OP_NOT_IN == 50 && NX_BINARY_OP_IS_NOT == 51,
              "binary operation numbering");

// Special-method names of the operations (one byte each: all below 256), 0 = none.
extern const uint8_t nx_unary_op_method_name[NX_UNARY_OP_NUM_RUNTIME];
// Has 50 entries, for codes 0 to 49. NOT_IN and IS_NOT come after REVERSE_POWER and have no entry,
// so they must not be used as an index.
extern const uint8_t nx_binary_op_method_name[NX_BINARY_OP_REVERSE_POWER + 1];

// ---- Shared records ----------------------------------------------------------

typedef struct _nx_buffer_info_t {
    // Filled in by a type's buffer slot and meaningful only when that slot returned 0.
    void *buf;
    size_t len;
    int typecode;
} nx_buffer_info_t;

#define NX_BUFFER_READ (1)
#define NX_BUFFER_WRITE (2)
#define NX_BUFFER_RW (NX_BUFFER_READ | NX_BUFFER_WRITE)
// Addressed to nx_get_buffer, which removes it before calling the type's slot.
#define NX_BUFFER_RAISE_IF_UNSUPPORTED (4)

// Storage a caller passes to getiter so that a small iterator can be built in place. An iterator
// placed here has to fit in the header and three words.
typedef struct _nx_obj_iter_buf_t {
    nx_obj_base_t base;
    nx_obj_t buf[3];
} nx_obj_iter_buf_t;

// The buffer's size in value words, rounded up: 16 bytes with 4-byte words gives 4 slots.
#define NX_OBJ_ITER_BUF_NSLOTS ((sizeof(nx_obj_iter_buf_t) + sizeof(nx_obj_t) - 1) / sizeof(nx_obj_t))

// ---- Slot functions ----------------------------------------------------------

typedef nx_obj_t (*nx_make_new_fun_t)(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args);
typedef void (*nx_print_fun_t)(const nx_print_t *print, nx_obj_t o, nx_print_kind_t kind);
typedef nx_obj_t (*nx_call_fun_t)(nx_obj_t fun, size_t n_args, size_t n_kw, const nx_obj_t *args);
// Null means that the operation is not supported, and it is up to the caller to fall back or
// raise.
typedef nx_obj_t (*nx_unary_op_fun_t)(nx_unary_op_t op, nx_obj_t o);
// Null means not supported here as well. For EQUAL, a null answer lets nx_obj_equal_not_equal go
// on to the other operand's type.
typedef nx_obj_t (*nx_binary_op_fun_t)(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs);
typedef void (*nx_attr_fun_t)(nx_obj_t self_in, qstr attr, nx_obj_t *dest);
// The value argument selects the operation: NX_OBJ_NULL deletes, NX_OBJ_SENTINEL loads, anything
// else stores.
typedef nx_obj_t (*nx_subscr_fun_t)(nx_obj_t self_in, nx_obj_t index, nx_obj_t value);
typedef nx_obj_t (*nx_getiter_fun_t)(nx_obj_t self_in, nx_obj_iter_buf_t *iter_buf);
typedef nx_obj_t (*nx_iternext_fun_t)(nx_obj_t self_in);
// Returns 0 on success; any other result is treated as no buffer.
typedef nx_int_t (*nx_buffer_fun_t)(nx_obj_t obj, nx_buffer_info_t *bufinfo, nx_uint_t flags);

typedef struct _nx_getiter_iternext_custom_t {
    nx_getiter_fun_t getiter;
    nx_iternext_fun_t iternext;
} nx_getiter_iternext_custom_t;

// ---- Type records ----------------------------------------------------------

#define NX_TYPE_FLAG_NONE (0x0000)
#define NX_TYPE_FLAG_IS_SUBCLASSED (0x0001)
#define NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS (0x0002)
// Switches off the shortcut that an object equals itself, for types where a value may be unequal
// to itself.
#define NX_TYPE_FLAG_EQ_NOT_REFLEXIVE (0x0004)
// Lets the binary_op slot be called for equality with an operand of another type, so a slot with
// this flag must test the type of its right operand.
#define NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE (0x0008)
// Has NOT_EQUAL tried directly. Without it, != is computed by inverting the EQUAL result.
#define NX_TYPE_FLAG_EQ_HAS_NEQ_TEST (0x0010)
#define NX_TYPE_FLAG_BINDS_SELF (0x0020)
#define NX_TYPE_FLAG_BUILTIN_FUN (0x0040)
// The ITER_IS values form a two-bit field in 0x0180. This one is zero and STREAM sets both bits,
// so mask out the field and compare it as a whole instead of testing single bits.
#define NX_TYPE_FLAG_ITER_IS_GETITER (0x0000)
#define NX_TYPE_FLAG_ITER_IS_ITERNEXT (0x0080)
#define NX_TYPE_FLAG_ITER_IS_CUSTOM (0x0100)
#define NX_TYPE_FLAG_ITER_IS_STREAM (NX_TYPE_FLAG_ITER_IS_ITERNEXT | NX_TYPE_FLAG_ITER_IS_CUSTOM)
// Splits types into instance types and native ones; nx_obj_is_callable uses it to look beyond the
// call slot.
#define NX_TYPE_FLAG_INSTANCE_TYPE (0x0200)
#define NX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE (0x0400)
#define NX_TYPE_FLAG_PRINT_JSON (0x0800)

// A fixed header followed by only as many slot pointers as the type uses. Each slot_index byte
// holds the 1-based position of its entry in slots, with 0 for absent, so an unused slot costs one
// byte instead of a pointer.
struct _nx_obj_type_t {
    nx_obj_base_t base;  // always &nx_type_type
    uint16_t flags;
    // Held in 16 bits, so a type's name needs a qstr number below 65536.
    uint16_t name;  // qstr
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    // Only the slots the type has, in the order its definition lists them.
    const void *slots[];
};

// A 4-byte base, two 16-bit fields and twelve index bytes make 20, which holds only with 4-byte
// pointers.
static_assert(offsetof(nx_obj_type_t, slots) == 20, "type record header is 20 bytes");

// Slot identities used by the definition macro.
#define NX_SLOT_ID_make_new 0
// These numbers serve only to match slot names at compile time. The position stored in a record
// comes from the order in which its definition lists the slots.
#define NX_SLOT_ID_print 1
#define NX_SLOT_ID_call 2
#define NX_SLOT_ID_unary_op 3
#define NX_SLOT_ID_binary_op 4
#define NX_SLOT_ID_attr 5
#define NX_SLOT_ID_subscr 6
#define NX_SLOT_ID_iter 7
#define NX_SLOT_ID_buffer 8
#define NX_SLOT_ID_protocol 9
#define NX_SLOT_ID_parent 10
#define NX_SLOT_ID_locals_dict 11

// Type of the value stored in each slot. The casts check a function's
// signature against the slot at compile time.
typedef nx_make_new_fun_t nx_slot_make_new_t;
typedef nx_print_fun_t nx_slot_print_t;
typedef nx_call_fun_t nx_slot_call_t;
typedef nx_unary_op_fun_t nx_slot_unary_op_t;
typedef nx_binary_op_fun_t nx_slot_binary_op_t;
typedef nx_attr_fun_t nx_slot_attr_t;
typedef nx_subscr_fun_t nx_slot_subscr_t;
// Untyped because the entry's kind depends on the type's ITER_IS flags, so readers must check
// those before casting.
typedef const void *nx_slot_iter_t;
typedef nx_buffer_fun_t nx_slot_buffer_t;
typedef const void *nx_slot_protocol_t;
typedef const void *nx_slot_parent_t;
typedef const struct _nx_obj_dict_t *nx_slot_locals_dict_t;

// The static_cast rejects a function with the wrong signature, which a direct cast to const void *
// would let through.
#define NX_SLOT_CAST_make_new(v) ((const void *)static_cast<nx_make_new_fun_t>(v))
#define NX_SLOT_CAST_print(v) ((const void *)static_cast<nx_print_fun_t>(v))
#define NX_SLOT_CAST_call(v) ((const void *)static_cast<nx_call_fun_t>(v))
#define NX_SLOT_CAST_unary_op(v) ((const void *)static_cast<nx_unary_op_fun_t>(v))
#define NX_SLOT_CAST_binary_op(v) ((const void *)static_cast<nx_binary_op_fun_t>(v))
#define NX_SLOT_CAST_attr(v) ((const void *)static_cast<nx_attr_fun_t>(v))
#define NX_SLOT_CAST_subscr(v) ((const void *)static_cast<nx_subscr_fun_t>(v))
// Accepts any pointer, so nothing here checks that it agrees with the type's ITER_IS flags.
#define NX_SLOT_CAST_iter(v) ((const void *)(v))
#define NX_SLOT_CAST_buffer(v) ((const void *)static_cast<nx_buffer_fun_t>(v))
#define NX_SLOT_CAST_protocol(v) ((const void *)(v))
#define NX_SLOT_CAST_parent(v) ((const void *)(v))
#define NX_SLOT_CAST_locals_dict(v) ((const void *)(v))

// 1-based position of slot `id` among the listed slots, 0 when absent.
template <int... Ids>
constexpr uint8_t nx_slot_position(int id) {
    // The trailing -1 keeps the array from being empty when a type lists no slots, and it matches
    // no slot id.
    const int ids[] = {Ids..., -1};
    // Stops before the trailing -1 and returns on the first match. With ids 1 and 3 listed, print
    // (1) gives 1, unary_op (3) gives 2 and call (2) falls through to 0.
    for (unsigned i = 0; i + 1 < sizeof(ids) / sizeof(ids[0]); ++i) {
        if (ids[i] == id) {
            return (uint8_t)(i + 1);
        }
    }
    return 0;
}

#define NX_PP_CAT_(a, b) a##b
// The extra level makes the arguments expand before ## joins them; pasting directly would join the
// unexpanded macro names.
#define NX_PP_CAT(a, b) NX_PP_CAT_(a, b)
// Counts its arguments by pushing the descending list to the right: with four arguments, the
// number that lands on N is 4. __VA_OPT__ drops the comma when there are none, giving 0. The list
// ends at 24, enough for 12 slot and value pairs.
#define NX_PP_NARG(...) NX_PP_NARG_(__VA_OPT__(__VA_ARGS__, ) 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define NX_PP_NARG_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, N, ...) N

#include "py/obj_type_pairs.h"

// Appends the argument count to choose a helper macro: two pairs are four arguments and select
// NX_SLOT_IDS_4.
#define NX_SLOT_IDS(...) NX_PP_CAT(NX_SLOT_IDS_, NX_PP_NARG(__VA_ARGS__))(__VA_ARGS__)
#define NX_SLOT_VALS(...) NX_PP_CAT(NX_SLOT_VALS_, NX_PP_NARG(__VA_ARGS__))(__VA_ARGS__)
// Yields the slot's 1-based position among the listed pairs, or 0, as a constant for the type
// record.
#define NX_SLOT_POS(slot, ...) nx_slot_position<NX_SLOT_IDS(__VA_ARGS__)>(NX_SLOT_ID_##slot)

// Defines a constant type record with 0 to 12 (slot, value) pairs; the k-th
// pair gets slot index k. Example:
//   NX_DEFINE_CONST_OBJ_TYPE(nx_type_bool, NX_QSTR_bool, NX_TYPE_FLAG_..., print, bool_print, unary_op, bool_unary_op);
#define NX_DEFINE_CONST_OBJ_TYPE(type_name, name_qstr, type_flags, ...)                                      \
    const nx_obj_type_t type_name = {                                                                        \
        {&nx_type_type},                                                                                    \
        (uint16_t)(type_flags),                                                                             \
        (uint16_t)(name_qstr),                                                                              \
        NX_SLOT_POS(make_new, __VA_ARGS__),                                                                 \
        NX_SLOT_POS(print, __VA_ARGS__),                                                                    \
        NX_SLOT_POS(call, __VA_ARGS__),                                                                     \
        NX_SLOT_POS(unary_op, __VA_ARGS__),                                                                 \
        NX_SLOT_POS(binary_op, __VA_ARGS__),                                                                \
        NX_SLOT_POS(attr, __VA_ARGS__),                                                                     \
        NX_SLOT_POS(subscr, __VA_ARGS__),                                                                   \
        NX_SLOT_POS(iter, __VA_ARGS__),                                                                     \
        NX_SLOT_POS(buffer, __VA_ARGS__),                                                                   \
        NX_SLOT_POS(protocol, __VA_ARGS__),                                                                 \
        NX_SLOT_POS(parent, __VA_ARGS__),                                                                   \
        NX_SLOT_POS(locals_dict, __VA_ARGS__),                                                              \
        {NX_SLOT_VALS(__VA_ARGS__)},                                                                        \
    }

#define NX_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
// Valid only after NX_OBJ_TYPE_HAS_SLOT: an absent slot has index 0 and would read slots[-1].
#define NX_OBJ_TYPE_GET_SLOT(t, f) ((nx_slot_##f##_t)(t)->slots[(t)->slot_index_##f - 1])
#define NX_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) \
    ((nx_slot_##f##_t)(NX_OBJ_TYPE_HAS_SLOT(t, f) ? NX_OBJ_TYPE_GET_SLOT(t, f) : NULL))
// For types built at run time: store value in slots[n] and index n + 1.
#define NX_OBJ_TYPE_SET_SLOT(t, f, val, n) ((t)->slot_index_##f = (n) + 1, (t)->slots[(n)] = (const void *)(val))
// Offset of the index byte within the header, not of the slot's pointer, so a slot can be picked
// at run time by number.
#define NX_OBJ_TYPE_OFFSETOF_SLOT(f) (offsetof(nx_obj_type_t, slot_index_##f))

// ---- Maps and sets -----------------------------------------------------------

typedef struct _nx_map_elem_t {
    nx_obj_t key;
    nx_obj_t value;
} nx_map_elem_t;

// Has the same fields as nx_map_elem_t, because the constant map macros cast a table of these to
// that type.
typedef struct _nx_rom_map_elem_t {
    nx_obj_t key;
    nx_obj_t value;
} nx_rom_map_elem_t;

typedef struct _nx_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    // Served as the globals of a lookup that found a builtin: a key added
    // to it moves the global-name epoch on (runtime.cpp).
    size_t is_watched : 1;
    size_t used : (8 * sizeof(size_t) - 4);
    size_t alloc;
    nx_map_elem_t *table;
} nx_map_t;

// The values work as bits, 1 for add and 2 for remove, so the last kind is both together.
typedef enum _nx_map_lookup_kind_t {
    NX_MAP_LOOKUP = 0,
    NX_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    NX_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    NX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
} nx_map_lookup_kind_t;

// Two words mark a slot without an entry, null and NX_OBJ_SENTINEL, so a loop over the table must
// use this test instead of comparing the key with null alone. pos must be below alloc.
static inline bool nx_map_slot_is_filled(const nx_map_t *map, size_t pos) {
    return map->table[pos].key != NX_OBJ_NULL && map->table[pos].key != NX_OBJ_SENTINEL;
}
#define NX_MAP_SLOT_IS_FILLED(map, pos) (nx_map_slot_is_filled((map), (pos)))

extern const nx_map_t nx_const_empty_map;

void nx_map_init(nx_map_t *map, size_t n);
void nx_map_init_fixed_table(nx_map_t *map, size_t n, const nx_rom_map_elem_t *table);
nx_map_t *nx_map_new(size_t n);
void nx_map_deinit(nx_map_t *map);
void nx_map_free(nx_map_t *map);
nx_map_elem_t *nx_map_lookup(nx_map_t *map, nx_obj_t index, nx_map_lookup_kind_t lookup_kind);
void nx_map_clear(nx_map_t *map);
void nx_map_rehash(nx_map_t *map);
size_t get_hash_alloc_greater_or_equal_to(size_t x);
// Step between the probes of a key with this hash in a table of alloc slots.
size_t nx_map_probe_stride(size_t hash, size_t alloc);

// Entries are bare keys, with the same two marker words for unfilled slots as in a map, so neither
// null nor NX_OBJ_SENTINEL can be a member.
typedef struct _nx_set_t {
    size_t alloc;
    size_t used;
    nx_obj_t *table;
} nx_set_t;

static inline bool nx_set_slot_is_filled(const nx_set_t *set, size_t pos) {
    return set->table[pos] != NX_OBJ_NULL && set->table[pos] != NX_OBJ_SENTINEL;
}
#define NX_SET_SLOT_IS_FILLED(set, pos) (nx_set_slot_is_filled((set), (pos)))

void nx_set_init(nx_set_t *set, size_t n);
nx_obj_t nx_set_lookup(nx_set_t *set, nx_obj_t index, nx_map_lookup_kind_t lookup_kind);
nx_obj_t nx_set_remove_first(nx_set_t *set);
void nx_set_clear(nx_set_t *set);
void nx_set_rehash(nx_set_t *set);

// ---- Dict record (the container behind constant tables) ----------------------

typedef struct _nx_obj_dict_t {
    nx_obj_base_t base;
    nx_map_t map;
} nx_obj_dict_t;

// The map of a constant table of n nx_rom_map_elem_t entries.
#define NX_CONST_MAP_INIT(n_entries, entries)                                                     \
    {                                                                                            \
        .all_keys_are_qstrs = 1, .is_fixed = 1, .is_ordered = 1, .is_watched = 0,               \
        .used = (n_entries), .alloc = (n_entries),                                               \
        .table = (nx_map_elem_t *)(const nx_rom_map_elem_t *)(entries)                           \
    }
// A constant dict over a table of nx_rom_map_elem_t: fixed, ordered, and
// flagged as having only interned-string keys (lookups in fixed maps never
// rely on that flag to reject a key, so a table keyed by numbers still works).
#define NX_DEFINE_CONST_MAP(map_name, table_name)                             \
    const nx_map_t map_name = NX_CONST_MAP_INIT(NX_ARRAY_SIZE(table_name), table_name)
#define NX_DEFINE_CONST_DICT(dict_name, table_name)                           \
    const nx_obj_dict_t dict_name = {                                         \
        {&nx_type_dict},                                                      \
        NX_CONST_MAP_INIT(NX_ARRAY_SIZE(table_name), table_name),             \
    }

// ---- Core types and constant objects -----------------------------------------

extern const nx_obj_type_t nx_type_type;
extern const nx_obj_type_t nx_type_object;
extern const nx_obj_type_t nx_type_NoneType;
extern const nx_obj_type_t nx_type_bool;
extern const nx_obj_type_t nx_type_int;
extern const nx_obj_type_t nx_type_str;
extern const nx_obj_type_t nx_type_bytes;
extern const nx_obj_type_t nx_type_bytearray;
extern const nx_obj_type_t nx_type_float;
extern const nx_obj_type_t nx_type_complex;
extern const nx_obj_type_t nx_type_tuple;
extern const nx_obj_type_t nx_type_list;
extern const nx_obj_type_t nx_type_dict;
extern const nx_obj_type_t nx_type_singleton;
extern const nx_obj_type_t nx_type_fun_builtin_0;
extern const nx_obj_type_t nx_type_fun_builtin_1;
extern const nx_obj_type_t nx_type_fun_builtin_2;
extern const nx_obj_type_t nx_type_fun_builtin_3;
extern const nx_obj_type_t nx_type_fun_builtin_var;
extern const nx_obj_type_t nx_type_fun_bc;
extern const nx_obj_type_t nx_type_bound_meth;

// A record for objects known by a name alone. The constants below are compared by address, so a
// copy of one would not be recognised.
typedef struct _nx_obj_singleton_t {
    nx_obj_base_t base;
    qstr name;
} nx_obj_singleton_t;

extern const nx_obj_singleton_t nx_const_ellipsis_obj;
extern const nx_obj_singleton_t nx_const_notimplemented_obj;
#define nx_const_ellipsis (NX_OBJ_FROM_PTR(&nx_const_ellipsis_obj))
#define nx_const_notimplemented (NX_OBJ_FROM_PTR(&nx_const_notimplemented_obj))

// ---- Allocation of objects ---------------------------------------------------

void *nx_obj_malloc_helper(size_t num_bytes, const nx_obj_type_t *type);
void *nx_obj_malloc_with_finaliser_helper(size_t num_bytes, const nx_obj_type_t *type);
// Ties the allocation size to the struct. The fields after the base are left for the caller to
// set.
#define nx_obj_malloc(struct_type, obj_type) ((struct_type *)nx_obj_malloc_helper(sizeof(struct_type), obj_type))
// Sized from the offset of the trailing array plus its items, so three 4-byte items at offset 8
// need 20 bytes. Using sizeof of the struct could count tail padding as well.
#define nx_obj_malloc_var(struct_type, var_field, var_type, var_num, obj_type)                                    \
    ((struct_type *)nx_obj_malloc_helper(nx_size_mul_add(sizeof(var_type), (var_num), offsetof(struct_type, var_field)), \
                                         obj_type))
// For types that need cleanup when collected; it sets the type field in the same way as the plain
// allocator.
#define nx_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)nx_obj_malloc_with_finaliser_helper(sizeof(struct_type), obj_type))
#define nx_obj_malloc_var_with_finaliser(struct_type, var_field, var_type, var_num, obj_type) \
    ((struct_type *)nx_obj_malloc_with_finaliser_helper(                                      \
        nx_size_mul_add(sizeof(var_type), (var_num), offsetof(struct_type, var_field)), obj_type))

// ---- Core operations ---------------------------------------------------------

const nx_obj_type_t *nx_obj_get_type(nx_const_obj_t o_in);
const char *nx_obj_get_type_str(nx_const_obj_t o_in);
qstr nx_obj_get_type_qstr(nx_const_obj_t o_in);

// Safe to call on small ints, qstrs, floats and null, which fail before the record is read.
// NX_OBJ_SENTINEL passes both tests and must be excluded by the caller.
static inline bool nx_obj_is_exact_type(nx_const_obj_t o, const nx_obj_type_t *t) {
    return nx_obj_is_obj(o) && o != NX_OBJ_NULL && ((const nx_obj_base_t *)o)->type == t;
}
bool nx_obj_is_type(nx_const_obj_t o, const nx_obj_type_t *t);
bool nx_obj_is_int(nx_const_obj_t o);
bool nx_obj_is_str(nx_const_obj_t o);
bool nx_obj_is_str_or_bytes(nx_const_obj_t o);
bool nx_obj_is_tuple_compatible(nx_const_obj_t o);
bool nx_obj_is_fun(nx_const_obj_t o);
#define NX_OBJ_IS_METH(o) (nx_obj_is_exact_type((o), &nx_type_bound_meth))
static inline bool nx_obj_is_instance_type(const nx_obj_type_t *t) { return (t->flags & NX_TYPE_FLAG_INSTANCE_TYPE) != 0; }
// The exact complement of nx_obj_is_instance_type, so every type is one or the other.
static inline bool nx_obj_is_native_type(const nx_obj_type_t *t) { return (t->flags & NX_TYPE_FLAG_INSTANCE_TYPE) == 0; }

void nx_obj_print_helper(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind);
void nx_obj_print(nx_obj_t o, nx_print_kind_t kind);
void nx_obj_print_exception(const nx_print_t *print, nx_obj_t exc);
void nx_obj_print_exception_with_limit(const nx_print_t *print, nx_obj_t exc, nx_int_t limit);

bool nx_obj_is_true(nx_obj_t arg);
bool nx_obj_is_callable(nx_obj_t o_in);
nx_obj_t nx_obj_equal_not_equal(nx_binary_op_t op, nx_obj_t o1, nx_obj_t o2);
bool nx_obj_equal(nx_obj_t o1, nx_obj_t o2);

nx_int_t nx_obj_get_int(nx_const_obj_t arg);
nx_int_t nx_obj_get_int_truncated(nx_const_obj_t arg);
bool nx_obj_get_int_maybe(nx_const_obj_t arg, nx_int_t *value);
nx_float_t nx_obj_get_float(nx_obj_t self_in);
bool nx_obj_get_float_maybe(nx_obj_t arg, nx_float_t *value);
void nx_obj_get_complex(nx_obj_t self_in, nx_float_t *real, nx_float_t *imag);
bool nx_obj_get_complex_maybe(nx_obj_t self_in, nx_float_t *real, nx_float_t *imag);
void nx_obj_get_array(nx_obj_t o, size_t *len, nx_obj_t **items);
void nx_obj_get_array_fixed_n(nx_obj_t o, size_t len, nx_obj_t **items);
size_t nx_get_index(const nx_obj_type_t *type, size_t len, nx_obj_t index, bool is_slice);
nx_obj_t nx_obj_id(nx_obj_t o_in);
nx_obj_t nx_obj_len(nx_obj_t o_in);
nx_obj_t nx_obj_len_maybe(nx_obj_t o_in);
nx_obj_t nx_obj_subscr(nx_obj_t base, nx_obj_t index, nx_obj_t val);
nx_obj_t nx_obj_hash(nx_obj_t o_in);  // unary operation HASH: always a small int
bool nx_get_buffer(nx_obj_t obj, nx_buffer_info_t *bufinfo, nx_uint_t flags);
void nx_get_buffer_raise(nx_obj_t obj, nx_buffer_info_t *bufinfo, nx_uint_t flags);

// Generic slot helpers shared by several types.
nx_obj_t nx_generic_unary_op(nx_unary_op_t op, nx_obj_t o_in);
