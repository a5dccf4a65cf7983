#!/usr/bin/env bash
# Builds the shell, runs its unit tests, then its native tests under a
# private X display (Xvfb) with a window manager (openbox) and a compositor
# (xcompmgr). Everything started here is stopped here, by pid.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TV_SHELL_BUILD_DIR:-$root/build/shell}"
configure=()
if [ -z "${TV_SHELL_BUILD_DIR:-}" ] && [ ! -f "$root/web/dist/index.html" ]; then
  # The product build stops without the front end; the shell's tests alone may run on the test page,
  # in a build folder of their own so that no program built with it is taken for the product.
  build="$root/build/shell-test-page"
  configure=(-DTV_WEB_DIST="$root/tests/fixtures/web")
  echo "test-shell: the front end is not built (npm run build:web); testing the shell on tests/fixtures/web in ${build#"$root"/}"
fi
export TV_SHELL_BUILD_DIR="$build"

[ -d /usr/include/gtest ] || { echo "test-shell: GoogleTest is missing (libgtest-dev); run scripts/setup.sh" >&2; exit 1; }
"$root/scripts/build-shell.sh" "${configure[@]}"
if [ ! -f "$build/tests/native/CTestTestfile.cmake" ]; then
  # Configured before GoogleTest was installed: configure again so the tests are built.
  cmake "$build" >/dev/null
  "$root/scripts/build-shell.sh"
fi

# With TV_TEST_REPORTS (scripts/test.sh), ctest writes JUnit reports there, read for skipped tests.
if [ -n "${TV_TEST_REPORTS:-}" ]; then mkdir -p "$TV_TEST_REPORTS"; fi

echo "== shell unit tests"
ctest --test-dir "$build" -L unit --output-on-failure --no-tests=error -j "$(nproc)" \
  ${TV_TEST_REPORTS:+--output-junit "$TV_TEST_REPORTS/shell-unit.xml"}

# The native tests skip without these (a run by hand may); here every one of them must run.
for tool in Xvfb openbox xcompmgr xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "test-shell: $tool is missing; run scripts/setup.sh --tests" >&2; exit 1; }
done
for tool in /usr/bin/xdotool /usr/bin/wmctrl /usr/bin/trayer; do
  [ -x "$tool" ] || { echo "test-shell: $tool is missing (the native tests need it); run scripts/setup.sh --tests" >&2; exit 1; }
done

session_home="$(mktemp -d -t tv-shell-session-XXXXXX)"
source "$root/scripts/virtual-display.sh"
cleanup() {
  stop_desktop_session
  rm -rf "$session_home"
}
trap cleanup EXIT

start_desktop_session "$session_home" || { echo "test-shell: no virtual display" >&2; exit 1; }
display="$DISPLAY"

echo "== shell native tests on $display"
ctest --test-dir "$build" -L native --output-on-failure --no-tests=error \
  ${TV_TEST_REPORTS:+--output-junit "$TV_TEST_REPORTS/shell-native.xml"}
