#!/bin/sh
# Installs what a fresh Debian machine needs, then builds the release variant.
set -e
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
    g++ g++-multilib cmake ninja-build python3 python3-pexpect python3-msgpack googletest \
    mtools dosfstools python3-numpy
tools/build.sh release
