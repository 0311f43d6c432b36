#!/usr/bin/env bash
# Installs what is missing, builds only the plghost target of the release preset (no tests, no
# benchmarks) and starts it in examples/ with its control service on 127.0.0.1:8080 and the
# configuration file app.config.json. Extra arguments go to plghost.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target plghost

cd examples
exec "$root/build/release/plghost" -cmd-addr=127.0.0.1:8080 -config-file=app.config.json "$@"
