#!/usr/bin/env bash
# The steps of tools/dev.sh fail the run when one of their commands fails,
# also where a caller tests them (timed runs its step as `"$@" || rc=$?`,
# which turns errexit off inside the step). The script's own functions are
# sourced and run in a scratch folder against stand-ins for cmake, ctest and
# the fuzz programs: a failed configure or build, a fuzz run without
# targets, a failing target, and the whole `test` verb with a failed fuzz
# build. Run: bash tools/tests/dev_sh_test.sh (the test dev_sh).
set -uo pipefail # no errexit: each case's status is read
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# Runs one case in a subshell of its own: the steps of dev.sh, then the
# stand-ins of the case, then the case's commands from the scratch folder.
# expect: 0 (must pass) or fail (must fail).
check() {
  local expect=$1 name=$2 setup=$3 run=$4 rc=0 log
  log=$(mktemp)
  (
    # shellcheck source=../dev.sh
    source "$here/../dev.sh"
    set -euo pipefail
    jobs=2
    export VO_FUZZ_SECONDS=1
    deps() { :; }
    format_check() { :; }
    ctest() { :; }
    rm -rf "$scratch/tree" && mkdir -p "$scratch/tree" && cd "$scratch/tree"
    eval "$setup"
    eval "$run"
  ) >"$log" 2>&1
  rc=$? # (not `|| rc=$?`: that would turn errexit off in the case itself)
  if { [ "$expect" = 0 ] && [ "$rc" -ne 0 ]; } || { [ "$expect" = fail ] && [ "$rc" -eq 0 ]; }; then
    echo "FAIL: $name (status $rc, expected $expect)"
    sed 's/^/  | /' "$log"
    failures=$((failures + 1))
  else
    echo "ok: $name (status $rc)"
  fi
  rm -f "$log"
}

# A fuzz program left by an earlier build: it passes whatever it is given.
old_target='mkdir -p build/fuzz/tests/fuzz tests/fuzz/corpus/Old_fuzz
  printf "#!/bin/sh\nexit 0\n" >build/fuzz/tests/fuzz/fuzz_Old_fuzz
  chmod +x build/fuzz/tests/fuzz/fuzz_Old_fuzz'
cmake_ok='cmake() { :; }'
configure_fails='cmake() { [ "$1" != --preset ]; }'
build_fails='cmake() { [ "$1" != --build ]; }'
fuzz_build_fails='cmake() { case "$*" in "--build --preset fuzz"*) return 1 ;; esac; }'

check fail "a failed configure fails the timed build" "$configure_fails" 'timed build ci --target all'
check fail "a failed build fails the timed build" "$build_fails" 'timed build ci --target all'
check 0 "a build that passes" "$cmake_ok" 'timed build ci --target all'
check fail "a failed fuzz build fails the timed fuzz step, old targets or not" \
  "$fuzz_build_fails; $old_target" 'timed fuzz'
check fail "a fuzz run without targets fails" "$cmake_ok" 'timed fuzz'
check 0 "a fuzz run whose targets pass" "$cmake_ok; $old_target" 'timed fuzz'
check fail "a failing fuzz target fails the run" "$cmake_ok; $old_target
  printf '#!/bin/sh\nexit 1\n' >build/fuzz/tests/fuzz/fuzz_Old_fuzz" 'timed fuzz'
check fail "a failed benchmark build fails bench" "$build_fails" 'bench'
check fail "the test verb fails when the fuzz build fails" "$fuzz_build_fails; $old_target" 'main test'
check fail "the test verb fails when a benchmark does not compile" \
  'cmake() { case "$*" in *"--target bench"*) return 1 ;; esac; }'" ; $old_target" 'main test'
check 0 "the test verb passes when every step does" "$cmake_ok; $old_target" 'main test'

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
