#!/usr/bin/env bash
# Installs the build into a scratch prefix, as a packager or `cmake --install` would, and plays
# the installed demo with the installed program: every file the install rule names must be in
# the checkout (a clean clone has only what the repository keeps), and the installed program
# must find its demo without the source tree.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/orvane share/applications/orvane.desktop share/icons/hicolor/64x64/apps/orvane.png \
         share/man/man6/orvane.6 share/orvane/demo/script/apex.txt share/orvane/demo/graph/Menu1.jpg; do
  [ -s "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The icon in every size the theme has: each a real PNG of its size, not a placeholder.
for side in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${side}x${side}/apps/orvane.png"
  [ -s "$icon" ] || { echo "not installed: the ${side}x${side} icon"; exit 1; }
  head -c 24 "$icon" | od -An -tx1 | tr -d ' \n' |
    grep -q "^89504e470d0a1a0a0000000d49484452$(printf '%08x%08x' "$side" "$side")" ||
    { echo "the ${side}x${side} icon is not a ${side}x${side} PNG"; exit 1; }
done

# The installed program, run from an empty folder, plays the installed demo headless.
work="$(mktemp -d)"
trap 'rm -rf "$prefix" "$work"' EXIT
cd "$work"
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
  "$prefix/bin/orvane" --headless --until 5000 --dump "$work/dump.json"
grep -q '"errors": *\[\]' "$work/dump.json" || { echo "the installed demo reported errors"; exit 1; }
echo "installed and played"
