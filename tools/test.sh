#!/bin/sh
# Builds and runs every test in the given variants (default: all three).
#   tools/test.sh                 release, asan and gcstress
#   tools/test.sh release asan    just those
# NX_BUILD_ROOT (default build/) chooses where the build folders live.
set -e
cd "$(dirname "$0")/.."
variants="$*"
[ -n "$variants" ] || variants="release asan gcstress"
jobs="$(nproc 2>/dev/null || echo 2)"
for v in $variants; do
    echo "=== $v"
    tools/build.sh "$v"
    (cd "${NX_BUILD_ROOT:-build}/$v" && ctest --output-on-failure -j "$jobs")
done
