#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run command need.
# Idempotent: only missing packages are installed, and apt-get update runs once, only then.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache mold git
  qt6-base-dev qt6-declarative-dev qt6-declarative-private-dev qt6-multimedia-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qt5compat-graphicaleffects qml6-module-qttest
  libhidapi-dev libjsoncpp-dev libpulse-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  pulseaudio pulseaudio-utils gstreamer1.0-plugins-base gstreamer1.0-pulseaudio
  sox procps libxcb1-dev libxtst-dev
  clang libclang-rt-14-dev
  fonts-lato fonts-noto-cjk
)

# one query for all of them: a query costs a quarter of a second on a busy machine
declare -A installed=()
while read -r package; do
  installed[$package]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null | awk '/ install ok installed$/ {print $1}')
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
