#!/usr/bin/env python3
"""Checks the layer rule: which folders a source file may include from.

    tools/check_layers.py [ROOT]

Reads every C/C++ source and header below ROOT (default: this tree), and for
each `#include "..."` finds the file it names (beside the including file
first, then from the root, as the build's include path does) and checks it
against LAYERS. Prints one line per include that breaks the rule, naming the
file, the line and the include, and exits 1; exits 0 when all is well.
Includes in angle brackets (the C and C++ libraries, GoogleTest) are not ours
and are not checked.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The one header through which the core reaches the platform.
PLATFORM = ["py/nxhal.h"]
# The maths functions, which stand where the C library's single-precision
# functions would (the same digits on the PC and on the board).
MATHS = ["lib/mathf/mathf.h"]
# The language core: itself, its generated headers, the message decoder, the
# platform header and the maths functions.
CORE = ["py/", "genhdr/", "supervisor/shared/translate/"] + PLATFORM + MATHS
# Library modules, bindings and their implementations.
LIBRARY = ["extmod/", "shared/", "shared-bindings/", "shared-module/"]
# The interfaces of the platform pieces under lib/ that the library layer
# stands on.
LIB_INTERFACES = ["lib/fat/", "lib/usb/", "lib/inflate/", "lib/mathf/"]
EVERYTHING = [""]

# Who may include whom: the folder (the longest matching one applies) and the
# prefixes of what its files may include. "lib/*/" is each folder of lib/,
# and SELF stands for that folder itself.
SELF = "<self>"
LAYERS = [
    ("py/", CORE),
    ("extmod/", CORE + LIBRARY + ["supervisor/"] + LIB_INTERFACES),
    ("shared/", CORE + LIBRARY + ["supervisor/"] + LIB_INTERFACES),
    ("shared-bindings/", CORE + LIBRARY + ["supervisor/"] + LIB_INTERFACES),
    ("shared-module/", CORE + LIBRARY + ["supervisor/"] + LIB_INTERFACES),
    ("supervisor/", CORE + LIBRARY + ["supervisor/", "lib/"]),
    ("lib/*/", [SELF]),
    ("ports/", EVERYTHING),
    ("main.cpp", EVERYTHING),
    ("tools/", EVERYTHING),
    ("tests/", EVERYTHING),
    ("bench/", EVERYTHING),
]

# Includes that break the rule today and are to move, each with where it
# goes. The check fails when one of them is no longer needed, so that the
# list only shrinks.
EXCEPTIONS = {
}

SOURCE_ENDINGS = (".c", ".cpp", ".h", ".hpp", ".inc")
SKIPPED_FOLDERS = {".git"}  # and, at the top, the build folders (build*)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The LAYERS entry for a file (relative path with '/'), with SELF
    replaced: (folder, allowed prefixes), or None."""
    best = None
    for folder, allowed in LAYERS:
        if folder.endswith("*/"):
            m = re.match(re.escape(folder[:-2]) + r"[^/]+/", path)
            if m is None:
                continue
            folder = m.group(0)
        elif not (path.startswith(folder) if folder.endswith("/") else path == folder):
            continue
        if best is None or len(folder) > len(best[0]):
            best = (folder, [folder if a == SELF else a for a in allowed])
    return best


def resolve(root, path, include):
    """What an include names: the file beside the includer when there is
    one, else the name from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), include)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(include).replace(os.sep, "/")


def allows(allowed, target):
    return any(target.startswith(a) if a.endswith("/") or a == "" else target == a for a in allowed)


def sources(root):
    for folder, subfolders, files in os.walk(root):
        top = os.path.samefile(folder, root)
        subfolders[:] = sorted(d for d in subfolders
                               if d not in SKIPPED_FOLDERS and not (top and d.startswith("build")))
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root):
    """Returns the complaints, one line each."""
    complaints = []
    used_exceptions = set()
    for path in sources(root):
        layer = layer_of(path)
        if layer is None:
            complaints.append("%s: its folder has no line in the layer table of tools/check_layers.py" % path)
            continue
        folder, allowed = layer
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, path, m.group(1))
                if allows(allowed, target):
                    continue
                if (path, target) in EXCEPTIONS:
                    used_exceptions.add((path, target))
                    continue
                complaints.append('%s:%d: includes "%s", which %s may not include (it may include: %s)'
                                  % (path, lineno, m.group(1), folder, ", ".join(allowed)))
    for path, target in sorted(set(EXCEPTIONS) - used_exceptions):
        complaints.append('%s: no longer includes "%s": remove its line from EXCEPTIONS in tools/check_layers.py'
                          % (path, target))
    return complaints


def main(argv):
    root = os.path.abspath(argv[1]) if len(argv) > 1 else ROOT
    complaints = check(root)
    for c in complaints:
        print(c)
    if complaints:
        print("%d include(s) break the layer rule (see the table in ARCHITECTURE.md)" % len(complaints))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
