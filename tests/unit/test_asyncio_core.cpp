// _asyncio's shared context: named by Task(coro, context), kept alive by
// the state record, and gone when a new instance starts.

#include "py/nxstate.h"
#include "source_support.h"

namespace {

class AsyncioContext : public NxSourceTest {};

const char *const kMakeContext =
    "import _asyncio, gc\n"
    "def make():\n"
    "    ctx = {'cur_task': None, '_task_queue': _asyncio.TaskQueue(), 'CancelledError': KeyError}\n"
    "    t = _asyncio.Task(None, ctx)\n"
    "    ctx['cur_task'] = _asyncio.Task(None)\n"
    "    return t\n"
    "t = make()\n";

TEST_F(AsyncioContext, KeptAliveByTheStateRecordAlone) {
    ASSERT_EQ(run(kMakeContext), "");
    EXPECT_NE(NX_STATE_VM(nx_asyncio_context), NX_OBJ_NULL);
    // Only the state record refers to the dict now; it must survive.
    ASSERT_EQ(run("for i in range(200):\n    x = [i] * 50\ngc.collect()\n"), "");
    EXPECT_EQ(eval("t.cancel()"), "True");
    EXPECT_EQ(eval("t.data is KeyError"), "True");
}

TEST_F(AsyncioContext, ANewInstanceStartsWithout) {
    ASSERT_EQ(run(kMakeContext), "");
    ASSERT_NE(NX_STATE_VM(nx_asyncio_context), NX_OBJ_NULL);
    nx_test_vm_deinit();
    nx_test_vm_init(heap_bytes());
    EXPECT_EQ(NX_STATE_VM(nx_asyncio_context), NX_OBJ_NULL);
    EXPECT_EQ(run("import _asyncio\nt = _asyncio.Task(None)\n"), "");
    EXPECT_EQ(eval("t.cancel()"), "RuntimeError: no asyncio context");
    EXPECT_EQ(eval("next(iter(t))"), "RuntimeError: no asyncio context");
}

TEST_F(AsyncioContext, BadContextsAreRefused) {
    struct {
        const char *expr;
        const char *want;
    } cases[] = {
        {"_asyncio.Task(None, 5)", "TypeError: context must be a dict"},
        {"_asyncio.Task()", "TypeError: function missing 1 required positional arguments"},
        {"_asyncio.Task(None, {}).cancel()", "RuntimeError: asyncio context has no 'cur_task'"},
        {"_asyncio.Task(None, {'cur_task': None}).cancel()", "RuntimeError: asyncio context has no 'CancelledError'"},
    };
    ASSERT_EQ(run("import _asyncio\n"), "");
    for (auto &c : cases) {
        EXPECT_EQ(eval(c.expr), c.want) << c.expr;
    }
}

}  // namespace
