#!/bin/bash
# Writes the install database: build-install-db.sh LWDB OUTPUT SOURCE_DIR
# Each payload is one line below; the file appears only when all succeeded.
set -euo pipefail
LWDB=$1
OUT=$2
SRC=$3
TMP="$OUT.tmp"
rm -f "$TMP"
trap 'rm -f "$TMP"' EXIT

"$LWDB" create "$TMP"
"$LWDB" write "$TMP" --lines "$SRC/Initialization.txt" Initialization
[ -x /usr/bin/unzip ] || { echo "build-install-db.sh: /usr/bin/unzip is missing (Debian package unzip)" >&2; exit 1; }
"$LWDB" write "$TMP" --from /usr/bin/unzip exe unzipping
"$LWDB" write "$TMP" --lines "$SRC/payload/default-message.txt" default message
"$LWDB" write "$TMP" --lines "$SRC/payload/default-article.txt" default article

mv -f "$TMP" "$OUT"
trap - EXIT
