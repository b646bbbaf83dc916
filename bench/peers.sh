#!/usr/bin/env bash
# Installs the peers of bench/peers.txt that are missing (Debian packages).
# Sourced by build.sh; quick when they are there already.
peers_missing=()
while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || peers_missing+=("$pkg")
done < "$(dirname "${BASH_SOURCE[0]}")/peers.txt"
if ((${#peers_missing[@]})); then
    echo "Installing the peers: ${peers_missing[*]}" >&2
    peers_sudo=""
    [[ $(id -u) -ne 0 ]] && peers_sudo=sudo
    $peers_sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $peers_sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${peers_missing[@]}" >&2
fi
