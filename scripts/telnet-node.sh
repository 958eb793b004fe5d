#!/usr/bin/env bash
# One door for one telnet caller, for trying the door the way a board runs it:
# the caller's connection comes in as standard input and output (socat's
# EXEC with nofork), is handed to the door as descriptor 3 speaking telnet,
# and the door runs in a fresh copy of the demo node. The local screen and
# the termination report go to door.log in that copy.
#   socat TCP-LISTEN:2323,reuseaddr,fork EXEC:scripts/telnet-node.sh,nofork
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
caskro="${CASKRO_BINARY:-$root/build/caskro}"

node="$(mktemp -d "${TMPDIR:-/tmp}/caskro-node.XXXXXX")"
cp -p "$root"/demo/CASKRO.CFG "$root"/demo/*.DAT "$root"/demo/UserDocs.TXT "$root"/demo/USER.LST "$node/"
# The demo drop file is for local mode; this caller is on COM1.
sed 's/^COM0\r$/COM1\r/' "$root/demo/dorinfo1.def" > "$node/dorinfo1.def"

cd "$node"
exec 3<&0 </dev/null >"$node/door.log" 2>&1
DOOR_COM1=telnet:3 exec "$caskro"
