#!/usr/bin/env bash
# Builds caskro and plays a call on the demo node in this terminal. The door
# runs in a scratch copy of demo/, so the committed node files never change;
# the copy is removed afterwards unless --keep is given.
#   CASKRO_BUILD_DIR=DIR scripts/run-demo.sh [--keep]   (default build dir: build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${CASKRO_BUILD_DIR:-$root/build}"
keep=false
[ "${1:-}" = "--keep" ] && keep=true

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$build" caskro userlst

node="$(mktemp -d "${TMPDIR:-/tmp}/caskro-demo.XXXXXX")"
for file in demo/*; do
  case "$(basename "$file")" in
    make-user-file.sh) ;;
    *) cp -p "$file" "$node/" ;;
  esac
done
echo "Demo node copied to $node"
$keep || trap 'rm -rf "$node"' EXIT

cd "$node"
status=0
"$build/caskro" || status=$?
echo
echo "The door ended with status $status. The demo user file now holds:"
"$build/userlst" show "$node/USER.LST" || true
if $keep; then
  echo "The demo node is kept in $node"
fi
exit "$status"
