#!/usr/bin/env bash
# Runs the program headless (velkor-ovra -NoForm) against the drive simulator
# through links that copy and delay answers, and counts what the scripts got
# wrong; prints one small table:
#   tools/link-faults.sh BUILD_DIR [--check] [--passes N] [--repeat N] [--jobs N] [--only REGEX] [--keep DIR]
#
# Workloads (tools/linkfaults/*.sct):
#   words   word writes and reads that follow one changing value (repeating
#           across passes, zero at times) on two RAM words, beside word
#           writes the drive refuses (outside its memory, C3h)
#   params  parameter reads after a login (the login's values, then passes)
#   blocks  reads of three 756-byte blocks written before (one all zeros)
#           and of two 504-byte ones (the second all zeros)
# Links: the drive on UDP (udp), on UDP behind the test support's relay
# (relay: tests/support/UdpRelay.h, BUILD_DIR/tests/udprelay), or on a
# pseudo-terminal (pty). Faults: the relay's rules (copy=MS: every answer
# copied MS later; copy,before=K: every answer's copy inside the K-th next
# request's wait; hold=5 times=0 with copy=2,before=K: every answer 5 ms
# late, the copy 2 ms ahead of it; way=todrive copy: requests copied toward
# the drive, at once, K requests or seconds later; hold=3000 toward the
# drive: a write request held 3 s: a write whose answer's
# copy can only come inside its own window, or whose request the link
# copies, cannot be told from an earlier write executed again after it,
# so such a write is read back), or the simulator's (drivesim --fault: duplicate=MS and
# duplicate[=MS],before=K on the workload's own command; with --delay, the
# drive's answer time, a copy MS ahead of a later answer). Beside them: a
# write's copy at the very end of the copy time (9,999 ms); a parameter
# write the drive refuses (Acceleration, C4h: the params workload writes
# it each pass, "PR" lines) on links that copy answers, each of which must
# end with that refusal; and another writer (drivesim's otherwriter) that
# sets 1000h right after the drive took the final write of it, whose value
# the program must never write over.
#
# Columns, summed over the case's runs (--repeat): runs, w.r. (runs with a
# wrong value or a write undone), reads (planned), right, wrong (a value
# the drive did not hold: the words' and blocks' values are known, the
# parameters' are those written or a clean run's; a read of a block whose
# write failed counts only where it gives the bytes written), ref>ok (a
# write the drive refused reported done), ok>ref (a write the drive took
# reported refused), undone (a word or parameter that at the run's end,
# after the copies of its requests came, does not hold the last value
# reported written to it (where another writer set it last: one that
# holds the script's value again, written over the other writer's; noted
# below the row); not a word the program told a copy set back
# with the value the drive holds: it writes no word again by itself, and
# a line below the row counts those), stale (write requests the drive got whose
# value is not the last one the script wrote to that place when they came:
# words 100h, 101h and the refused address, parameters 1000h and 1001h;
# the script's writes of a place in order, each wire write matched to the
# latest or a later one, a value met again in the script's order counted
# as the later write's, so the count is a lower bound; where the relay
# copies requests toward the drive its copies of older writes count too,
# and a note gives its copies), failed (reads that gave no value, a failed
# login's included), right%, and the
# telegrams the drive received in a run (the simulator's transcript); below
# each row the writes, those that failed without a refusal (no answer, or
# none proven and not read back as held) and the write requests the drive
# got (11h and 89h, copies included), and the barriers sent and those on a
# tag (a length, or a pair of lengths sent in a row) used again within
# 10 s, from the transcript. The
# tags are counted as the program makes them (see the tags below).
# "model" marks runs where the drive's values must come through: 0 wrong,
# no refusal reported done, no "done" reported refused.
#
# --check: the model's runs only, fewer passes, and an exit code: 1 when
# one of them got a value wrong, told a write's outcome wrong or left a
# write undone, when a clean run missed a value, or when a case got under
# 80% of its reads right. The program's wait for a hang is the only
# deadline (a slow machine only makes reads fail): a case under 80% right
# with nothing wrong and every login done runs once more, alone, and that
# run counts; the first run's figures are printed under its row.
# --only REGEX: the cases whose "workload link fault" matches. --keep DIR:
# every run's output stays there. Loopback only; every helper process is
# ended by its pid.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: tools/link-faults.sh BUILD_DIR [--check] [--passes N] [--repeat N] [--jobs N] [--only REGEX] [--keep DIR]"
build=$(cd "${1:?$usage}" && pwd)
shift
check=0
passes=""
jobs=3
repeat=1
only=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1; shift ;;
    --passes) passes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ -n "$passes" ] || passes=$([ $check = 1 ] && echo 8 || echo 30)
[ $check = 0 ] || [ "$jobs" != 3 ] || jobs=4

exe="$build/velkor-ovra"
simexe="$build/tools/drivesim/drivesim"
relayexe="$build/tests/udprelay"
for x in "$exe" "$simexe" "$relayexe"; do
  [ -x "$x" ] || { echo "link-faults: $x is missing; build it first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/link-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Loopback addresses of this run's own: 127.B.C.x, two per run of a case.
net="127.$((100 + ($$ >> 8) % 150))"
netc=$(((($$ % 50) * 5)))

# The parameters read: values that are zero, that repeat across
# parameters, and that differ.
upids="4096 4097 4098 4110 4115 4116 1377 4099 4100 4101 4102 4103"

# Known block contents: two patterns and zeros, 756 bytes each.
pattern() { # multiplier, offset[, bytes]
  local hex="" i b digits=0123456789ABCDEF
  for ((i = 0; i < ${3:-756}; i++)); do
    b=$(((i * $1 + i / 7 + $2) & 255))
    hex+=${digits:$((b >> 4)):1}${digits:$((b & 15)):1}
  done
  echo "$hex"
}
hexa=$(pattern 37 0)
hexb=$(pattern 11 5)
hexz=$(printf '0%.0s' $(seq 1512))
hexp=$(pattern 37 0 504)
hexq=$(printf '0%.0s' $(seq 1008))
# The words' values: zero at times, repeating, and each pass's value
# differing from the one before only sometimes.
seqwords="0 4660 4660 0 22136 1 0 0 4660 256 1 22136"
seqparams="0 1000 1000 0 2500 1 0 0 1000 250 1 2500"

# The simulator's rules copy the answers of the workload's own command
# (the login's too); a single copy is one of a request of the script's.
# "delay:CMD=MS" among the simulator's rules is its --delay (the drive's
# answer time: room inside a request's wait for a copy ahead of the answer).
# Cases: workload|link|fault label|simulator rules (;)|relay rules (;)|model
cases=()
for w in words params blocks; do
  case $w in
    words) rule="cmd=10 times=0" one="cmd=10 from=4 times=1" cmd=10 ;;
    params) rule="cmd=88 times=0" one="cmd=88 upid=1000 from=3 times=1" cmd=88 ;;
    blocks) rule="cmd=30 times=0" one="cmd=30 addr=2000 from=2 times=1" cmd=30 ;;
  esac
  cases+=("$w|udp|clean|||model")
  cases+=("$w|pty|clean|||model")
  for ms in 0 5 20 60; do
    cases+=("$w|relay|every answer copied ${ms} ms later||copy=$ms times=0|model")
  done
  # Copies that come only with a later request land inside the window of
  # the request they copy the answer of: a write's cannot be told from the
  # answer of an earlier write's copy that the drive executed after it, so
  # the write is read back (done where the drive holds its value).
  cases+=("$w|relay|every answer's copy in the next request's wait||copy,before=1 times=0|model")
  cases+=("$w|relay|every answer's copy in the second next wait||copy,before=2 times=0|model")
  # The copy a time ahead of the drive's answer (5 ms): inside the wait,
  # with time between it and the answer.
  cases+=("$w|relay|answers 5 ms; each copy 2 ms ahead of the next answer||hold=5 times=0;copy=2,before=1 times=0|model")
  cases+=("$w|relay|answers 5 ms; each copy 2 ms ahead of the second next||hold=5 times=0;copy=2,before=2 times=0|model")
  for d in duplicate=5 duplicate=20 duplicate,before=1 duplicate,before=2; do
    cases+=("$w|udp|sim: $rule $d|$rule $d||model")
  done
  cases+=("$w|udp|sim: drive 5 ms, $rule duplicate=2,before=1|delay:$cmd=5;$rule duplicate=2,before=1||model")
  [ $w != words ] || cases+=("$w|udp|sim: cmd=11 times=0 duplicate,before=1|cmd=11 times=0 duplicate,before=1||model")
  cases+=("$w|udp|sim: $one duplicate,before=1|$one duplicate,before=1||model")
  # Values that repeat at a window's end: one copy of an answer landing
  # ahead of the last answer of a later read whose records all answer alike
  # (the zero block's; parameters of value 0).
  case $w in
    blocks) cases+=("$w|udp|sim: drive 5 ms, cmd=30 addr=267E times=0 duplicate=2,before=2|delay:30=5;cmd=30 addr=267E times=0 duplicate=2,before=2||model") ;;
    params) cases+=("$w|udp|sim: drive 5 ms, cmd=88 upid=100E from=2 times=0 duplicate=2,before=2|delay:88=5;cmd=88 upid=100E from=2 times=0 duplicate=2,before=2||model") ;;
  esac
  # Requests the link copies toward the drive: at once (the drive does the
  # same twice), and every write's copy K requests later (K = 1 to 8) or a
  # write's copy 1 to 9 s later. A copy that reaches the drive after a
  # later write of the same word or parameter undoes that write: the
  # surplus answer of the copy shows it, and the program reads back what
  # it wrote within the copy time and writes again a setting that holds the
  # value of an older write of its own
  # (the runs end with a read of every value written, after the copies).
  cases+=("$w|relay|every request copied toward the drive at once||way=todrive copy times=0|model")
  if [ $w != blocks ]; then
    wcmd=$([ $w = words ] && echo 11 || echo 89)
    # The run's final writes: the first of them (its number among the
    # writes), which a write of another value follows at once.
    final=$([ $w = words ] && echo $((3 * passes + 1)) || echo $((2 * passes + 1)))
    for k in 1 2 3 4 5 6 7 8; do
      cases+=("$w|relay|every write's copy after $k more requests||way=todrive cmd=$wcmd times=0 copy,after=$k|model")
      cases+=("$w|relay|a final write's copy after $k more requests||way=todrive cmd=$wcmd from=$final times=1 copy,after=$k|model")
    done
    for sec in 1 3 5 7 9; do
      cases+=("$w|relay|a final write's copy $sec s later||way=todrive cmd=$wcmd from=$final times=1 copy=${sec}000|model")
    done
    # At the very end of the copy time: its answer comes after the copy
    # time has passed (the drive's answer time, the program's own delay).
    cases+=("$w|relay|a final write's copy 9.999 s later||way=todrive cmd=$wcmd from=$final times=1 copy=9999|model")
    # The final write's request held 3 s (its send again is answered, the
    # next write goes, then the held request reaches the drive), and its
    # first answer lost with the request copied 3 s later: the late answer
    # of the owed send puts the next write in doubt as a copy's does (a
    # setting written again, a word told).
    cases+=("$w|relay|a final write's request held 3 s||way=todrive cmd=$wcmd from=$final times=1 hold=3000|model")
    cases+=("$w|relay|a final write's answer lost, its request copied 3 s later|cmd=$wcmd from=$final times=1 drop|way=todrive cmd=$wcmd from=$final times=1 copy=3000|model")
  fi
  if [ $w = params ]; then
    # A write of Acceleration each pass that the drive refuses (C4h) on
    # links that copy every answer: each ends with the drive's refusal.
    refuse="cmd=89 upid=100E times=0 status=C4"
    for ms in 1 5 20; do
      cases+=("$w|relay|a refused write; every answer copied $ms ms later|$refuse|copy=$ms times=0|model")
    done
    cases+=("$w|relay|a refused write; every answer's copy in the next request's wait|$refuse|copy,before=1 times=0|model")
    # Another writer sets 1000h (7777) right after the drive took the
    # script's final write of it (3333, its write number passes + 2).
    other="cmd=89 upid=1000 from=$((passes + 2)) times=1 otherwriter=1000:611E"
    cases+=("$w|udp|another writer sets 1000h after its final write|$other||model")
    cases+=("$w|relay|another writer sets 1000h; every answer copied 1 ms later|$other|copy=1 times=0|model")
    cases+=("$w|relay|another writer sets 1000h; every answer's copy in the next request's wait|$other|copy,before=1 times=0|model")
  fi
  # A serial line that copies in order (a gateway) is in the model; one
  # whose copies overtake later answers is not, up to its first copy.
  cases+=("$w|pty|sim: $rule duplicate=0|$rule duplicate=0||model")
  cases+=("$w|pty|sim: $rule duplicate=20|$rule duplicate=20||outside")
  cases+=("$w|pty|sim: $rule duplicate,before=1|$rule duplicate,before=1||outside")
done

# Runs one case; prints its counts as "key=value ..." on one line.
run_case() { # index, case line
  local idx=$1 line=$2
  local w link label simrules relayrules model
  IFS='|' read -r w link label simrules relayrules model <<<"$line"
  local dir="$work/case$idx"
  mkdir -p "$dir"
  local drive="$net.$((netc + idx / 120)).$((2 * (idx % 120) + 1))" relay="$net.$((netc + idx / 120)).$((2 * (idx % 120) + 2))"
  local pids=()
  stop() {
    local p
    for p in "${pids[@]}"; do
      kill "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
    done
    pids=()
  }
  trap stop EXIT
  # Starts a helper whose first line names its endpoint (into $first).
  start() { # name, command...
    local name=$1 fifo="$dir/$1.fifo"
    shift
    mkfifo "$fifo"
    "$@" >"$fifo" 2>"$dir/$name.err" &
    pids+=($!)
    first=""
    exec 3<"$fifo"
    read -r -t 60 first <&3 || true
    exec 3<&-
    [ -n "$first" ] || { echo "error=$name-did-not-start"; return 1; }
  }
  # The parameters are written with the firmware stopped (a running one
  # would have to be stopped for them).
  local sim=(--drive "$root/data/drivesim/vx41.drive") r
  [ "$w" = params ] || sim+=(--running)
  IFS=';' read -r -a r <<<"$simrules"
  for x in "${r[@]}"; do
    case "$x" in
      "") ;;
      delay:*) sim+=(--delay "${x#delay:}") ;;
      *) sim+=(--fault "$x") ;;
    esac
  done
  local port=ETH ip=$drive args=(-NoForm -NoAuto)
  if [ "$link" = pty ]; then
    start drivesim "$simexe" --pty "${sim[@]}" || return 0
    port=COM1
    ip=127.0.0.1
    args+=("-COMPORTS:COM1=$first")
  else
    start drivesim "$simexe" --udp "$drive:20000" "${sim[@]}" || return 0
    if [ "$link" = relay ]; then
      IFS=';' read -r -a r <<<"$relayrules"
      start udprelay "$relayexe" "$relay:20000" "$drive:20000" "${r[@]}" || return 0
      ip=$relay
    fi
  fi
  # Copies of requests toward the drive come up to 9 s late: the run waits
  # them out before its final reads (and the program reads back what they
  # undid meanwhile: it writes a setting again, it tells a word).
  local finalwait=0
  [[ "$relayrules" != *todrive* ]] || finalwait=11000
  # The refused writes, where the drive refuses them; the place another
  # writer sets last.
  local refuse=0 other=""
  [[ "$simrules" != *status=C4* ]] || refuse=1
  [[ "$simrules" != *otherwriter=1000* ]] || other=4096
  sed -e "s/@PORT@/$port/g" -e "s/@IP@/$ip/g" -e "s/@PASSES@/$passes/g" -e "s/@SEQ@/$seqwords/" \
    -e "s/@FINALWAIT@/$finalwait/g" -e "s/@REFUSE@/$refuse/g" \
    -e "s/@UPIDS@/$upids/" -e "s/@PSEQ@/$seqparams/" -e "s/@HEXA@/$hexa/" -e "s/@HEXB@/$hexb/" -e "s/@HEXZ@/$hexz/" \
    -e "s/@HEXP@/$hexp/" -e "s/@HEXQ@/$hexq/" \
    "$root/tools/linkfaults/${w^}.sct" >"$dir/run.sct"
  local rc=0
  (cd "$dir" && XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" QT_QPA_PLATFORM=offscreen \
    timeout -k 10 600 "$exe" "${args[@]}" "-script:$dir/run.sct" >"$dir/out.txt" 2>"$dir/err.txt") || rc=$?
  stop
  # The simulator's frames (its stderr): requests in.
  local requests wsent
  requests=$(grep -c ' -> ' "$dir/drivesim.err" || true)
  # The write requests the drive got (word writes 11, parameter writes 89).
  wsent=$(grep -c ' -> \(11\|89\) ' "$dir/drivesim.err" || true)
  # Stale writes on the wire: word writes (11) and parameter writes (89)
  # the drive got whose value is not the last one the script wrote to that
  # place when it came. The script's writes of each place are known in
  # order (its passes' values, then the final ones); the wire's writes of a
  # place follow them: one of the value written last so far is the
  # script's (sent again, or read back and written again where a copy
  # undid it), one of a value the script writes later moves on to that
  # write, any other is stale. A parameter's bytes for a value are learnt
  # from its first write (the script gives scaled texts). Values that come
  # again in the script's order make the count a lower bound. Where the
  # relay copies requests toward the drive, its copies of older writes
  # count as well (the row's note gives the relay's copies).
  local stale=0 linkcopies=0
  # The relay's copies, where it copies requests toward the drive.
  [[ "$relayrules" != *todrive* ]] || linkcopies=$(sed -n 's/.* \([0-9][0-9]*\) copies$/\1/p' "$dir/udprelay.err" 2>/dev/null | tail -1)
  [ -n "$linkcopies" ] || linkcopies=0
  if [ "$w" != blocks ]; then
    stale=$(awk -v w="$w" -v passes="$passes" -v seq="$([ "$w" = words ] && echo "$seqwords" || echo "$seqparams")" '
      BEGIN {
        ns = split(seq, s, " ")
        if (w == "words") { np = split("256 257 2097152", places, " "); last1 = 4660; last2 = 4369 }
        else { np = split("4096 4097", places, " "); last1 = 2500; last2 = 3333 }
        for (k = 1; k <= np; k++) {
          p = places[k]; n = 0
          for (i = 0; i < passes; i++) lab[p, ++n] = s[i % ns + 1]
          if (p != 2097152) { lab[p, ++n] = last1; lab[p, ++n] = last2 }
          count[p] = n; at[p] = 0; judged[p] = 1
        }
      }
      function hexle(from, to,   v, i) {
        v = 0
        for (i = to; i >= from; i--) v = v * 256 + (index("0123456789ABCDEF", substr($i, 1, 1)) - 1) * 16 + index("0123456789ABCDEF", substr($i, 2, 1)) - 1
        return v }
      $3 != "->" { next }
      {
        # The frame: its bytes up to a note or the wire bytes.
        nb = 0; for (i = 4; i <= NF && $i ~ /^[0-9A-F][0-9A-F]$/; i++) nb++
        if ($4 == "11" && nb == 7) { p = hexle(5, 8); r = $9 " " $10 }
        else if ($4 == "89" && nb > 4 && ($5 == "00" || $5 == "01" || $5 == "02")) {
          p = hexle(6, 7); r = ""; for (i = 8; i < 4 + nb; i++) r = r " " $i
        } else next
        if (!(p in judged)) next
        k = at[p]
        if (k > 0 && ((p, lab[p, k]) in map) && map[p, lab[p, k]] == r) next
        found = 0
        for (j = k + 1; j <= count[p]; j++) {
          l = lab[p, j]
          if ((p, l) in map) { if (map[p, l] == r) { found = j; break } }
          else if (!((p, r) in inv)) { found = j; break }
        }
        if (found) { at[p] = found; map[p, lab[p, found]] = r; inv[p, r] = 1; next }
        stale++
      }
      END { print stale + 0 }' "$dir/drivesim.err")
  fi
  # The login's telegrams: the requests before the words' first write
  # (barriers: flash block reads, 36).
  local logint=""
  [ "$w" != words ] || logint=$(awk '/ -> 11 00 01 00 00/ { print n "/" b; exit } / -> / { n++; if ($4 == "36") b++ }' "$dir/drivesim.err")
  # Barrier tags used again within 10 s: the barriers are the flash reads
  # at the flash base (36 00 00 00 01 LL). Tags are counted as the program
  # makes them: a length not used within 10 s is a tag of its own (the
  # program takes a fresh single length while one is left); a length used
  # within 10 s is the first read of a pair, whose second read is the next
  # barrier read (the program sends it once the first is answered).
  local tags
  tags=$(awk 'function count(tag, at,   k, n2, l) {
        n++; if ((tag in last) && at - last[tag] < 10) r++; last[tag] = at
        n2 = split(tag, l, " "); for (k = 1; k <= n2; k++) used[l[k]] = at }
    / -> / {
      b = $4 == "36" && $5 == "00" && $6 == "00" && $7 == "00" && $8 == "01" && (NF == 9 || $10 == "wire:")
      if (!b) next
      if (first != "") { count(first " " $9, $1); first = ""; next }
      if (($9 in used) && $1 - used[$9] < 10) { first = $9; next }
      count($9, $1) }
    END { printf "barriers=%d tagreuse=%d", n, r }' "$dir/drivesim.err")
  local login=ok
  grep -q '^END' "$dir/out.txt" || login=broken
  ! grep -q 'login could not\|not started' "$dir/out.txt" "$dir/err.txt" || login=failed
  local ref=""
  [ "$w" != params ] || ref=$(cat "$work/params.ref" 2>/dev/null || true)
  # The words the program told a copy of an older request may have set
  # back, with what the drive held (" 256=4660 ..."): the program writes
  # no word again by itself, so a word the link's copy set back after its
  # last write stays so, told.
  local told
  told=" $(sed -n 's/.*[Ww]ord \([0-9A-F]*\)h: the drive holds \([0-9A-F]*\)h.*/\1 \2/p' "$dir/err.txt" |
    while read -r a v; do printf '%d=%d ' "0x$a" "0x$v"; done)"
  awk -v w="$w" -v passes="$passes" -v nup="$(wc -w <<<"$upids")" -v rc=$rc -v login=$login -v told="$told" -v other="$other" \
    -v requests="$requests" -v wsent="$wsent" -v stale="$stale" -v linkcopies="$linkcopies" -v logint="$logint" -v ref="$ref" -v tags="$tags" '
    function refusal(r) { return r >= 192 && r <= 207 }
    BEGIN {
      # The RAM words 100h and 101h as the drive file has them.
      poss[256] = " 4660 "; poss[257] = " 22136 "
      n = split(ref, rv, "\t"); for (i = 1; i <= n; i++) { split(rv[i], kv, "="); want[kv[1]] = kv[2] }
      planned = w == "words" ? 3 * passes : w == "blocks" ? 5 * passes : nup * (passes + 1)
    }
    $1 == "WG" { writes++; last[$2] = $4 == 0 ? $3 : "?"
      if ($4 == 0) poss[$2] = " " $3 " "
      else { if (refusal($4)) doneRefused++; else failedWrites++; poss[$2] = poss[$2] $3 " " } }
    # The final reads: the last value reported written must be held ("?":
    # the last write failed, its value is not known).
    $1 == "F" && $2 != "FAILED" { if ($3 != 0 && w == "words") { finalFailed++; next }
      v = w == "words" ? $4 : $3; for (i = w == "words" ? 5 : 4; i <= NF; i++) v = v " " $i
      # Another writer set it after the final write: the value of the
      # script there again was written over that of the other writer.
      if ($2 == other) { if (v == "3333") { overwrote++; shown = shown " final" $2 "=" v } next }
      if (($2 in last) && last[$2] != "?" && v != last[$2]) {
        if (w == "words" && index(told, " " $2 "=" v " ")) setback++
        else { undone++; shown = shown " final" $2 "=" v } } }
    $1 == "F" && $2 == "FAILED" { finalFailed++ }
    $1 == "WB" { writes++; if ($2 == 0) refusedDone++; else if (!refusal($2)) failedWrites++ }
    # A write the drive refuses (C4h): told with that refusal, else wrong.
    $1 == "PR" { refWrites++; if ($2 == "ok") refusedDone++
      else if (index($0, "the drive refused the write of") && index($0, "C4h")) refRight++
      else { refOther++; shown = shown " PR:" substr($0, 11, 60) } }
    $1 == "R" { if ($3 != 0) next
      if (index(poss[$2], " " $4 " ")) { right++; poss[$2] = " " $4 " " } else { wrong++; shown = shown " " $2 "=" $4 } }
    $1 == "BW" { if ($3 != 0) unknown[$2] = 1 }
    # A block whose write failed holds what was written or what it held
    # before: a read of its bytes written is right, another one unjudged.
    $1 == "BR" { if ($3 != 0) next; if ($4 == "right") right++; else if (unknown[$2]) unjudged++; else { wrong++; shown = shown " block" $2 } }
    $1 == "PW" { writes++; last[4096] = $3 == "ok" ? $2 : "?"; last[4097] = last[4096]
      if ($3 == "ok") { poss[4096] = "|" $2 "|"; poss[4097] = poss[4096] }
      else { failedWrites++; if (index($0, "refused")) doneRefused++; poss[4096] = poss[4096] $2 "|"; poss[4097] = poss[4097] $2 "|" } }
    ($1 == "L" || $1 == "P") && $2 != "FAILED" {
      v = $3; for (i = 4; i <= NF; i++) v = v " " $i
      if (!($2 in want)) want[$2] = v # the clean run: the reference
      if ($2 == 4096 || $2 == 4097) {
        if (!($2 in poss)) poss[$2] = "|" want[$2] "|"
        ok = index(poss[$2], "|" v "|") > 0; if (ok) poss[$2] = "|" v "|"
      } else ok = v == want[$2]
      if (ok) right++; else { wrong++; if ($1 == "L") loginWrong++; shown = shown " " $1 $2 "=" v } }
    END {
      planned -= unjudged
      failed = planned - right - wrong
      printf "planned=%d right=%d wrong=%d refdone=%d donerefused=%d failed=%d undone=%d setback=%d finalfailed=%d writes=%d failedwrites=%d loginwrong=%d requests=%d wsent=%d stale=%d linkcopies=%d refwrites=%d refright=%d refother=%d overwrote=%d logint=%s %s exit=%d login=%s shown=%s\n",
        planned, right, wrong, refusedDone, doneRefused, failed, undone, setback, finalFailed, writes, failedWrites, loginWrong, requests, wsent, stale, linkcopies, refWrites, refRight, refOther, overwrote, logint, tags, rc, login, substr(shown, 1, 200)
    }' "$dir/out.txt"
  if [ "$w" = params ] && [ "$label" = clean ] && [ "$link" = udp ]; then
    # The clean run's values are the reference of the other runs.
    grep '^L ' "$dir/out.txt" | awk '{ v = $3; for (i = 4; i <= NF; i++) v = v " " $i; printf "%s=%s\t", $2, v }' >"$work/params.ref"
  fi
  if [ -n "$keep" ]; then
    mkdir -p "$keep/case$idx"
    cp "$dir"/out.txt "$dir"/err.txt "$dir"/run.sct "$dir"/*.err "$keep/case$idx/" 2>/dev/null || true
    echo "$line" >"$keep/case$idx/case.txt"
  fi
}

# The chosen cases. --check leaves out what other cases of the model
# cover already (answers copied at once and 20 ms late, the simulator's
# copies 5 ms late and two requests late, the pseudo-terminal's clean run).
chosen=()
for c in "${cases[@]}"; do
  IFS='|' read -r w link label _ _ model <<<"$c"
  if [ $check = 1 ]; then
    [ "$model" = model ] || continue
    case "$link $label" in
      *" 0 ms later" | *" 20 ms later" | *"duplicate=5" | *"duplicate=20" | *"times=0 duplicate,before=2" | "pty clean") continue ;;
    esac
    # Copies of requests: every write's at every K for the words and every
    # second K for the parameters, a single one at every second K for the
    # words and K = 4 and 8 for the parameters, and some delays; refused
    # writes with answers copied 1 ms later and into the next wait.
    case "$w $label" in
      "params every write's copy after "[1357]" more requests" | "words a final write's copy after "[1357]" more requests" | \
        "params a final write's copy after "[123567]" more requests" | "params a final write's copy "[357]" s later" | \
        "words a final write's copy "[37]" s later" | "params a refused write; every answer copied 5 ms later") continue ;;
    esac
  fi
  [ -z "$only" ] || [[ "$w $link $label" =~ $only ]] || [ "$w|$link|$label" = "params|udp|clean" ] || continue
  chosen+=("$c")
done
if [ $((${#chosen[@]} * repeat)) -gt 600 ]; then
  echo "link-faults: at most 600 runs at once" >&2
  exit 2
fi

# The clean parameter run first (the reference), then the others, a few at
# a time; each run of a case gets its own addresses.
runs=()
i=0
for c in "${chosen[@]}"; do
  for ((k = 0; k < repeat; k++)); do
    runs+=("$i")
  done
  i=$((i + 1))
done
n=0
for i in "${runs[@]}"; do
  c=${chosen[$i]}
  [ "$c" != "params|udp|clean|||model" ] || [ -s "$work/params.ref" ] || (run_case $n "$c") >"$work/res.$i.$n"
  n=$((n + 1))
done
n=0
running=0
for i in "${runs[@]}"; do
  c=${chosen[$i]}
  if [ ! -e "$work/res.$i.$n" ]; then
    run_case $n "$c" >"$work/res.$i.$n" &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  fi
  n=$((n + 1))
done
wait

# A case's runs summed, as "key=value ..." on one line.
summarize() { # case index [file prefix: res, or first for a first run that ran again]
  cat "$work"/${2:-res}.$1.* 2>/dev/null | awk '
    { for (f = 1; f <= NF; f++) if (split($f, kv, "=") == 2 && kv[2] ~ /^-?[0-9]+$/) t[kv[1]] += kv[2]
      if ($0 ~ /wrong=[1-9]/ || $0 ~ /undone=[1-9]/ || $0 ~ /refother=[1-9]/ || $0 ~ /overwrote=[1-9]/) wr++
      if ($0 ~ /planned=/) runs++; else broken++
      if ($0 ~ /login=ok/) ok++
      if (match($0, /logint=[0-9]+\/[0-9]+/)) logint = substr($0, RSTART + 7, RLENGTH - 7)
      if (match($0, /shown= .*/)) shown = shown substr($0, RSTART + 6, RLENGTH - 6) }
    END { printf "runs=%d wr=%d planned=%d right=%d wrong=%d refdone=%d donerefused=%d failed=%d undone=%d setback=%d finalfailed=%d writes=%d failedwrites=%d wsent=%d stale=%d linkcopies=%d refwrites=%d refright=%d refother=%d overwrote=%d requests=%d barriers=%d tagreuse=%d ended=%d broken=%d logint=%s shown=%s\n",
            runs, wr, t["planned"], t["right"], t["wrong"], t["refdone"], t["donerefused"], t["failed"], t["undone"], t["setback"], t["finalfailed"], t["writes"], t["failedwrites"], t["wsent"], t["stale"], t["linkcopies"], t["refwrites"], t["refright"], t["refother"], t["overwrote"], t["requests"], t["barriers"], t["tagreuse"], ok, broken, logint, substr(shown, 1, 300) }'
}

# A summary's fields into the array S (S[right], S[planned], ...): the
# "key=value" words before its "shown=" text, where a key given twice keeps
# its last value. Read in the shell itself: the table reads some forty
# fields of each case, and a process for each (a command substitution, a
# sed) cost more processor time than the case's run of the program.
declare -A S
readsum() { # summary
  local - kv
  set -f
  S=()
  for kv in ${1%% shown=*}; do
    [[ $kv != *=* ]] || S[${kv%%=*}]=${kv#*=}
  done
}

# A slow machine only makes reads fail (the relay's copies and the
# drive's answers come later than the link would bring them): with
# --check, a case of the model that got under 80% of its reads right
# without a wrong value or outcome, a write undone or a failed login runs
# once more, alone, and the second run counts; the table shows the first
# run's figures under it. A wrong value or a failed login never runs
# again.
again=()
if [ $check = 1 ]; then
  i=0
  for c in "${chosen[@]}"; do
    IFS='|' read -r _ _ _ _ _ model <<<"$c"
    readsum "$(summarize $i)"
    if [ "$model" = model ] && [ "${S[wrong]}" = 0 ] && [ "${S[refdone]}" = 0 ] &&
      [ "${S[donerefused]}" = 0 ] && [ "${S[undone]}" = 0 ] && [ "${S[planned]}" -gt 0 ] &&
      [ "${S[ended]}" = "${S[runs]}" ] && [ "${S[broken]}" = 0 ] &&
      [ $((100 * ${S[right]} / ${S[planned]})) -lt 80 ]; then
      again[$i]=1
      for f in "$work"/res.$i.*; do mv "$f" "$work/first.${f#"$work"/res.}"; done
      for ((k = 0; k < repeat; k++)); do
        run_case $n "$c" >"$work/res.$i.$n"
        n=$((n + 1))
      done
    fi
    i=$((i + 1))
  done
fi

# One row of the table, from a summary.
row() { # workload link label model summary
  local -A S # the caller's fields stay as they are
  readsum "$5"
  local runsdone planned right requests pct
  runsdone=${S[runs]}
  planned=${S[planned]}
  right=${S[right]}
  requests=${S[requests]}
  pct=$((planned > 0 ? 100 * right / planned : 0))
  printf '%-7s %-5s %-58s %-7s %4d %4d %5d %5d %5d %6d %6d %6d %5d %6d %5d%% %s\n' "$1" "$2" "$3" "$4" \
    "$runsdone" "${S[wr]}" "$planned" "$right" "${S[wrong]}" "${S[refdone]}" "${S[donerefused]}" "${S[undone]}" \
    "${S[stale]}" "${S[failed]}" "$pct" "$((requests / (runsdone > 0 ? runsdone : 1)))"
}

# The table: each case's runs summed.
bad=0
printf '%-7s %-5s %-58s %-7s %4s %4s %5s %5s %5s %6s %6s %6s %5s %6s %6s %s\n' workload link fault model runs 'w.r.' reads right wrong 'ref>ok' 'ok>ref' undone stale failed 'right%' telegrams
i=0
for c in "${chosen[@]}"; do
  IFS='|' read -r w link label _ _ model <<<"$c"
  sum=$(summarize $i)
  readsum "$sum"
  runsdone=${S[runs]}
  planned=${S[planned]}
  right=${S[right]}
  wrong=${S[wrong]}
  refdone=${S[refdone]}
  donerefused=${S[donerefused]}
  undone=${S[undone]}
  finalfailed=${S[finalfailed]}
  ended=${S[ended]}
  logint=${S[logint]}
  pct=$((planned > 0 ? 100 * right / planned : 0))
  row "$w" "$link" "$label" "$model" "$sum"
  [ "$ended" = "$runsdone" ] || printf '        %d of %d runs did not reach their end (login failed or broken off)\n' "$((runsdone - ended))" "$runsdone"
  [ "$runsdone" = "$repeat" ] || { printf '        %d runs did not start\n' "$((repeat - runsdone))"; bad=1; }
  if [ -n "${again[$i]:-}" ]; then
    printf '        ran again alone; the first run:\n'
    row "" "" "(first run)" "" "$(summarize $i first)"
  fi
  [ "$finalfailed" = 0 ] || printf '        %d final reads failed\n' "$finalfailed"
  [ "${S[writes]}" = 0 ] || printf '        writes: %d, failed (no answer, or not proven): %d; write requests the drive got: %d\n' \
    "${S[writes]}" "${S[failedwrites]}" "${S[wsent]}"
  [ "$label" != clean ] || [ -z "$logint" ] || printf '        a clean login on %s: %s telegrams (of them barriers)\n' "$link" "$logint"
  printf '        barriers: %d, on a tag used again within 10 s: %d\n' "${S[barriers]}" "${S[tagreuse]}"
  [ "${S[linkcopies]}" = 0 ] || printf '        the relay copied %d requests toward the drive (its copies of older writes count as stale)\n' "${S[linkcopies]}"
  [ "${S[setback]}" = 0 ] || printf '        words a copy of an older write set back after their last write, told and not written again: %d\n' "${S[setback]}"
  [ "${S[refwrites]}" = 0 ] || printf '        writes the drive refused (C4h): %d, failed with that refusal: %d, reported otherwise: %d\n' \
    "${S[refwrites]}" "${S[refright]}" "${S[refother]}"
  [ "${S[overwrote]}" = 0 ] || printf "        another writer's value written over by the script's: %d\n" "${S[overwrote]}"
  shown=${sum#*shown=}
  { [ "$wrong" = 0 ] && [ "$undone" = 0 ] && [ "${S[refother]}" = 0 ] && [ "${S[overwrote]}" = 0 ]; } || [ -z "$shown" ] ||
    printf '        wrong values:%s\n' "$shown"
  if [ "$model" = model ]; then
    [ "$pct" -ge 80 ] || printf '        under 80%% of the reads right\n'
    [ "$wrong" = 0 ] && [ "$refdone" = 0 ] && [ "$donerefused" = 0 ] && [ "$undone" = 0 ] && [ "$pct" -ge 80 ] || bad=1
    [ "${S[refother]}" = 0 ] && [ "${S[overwrote]}" = 0 ] || bad=1
    [ "$label" != clean ] || [ "$right" = "$planned" ] || bad=1
  fi
  i=$((i + 1))
done
if [ $check = 1 ]; then
  [ $bad = 0 ] || { echo "link-faults: a run of the model got values or outcomes wrong, or under 80% right" >&2; exit 1; }
fi
exit 0
