#!/usr/bin/env bash
# Builds the local backend's gateway into build/gateway (tv-gateway and its unit tests).
# Configures only once; later runs rebuild only what changed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO_ROOT"

build_dir="$REPO_ROOT/build/gateway"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S backend/gateway -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" --parallel "$(nproc)"
