#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages with cpack, checks each one's dependencies and files, unpacks them all
# into a scratch root, and runs the unpacked command-line reader and Python module there.
# Usage: check_deb.sh BUILD_DIR SCRATCH_DIR LIBDIR VERSION PICTURE_MAKER PYTHON
set -euo pipefail
build=$1
scratch=$2
libdir=$3
version=$4
maker=$5
python=$6
rm -rf "$scratch" && mkdir -p "$scratch"
rm -f "$build"/packages/*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

soversion=${version%%.*}
library=libtallyread$soversion
python_dir=usr/lib/python3/dist-packages/tallyread

# package # dependencies it must have ("name" for any version) # files it must hold
packages=(
  "$library#libc6;libstdc++6#./usr/$libdir/libtallyread.so.$version ./usr/$libdir/libtallyread.so.$soversion"
  "libtallyread-dev#$library (= $version)#./usr/include/Tallyread.h ./usr/$libdir/libtallyread.so ./usr/$libdir/pkgconfig/tallyread.pc ./usr/$libdir/cmake/Tallyread/TallyreadConfig.cmake"
  "tallyglass#$library (>= $version);fonts-wqy-microhei | fonts-noto-cjk;libqt6widgets6;libjpeg62-turbo#./usr/bin/tallyglass ./usr/share/applications/tallyglass.desktop ./usr/share/icons/hicolor/scalable/apps/tallyglass.svg ./usr/share/man/man1/tallyglass.1.gz"
  "tallyread-tools#$library (>= $version);libjpeg62-turbo;libstdc++6#./usr/bin/tallyread ./usr/share/man/man1/tallyread.1.gz"
  "python3-tallyread#$library (>= $version);python3;python3-numpy#./$python_dir/__init__.py ./$python_dir/_version.py"
)
# Only the window program may pull in Qt: the split exists so that the others do not.
qt_allowed=tallyglass

root=$scratch/root
all_files=$scratch/all-files
: >"$all_files"
for entry in "${packages[@]}"; do
  IFS='#' read -r package needed files <<<"$entry"
  debs=("$build"/packages/"${package}"_"${version}"_*.deb)
  [[ -f ${debs[0]} ]] || { fail "no package $package"; continue; }
  deb=${debs[0]}
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$package: Depends: $depends"
  mapfile -t entries < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//')
  IFS=';' read -r -a wanted <<<"$needed"
  for want in "${wanted[@]}"; do
    found=no
    for have in "${entries[@]}"; do
      [[ $have == "$want" || ($want != *" "* && ${have%% *} == "$want") ]] && found=yes
    done
    [[ $found == yes ]] || fail "$package does not depend on '$want'"
  done
  [[ $package == "$qt_allowed" ]] || ! grep -q libqt <<<"$depends" || fail "$package depends on Qt"

  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for file in $files "./usr/share/doc/$package/copyright"; do
    grep -qxF "$file" <<<"$contents" || fail "$package does not hold $file"
  done
  grep -v '/$' <<<"$contents" >>"$all_files"
  dpkg-deb -x "$deb" "$root"
done
duplicates=$(sort "$all_files" | uniq -d)
[[ -z $duplicates ]] || fail "files in more than one package: $duplicates"

# What other packages' dpkg-shlibdeps read, and what byte-compiles the module on installation.
shlibs=$(dpkg-deb --ctrl-tarfile "$build"/packages/"${library}"_*.deb | tar -xO ./shlibs)
[[ $shlibs == "libtallyread $soversion $library (>= $version)" ]] || fail "shlibs of $library: '$shlibs'"
controls=$(dpkg-deb --ctrl-tarfile "$build"/packages/python3-tallyread_*.deb | tar -t)
grep -qx './postinst' <<<"$controls" && grep -qx './prerm' <<<"$controls" ||
  fail "python3-tallyread lacks its byte-compiling postinst or its prerm"

echo "== stripped binaries, man pages, desktop entry"
while IFS= read -r -d '' binary; do
  kind=$(file -b "$binary")
  [[ $kind != ELF* || $kind == *", stripped"* ]] || fail "not stripped: ${binary#"$root"}"
done < <(find "$root" -type f -print0)
for page in "$root"/usr/share/man/man1/*.1.gz; do
  kind=$(file -b "$page")
  [[ $kind == *"max compression"* && $kind != *"was \""* && $kind != *"last modified"* ]] ||
    fail "${page#"$root"} is not compressed with gzip -9n: $kind"
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)
  [[ -z $warnings ]] || fail "${page#"$root"}: $warnings"
done
validation=$(desktop-file-validate "$root/usr/share/applications/tallyglass.desktop" 2>&1) ||
  fail "desktop entry refused"
[[ -z $validation ]] || fail "desktop entry: $validation"

echo "== the unpacked programs find the unpacked library"
unpacked_library=$(realpath "$root/usr/$libdir/libtallyread.so.$soversion")
for program in tallyglass tallyread; do
  resolved=$(ldd "$root/usr/bin/$program" | awk -v name="libtallyread.so.$soversion" '$1 == name {print $3}')
  [[ $resolved == /* ]] && resolved=$(realpath "$resolved")
  echo "$program: libtallyread.so.$soversion => $resolved"
  [[ $resolved == "$unpacked_library" ]] || fail "the unpacked $program does not find the unpacked library"
done

echo "== reading a sample from the unpacked tree"
"$maker" "$scratch/sample.bmp" "*DEB-39*"
"$maker" "$scratch/sample.jpg" "*DEB-JPEG*"
output=$("$root/usr/bin/tallyread" "$scratch/sample.bmp" "$scratch/sample.jpg") || fail "tallyread exited with $?"
echo "$output"
[[ $output == "$scratch/sample.bmp: DEB-39"$'\n'"$scratch/sample.jpg: DEB-JPEG" ]] || fail "tallyread read '$output'"
output=$(PYTHONPATH="$root/usr/lib/python3/dist-packages" TALLYREAD_LIBRARY="$unpacked_library" PYTHONDONTWRITEBYTECODE=1 \
  "$python" -c 'import sys, tallyread, PIL.Image
print(tallyread.__file__)
print(tallyread.decode(PIL.Image.open(sys.argv[1])))' "$scratch/sample.jpg") || fail "the Python module failed"
echo "$output"
[[ $output == "$root/$python_dir/__init__.py"$'\n'"DEB-JPEG" ]] || fail "the Python module read '$output'"

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "all packages passed"
