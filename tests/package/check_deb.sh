#!/usr/bin/env bash
# Builds the Debian package, checks its dependencies and contents, unpacks it into a scratch root
# and checks that the unpacked program finds the unpacked library.
# Usage: check_deb.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
rm -f "$build"/packages/*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/packages/*.deb)
echo "package: $deb"

info=$(dpkg-deb --info "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
echo "Depends: $depends"
for needed in libqt6widgets6 libjpeg62-turbo libstdc++6; do
  grep -q "$needed" <<<"$depends" || { echo "missing dependency on $needed" >&2; exit 1; }
done

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/tallyglass ./usr/lib/libtallyread.so.2.0.0 ./usr/lib/libtallyread.so.2 ./usr/include/Tallyread.h \
            ./usr/lib/pkgconfig/tallyread.pc ./usr/lib/cmake/Tallyread/TallyreadConfig.cmake \
            ./usr/share/applications/tallyglass.desktop ./usr/share/icons/hicolor/scalable/apps/tallyglass.svg; do
  grep -q " $path\( \|$\)" <<<"$contents" || { echo "not in the package: $path" >&2; exit 1; }
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
resolved=$(ldd "$root/usr/bin/tallyglass" | awk '$1 == "libtallyread.so.2" {print $3}')
[[ $resolved == /* ]] && resolved=$(realpath "$resolved")
echo "libtallyread.so.2 => $resolved"
[[ $resolved == "$(realpath "$root/usr/lib/libtallyread.so.2")" ]] || { echo "the unpacked program does not find its library" >&2; exit 1; }
