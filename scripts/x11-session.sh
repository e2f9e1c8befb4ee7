#!/usr/bin/env bash
# Runs a command inside a desktop session of its own: a virtual X server
# (Xvfb, 1920x1080, 24 bits), the openbox window manager, a D-Bus session bus
# with the AT-SPI accessibility bus, and the US keyboard layout. Tears it all
# down afterwards and exits with the command's status.
#
#   scripts/x11-session.sh <command> [arguments...]
#
# Inside, DISPLAY, DBUS_SESSION_BUS_ADDRESS and AT_SPI_BUS_ADDRESS are set,
# and BOX_PLATFORM is not (DISPLAY being set makes x11 the default).
set -euo pipefail

if [ "${1:-}" = "--inside-bus" ]; then
  shift
  # The accessibility bus, launched now rather than on first request, so that
  # the applications started by the command find it.
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  for _ in $(seq 1 100); do
    address=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p') || true
    [ -n "$address" ] && break
    sleep 0.05
  done
  export AT_SPI_BUS_ADDRESS="${address:-}"
  export GTK_A11Y=atspi NO_AT_BRIDGE=0
  # In the background, so that a signal to this script reaches it at once.
  "$@" &
  command=$!
  trap 'kill "$command" 2>/dev/null || true' TERM INT
  status=0
  wait "$command" || status=$?
  kill "$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  exit "$status"
fi

if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Xvfb picks a free display number and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "x11-session: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset BOX_PLATFORM
setxkbmap -display "$DISPLAY" us

# The window manager says when it is ready.
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
  [ -e "$work/wm-ready" ] && break
  sleep 0.05
done
[ -e "$work/wm-ready" ] || echo "x11-session: openbox is not ready; going on without it" >&2

dbus-run-session -- "$0" --inside-bus "$@" &
pids+=($!)
status=0
wait "${pids[-1]}" || status=$?
exit "$status"
