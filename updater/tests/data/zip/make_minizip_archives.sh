#!/usr/bin/env bash
# Builds make_minizip_archives.cpp against Debian's minizip and writes its
# archives beside this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O1 -o "$work/make_minizip_archives" "$here/make_minizip_archives.cpp" \
  $(pkg-config --cflags --libs minizip) -lz
"$work/make_minizip_archives" "$here"
