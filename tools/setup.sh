#!/bin/sh
# Installs what a fresh Debian machine needs (the compilers, and the tests'
# independent oracles: pexpect, msgpack, numpy, mtools, dosfstools, usbip,
# tshark; the Cortex-M4 toolchain and QEMU), then builds the release variant.
set -e
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO apt-get update
# One package per line in tools/debian-packages.txt; .ci/run checks the same list.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    $(cat tools/debian-packages.txt)
tools/build.sh release
