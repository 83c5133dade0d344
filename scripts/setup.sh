#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libyaml-cpp-dev
  libpcre2-dev libgumbo-dev libxml2-dev libpoppler-cpp-dev libicu-dev
  libfmt-dev libhowardhinnant-date-dev uuid-dev libsodium-dev libssl-dev zlib1g-dev
  libfyaml-dev libsimdjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  yara python3 jq
  # viewer, and what its display tests need
  libimgui-dev libglfw3-dev libgl-dev libstb-dev fonts-dejavu-core fonts-droid-fallback
  xvfb xauth x11-utils libgl1-mesa-dri imagemagick xclip
  # fuzz preset (not run by CI)
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  echo "[setup] installing: ${missing[*]}"
  # Passed through env: sudo drops an exported DEBIAN_FRONTEND.
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  "${sudo_cmd[@]}" "${apt[@]}" update -qq
  "${sudo_cmd[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
