#!/usr/bin/env bash
# Unpacks Debian 12's armhf -dev packages that the static ARM build links into build/armhf-sysroot,
# without installing them: the machine's dpkg architectures stay as they are (libmariadb-dev is not
# multi-arch and would replace the native one). apt runs with a private configuration and state
# under build/armhf-apt, reading the machine's own package sources, and the .deb files stay there.
# OpenSSL does not come from Debian's armhf archive: scripts/armhf-openssl.sh builds a trimmed one
# from Debian's source package (fetched here through the same configuration) and its headers and
# static archives go into the sysroot.
# Idempotent: when the sysroot matches the package list and the OpenSSL build, nothing happens;
# when the .deb files and the source package are already fetched, no package server is asked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
apt_dir="$root/build/armhf-apt"
sysroot="$root/build/armhf-sysroot"

# The libraries of the executable and of the unit test binaries, as static archives with their
# headers. Boost is header-only; its armhf package brings the CMake files.
packages=(
  libsqlite3-dev libpugixml-dev
  libmariadb-dev zlib1g-dev
  libgtest-dev libgmock-dev
  libboost1.81-dev
)

debs="$apt_dir/debs"
sources="$apt_dir/sources"
have_all_debs() {
  local pkg
  for pkg in "${packages[@]}"; do
    compgen -G "$debs/${pkg}_*_armhf.deb" >/dev/null || compgen -G "$debs/${pkg}_*_all.deb" >/dev/null ||
      return 1
  done
}
have_openssl_source() { compgen -G "$sources/openssl_*.orig.tar.gz" >/dev/null; }

# The machine's binary package entries, each followed by the same entry for source packages:
# `apt-get source` needs one, and the machine's own list may have none.
with_source_entries() {
  sed -n -e '/^[[:space:]]*deb[[:space:]]/{p;s/deb[[:space:]]/deb-src /p}' "$1"
}

# The private apt configuration and state: the machine's own mirror, proxy and keys.
use_private_apt() {
  local etc="$apt_dir/etc" f
  rm -rf "$etc"
  mkdir -p "$etc/sources.list.d" "$etc/preferences.d" "$apt_dir/state/lists/partial" \
    "$apt_dir/cache/archives/partial" "$debs" "$sources"
  [[ -f "$apt_dir/state/status" ]] || : >"$apt_dir/state/status"
  [[ -f /etc/apt/sources.list ]] && with_source_entries /etc/apt/sources.list >"$etc/sources.list"
  for f in /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] && with_source_entries "$f" >"$etc/sources.list.d/${f##*/}"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] && sed -e 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$f" \
      >"$etc/sources.list.d/${f##*/}"
  done
  cat >"$etc/apt.conf" <<EOF
APT::Architecture "armhf";
APT::Architectures { "armhf"; };
Dir::State "$apt_dir/state";
Dir::State::status "$apt_dir/state/status";
Dir::Cache "$apt_dir/cache";
Dir::Etc::SourceList "$etc/sources.list";
Dir::Etc::SourceParts "$etc/sources.list.d";
Dir::Etc::Preferences "$etc/preferences";
Dir::Etc::PreferencesParts "$etc/preferences.d";
Dir::Etc::Trusted "/etc/apt/trusted.gpg";
Dir::Etc::TrustedParts "/etc/apt/trusted.gpg.d";
APT::Sandbox::User "root";
EOF
  export APT_CONFIG="$etc/apt.conf"
  apt-get update -q
}

if ! have_all_debs || ! have_openssl_source; then
  use_private_apt
  if ! have_all_debs; then
    echo "armhf-sysroot: fetching ${packages[*]}"
    (cd "$debs" && apt-get download -q "${packages[@]}")
  fi
  if ! have_openssl_source; then
    # The build needs the upstream tarball only (checked by apt against the source index): a
    # mirror that lacks the package's .dsc or Debian's patches still serves.
    echo "armhf-sysroot: fetching the source package of openssl"
    (cd "$sources" && apt-get source -q --download-only openssl) || have_openssl_source
  fi
fi

openssl_dir=$("$root/scripts/armhf-openssl.sh" "$(compgen -G "$sources/openssl_*.orig.tar.gz" | head -n1)")
stamp="$sysroot/.packages"
want="${packages[*]} openssl:$(cat "$openssl_dir/.built")"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
  exit 0
fi

# Unpack into a fresh folder, then swap it in, so that an interrupted run leaves no half sysroot.
tmp="$sysroot.tmp"
rm -rf "$tmp"
mkdir -p "$tmp"
for pkg in "${packages[@]}"; do
  deb=$(compgen -G "$debs/${pkg}_*_armhf.deb" || compgen -G "$debs/${pkg}_*_all.deb")
  dpkg-deb -x "$(head -n1 <<<"$deb")" "$tmp"
done
# A static build links archives only: the shared-library links of the -dev packages go, so that
# no search can pick one of them.
find "$tmp" \( -name '*.so' -o -name '*.so.*' \) \( -type l -o -type f \) -delete
cp -a "$openssl_dir/install/." "$tmp/"
printf '%s' "$want" >"$tmp/.packages"
rm -rf "$sysroot"
mv "$tmp" "$sysroot"
echo "armhf-sysroot: $sysroot ready"
