#!/usr/bin/env bash
# Runs a script headless (velkor-ovra -NoForm -NoAuto -script:FILE) against a
# simulated drive, for figures by hand:
#   tools/script-with-sim.sh BUILD_DIR pty|udp|relay SCRIPT [--fault RULE]... [--relay RULE]...
# pty: the drive (data/drivesim/vx41.drive, firmware running) on a
# pseudo-terminal as COM1; udp: on Ethernet at 127.0.0.75:20000; relay: the
# same drive behind the test support's UDP relay (BUILD_DIR/tests/udprelay)
# at 127.0.0.76:20000, which copies and reorders the drive's datagrams by its
# --relay rules (tests/support/UdpRelay.h, e.g. "copy=5 times=0",
# "from=7 hold,after=1", "copy,before=1 times=0"). --fault rules go to the simulator (drivesim --help).
# In SCRIPT, @PORT@ becomes COM1 or ETH and @IP@ the drive's (or the
# relay's) address. The script's log lines go to standard output, the
# program's exit code is passed on. Loopback only; the simulator and the
# relay are ended by their pids.
#
# With --count (first argument after SCRIPT): the script is
# tools/scriptsim/ReadParams.sct-like ("PASS name=value ..." lines); prints
# per run how many values differ from the first pass of a clean run (no
# --fault, no --relay), how many passes failed and whether the login failed
# (fault rules count the login's requests too: "upid=" keeps a rule off the
# login's parameter reads).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tools/script-with-sim.sh BUILD_DIR pty|udp|relay SCRIPT [--count] [--fault RULE]... [--relay RULE]...}" && pwd)
mode=${2:?mode: pty, udp or relay}
script=$(cd "$(dirname "${3:?script file}")" && pwd)/$(basename "$3")
shift 3
count=0
if [ "${1:-}" = "--count" ]; then
  count=1
  shift
fi
faults=()
relayRules=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fault) faults+=(--fault "$2"); shift 2 ;;
    --relay) relayRules+=("$2"); shift 2 ;;
    *) echo "script-with-sim: unknown argument $1" >&2; exit 2 ;;
  esac
done

exe="$build/velkor-ovra"
simexe="$build/tools/drivesim/drivesim"
relayexe="$build/tests/udprelay"
for x in "$exe" "$simexe"; do
  [ -x "$x" ] || { echo "script-with-sim: $x is missing; build it first" >&2; exit 1; }
done
[ "$mode" != relay ] || [ -x "$relayexe" ] || { echo "script-with-sim: $relayexe is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/script-with-sim.XXXXXX")
pids=()
stop_helpers() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  pids=()
}
cleanup() { # the work folder goes with the script, not with a subshell
  stop_helpers
  [ "$BASH_SUBSHELL" != 0 ] || rm -rf "$work"
}
trap cleanup EXIT

# Starts a helper whose first line of output names its endpoint (in
# $first); its standard error goes to $work/NAME.err.
first_line() { # name, command...
  local name=$1 fifo="$work/$1.out"
  shift
  mkfifo "$fifo"
  "$@" >"$fifo" 2>"$work/$name.err" &
  pids+=($!)
  exec 3<"$fifo"
  first=""
  if ! read -r -t 10 first <&3 || [ -z "$first" ]; then
    echo "script-with-sim: $name did not start: $(tail -3 "$work/$name.err")" >&2
    exit 1
  fi
  exec 3<&-
}

run() { # fault args..., then -- relay rules...
  local sim=() rules=() seen=0
  # Also when run in a subshell ($(run ...)): its helpers end with it.
  trap cleanup EXIT
  for a in "$@"; do
    if [ "$a" = "--" ]; then seen=1; continue; fi
    if [ $seen = 0 ]; then sim+=("$a"); else rules+=("$a"); fi
  done
  local port=COM1 ip=127.0.0.1 args=(-NoForm -NoAuto)
  case "$mode" in
    pty)
      first_line drivesim "$simexe" --pty --quiet --running --drive "$root/data/drivesim/vx41.drive" "${sim[@]}"
      args+=("-COMPORTS:COM1=$first") ;;
    udp | relay)
      first_line drivesim "$simexe" --udp 127.0.0.75:20000 --quiet --running \
        --drive "$root/data/drivesim/vx41.drive" "${sim[@]}"
      port=ETH
      ip=127.0.0.75
      if [ "$mode" = relay ]; then
        first_line udprelay "$relayexe" 127.0.0.76:20000 127.0.0.75:20000 "${rules[@]}"
        ip=127.0.0.76
      fi ;;
    *) echo "script-with-sim: mode is pty, udp or relay" >&2; exit 2 ;;
  esac
  sed -e "s/@PORT@/$port/g" -e "s/@IP@/$ip/g" "$script" >"$work/run.sct"
  set +e
  (cd "$work" && QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$exe" "${args[@]}" "-script:$work/run.sct")
  local rc=$?
  set -e
  stop_helpers
  rm -f "$work"/*.out
  return $rc
}

if [ $count = 0 ]; then
  run "${faults[@]}" -- "${relayRules[@]}"
  exit $?
fi

# Counting: a clean run's first pass is the reference.
clean=$(run -- 2>"$work/clean.err" | grep '^PASS' | head -1 || true)
case "$clean" in
  "" | *FAILED*) echo "script-with-sim: the clean run read nothing: $(tail -3 "$work/clean.err")" >&2; exit 1 ;;
esac
set +e
run "${faults[@]}" -- "${relayRules[@]}" >"$work/out.txt" 2>"$work/err.txt"
rc=$?
set -e
login=ok
! grep -q 'login could not' "$work/err.txt" || login=failed
! grep -q 'of the device is not started' "$work/out.txt" || login=failed
awk -v ref="$clean" -v rc=$rc -v login=$login '
  BEGIN { n = split(ref, r, " "); for (i = 2; i <= n; i++) { split(r[i], kv, "="); want[kv[1]] = kv[2] } }
  /^PASS FAILED/ { failed++; passes++; next }
  /^PASS/ { passes++; for (i = 2; i <= NF; i++) { split($i, kv, "="); values++; if (kv[2] != want[kv[1]]) { wrong++; if (!(kv[1] "=" kv[2] in shown)) { shown[kv[1] "=" kv[2]] = 1; list = list " " kv[1] "=" kv[2] } } } }
  END { printf "passes=%d failed=%d values=%d wrong=%d exit=%d login=%s reference=\"%s\"%s\n", passes, failed, values, wrong, rc, login, ref, (list ? " wrong values:" list : "") }
' "$work/out.txt"
