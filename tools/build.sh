#!/bin/sh
# Configures and builds one variant: release, asan or gcstress.
# NX_BUILD_ROOT (default build/) chooses where the build folders live.
set -e
cd "$(dirname "$0")/.."
variant="${1:-release}"
root="${NX_BUILD_ROOT:-build}"
cmake -S . -B "$root/$variant" -G Ninja -DNX_VARIANT="$variant" >/dev/null
cmake --build "$root/$variant"
