#!/usr/bin/env bash
# scripts/deps.sh's Debian packages: which ones it finds missing, and how it installs them — as
# root directly, as a user through sudo, and without sudo not at all, naming the packages and the
# command that installs them as root. Stand-ins for dpkg-query, id, sudo, apt-get, node and npm
# stand alone on the PATH; the copy of the scripts has no ui/, so no page packages are installed.
#
# Usage: deps_test.sh <the checkout's scripts/>
set -euo pipefail

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/scripts"
cp "$1/deps.sh" "$1/page_node.sh" "$tmp/tree/scripts/"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

stand_in() {
  printf '#!/bin/bash\n%s\n' "$3" >"$1/$2"
  chmod +x "$1/$2"
}

# Columns: the user id; whether sudo is there; the packages dpkg does not know; those it knows
# as removed with their configuration kept; whether node and npm are on the PATH; the exit code;
# the apt-get calls (";" between them, "-": none); a text the output must hold ("-": no output).
case=0
while IFS='|' read -r uid sudo unknown removed node want_rc want_apt want_text; do
  case=$((case + 1))
  bin=$tmp/$case/bin
  log=$tmp/$case/apt.log
  mkdir -p "$bin"
  for tool in cat cut dirname env grep mkdir sha256sum uname; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
  done
  stand_in "$bin" id "[[ \$1 == -u ]] && echo $uid"
  # Answers in the asked format, like dpkg-query -W: nothing for an unknown package, exit 1.
  stand_in "$bin" dpkg-query "format=\${2#-f=}; rc=0
    for p in \"\${@:3}\"; do
      case \" $unknown \" in *\" \$p \"*) echo \"dpkg-query: no packages found matching \$p\" >&2; rc=1; continue ;; esac
      status='install ok installed'
      case \" $removed \" in *\" \$p \"*) status='deinstall ok config-files' ;; esac
      line=\${format//'\${Package}'/\$p}; printf '%b' \"\${line//'\${Status}'/\$status}\"
    done; exit \$rc"
  stand_in "$bin" apt-get "echo \"\$*\" >>'$log'"
  [[ $sudo == yes ]] && stand_in "$bin" sudo "echo sudo >>'$log'; exec \"\$@\""
  if [[ $node == yes ]]; then
    stand_in "$bin" node "echo v20.20.2"
    stand_in "$bin" npm "exit 0"
  fi

  rc=0
  out=$(PATH=$bin /bin/bash "$tmp/tree/scripts/deps.sh" 2>&1) || rc=$?
  got_apt=-
  [[ -f $log ]] && got_apt=$(paste -sd';' "$log")
  what="case $case (uid $uid, sudo: $sudo, unknown: $unknown, removed: $removed, node: $node)"
  [[ $rc == "$want_rc" ]] || fail "$what: exit $rc, want $want_rc: $out"
  [[ $got_apt == "$want_apt" ]] || fail "$what: apt-get '$got_apt', want '$want_apt'"
  if [[ $want_text == - ]]; then
    [[ -z $out ]] || fail "$what: printed '$out'"
  else
    [[ $out == *"$want_text"* ]] || fail "$what: printed '$out', want it to hold '$want_text'"
  fi
done <<'CASES'
1000|no|||yes|0|-|-
0|no|||yes|0|-|-
1000|no|libgtest-dev chromium||yes|1|-|Missing Debian packages: libgtest-dev chromium
1000|no|libgtest-dev chromium||yes|1|-|su -c 'apt-get update && apt-get install -y --no-install-recommends libgtest-dev chromium'
1000|no||cmake|yes|1|-|su -c 'apt-get update && apt-get install -y --no-install-recommends cmake'
1000|no|nodejs npm||yes|0|-|-
1000|no|nodejs npm||no|1|-|su -c 'apt-get update && apt-get install -y --no-install-recommends nodejs npm'
1000|yes|chromium|xvfb|yes|0|sudo;update -q;sudo;install -y -q --no-install-recommends xvfb chromium|Installing: xvfb chromium
0|no|chromium||yes|0|update -q;install -y -q --no-install-recommends chromium|Installing: chromium
CASES

((failed == 0)) || exit 1
echo "deps: ok"
