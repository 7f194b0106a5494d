#!/bin/sh
# Installs what a fresh Debian machine needs (usbip, tshark, dosfstools and
# mtools are the USB tests' independent oracles), then builds the release variant.
set -e
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    g++ g++-multilib cmake ninja-build python3 python3-pexpect python3-msgpack googletest \
    mtools dosfstools usbip tshark
tools/build.sh release
