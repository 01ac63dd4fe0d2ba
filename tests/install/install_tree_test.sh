#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the tree a desktop expects: the program,
# its menu entry, its icons in the hicolor theme, its metainfo, its copyright and changelog,
# nothing else, all valid.
set -euo pipefail

build_dir=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

DESTDIR=$dest cmake --install "$build_dir" --prefix /usr >/dev/null

expected=(
  usr/bin/dirozadorira
  usr/share/applications/dirozadorira.desktop
  usr/share/metainfo/org.dirozadorira.DiroZadorira.metainfo.xml
  usr/share/doc/dirozadorira/changelog.gz
  usr/share/doc/dirozadorira/copyright
)
for size in 16 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/dirozadorira.png")
done

actual=$(cd "$dest" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $actual != "$wanted" ]]; then
  echo "installed tree differs from the expected one:"
  diff <(echo "$wanted") <(echo "$actual") || true
  exit 1
fi

[[ -x $dest/usr/bin/dirozadorira ]] || { echo "the program is not executable"; exit 1; }
for size in 16 24 32 48 64 128 256; do
  icon=$dest/usr/share/icons/hicolor/${size}x${size}/apps/dirozadorira.png
  dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")
  [[ $dims == "${size}x${size}" ]] || { echo "$icon is $dims"; exit 1; }
done

desktop-file-validate "$dest/usr/share/applications/dirozadorira.desktop"
appstreamcli validate --no-net --pedantic --explain \
  "$dest/usr/share/metainfo/org.dirozadorira.DiroZadorira.metainfo.xml"
echo "install tree: ok"
