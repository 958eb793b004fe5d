#!/usr/bin/env bash
# Makes the demo node's user file, demo/USER.LST, with the userlst tool.
# The third caller is the one the drop file names.
#   demo/make-user-file.sh [PATH-TO-USERLST]   (default: build/userlst)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
userlst="${1:-$here/../build/userlst}"
if [ ! -x "$userlst" ]; then
  echo "userlst not found at $userlst; build the project first" >&2
  exit 1
fi
# Name|UploadK|DownloadK|Uploads|Downloads|TimeBank
"$userlst" make "$here/USER.LST" \
  "Karl Roberts|20480|1250|64|9|120" \
  "Linda Haywood|850|6120|4|31|15" \
  "Marty Kessler|5120|3400|12|17|40" \
  "Tom Becker|0|0|0|0|0" \
  "Susan Oakley|12300|9870|41|53|75"
"$userlst" show "$here/USER.LST"
