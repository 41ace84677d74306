#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, plays the installed demo headless with the
# installed program, and removes the package again. It changes the machine, so it runs only as
# root (as CI does) and only where orvane is not installed already.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
if [ "$(id -u)" -ne 0 ]; then echo "not root: the package is not installed"; exit 77; fi
if dpkg-query -W -f='${Status}' orvane 2>/dev/null | grep -q "install ok installed"; then
  echo "orvane is installed on this machine already: left alone"; exit 77
fi
out="$(mktemp -d)"
work="$(mktemp -d)"
trap 'dpkg -r orvane >/dev/null 2>&1 || true; rm -rf "$out" "$work"' EXIT

(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb="$(ls "$out"/orvane_*.deb)"
# Depends names the libraries loaded at first use too.
depends="$(dpkg-deb -f "$deb" Depends)"
for p in libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libx11-6 libwmf-0.2-7 libemf2svg1 libminizip1 \
         libfreetype6 libfontconfig1 libjpeg62-turbo; do
  grep -q "\b$p\b" <<<"$depends" || { echo "Depends lacks $p: $depends"; exit 1; }
done
dpkg -i "$deb" >/dev/null
for f in /usr/bin/orvane /usr/share/orvane/demo/script/apex.txt /usr/share/applications/orvane.desktop \
         /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/orvane.png \
         /usr/share/man/man6/orvane.6.gz /usr/share/doc/orvane/copyright; do
  [ -s "$f" ] || { echo "not installed by the package: $f"; exit 1; }
done
grep -q '^MimeType=inode/directory;application/zip;$' /usr/share/applications/orvane.desktop ||
  { echo "the desktop entry does not offer to open folders and archives"; exit 1; }

cd "$work"
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
  /usr/bin/orvane --headless --until 5000 --dump "$work/dump.json"
grep -q '"errors": *\[\]' "$work/dump.json" || { echo "the installed demo reported errors"; exit 1; }

dpkg -r orvane >/dev/null
[ ! -e /usr/bin/orvane ] || { echo "the package was not removed"; exit 1; }
echo "packaged, installed, played and removed"
