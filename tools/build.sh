#!/bin/sh
# Configures and builds one variant: release, asan or gcstress.
set -e
cd "$(dirname "$0")/.."
variant="${1:-release}"
cmake -S . -B "build/$variant" -G Ninja -DNX_VARIANT="$variant" >/dev/null
cmake --build "build/$variant"
