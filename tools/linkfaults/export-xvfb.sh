#!/usr/bin/env bash
# Exports a drive's configuration through the program's window, as an
# engineer does, over a clean UDP link and over one that copies answers, and
# compares the parameter values of the two files:
#   tools/linkfaults/export-xvfb.sh BUILD_DIR [RELAY RULE]...   (default: "copy=5 times=0")
# Runs under its own X server (xvfb-run): the simulator on UDP behind the
# test support's relay (tests/support/UdpRelay.h), a script logs the
# drive in (the window shows it), then xdotool selects the drive in the
# project tree and presses Ctrl+Alt+E ("Export ..."), names the file,
# takes every item and closes the message that says where it went. Each
# export leaves a screenshot (import) in the output folder. Prints the
# values that differ and "equal: N of N parameter values" or exits 1.
# Loopback only; the helpers are ended by their pids.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: tools/linkfaults/export-xvfb.sh BUILD_DIR [RELAY RULE]...}" && pwd)
shift
rules=("$@")
[ ${#rules[@]} -gt 0 ] || rules=("copy=5 times=0")
out=${VO_EXPORT_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/export-xvfb.XXXXXX")}
mkdir -p "$out"

if [ -z "${VO_EXPORT_INNER:-}" ]; then
  # Under an X server of its own; the auth file stays in the output folder.
  VO_EXPORT_INNER=1 VO_EXPORT_OUT="$out" exec xvfb-run -a -f "$out/auth" -s "-screen 0 1400x900x24" "$0" "$build" "${rules[@]}"
fi
export XAUTHORITY="$out/auth"

net="127.$((100 + ($$ >> 8) % 150)).$(($$ % 250))"
# The parameter records of a configuration file: "UPID<TAB>caption<TAB>value".
values() {
  grep -a -oE "\[A [0-9]+ '[^']*' '[^']*' '[^']*' '[^']*' '[^']*' [0-9]+ -?[0-9]+ \]" "$1" |
    sed -E "s/^\[A [0-9]+ '([^']*)' '([^']*)' '[^']*' '[^']*' '[^']*' ([0-9]+) .*/\3\t\1\t\2/" | sort -n
}

waitfor() { # seconds, command...: polls until the command succeeds
  local limit=$1
  shift
  for ((t = 0; t < limit * 10; t++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

export_once() { # name, relay rules...
  local name=$1
  shift
  local dir="$out/$name" pids=()
  mkdir -p "$dir"
  "$build/tools/drivesim/drivesim" --udp "$net.1:20000" --quiet --running --drive "$root/data/drivesim/vx41.drive" \
    >"$dir/sim.out" 2>"$dir/sim.err" &
  pids+=($!)
  "$build/tests/udprelay" "$net.2:20000" "$net.1:20000" "$@" >"$dir/relay.out" 2>"$dir/relay.err" &
  pids+=($!)
  waitfor 60 test -s "$dir/sim.out"
  waitfor 60 test -s "$dir/relay.out"
  cat >"$dir/login.sct" <<EOF
[B
  Device /d exch def
  'PortName' 'ETH' 'IPAddress' '$net.2' 'UserName' 'USER' 'Password' 'user' 4
  'BOX1' 'VelkorOnline' d.CreateDevice
  '$dir/loggedin' createdir
]
EOF
  (cd "$dir" && XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" QT_QPA_PLATFORM=xcb \
    "$build/velkor-ovra" -NoAuto "-script:$dir/login.sct" >"$dir/prog.out" 2>"$dir/prog.err") &
  local prog=$!
  local rc=0
  {
    waitfor 300 test -d "$dir/loggedin" &&
      waitfor 60 xdotool search --name '^Velkor-Ovra' &&
      sleep 1 &&
      local win && win=$(xdotool search --name '^Velkor-Ovra' | head -1) &&
      { xdotool windowfocus "$win" || true; } &&
      # The drive in the project tree (the second row), then the export.
      xdotool mousemove --window "$win" 100 77 click 1 && sleep 0.5 &&
      xdotool key ctrl+alt+e && sleep 2 &&
      xdotool key ctrl+a && xdotool type --delay 10 "$dir/$name.vkc" && xdotool key Return &&
      sleep 2 && import -window root "$dir/items.png" &&
      xdotool key Return &&
      waitfor 300 test -s "$dir/$name.vkc" && sleep 2 &&
      import -window root "$dir/saved.png" &&
      xdotool key Return
  } || rc=1
  sleep 1
  kill "$prog" 2>/dev/null || true
  # The program's own process (the subshell's child) ends with its parent's
  # signal only if it gets one: end it by its pid too.
  local p
  for p in $(pgrep -P "$prog" 2>/dev/null || true); do kill "$p" 2>/dev/null || true; done
  wait "$prog" 2>/dev/null || true
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  [ $rc = 0 ] && [ -s "$dir/$name.vkc" ] || { echo "export-xvfb: the $name export did not end (see $dir)" >&2; return 1; }
}

export_once clean
export_once copied "${rules[@]}"
values "$out/clean/clean.vkc" >"$out/clean.values"
values "$out/copied/copied.vkc" >"$out/copied.values"
n=$(wc -l <"$out/clean.values")
if diff "$out/clean.values" "$out/copied.values" >"$out/diff.txt"; then
  echo "export-xvfb: relay \"${rules[*]}\": equal: $n of $n parameter values (files and screenshots in $out)"
else
  cat "$out/diff.txt"
  echo "export-xvfb: relay \"${rules[*]}\": $(grep -c '^>' "$out/diff.txt") of $n parameter values differ (files in $out)"
  exit 1
fi
