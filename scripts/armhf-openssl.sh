#!/usr/bin/env bash
# Builds OpenSSL for the static ARM executable from the upstream tarball of Debian 12's source
# package (ORIG, as fetched by scripts/armhf-sysroot.sh), trimmed to what the TLS clients here use:
# TLS 1.2/1.3 clients that verify the peer by name or IP (ECDHE and RSA key exchange, AES and
# ChaCha20, ECDSA, RSA and Ed25519 signatures) and the test peers (TLS servers, certificates made
# with EC keys). Left out: DTLS, SRP, PSK, finite-field DH, DSA, the SM and legacy ciphers and
# digests, CMS, OCSP, certificate transparency, engines, loadable modules and the deprecated API.
# Only the static libcrypto and libssl are built (no applications, tests or manuals), for size
# (-Os, every function and object in its own section), into build/armhf-openssl/install under
# /usr, with the configuration folder of Debian's build (/usr/lib/ssl), where the default trust
# store is looked for. Prints the build folder. Idempotent: a finished build with the same source
# and options is kept (its stamp .built names both), so a second run does nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orig=${1:?usage: armhf-openssl.sh openssl_VERSION.orig.tar.gz}
dir="$root/build/armhf-openssl"

options=(
  linux-armv4 --cross-compile-prefix=arm-linux-gnueabihf-
  --prefix=/usr --libdir=lib/arm-linux-gnueabihf --openssldir=/usr/lib/ssl
  no-shared no-module no-engine no-dso no-deprecated no-legacy no-tests
  no-dtls no-srtp no-srp no-psk no-dh no-dsa no-sm2 no-sm3 no-sm4 no-cms no-ocsp no-ct
  no-idea no-rc2 no-rc4 no-rc5 no-md4 no-mdc2 no-whirlpool no-bf no-cast no-seed no-des
  no-camellia no-aria no-ssl3 no-comp
  -Os -ffunction-sections -fdata-sections
)
want="$(basename "$orig") ${options[*]}"
if [[ -f "$dir/.built" && "$(cat "$dir/.built")" == "$want" ]]; then
  echo "$dir"
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir/src"
tar -xzf "$orig" -C "$dir/src" --strip-components=1
jobs=$(nproc)
echo "armhf-openssl: building $(basename "$orig") with $jobs jobs" >&2
if ! (cd "$dir/src" && ./Configure "${options[@]}" && make -j "$jobs" build_libs &&
  make DESTDIR="$dir/install" install_dev) >"$dir/build.log" 2>&1; then
  tail -n 40 "$dir/build.log" >&2
  exit 1
fi
# Only the static archives and headers: no pkg-config or CMake files that name the build folders.
rm -rf "$dir/install/usr/lib/arm-linux-gnueabihf/pkgconfig" "$dir/install/usr/lib/arm-linux-gnueabihf/cmake"
rm -rf "$dir/src"
printf '%s' "$want" >"$dir/.built"
echo "$dir"
