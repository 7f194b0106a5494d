#!/bin/sh
# Installs what a fresh Debian machine needs, then builds the release variant.
set -e
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
    g++ g++-multilib cmake ninja-build python3 python3-pexpect python3-msgpack googletest \
    mtools dosfstools \
    gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm
tools/build.sh release
