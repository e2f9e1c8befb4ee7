#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent: packages already present are left alone, and apt is not asked
# again when nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libprotobuf-dev protobuf-compiler
  libopencv-core-dev libopencv-imgproc-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
  libpng-dev zlib1g-dev
  nlohmann-json3-dev
  libpcre2-dev
  # Seeded 64-bit hashes of tree snapshots (used header-only).
  libxxhash-dev
  libuv1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # The fuzz targets: clang with libFuzzer and its sanitizer run times.
  clang libclang-rt-14-dev
  # The Windows build: cross-compiled, its tests run under Wine. zlib for the
  # target; gendef for node.exe's import library; dpkg-dev unpacks the source
  # packages scripts/win32-deps.sh builds the other libraries from.
  mingw-w64 mingw-w64-tools libz-mingw-w64-dev dpkg-dev wine wine64 xvfb
  # AT-SPI accessibility of the x11 backend, its tests and benchmark.
  libatspi2.0-dev at-spi2-core dbus-x11 python3-pyatspi python3-gi
  gir1.2-gtk-3.0 gtk-3-examples
  # The recognizer's evaluation forms: GTK themes, fonts, drawing to PNG.
  python3-gi-cairo xauth gnome-themes-extra arc-theme numix-gtk-theme
  greybird-gtk-theme fonts-liberation2 fonts-cantarell fonts-freefont-ttf
  fonts-open-sans fonts-urw-base35
  # The x11 backend (windows, capture, input, layouts), its session and tests.
  libx11-dev libxext-dev libxrender-dev libxtst-dev libxi-dev libxkbcommon-x11-dev x11-xkb-utils
  openbox xclip xdotool xdg-utils
)

missing=()
# The machine's Node.js ships its own npm; Debian's npm would conflict with it.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Debian's source index (apt-get source, for scripts/win32-deps.sh): deb-src
# entries of our own for the mirrors and suites the machine already uses.
update=
[ "${#missing[@]}" -gt 0 ] && update=1
if ! apt-cache showsrc protobuf 2>/dev/null | grep -q '^Version:'; then
  src_list=/etc/apt/sources.list.d/box-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee "${src_list%.sources}.list" >/dev/null
  fi
  update=1
fi

if [ -n "$update" ]; then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
