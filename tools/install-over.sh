#!/bin/bash
# Installs a build into a program directory over what is there:
#   tools/install-over.sh BUILD_DIR PROGRAM_DIR
# The program directory holds the user's data beside the program. A data file
# there is never removed or replaced; every other file the build installs is.
set -euo pipefail
build=$(cd "$1" && pwd)
dest=$2
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

stage=$(mktemp -d "$dest/.install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null

# The install database once it holds the backed-up random seed.
keep_ini() {
  [ -f "$dest/LW.ini" ] && "$build/install/lwdb" read "$dest/LW.ini" Mixmaster RandomPool >/dev/null 2>&1
}

(cd "$stage" && find . \( -type f -o -type l \) -print0) | while IFS= read -r -d '' f; do
  name=${f#./}
  case "${name##*/}" in
    LW.dbc | LW.dpc | LW.pgp | LW.pgp.bak | LW.pgp.tmp | LW.lock) continue ;;
    LW.ini) if keep_ini; then continue; fi ;;
  esac
  mkdir -p "$dest/$(dirname "$name")"
  # A rename replaces a running program's file without touching it.
  cp -a "$stage/$name" "$dest/$name.new.$$"
  mv -f "$dest/$name.new.$$" "$dest/$name"
done
