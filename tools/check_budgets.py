#!/usr/bin/env python3
"""Prints the Cortex-M4 image's use of the board's budgets and fails (exit
status 1) when one is exceeded.

    tools/check_budgets.py IMAGE.elf [--nm arm-none-eabi-nm]

Program flash: code, constants and the initial values of the data, which
must leave the drive's 128 KB of the 3 MB free. RAM: the data, the
zero-initialised data and the machine stack (the heap region takes the
rest, and must hold at least an instance's value stack and first area),
in the 1 MB. The machine stack: the region the
linker reserves between its limit and its top.
"""
import argparse
import subprocess
import sys

FLASH_BYTES = 3 * 1024 * 1024 - 128 * 1024
RAM_BYTES = 1024 * 1024
STACK_BYTES = 25600
# The smallest heap region a board can start an instance in: the value
# stack and the first heap area of the run loop (2048 + 8192 bytes).
MIN_HEAP_BYTES = 2048 + 8192
RAM_BASE = 0x20000000

# Linker symbols the layout is read from.
SYMBOLS = ("_data_load", "_data_start", "_data_end", "_bss_end", "_heap_bottom", "_stack_limit", "_stack_top")


def read_symbols(nm, image):
    out = subprocess.run([nm, image], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] in SYMBOLS:
            found[parts[2]] = int(parts[0], 16)
    missing = [s for s in SYMBOLS if s not in found]
    if missing:
        raise SystemExit("check_budgets: %s lacks %s" % (image, ", ".join(missing)))
    return found


def check(sym):
    """(report lines, True when every budget holds) for the symbol values."""
    flash = sym["_data_load"] + (sym["_data_end"] - sym["_data_start"])
    stack = sym["_stack_top"] - sym["_stack_limit"]
    static_ram = sym["_heap_bottom"] - RAM_BASE
    heap = sym["_stack_limit"] - sym["_heap_bottom"]
    # The heap region takes what the rest leaves, up to the stack's limit:
    # the layout must end inside the RAM and leave the region room.
    ram = static_ram + stack
    layout_ok = sym["_stack_top"] - RAM_BASE <= RAM_BYTES and heap >= MIN_HEAP_BYTES
    rows = [
        ("program flash", flash, FLASH_BYTES, flash <= FLASH_BYTES),
        ("RAM", ram, RAM_BYTES, ram <= RAM_BYTES and layout_ok),
        ("machine stack", stack, STACK_BYTES, 0 < stack <= STACK_BYTES),
    ]
    lines = []
    for name, used, budget, ok in rows:
        lines.append("budget %-13s %8d of %8d bytes (%5.1f%%)%s" %
                     (name, used, budget, 100.0 * used / budget, "" if ok else "  EXCEEDED"))
    lines.append("  RAM: %d static, %d heap region, %d machine stack" % (static_ram, heap, stack))
    if sym["_stack_top"] - RAM_BASE > RAM_BYTES:
        lines.append("  the machine stack's top lies %d bytes past the RAM" % (sym["_stack_top"] - RAM_BASE - RAM_BYTES))
    if heap < MIN_HEAP_BYTES:
        lines.append("  the heap region is below the %d bytes an instance needs" % MIN_HEAP_BYTES)
    return lines, all(r[3] for r in rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("image")
    ap.add_argument("--nm", default="arm-none-eabi-nm")
    args = ap.parse_args()
    lines, ok = check(read_symbols(args.nm, args.image))
    print("\n".join(lines))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
