#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (ASan + UBSan, warnings are errors), starts the
# test services on loopback, builds the static ARM executable and runs its unit tests and smoke
# under qemu, runs the unit and integration tests under ThreadSanitizer, runs a short fuzz pass and
# every test through CTest and stops the services again. Each phase's end is printed with the
# minutes since the start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

phase_done() { printf 'test.sh: %s done at %d:%02d\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

scripts/setup.sh build test
phase_done setup

jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
phase_done "the ci tree"

# The services first: the ARM smoke logs in to MariaDB too.
services_dir=$(mktemp -d)
cleanup() {
  scripts/services.sh stop "$services_dir" || true
  rm -rf "$services_dir"
}
trap cleanup EXIT
scripts/services.sh start "$services_dir"
export PLGHOST_TEST_SERVICES="$services_dir"

scripts/armhf-test.sh
phase_done "the armhf build, its tests under qemu and the smoke"
scripts/tsan-test.sh
phase_done "the ThreadSanitizer suites"

# A short run of every fuzz target before CTest: a crash on outside bytes fails the build, and
# CTest's summary stays at the end of the log.
scripts/fuzz.sh
phase_done "the fuzz pass"

ctest --preset ci -j "$jobs"
phase_done CTest
