#!/usr/bin/env bash
# Installs what is missing, starts the local backend, builds everything and runs the desktop
# program against the local backend. The backend stops when the program ends.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO_ROOT"

bash scripts/setup.sh
export TV_BACKEND_DIR="${TV_BACKEND_DIR:-$REPO_ROOT/.data/backend}"

say "Building the local backend's gateway"
bash scripts/build-gateway.sh
say "Starting the local backend"
bash scripts/local-backend.sh start
trap 'bash scripts/local-backend.sh stop' EXIT

# The front end is built against the key that the local backend generated on its first start.
say "Writing the local build settings"
npm run --silent setup:env
bash scripts/build.sh
# Again, now that everything is built: starts the report e-mail service beside the running gateway.
bash scripts/local-backend.sh start >/dev/null

say "Students join at http://127.0.0.1:${TV_STUDENT_PORT:-54323}/join"
say "The browser variant (the teacher's screens in a browser tab): http://127.0.0.1:${TV_WEB_PORT:-$(( ${TV_GATEWAY_PORT:-54321} + 1 ))}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Without a desktop session the browser variant still serves a class; the backend stays up for it.
  say "No graphical display (DISPLAY and WAYLAND_DISPLAY are unset): the desktop program cannot start here."
  say "The local backend keeps running for the browser variant; press Ctrl+C to stop it."
  while true; do sleep 3600; done
fi
say "Starting Tavrolin Rozirozora"
"$REPO_ROOT/build/shell/tavrolin"
