// Modules and import against an in-memory filesystem behind the stat and
// open entry points.
#include <map>
#include <string>

#include "py/builtin.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/reader.h"
#include "source_support.h"
#include "test_support.h"
#include "tools/nxb_cross/nxb_write.h"

namespace {

// Path -> content; a path ending in "/" is a directory.
std::map<std::string, std::string> g_files;
// Paths are logged in call order, each closed with ";", and repeated probes are kept. A test can
// therefore pin how many paths the importer asked about and in which order, beyond which one it
// found.
std::string g_stat_log;

// The folder test comes first and needs its own key: "lib/deep.py" alone does not make "lib" a
// directory, which is why the tests also list "lib/" with empty content.
nx_import_stat_t fake_stat(const char *path) {
    g_stat_log += std::string(path) + ";";
    if (g_files.count(std::string(path) + "/")) {
        return NX_IMPORT_STAT_DIR;
    }
    return g_files.count(path) ? NX_IMPORT_STAT_FILE : NX_IMPORT_STAT_NO_EXIST;
}

// Failure is raised as an OSError and not returned. Names that begin with "ghost" fail even when
// they are in the map, so stat can report a file that then refuses to open.
void fake_open(nx_reader_t *reader, qstr filename) {
    auto it = g_files.find(qstr_str(filename));
    if (it == g_files.end() || strncmp(qstr_str(filename), "ghost", 5) == 0) {
        nx_raise_OSError(2);
    }
    // The pointer goes into the string held by the map entry, so g_files must not be changed while
    // an import is still reading.
    nx_reader_new_mem(reader, (const uint8_t *)it->second.data(), it->second.size(), 0);
}

// The .nxb file nxb-cross would write for source (compiled in the running
// instance).
std::string compiled_file(const char *source) {
    nx_lexer_t *lex = nx_lexer_new_from_str_len(qstr_from_str("src.py"), source, strlen(source), NX_READER_IS_ROM);
    nx_parse_tree_t tree = nx_parse(lex, NX_PARSE_FILE_INPUT);
    nx_compiled_module_t cm;
    nx_compile_to_raw_code_for_file(&tree, qstr_from_str("src.py"), &cm);
    nxb_write::out_t out;
    nxb_write::put_module(&out, &cm);
    std::string bytes((const char *)out.buf, out.len);
    free(out.buf);
    return bytes;
}

class ImportTest : public NxSourceTest {
protected:
    void SetUp() override {
        NxSourceTest::SetUp();
        g_files.clear();
        g_stat_log.clear();
        nx_test_platform.import_stat = fake_stat;
        nx_test_platform.reader_new_file = fake_open;
    }
    bool loaded(const char *name) {
        return nx_obj_dict_get_maybe(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_loaded_modules_dict)),
                                     NX_OBJ_NEW_QSTR(qstr_from_str(name))) != NX_OBJ_NULL;
    }
};

TEST_F(ImportTest, StatRulesAndSearchOrder) {
    // Source wins over compiled; a folder with __init__ is a package; a
    // folder without one but with a module file of its name is that file.
    g_files = {{"both.py", "where = 'source'"},
               {"both.nxb", "garbage"},
               {"pkg/", ""},
               {"pkg/__init__.py", "kind = 'package'"},
               {"dual/", ""},
               {"dual.py", "kind = 'file'"},
               {"empty/", ""},
               {"empty/leaf.py", "v = 3"},
               {"lib/", ""},
               {"lib/deep.py", "v = 'from lib'"}};
    EXPECT_EQ(run("import both, pkg, dual, empty.leaf"), "");
    EXPECT_EQ(eval("(both.where, pkg.kind, dual.kind, empty.leaf.v, pkg.__path__, empty.__path__)"),
              "('source', 'package', 'file', 3, 'pkg', 'empty')");
    EXPECT_EQ(eval("both.__file__"), "'both.py'");
    EXPECT_EQ(eval("pkg.__file__"), "'pkg/__init__.py'");
    EXPECT_EQ(eval("hasattr(empty, '__file__')"), "False");
    // sys.path entries in order: "" gives the bare name, others a prefix.
    g_stat_log.clear();
    EXPECT_EQ(run("import sys\nsys.path = ['', 'lib']\nimport deep"), "");
    EXPECT_EQ(g_stat_log, "deep;deep.py;deep.nxb;lib/deep;lib/deep.py;");
    EXPECT_EQ(eval("deep.v"), "'from lib'");
    // A compiled file alone is found and loaded; one the loader refuses
    // leaves nothing registered.
    g_files["only.nxb"] = compiled_file("v = 'compiled'\nimport sys\nseen = __name__ in sys.modules\n");
    EXPECT_EQ(run("import only"), "");
    EXPECT_EQ(eval("(only.v, only.seen, only.__file__)"), "('compiled', True, 'only.nxb')");
    g_files["bad.nxb"] = "x";
    EXPECT_EQ(run("import bad"), "ValueError: incompatible .nxb file");
    EXPECT_FALSE(loaded("bad"));
    g_files["pkgc/"] = "";
    g_files["pkgc/__init__.nxb"] = compiled_file("kind = 'compiled package'\n");
    EXPECT_EQ(run("import pkgc"), "");
    EXPECT_EQ(eval("(pkgc.kind, pkgc.__path__, pkgc.__file__)"), "('compiled package', 'pkgc', 'pkgc/__init__.nxb')");
}

TEST_F(ImportTest, BuiltinPrecedenceAndEmptyPath) {
    // Both files carry the name of a built-in module. sys.py raises when run, so an empty result
    // from the import shows that it was not executed, while io.py must win over the built-in io.
    g_files = {{"sys.py", "raise ValueError('sys file ran')"}, {"io.py", "StringIO = 'io file'"}};
    EXPECT_EQ(run("import sys\nimport io\nfile_io = io"), "");
    EXPECT_EQ(eval("(sys.__name__, io.StringIO)"), "('sys', 'io file')");
    EXPECT_TRUE(loaded("io"));
    // The built-in sys is not entered in the table of loaded modules; the io that came from a file
    // is.
    EXPECT_FALSE(loaded("sys"));
    // With an empty sys.path loaded modules are ignored: the built-in io comes back.
    EXPECT_EQ(run("sys.path = []\nimport io"), "");
    EXPECT_EQ(eval("io is file_io, io.__name__"), "(False, 'io')");
    EXPECT_EQ(eval("__import__('usys') is sys"), "True");
    EXPECT_EQ(run("import nosuch"), "ImportError: no module named 'nosuch'");
}

TEST_F(ImportTest, FailedLoadIsUnregisteredAndRetried) {
    g_files = {{"bad.py", "import sys\nseen = 'bad' in sys.modules\nraise KeyError('k')"},
               {"pkg/", ""},
               {"pkg/__init__.py", ""},
               {"pkg/broken.py", "1 +"}};
    EXPECT_EQ(run("import bad"), "KeyError: k");
    EXPECT_FALSE(loaded("bad"));
    // The second import has to run the file again and fail in the same way. If the first failure
    // had left its entry behind, this import would quietly return a half-filled module.
    EXPECT_EQ(run("import bad"), "KeyError: k");
    EXPECT_EQ(run("import pkg.broken"), "SyntaxError: invalid syntax");
    // The parent finished its own __init__.py before the child failed, so it stays loaded, but the
    // failed child is neither registered nor set as an attribute on it.
    EXPECT_TRUE(loaded("pkg"));
    EXPECT_FALSE(loaded("pkg.broken"));
    EXPECT_EQ(eval("hasattr(__import__('sys').modules['pkg'], 'broken')"), "False");
    // A file that cannot be opened after stat said it exists.
    g_files = {{"ghost.py", ""}};
    EXPECT_EQ(run("import ghost").substr(0, 8), "OSError:");
    EXPECT_FALSE(loaded("ghost"));
}

TEST_F(ImportTest, PathBufferLimit) {
    // Module paths are built in a fixed 96-byte buffer; longer ones raise RuntimeError.
    std::string longname(100, 'm');
    std::string src = "import " + longname;
    EXPECT_EQ(run(src.c_str()), "RuntimeError: ");
    // 80 characters plus ".py" make 83, which fits the 96-byte buffer, while the 100-character
    // name above is too long before any suffix is added.
    std::string ok(80, 'k');
    g_files[ok + ".py"] = "v = 1";
    src = "import " + ok;
    EXPECT_EQ(run(src.c_str()), "");
}

TEST_F(ImportTest, RelativeImports) {
    // p/__init__.py imports its own submodule while p is still being loaded, so the package has to
    // be registered before its body runs. In p/q/b.py one dot means p.q and two dots mean p.
    g_files = {{"p/", ""},
               {"p/__init__.py", "from . import a\nfrom .a import x\n"},
               {"p/a.py", "x = 1"},
               {"p/q/", ""},
               {"p/q/__init__.py", ""},
               {"p/q/b.py", "from .. import a\nfrom ..a import x as y\nfrom . import c\n"},
               {"p/q/c.py", "z = 2"}};
    EXPECT_EQ(run("import p.q.b"), "");
    EXPECT_EQ(eval("(p.x, p.q.b.y, p.q.b.a is p.a, p.q.c.z, p.q.b.c is p.q.c)"), "(1, 1, True, 2, True)");
    EXPECT_TRUE(loaded("p.q.c"));
    // Code run at the top level belongs to no package, so there is nothing for the dots to start
    // from.
    EXPECT_EQ(run("from . import a"), "ImportError: can't perform relative import");
    EXPECT_EQ(run("from .. import a"), "ImportError: can't perform relative import");
    // Levels beyond the top package.
    EXPECT_EQ(eval("__import__('a', {'__name__': 'p.q'}, None, None, 3)"),
              "ImportError: can't perform relative import");
    // The __path__ entry marks p.q as a package, so level 1 is p.q itself and level 2 is p, which
    // makes the target p.a. The non-empty name list makes the call return that module, whose x is
    // 1.
    EXPECT_EQ(eval("__import__('a', {'__name__': 'p.q', '__path__': 'p/q'}, None, ('x',), 2).x"), "1");
}

TEST_F(ImportTest, ModuleObjects) {
    nx_obj_t m = nx_obj_new_module(qstr_from_str("made"));
    EXPECT_TRUE(loaded("made"));
    // Creating a module registers it under its name, and a second request for the name returns the
    // same object instead of an empty replacement.
    EXPECT_EQ(nx_obj_new_module(qstr_from_str("made")), m);
    EXPECT_EQ(nx_test_print(m), "<module 'made'>");
    nx_store_attr(m, NX_QSTR___file__, NX_OBJ_NEW_QSTR(qstr_from_str("made.py")));
    EXPECT_EQ(nx_test_print(m), "<module 'made' from 'made.py'>");
    nx_store_attr(m, NX_QSTR_value, NX_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(nx_load_attr(m, NX_QSTR_value), NX_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(nx_load_attr(m, NX_QSTR___dict__), NX_OBJ_FROM_PTR(nx_obj_module_get_globals(m)));
    // Storing NX_OBJ_NULL deletes the attribute. Deleting it once more gives a KeyError, whereas
    // loading it gives an AttributeError.
    nx_store_attr(m, NX_QSTR_value, NX_OBJ_NULL);
    EXPECT_EQ(nx_test_exc_of([&] { nx_store_attr(m, NX_QSTR_value, NX_OBJ_NULL); }), "KeyError: value");
    EXPECT_EQ(nx_test_exc_of([&] { nx_load_attr(m, NX_QSTR_value); }),
              "AttributeError: 'module' object has no attribute 'value'");
    // Built-in modules: fixed tables refuse stores, except builtins (override
    // dict) and sys (its mutable attributes).
    nx_obj_t gc_mod = NX_OBJ_FROM_PTR(&nx_module_gc);
    EXPECT_EQ(nx_test_exc_of([&] { nx_store_attr(gc_mod, NX_QSTR_value, nx_const_none); }),
              "AttributeError: can't set attribute 'value'");
    nx_obj_t b = NX_OBJ_FROM_PTR(&nx_module_builtins);
    // A name stored in builtins becomes visible to global lookup. It is deleted again below, after
    // which the lookup fails, while len is still found in the fixed table.
    nx_store_attr(b, NX_QSTR_value, NX_OBJ_NEW_SMALL_INT(9));
    EXPECT_EQ(nx_load_global(NX_QSTR_value), NX_OBJ_NEW_SMALL_INT(9));
    nx_store_attr(b, NX_QSTR_value, NX_OBJ_NULL);
    EXPECT_EQ(nx_test_exc_of([] { nx_load_global(NX_QSTR_value); }), "NameError: name 'value' isn't defined");
    EXPECT_EQ(nx_load_global(NX_QSTR_len), NX_OBJ_FROM_PTR(&nx_builtin_len_obj));
    EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(&nx_module___main__)), "<module '__main__'>");
    EXPECT_EQ(nx_module_get_builtin(NX_QSTR___main__, false), NX_OBJ_FROM_PTR(&nx_module___main__));
    EXPECT_EQ(nx_obj_module_get_globals(NX_OBJ_FROM_PTR(&nx_module___main__)), NX_STATE_VM(dict_main));
    // With false the lookup does not report io, and with true it does; __main__ is found even with
    // false.
    EXPECT_EQ(nx_module_get_builtin(NX_QSTR_io, false), NX_OBJ_NULL);
    EXPECT_NE(nx_module_get_builtin(NX_QSTR_io, true), NX_OBJ_NULL);
}

// The names of both module tables in their fixed order; a build holds a
// subset of each, in the same order.
const char *const kBuiltinOrder[] = {
    "aesio", "atexit", "bitbangio", "board", "builtins", "busio", "codeop", "digitalio", "gc", "getpass", "locale",
    "math", "microcontroller", "nimbex", "msgpack", "onewireio", "os", "rainbowio", "random", "rtc", "storage",
    "struct", "supervisor", "sys", "time", "touchio", "traceback", "ulab", "ulab.numpy", "ulab.numpy.fft",
    "ulab.numpy.linalg", "ulab.scipy", "ulab.scipy.linalg", "ulab.scipy.optimize", "ulab.scipy.signal",
    "ulab.scipy.special", "ulab.utils", "usb_cdc", "usb_hid", "usb_midi", "warnings", "zlib", "_asyncio",
    "__future__", "__main__"};
const char *const kExtensibleOrder[] = {"array", "binascii", "collections", "errno", "io", "json", "re", "select"};

TEST_F(ImportTest, ModuleTablesKeepTheirOrderAndNames) {
    struct Table {
        const nx_map_t *map;
        const char *const *order;
        size_t n_order;
        bool extensible;
    };
    const Table tables[] = {{&nx_builtin_module_map, kBuiltinOrder, NX_ARRAY_SIZE(kBuiltinOrder), false},
                            {&nx_builtin_extensible_module_map, kExtensibleOrder, NX_ARRAY_SIZE(kExtensibleOrder),
                             true}};
    for (const Table &t : tables) {
        size_t next = 0;  // entries must come in order: search on from the last one
        for (size_t i = 0; i < t.map->used; i++) {
            const nx_map_elem_t &e = t.map->table[i];
            std::string name = qstr_str(NX_OBJ_QSTR_VALUE(e.key));
            while (next < t.n_order && name != t.order[next]) {
                next++;
            }
            ASSERT_LT(next, t.n_order) << name << " is out of order or not a module of this table";
            next++;
            if (e.value == NX_OBJ_NULL) {
                // A board module (not linked into the tests): import finds none.
                EXPECT_EQ(nx_module_get_builtin(NX_OBJ_QSTR_VALUE(e.key), t.extensible), NX_OBJ_NULL) << name;
                continue;
            }
            // Every entry is a module whose own __name__ is its table name,
            // found through the lookup import uses, in that table only.
            ASSERT_EQ(nx_obj_get_type(e.value), &nx_type_module) << name;
            std::string imported = "__import__('" + name + "', None, None, ('__name__',)).__name__";
            EXPECT_EQ(eval(imported.c_str()), "'" + name + "'");
            EXPECT_EQ(nx_module_get_builtin(NX_OBJ_QSTR_VALUE(e.key), t.extensible), e.value) << name;
            EXPECT_EQ(nx_module_get_builtin(NX_OBJ_QSTR_VALUE(e.key), !t.extensible), NX_OBJ_NULL) << name;
        }
    }
}

TEST_F(ImportTest, MainModuleFollowsTheInstance) {
    // __main__ is a constant module whose globals are each instance's main dict.
    EXPECT_EQ(run("import __main__\nx = 5\n__main__.y = 6"), "");
    EXPECT_EQ(eval("(__main__.x, y, __main__.__dict__ is globals(), __main__.__name__)"), "(5, 6, True, '__main__')");
    nx_init();
    EXPECT_EQ(nx_obj_module_get_globals(NX_OBJ_FROM_PTR(&nx_module___main__)), NX_STATE_VM(dict_main));
    EXPECT_EQ(eval("__import__('__main__').__dict__"), "{'__name__': '__main__'}");
    EXPECT_EQ(run("import __main__\n__main__.x"), "AttributeError: 'module' object has no attribute 'x'");
}

TEST_F(ImportTest, GenericAttrTable) {
    // The key list ends with 0 and runs parallel to values, so the position of a key selects the
    // value: path is slot 0 and value is slot 1.
    static const uint16_t keys[] = {NX_QSTR_path, NX_QSTR_value, 0};
    nx_obj_t values[2] = {NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(2)};
    nx_obj_t dest[2] = {NX_OBJ_NULL, NX_OBJ_NULL};
    nx_module_generic_attr(NX_QSTR_value, dest, keys, values);
    EXPECT_EQ(dest[0], NX_OBJ_NEW_SMALL_INT(2));
    // dest carries both the request and the answer. NX_OBJ_NULL in dest[0] asks for a load;
    // NX_OBJ_SENTINEL there with a value in dest[1] asks for a store, and dest[0] is set to
    // NX_OBJ_NULL once the store is done.
    dest[0] = NX_OBJ_SENTINEL;
    dest[1] = NX_OBJ_NEW_SMALL_INT(5);
    nx_module_generic_attr(NX_QSTR_path, dest, keys, values);
    EXPECT_EQ(dest[0], NX_OBJ_NULL);  // stored
    EXPECT_EQ(values[0], NX_OBJ_NEW_SMALL_INT(5));
    dest[0] = NX_OBJ_NULL;
    nx_module_generic_attr(NX_QSTR_len, dest, keys, values);
    EXPECT_EQ(dest[0], NX_OBJ_NULL);  // not in the table
}

}  // namespace
