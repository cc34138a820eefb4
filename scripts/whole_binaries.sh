#!/usr/bin/env bash
# Run from build/ by scripts/test.sh. ctest gives every case a process of its
# own; here each test binary also runs whole, as one process, so a case that
# passes only alone (state another case left behind) fails the run. The
# binaries run side by side, one output each.
set -uo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0 pids=() names=()
for bin in tests/*_tests; do
  name=$(basename "$bin")
  (cd tests && "./$name" --gtest_brief=1) >"$out/$name.txt" 2>&1 &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "test.sh: ${names[$i]} failed when run as one process:" >&2
    tail -n 60 "$out/${names[$i]}.txt" >&2
    status=1
  fi
done
exit "$status"
