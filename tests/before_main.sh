#!/usr/bin/env bash
# tests/before_main.sh TESTS PROGRAM...: nothing of the program runs before main. The program's
# binaries hold no dynamic initialiser (GCC names each one _GLOBAL__sub_I_ after the first object
# it initialises), so every global is initialised by the compiler as a constant; and a binary
# that links all of the program, with every setting of the platform malformed, still starts: it
# lists its tests and ends with status 0, for no setting is read until the first service call.
set -uo pipefail
tests=$1
shift
failed=0

found=$(nm -A --defined-only "$@" | grep -E ' _GLOBAL__sub_I_' || true)
if [ -n "$found" ]; then
  echo "dynamic initialisers in the program (make these globals constants):"
  echo "$found"
  failed=1
fi

clean=$("$tests" --gtest_list_tests 2>&1)
list=$(env PLOVIK_VIDEO=bogus PLOVIK_RUNMODE=9 PLOVIK_FRAMES=-1 PLOVIK_KEYS=1:NOPE \
  PLOVIK_CARD=bogus PLOVIK_AUDIO=bogus PLOVIK_TRACE= PLOVIK_DUMP=%s GO32="driver gw 650" \
  PLOVIK_RECORD=/nonexistent/run.keys \
  "$tests" --gtest_list_tests 2>&1)
status=$?
if [ $status -ne 0 ] || [ "$list" != "$clean" ] || ! grep -q '^  ' <<<"$list"; then
  echo "with malformed settings, $tests --gtest_list_tests ended with status $status:"
  head -20 <<<"$list"
  failed=1
fi
exit $failed
