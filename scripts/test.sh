#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (ASan + UBSan, warnings are errors), starts the
# test services on loopback, builds the static ARM executable and runs its unit tests and smoke
# under qemu, runs the unit and integration tests under ThreadSanitizer, runs a short fuzz pass and
# every test through CTest and stops the services again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh

jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"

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
scripts/tsan-test.sh

# A short run of every fuzz target first: a crash on outside bytes fails the build, and CTest's
# summary stays the last thing printed.
scripts/fuzz.sh

ctest --preset ci -j "$jobs"
