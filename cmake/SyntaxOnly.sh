#!/bin/sh
# The compiler launcher of the check `alone` (cmake/Alone.cmake): runs the
# compile command it is given with -fsyntax-only (every diagnostic of the
# compiler's front end, no code) and then leaves an empty object file where
# the command names one, so that the build tool takes the unit as done until
# its source or a header it includes changes.
out=
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only || exit
[ -z "$out" ] || : >"$out"
