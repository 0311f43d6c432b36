#!/usr/bin/env bash
# The unit and integration tests under ThreadSanitizer: builds their binaries with the tsan preset
# and runs them through CTest (the end-to-end, MariaDB and SNMP labels stay with the ci build).
# A data race, a lock-order inversion or a leaked thread's race fails the run. scripts/test.sh
# calls it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target tests_unit tests_integration
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --preset tsan -j "$jobs" -L '^(unit|integration)$'
