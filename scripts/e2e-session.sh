# Runs a command against a private stack (scripts/e2e-stack.sh) on a private desktop session
# (scripts/virtual-display.sh); sourced, never run, by the scripts that drive the real program.
#
#   run_in_e2e_session WHO NAME PORT_BASE COMMAND…
#
# WHO names the caller in messages. Takes over the EXIT, INT and TERM traps: however the script
# ends, the desktop session (by pid), the stack and the session's temporary folder are stopped and
# removed. Meant as the script's last step; returns the command's status.
source "$(dirname "${BASH_SOURCE[0]}")/virtual-display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/e2e-stack.sh"

_e2e_session_dir=""
_e2e_session_stack=""

_e2e_session_cleanup() {
  stop_desktop_session
  if [ -n "$_e2e_session_stack" ]; then stop_e2e_stack; fi
  if [ -n "$_e2e_session_dir" ]; then rm -rf "$_e2e_session_dir"; fi
}

run_in_e2e_session() {
  local who="$1" name="$2" base="$3"
  shift 3
  trap _e2e_session_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  _e2e_session_dir="$(mktemp -d -t tv-e2e-session-XXXXXX)"
  # Set before the start: a start that fails halfway still leaves a backend to stop.
  _e2e_session_stack=1
  start_e2e_stack "$name" "$base" || die "$who: the stack $name did not start"
  start_desktop_session "$_e2e_session_dir" || die "$who: no virtual display"
  say "$who on $DISPLAY against stack $name"
  "$@"
}
