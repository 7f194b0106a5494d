# Imported first by the asyncio tests: under the firmware the project's own
# asyncio package (drive/lib, what goes onto the drive's /lib) comes first
# on the module path; CPython keeps its own, which writes the expected output.
import sys

if sys.implementation.name != "cpython":
    sys.path.insert(0, "../../drive/lib")
