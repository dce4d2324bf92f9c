#!/usr/bin/env bash
# Installs the libraries the benchmarks compare against, from Debian.
set -euo pipefail

need=()
for pkg in libbenchmark-dev libpugixml-dev libtinyxml2-dev libboost-dev pkg-config; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
echo "peers installed: libbenchmark-dev libpugixml-dev libtinyxml2-dev libboost-dev"
