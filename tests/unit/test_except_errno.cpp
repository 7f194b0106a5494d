// Error numbers: names, the errorcode table and the texts OSError prints.
#include <string>

#include "py/moderrno.h"
#include "test_support.h"

namespace {

// One expected row. The first test walks these rows by index beside the errorcode table, the last
// one checks the printed text of each.
struct ErrnoCase {
    int number;
    const char *name;
    const char *text;  // NULL: printed by name
};

// In the order of the errno module.
const ErrnoCase kErrnos[] = {
    {1, "EPERM", "Operation not permitted"},
    {2, "ENOENT", "No such file/directory"},
    {5, "EIO", "Input/output error"},
    {9, "EBADF", nullptr},
    {11, "EAGAIN", nullptr},
    {12, "ENOMEM", nullptr},
    {13, "EACCES", "Permission denied"},
    {16, "EBUSY", nullptr},
    {17, "EEXIST", "File exists"},
    {19, "ENODEV", "No such device"},
    {21, "EISDIR", nullptr},
    {22, "EINVAL", "Invalid argument"},
    {28, "ENOSPC", "No space left on device"},
    {30, "EROFS", "Read-only filesystem"},
    {95, "EOPNOTSUPP", nullptr},
    {112, "EADDRINUSE", nullptr},
    {113, "ECONNABORTED", nullptr},
    {104, "ECONNRESET", nullptr},
    {105, "ENOBUFS", nullptr},
    {128, "ENOTCONN", nullptr},
    {116, "ETIMEDOUT", nullptr},
    {111, "ECONNREFUSED", nullptr},
    {118, "EHOSTUNREACH", nullptr},
    {120, "EALREADY", nullptr},
    {119, "EINPROGRESS", nullptr},
};

class ExceptErrnoTest : public NxHeapTest {};

TEST_F(ExceptErrnoTest, NamesAndTableOrder) {
    // The loop indexes both arrays with the same i, so a length mismatch has to end the test here,
    // before either is read past its end.
    ASSERT_EQ(NX_ARRAY_SIZE(nx_errno_errorcode_table), NX_ARRAY_SIZE(kErrnos));
    for (size_t i = 0; i < NX_ARRAY_SIZE(kErrnos); i++) {
        const ErrnoCase &c = kErrnos[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nx_errno_errorcode_table[i].key, NX_OBJ_NEW_SMALL_INT(c.number));
        EXPECT_STREQ(qstr_str(NX_OBJ_QSTR_VALUE(nx_errno_errorcode_table[i].value)), c.name);
        qstr q = nx_errno_to_str(NX_OBJ_NEW_SMALL_INT(c.number));
        // Zero is the result for a number without a name, so the test stops before turning it into
        // a string.
        ASSERT_NE(q, 0u);
        EXPECT_STREQ(qstr_str(q), c.name);
        // The errorcode dict answers the same.
        nx_map_elem_t *e = nx_map_lookup((nx_map_t *)&nx_errno_errorcode_dict.map, NX_OBJ_NEW_SMALL_INT(c.number),
                                         NX_MAP_LOOKUP);
        // Fatal, because the next line reads through the pointer.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, NX_OBJ_NEW_QSTR(q));
    }
    // The constants are compared with literal numbers, independently of the table.
    EXPECT_EQ(NX_EPERM, 1);
    EXPECT_EQ(NX_EAGAIN, 11);
    EXPECT_EQ(NX_ENOTCONN, 128);
    EXPECT_EQ(NX_EINPROGRESS, 119);
}

TEST_F(ExceptErrnoTest, UnknownNumbersHaveNoName) {
    // Near misses for a valid number: 1 + 256 is 257, which would pass for EPERM if the value were
    // cut to 8 bits; the name EPERM as a string and True must not be taken for 1 either.
    nx_obj_t values[] = {NX_OBJ_NEW_SMALL_INT(0), NX_OBJ_NEW_SMALL_INT(3), NX_OBJ_NEW_SMALL_INT(-1),
                         NX_OBJ_NEW_SMALL_INT(999), NX_OBJ_NEW_SMALL_INT(1 + 256), nx_const_none,
                         NX_OBJ_NEW_QSTR(NX_QSTR_EPERM), nx_const_true};
    char buf[50];
    for (nx_obj_t v : values) {
        EXPECT_EQ(nx_errno_to_str(v), 0u);
        EXPECT_EQ(nx_common_errno_to_str(v, buf, sizeof(buf)), nullptr);
    }
}

TEST_F(ExceptErrnoTest, TextsAndTheirFallbackToTheName) {
    for (const ErrnoCase &c : kErrnos) {
        SCOPED_TRACE(c.name);
        char buf[50];
        memset(buf, 'z', sizeof(buf));
        const char *text = nx_common_errno_to_str(NX_OBJ_NEW_SMALL_INT(c.number), buf, sizeof(buf));
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text != nullptr ? c.text : c.name);
        // Numbers printed by name have no text to fit in a buffer, so the size checks below do not
        // apply.
        if (c.text == nullptr) {
            continue;
        }
        // Comparing pointers shows that the text was written into the caller's buffer.
        EXPECT_EQ(text, buf);
        // The buffer must hold the text and its terminator; one byte less
        // gives the name, and nothing is written past the given length.
        size_t need = strlen(c.text) + 1;
        char exact[50];
        memset(exact, 'z', sizeof(exact));
        EXPECT_STREQ(nx_common_errno_to_str(NX_OBJ_NEW_SMALL_INT(c.number), exact, need), c.text);
        // For EIO the text has 18 characters, so need is 19: the terminator lands in exact[18] and
        // exact[19] keeps its fill.
        EXPECT_EQ(exact[need], 'z');
        char small[50];
        memset(small, 'z', sizeof(small));
        EXPECT_STREQ(nx_common_errno_to_str(NX_OBJ_NEW_SMALL_INT(c.number), small, need - 1), c.name);
        // The fill survives even in the first byte, so a text that does not fit is not written in
        // part.
        EXPECT_EQ(small[0], 'z');
        // Without a buffer the name must still come back.
        EXPECT_STREQ(nx_common_errno_to_str(NX_OBJ_NEW_SMALL_INT(c.number), NULL, 0), c.name);
    }
}

}  // namespace
