#!/usr/bin/env bash
# How soon the program shows a drive lost that stops answering under
# traffic: a script (velkor-ovra -NoForm) reads the parameter 1000h in a
# loop from the simulated VX-41, on RS232 (a pseudo-terminal) or UDP
# (127.0.0.77:20000), and the drive either stalls 10 s on one read (its
# later answers wait behind it) or stops answering altogether from one
# request on. Prints the seconds from the first request the drive left
# unanswered to the program's "Connection to the drive lost" line:
#   tools/lost-drive-times.sh BUILD_DIR pty|udp stall|stop [RUNS]
# The request's time comes from the simulator's own log (its clock starts
# with it), the line's from the program's output as it comes; the script
# writes only its failures, so that reading its output keeps pace.
# Loopback only; the simulator and the program are ended by their pids.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tools/lost-drive-times.sh BUILD_DIR pty|udp stall|stop [RUNS]}" && pwd)
link=${2:?link: pty or udp}
how=${3:?fault: stall or stop}
runs=${4:-3}
exe="$build/velkor-ovra"
simexe="$build/tools/drivesim/drivesim"
for x in "$exe" "$simexe"; do
  [ -x "$x" ] || { echo "lost-drive-times: $x is missing; build it first" >&2; exit 1; }
done
case "$how" in
  # About 5 s of reads first (a read and a status read now and then).
  stall) rule="cmd=88 upid=1000 from=3000 times=1 delay=10000" ;;
  stop) rule="from=3000 times=0 drop" ;;
  *) echo "lost-drive-times: the fault is stall or stop" >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/lost-drive-times.XXXXXX")
sim=""
prog=""
stop_helpers() {
  for p in $prog $sim; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  prog=""
  sim=""
}
trap 'stop_helpers; rm -rf "$work"' EXIT

now() { date +%s.%N; }

one_run() {
  local port ip args=(-NoForm -NoAuto) first t0 line lostAt="" ts
  rm -f "$work/sim.out" "$work/sim.err" "$work/prog.out"
  mkfifo "$work/sim.out"
  t0=$(now)
  if [ "$link" = pty ]; then
    "$simexe" --pty --running --drive "$root/data/drivesim/vx41.drive" --fault "$rule" >"$work/sim.out" 2>"$work/sim.err" &
    port=COM1
    ip=127.0.0.1
  else
    "$simexe" --udp 127.0.0.77:20000 --running --drive "$root/data/drivesim/vx41.drive" --fault "$rule" \
      >"$work/sim.out" 2>"$work/sim.err" &
    port=ETH
    ip=127.0.0.77
  fi
  sim=$!
  exec 3<"$work/sim.out"
  if ! read -r -t 10 first <&3 || [ -z "$first" ]; then
    echo "lost-drive-times: the simulator did not start: $(tail -3 "$work/sim.err")" >&2
    exit 1
  fi
  exec 3<&-
  [ "$link" = pty ] && args+=("-COMPORTS:COM1=$first")
  cat >"$work/run.sct" <<EOF
[B
  Device /drive exch def
  'PortName' '$port' 'IPAddress' '$ip' 'UserName' 'USER' 'Password' 'user' 4
  'BOX1' 'VelkorOnline' drive.CreateDevice
  ParameterService /par exch def
  'BOX1' par.Connect
  20000 [B
    [B par.PrepareUpdate 4096 par.UpdateParameter par.ExecuteUpdate ]
    [B /Msg get 'FAIL ' exch add log ] tryexcept
  ] repeat
  par.Disconnect
]
EOF
  mkfifo "$work/prog.out"
  (cd "$work" && exec env QT_QPA_PLATFORM=offscreen "$exe" "${args[@]}" "-script:$work/run.sct" >"$work/prog.out" 2>&1) &
  prog=$!
  exec 4<"$work/prog.out"
  while IFS= read -r -t 60 line <&4; do
    case "$line" in
      *"Connection to the drive lost"*)
        lostAt=$(now)
        break ;;
    esac
  done
  exec 4<&-
  stop_helpers
  # The first request the fault plan left unanswered, on the simulator's clock.
  ts=$(awk '/\[fault / { print $1; exit }' "$work/sim.err")
  if [ -z "$lostAt" ] || [ -z "$ts" ]; then
    echo "not shown lost within 60 s (fault at ${ts:-never})"
    return
  fi
  awk -v t0="$t0" -v ts="$ts" -v t="$lostAt" 'BEGIN { printf "%s %s: shown lost %.2f s after the drive stopped answering\n", "'"$link"'", "'"$how"'", t - (t0 + ts) }'
}

for _ in $(seq 1 "$runs"); do
  one_run
done
