#!/bin/sh
# Configures and builds one variant: release, asan, gcstress or m4 (the
# Cortex-M4 image, with Debian's arm-none-eabi toolchain).
# NX_BUILD_ROOT (default build/) chooses where the build folders live.
set -e
cd "$(dirname "$0")/.."
variant="${1:-release}"
root="${NX_BUILD_ROOT:-build}"
extra=""
[ "$variant" != m4 ] || extra="-DCMAKE_TOOLCHAIN_FILE=$(pwd)/tools/cmake/arm-none-eabi.cmake"
cmake -S . -B "$root/$variant" -G Ninja -DNX_VARIANT="$variant" $extra >/dev/null
cmake --build "$root/$variant"
