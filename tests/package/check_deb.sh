#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the source and binary packages with dpkg-buildpackage from a copy of the tree (it writes
# into the folder above the tree and cleans the tree), checks each package's dependencies, control
# files and contents, unpacks them all into a scratch root, runs the unpacked command-line reader
# and Python module there, and runs lintian when it is installed.
# Usage: check_deb.sh SOURCE_DIR SCRATCH_DIR VERSION PICTURE_MAKER PYTHON
set -euo pipefail
source_dir=$1
scratch=$2
version=$3
maker=$4
python=$5
rm -rf "$scratch" && mkdir -p "$scratch"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "== copying the tree"
tree=$scratch/tallyread-$version
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # What is tracked or would be (untracked files that are not ignored), as it is on disk.
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && while IFS= read -r -d '' file; do if [[ -e $file ]]; then printf '%s\0' "$file"; fi; done) |
    tar -C "$source_dir" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude=./.git --exclude=./build -cf - . | tar -C "$tree" -xf -
fi
changelog_version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
[[ $changelog_version == "$version" ]] ||
  { echo "FAIL: debian/changelog is at $changelog_version, the project at $version: add an entry (dch -v $version)" >&2; exit 1; }

echo "== dpkg-buildpackage (no tests, no benchmarks)"
jobs=$(nproc)
((jobs <= 6)) || jobs=6
start=$SECONDS
(cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
  dpkg-buildpackage -us -uc --build=full >"$scratch/build.log" 2>&1) ||
  { tail -n 60 "$scratch/build.log" >&2; echo "FAIL: dpkg-buildpackage (whole log: $scratch/build.log)" >&2; exit 1; }
echo "built in $((SECONDS - start)) s"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
changes=$scratch/tallyread_${version}_$arch.changes
for file in "$changes" "$scratch/tallyread_$version.dsc" "$scratch/tallyread_$version.tar.xz"; do
  [[ -f $file ]] || fail "dpkg-buildpackage made no ${file##*/}"
done

soversion=${version%%.*}
library=libtallyread$soversion
libdir=usr/lib/$multiarch
python_dir=usr/lib/python3/dist-packages/tallyread
deb() { echo "$scratch/${1}_${version}_$([[ $1 == python3-* ]] && echo all || echo "$arch").deb"; }

# The library's version that a program needs: the newest of the symbols file's versions among the
# library's functions that the program calls.
symbols=$(dpkg-deb --ctrl-tarfile "$(deb "$library")" | tar -xO ./symbols)
needed_library_version() {
  local package=$1 program=$2 newest=0 name symbol_version
  dpkg-deb -x "$(deb "$package")" "$scratch/probe-$package"
  while read -r name; do
    symbol_version=$(awk -v name="$name@Base" '$1 == name {print $2}' <<<"$symbols")
    [[ -n $symbol_version ]] || continue
    dpkg --compare-versions "$symbol_version" gt "$newest" && newest=$symbol_version
  done < <(objdump -T "$scratch/probe-$package/$program" | awk '$3 == "*UND*" {print $NF}')
  echo "$newest"
}
tools_need=$(needed_library_version tallyread-tools usr/bin/tallyread)
viewer_need=$(needed_library_version tallyglass usr/bin/tallyglass)

# package # dependencies it must have, as patterns # files it must hold
packages=(
  "$library#libc6 (>= *);libstdc++6 (>= *)#./$libdir/libtallyread.so.$version ./$libdir/libtallyread.so.$soversion"
  "libtallyread-dev#$library (= $version)#./usr/include/Tallyread.h ./$libdir/libtallyread.so ./$libdir/pkgconfig/tallyread.pc ./$libdir/cmake/Tallyread/TallyreadConfig.cmake"
  "tallyglass#$library (>= $viewer_need);fonts-wqy-microhei | fonts-noto-cjk;libqt6widgets6 (>= *);libjpeg62-turbo (>= *)#./usr/bin/tallyglass ./usr/share/applications/tallyglass.desktop ./usr/share/icons/hicolor/scalable/apps/tallyglass.svg ./usr/share/man/man1/tallyglass.1.gz"
  "tallyread-tools#$library (>= $tools_need);libjpeg62-turbo (>= *);libstdc++6 (>= *)#./usr/bin/tallyread ./usr/share/man/man1/tallyread.1.gz"
  "python3-tallyread#$library (>= $version);python3:any (>= 3.*);python3-numpy#./$python_dir/__init__.py ./$python_dir/_version.py"
)
# Only the window program may pull in Qt: the split exists so that the others do not.
qt_allowed=tallyglass
# The packages that other architectures' builds of the same version may be installed beside.
multiarch_same=" $library libtallyread-dev "

root=$scratch/root
all_files=$scratch/all-files
: >"$all_files"
for entry in "${packages[@]}"; do
  IFS='#' read -r package needed files <<<"$entry"
  deb=$(deb "$package")
  [[ -f $deb ]] || { fail "no package $package"; continue; }
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$package: Depends: $depends"
  mapfile -t entries < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//')
  IFS=';' read -r -a wanted <<<"$needed"
  for want in "${wanted[@]}"; do
    found=no
    for have in "${entries[@]}"; do
      # shellcheck disable=SC2053
      [[ $have == $want ]] && found=yes
    done
    [[ $found == yes ]] || fail "$package does not depend on '$want'"
  done
  [[ $package == "$qt_allowed" ]] || ! grep -q libqt <<<"$depends" || fail "$package depends on Qt"
  multi_arch=$(dpkg-deb -f "$deb" Multi-Arch)
  [[ $multiarch_same != *" $package "* || $multi_arch == same ]] || fail "$package is Multi-Arch '$multi_arch', not same"
  [[ -n $(dpkg-deb -f "$deb" Homepage) ]] || fail "$package has no Homepage"

  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for file in $files "./usr/share/doc/$package/copyright" "./usr/share/doc/$package/changelog.gz"; do
    grep -qxF "$file" <<<"$contents" || fail "$package does not hold $file"
  done
  grep -v '/$' <<<"$contents" >>"$all_files"
  dpkg-deb -x "$deb" "$root"
  cmp -s "$root/usr/share/doc/$package/copyright" "$tree/debian/copyright" || fail "$package's copyright is not debian/copyright"
done
duplicates=$(sort "$all_files" | uniq -d)
[[ -z $duplicates ]] || fail "files in more than one package: $duplicates"

echo "== what the tools wrote: shlibs, symbols, triggers, byte-compiling"
controls() { dpkg-deb --ctrl-tarfile "$(deb "$1")" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' '; }
shlibs=$(dpkg-deb --ctrl-tarfile "$(deb "$library")" | tar -xO ./shlibs)
[[ $shlibs == "libtallyread $soversion $library (>= $version)" ]] || fail "shlibs of $library: '$shlibs'"
[[ $(controls "$library") == "control md5sums shlibs symbols triggers " ]] ||
  fail "$library's control files are: $(controls "$library")(maintainer scripts where a trigger belongs?)"
triggers=$(dpkg-deb --ctrl-tarfile "$(deb "$library")" | tar -xO ./triggers)
grep -qx 'activate-noawait ldconfig' <<<"$triggers" || fail "$library does not trigger ldconfig"
for script in postinst:py3compile prerm:py3clean; do
  text=$(dpkg-deb --ctrl-tarfile "$(deb python3-tallyread)" | tar -xO "./${script%%:*}" 2>/dev/null || true)
  grep -q "${script#*:} -p python3-tallyread" <<<"$text" || fail "python3-tallyread's ${script%%:*} does not run ${script#*:}"
done

echo "== stripped and hardened binaries, their debug symbols, man pages, desktop entry"
mkdir -p "$scratch/debug"
for dbgsym in "$scratch"/*-dbgsym_"$version"_*.deb; do dpkg-deb -x "$dbgsym" "$scratch/debug"; done
while IFS= read -r -d '' binary; do
  kind=$(file -b "$binary")
  [[ $kind == ELF* ]] || continue
  name=${binary#"$root"}
  [[ $kind == *", stripped"* ]] || fail "not stripped: $name"
  sections=$(readelf -SW "$binary") segments=$(readelf -lW "$binary") dynamic=$(readelf -dW "$binary")
  imports=$(objdump -T "$binary") notes=$(readelf -nW "$binary")
  ! grep -q '\.comment' <<<"$sections" || fail "$name keeps its .comment section"
  grep -q GNU_RELRO <<<"$segments" || fail "$name has no read-only relocations"
  grep -q BIND_NOW <<<"$dynamic" || fail "$name does not bind now"
  grep -q '__[a-z0-9_]*_chk' <<<"$imports" || fail "$name calls no fortified function"
  [[ $kind == *"pie executable"* || $kind == *"shared object"* ]] || fail "$name is not position independent: $kind"
  build_id=$(sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p' <<<"$notes")
  [[ -f $scratch/debug/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug ]] ||
    fail "no debug symbols package holds those of $name (build id '$build_id')"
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

echo "== pkg-config names the packages' prefix"
pc_prefix=$(PKG_CONFIG_PATH=$root/$libdir/pkgconfig pkg-config --variable=prefix tallyread)
[[ $pc_prefix == /usr ]] || fail "tallyread.pc's prefix is '$pc_prefix', not /usr"

echo "== reading a sample from the unpacked tree"
# The programs have no run path: the unpacked library comes first on the loader's own path.
export LD_LIBRARY_PATH=$root/$libdir
"$maker" "$scratch/sample.bmp" "*DEB-39*"
"$maker" "$scratch/sample.jpg" "*DEB-JPEG*"
output=$("$root/usr/bin/tallyread" "$scratch/sample.bmp" "$scratch/sample.jpg") || fail "tallyread exited with $?"
echo "$output"
[[ $output == "$scratch/sample.bmp: DEB-39"$'\n'"$scratch/sample.jpg: DEB-JPEG" ]] || fail "tallyread read '$output'"
output=$(PYTHONPATH="$root/usr/lib/python3/dist-packages" TALLYREAD_LIBRARY="$root/$libdir/libtallyread.so.$soversion" \
  PYTHONDONTWRITEBYTECODE=1 "$python" -c 'import sys, tallyread, PIL.Image
print(tallyread.__file__)
print(tallyread.decode(PIL.Image.open(sys.argv[1])))' "$scratch/sample.jpg") || fail "the Python module failed"
echo "$output"
[[ $output == "$root/$python_dir/__init__.py"$'\n'"DEB-JPEG" ]] || fail "the Python module read '$output'"
unset LD_LIBRARY_PATH

if command -v lintian >/dev/null; then
  echo "== lintian --pedantic"
  # The one complaint allowed: a placeholder Maintainer address, which whoever publishes replaces.
  address=$(sed -n 's/^Maintainer:.*<\(.*\)>.*/\1/p' "$tree/debian/control" | sed 's/[][\.*^$+?(){}|]/\\&/g')
  start=$SECONDS
  report=$(lintian --pedantic --display-info --fail-on none "$changes" 2>/dev/null)
  echo "lintian took $((SECONDS - start)) s"
  complaints=$(grep -E '^[EW]: ' <<<"$report" |
    grep -v -E "^[EW]: [^ ]+( [a-z]+)?: bogus-mail-host(-in-debian-changelog)? (Maintainer |Changed-By )?$address( |$)" || true)
  sed 's/^/  /' <<<"$report"
  [[ -z $complaints ]] || fail "lintian: $complaints"
else
  echo "== lintian is not installed: skipped"
fi

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "all packages passed"
