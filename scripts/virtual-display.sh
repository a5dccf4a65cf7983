# A private X display for the shell's tests and benchmarks; sourced, never run.
#
#   start_virtual_display LOG_FILE [SCREEN]
#
# Starts Xvfb (SCREEN as WIDTHxHEIGHTxDEPTH, 1920x1080x24 by default) on a display number nobody
# uses (no socket, no lock file), waits at most 10 s until it answers, and exports DISPLAY (with
# GDK on X11). Sets XVFB_PID; once it succeeded, stopping it is the caller's job. On failure it
# stops the Xvfb it started itself, so callers have nothing to clean up.
start_virtual_display() {
  local log="$1" screen="${2:-1920x1080x24}" n display="" ready=""
  for n in $(seq 90 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display number in :90-:160" >&2; return 1; }
  Xvfb "$display" -screen 0 "$screen" -nolisten tcp >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    if xdpyinfo -display "$display" >/dev/null 2>&1; then ready=1; break; fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "Xvfb did not start on $display:" >&2
    cat "$log" >&2
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
    return 1
  fi
  export DISPLAY="$display" GDK_BACKEND=x11
  unset WAYLAND_DISPLAY
}

# A desktop session for the real program: the display above, a window manager (openbox, whose
# settings go to DIR instead of the caller's home) and a compositor (xcompmgr, for the overlay's
# transparency), their logs in DIR.
#
#   start_desktop_session DIR
#   stop_desktop_session
#
# The pids go to DESKTOP_PIDS as they start, so stop_desktop_session (safe to call at any time,
# e.g. from an EXIT trap, also after a failed start) ends exactly what was started here: newest
# first, each given 5 s before SIGKILL.
DESKTOP_PIDS=()
start_desktop_session() {
  local dir="$1"
  start_virtual_display "$dir/xvfb.log" || return 1
  DESKTOP_PIDS+=("$XVFB_PID")
  HOME="$dir" openbox >"$dir/openbox.log" 2>&1 &
  DESKTOP_PIDS+=("$!")
  xcompmgr >"$dir/xcompmgr.log" 2>&1 &
  DESKTOP_PIDS+=("$!")
  # The window manager must own the screen before the first window maps, or that window is placed
  # and decorated by nobody.
  sleep 0.5
}

stop_desktop_session() {
  local i pid
  for ((i = ${#DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do kill "${DESKTOP_PIDS[$i]}" 2>/dev/null || true; done
  for pid in "${DESKTOP_PIDS[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  DESKTOP_PIDS=()
}
