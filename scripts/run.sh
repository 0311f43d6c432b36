#!/usr/bin/env bash
# Installs what building and running needs (scripts/setup.sh build: no test packages, no
# services), builds plghost with the run preset (the release build without tests or benchmarks)
# and starts it in examples/ with its control service on 127.0.0.1:8080 and the
# configuration file app.config.json. Extra arguments go to plghost.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh build
cmake --preset run
cmake --build --preset run -j "$(nproc)" --target plghost

cd examples
exec "$root/build/run/plghost" -cmd-addr=127.0.0.1:8080 -config-file=app.config.json "$@"
