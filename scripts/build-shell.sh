#!/usr/bin/env bash
# Configures (once) and builds the desktop shell, its tests and benchmarks
# into build/shell. Fast when nothing changed.
#
#   scripts/build-shell.sh [-DNAME=VALUE ...]   (options for the first configure)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TV_SHELL_BUILD_DIR:-$root/build/shell}"

missing=()
for tool in cmake pkg-config g++; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if command -v pkg-config >/dev/null; then
  for module in gtk+-3.0 webkit2gtk-4.1 libbrotlienc libbrotlidec cairo x11; do
    pkg-config --exists "$module" || missing+=("pkg-config module $module")
  done
fi
[ -f /usr/include/nlohmann/json.hpp ] || missing+=("nlohmann-json3-dev")
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-shell: missing: ${missing[*]}; run scripts/setup.sh (Debian packages) first" >&2
  exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
