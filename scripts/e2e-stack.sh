# A private stack for the end-to-end tests; sourced, never run.
#
#   start_e2e_stack NAME PORT_BASE
#   stop_e2e_stack
#
# NAME keeps stacks apart (data in .data/e2e-NAME, builds in build/e2e-NAME); PORT_BASE picks the
# ports: +1 backend API, +2 browser variant, +3 student site, +4 mail service, +9 PostgreSQL,
# +10 to +19 the programs' inspectors. Keep them below the kernel's range for outgoing connections
# (32768-60999 on Linux), where any connection may hold a port for a moment.
#
# start_e2e_stack gives a backend with an empty database (its keys survive, so the builds made
# against them stay valid), build settings naming that backend, and a front end, student site,
# mail service and desktop program built against those settings. Each build is redone only when
# its inputs changed. It fails, saying why, unless the API, the browser variant, the student site
# and the mail service all answer.
# It exports TV_E2E_NAME, TV_E2E_PORT_BASE, TV_E2E_PROGRAM, TV_E2E_WEB_URL, TV_E2E_WEB_DIST,
# TV_E2E_STUDENT_DIST, TV_TEST_BACKEND_URL, TV_TEST_STUDENT_URL, TV_TEST_PUBLISHABLE_KEY,
# TV_TEST_SECRET_KEY, and the backend's own TV_BACKEND_DIR and ports.

E2E_REPO_ROOT="${REPO_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
source "$E2E_REPO_ROOT/scripts/http-probe.sh"

_e2e_say() { printf 'e2e-stack: %s\n' "$*"; }
_e2e_fail() { printf 'e2e-stack: %s\n' "$*" >&2; return 1; }

# A digest of the files under the given paths (tests excluded: they never reach a build), so a
# build is skipped when nothing it reads has changed.
_e2e_inputs_digest() {
  (
    cd "$E2E_REPO_ROOT" || exit 1
    find "$@" -type f \
      ! -name '*.test.ts' ! -name '*.test.tsx' ! -path '*/dist/*' ! -path '*/node_modules/*' -print0 2>/dev/null \
      | sort -z | xargs -0 sha1sum | sha1sum | cut -d' ' -f1
  )
}

# Runs "$@" only when the digest differs from the one recorded in STAMP after the last success.
_e2e_build_if_changed() {
  local what="$1" stamp="$2" digest="$3" out="$4"
  shift 4
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ] && [ -d "$out" ]; then
    _e2e_say "$what is up to date"
    return 0
  fi
  _e2e_say "building $what"
  rm -f "$stamp"
  (cd "$E2E_REPO_ROOT" && "$@") >"$stack_build/$(basename "$stamp" .stamp).log" 2>&1 || {
    tail -n 30 "$stack_build/$(basename "$stamp" .stamp).log" >&2
    _e2e_fail "building $what failed; see $stack_build/$(basename "$stamp" .stamp).log"
    return 1
  }
  printf '%s\n' "$digest" >"$stamp"
}

# Empties the backend's data folder but keeps its keys.
_e2e_wipe_backend() {
  local dir="$1" keep=""
  bash "$E2E_REPO_ROOT/scripts/local-backend.sh" stop >/dev/null 2>&1 || true
  [ -d "$dir" ] || return 0
  if [ -f "$dir/keys.json" ]; then
    keep="$(mktemp "${TMPDIR:-/tmp}/tv-e2e-keys-XXXXXX")"
    cp -p "$dir/keys.json" "$keep"
  fi
  if [ -e "$dir/pg" ]; then rm -rf "$(readlink -f "$dir/pg")"; fi
  rm -rf "$dir"
  if [ -n "$keep" ]; then
    mkdir -p "$dir"
    chmod 0700 "$dir"
    mv "$keep" "$dir/keys.json"
    chmod 0600 "$dir/keys.json"
  fi
}

start_e2e_stack() {
  local name="${1:-}" base="${2:-}"
  [[ "$name" =~ ^[A-Za-z0-9_-]+$ ]] || { _e2e_fail "usage: start_e2e_stack NAME PORT_BASE (NAME of letters, digits, - and _)"; return 1; }
  [[ "$base" =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$base" -le 65500 ] \
    || { _e2e_fail "PORT_BASE \"$base\" must be a number from 1024 to 65500"; return 1; }
  local ephemeral_low ephemeral_high
  if read -r ephemeral_low ephemeral_high </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null \
    && [ "$((base + 19))" -ge "$ephemeral_low" ] && [ "$base" -le "$ephemeral_high" ]; then
    _e2e_say "warning: ports $base-$((base + 19)) overlap the range for outgoing connections ($ephemeral_low-$ephemeral_high): a start may find one taken for a moment"
  fi
  # local-backend.sh runs TV_GATEWAY_BIN when set, else the shared build.
  local gateway="${TV_GATEWAY_BIN:-$E2E_REPO_ROOT/build/gateway/tv-gateway}"
  [ -x "$gateway" ] || { _e2e_fail "no gateway at $gateway; build it with scripts/build-gateway.sh"; return 1; }
  if [ -n "$(find "$E2E_REPO_ROOT/backend/gateway" -newer "$gateway" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name CMakeLists.txt \) -print -quit)" ]; then
    _e2e_say "warning: $gateway is older than its sources; scripts/build-gateway.sh rebuilds the shared one"
  fi

  export TV_E2E_NAME="$name" TV_E2E_PORT_BASE="$base"
  export TV_BACKEND_DIR="$E2E_REPO_ROOT/.data/e2e-$name"
  export TV_GATEWAY_PORT=$((base + 1)) TV_WEB_PORT=$((base + 2)) TV_STUDENT_PORT=$((base + 3)) TV_MAIL_PORT=$((base + 4)) TV_PG_PORT=$((base + 9))
  stack_build="$E2E_REPO_ROOT/build/e2e-$name"
  local settings="$stack_build/build-settings.json"
  export TV_E2E_WEB_DIST="$stack_build/web-dist" TV_E2E_STUDENT_DIST="$stack_build/student-dist"
  local mail_dist="$stack_build/mail-dist"
  export TV_E2E_PROGRAM="$stack_build/shell/tavrolin"
  mkdir -p "$stack_build"

  _e2e_wipe_backend "$TV_BACKEND_DIR"
  if [ ! -f "$TV_BACKEND_DIR/keys.json" ]; then
    # The gateway generates the keys on its first start; the builds need them before it serves them.
    _e2e_say "first start of $name: generating the backend's keys"
    (unset TV_STUDENT_ROOT TV_WEB_ROOT; bash "$E2E_REPO_ROOT/scripts/local-backend.sh" start >"$stack_build/first-start.log" 2>&1) \
      || { cat "$stack_build/first-start.log" >&2; _e2e_fail "the backend did not start"; return 1; }
    bash "$E2E_REPO_ROOT/scripts/local-backend.sh" stop >/dev/null 2>&1 || true
    [ -f "$TV_BACKEND_DIR/keys.json" ] || { _e2e_fail "the backend wrote no $TV_BACKEND_DIR/keys.json"; return 1; }
  fi

  node "$E2E_REPO_ROOT/scripts/setup-env.mjs" --out "$settings" >/dev/null || { _e2e_fail "writing $settings failed"; return 1; }

  local digest
  digest="$(_e2e_inputs_digest web vite.config.ts package-lock.json tsconfig.json scripts/build-settings.mjs "${settings#"$E2E_REPO_ROOT"/}")"
  _e2e_build_if_changed "the front end" "$stack_build/web.stamp" "$digest" "$TV_E2E_WEB_DIST" \
    env TV_BUILD_SETTINGS="$settings" TV_WEB_OUT_DIR="$TV_E2E_WEB_DIST" npx vite build \
    || return 1

  digest="$(_e2e_inputs_digest backend/student web package-lock.json tsconfig.json scripts/build-settings.mjs "${settings#"$E2E_REPO_ROOT"/}")"
  _e2e_build_if_changed "the student site" "$stack_build/student.stamp" "$digest" "$TV_E2E_STUDENT_DIST" \
    env TV_BUILD_SETTINGS="$settings" TV_STUDENT_OUT_DIR="$TV_E2E_STUDENT_DIST" npx vite build -c backend/student/vite.config.ts \
    || return 1

  digest="$(_e2e_inputs_digest backend/mail web package-lock.json tsconfig.json)"
  _e2e_build_if_changed "the mail service" "$stack_build/mail.stamp" "$digest" "$mail_dist" \
    env TV_MAIL_OUT_DIR="$mail_dist" npx vite build -c backend/mail/vite.config.ts \
    || return 1

  # CMake itself knows what changed; only the program is built (no tests, no benchmarks).
  _e2e_say "building the desktop program"
  if [ ! -f "$stack_build/shell/CMakeCache.txt" ]; then
    local generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$E2E_REPO_ROOT" -B "$stack_build/shell" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTV_WEB_DIST="$TV_E2E_WEB_DIST" -DTV_BUILD_SETTINGS="$settings" >"$stack_build/shell-configure.log" 2>&1 \
      || { tail -n 30 "$stack_build/shell-configure.log" >&2; _e2e_fail "configuring the desktop program failed"; return 1; }
  fi
  cmake --build "$stack_build/shell" --target tavrolin -j "$(nproc)" >"$stack_build/shell-build.log" 2>&1 \
    || { tail -n 30 "$stack_build/shell-build.log" >&2; _e2e_fail "building the desktop program failed; see $stack_build/shell-build.log"; return 1; }

  export TV_WEB_ROOT="$TV_E2E_WEB_DIST" TV_STUDENT_ROOT="$TV_E2E_STUDENT_DIST" TV_MAIL_BUNDLE="$mail_dist/tv-mail.mjs"
  local page
  for page in "$TV_WEB_ROOT/index.html" "$TV_STUDENT_ROOT/index.html" "$TV_MAIL_BUNDLE"; do
    [ -f "$page" ] || { _e2e_fail "the build made no $page; remove $stack_build/*.stamp and start again"; return 1; }
  done
  bash "$E2E_REPO_ROOT/scripts/local-backend.sh" start >"$stack_build/backend-start.log" 2>&1 \
    || { cat "$stack_build/backend-start.log" >&2; _e2e_fail "the backend did not start"; return 1; }
  # The gateway reads the sites' files per request: the pages themselves must answer, not only the ports.
  wait_for_http "$TV_WEB_PORT" / 200 60 \
    || { _e2e_fail "the browser variant is not served at http://127.0.0.1:$TV_WEB_PORT/ ($HTTP_LAST); see $TV_BACKEND_DIR/logs/gateway.log"; return 1; }
  wait_for_http "$TV_STUDENT_PORT" / 200 60 \
    || { _e2e_fail "the student site is not served at http://127.0.0.1:$TV_STUDENT_PORT/ ($HTTP_LAST); see $TV_BACKEND_DIR/logs/gateway.log"; return 1; }

  export TV_TEST_BACKEND_URL="http://127.0.0.1:$TV_GATEWAY_PORT"
  export TV_TEST_STUDENT_URL="http://127.0.0.1:$TV_STUDENT_PORT"
  export TV_E2E_WEB_URL="http://127.0.0.1:$TV_WEB_PORT"
  TV_TEST_PUBLISHABLE_KEY="$(node -p 'require(process.argv[1]).publishable_key' "$TV_BACKEND_DIR/keys.json")"
  TV_TEST_SECRET_KEY="$(node -p 'require(process.argv[1]).secret_key' "$TV_BACKEND_DIR/keys.json")"
  export TV_TEST_PUBLISHABLE_KEY TV_TEST_SECRET_KEY
  _e2e_say "stack $name runs: API $TV_TEST_BACKEND_URL, browser variant $TV_E2E_WEB_URL, student site $TV_TEST_STUDENT_URL"
}

# Stops the backend of the stack started last in this shell (its processes, by their recorded pids).
stop_e2e_stack() {
  [ -n "${TV_E2E_NAME:-}" ] || return 0
  TV_BACKEND_DIR="$E2E_REPO_ROOT/.data/e2e-$TV_E2E_NAME" TV_PG_PORT="$((TV_E2E_PORT_BASE + 9))" \
    TV_GATEWAY_PORT="$((TV_E2E_PORT_BASE + 1))" TV_STUDENT_PORT="$((TV_E2E_PORT_BASE + 3))" \
    bash "$E2E_REPO_ROOT/scripts/local-backend.sh" stop >/dev/null 2>&1 || true
}
