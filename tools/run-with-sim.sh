#!/usr/bin/env bash
# Runs velkor-ovra with a simulated drive on COM1:
#   tools/run-with-sim.sh BUILD_DIR [--no-sim] [program arguments...]
# starts "drivesim --pty --can 0 --quiet --running" (the VX-41 drive of
# data/drivesim, its firmware running; VO_SIM_DRIVE=vx42 serves another
# drive of that folder; VO_SIM_FAULTS holds fault rules for it, one a line,
# e.g. "cmd=30 times=0 duplicate=1"), reads the pseudo-terminal's path from
# its first line and the CAN hub's port from its second, starts the program
# with -COMPORTS:COM1=<path>, VO_CAN_BACKEND=udp:<port> (unless set) and the
# arguments, and ends the simulator by its pid when the program ends or a
# signal arrives. A first argument DEVELOP stays the program's first. The
# program's exit code is passed on. Without a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) it says
# so and exits with 2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/run-with-sim.sh BUILD_DIR [--no-sim] [args...]}
shift
sim=1
if [ "${1:-}" = "--no-sim" ]; then
  sim=0
  shift
fi

exe="$build/velkor-ovra"
simexe="$build/tools/drivesim/drivesim"
[ -x "$exe" ] || { echo "run-with-sim: $exe is missing; build it first" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-with-sim: no display (DISPLAY and WAYLAND_DISPLAY are not set); run it in a desktop session or under xvfb-run" >&2
  exit 2
fi

simpid=""
fifo=""
cleanup() {
  if [ -n "$simpid" ] && kill -0 "$simpid" 2>/dev/null; then
    kill "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
  fi
  [ -n "$fifo" ] && rm -f "$fifo"
  simpid=""
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

args=()
# DEVELOP starts for development only as the program's first argument: it
# stays in front of the port mapping.
first=$(printf '%s' "${1:-}" | tr a-z A-Z)
if [ "$first" = DEVELOP ]; then
  args+=("$1")
  shift
fi
if [ "$sim" = 1 ]; then
  [ -x "$simexe" ] || { echo "run-with-sim: $simexe is missing; build it first" >&2; exit 1; }
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/drivesim.XXXXXX")
  mkfifo "$fifo"
  drive=${VO_SIM_DRIVE:-vx41}
  [ -f "$root/data/drivesim/$drive.drive" ] || { echo "run-with-sim: no drive $drive in data/drivesim" >&2; exit 1; }
  faults=()
  while IFS= read -r rule; do
    [ -n "$rule" ] && faults+=(--fault "$rule")
  done <<<"${VO_SIM_FAULTS:-}"
  "$simexe" --pty --can 0 --quiet --running --drive "$root/data/drivesim/$drive.drive" "${faults[@]}" >"$fifo" &
  simpid=$!
  pty=""
  can=""
  exec 3<"$fifo"
  if ! read -r -t 10 pty <&3 || [ -z "$pty" ]; then
    echo "run-with-sim: the simulator did not report its pseudo-terminal" >&2
    exit 1
  fi
  read -r -t 10 can <&3 || true
  exec 3<&-
  shown=$(echo "$drive" | tr a-z A-Z | sed 's/^VX\([0-9]\)/VX-\1/')
  echo "run-with-sim: simulated drive ($shown) on COM1 = $pty" >&2
  args+=("-COMPORTS:COM1=$pty")
  if [ "${can#can:}" != "$can" ] && [ -z "${VO_CAN_BACKEND:-}" ]; then
    # The drive is also on a CAN bus; the CAN scan and login reach it.
    export VO_CAN_BACKEND="udp:${can#can:}"
    echo "run-with-sim: and on CAN (VO_CAN_BACKEND=$VO_CAN_BACKEND)" >&2
  fi
fi

set +e
"$exe" "${args[@]}" "$@"
rc=$?
set -e
exit "$rc"
