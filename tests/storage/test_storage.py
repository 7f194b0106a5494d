"""The board's storage on the simulated board: the drive in the flash file,
the os and storage modules, mounted RAM block devices, and the volume as
Debian's mtools and fsck.fat see it.

Usage: test_storage.py KORVANE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

KORVANE = None
DRIVE_OFFSET = 0x2E0000  # byte offset of the drive in the flash file
DRIVE_BYTES = 128 * 1024
# Sector 0 of the drive region is the volume's boot sector; the block device
# adds a partition table in front that is not stored.
MTOOLS_IMAGE = "@@%d" % DRIVE_OFFSET

# A block device in RAM, written in the board's dialect; NAME is replaced.
RAMDEV = '''
class RAMBlockDev:
    def __init__(self, blocks, size=512):
        self.size = size
        self.data = bytearray(blocks * size)
        self.calls = []
    def readblocks(self, block, buf):
        self.calls.append(("r", block, len(buf)))
        start = block * self.size
        for i in range(len(buf)):
            buf[i] = self.data[start + i]
    def writeblocks(self, block, buf):
        self.calls.append(("w", block, len(buf)))
        start = block * self.size
        self.data[start:start + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // self.size
        if op == 5:
            return self.size
        return 0
'''


def run(prog, flash, timeout=60, extra=()):
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False, encoding="utf-8") as f:
        f.write(textwrap.dedent(prog))
        path = f.name
    try:
        p = subprocess.run([KORVANE, "--flash", flash, "--run", path, *extra], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    finally:
        os.unlink(path)
    return p.returncode, p.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), p.stderr.decode()


def extract_drive(flash, out):
    with open(flash, "rb") as f:
        f.seek(DRIVE_OFFSET)
        data = f.read(DRIVE_BYTES)
    with open(out, "wb") as f:
        f.write(data)


def fsck(flash, tmp):
    # fsck.fat has no offset option: the drive is extracted first, as
    # dd bs=512 skip=5888 count=256 would.
    image = os.path.join(tmp, "drive.img")
    subprocess.run(["dd", "if=" + flash, "of=" + image, "bs=512", "skip=5888", "count=256"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return subprocess.run(["fsck.fat", "-n", image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


class Board(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.flash = os.path.join(self.tmp.name, "korvane-flash.bin")

    def tearDown(self):
        self.tmp.cleanup()

    def board(self, prog, expect_rc=0, **kw):
        rc, out, err = run(prog, self.flash, **kw)
        self.assertEqual(rc, expect_rc, "output:\n" + out + "\nstderr:\n" + err)
        return out

    def lines(self, prog, **kw):
        return self.board(prog, **kw).splitlines()

    def check_table(self, setup, cases):
        """Runs each (expression, expected text) in one program; an
        expression that raises prints the exception's type and errno or
        message."""
        body = ["def w(path, data, mode='w'):\n"
                "    with open(path, mode) as f:\n"
                "        return f.write(data)\n"
                "def r(path, mode='r'):\n"
                "    with open(path, mode) as f:\n"
                "        return f.read()\n"
                "def u(f, fn):\n"
                "    try:\n"
                "        return fn(f)\n"
                "    finally:\n"
                "        f.close()\n",
                textwrap.dedent(setup)]
        body.append("def show(f):\n"
                    "    try:\n"
                    "        r = f()\n"
                    "    except OSError as e:\n"
                    "        r = 'OSError %d' % e.errno\n"
                    "    except BaseException as e:\n"
                    "        r = '%s %s' % (type(e).__name__, e)\n"
                    "    print(repr(r) if not isinstance(r, str) else r.replace(chr(10), '|'))\n")
        for expr, _ in cases:
            body.append("show(lambda: %s)" % expr)
        got = self.lines("\n".join(body))
        self.assertEqual(len(got), len(cases), "\n".join(got))
        for (expr, want), line in zip(cases, got):
            self.assertEqual(line, want, expr)


class FreshDrive(Board):
    def test_formatted_with_its_files(self):
        out = self.lines("""
            import os, storage
            print(sorted(os.listdir("/")))
            print(sorted(os.listdir("/.fseventsd")))
            print(repr(open("/code.py").read()))
            print(os.stat("/settings.toml")[6], os.stat("/lib")[0] == 0x4000)
            print(storage.getmount("/").label)
        """)
        self.assertEqual(out, [
            "['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'code.py', 'lib', 'settings.toml']",
            "['no_log']",
            "'print(\"Hello World!\")\\n'",
            "0 True",
            "KORVANE",
        ])
        # The volume passes fsck and mtools sees the same files.
        r = fsck(self.flash, self.tmp.name)
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        d = subprocess.run(["mdir", "-b", "-i", self.flash + MTOOLS_IMAGE, "::/"], stdout=subprocess.PIPE, check=True)
        names = sorted(os.path.basename(n.rstrip("/")) for n in d.stdout.decode().split())
        self.assertIn("code.py", names)
        self.assertIn("lib", names)
        label = subprocess.run(["mlabel", "-s", "-i", self.flash + MTOOLS_IMAGE, "::"], stdout=subprocess.PIPE)
        self.assertIn(b"KORVANE", label.stdout)
        # Outside the drive the flash stays erased.
        with open(self.flash, "rb") as f:
            data = f.read()
        self.assertEqual(data[:DRIVE_OFFSET].count(0xFF), DRIVE_OFFSET)

    def test_an_existing_drive_is_kept(self):
        self.board("""
            import storage
            storage.remount("/", False)
            with open("/keep.txt", "w") as f:
                f.write("kept")
        """)
        self.assertEqual(self.lines("print(open('/keep.txt').read())"), ["kept"])


class ReadOnlyDrive(Board):
    def test_programs_may_not_write_until_remount(self):
        self.check_table("""
            import os, storage
            vfs = storage.getmount("/")
        """, [
            ("vfs.readonly", "True"),
            ("open('/a.txt', 'w')", "OSError 30"),
            ("open('/a.txt', 'a')", "OSError 30"),
            ("os.mkdir('/d')", "OSError 30"),
            ("os.remove('/code.py')", "OSError 30"),
            ("os.rename('/code.py', '/c.py')", "OSError 30"),
            ("os.utime('/code.py', (0, 0))", "OSError 30"),
            ("len(r('/code.py'))", "22"),
            ("storage.remount('/', False)", "None"),
            ("vfs.readonly", "False"),
            ("w('/a.txt', 'abc')", "3"),
            ("storage.remount('/', True)", "None"),
            ("vfs.readonly", "True"),
            ("r('/a.txt')", "abc"),
            ("open('/b.txt', 'w')", "OSError 30"),
        ])

    def test_remount_refuses_while_a_file_is_written(self):
        self.check_table("""
            import storage
            storage.remount("/", False)
            f = open("/w.txt", "w")
        """, [
            ("storage.remount('/', True)", "RuntimeError File write in progress"),
            ("f.close()", "None"),
            ("storage.remount('/', True)", "None"),
        ])


class OsFunctions(Board):
    def test_table(self):
        self.check_table("""
            import os, storage
            storage.remount("/", False)
            os.mkdir("/d")
            with open("/d/f.txt", "w") as f:
                f.write("hello")
            with open("/g.txt", "w") as f:
                f.write("gg")
        """, [
            ("os.getcwd()", "/"),
            ("os.stat('/')", "(16384, 0, 0, 0, 0, 0, 0, 0, 0, 0)"),
            ("os.mkdir('/')", "OSError 17"),
            ("os.mkdir('/d')", "OSError 17"),
            ("os.chdir('d')", "None"),
            ("os.getcwd()", "/d"),
            ("os.listdir()", "['f.txt']"),
            ("r('f.txt')", "hello"),
            ("os.stat('f.txt')[6]", "5"),
            ("os.chdir('..')", "None"),
            ("os.getcwd()", "/"),
            ("os.chdir('/nothere')", "OSError 2"),
            ("os.getcwd()", "/"),
            ("sorted(os.listdir('/d'))", "['f.txt']"),
            ("os.listdir('/nothere')", "OSError 2"),
            ("os.remove('/d')", "OSError 21"),
            ("os.rmdir('/g.txt')", "OSError 20"),
            ("os.rmdir('/d')", "OSError 13"),
            ("os.stat('/nothere')", "OSError 2"),
            ("os.stat('/d')[0]", "16384"),
            ("os.stat('/g.txt')[0]", "32768"),
            ("os.rename('/g.txt', '/d/f.txt')", "None"),
            ("r('/d/f.txt')", "gg"),
            ("os.rename('/d/f.txt', '/d/F.TXT')", "None"),
            ("os.listdir('/d')", "['F.TXT']"),
            ("os.rename('/d/F.TXT', '/d/F.TXT')", "None"),
            ("os.mkdir('/d/sub')", "None"),
            ("os.rename('/d', '/d/sub/d')", "OSError 22"),
            ("os.rename('/nothere', '/x')", "OSError 2"),
            ("os.unlink('/d/F.TXT')", "None"),
            ("os.unlink is os.remove", "True"),
            ("os.rmdir('/d/sub')", "None"),
            ("os.rmdir('/d')", "None"),
            ("'d' in os.listdir('/')", "False"),
            ("os.utime('/code.py', (1700000000, 0))", "None"),
            ("os.stat('/code.py')[8]", "1700000000"),
            ("os.utime('/code.py', (1700000001, 0)) or os.stat('/code.py')[8]", "1700000000"),
            ("os.utime('/code.py', (100, 0)) or os.stat('/code.py')[8]", "315532800"),
            ("os.utime('/code.py', (2 ** 40, 0)) or os.stat('/code.py')[8]", "4354819198"),
            ("os.utime('/code.py', [0, 0])", "TypeError [0, 0]"),
            ("os.utime('/code.py', (0,))", "ValueError times length must be 2"),
            ("os.statvfs('/')[0] * os.statvfs('/')[2] > 100000", "True"),
            ("os.statvfs('/')[9]", "255"),
            ("os.statvfs('/code.py') == os.statvfs('/')", "True"),
            ("os.sync()", "None"),
            ("len(os.urandom(16))", "16"),
            ("os.urandom(0)", "b''"),
            ("os.urandom(-1)", "ValueError size must be >= 0"),
            ("os.getenv('MISSING')", "None"),
            ("os.getenv('MISSING', 5)", "5"),
            ("os.uname().sysname", "Korvane"),
            ("os.uname().machine", "RAR32690 VoDad with rar32690"),
            ("os.uname()[1]", "rar32690"),
            ("os.sep", "/"),
            ("os.stat('/co\\x00de.py')", "ValueError embedded null byte"),
            ("open('/co\\x00de.py')", "ValueError embedded null byte"),
            ("os.listdir('/\\x00')", "ValueError embedded null byte"),
        ])

    def test_paths_with_dotdot_and_many_components(self):
        self.check_table("""
            import os, storage
            storage.remount("/", False)
            deep = "/" + "/".join(["a"] * 500) + "/" + "/".join([".."] * 500) + "/code.py"
            long_up = "/" + "/".join([".."] * 1000) + "/code.py"
            dots = "/" + "/".join(["."] * 999) + "/code.py"
        """, [
            ("os.stat('/../code.py')[6]", "22"),
            ("os.stat('/../a/b/c/d/../../../../code.py')[6]", "22"),
            ("os.stat('/lib/../code.py')[6]", "22"),
            ("os.stat('/lib/./../code.py')[6]", "22"),
            ("os.stat(deep)[6]", "22"),
            ("os.stat(long_up)[6]", "22"),
            ("os.stat(dots)[6]", "22"),
            ("os.chdir('/lib') or os.stat('../code.py')[6]", "22"),
            ("os.chdir('../lib/..') or os.getcwd()", "/"),
        ])

    def test_dates_a_host_wrote_out_of_range(self):
        # Directory entries with impossible dates and times (a host wrote
        # them) are clamped field by field before conversion.
        import calendar
        self.board("""
            import storage
            storage.remount("/", False)
            for n in ("hi", "lo"):
                with open("/%s.txt" % n, "w") as f:
                    f.write(n)
        """)
        with open(self.flash, "r+b") as f:
            f.seek(DRIVE_OFFSET)
            drive = bytearray(f.read(DRIVE_BYTES))
            for name, stamp in ((b"HI      TXT", b"\xff\xff\xff\xff"), (b"LO      TXT", b"\0\0\0\0")):
                at = drive.index(name)
                drive[at + 22:at + 26] = stamp  # write time, write date
            f.seek(DRIVE_OFFSET)
            f.write(drive)
        self.assertEqual(self.lines("""
            import os
            print(os.stat("/hi.txt")[8])
            print(os.stat("/lo.txt")[8])
            print(open("/hi.txt").read())
        """), [str(calendar.timegm((2107, 12, 31, 23, 59, 59))), str(calendar.timegm((1980, 1, 1, 0, 0, 0))), "hi"])

    def test_abandoned_listings_close_their_directories(self):
        # Far more listings than the volume can hold open at once, each
        # dropped after one entry: their finalisers close them.
        self.assertEqual(self.lines("""
            import gc, os, storage
            vfs = storage.getmount("/")
            for i in range(60):
                it = vfs.ilistdir("/")
                next(it)
                it = None
                gc.collect()
            print(len(os.listdir("/")))
        """), ["7"])

    def test_rename_is_absolute_after_a_direct_chdir(self):
        # The filesystem's own current directory is moved behind os's back;
        # os.rename still acts on the paths os.remove would.
        self.check_table("""
            import os, storage
            storage.remount("/", False)
            open("/lib/x.txt", "w").close()
            open("/x.txt", "w").close()
            storage.getmount("/").chdir("/lib")
        """, [
            ("os.rename('x.txt', 'y.txt')", "None"),
            ("sorted(n for n in os.listdir('/') if n.endswith('.txt'))", "['y.txt']"),
            ("os.listdir('/lib')", "['x.txt']"),
        ])

    def test_unicode_names(self):
        name = "h\u00e9llo \u2713 \u00fc.txt"
        out = self.lines("""
            import os, storage
            storage.remount("/", False)
            name = %r
            with open("/" + name, "w") as f:
                f.write("\u00e4\u00f6\u00fc \u2713")
            print(name in os.listdir("/"))
            print(open("/" + name).read())
            print(len(open("/" + name, "rb").read()))
            os.mkdir("/\u65e5\u672c")
            print(os.listdir(b"/\u65e5\u672c".decode()) == [], type(next(storage.getmount("/").ilistdir(b"/"))[0]).__name__)
        """ % name)
        self.assertEqual(out, ["True", "\u00e4\u00f6\u00fc \u2713", "10", "True bytes"])
        d = subprocess.run(["mdir", "-b", "-i", self.flash + MTOOLS_IMAGE, "::/"], stdout=subprocess.PIPE,
                           env=dict(os.environ, LC_ALL="C.UTF-8"), check=True)
        self.assertIn(name, d.stdout.decode("utf-8", "replace"))
        self.assertEqual(fsck(self.flash, self.tmp.name).returncode, 0)


class Files(Board):
    def test_table(self):
        self.check_table("""
            import os, storage
            storage.remount("/", False)
            with open("/t.txt", "w") as f:
                f.write("one\\ntwo\\nthree\\n")
        """, [
            ("open('/t.txt', 'rw')", "ValueError Invalid mode"),
            ("open('/t.txt', 'rbt')", "ValueError Invalid mode"),
            ("open('/t.txt', 'r++')", "ValueError Invalid mode"),
            ("open('/t.txt', 'z')", "ValueError Invalid mode"),
            ("open('/t.txt', 'x')", "OSError 17"),
            ("open('/missing.txt')", "OSError 2"),
            ("open('/')", "OSError 1"),
            ("open('/lib')", "OSError 21"),
            ("u(open('/t.txt'), lambda f: type(f).__name__)", "TextIOWrapper"),
            ("u(open('/t.txt', 'rb'), lambda f: type(f).__name__)", "FileIO"),
            ("u(open('/t.txt', 'r+b'), lambda f: type(f).__name__)", "FileIO"),
            ("r('/t.txt')", "one|two|three|"),
            ("u(open('/t.txt', 'rb'), lambda f: f.read(3))", "b'one'"),
            ("u(open('/t.txt'), lambda f: f.readline())", "one|"),
            ("u(open('/t.txt'), lambda f: f.readlines())", "['one\\n', 'two\\n', 'three\\n']"),
            ("u(open('/t.txt'), lambda f: [l for l in f])", "['one\\n', 'two\\n', 'three\\n']"),
            ("u(open('/t.txt'), lambda f: repr(f).startswith('<io.TextIOWrapper 0x'))", "True"),
            ("u(open('/t.txt'), lambda f: (f.seek(4), f.read(3), f.tell()))", "(4, 'two', 7)"),
            ("u(open('/t.txt'), lambda f: (f.seek(-6, 2), f.read()))", "(8, 'three\\n')"),
            ("u(open('/t.txt'), lambda f: f.seek(-100, 2))", "OSError 22"),
            ("u(open('/t.txt'), lambda f: f.seek(-1))", "OSError 22"),
            ("u(open('/t.txt'), lambda f: (f.seek(3), f.seek(-4, 1)))", "OSError 22"),
            ("u(open('/w.txt', 'w'), lambda f: (f.write('abc'), f.seek(-10, 2)))", "OSError 22"),
            ("os.stat('/w.txt')[6]", "3"),
            ("u(open('/t.txt'), lambda f: (f.close(), f.close()))", "(None, None)"),
            ("u(open('/t.txt'), lambda f: (f.close(), f.read()))", "OSError 9"),
            ("(w('/a.txt', 'x'), w('/a.txt', 'yz', 'a'), r('/a.txt'))", "(1, 2, 'xyz')"),
            ("u(open('/t.txt', 'r+b'), lambda f: (f.read(1), f.seek(0), f.write(b'O'), f.seek(0), f.read(3)))",
             "(b'o', 0, 1, 0, b'One')"),
            ("open('/t.txt', 'x')", "OSError 17"),
            ("(w('/big.bin', b'\\x00\\xff' * 3000, 'wb'), len(r('/big.bin', 'rb')))", "(6000, 6000)"),
            ("u(open('/big.bin', 'rb'), lambda f: (f.seek(5001), f.read(3)))", "(5001, b'\\xff\\x00\\xff')"),
        ])

    def test_open_objects(self):
        # A file open for writing cannot be opened again for writing,
        # removed or renamed; the lock is released by close.
        self.check_table("""
            import os, storage
            storage.remount("/", False)
            f = open("/o.txt", "w")
            f.write("data")
        """, [
            ("open('/o.txt', 'w')", "OSError 16"),
            ("os.remove('/o.txt')", "OSError 16"),
            ("os.rename('/o.txt', '/p.txt')", "OSError 16"),
            ("f.close()", "None"),
            ("os.rename('/o.txt', '/p.txt')", "None"),
            ("r('/p.txt')", "data"),
            ("os.remove('/p.txt')", "None"),
        ])

    def test_many_write_opens_keep_the_lock(self):
        # The program write lock counts every open file: after 12 opens and
        # 11 closes the host is still locked out.
        out = self.lines("""
            import storage
            storage.remount("/", False)
            files = []
            for i in range(12):
                files.append(open("/m%d.txt" % i, "w"))
            for f in files[:-1]:
                f.close()
            try:
                storage.remount("/", True)
            except RuntimeError as e:
                print(e)
            files[-1].close()
            storage.remount("/", True)
            print("ok")
        """)
        self.assertEqual(out, ["File write in progress", "ok"])

    def test_unclosed_file_is_written_at_the_end(self):
        self.board("""
            import storage
            storage.remount("/", False)
            f = open("/u.txt", "w")
            f.write("left open")
        """)
        self.assertEqual(self.lines("print(open('/u.txt').read())"), ["left open"])
        self.assertEqual(fsck(self.flash, self.tmp.name).returncode, 0)

    def test_import_from_the_drive(self):
        self.board("""
            import storage
            storage.remount("/", False)
            with open("/lib/mymod.py", "w") as f:
                f.write("X = 41 + 1\\n" + "# padding\\n" * 50 + "def f():\\n    return 'f'\\n")
            with open("/pkg_here.py", "w") as f:
                f.write("import mymod\\nY = mymod.X\\n")
        """)
        self.assertEqual(self.lines("import mymod, pkg_here\nprint(mymod.X, mymod.f(), pkg_here.Y)"),
                         ["42 f 42"])


class Mounts(Board):
    SETUP = RAMDEV + """
import os, storage
storage.remount("/", False)
dev = RAMBlockDev(128)
storage.VfsFat.mkfs(dev)
vfs = storage.VfsFat(dev)
os.mkdir("/ram")
"""

    def test_table(self):
        self.check_table(self.SETUP, [
            ("storage.mount(vfs, '/nodir')", "RuntimeError Mount point directory missing"),
            ("storage.mount(vfs, '/')", "OSError 1"),
            ("storage.mount(dev, '/ram')", "TypeError filesystem must be of type VfsFat, not RAMBlockDev"),
            ("storage.mount(vfs, '/ram')", "None"),
            ("storage.mount(storage.VfsFat(dev), '/ram')", "OSError 1"),
            ("storage.mount(vfs, '/lib')", "OSError 1"),
            ("storage.getmount('/ram') is vfs", "True"),
            ("storage.getmount('/nothing')", "OSError 22"),
            ("os.listdir('/ram')", "[]"),
            ("w('/ram/a.txt', 'on ram')", "6"),
            ("os.listdir('/ram')", "['a.txt']"),
            ("r('/ram/a.txt')", "on ram"),
            ("os.stat('/ram')[0]", "16384"),
            ("os.stat('/ramx/a')", "OSError 2"),
            ("os.mkdir('/ram')", "OSError 17"),
            ("os.mkdir('/ram/sub')", "None"),
            ("os.chdir('/ram/sub')", "None"),
            ("os.getcwd()", "/ram/sub"),
            ("w('rel.txt', 'r')", "1"),
            ("os.listdir()", "['rel.txt']"),
            ("os.rename('rel.txt', '/code.py')", "OSError 1"),
            ("os.chdir('/')", "None"),
            ("sorted(os.listdir('/ram'))", "['a.txt', 'sub']"),
            ("'ram' in os.listdir('/')", "True"),
            ("os.statvfs('/ram')[2] < 128", "True"),
            ("vfs.label", ""),
            ("storage.remount('/ram', True)", "None"),
            ("open('/ram/b.txt', 'w')", "OSError 30"),
            ("storage.remount('/ram', False)", "None"),
            ("storage.remount('/ram/sub')", "OSError 22"),
            ("storage.remount('/lib')", "OSError 22"),
            ("storage.umount('/nothing')", "OSError 22"),
            ("storage.umount('/')", "OSError 1"),
            ("storage.umount(storage.getmount('/'))", "OSError 1"),
            ("u(open('/ram/a.txt'), lambda f: storage.umount('/ram'))", "OSError 16"),
            ("storage.umount('/ram')", "None"),
            ("os.listdir('/ram')", "[]"),
            ("storage.umount(vfs)", "OSError 22"),
            ("storage.mount(vfs, '/ram')", "None"),
            ("r('/ram/a.txt')", "on ram"),
            ("storage.umount(vfs)", "None"),
            ("storage.VfsFat(RAMBlockDev(128)).mount(False, False)", "OSError 19"),
            ("storage.VfsFat(RAMBlockDev(128)).mount(False, True)", "None"),
        ])

    def test_a_file_of_an_unmounted_volume(self):
        # The file object keeps its volume: after umount and a collection the
        # file refuses work instead of using freed memory.
        self.check_table(self.SETUP + """
storage.mount(vfs, "/ram")
w("/ram/k.txt", "keep")
f = open("/ram/k.txt")
f2 = open("/ram/k.txt")
f2.close()
import gc
""", [
            ("storage.umount('/ram')", "OSError 16"),
            ("f.close() or storage.umount('/ram')", "None"),
            ("vfs.mount(False, False)", "None"),
            ("(vfs.umount(), gc.collect(), f2.read())", "OSError 9"),
        ])

    def test_block_devices(self):
        # A Python device: exceptions come back out of the FAT call, a kept
        # view reaches nothing, a device may not re-enter its own volume,
        # and only 512-byte sectors mount.
        self.check_table(RAMDEV + """
import os, storage
storage.remount("/", False)
os.mkdir("/ram")

class Failing(RAMBlockDev):
    fail = None
    def readblocks(self, block, buf):
        if self.fail:
            raise self.fail
        super().readblocks(block, buf)

class Keeper(RAMBlockDev):
    kept = []
    def readblocks(self, block, buf):
        super().readblocks(block, buf)
        self.kept.append(buf)
        self.kept.append(buf[0:16])

class Reentrant(RAMBlockDev):
    vfs = None
    def readblocks(self, block, buf):
        super().readblocks(block, buf)
        if self.vfs is not None:
            self.vfs.stat("/x")

class Big(RAMBlockDev):
    def ioctl(self, op, arg):
        return 4096 if op == 5 else super().ioctl(op, arg)

class Old:
    def __init__(self):
        self.d = RAMBlockDev(128)
    def readblocks(self, block, buf):
        self.d.readblocks(block, buf)
    def writeblocks(self, block, buf):
        self.d.writeblocks(block, buf)
    def count(self):
        return 128

class NoRead:
    def ioctl(self, op, arg):
        return 0

fd = Failing(128)
storage.VfsFat.mkfs(fd)
fv = storage.VfsFat(fd)
storage.mount(fv, "/ram")
w("/ram/x.txt", "x" * 1000)
kd = Keeper(128)
storage.VfsFat.mkfs(kd)
kv = storage.VfsFat(kd)
rd = Reentrant(128)
storage.VfsFat.mkfs(rd)
rv = storage.VfsFat(rd)
""", [
            ("(setattr(fd, 'fail', ValueError('boom')), fv.umount(), fv.mount(False, False))", "ValueError boom"),
            ("(setattr(fd, 'fail', None), fv.mount(False, False), setattr(fd, 'fail', KeyboardInterrupt()), r('/ram/x.txt'))", "KeyboardInterrupt "),
            ("(setattr(fd, 'fail', None), len(r('/ram/x.txt')))", "(None, 1000)"),
            ("len(kd.kept) > 0", "True"),
            ("len(kd.kept[0])", "0"),
            ("kd.kept[0][0]", "IndexError index out of range"),
            ("bytes(kd.kept[1])", "ValueError memoryview: underlying buffer is smaller than the view"),
            ("kd.kept[1][0]", "ValueError memoryview: underlying buffer is smaller than the view"),
            ("(setattr(rd, 'vfs', rv), rv.stat('/x'))", "OSError 16"),
            ("(setattr(rd, 'vfs', None), rv.stat('/'))[1][0]", "16384"),
            ("storage.VfsFat(Big(128))", "OSError 5"),
            ("(storage.VfsFat.mkfs(Old()), 1)[1]", "1"),
            ("storage.VfsFat(NoRead())", "AttributeError 'NoRead' object has no attribute 'readblocks'"),
        ])


class StorageModule(Board):
    def test_table(self):
        self.check_table("""
            import storage
        """, [
            ("storage.erase_filesystem(extended=True)", "NotImplementedError extended=True"),
            ("storage.map_file(None)", "NotImplementedError "),
            ("storage.disable_usb_drive()", "None"),
            ("storage.getmount('/').readonly", "False"),
            ("storage.enable_usb_drive()", "None"),
            ("storage.getmount('/').readonly", "True"),
            ("storage.unsafe_disable_usb_drive()", "None"),
            ("storage.getmount('/').readonly", "False"),
            ("storage.enable_usb_drive()", "None"),
            ("storage.getmount('/').readonly", "True"),
            ("storage.remount('/', False)", "None"),
            ("storage.disable_usb_drive() or storage.enable_usb_drive()", "None"),
            ("storage.getmount('/').readonly", "False"),
        ])

    def test_erase_filesystem(self):
        # Formats the drive and resets: the program runs again on a fresh
        # drive, where the marker is gone.
        out = self.board("""
            import os, storage
            if "marker.txt" in os.listdir("/"):
                print("erasing")
                storage.erase_filesystem()
            else:
                storage.remount("/", False)
                open("/marker.txt", "w").close()
                print("fresh", sorted(os.listdir("/"))[-2:])
        """)
        self.assertIn("fresh", out)
        out = self.board("""
            import os, storage
            if "marker.txt" in os.listdir("/"):
                print("erasing")
                storage.erase_filesystem()
            print("after", "marker.txt" in os.listdir("/"))
        """)
        self.assertEqual(out.split(), ["erasing", "after", "False"])


class WithMtools(Board):
    def test_host_and_board_agree(self):
        self.board("""
            import os, storage
            storage.remount("/", False)
            os.mkdir("/dir")
            with open("/dir/board.txt", "w") as f:
                f.write("written on the board\\n" * 100)
            with open("/Long File Name.txt", "w") as f:
                f.write("long")
            os.remove("/settings.toml")
        """)
        r = fsck(self.flash, self.tmp.name)
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        img = self.flash + MTOOLS_IMAGE
        out = subprocess.run(["mtype", "-i", img, "::/dir/board.txt"], stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(out, b"written on the board\n" * 100)
        listing = subprocess.run(["mdir", "-b", "-i", img, "::/"], stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertIn("Long File Name.txt", listing)
        self.assertNotIn("settings.toml", listing)
        # mtools writes; the board reads (never both at once).
        host = os.path.join(self.tmp.name, "host.txt")
        with open(host, "wb") as f:
            f.write(bytes(range(256)) * 40)
        subprocess.run(["mcopy", "-i", img, host, "::/dir/host.bin"], check=True)
        subprocess.run(["mmd", "-i", img, "::/hostdir"], check=True)
        out = self.lines("""
            import os
            print(len(open("/dir/host.bin", "rb").read()), open("/dir/host.bin", "rb").read()[:3])
            print(os.stat("/hostdir")[0], sorted(os.listdir("/dir")))
        """)
        self.assertEqual(out, ["10240 b'\\x00\\x01\\x02'", "16384 ['board.txt', 'host.bin']"])

    def test_volume_made_by_mkfs_fat_is_read(self):
        # A volume made and filled on the host (mkfs.fat, mcopy) is read by
        # the board: the drive region is replaced by it.
        img = os.path.join(self.tmp.name, "drive.img")
        subprocess.run(["mkfs.fat", "-C", img, "128"], stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(self.tmp.name, "code.py"), "w") as f:
            f.write("print('from the host')\n")
        subprocess.run(["mcopy", "-i", img, os.path.join(self.tmp.name, "code.py"), "::/code.py"], check=True)
        with open(self.flash, "wb") as f:
            f.write(b"\xff" * (3 * 1024 * 1024))
        with open(img, "rb") as src, open(self.flash, "r+b") as f:
            f.seek(DRIVE_OFFSET)
            f.write(src.read())
        out = self.lines("import os\nprint(os.listdir('/'))\nexec(open('/code.py').read())")
        self.assertEqual(out, ["['code.py']", "from the host"])


def main():
    global KORVANE
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    KORVANE = os.path.abspath(sys.argv.pop(1))
    for tool in ("mdir", "mcopy", "fsck.fat", "mkfs.fat"):
        if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool):
            print("missing tool:", tool)
            sys.exit(1)
    os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    os.environ["MTOOLS_SKIP_CHECK"] = "1"
    unittest.main(verbosity=1)


if __name__ == "__main__":
    main()
