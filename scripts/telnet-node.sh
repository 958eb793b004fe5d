#!/usr/bin/env bash
# One door for one telnet caller, for trying the door the way a board runs it:
# the caller's connection comes in as standard input and output (socat's
# EXEC with nofork), is handed to the door as descriptor 3 speaking telnet,
# and the door runs in a fresh copy of the demo node, removed when the call
# ends. The door asks the caller's terminal whether it reads UTF-8, so the
# boxes show right from any terminal of today. The local screen and the
# termination report go to the file named by CASKRO_NODE_LOG, if set.
#   scripts/telnet-node.sh --listen [PORT]    listens on 127.0.0.1 (port 2323)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
caskro="${CASKRO_BINARY:-$root/build/caskro}"

if [ "${1:-}" = "--listen" ]; then
  # Callers from this machine only: the demo node is no place for strangers.
  exec socat "TCP-LISTEN:${2:-2323},bind=127.0.0.1,reuseaddr,fork" "EXEC:$root/scripts/telnet-node.sh,nofork"
fi

node="$(mktemp -d "${TMPDIR:-/tmp}/caskro-node.XXXXXX")"
trap 'rm -rf "$node"' EXIT
cp -p "$root"/demo/CASKRO.CFG "$root"/demo/*.DAT "$root"/demo/UserDocs.TXT "$root"/demo/USER.LST "$node/"
cp -p "$root/demo/dorinfo1.def" "$node/"

cd "$node"
# The board's way: the connection as descriptor 3, named on the command line.
"$caskro" --socket 3 --charset auto 3<&0 </dev/null >>"${CASKRO_NODE_LOG:-/dev/null}" 2>&1
