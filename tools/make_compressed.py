#!/usr/bin/env python3
"""Generate the compressed message records and decoder tables.

Usage:
  make_compressed.py --qstrs genhdr/qstrs.json --sources-file messages.lst \\
      --header genhdr/compressed.generated.h --source compressed.generated.cpp \\
      --test-source compressed_test.generated.cpp [--stats]

Scans every listed source for NX_ERROR_TEXT("..."), compresses the distinct
texts, checks every record with a reference decoder and writes the three
outputs. A file is rewritten only when its content changes. Fails with a
non-zero exit and a message naming the text for a text that cannot be stored.
"""

import argparse
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compress_lib  # noqa: E402
from gen_output import write_if_changed  # noqa: E402


def read_sources_file(path):
    with open(path, "r", encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def main(argv=None):
    ap = argparse.ArgumentParser(description="Compress the firmware's message texts.")
    ap.add_argument("--qstrs", required=True, help="JSON array of the constant qstr texts, by index")
    ap.add_argument("--sources-file", required=True, help="file listing one source path per line")
    ap.add_argument("--header", required=True, help="generated header (compressed.generated.h)")
    ap.add_argument("--source", required=True, help="generated records and tables (.cpp)")
    ap.add_argument("--test-source", required=True, help="generated plain-text table for the tests (.cpp)")
    ap.add_argument("--stats", action="store_true", help="print size figures")
    args = ap.parse_args(argv)

    try:
        with open(args.qstrs, "r", encoding="utf-8") as f:
            qstrs = json.load(f)
        if not isinstance(qstrs, list):
            raise compress_lib.EncodeError(f"{args.qstrs}: expected a JSON array")
        paths = read_sources_file(args.sources_file)
        found = compress_lib.collect_texts(paths)
        for text, where in sorted(found.items()):
            compress_lib.check_text(text, where)
        result = compress_lib.compress(list(found), qstrs)
    except (compress_lib.EncodeError, OSError, ValueError) as e:
        print(f"make_compressed.py: error: {e}", file=sys.stderr)
        return 1

    write_if_changed(args.header, compress_lib.gen_header(result))
    write_if_changed(args.source, compress_lib.gen_source(result))
    write_if_changed(args.test_source, compress_lib.gen_test_source(result))

    if args.stats:
        st = compress_lib.statistics(result)
        total = st["record_bytes"] + st["table_bytes"]
        ratio = total / st["plain_with_nul"] if st["plain_with_nul"] else 0.0
        print(f"{st['messages']} messages, {st['plain_bytes']} bytes of text "
              f"({st['plain_with_nul']} with terminators) -> {st['record_bytes']} bytes of records "
              f"+ {st['table_bytes']} bytes of tables = {total} ({ratio:.1%}); "
              f"{st['words']} words used {st['word_uses']} times, {st['qstr_uses']} qstr references, "
              f"{st['tables']} code tables, class map {st['class_map']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
