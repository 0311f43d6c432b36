#!/usr/bin/env bash
# setup.sh [LIST...]: installs the Debian 12 packages of the lists named that are missing; LIST
# is "build" (scripts/packages-build.txt: what building and running plghost needs, the default)
# or "test" (scripts/packages-test.txt: what the tests, benchmarks and fuzz targets add).
# Idempotent: when everything is present it changes nothing and asks no package server.
#
# Some packages start a system service when Debian installs them (mariadb-server, nginx,
# snmpd); the tests start their own on loopback. So no service starts during the install (a
# policy-rc.d that answers 101, "action forbidden", unless the machine has one of its own), and
# the services that the packages installed now have enabled are disabled and stopped after it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$@")
((${#lists[@]})) || lists=(build)
missing=()
for list in "${lists[@]}"; do
  file="$here/packages-$list.txt"
  [[ -f "$file" ]] || { echo "setup: no package list $file (build or test)" >&2; exit 2; }
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
  done < "$file"
done
((${#missing[@]})) || exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

policy=/usr/sbin/policy-rc.d
if [[ ! -e "$policy" ]]; then
  trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  printf '#!/bin/sh\n# Written by plghost scripts/setup.sh for the time of an install.\nexit 101\n' |
    "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
fi

installed() { dpkg-query -W -f='${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | sort; }
before=$(installed)
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
mapfile -t added < <(comm -13 <(echo "$before") <(installed))

# Under systemd the packages' units were enabled all the same (they would start at the next
# boot): those of the packages installed now, dependencies included, are disabled and stopped.
if command -v systemctl >/dev/null && [[ -d /run/systemd/system ]]; then
  for pkg in "${added[@]}"; do
    while read -r unit; do
      [[ "$unit" == *@.service ]] && continue
      if systemctl is-enabled --quiet "$unit" 2>/dev/null || systemctl is-active --quiet "$unit" 2>/dev/null; then
        echo "setup: disabling the system service $unit (the tests start their own)"
        "${sudo_cmd[@]}" systemctl disable --now "$unit" >/dev/null 2>&1 || true
      fi
    done < <(dpkg-query -L "$pkg" 2>/dev/null | sed -n 's|^/\(usr/\)\{0,1\}lib/systemd/system/\([^/]*\.service\)$|\2|p')
  done
fi
