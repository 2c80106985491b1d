#!/usr/bin/env bash
# One entry point for a fresh Debian machine:
#   tools/dev.sh test   install what is missing, build with sanitizers (every source
#                       compiled alone), check that every header compiles alone, run
#                       every test, compile the benchmarks (run by `bench`), fuzz briefly
#   tools/dev.sh run [--no-sim] [args]  install what is missing, build the program and start it
#                       with a simulated drive on COM1 (tools/run-with-sim.sh)
# Other verbs: deps (only install), build [preset], alone (every file compiles on its own),
#   tsan (kernel/comm tests under ThreadSanitizer),
#   format (apply .clang-format to every tracked C++ file), format-check,
#   fuzz (replay and briefly fuzz every libFuzzer target, one per core; VO_FUZZ_SECONDS each, or a share of VO_FUZZ_BUDGET),
#   bench [--quick] (release build; every benchmark with a peer or floor, then one table of ratios),
#   stress [--workers-per-core N | --workers N] [--runs N] [--cpus LIST]
#       (the whole suite, N full runs in a row (3), on cores stress-ng keeps
#       saturated: N busy workers a core (2), or N in all; LIST: a number of
#       cores or a taskset list, all by default). The same as environment
#       variables: VO_STRESS_WORKERS_PER_CORE, VO_STRESS_WORKERS,
#       VO_STRESS_RUNS, VO_STRESS_CPUS; an option wins.
#       e.g. tools/dev.sh stress --workers-per-core 6 --runs 1
#
# Every step checks its own commands' failures (`|| return`): a function that
# a caller tests (`if step`, `step || rc=$?`, as `timed` does) runs with
# errexit off, so a failed command inside it would otherwise be passed over.
# tools/tests/dev_sh_test.sh (the test dev_sh) holds the steps to that.
set -euo pipefail
here=${BASH_SOURCE[0]%/*}
[ "$here" = "${BASH_SOURCE[0]}" ] && here=.
cd "$here/.."
root=$PWD

packages=(build-essential cmake ninja-build ccache pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libgl-dev libjpeg-dev libssl-dev ca-certificates
          clang libclang-rt-14-dev lld
          rapidjson-dev nlohmann-json3-dev lua5.4 ghostscript clang-format
          qt6-qpa-plugins xvfb
          libqt6svg6 adwaita-icon-theme # SVG pictures; the standard icons of a bare desktop
          libqcustomplot-dev # the plot benchmark's peer; the program never links it
          stress-ng) # the load of tools/dev.sh stress

deps() {
  # The commit-msg hook of tools/git-hooks, for every worktree of a git clone
  # (a stub in the shared hooks folder; a commit-msg hook of one's own stays).
  local hooks
  if hooks=$(git rev-parse --git-path hooks 2>/dev/null) && { [ ! -e "$hooks/commit-msg" ] || grep -qs tools/git-hooks "$hooks/commit-msg"; }; then
    mkdir -p "$hooks" && printf '#!/bin/sh\nh="$(git rev-parse --show-toplevel)/tools/git-hooks/commit-msg"\n[ -x "$h" ] || exit 0\nexec "$h" "$@"\n' >"$hooks/commit-msg" && chmod +x "$hooks/commit-msg" || true
  fi
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq || return
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" || return
}

# Parallel jobs of the build, the tests and the fuzz runs (VO_JOBS, default: every core).
jobs=${VO_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

configure() { cmake --preset "$1" >/dev/null || return; }
build() {
  configure "$1" || return
  cmake --build --preset "$1" -j "$jobs" "${@:2}" || return
}

# The libFuzzer targets (fuzz preset, clang): replay each seed corpus, then
# fuzz each target for a bounded time on a scratch copy, so the tree's corpus
# stays as committed. Targets run side by side, one per core; each one's
# output is shown when it ends. The bound: VO_FUZZ_SECONDS per target, or
# else a share of VO_FUZZ_BUDGET (default 150 s) of wall time for all of
# them on the given cores, between 5 and 20 s per target, so that the step
# does not grow with every new target. The test run's fuzzing is a quick
# look for what a change broke; longer campaigns set VO_FUZZ_SECONDS.
fuzz_one() {
  local exe=$1 secs=$2 name corpus scratch extra=()
  name=${exe##*/fuzz_}
  corpus=tests/fuzz/corpus/$name
  [ -f "tests/fuzz/$name.dict" ] && extra=(-dict="tests/fuzz/$name.dict")
  scratch=$(mktemp -d) || return
  {
    if "$exe" -runs=0 -artifact_prefix="$scratch/" "$corpus" >"$scratch.log" 2>&1 \
      && "$exe" -max_total_time="$secs" -timeout=10 -max_len=4096 -rss_limit_mb=2048 \
           -artifact_prefix="$scratch/" "${extra[@]}" "$scratch" "$corpus" >>"$scratch.log" 2>&1; then
      echo "fuzz: $name: seed corpus replayed, fuzzed for ${secs}s"
      tail -n 1 "$scratch.log"
      rm -rf "$scratch" "$scratch.log"
    else
      echo "fuzz: $name:"
      tail -n 40 "$scratch.log"
      echo "fuzz: $name failed; the failing input is in $scratch" >&2
      return 1
    fi
  }
}

fuzz() {
  timed build fuzz --target fuzz || return
  local secs exe pid failed=0 running=() targets=()
  for exe in build/fuzz/tests/fuzz/fuzz_*; do
    [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$exe")
  done
  # No target means a broken build or tree, never "nothing to fuzz".
  if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz: no fuzz target in build/fuzz/tests/fuzz" >&2
    return 1
  fi
  secs=$(( ${VO_FUZZ_BUDGET:-150} * jobs / ${#targets[@]} ))
  [ "$secs" -gt 20 ] && secs=20
  [ "$secs" -lt 5 ] && secs=5
  secs=${VO_FUZZ_SECONDS:-$secs}
  # Each target is waited for by its process id, the oldest first (they all
  # run for the same time): `wait -n` returns 127 once bash has cleaned up
  # jobs that ended already, which would fail targets that passed.
  for exe in "${targets[@]}"; do
    if [ "${#running[@]}" -ge "$jobs" ]; then
      wait "${running[0]}" || failed=1
      running=("${running[@]:1}")
    fi
    fuzz_one "$exe" "$secs" &
    running+=("$!")
  done
  for pid in "${running[@]}"; do
    wait "$pid" || failed=1
  done
  return "$failed"
}

# Every header compiled alone, in a unit of its own that only includes it
# (cmake/Alone.cmake, the target `alone`): a header that leans on what the
# sources including it include before it fails here, as it would in another
# source. The ci build compiles every source alone (no batches, no
# precompiled header): the build itself checks the sources, and the
# compiler cache keeps both.
alone() { configure ci && alone_check; }
alone_check() { cmake --build --preset ci -j "$jobs" --target alone || return; }

# What the test run builds beside the tests (they mostly wait: for a
# simulated drive, a timer, a child process), at the lowest priority, so
# that it takes only the processor time the tests leave: the headers' check,
# the benchmarks (ci: compiled and linked, never run; they run from `bench`)
# and the fuzz programs. The ci build folder is only built here, never
# configured again, while the tests read it.
beside_builds() {
  timed alone_check || return
  timed cmake --build --preset ci -j "$jobs" --target bench || return
  timed build fuzz --target fuzz || return
}

# A step run beside the next ones (beside_start <step...>, beside_wait), at
# the lowest priority, in a process group of its own that ends with the
# script: its output goes to a file, shown when the step has ended.
beside_pid=""
beside_log=""
beside_start() {
  beside_log=$(mktemp) || return
  set -m
  ( renice -n 19 -p "$BASHPID" >/dev/null || true; timed "$@" ) >"$beside_log" 2>&1 &
  beside_pid=$!
  set +m
  trap beside_stop EXIT
}
beside_stop() {
  [ -z "$beside_pid" ] || kill -- "-$beside_pid" 2>/dev/null || true
  beside_pid=""
}
beside_wait() {
  local rc=0
  wait "$beside_pid" || rc=$?
  beside_pid=""
  if [ "$rc" = 0 ]; then
    grep '^dev.sh: ' "$beside_log" >&2 || true
  else
    cat "$beside_log" >&2
  fi
  rm -f "$beside_log"
  return "$rc"
}

# Runs a step of the test run and says how long it took: wall time, the
# processor time of all the step's processes (user+sys, summed over cores)
# and the machine's load average of the last minute when it ended (other
# work on the machine lengthens both times).
timed() {
  # The command's status is passed on (also where a caller tests it, which
  # turns set -e off inside the function).
  local t0=$SECONDS c0 rc=0 load
  cpu_now; c0=$cpu
  "$@" || rc=$?
  cpu_now
  read -r load _ </proc/loadavg || load=?
  echo "dev.sh: $*: $((SECONDS - t0)) s wall, $((cpu - c0)) s processor, load $load" >&2
  return "$rc"
}
cpu=0
cpu_now() {
  # User and system time of this shell's finished child processes (what the
  # second line of `times` says): fields 16 and 17 of its /proc stat, in
  # ticks of 1/100 s, read without a process of its own.
  local stat fields
  read -r stat <"/proc/$BASHPID/stat" || return
  read -r -a fields <<<"${stat##*) }" # from field 3 on, after the command name
  cpu=$(((fields[13] + fields[14]) / 100))
}

# The benchmarks that measure against a peer or a floor (their sources
# include tests/support/BenchReport.h or RoundTripBench.h), run one after the
# other on the release build; each prints its own details, then the lines
# "@ratio|work|ours|peer or floor|ratio|goal" are gathered into one table.
# --quick: VO_BENCH_QUICK=1, shorter runs where a benchmark allows them.
bench() {
  [ "${1:-}" = "--quick" ] && export VO_BENCH_QUICK=1
  build release --target bench || return
  local table srcs src exe failed=0 unmet=0
  # None found means a broken tree, and a program missing a broken build:
  # both fail the step, never "nothing to measure".
  srcs=$(git grep -l -E 'tests/support/(BenchReport|RoundTripBench)\.h' -- 'tests/*_bench.cpp') || srcs=""
  if [ -z "$srcs" ]; then
    echo "bench: no benchmark includes tests/support/BenchReport.h or RoundTripBench.h" >&2
    return 1
  fi
  table=$(mktemp) || return
  for src in $(sort <<<"$srcs"); do
    exe=${src#tests/}
    exe=${exe%.cpp}
    exe=build/release/tests/bench_${exe//\//_}
    [ -x "$exe" ] || { echo "bench: $exe missing" >&2; failed=1; continue; }
    echo "== ${exe##*/}"
    # A benchmark that fails is named and the others still run (under
    # errexit and pipefail a bare pipeline would end the script here, and
    # the table would never be printed).
    local rc=0
    QT_QPA_PLATFORM=offscreen "$exe" 2>&1 | while IFS= read -r line; do
      case $line in
        *@ratio\|*) echo "@ratio|${line#*@ratio|}" >>"$table" ;;
        *) printf '%s\n' "$line" ;;
      esac
    done || rc=$?
    # 3: every run went well, but a goal the benchmark checks itself was
    # not met (it said which); the table below says so too.
    if [ "$rc" = 3 ]; then
      echo "bench: ${exe##*/} did not meet a goal" >&2
      unmet=1
    elif [ "$rc" != 0 ]; then
      echo "bench: ${exe##*/} failed" >&2
      failed=1
    fi
  done
  echo
  # The last column: whether the ratio (a median where a spread follows
  # it) meets the goal ("<= X" or "< X"); "NO" where it does not, and a
  # line under the table counts them.
  local missed=0
  { echo "@ratio|work|ours|peer or floor|ratio|goal|met"; cat "$table"; } | awk -F'|' '
    NR > 1 { met = ""; g = $6; r = $5 + 0
             if (g ~ /^<=/) { sub(/^<= */, "", g); met = (r <= g + 0) ? "yes" : "NO" }
             else if (g ~ /^</) { sub(/^< */, "", g); met = (r < g + 0) ? "yes" : "NO" }
             $0 = $0 "|" met; if (met == "NO") missed++ }
    { for (i = 2; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } rows = NR; cols = NF }
    END { for (r = 1; r <= rows; r++) { line = ""; for (i = 2; i <= cols; i++)
            line = line sprintf(i == 5 ? "%" w[i] "s  " : "%-" w[i] "s  ", cell[r, i]); print line }
          if (missed) { printf "%d goals not met (\"NO\" above), on this machine as it was loaded now\n", missed; exit 3 } }' ||
    missed=1
  rm -f "$table"
  [ "$failed" = 0 ] || return 1
  [ "$missed" = 0 ] && [ "$unmet" = 0 ] || return 3
}

# The whole suite on a saturated machine: stress-ng keeps every chosen core
# busy (2 workers a core by default; --workers-per-core N or --workers N in
# all) while the ci build's tests run there, --runs N (3) full runs in a
# row; the first run with a failure ends it. (A test that depends on how
# fast the machine runs fails here first.) --cpus is a number of cores (the
# first N; all by default) or a taskset list such as 0-3 or 4,5. Each run
# ends with the load average of the last minute.
stress() {
  local cpus=${VO_STRESS_CPUS:-$(nproc)} runs=${VO_STRESS_RUNS:-3} n workers hog rc=0 i
  local per=${VO_STRESS_WORKERS_PER_CORE:-} total=${VO_STRESS_WORKERS:-}
  local usage="usage: tools/dev.sh stress [--workers-per-core N | --workers N] [--runs N] [--cpus LIST]"
  while [ $# -gt 0 ]; do
    case "$1" in
      --workers-per-core) per=${2:-}; total=""; shift 2 || { echo "$usage" >&2; return 2; } ;;
      --workers) total=${2:-}; per=""; shift 2 || { echo "$usage" >&2; return 2; } ;;
      --runs) runs=${2:-}; shift 2 || { echo "$usage" >&2; return 2; } ;;
      --cpus) cpus=${2:-}; shift 2 || { echo "$usage" >&2; return 2; } ;;
      *) echo "$usage" >&2; return 2 ;;
    esac
  done
  for i in "$per" "$total" "$runs"; do
    [ -z "$i" ] || [[ $i =~ ^[1-9][0-9]*$ ]] || { echo "dev.sh: stress: '$i' is no count (1 or more)" >&2; return 2; }
  done
  [ -n "$runs" ] || { echo "$usage" >&2; return 2; }
  if [[ $cpus =~ ^[0-9]+$ ]]; then
    ((cpus >= 1 && cpus <= $(nproc))) || { echo "dev.sh: stress: --cpus $cpus: 1 to $(nproc) cores" >&2; return 2; }
    cpus=0-$((cpus - 1))
  fi
  n=$(taskset -c "$cpus" nproc) || return
  if [ -n "$total" ]; then
    workers=$total
  else
    workers=$((${per:-2} * n))
  fi
  build ci --target all || return
  taskset -c "$cpus" stress-ng --cpu "$workers" --timeout 0 --quiet &
  hog=$!
  trap "kill $hog 2>/dev/null || true" EXIT # hog is local: expanded now
  for ((i = 1; i <= runs; i++)); do
    echo "dev.sh: stress: run $i of $runs on cores $cpus, $workers busy workers on them" >&2
    if ! timed taskset -c "$cpus" ctest --preset ci -j "$((n * 2))" --output-on-failure; then
      rc=1
    fi
    echo "dev.sh: stress: run $i: load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    [ "$rc" = 0 ] || break
  done
  kill "$hog" && wait "$hog" 2>/dev/null || true
  [ "$rc" = 0 ] && echo "dev.sh: stress: $runs runs in a row without a failure" >&2
  return "$rc"
}

# Every C++ file the project tracks, in the one code style of .clang-format.
sources() { git ls-files -z '*.cpp' '*.h' 2>/dev/null; }
format_check() {
  if ! sources | xargs -0 clang-format --dry-run --Werror >/dev/null 2>&1; then
    sources | xargs -0 clang-format --dry-run 2>&1 | grep -E '^[^ ].*: (warning|error)' | cut -d: -f1 | sort -u | head -20 >&2
    echo "format: these files differ from .clang-format; run: tools/dev.sh format" >&2
    return 1
  fi
}

main() {
  case "${1:-test}" in
    deps) deps ;;
    format) deps; sources | xargs -0 clang-format -i ;;
    format-check) deps; format_check ;;
    build) deps; build "${2:-ci}" ;;
    alone) deps; alone ;;
    fuzz) deps; fuzz ;;
    bench) deps; bench "${2:-}" ;;
    stress) deps; stress "${@:2}" ;;
    test)
      deps
      timed format_check
      timed build ci --target all
      # Test programs mostly wait (for a simulated drive, a timer, a child
      # process): two per core keep the cores busy, and the builds of the
      # headers' check, the benchmarks and the fuzz programs take the
      # processor time they leave, beside them (beside_builds).
      beside_start beside_builds
      timed ctest --preset ci -j "$((jobs * 2))"
      beside_wait
      timed fuzz
      ;;
    tsan)
      deps
      build tsan
      ctest --preset tsan -j "$jobs" -L 'kernel|comm'
      ;;
    run)
      deps
      build release --target velkor-ovra drivesim-cli
      exec tools/run-with-sim.sh build/release "${@:2}"
      ;;
    *) echo "usage: tools/dev.sh test|run|deps|build [preset]|alone|tsan|format|format-check|fuzz|bench [--quick]|stress [--workers-per-core N|--workers N] [--runs N] [--cpus LIST]" >&2; exit 2 ;;
  esac
}

# Sourced (by its test), it only defines the steps.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  main "$@"
fi
