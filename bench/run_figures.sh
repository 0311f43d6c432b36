#!/usr/bin/env bash
# Reruns the figures of bench/README.md on the current tree, in one command: builds the release
# preset (and the static ARM build when its cross compiler is installed), then runs every
# benchmark program and script below the given number of times, one round of all of them after
# the other, so that each pair of runs is interleaved with the rest. Each program runs pinned to
# the same CPUs (taskset); the machine's load (uptime) is written before every run. The JSON
# benchmark (json_bench) is not run here.
#
#   bench/run_figures.sh [rounds, default 2] [name...]
#
# Names pick some of the runs below (hub pool wheel logger relay tls plug_status footprint armhf);
# without names, all of them run: bench/run_figures.sh 2 relay reruns only the relay.
#
# Environment: BENCH_CPUS (taskset list, default 4-7), OUT (result folder, default a fresh one
# under /tmp). Each run's output goes to OUT/<name>-<round>.txt; OUT/summary.txt keeps the load
# and the ratio lines of every run.
#
# What it runs, per round:
#   runtime_hub_bench, runtime_pool_bench, runtime_wheel_bench, runtime_logger_bench
#                          the runtime against its plain references (ratio lines at the end)
#   tcp_relay_bench        the relay against socat and str2str at 1, 10 and 100 receivers
#   ws_tls_bench           the WebSocket client over TLS against the same without TLS
#   plug_status_bench.sh   "/plug/status" under wrk against nginx
#   footprint_bench.py     idle memory and CPU of the release plghost
#   armhf_footprint.py     size and idle memory of the static ARM executable (when its sysroot
#                          is there: scripts/armhf-sysroot.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-2}
shift || true
wanted=("$@")
cpus=${BENCH_CPUS:-4-7}
out=${OUT:-$(mktemp -d /tmp/plghost-figures-XXXXXX)}
mkdir -p "$out"
summary="$out/summary.txt"

cd "$root"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
cmake --preset release > /dev/null
cmake --build --preset release -j3 --target plghost runtime_hub_bench runtime_pool_bench runtime_wheel_bench \
  runtime_logger_bench tcp_relay_bench ws_tls_bench > "$out/build-release.txt"
# Whether the run of that name was asked for.
wants() {
  [[ ${#wanted[@]} -eq 0 ]] && return 0
  local name
  for name in "${wanted[@]}"; do [[ $name == "$1" ]] && return 0; done
  return 1
}

armhf=""
if wants armhf; then
  if [[ -d build/armhf-sysroot ]] && command -v arm-linux-gnueabihf-g++ > /dev/null; then
    cmake --preset armhf-static > /dev/null
    cmake --build --preset armhf-static -j3 --target plghost > "$out/build-armhf.txt" && armhf=build/armhf-static
  else
    echo "armhf_footprint.py skipped: no ARM sysroot (scripts/armhf-sysroot.sh) or cross compiler" >&2
  fi
fi

bin=build/release/bench
runs=(
  "hub:$bin/runtime/runtime_hub_bench"
  "pool:$bin/runtime/runtime_pool_bench"
  "wheel:$bin/runtime/runtime_wheel_bench"
  "logger:$bin/runtime/runtime_logger_bench"
  "relay:$bin/tcp/tcp_relay_bench"
  "tls:$bin/tls/ws_tls_bench"
  "plug_status:bench/http/plug_status_bench.sh"
  "footprint:bench/footprint_bench.py"
)
[[ -n "$armhf" ]] && runs+=("armhf:bench/armhf_footprint.py $armhf")

# The lines of a run's output that carry its figures.
figures() {
  case "$1" in
    hub | pool | wheel | logger) sed -n '/^ratio/,$p' "$2" ;;
    tls) sed -n '/^TLS \/ plain/,$p' "$2" ;;
    relay) grep -E 'receiver|ratio|idle|skipped' "$2" ;;
    *) tail -n 25 "$2" ;;
  esac
}

echo "results in $out, pinned to CPUs $cpus" | tee "$summary"
for round in $(seq 1 "$rounds"); do
  for entry in "${runs[@]}"; do
    name=${entry%%:*}
    command=${entry#*:}
    wants "$name" || continue
    file="$out/$name-$round.txt"
    {
      echo "== $name, round $round: $command"
      echo "load: $(uptime)"
    } | tee -a "$summary"
    # shellcheck disable=SC2086  # the command's words are meant to split
    if ! taskset -c "$cpus" $command > "$file" 2>&1; then
      echo "FAILED (see $file)" | tee -a "$summary"
      continue
    fi
    figures "$name" "$file" | tee -a "$summary"
  done
done
echo "load at the end: $(uptime)" | tee -a "$summary"
