#!/usr/bin/env python3
"""A USB host for the simulated board, over USB/IP (the kernel's protocol,
version 1.1.1), in the Python standard library only.

It lists and imports the exported device, submits control, bulk and
interrupt transfers, and records every transfer in a pcap file of the
Linux usbmon link type (LINKTYPE_USB_LINUX_MMAPPED, 220), so that tshark
dissects it independently of this code. Helpers drive the serial class
(CDC-ACM) and mass storage (bulk-only transport with SCSI).

    usb_host.py --port 3240 list
    usb_host.py --port 3240 enumerate [--pcap FILE]
"""
import argparse
import socket
import struct
import sys
import time

VERSION = 0x0111
CMD_SUBMIT, CMD_UNLINK, RET_SUBMIT, RET_UNLINK = 1, 2, 3, 4
EPIPE, ECONNRESET = -32, -104
DEVICE_RECORD = ">256s32sIIIHHHBBBBBB"  # 0x138 bytes, OP_REP_DEVLIST and OP_REP_IMPORT
SPEEDS = {1: "low", 2: "full", 3: "high"}


class UsbError(Exception):
    def __init__(self, status, data=b""):
        super().__init__(f"URB status {status}")
        self.status = status
        self.data = data


class Stall(UsbError):
    pass


def _recv_all(sock, n):
    out = bytearray()
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise ConnectionError("connection closed")
        out += chunk
    return bytes(out)


def _parse_device(rec):
    f = struct.unpack(DEVICE_RECORD, rec)
    return {
        "path": f[0].split(b"\0")[0].decode(), "busid": f[1].split(b"\0")[0].decode(),
        "busnum": f[2], "devnum": f[3], "speed": SPEEDS.get(f[4], f[4]),
        "idVendor": f[5], "idProduct": f[6], "bcdDevice": f[7],
        "bDeviceClass": f[8], "bDeviceSubClass": f[9], "bDeviceProtocol": f[10],
        "bConfigurationValue": f[11], "bNumConfigurations": f[12], "bNumInterfaces": f[13],
    }


def devlist(port, host="127.0.0.1", timeout=10):
    """OP_REQ_DEVLIST: the exported devices with their interface classes."""
    with socket.create_connection((host, port), timeout=timeout) as s:
        s.sendall(struct.pack(">HHI", VERSION, 0x8005, 0))
        version, code, status, n = struct.unpack(">HHII", _recv_all(s, 12))
        if (version, code, status) != (VERSION, 0x0005, 0):
            raise UsbError(status)
        devices = []
        for _ in range(n):
            d = _parse_device(_recv_all(s, 0x138))
            d["interfaces"] = [struct.unpack("BBBx", _recv_all(s, 4)) for _ in range(d["bNumInterfaces"])]
            devices.append(d)
        return devices


class Pcap:
    """usbmon records (64-byte header, little-endian) in a pcap file."""

    def __init__(self, path):
        self.f = open(path, "wb")
        self.f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535 + 64, 220))

    def record(self, urb_id, kind, xfer_type, epnum, setup, data, length, status=0, devnum=2):
        now = time.time()
        sec, usec = int(now), int((now % 1) * 1e6)
        flag_setup = 0 if setup is not None else ord("-")
        flag_data = 0 if data else (ord("<") if kind == "S" and epnum & 0x80 else ord("="))
        hdr = struct.pack("<QBBBBHbbqiiII8siiII", urb_id, ord(kind), xfer_type, epnum, devnum, 1,
                          flag_setup, flag_data, sec, usec, status, length, len(data),
                          setup if setup is not None else bytes(8), 0, 0, 0, 0)
        rec = hdr + data
        self.f.write(struct.pack("<IIII", sec, usec, len(rec), len(rec)) + rec)
        self.f.flush()

    def close(self):
        self.f.close()


XFER_CONTROL, XFER_BULK, XFER_INTERRUPT = 2, 3, 1


class Device:
    """An imported device: URBs in, replies out."""

    def __init__(self, port, busid="1-1", host="127.0.0.1", pcap=None, timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.sendall(struct.pack(">HHI32s", VERSION, 0x8003, 0, busid.encode()))
        version, code, status = struct.unpack(">HHI", _recv_all(self.sock, 8))
        if (version, code) != (VERSION, 0x0003) or status != 0:
            self.sock.close()
            raise UsbError(status)
        self.info = _parse_device(_recv_all(self.sock, 0x138))
        self.devid = (self.info["busnum"] << 16) | self.info["devnum"]
        self.seq = 0
        self.replies = {}
        self.pending = {}
        self.pcap = pcap
        self.ep_types = {0: XFER_CONTROL, 0x80: XFER_CONTROL}
        self.timeout = timeout

    def close(self):
        self.sock.close()

    # ---- URBs ---------------------------------------------------------------------------------

    def submit_async(self, ep_addr, data_or_len, setup=None, zero_packet=False):
        self.seq += 1
        seq = self.seq
        is_in = bool(ep_addr & 0x80) if setup is None else bool(setup[0] & 0x80)
        length = data_or_len if isinstance(data_or_len, int) else len(data_or_len)
        flags = 0x40 if zero_packet else 0
        hdr = struct.pack(">IIIIIIIiiI8s", CMD_SUBMIT, seq, self.devid, 1 if is_in else 0, ep_addr & 0x0F,
                          flags, length, 0, -1, 0, setup or bytes(8))
        out = b"" if is_in else bytes(data_or_len)
        self.sock.sendall(hdr + out)
        xt = self.ep_types.get(ep_addr if setup is None else 0, XFER_BULK)
        epnum = (ep_addr & 0x0F) | (0x80 if is_in else 0)
        self.pending[seq] = (xt, epnum, setup, length)
        if self.pcap:
            self.pcap.record(seq, "S", xt, epnum, setup, out, length)
        return seq

    def _read_reply(self, timeout):
        self.sock.settimeout(timeout)
        hdr = _recv_all(self.sock, 48)
        cmd, seq, devid, direction, ep = struct.unpack(">IIIII", hdr[:20])
        if (devid, direction, ep) != (0, 0, 0):
            raise AssertionError(f"reply fields devid/direction/ep not zero: {devid} {direction} {ep}")
        if cmd == RET_UNLINK:
            (status,) = struct.unpack(">i", hdr[20:24])
            self.replies[seq] = ("unlink", status, b"")
            return
        if cmd != RET_SUBMIT:
            raise AssertionError(f"unexpected reply {cmd}")
        status, actual, _start, npackets, _errors = struct.unpack(">iIiiI", hdr[20:40])
        xt, epnum, setup, length = self.pending.get(seq, (XFER_BULK, 0, None, 0))
        if npackets != -1:
            raise AssertionError("number_of_packets not echoed")
        data = b""
        if epnum & 0x80 and actual:
            if actual > length:
                raise AssertionError(f"{actual} IN bytes for a {length}-byte URB")
            data = _recv_all(self.sock, actual)
        self.replies[seq] = ("submit", status, data)
        if self.pcap and seq in self.pending:
            self.pcap.record(seq, "C", xt, epnum, None, data, actual if epnum & 0x80 else actual, status)

    def wait(self, seq, timeout=None):
        """(status, data) of a submitted URB; TimeoutError when none came."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while seq not in self.replies:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no reply for URB {seq}")
            try:
                self._read_reply(left)
            except socket.timeout:
                raise TimeoutError(f"no reply for URB {seq}") from None
        kind, status, data = self.replies.pop(seq)
        self.pending.pop(seq, None)
        return status, data

    def unlink(self, seq):
        """Takes a URB back: its status (-ECONNRESET: unlinked in time)."""
        self.seq += 1
        u = self.seq
        self.sock.sendall(struct.pack(">IIIIII24s", CMD_UNLINK, u, self.devid, 0, 0, seq, bytes(24)))
        status, _ = self.wait(u)
        if status == ECONNRESET:
            self.pending.pop(seq, None)
        return status

    def transfer(self, ep_addr, data_or_len, setup=None, timeout=None, zero_packet=False):
        seq = self.submit_async(ep_addr, data_or_len, setup, zero_packet)
        status, data = self.wait(seq, timeout)
        if status == EPIPE:
            raise Stall(status, data)
        if status != 0:
            raise UsbError(status, data)
        return data

    # ---- Control ------------------------------------------------------------------------------

    def control(self, request_type, request, value=0, index=0, data_or_len=0, timeout=None):
        length = data_or_len if isinstance(data_or_len, int) else len(data_or_len)
        setup = struct.pack("<BBHHH", request_type, request, value, index, length)
        return self.transfer(0x80 if request_type & 0x80 else 0, data_or_len, setup, timeout)

    def get_descriptor(self, dtype, index=0, length=255, langid=0, recipient=0):
        return self.control(0x80 | recipient, 6, (dtype << 8) | index, langid, length)

    def get_string(self, index, langid=0x0409):
        d = self.get_descriptor(3, index, 255, langid)
        if len(d) < 2 or d[1] != 3 or d[0] != len(d):
            raise AssertionError(f"bad string descriptor {d!r}")
        return d[2:].decode("utf-16-le")

    def set_configuration(self, value=1):
        self.control(0x00, 9, value)

    def clear_halt(self, ep_addr):
        self.control(0x02, 1, 0, ep_addr)

    def endpoint_halted(self, ep_addr):
        return struct.unpack("<H", self.control(0x82, 0, 0, ep_addr, 2))[0] & 1 == 1

    def enumerate(self):
        """Reads the descriptors as a host does and sets configuration 1."""
        dev = self.get_descriptor(1, 0, 64)
        dev = self.get_descriptor(1, 0, dev[0])
        head = self.get_descriptor(2, 0, 9)
        total = struct.unpack("<H", head[2:4])[0]
        cfg = self.get_descriptor(2, 0, total)
        strings = {}
        langs = self.get_descriptor(3, 0, 255)
        for i in range(1, 17):
            try:
                strings[i] = self.get_string(i)
            except Stall:
                break
        self.set_configuration(1)
        parsed = parse_configuration(cfg)
        for itf in parsed["interfaces"]:
            for ep in itf["endpoints"]:
                # bmAttributes numbers the types differently from usbmon.
                self.ep_types[ep["address"]] = {0: XFER_CONTROL, 1: 0, 2: XFER_BULK, 3: XFER_INTERRUPT}[ep["type"]]
        return {"device": dev, "configuration": cfg, "languages": langs, "strings": strings, "parsed": parsed}


def parse_configuration(cfg):
    """Interfaces with their endpoints, in descriptor order."""
    out = {"interfaces": [], "associations": []}
    i = cfg[0]
    cur = None
    while i + 2 <= len(cfg):
        n, t = cfg[i], cfg[i + 1]
        if n < 2:
            raise AssertionError(f"descriptor of length {n} at {i}")
        d = cfg[i:i + n]
        if t == 4:
            cur = {"number": d[2], "alt": d[3], "class": (d[5], d[6], d[7]), "string": d[8], "endpoints": []}
            out["interfaces"].append(cur)
        elif t == 5 and cur is not None:
            mps = struct.unpack("<H", d[4:6])[0]
            cur["endpoints"].append({"address": d[2], "type": d[3] & 3, "mps": mps, "interval": d[6]})
        elif t == 11:
            out["associations"].append({"first": d[2], "count": d[3], "class": (d[4], d[5], d[6])})
        i += n
    return out


class Cdc:
    """A CDC-ACM function: its communication interface and bulk pair."""

    def __init__(self, dev, comm_itf, ep_in, ep_out, mps=512):
        self.dev, self.itf, self.ep_in, self.ep_out, self.mps = dev, comm_itf, ep_in, ep_out, mps

    def set_line_coding(self, rate, stop=0, parity=0, bits=8):
        self.dev.control(0x21, 0x20, 0, self.itf, struct.pack("<IBBB", rate, stop, parity, bits))

    def get_line_coding(self):
        return struct.unpack("<IBBB", self.dev.control(0xA1, 0x21, 0, self.itf, 7))

    def set_control_line_state(self, dtr, rts=False):
        self.dev.control(0x21, 0x22, (1 if dtr else 0) | (2 if rts else 0), self.itf)

    def send_break(self, ms):
        self.dev.control(0x21, 0x23, ms, self.itf)

    def write(self, data):
        for i in range(0, len(data), 4096):
            self.dev.transfer(self.ep_out, data[i:i + 4096])

    def read(self, n=4096, timeout=1.0):
        """What arrives within timeout (one URB); b'' when nothing did."""
        seq = self.dev.submit_async(self.ep_in, max(self.mps, n // self.mps * self.mps))
        try:
            status, data = self.dev.wait(seq, timeout)
        except TimeoutError:
            if self.dev.unlink(seq) == ECONNRESET:
                return b""
            status, data = self.dev.wait(seq)
        if status != 0:
            raise UsbError(status, data)
        return data

    def read_until(self, marker, timeout=5.0):
        out = b""
        deadline = time.monotonic() + timeout
        while marker not in out and time.monotonic() < deadline:
            out += self.read(timeout=0.3)
        return out


class Csw:
    def __init__(self, status, residue, data, stalled_in=False, stalled_out=False):
        self.status, self.residue, self.data = status, residue, data
        self.stalled_in, self.stalled_out = stalled_in, stalled_out

    def __repr__(self):
        return f"Csw(status={self.status}, residue={self.residue}, data={len(self.data)} bytes)"


class Msc:
    """Mass storage over the bulk-only transport."""

    def __init__(self, dev, itf, ep_in, ep_out):
        self.dev, self.itf, self.ep_in, self.ep_out = dev, itf, ep_in, ep_out
        self.tag = 0x1000

    def max_lun(self):
        return self.dev.control(0xA1, 0xFE, 0, self.itf, 1)[0]

    def reset_recovery(self):
        self.dev.control(0x21, 0xFF, 0, self.itf)
        self.dev.clear_halt(self.ep_in)
        self.dev.clear_halt(self.ep_out)

    def raw_cbw(self, cbw):
        self.dev.transfer(self.ep_out, cbw)

    def command(self, cdb, data_in=0, data_out=None, lun=0, host_len=None, host_in=None, signature=0x43425355,
                cbw_len=31):
        """One command: CBW, data phase as the host states it, CSW. host_len and
        host_in override what the CBW claims (for the thirteen cases)."""
        self.tag += 1
        if data_out is not None:
            length, is_in = len(data_out), False
        else:
            length, is_in = data_in, data_in > 0
        if host_len is not None:
            length = host_len
        if host_in is not None:
            is_in = host_in
        cdb = bytes(cdb)
        cbw = struct.pack("<IIIBBB16s", signature, self.tag, length, 0x80 if is_in else 0, lun, len(cdb), cdb)
        cbw = (cbw + bytes(32))[:cbw_len]
        self.dev.transfer(self.ep_out, cbw)
        data = b""
        stalled_in = stalled_out = False
        if length > 0 and is_in:
            try:
                data = self.dev.transfer(self.ep_in, length)
            except Stall as e:
                data = e.data
                stalled_in = True
                self.dev.clear_halt(self.ep_in)
        elif length > 0:
            payload = data_out if data_out is not None and len(data_out) == length else bytes(length)
            try:
                self.dev.transfer(self.ep_out, payload)
            except Stall:
                stalled_out = True
                self.dev.clear_halt(self.ep_out)
        for attempt in range(2):
            try:
                csw = self.dev.transfer(self.ep_in, 13)
                break
            except Stall:
                stalled_in = True
                self.dev.clear_halt(self.ep_in)
        else:
            raise Stall(EPIPE)  # stalled until reset recovery
        sig, tag, residue, status = struct.unpack("<IIIB", csw)
        if sig != 0x53425355 or tag != self.tag:
            raise AssertionError(f"bad CSW {csw.hex()}")
        return Csw(status, residue, data, stalled_in, stalled_out)

    # SCSI commands
    def test_unit_ready(self):
        return self.command(bytes(6))

    def request_sense(self):
        c = self.command(bytes([0x03, 0, 0, 0, 18, 0]), 18)
        return c.data[2] & 0x0F, c.data[12], c.data[13]

    def inquiry(self, alloc=36):
        return self.command(bytes([0x12, 0, 0, alloc >> 8, alloc & 0xFF, 0]), alloc)

    def read_capacity(self):
        return self.command(bytes([0x25]) + bytes(9), 8)

    def read_format_capacities(self):
        return self.command(bytes([0x23]) + bytes(6) + bytes([0, 12, 0]), 12)

    def mode_sense6(self):
        return self.command(bytes([0x1A, 0, 0x3F, 0, 192, 0]), 192)

    def mode_sense10(self):
        return self.command(bytes([0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 192, 0]), 192)

    def start_stop(self, start, load_eject):
        return self.command(bytes([0x1B, 0, 0, 0, (1 if start else 0) | (2 if load_eject else 0), 0]))

    def prevent_allow(self, prevent):
        return self.command(bytes([0x1E, 0, 0, 0, 1 if prevent else 0, 0]))

    @staticmethod
    def rw10(op, lba, count):
        return struct.pack(">BBIBHB", op, 0, lba, 0, count, 0)

    def read10(self, lba, count, host_len=None, host_in=None):
        return self.command(self.rw10(0x28, lba, count), count * 512, host_len=host_len, host_in=host_in)

    def write10(self, lba, data, count=None, host_len=None, host_in=None):
        count = len(data) // 512 if count is None else count
        return self.command(self.rw10(0x2A, lba, count), data_out=data, host_len=host_len, host_in=host_in)


def find_functions(parsed):
    """The serial functions (comm itf, IN, OUT, mps) and the mass-storage one."""
    cdcs, msc = [], None
    itfs = parsed["interfaces"]
    for k, itf in enumerate(itfs):
        if itf["class"][:2] == (2, 2) and k + 1 < len(itfs):
            data = itfs[k + 1]
            ins = [e for e in data["endpoints"] if e["address"] & 0x80]
            outs = [e for e in data["endpoints"] if not e["address"] & 0x80]
            cdcs.append((itf["number"], ins[0]["address"], outs[0]["address"], ins[0]["mps"]))
        if itf["class"] == (8, 6, 0x50):
            ins = [e["address"] for e in itf["endpoints"] if e["address"] & 0x80]
            outs = [e["address"] for e in itf["endpoints"] if not e["address"] & 0x80]
            msc = (itf["number"], ins[0], outs[0])
    return cdcs, msc


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--port", type=int, default=3240)
    ap.add_argument("--pcap")
    ap.add_argument("what", choices=["list", "enumerate"])
    a = ap.parse_args()
    if a.what == "list":
        for d in devlist(a.port):
            print(d)
        return 0
    pcap = Pcap(a.pcap) if a.pcap else None
    dev = Device(a.port, pcap=pcap)
    e = dev.enumerate()
    print("speed", dev.info["speed"])
    print("device", e["device"].hex())
    print("configuration", e["configuration"].hex())
    for i, s in e["strings"].items():
        print(f"string {i}: {s}")
    dev.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
