#!/usr/bin/env python3
"""Devices on the simulated board's buses: wiring files (TOML and JSON, every
error with its line) and the control interface's device commands.

    tests/cli/test_buses.py KORVANE
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_control  # noqa: E402
from test_control import ControlTest  # noqa: E402
from korvane_control import ControlError  # noqa: E402

KORVANE = None

READ_EEPROM = (
    "import board, busio\n"
    "i2c = busio.I2C(board.P2_7, board.P2_8)\n"
    "i2c.try_lock()\n"
    "print([hex(a) for a in i2c.scan()])\n"
    "b = bytearray(4)\n"
    "i2c.writeto_then_readfrom(0x50, b'\\x00', b)\n"
    "print(list(b))\n")


def run(wiring_text, suffix, program=READ_EEPROM):
    with tempfile.TemporaryDirectory() as tmp:
        prog = os.path.join(tmp, "p.py")
        with open(prog, "w") as f:
            f.write(program)
        wiring = os.path.join(tmp, "w" + suffix)
        with open(wiring, "w") as f:
            f.write(wiring_text)
        p = subprocess.run([KORVANE, "--flash", os.path.join(tmp, "f.bin"), "--control", "none", "--time", "virtual",
                            "--wiring", wiring, "--run", prog],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return p.returncode, p.stdout.replace(b"\r\n", b"\n").decode(), p.stderr.decode().replace(wiring, "W")


class WiringFiles(unittest.TestCase):
    def test_good_files(self):
        toml = '[[i2c]]\n# a comment\ndevice = "eeprom"  # trailing\nbus = 0\naddress = 0x50\ndata = [1, 2, 3, 4]\n'
        json_text = '{"i2c": [\n  {"device": "eeprom", "bus": 0, "address": 80, "data": [1, 2, 3, 4]}\n]}\n'
        for text, suffix in ((toml, ".toml"), (json_text, ".json"), (json_text, ".txt")):
            with self.subTest(suffix=suffix):
                rc, out, err = run(text, suffix)
                self.assertEqual((rc, out), (0, "['0x50']\n[1, 2, 3, 4]\n"), err)

    def test_errors_name_their_line(self):
        cases = [
            ('[[i2c]]\ndevice = "eeprom"\naddress = 128\n', ".toml", "W:3: 'address' must be 0 to 127"),
            ('[[i2c]]\nbus = 3\n', ".toml", "W:2: 'bus' must be 0 to 2"),
            ('[[i2c]]\ndevice = "lamp"\n', ".toml", "W:2: 'device' must be"),
            ('[[i2c]]\n\ncolour = 1\n', ".toml", "W:3: unknown key 'colour'"),
            ('address = 1\n', ".toml", "W:1: 'address' outside a device table"),
            ('[[uart]]\n', ".toml", "W:1: unknown table"),
            ('[[touch]]\nbase = 10\n', ".toml", "W:1: 'pin' is required"),
            ('[[onewire]]\npin = "P0_9"\nserial = [1, 2, 3]\n', ".toml", "W:3: 'serial' must be a list of 6 bytes"),
            ('[[onewire]]\npin = "P0_9"\ntemperature_mc = 200000\n', ".toml", "W:3: 'temperature_mc' must be -55000 to 125000"),
            ('{"onewire": [{"pin": "P4_1"}]}', ".json", "W:1: 1-Wire devices are on ports 0-3"),
            ('[[touch]]\npin = "P4_0"\n', ".toml", "W:1: touch pads are on ports 0-3"),
            ('[[touch]]\npin = "P0_32"\n', ".toml", "W:2: 'pin' must name a pad"),
            ('[[touch]]\npin = "P0_1x"\n', ".toml", "W:2: 'pin' must name a pad"),
            ('[[touch]]\nouside = "high"\n', ".toml", "W:2: unknown key 'ouside'"),
            ('[[pin]]\npin = "P1_1"\noutside = "up"\n', ".toml", "W:3: 'outside' must be"),
            ('[[i2c]]\ndata = [1, 2\n', ".toml", "W:2: expected ',' or ']'"),
            ('[[i2c]]\ndata = [1, 300]\n', ".toml", "W:2: 'data' must hold bytes"),
            ('[[i2c]]\ndevice = "eeprom\n', ".toml", "W:2: unterminated string"),
            ('[[i2c]]\naddress = 5 6\n', ".toml", "W:2: unexpected text"),
            ('[[i2c]]\nwhat\n', ".toml", "W:2: expected key = value"),
            ('[[i2c]]\naddress = 0x50\n\n[[i2c]]\naddress = 0x50\n', ".toml", "W:4: address 0x50 on I2C bus 0 is taken"),
            ('{"i2c": [\n {"bus": 0},\n {"address": "x"}\n]}', ".json", "W:3: 'address' must be an integer"),
            ('{"i2c": [\n {"nack": "data",\n  "nack_after": -1}]}', ".json", "W:3: 'nack_after' must be 0 to 255"),
            ('{"uart": []}', ".json", "W:1: unknown device list 'uart'"),
            ('[[spi]]\nbus = 5\n', ".toml", "W:2: 'bus' must be 0 to 4"),
            ('[[spi]]\nsize = 5000\n', ".toml", "W:2: 'size' must be a power of two"),
            ('[[spi]]\njedec_id = [1, 2]\n', ".toml", "W:2: 'jedec_id' must be a list of 3 bytes"),
            ('[[spi]]\ndevice = "eeprom"\n', ".toml", "W:2: 'device' must be \"flash\" or \"loopback\""),
            ('[[spi]]\nbus = 1\n[[spi]]\nbus = 1\n', ".toml", "W:3: SPI bus 1 already has a device"),
            ('{"spi": [{"device": "loopback"},\n {"address": 3}]}', ".json", "W:2: unknown key 'address'"),
            ('{"i2c": [\n 5]}', ".json", "W:2: a device is an object"),
            ('{"i2c": [', ".json", "W: "),
        ]
        for text, suffix, message in cases:
            with self.subTest(text=text):
                rc, out, err = run(text, suffix)
                self.assertEqual(rc, 2)
                self.assertIn("korvane: wiring: " + message, err)

    def test_missing_file(self):
        p = subprocess.run([KORVANE, "--control", "none", "--wiring", "/nonexistent/w.toml", "--run", "x.py"],
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"/nonexistent/w.toml: No such file", p.stderr)


WAIT_AND_WRITE = (
    "import board, busio, time\n"
    "i2c = busio.I2C(board.P0_11, board.P0_12)\n"
    "i2c.try_lock()\n"
    "print('ready')\n"
    "while not i2c.probe(0x44):\n"
    "    time.sleep(0.01)\n"
    "r = bytearray(2)\n"
    "i2c.writeto_then_readfrom(0x44, b'\\x10', r)\n"
    "print('read', list(r))\n"
    "i2c.writeto(0x44, b'\\x20\\x07\\x08')\n"
    "print('written')\n"
    "while i2c.probe(0x44):\n"
    "    time.sleep(0.01)\n"
    "print('gone')\n")


class DeviceCommands(ControlTest):
    def test_attach_peek_detach(self):
        b = self.board(WAIT_AND_WRITE)
        b.wait_output(b"ready")
        data = [0] * 16 + [0x5A, 0xA5]
        b.control.request("i2c_attach", device="regmap", bus=1, address=0x44, data=data)
        b.wait_output(b"written")
        self.assertIn(b"read [90, 165]", b.out)
        mem = b.control.request("i2c_peek", bus=1, address=0x44)["data"]
        self.assertEqual(len(mem), 256)
        self.assertEqual(mem[0x20:0x22], [7, 8])
        b.control.request("i2c_detach", bus=1, address=0x44)
        b.wait_output(b"gone")
        self.assertEqual(b.finish(), 0)

    def test_refusals(self):
        b = self.board(test_control.IDLE)
        b.control.request("i2c_attach", bus=2, address=0x10)
        cases = [
            ({"bus": 2, "address": 0x10}, "bad-argument", "taken"),
            ({"bus": 5}, "bad-argument", "'bus' must be 0 to 2"),
            ({"address": 200}, "bad-argument", "'address' must be 0 to 127"),
            ({"device": "kettle"}, "bad-argument", "'device' must be"),
            ({"data": "abc"}, "bad-argument", "'data' must be a list"),
            ({"data": [1.5]}, "bad-argument", "wrong kind"),
            ({"volume": 3}, "bad-argument", "unknown key 'volume'"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r = b.control.request_raw("i2c_attach", **args)
                self.assertEqual(r.get("error"), code, r)
                self.assertIn(text, r.get("message"))
        for cmd in ("i2c_peek", "i2c_detach"):
            with self.subTest(cmd=cmd):
                with self.assertRaises(ControlError) as e:
                    b.control.request(cmd, bus=0, address=0x10)
                self.assertEqual(e.exception.code, "no-device")
                with self.assertRaises(ControlError) as e:
                    b.control.request(cmd, bus=0)
                self.assertEqual(e.exception.code, "bad-argument")
        b.control.request("i2c_detach", bus=2, address=0x10)

    def test_touch_set(self):
        b = self.board(
            "import board, touchio, time\n"
            "t = touchio.TouchIn(board.P0_7)\n"
            "print('ready', t.raw_value, t.value)\n"
            "while not t.value:\n"
            "    time.sleep(0.01)\n"
            "print('touched', t.raw_value)\n"
            "while t.value:\n"
            "    time.sleep(0.01)\n"
            "print('released', t.raw_value)\n",
            args=["--wiring", self.wiring('[[touch]]\npin = "P0_7"\nextra = 150\n')])
        b.wait_output(b"ready 1000 False")
        for args, code in (({"pin": "P0_8", "touched": True}, "no-device"),
                           ({"pin": "P0_7"}, "bad-argument"),
                           ({"pin": "P0_7", "touched": 1}, "bad-argument")):
            with self.subTest(args=args):
                self.assertEqual(b.control.request_raw("touch_set", **args).get("error"), code)
        b.control.request("touch_set", pin="P0_7", touched=True)
        b.wait_output(b"touched 2500")
        b.control.request("touch_set", pin="P0_7", touched=False)
        b.wait_output(b"released 1000")
        self.assertEqual(b.finish(), 0)

    def wiring(self, text):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        path = os.path.join(tmp.name, "w.toml")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_spi_flash_attach_peek_detach(self):
        b = self.board(
            "import board, busio, time\n"
            "spi = busio.SPI(board.P2_2, board.P2_3, board.P2_4)\n"
            "spi.try_lock()\n"
            "def jedec():\n"
            "    r = bytearray(4)\n"
            "    spi.write_readinto(b'\\x9f\\0\\0\\0', r)\n"
            "    return list(r[1:])\n"
            "print('ready', jedec())\n"
            "while jedec() == [255, 255, 255]:\n"
            "    time.sleep(0.01)\n"
            "print('id', jedec())\n"
            "spi.write(b'\\x06')\n"
            "spi.write(b'\\x02\\x00\\x01\\x00hello')\n"
            "print('written')\n"
            "while jedec() != [255, 255, 255]:\n"
            "    time.sleep(0.01)\n"
            "print('gone')\n")
        b.wait_output(b"ready [255, 255, 255]")
        self.assertEqual(b.control.request_raw("spi_detach", bus=2).get("error"), "no-device")
        b.control.request("spi_attach", device="flash", bus=2, jedec_id=[0xC2, 0x20, 0x16], size=4 << 20)
        b.wait_output(b"written")
        self.assertIn(b"id [194, 32, 22]", b.out)
        r = b.control.request("spi_peek", bus=2, offset=0x100, length=6)
        self.assertEqual(bytes(r["data"]), b"hello\xff")
        cases = [({"bus": 2, "offset": (4 << 20) - 2, "length": 4}, "no-device"),
                 ({"bus": 1, "offset": 0, "length": 1}, "no-device"),
                 ({"bus": 2, "offset": 0, "length": 2000}, "bad-argument"),
                 ({"bus": 2}, "bad-argument")]
        for args, code in cases:
            with self.subTest(args=args):
                self.assertEqual(b.control.request_raw("spi_peek", **args).get("error"), code)
        self.assertEqual(b.control.request_raw("spi_attach", bus=2).get("error"), "bad-argument")
        b.control.request("spi_detach", bus=2)
        b.wait_output(b"gone")
        self.assertEqual(b.finish(), 0)


if __name__ == "__main__":
    KORVANE = test_control.KORVANE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
