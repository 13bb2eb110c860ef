#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build tree into a scratch prefix, then builds and runs a program outside the project
# against the installed library twice: through find_package and through pkg-config.
# Usage: check_install.sh BUILD_DIR SCRATCH_DIR LIBDIR   (LIBDIR relative to the prefix)
set -euo pipefail
build=$1
scratch=$2
libdir=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

for file in include/Tallyread.h "$libdir"/libtallyread.so "$libdir"/libtallyread.so.2 "$libdir"/pkgconfig/tallyread.pc \
            "$libdir"/cmake/Tallyread/TallyreadConfig.cmake; do
  [[ -e $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done

echo "== find_package"
cmake -S "$here/consumer" -B "$scratch/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
"$scratch/cmake-build/consumer"

echo "== pkg-config, C++17 and C99"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# The prefix given at install time, written out, not one computed from the .pc file's own place.
grep -qxF "prefix=$prefix" "$prefix/$libdir/pkgconfig/tallyread.pc" ||
  { echo "tallyread.pc does not name the prefix $prefix:" >&2; cat "$prefix/$libdir/pkgconfig/tallyread.pc" >&2; exit 1; }
flags=$(pkg-config --cflags --libs tallyread)
[[ $flags != *-std=* ]] || { echo "tallyread.pc sets a language standard: $flags" >&2; exit 1; }
# shellcheck disable=SC2086
c++ -std=c++17 "$here/consumer/main.cpp" -o "$scratch/consumer-pc" $flags
LD_LIBRARY_PATH=$prefix/$libdir "$scratch/consumer-pc"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$here/../interface/CCaller.c" -o "$scratch/consumer-c" $flags
LD_LIBRARY_PATH=$prefix/$libdir "$scratch/consumer-c"
