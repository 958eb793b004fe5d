#!/usr/bin/env bash
# Builds caskro and runs every test: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Then fuzzes every fuzz
# target for a fixed number of inputs, builds the Debian package from a build
# without the tests, unpacks it into a scratch root, runs the programs
# installed there and lints their manual pages.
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
rm -f build-package/caskro_*.deb
(cd build-package && cpack -G DEB)
deb=$(ls build-package/caskro_*.deb)
echo "test.sh: $deb, Depends: $(dpkg-deb -f "$deb" Depends)"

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

# Any message at warning level or above fails.
pages=("$root"/usr/share/man/man1/caskro.1 "$root"/usr/share/man/man1/userlst.1 "$root"/usr/share/man/man1/caskro-odds.1)
if ! lint=$(mandoc -Tlint -W warning "${pages[@]}" 2>&1) || [ -n "$lint" ]; then
  echo "test.sh: mandoc -Tlint found:" >&2
  echo "$lint" >&2
  exit 1
fi
echo "test.sh: $version runs as installed from the package; its manual pages lint clean"
