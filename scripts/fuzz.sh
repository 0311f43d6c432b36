#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan + UBSan) and runs every fuzz target for a
# bounded time, as many at once as there are CPUs. Seeds come from fuzz/corpus/<target>/ and, for
# the JSON targets, from the shared benchmark documents ($PLGHOST_SHARED, else ../shared beside
# the repository) when present (cut to the 16 KiB an input may have). Fails when a target finds a
# crash; the input that caused it is kept in build/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${PLGHOST_FUZZ_SECONDS:-15}  # per target, so test.sh stays short as targets are added
shared=${PLGHOST_SHARED:-$root/../shared}
jobs=${PLGHOST_BUILD_JOBS:-$(nproc)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_targets >/dev/null

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
shopt -s nullglob
targets=(build/fuzz/fuzz/*_fuzz)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets built" >&2
  exit 1
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Runs one target into $logs/<name>.log and leaves its exit status in $logs/<name>.rc.
fuzz_one() {
  local bin=$1 name work seeds=() rc=0
  name=$(basename "$bin")
  work=$(mktemp -d)  # inputs the run finds; the seed folders stay as they are
  [[ -d fuzz/corpus/$name ]] && seeds+=("fuzz/corpus/$name")
  if [[ $name == json* && -d $shared/bench-data/json ]]; then
    seeds+=("$shared/bench-data/json")
  fi
  "$bin" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$work" "${seeds[@]}" >"$logs/$name.log" 2>&1 || rc=$?
  rm -rf "$work"
  echo "$rc" >"$logs/$name.rc"
}

for bin in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  echo "fuzz: $(basename "$bin") for ${seconds}s"
  fuzz_one "$bin" &
done
wait

failed=0
for bin in "${targets[@]}"; do
  name=$(basename "$bin")
  if [[ $(cat "$logs/$name.rc") != 0 ]]; then
    tail -n 60 "$logs/$name.log" >&2
    echo "fuzz: $name failed; the input is in $artifacts/" >&2
    failed=1
  else
    echo "fuzz: $name: $(grep -E "^Done" "$logs/$name.log" || true)"
  fi
done
exit "$failed"
