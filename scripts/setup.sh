#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: `setup.sh` for running the product,
# `setup.sh --tests` for running the tests as well. Safe and quick to run again.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$REPO_ROOT/scripts/packages.sh"

[ -f /etc/debian_version ] || die "this project installs its packages with apt on Debian 12"

packages=("${SHELL_PACKAGES[@]}" "${BACKEND_PACKAGES[@]}")
if [ "${1:-}" = "--tests" ]; then
  packages+=("${TEST_PACKAGES[@]}")
fi
ensure_debian_packages "${packages[@]}"
ensure_node
ensure_node_modules
