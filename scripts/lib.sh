# Shared helpers for the project's scripts; sourced, never run.
set -euo pipefail

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export REPO_ROOT

say() { printf '\n==> %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Installs only the Debian packages that are missing, so a second run costs a dpkg query.
ensure_debian_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  [ "$(id -u)" -eq 0 ] || die "these Debian packages are missing: ${missing[*]}; run this command as root (or with sudo)"
  say "Installing Debian packages: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

ensure_node() {
  command -v node >/dev/null || die "Node.js 20.19 or newer is needed and was not found on PATH"
  local version
  version="$(node -p 'process.versions.node')"
  node -e '
    const [maj, min] = process.versions.node.split(".").map(Number);
    process.exit(maj > 20 || (maj === 20 && min >= 19) ? 0 : 1);
  ' || die "Node.js 20.19 or newer is needed; this machine has $version"
  command -v npm >/dev/null || die "npm was not found on PATH (it comes with Node.js)"
}

# npm ci only when the lock file changed since the last install.
ensure_node_modules() {
  local stamp="$REPO_ROOT/node_modules/.installed-lock"
  if [ -f "$stamp" ] && cmp -s "$stamp" "$REPO_ROOT/package-lock.json"; then
    return 0
  fi
  say "Installing npm packages"
  (cd "$REPO_ROOT" && npm ci --no-audit --no-fund)
  cp "$REPO_ROOT/package-lock.json" "$stamp"
}
