// The enumeration helper: members found by value in table order, printed as
// module.Class.MEMBER or module.Outer.Class.MEMBER, and classes without
// a constructor.
#include "py/runtime.h"
#include "shared-bindings/util/kv_enum.h"
#include "test_support.h"

extern const nx_obj_type_t test_enum_type;
extern const nx_obj_type_t test_enum_nested_type;

// UP and DOWN share a value: the first in the table is the one found.
KV_ENUM_MEMBER(test_enum_up_obj, test_enum_type, 1, NX_QSTR_UP);
KV_ENUM_MEMBER(test_enum_down_obj, test_enum_type, 1, NX_QSTR_DOWN);
KV_ENUM_MEMBER(test_enum_normal_obj, test_enum_type, -7, NX_QSTR_NORMAL);

static const nx_rom_map_elem_t test_enum_table[] = {
    KV_ENUM_ENTRY(NX_QSTR_UP, test_enum_up_obj),
    {NX_ROM_QSTR(NX_QSTR_value), NX_ROM_INT(1)},  // not a member: never found
    KV_ENUM_ENTRY(NX_QSTR_DOWN, test_enum_down_obj),
    KV_ENUM_ENTRY(NX_QSTR_NORMAL, test_enum_normal_obj),
};
KV_ENUM_TYPE(test_enum_type, NX_QSTR_microcontroller, NX_QSTR_RunMode, test_enum_table);

KV_ENUM_MEMBER(test_enum_even_obj, test_enum_nested_type, 1, NX_QSTR_UP);
static const nx_rom_map_elem_t test_enum_nested_table[] = {
    KV_ENUM_ENTRY(NX_QSTR_UP, test_enum_even_obj),
};
static void test_enum_nested_print(const nx_print_t *print, nx_obj_t self, nx_print_kind_t kind) {
    kv_enum_obj_print_helper_nested(NX_QSTR_board, NX_QSTR_Pin, print, self, kind);
}
static NX_DEFINE_CONST_DICT(test_enum_nested_dict, test_enum_nested_table);
NX_DEFINE_CONST_OBJ_TYPE(test_enum_nested_type, NX_QSTR_Pull, NX_TYPE_FLAG_NONE, print, test_enum_nested_print,
                         locals_dict, &test_enum_nested_dict);

namespace {

class KvEnumTest : public NxHeapTest {};

TEST_F(KvEnumTest, FindTakesTheFirstMemberInTableOrder) {
    struct {
        int value;
        nx_obj_t want;
    } cases[] = {
        {1, NX_OBJ_FROM_PTR(&test_enum_up_obj)},
        {-7, NX_OBJ_FROM_PTR(&test_enum_normal_obj)},
        {0, nx_const_none},
        {2, nx_const_none},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kv_enum_find(&test_enum_type, c.value), c.want) << c.value;
    }
    // a type without a table has no members
    EXPECT_EQ(kv_enum_find(&nx_type_int, 1), nx_const_none);
}

TEST_F(KvEnumTest, MembersPrintWithModuleAndClass) {
    EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(&test_enum_up_obj)), "microcontroller.RunMode.UP");
    EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(&test_enum_normal_obj), PRINT_REPR), "microcontroller.RunMode.NORMAL");
    EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(&test_enum_even_obj)), "board.Pin.Pull.UP");
}

TEST_F(KvEnumTest, ValueChecksTheClass) {
    EXPECT_EQ(kv_enum_value(NX_OBJ_FROM_PTR(&test_enum_normal_obj), &test_enum_type, NX_QSTR_value), -7);
    EXPECT_EQ(nx_test_exc_of([] { kv_enum_value(NX_OBJ_FROM_PTR(&test_enum_even_obj), &test_enum_type, NX_QSTR_pull); }),
              "TypeError: pull must be of type RunMode, not Pull");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&test_enum_type, {}); }),
              "TypeError: can't create 'RunMode' instances");
}

}  // namespace
