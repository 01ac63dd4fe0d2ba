# The Node that builds and tests the web interface; sourced by the other scripts.
#
# The page's tools (vite, rolldown, eslint) need Node 20.19 or newer within 20, 22.13 or newer
# within 22, or 24 and later; Debian 12's own nodejs is 18. When the `node` on the PATH is older
# (or there is none), a pinned Node and npm from the npm registry are installed into build/node
# (git-ignored) and put first on the PATH of the page's steps; the system's Node stays as it is.

dz_page_node_version=22.24.0
dz_page_npm_version=11.19.1

# Whether a `node --version` text (v20.19.0) names a Node the page's tools accept.
dz_node_supported() {
  [[ $1 =~ ^v([0-9]+)\.([0-9]+)\.[0-9]+ ]] || return 1
  local major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  ((major == 20 && minor >= 19 || major == 22 && minor >= 13 || major >= 24))
}

# The folder to put first on the PATH for the page's steps, or nothing when the `node` on the PATH
# will do. $1: the checkout.
dz_page_node_bin() {
  local version
  version=$(node --version 2>/dev/null) || version=
  dz_node_supported "$version" || echo "$1/build/node/node_modules/.bin"
}

# Puts the page's Node first on the PATH (exported); fails with a hint when it is needed and not
# installed yet. $1: the checkout.
dz_use_page_node() {
  local bin
  bin=$(dz_page_node_bin "$1")
  [[ -n $bin ]] || return 0
  if [[ ! -x $bin/node || ! -x $bin/npm ]]; then
    echo "The web interface needs Node 20.19+, 22.13+ or 24+, and build/node has none:" \
      "run scripts/deps.sh" >&2
    return 1
  fi
  export PATH=$bin:$PATH
}

# Installs the pinned Node and npm into build/node when the `node` on the PATH is too old and
# build/node does not hold them yet, with the system's npm. $1: the checkout.
dz_install_page_node() {
  local bin version arch
  bin=$(dz_page_node_bin "$1")
  [[ -n $bin ]] || return 0
  if [[ -x $bin/node && $("$bin/node" --version 2>/dev/null) == "v$dz_page_node_version" ]] &&
    grep -qs "\"version\": \"$dz_page_npm_version\"" "$bin/../npm/package.json"; then
    return 0
  fi
  case $(uname -m) in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *)
      echo "No Node package for this processor ($(uname -m)): install Node 20.19+, 22.13+ or 24+" >&2
      return 1
      ;;
  esac
  version=$(node --version 2>/dev/null) || version="no Node"
  echo "The web interface's tools need Node 20.19+, 22.13+ or 24+ (found: $version):" \
    "installing Node $dz_page_node_version into build/node"
  mkdir -p "$1/build/node"
  npm install --prefix "$1/build/node" --no-audit --no-fund --loglevel=error \
    "node-linux-$arch@$dz_page_node_version" "npm@$dz_page_npm_version"
}
