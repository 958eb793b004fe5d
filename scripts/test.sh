#!/usr/bin/env bash
# Builds caskro and runs every test: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Then fuzzes every fuzz
# target for a fixed number of inputs, builds the Debian package from a build
# without the tests, checks it with lintian, unpacks it into a scratch root,
# runs the programs installed there and lints their manual pages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
# The fuzz targets replay their seeds here too. They are built over a copy of
# the library of their own, so caskro is as it ships (a test checks that).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASKRO_FUZZ=ON
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCASKRO_SANITIZE=ON -DCASKRO_FUZZ=ON
ninja -C build-sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Past the seeds: 20,000 inputs per target under libFuzzer (clang), starting
# from the committed seeds. A crash or a failed check fails here; its input is
# kept under build-fuzz/crashes/. Longer runs: scripts/fuzz.sh SECONDS.
FUZZ_JOBS=$jobs scripts/fuzz.sh --runs 20000

# The package. Its build has no tests, so it may look for none of the test
# packages (GoogleTest, libvterm, libfaketime).
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCASKRO_TESTS=OFF
if grep -qiE 'gtest|gmock|vterm|faketime' build-package/CMakeCache.txt; then
  echo "test.sh: the build without tests looked for a test package:" >&2
  grep -iE 'gtest|gmock|vterm|faketime' build-package/CMakeCache.txt >&2
  exit 1
fi
ninja -C build-package
# What is installed is built from the source tree alone, nothing of tests/.
if grep -q '"file": "[^"]*/tests/' build-package/compile_commands.json; then
  echo "test.sh: the package builds code from tests/:" >&2
  grep -o '"file": "[^"]*/tests/[^"]*"' build-package/compile_commands.json >&2
  exit 1
fi
rm -f build-package/caskro_*.deb
(cd build-package && cpack -G DEB)
deb=$(ls build-package/caskro_*.deb)
echo "test.sh: $deb, Depends: $(dpkg-deb -f "$deb" Depends)"
# Errors and warnings fail; lintian's own note on running as root is no tag.
lintian_status=0
tags=$(lintian --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
tags=$(grep -v '^running with root privileges' <<<"$tags" || true)
if [ "$lintian_status" -ne 0 ]; then
  echo "test.sh: lintian found:" >&2
  echo "$tags" >&2
  exit 1
fi
[ -z "$tags" ] || echo "$tags"

root=$(mktemp -d "${TMPDIR:-/tmp}/caskro-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
expected="caskro $(dpkg-deb -f "$deb" Version)"
version=$("$root/usr/bin/caskro" --version)
if [ "$version" != "$expected" ]; then
  echo "test.sh: the installed caskro --version printed '$version', not '$expected'" >&2
  exit 1
fi
"$root/usr/bin/userlst" --help > /dev/null
"$root/usr/bin/caskro-odds" --version > /dev/null
for file in CASKRO.CFG dorinfo1.def USER.LST OPENING.DAT MENU.DAT SELECT.DAT FINAL.DAT UserDocs.TXT; do
  [ -f "$root/usr/share/caskro/demo/$file" ] || { echo "test.sh: the package has no demo $file" >&2; exit 1; }
done

# The pages as installed, compressed; linted from copies, as mandoc reads no
# gzip given by name.
mkdir -p "$root/lint"
pages=()
for page in caskro userlst caskro-odds; do
  zcat "$root/usr/share/man/man1/$page.1.gz" > "$root/lint/$page.1"
  pages+=("$root/lint/$page.1")
  if ! grep -qx "\.Os $version" "$root/lint/$page.1"; then
    echo "test.sh: $page(1) does not name $version in its .Os line" >&2
    exit 1
  fi
done
# Every message at every level fails, the pages' references resolved in a
# manual tree of the test's own, with its index: the package's pages and the
# system's pages they name.
man_tree="$root/lint-man"
mkdir -p "$man_tree"
cp -r "$root/usr/share/man/man1" "$man_tree/"
for reference in $(awk '$1 == ".Xr" { print $2 "." $3 }' "${pages[@]}" | sort -u); do
  name=${reference%.*}
  section=${reference##*.}
  [ -e "$man_tree/man$section/$name.$section.gz" ] && continue
  found=$(ls "/usr/share/man/man$section/$name.$section"* 2>/dev/null | head -n 1 || true)
  if [ -z "$found" ]; then
    echo "test.sh: the manual pages name $name($section), which is not installed (scripts/install-deps.sh)" >&2
    exit 1
  fi
  mkdir -p "$man_tree/man$section"
  cp "$found" "$man_tree/man$section/"
done
makewhatis "$man_tree"
if ! lint=$(MANPATH="$man_tree" mandoc -Tlint -W style "${pages[@]}" 2>&1) || [ -n "$lint" ]; then
  echo "test.sh: mandoc -Tlint found:" >&2
  echo "$lint" >&2
  exit 1
fi
# The level above looks references up in the system's own manual, where the
# package is not installed: those to its pages are the other level's, and
# .Os naming caskro draws a note whatever it says.
lint=$(mandoc -Tlint -W base "${pages[@]}" 2>&1 |
       grep -v -e 'STYLE: operating system explicitly specified: Os caskro' \
               -e 'STYLE: referenced manual not found: Xr \(caskro\|userlst\|caskro-odds\) 1' \
               -e '^mandoc: outdated mandoc.db lacks' || true)
if [ -n "$lint" ]; then
  echo "test.sh: mandoc -Tlint -W base found:" >&2
  echo "$lint" >&2
  exit 1
fi
echo "test.sh: $version runs as installed from the package; lintian passes it and its manual pages lint clean"
