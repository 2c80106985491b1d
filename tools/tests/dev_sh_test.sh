#!/usr/bin/env bash
# The steps of tools/dev.sh fail the run when one of their commands fails,
# and pass when every command does, also where a caller tests them (timed
# runs its step as `"$@" || rc=$?`, which turns errexit off inside the
# step). The script's own functions are sourced and run in a scratch folder
# against stand-ins for cmake, ctest, git, the fuzz and benchmark programs:
# a failed configure or build, a fuzz run without targets, failing targets
# and targets that end at once, missing and failing benchmarks, the `ci`
# test preset with no test registered, and the whole `test` verb.
# Run: bash tools/tests/dev_sh_test.sh (the test dev_sh).
#
# Each case costs a handful of processes (the stand-ins are shell
# functions where the step allows it), so that a loaded machine only makes
# the test slower, never near its time limit.
set -uo pipefail # no errexit: each case's status is read
here=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
cases=0

# A case in a shell of its own (`bash -c`, as a command line or a CI
# runner's script starts it: such a shell cleans up ended background jobs
# earlier than a script does): the steps of dev.sh, then the stand-ins of
# the case, then the case's commands, in an empty folder of its own
# (also its TMPDIR: what a failed fuzz target leaves goes with the scratch).
# shellcheck disable=SC2016 # expanded by the case's shell
case_shell='
  source "$1/../dev.sh"
  set -euo pipefail
  deps() { :; }
  format_check() { :; }
  ctest() { :; }
  cd "$2"
  eval "$3"
  eval "$4"'

# check <expect> <name> <setup> <run>; expect: 0 (must pass) or fail (must fail).
check() {
  local expect=$1 name=$2 setup=$3 run=$4 rc=0 dir
  cases=$((cases + 1))
  dir=$scratch/$cases
  mkdir "$dir"
  TMPDIR=$dir VO_JOBS=2 VO_FUZZ_SECONDS=1 bash -c "$case_shell" dev_sh_case "$here" "$dir" "$setup" "$run" >"$dir.log" 2>&1
  rc=$? # (not `|| rc=$?`: that would turn errexit off in the case itself)
  if { [ "$expect" = 0 ] && [ "$rc" -ne 0 ]; } || { [ "$expect" = fail ] && [ "$rc" -eq 0 ]; }; then
    echo "FAIL: $name (status $rc, expected $expect)"
    while IFS= read -r line; do echo "  | $line"; done <"$dir.log"
    failures=$((failures + 1))
  else
    echo "ok: $name (status $rc)"
  fi
}

# A fuzz program left by an earlier build: it passes whatever it is given.
old_target='mkdir -p build/fuzz/tests/fuzz tests/fuzz/corpus/Old_fuzz
  printf "#!/bin/sh\nexit 0\n" >build/fuzz/tests/fuzz/fuzz_Old_fuzz
  chmod +x build/fuzz/tests/fuzz/fuzz_Old_fuzz'
# Six fuzz programs whose runs (fuzz_one, a stand-in) end at once, four
# side by side: most have ended before the step waits for them.
quick_targets='mkdir -p build/fuzz/tests/fuzz
  for n in 1 2 3 4 5 6; do : >build/fuzz/tests/fuzz/fuzz_${n}_fuzz; done
  chmod +x build/fuzz/tests/fuzz/fuzz_*
  jobs=4'
cmake_ok='cmake() { :; }'
configure_fails='cmake() { [ "$1" != --preset ]; }'
build_fails='cmake() { [ "$1" != --build ]; }'
fuzz_build_fails='cmake() { case "$*" in "--build --preset fuzz"*) return 1 ;; esac; }'
# Two benchmarks that report against a peer (git grep finds them); the
# programs are made by each case.
two_benches='git() { printf "%s\n" tests/comm/B_bench.cpp tests/comm/gui/A_bench.cpp; }
  mkdir -p build/release/tests'
bench_ok='printf "#!/bin/sh\necho \"x @ratio|work|1|2|0.5|1\"\n" >build/release/tests/bench_comm_B_bench
  cp build/release/tests/bench_comm_B_bench build/release/tests/bench_comm_gui_A_bench
  chmod +x build/release/tests/bench_*'
# The project's test presets over a build folder of the ci preset whose
# tests ctest reads from the given CTestTestfile.cmake.
ci_tests() {
  echo "cp '$here/../../CMakePresets.json' . && mkdir -p build/ci
    echo '$1' >build/ci/CTestTestfile.cmake
    unset -f ctest"
}

check fail "a failed configure fails the timed build" "$configure_fails" 'timed build ci --target all'
check fail "a failed build fails the timed build" "$build_fails" 'timed build ci --target all'
check 0 "a build that passes" "$cmake_ok" 'timed build ci --target all'
check fail "a failed fuzz build fails the timed fuzz step, old targets or not" \
  "$fuzz_build_fails; $old_target" 'timed fuzz'
check fail "a fuzz run without targets fails" "$cmake_ok" 'timed fuzz'
check 0 "a fuzz run whose targets pass" "$cmake_ok; $old_target" 'timed fuzz'
check fail "a failing fuzz target fails the run" "$cmake_ok; $old_target
  printf '#!/bin/sh\nexit 1\n' >build/fuzz/tests/fuzz/fuzz_Old_fuzz" 'timed fuzz'
check 0 "fuzz targets that end before the step waits for them pass" \
  "$cmake_ok; $quick_targets; fuzz_one() { :; }" 'timed fuzz'
check fail "one failing target among targets that end at once fails the run" \
  "$cmake_ok; $quick_targets; fuzz_one() { [[ \$1 != *fuzz_5_fuzz ]]; }" 'timed fuzz'
check fail "a failed benchmark build fails bench" "$build_fails" 'bench'
check fail "bench fails when no benchmark reports against a peer" "$cmake_ok; git() { return 1; }" 'bench'
check fail "a benchmark whose program is missing fails bench" "$cmake_ok; $two_benches; $bench_ok
  rm build/release/tests/bench_comm_gui_A_bench" 'bench'
check fail "a failing benchmark fails bench" "$cmake_ok; $two_benches; $bench_ok
  printf '#!/bin/sh\nexit 3\n' >build/release/tests/bench_comm_B_bench" 'bench'
check 0 "bench passes when every benchmark runs" "$cmake_ok; $two_benches; $bench_ok" 'bench'
check fail "the ci test preset fails when no test is registered" "$(ci_tests '')" 'ctest --preset ci'
check 0 "the ci test preset passes a registered test that passes" "$(ci_tests 'add_test(one true)')" \
  'ctest --preset ci'
check fail "the test verb fails when the fuzz build fails" "$fuzz_build_fails; $old_target" 'main test'
check fail "the test verb fails when a source or header does not compile alone" \
  'cmake() { case "$*" in *"--target alone"*) return 1 ;; esac; }'" ; $old_target" 'main test'
check 0 "a test run that fails ends the check beside it" \
  'cmake() { case "$*" in *"--target alone"*) echo "$BASHPID" >alone.pid; sleep 30 ;; esac; }
   ctest() { until [ -s alone.pid ]; do sleep 0.1; done; return 1; }'"; $old_target" \
  'main test & # (not `main test || ...`: that would turn errexit off in it)
   rc=0; wait $! || rc=$?; [ "$rc" != 0 ] || exit 1
   for i in $(seq 50); do kill -0 "$(cat alone.pid)" 2>/dev/null || exit 0; sleep 0.1; done; exit 1'
check fail "the alone verb fails when a source or header does not compile alone" \
  'cmake() { case "$*" in *"--target alone"*) return 1 ;; esac; }' 'main alone'
check 0 "the alone verb builds the check of the ci preset" \
  'cmake() { case "$*" in "--build --preset ci"*"--target alone") echo built >built ;; esac; }' 'main alone; [ -s built ]'
check fail "the test verb fails when a benchmark does not compile" \
  'cmake() { case "$*" in *"--target bench"*) return 1 ;; esac; }'" ; $old_target" 'main test'
check 0 "the test verb passes when every step does" "$cmake_ok; $old_target" 'main test'
# The stress run's load: workers a core times the chosen cores, or a count
# in all; the options win over the environment; no count is no run.
stress_stubs='build() { :; }
  taskset() { shift 2; if [ "$1" = nproc ]; then echo 2; else "$@"; fi; }
  stress-ng() { :; }'
check 0 "stress --workers-per-core 6 on two cores: twelve workers" "$stress_stubs" \
  'VO_STRESS_WORKERS=3 stress --workers-per-core 6 --cpus 4,5 --runs 1 2>err; grep -q "cores 4,5, 12 busy workers" err'
check 0 "stress --workers 5: five in all" "$stress_stubs" \
  'stress --workers 5 --cpus 6,7 --runs 1 2>err; grep -q "cores 6,7, 5 busy workers" err'
check 0 "stress without options: two workers a core" "$stress_stubs" \
  'VO_STRESS_CPUS=6,7 VO_STRESS_RUNS=1 stress 2>err; grep -q "cores 6,7, 4 busy workers" err'
check fail "stress with no count of workers" "$stress_stubs" 'stress --workers-per-core 0 --runs 1'
check fail "stress with an option it does not know" "$stress_stubs" 'stress --cores 2'

[ "$failures" -eq 0 ] || { echo "$failures of $cases case(s) failed"; exit 1; }
