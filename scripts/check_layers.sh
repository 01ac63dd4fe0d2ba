#!/usr/bin/env bash
# Checks that every include of the project's own headers in src/ runs down the layers (see
# ARCHITECTURE.md): each folder lists the folders it may include besides itself. The libraries are
# linked the same way, but an inline function or a type from above would still compile; this
# catches those too. Prints each wrong-way include and fails when there is one.
#
# Usage: scripts/check_layers.sh [source root, default: the checkout's src/]
set -euo pipefail

src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}

declare -A allowed=(
  [base]=""
  [models]="base"
  [naming]="base"
  [engine]="base models naming"
  [importer]="base models naming"
  [transfer]="base models naming engine"
  [store]="base models naming"
  [download_manager]="base models naming engine transfer store"
  [host]="base models"
  [commands]="base models naming engine importer transfer store download_manager host"
  [headless]="base models naming engine importer transfer store download_manager host commands"
  [app]="base models naming engine importer transfer store download_manager host commands"
)
# Arrows that still run the wrong way, as "file -> header", while they are being taken down.
known=()

bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ ! -v allowed[$folder] ]]; then
    echo "src/$folder: a folder with no place in the layers (add it to ${0##*/})"
    bad=1
    continue
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    header=${line#*#include \"}
    header=${header%%\"*}
    target=${header%%/*}
    [[ $header == */* ]] || continue
    [[ $target == "$folder" ]] && continue
    [[ -d "$src/$target" ]] || continue
    [[ " ${allowed[$folder]} " == *" $target "* ]] && continue
    arrow="${file#"$src"/} -> $header"
    printf '%s\n' "${known[@]}" | grep -qxF "$arrow" && continue
    echo "wrong-way include: src/$arrow"
    bad=1
  done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" || true)
done
if ((bad)); then exit 1; fi
echo "include layers: every include of src/ runs down"
