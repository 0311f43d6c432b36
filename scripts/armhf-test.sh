#!/usr/bin/env bash
# The static 32-bit ARM executable: unpacks the armhf sysroot, builds plghost (with its stripped
# copy) and the unit test binaries with the armhf-static preset, runs the unit tests under
# qemu-arm-static, the TLS client's suites (the ARM build links its own trimmed OpenSSL) and the
# end-to-end smoke of the stripped executable. scripts/test.sh calls it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

scripts/armhf-sysroot.sh
cmake --preset armhf-static
cmake --build --preset armhf-static -j "$jobs" --target plghost tests_unit test_platform

# Tests that cannot pass under qemu-user, with the reason.
skips=()
# qemu runs the vfork inside posix_spawn as a plain fork, so the parent never learns that the
# child's exec failed: the spawn reports a child that exits with 127 instead of the error.
skips+=("ExecShell.AFailedStartNamesTheProgram")

# Death tests run the test binary again (threadsafe style), which needs the kernel to hand ARM
# executables to qemu. The handler is registered when it can be (root, binfmt_misc available).
binfmt=/proc/sys/fs/binfmt_misc
register_binfmt() {
  [[ -f "$binfmt/qemu-arm" ]] && grep -qx enabled "$binfmt/qemu-arm" && return 0
  local sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo -n)
  [[ -f "$binfmt/register" ]] || "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$binfmt" || return 1
  grep -v '^#' /usr/lib/binfmt.d/qemu-arm.conf | "${sudo_cmd[@]}" tee "$binfmt/register" >/dev/null || return 1
  [[ -f "$binfmt/qemu-arm" ]]
}
if ! register_binfmt 2>/dev/null; then
  mapfile -t death < <(python3 scripts/death-tests.py)
  echo "armhf-test: qemu-arm cannot be registered with binfmt_misc here; skipping the death tests:"
  printf '  %s\n' "${death[@]}"
  skips+=("${death[@]}")
fi
echo "armhf-test: skipped under qemu: ${skips[*]}"
exclude=$(printf '^%s$|' "${skips[@]}")
ctest --preset armhf-static -j "$jobs" -E "${exclude%|}"
# Peers verified by name and by address, refused when unverified, https and wss, the trust store.
qemu-arm-static build/armhf-static/tests/platform/test_platform --gtest_filter='TlsClientTest.*:TrustStore.*'

python3 scripts/armhf-smoke.py build/armhf-static/stripped/plghost
