// The stream layer against scripted streams: partial transfers, EAGAIN,
// errors, text reads that end inside a character; the console objects.
#include <string>
#include <vector>

#include "py/moderrno.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/stream.h"
#include "test_support.h"

namespace {

// One step of a scripted stream: data to deliver (at most max_per_call bytes
// per call) or an error code.
struct Step {
    // Bytes still to be delivered. fake_read erases what it hands out, so a step shrinks as it is
    // read and the script has to be loaded again before it can be replayed.
    std::string data;
    int error;
};

// Carries both the plan for the fake callbacks and the record of what they saw. Tests start a new
// scenario by assigning Script() to the fixture's member, which resets every field without moving
// the object.
struct Script {
    std::vector<Step> steps;
    // Index of the step that the next call looks at. Once it equals steps.size(), reads return 0
    // and writes are accepted without error.
    size_t next = 0;
    // The default is larger than the data of any script here, so a whole step goes out in one call
    // unless a test lowers this limit.
    size_t max_per_call = 1000;
    size_t calls = 0;
    std::string written;
};

// The fake stream objects are constants without state of their own, so the callbacks reach the
// current script through this pointer. It is set in SetUp and must be set before a stream is used.
Script *g_script;

typedef struct {
    nx_obj_base_t base;
} fake_stream_t;

// Serves one read from the current step: either its error or a prefix of its data. The step index
// moves on when the step is used up, so an error between two data steps interrupts the stream
// without ending it.
size_t fake_read(nx_obj_t, void *buf, size_t size, int *errcode) {
    Script *s = g_script;
    s->calls++;
    // Steps with neither data nor error are passed over here. Returning 0 for one of them would
    // look like the end of the stream in the middle of the script.
    while (s->next < s->steps.size() && s->steps[s->next].error == 0 && s->steps[s->next].data.empty()) {
        s->next++;
    }
    // Zero bytes without an error code means end of stream, and further calls keep giving the same
    // answer.
    if (s->next >= s->steps.size()) {
        return 0;
    }
    Step &st = s->steps[s->next];
    if (st.error != 0) {
        *errcode = st.error;
        // Moving on before the return delivers each error once. With "ab", NX_EAGAIN, "cd" the
        // call after the error finds "cd".
        s->next++;
        return NX_STREAM_ERROR;
    }
    // With 6 bytes asked for, "abcdef" in the step and a limit of 2, three calls deliver "ab",
    // "cd" and "ef".
    size_t n = std::min({size, st.data.size(), s->max_per_call});
    memcpy(buf, st.data.data(), n);
    st.data.erase(0, n);
    if (st.data.empty()) {
        s->next++;
    }
    return n;
}

// Looks at the script for errors alone. A current step that holds data is neither consumed nor
// passed, so writes then succeed up to max_per_call bytes each.
size_t fake_write(nx_obj_t, const void *buf, size_t size, int *errcode) {
    Script *s = g_script;
    s->calls++;
    if (s->next < s->steps.size() && s->steps[s->next].error != 0) {
        *errcode = s->steps[s->next++].error;
        return NX_STREAM_ERROR;
    }
    size_t n = std::min(size, s->max_per_call);
    s->written.append((const char *)buf, n);
    return n;
}

// Every seek reports position 1234, whatever offset was asked for, so a test can tell that the
// result came from the stream and not from the argument. Any other request, flush included, fails
// with NX_EIO.
size_t fake_ioctl(nx_obj_t, size_t request, uintptr_t arg, int *errcode) {
    if (request == NX_STREAM_SEEK) {
        ((nx_stream_seek_t *)arg)->offset = 1234;
        return 0;
    }
    *errcode = NX_EIO;
    return NX_STREAM_ERROR;
}

// The binary and text protocols share their functions and differ in one flag. With it set, reads
// give str and count characters instead of bytes.
const nx_stream_p_t fake_bin_p = {0, fake_read, fake_write, fake_ioctl, false, false, false, false};
const nx_stream_p_t fake_text_p = {0, fake_read, fake_write, fake_ioctl, true, false, false, false};
// Write and ioctl are absent, so requests for these operations have to be refused before a null
// function is called.
const nx_stream_p_t fake_read_only_p = {0, fake_read, NULL, NULL, false, false, false, false};
// Has working functions but 7 where the others have 0 as the first field, so a lookup must reject
// it by that field and not by a missing function.
const nx_stream_p_t other_protocol_p = {7, fake_read, fake_write, fake_ioctl, false, false, false, false};

// Shared by the three stream types. A method such as write is therefore found on the read-only
// type as well, and its failure has to come from the stream layer, not from the attribute lookup.
const nx_rom_map_elem_t fake_locals_table[] = {
    {NX_ROM_QSTR(NX_QSTR_read), NX_ROM_PTR(&nx_stream_read_obj)},
    {NX_ROM_QSTR(NX_QSTR_readinto), NX_ROM_PTR(&nx_stream_readinto_obj)},
    {NX_ROM_QSTR(NX_QSTR_readline), NX_ROM_PTR(&nx_stream_unbuffered_readline_obj)},
    {NX_ROM_QSTR(NX_QSTR_readlines), NX_ROM_PTR(&nx_stream_unbuffered_readlines_obj)},
    {NX_ROM_QSTR(NX_QSTR_write), NX_ROM_PTR(&nx_stream_write_obj)},
    {NX_ROM_QSTR(NX_QSTR_seek), NX_ROM_PTR(&nx_stream_seek_obj)},
    {NX_ROM_QSTR(NX_QSTR_tell), NX_ROM_PTR(&nx_stream_tell_obj)},
    {NX_ROM_QSTR(NX_QSTR_flush), NX_ROM_PTR(&nx_stream_flush_obj)},
};
NX_DEFINE_CONST_DICT(fake_locals, fake_locals_table);

// The iterator flag lets nx_getiter and nx_iternext take lines straight from the stream, which the
// iteration test relies on.
NX_DEFINE_CONST_OBJ_TYPE(fake_bin_type, NX_QSTR_BytesIO, NX_TYPE_FLAG_ITER_IS_STREAM, protocol, &fake_bin_p,
                         locals_dict, &fake_locals);
NX_DEFINE_CONST_OBJ_TYPE(fake_text_type, NX_QSTR_StringIO, NX_TYPE_FLAG_ITER_IS_STREAM, protocol, &fake_text_p,
                         locals_dict, &fake_locals);
NX_DEFINE_CONST_OBJ_TYPE(fake_ro_type, NX_QSTR_BytesIO, NX_TYPE_FLAG_ITER_IS_STREAM, protocol, &fake_read_only_p,
                         locals_dict, &fake_locals);
NX_DEFINE_CONST_OBJ_TYPE(other_type, NX_QSTR_BytesIO, NX_TYPE_FLAG_NONE, protocol, &other_protocol_p);

// These objects are static constants outside the collected heap, so they stay valid while each
// test builds and drops its own heap.
const fake_stream_t fake_bin = {{&fake_bin_type}};
const fake_stream_t fake_text = {{&fake_text_type}};
const fake_stream_t fake_ro = {{&fake_ro_type}};
const fake_stream_t other = {{&other_type}};

nx_obj_t BIN() { return NX_OBJ_FROM_PTR(&fake_bin); }
nx_obj_t TEXT() { return NX_OBJ_FROM_PTR(&fake_text); }
nx_obj_t I(nx_int_t v) { return NX_OBJ_NEW_SMALL_INT(v); }
// The length comes from strlen, so the bytes end before the first NUL. The object is allocated on
// the test heap and needs SetUp to have run.
nx_obj_t B(const char *s) { return nx_obj_new_bytes((const uint8_t *)s, strlen(s)); }

// Pairs a fresh heap with a fresh script. The heap comes up before the script is published, and
// TearDown undoes the two in reverse order.
class StreamTest : public NxHeapTest {
protected:
    Script script;
    void SetUp() override {
        NxHeapTest::SetUp();
        g_script = &script;
    }
    void TearDown() override {
        g_script = nullptr;
        NxHeapTest::TearDown();
    }
    std::string repr(nx_obj_t o) { return nx_test_print(o, PRINT_REPR); }
};

TEST_F(StreamTest, ProtocolLookupChecksNameAndFunctions) {
    // Plain lookup signals a mismatch with null, while the raising variant turns the same mismatch
    // into OSError. A small integer has no stream protocol and must give null as well.
    EXPECT_EQ(nx_get_stream(BIN()), &fake_bin_p);
    EXPECT_EQ(nx_get_stream(NX_OBJ_FROM_PTR(&other)), nullptr);
    EXPECT_EQ(nx_get_stream(I(3)), nullptr);
    EXPECT_EQ(nx_test_exc_of([] { nx_get_stream_raise(NX_OBJ_FROM_PTR(&other), NX_STREAM_OP_READ); }),
              "OSError: stream operation not supported");
    nx_obj_t ro = NX_OBJ_FROM_PTR(&fake_ro);
    EXPECT_EQ(nx_get_stream_raise(ro, NX_STREAM_OP_READ), &fake_read_only_p);
    // The operations are combined as bits, and all of them must be present: read together with
    // write is refused although read alone was accepted above.
    for (int ops : {NX_STREAM_OP_WRITE, NX_STREAM_OP_IOCTL, NX_STREAM_OP_READ | NX_STREAM_OP_WRITE}) {
        EXPECT_EQ(nx_test_exc_of([&] { nx_get_stream_raise(ro, ops); }), "OSError: stream operation not supported");
    }
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(ro, "write", {B("x")}); }),
              "OSError: stream operation not supported");
}

// Runs the transfer loop directly, without method calls, to pin down how the byte count and the
// error code combine. EAGAIN is dropped once some bytes have moved, whereas any other error is
// reported next to the partial count.
TEST_F(StreamTest, TransferLoopAndPartialEagain) {
    struct Case {
        std::vector<Step> steps;
        size_t max_per_call;
        // NX_STREAM_RW_ONCE ends the loop after one successful call, so the same script gives 2
        // bytes instead of 6.
        uint8_t flags;
        size_t want_done;
        int want_err;
        std::string want_data;
    } cases[] = {
        {{{"abcdef", 0}}, 2, NX_STREAM_RW_READ, 6, 0, "abcdef"},
        {{{"abcdef", 0}}, 2, NX_STREAM_RW_READ | NX_STREAM_RW_ONCE, 2, 0, "ab"},
        {{{"abc", 0}}, 1000, NX_STREAM_RW_READ, 3, 0, "abc"},                       // end of stream
        {{{"ab", 0}, {"", NX_EAGAIN}}, 1000, NX_STREAM_RW_READ, 2, 0, "ab"},        // partial: not an error
        {{{"", NX_EAGAIN}}, 1000, NX_STREAM_RW_READ, 0, NX_EAGAIN, ""},             // nothing: EAGAIN kept
        {{{"ab", 0}, {"", NX_EIO}}, 1000, NX_STREAM_RW_READ, 2, NX_EIO, "ab"},      // other errors kept
    };
    for (const Case &c : cases) {
        script = Script();
        script.steps = c.steps;
        script.max_per_call = c.max_per_call;
        // The transfer asks for 6 bytes. In the "abc" case the first call gives 3 and the second
        // gives 0, so the loop ends with done 3 and no error.
        char buf[8] = {};
        // Starting from a value that no case expects proves that the function stores 0 on success.
        int err = -1;
        size_t done = nx_stream_rw(BIN(), buf, 6, &err, c.flags);
        EXPECT_EQ(done, c.want_done);
        EXPECT_EQ(err, c.want_err);
        EXPECT_EQ(std::string(buf, done), c.want_data);
    }
    // Writing in pieces.
    script = Script();
    script.max_per_call = 3;
    EXPECT_EQ(nx_stream_write(BIN(), "0123456789", 10, NX_STREAM_RW_WRITE), I(10));
    EXPECT_EQ(script.written, "0123456789");
    // Ten bytes at no more than 3 per call go out as 3, 3, 3 and 1.
    EXPECT_EQ(script.calls, 4u);
    script = Script();
    // With nothing written, EAGAIN becomes None at this level and not an exception. The ENOSPC
    // case below must raise, with the error number as the exception's value.
    script.steps = {{"", NX_EAGAIN}};
    EXPECT_EQ(nx_stream_write(BIN(), "x", 1, NX_STREAM_RW_WRITE), nx_const_none);
    script = Script();
    script.steps = {{"", NX_ENOSPC}};
    nx_obj_t exc = nx_test_catch_call([] { nx_stream_write(BIN(), "x", 1, NX_STREAM_RW_WRITE); });
    ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_OSError));
    EXPECT_EQ(repr(nx_obj_exception_get_value(exc)), "28");
}

// Checks the same rules one level up, where a count and an error code have to become a bytes
// object, None or an exception.
TEST_F(StreamTest, ReadMethodsWithEagainAndErrors) {
    // A stream that has nothing at the moment gives None.
    for (const char *method : {"read", "readline"}) {
        script = Script();
        script.steps = {{"", NX_EAGAIN}};
        EXPECT_EQ(nx_test_call_method(BIN(), method, {}), nx_const_none) << method;
    }
    script = Script();
    script.steps = {{"", NX_EAGAIN}};
    EXPECT_EQ(nx_test_call_method(BIN(), "read", {I(4)}), nx_const_none);
    // Something read before EAGAIN is returned.
    script = Script();
    // The first read collects "ab", meets EAGAIN and returns what it has. That uses up the error
    // step, so the second read starts at "cd".
    script.steps = {{"ab", 0}, {"", NX_EAGAIN}, {"cd", 0}};
    EXPECT_EQ(repr(nx_test_call_method(BIN(), "read", {})), "b'ab'");
    EXPECT_EQ(repr(nx_test_call_method(BIN(), "read", {})), "b'cd'");
    script = Script();
    // A line cut short by EAGAIN comes back without its newline. The rest is not joined to it
    // later: the next readline gives just the part after the gap.
    script.steps = {{"ab", 0}, {"", NX_EAGAIN}, {"c\n", 0}};
    EXPECT_EQ(repr(nx_test_call_method(BIN(), "readline", {})), "b'ab'");
    EXPECT_EQ(repr(nx_test_call_method(BIN(), "readline", {})), "b'c\\n'");
    // Other errors raise OSError with their number.
    for (const char *method : {"read", "readline"}) {
        script = Script();
        // The "x" that arrived before the error is not returned; unlike EAGAIN, this error wins
        // over partial data.
        script.steps = {{"x", 0}, {"", NX_EIO}};
        nx_obj_t exc = nx_test_catch_call([&] { nx_test_call_method(BIN(), method, {}); });
        ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_OSError)) << method;
        EXPECT_EQ(repr(nx_obj_exception_get_value(exc)), "5");
    }
    // readall grows past 256 bytes in steps, even from a stream that fills
    // exactly what it is asked for.
    script = Script();
    script.steps = {{std::string(600, 'z'), 0}};
    size_t len;
    nx_obj_str_get_data(nx_test_call_method(BIN(), "read", {I(-1)}), &len);
    EXPECT_EQ(len, 600u);
    script = Script();
    // Here the data ends exactly at 256 bytes, where a growing buffer could lose or add bytes.
    script.steps = {{std::string(256, 'q'), 0}};
    nx_obj_str_get_data(nx_test_call_method(BIN(), "read", {}), &len);
    EXPECT_EQ(len, 256u);
    script = Script();
    // EAGAIN after two complete lines ends the list instead of raising or adding an empty entry.
    script.steps = {{"l1\nl2\n", 0}, {"", NX_EAGAIN}};
    EXPECT_EQ(repr(nx_test_call_method(BIN(), "readlines", {})), "[b'l1\\n', b'l2\\n']");
}

TEST_F(StreamTest, TextReadCountsCharactersAcrossPieces) {
    // The stream hands out one byte per call: read(n) must still stop
    // exactly after n complete characters.
    const char *text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // a é € 😀 z
    // The wanted text is the repr, quotes included. Asking for 9 characters when 5 exist stops at
    // the end of the stream.
    struct Case {
        int n;
        const char *want;
    } cases[] = {{1, "'a'"}, {2, "'a\xc3\xa9'"}, {3, "'a\xc3\xa9\xe2\x82\xac'"},
                 {4, "'a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80'"}, {9, "'a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z'"},
                 {0, "''"}};
    for (size_t per_call : {1u, 2u, 1000u}) {
        for (const Case &c : cases) {
            script = Script();
            script.steps = {{text, 0}};
            script.max_per_call = per_call;
            EXPECT_EQ(repr(nx_test_call_method(TEXT(), "read", {I(c.n)})), c.want) << c.n << " " << per_call;
            // Nothing beyond the characters asked for was taken from the stream.
            std::string rest;
            // At 32 bytes the buffer exceeds the 11 bytes of text, so one transfer drains whatever
            // the read left behind.
            char buf[32];
            int err;
            size_t n = nx_stream_rw(TEXT(), buf, sizeof(buf), &err, NX_STREAM_RW_READ);
            rest.assign(buf, n);
            // Taking 2 off the repr length removes the quotes and leaves the bytes that should be
            // gone. For n = 3 that is 6, and 5 of the 11 bytes must remain.
            EXPECT_EQ(strlen(text) - rest.size(), strlen(c.want) - 2) << c.n << " " << per_call;
        }
    }
    // readline(size) counts characters too.
    script = Script();
    // Two characters of 2 bytes each and a newline. A size of 1 takes the first character whole,
    // and the negative size then means no limit, so the rest of the line follows.
    script.steps = {{"\xc3\xa9\xc3\xa9\n", 0}};
    script.max_per_call = 1;
    EXPECT_EQ(repr(nx_test_call_method(TEXT(), "readline", {I(1)})), "'\xc3\xa9'");
    EXPECT_EQ(repr(nx_test_call_method(TEXT(), "readline", {I(-5)})), "'\xc3\xa9\\n'");
    // Invalid UTF-8 from a text stream is refused.
    script = Script();
    script.steps = {{"\xff\xfe", 0}};
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(TEXT(), "read", {}); }), "UnicodeError: ");
}

TEST_F(StreamTest, SeekTellFlushAndIteration) {
    EXPECT_EQ(nx_test_call_method(BIN(), "seek", {I(5)}), I(1234));
    EXPECT_EQ(nx_test_call_method(BIN(), "tell", {}), I(1234));
    // fake_ioctl would accept any seek, so error 22 shows that a negative offset is refused before
    // the stream is asked.
    nx_obj_t exc = nx_test_catch_call([] { nx_test_call_method(BIN(), "seek", {I(-1)}); });
    ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_OSError));
    EXPECT_EQ(repr(nx_obj_exception_get_value(exc)), "22");
    // Flush goes through ioctl, where the fake answers NX_EIO, and the number 5 must reach the
    // exception unchanged.
    exc = nx_test_catch_call([] { nx_test_call_method(BIN(), "flush", {}); });
    ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_OSError));
    EXPECT_EQ(repr(nx_obj_exception_get_value(exc)), "5");
    script = Script();
    script.steps = {{"x\ny", 0}};
    nx_obj_t it = nx_getiter(BIN(), NULL);
    EXPECT_EQ(repr(nx_iternext(it)), "b'x\\n'");
    // The last line has no newline and is still delivered; the stop value comes on the call after
    // it.
    EXPECT_EQ(repr(nx_iternext(it)), "b'y'");
    EXPECT_EQ(nx_iternext(it), NX_OBJ_STOP_ITERATION);
    // A stream with nothing at the moment ends the iteration too.
    script = Script();
    script.steps = {{"", NX_EAGAIN}};
    EXPECT_EQ(nx_iternext(it), NX_OBJ_STOP_ITERATION);
}

TEST_F(StreamTest, PrintSinkAdaptor) {
    script = Script();
    // A piece longer than 2 bytes arrives whole only if the adaptor repeats the write for the
    // remainder.
    script.max_per_call = 2;
    nx_print_t print = {NX_OBJ_TO_PTR(BIN()), nx_stream_write_adaptor};
    nx_printf(&print, "%d-%s", 42, "abc");
    EXPECT_EQ(script.written, "42-abc");
}

// ---- The console objects --------------------------------------------------------------

std::string g_stdin;
// Console input source that takes bytes from the front of g_stdin and returns -1 when none are
// left.
int fake_stdin(void) {
    if (g_stdin.empty()) {
        return -1;
    }
    // The cast keeps bytes from 0x80 upwards positive, so none of them can be mistaken for the -1
    // that means no input.
    int c = (uint8_t)g_stdin[0];
    g_stdin.erase(0, 1);
    return c;
}
bool fake_stdin_any(void) {
    return !g_stdin.empty();
}

TEST_F(StreamTest, ConsoleObjects) {
    nx_obj_t out = NX_OBJ_FROM_PTR(&nx_sys_stdout_obj);
    nx_obj_t err = NX_OBJ_FROM_PTR(&nx_sys_stderr_obj);
    nx_obj_t in = NX_OBJ_FROM_PTR(&nx_sys_stdin_obj);
    nx_test_console_capture_start();
    nx_obj_t n = nx_test_call_method(out, "write", {NX_OBJ_NEW_QSTR(qstr_from_str("x\n"))});
    nx_test_call_method(err, "write", {B("e\r\n")});
    std::string got = nx_test_console_capture_stop();
    EXPECT_EQ(n, I(2));
    EXPECT_EQ(got, "x\r\ne\r\n");
    EXPECT_EQ(nx_test_print(out), "<io.TextIOWrapper 1>");
    EXPECT_EQ(nx_test_print(in), "<io.TextIOWrapper 0>");
    for (nx_obj_t o : {in}) {
        nx_obj_t exc = nx_test_catch_call([&] { nx_test_call_method(o, "write", {B("x")}); });
        ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_OSError));
        EXPECT_EQ(repr(nx_obj_exception_get_value(exc)), "1");
    }
    nx_obj_t exc = nx_test_catch_call([&] { nx_test_call_method(out, "read", {I(1)}); });
    ASSERT_TRUE(nx_test_exc_is(exc, &nx_type_OSError));
    EXPECT_EQ(repr(nx_obj_exception_get_value(exc)), "1");

    // Input: carriage returns arrive as newlines; poll reports waiting input.
    nx_test_platform.stdin_rx_chr = fake_stdin;
    nx_test_platform.stdin_any = fake_stdin_any;
    g_stdin = "ab\rcd\nrest";
    const nx_stream_p_t *p = nx_get_stream(in);
    int errcode;
    EXPECT_EQ(p->ioctl(in, NX_STREAM_POLL, NX_STREAM_POLL_RD | NX_STREAM_POLL_WR, &errcode), (size_t)NX_STREAM_POLL_RD);
    EXPECT_EQ(repr(nx_test_call_method(in, "readline", {})), "'ab\\n'");
    EXPECT_EQ(repr(nx_test_call_method(in, "read", {I(2)})), "'cd'");
    EXPECT_EQ(repr(nx_test_call_method(in, "readlines", {})), "['\\n', 'rest']");
    EXPECT_EQ(p->ioctl(in, NX_STREAM_POLL, NX_STREAM_POLL_RD, &errcode), 0u);
    EXPECT_EQ(p->ioctl(in, NX_STREAM_SEEK, 0, &errcode), NX_STREAM_ERROR);
    EXPECT_EQ(errcode, NX_EINVAL);
    EXPECT_EQ(nx_test_call_method(out, "close", {}), out);
    EXPECT_EQ(nx_test_call_method(out, "flush", {}), nx_const_none);
}

}  // namespace

namespace {

// Needs the heap alone, since these objects hold their own data and use no script.
class StringIOTest : public NxHeapTest {};

// Compares buffer addresses inside the object to see when bytes are shared and when they are
// copied, which results alone would not reveal.
TEST_F(StringIOTest, SharesConstructorDataUntilTheFirstWrite) {
    nx_obj_t data = nx_obj_new_bytes((const uint8_t *)"abcdef", 6);
    nx_obj_t s = nx_test_call_type(&nx_type_bytesio, {data});
    nx_obj_stringio_t *o = (nx_obj_stringio_t *)NX_OBJ_TO_PTR(s);
    size_t len;
    const char *bytes = nx_obj_str_get_data(data, &len);
    EXPECT_EQ(o->vstr->buf, bytes);
    EXPECT_EQ(o->ref_obj, data);
    EXPECT_EQ(nx_test_print(nx_test_call_method(s, "read", {NX_OBJ_NEW_SMALL_INT(2)}), PRINT_REPR), "b'ab'");
    EXPECT_EQ(o->vstr->buf, bytes);  // reading keeps sharing
    // The read left the position at 2, so the two new bytes replace "cd" and give "abXYef". The
    // constructor's bytes object must keep "abcdef", because bytes are immutable and others may
    // hold it.
    nx_test_call_method(s, "write", {nx_obj_new_bytes((const uint8_t *)"XY", 2)});
    EXPECT_NE(o->vstr->buf, bytes);
    EXPECT_EQ(o->ref_obj, NX_OBJ_NULL);
    EXPECT_EQ(std::string(bytes, 6), "abcdef");
    EXPECT_EQ(nx_test_print(nx_test_call_method(s, "getvalue", {}), PRINT_REPR), "b'abXYef'");
    // A bytearray's bytes are copied at once.
    nx_obj_t ba = nx_test_call_type(&nx_type_bytearray, {data});
    nx_obj_t s2 = nx_test_call_type(&nx_type_bytesio, {ba});
    nx_buffer_info_t bi;
    nx_get_buffer(ba, &bi, NX_BUFFER_READ);
    // A bytearray can change later, so sharing its storage would let those changes show through in
    // the stream.
    EXPECT_NE(((nx_obj_stringio_t *)NX_OBJ_TO_PTR(s2))->vstr->buf, bi.buf);
    EXPECT_EQ(((nx_obj_stringio_t *)NX_OBJ_TO_PTR(s2))->ref_obj, NX_OBJ_NULL);
    // An integer gives an empty buffer with that much room.
    nx_obj_t s3 = nx_test_call_type(&nx_type_stringio, {NX_OBJ_NEW_SMALL_INT(100)});
    EXPECT_GE(((nx_obj_stringio_t *)NX_OBJ_TO_PTR(s3))->vstr->alloc, 100u);
    EXPECT_EQ(((nx_obj_stringio_t *)NX_OBJ_TO_PTR(s3))->vstr->len, 0u);
    // Just the exception type is compared, which leaves the wording of the message open.
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_type(&nx_type_stringio, {data, data}); }).substr(0, 10), "TypeError:");
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_type(&nx_type_stringio, {nx_const_none}); }),
              "TypeError: object with buffer protocol required");
    char addr[32];
    // The printed form contains the object's address, so the expected text has to be built at run
    // time.
    snprintf(addr, sizeof(addr), "<io.StringIO 0x%x>", (unsigned)(uintptr_t)s3);
    EXPECT_EQ(nx_test_print(s3, PRINT_REPR), addr);
}

}  // namespace
