# Loopback HTTP probes over bash's /dev/tcp (no client tool needed); sourced, never run.
#
#   http_status PORT PATH                          the status code of GET PATH, or nothing
#   wait_for_http PORT PATH PATTERN SECONDS [PID]  until the status matches PATTERN

# The status code of GET PATH on 127.0.0.1:PORT; nothing when no HTTP answer came within 5 s.
http_status() {
  timeout 5 bash -c '
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n" "$2" "$1" >&3
    read -r version status _ <&3 || exit 1
    [[ "$version" == HTTP/1.[01] ]] && printf "%s\n" "${status%%[[:cntrl:]]*}"
  ' http_status "$1" "$2" 2>/dev/null
}

# Waits until GET PATH on 127.0.0.1:PORT answers a status that matches PATTERN (an extended regular
# expression, e.g. 200 or '[0-9]{3}' for any answer), for at most SECONDS (a loaded machine can take
# tens of seconds to start a service). With PID it stops at once when that process has ended.
# On failure HTTP_LAST says what it saw last.
wait_for_http() {
  local port="$1" path="$2" pattern="$3" seconds="$4" pid="${5:-}" status deadline
  deadline=$((SECONDS + seconds))
  HTTP_LAST=""
  while :; do
    status="$(http_status "$port" "$path" || true)"
    if [[ "$status" =~ ^($pattern)$ ]]; then return 0; fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      HTTP_LAST="its process (pid $pid) has ended"
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      if [ -n "$status" ]; then HTTP_LAST="GET $path answered $status after $seconds s"; else HTTP_LAST="nothing answered on port $port within $seconds s"; fi
      return 1
    fi
    sleep 0.2
  done
}
