#!/usr/bin/env bash
# Unpacks Debian 12's armhf -dev packages that the static ARM build links into build/armhf-sysroot,
# without installing them: the machine's dpkg architectures stay as they are (libmariadb-dev is not
# multi-arch and would replace the native one). apt runs with a private configuration and state
# under build/armhf-apt, reading the machine's own package sources, and the .deb files stay there.
# Idempotent: when the sysroot matches the package list nothing happens; when the .deb files are
# already fetched, no package server is asked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
apt_dir="$root/build/armhf-apt"
sysroot="$root/build/armhf-sysroot"

# The libraries of the executable and of the unit test binaries, as static archives with their
# headers. Boost is header-only; its armhf package brings the CMake files.
packages=(
  libsqlite3-dev libpugixml-dev
  libmariadb-dev zlib1g-dev libssl-dev
  libgtest-dev libgmock-dev
  libboost1.81-dev
)

stamp="$sysroot/.packages"
if [[ -f "$stamp" && "$(cat "$stamp")" == "${packages[*]}" ]]; then
  exit 0
fi

debs="$apt_dir/debs"
have_all_debs() {
  local pkg
  for pkg in "${packages[@]}"; do
    compgen -G "$debs/${pkg}_*_armhf.deb" >/dev/null || compgen -G "$debs/${pkg}_*_all.deb" >/dev/null ||
      return 1
  done
}

if ! have_all_debs; then
  etc="$apt_dir/etc"
  mkdir -p "$etc/sources.list.d" "$etc/preferences.d" "$apt_dir/state/lists/partial" \
    "$apt_dir/cache/archives/partial" "$debs"
  : >"$apt_dir/state/status"
  # The machine's own package sources (mirror, proxy and keys as configured there).
  [[ -f /etc/apt/sources.list ]] && cp /etc/apt/sources.list "$etc/sources.list"
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] && cp "$f" "$etc/sources.list.d/"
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
  echo "armhf-sysroot: fetching ${packages[*]}"
  apt-get update -q
  (cd "$debs" && apt-get download -q "${packages[@]}")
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
printf '%s' "${packages[*]}" >"$tmp/.packages"
rm -rf "$sysroot"
mv "$tmp" "$sysroot"
echo "armhf-sysroot: $sysroot ready"
