#!/usr/bin/env bash
# Builds the third-party libraries core needs for 64-bit Windows with
# mingw-w64, from Debian's source packages, and prints the prefix that holds
# them (the last line of standard output; progress goes to standard error).
#
#   prefix=$(bash scripts/win32-deps.sh | tail -1)
#
# The prefix holds static libraries only, -O2, without tests, programs or
# documentation: protobuf, libpng, OpenCV (core and imgproc), Leptonica (PNG
# and zlib only), Tesseract (no training tools) and PCRE2 (8-bit), plus the
# header-only nlohmann-json and xxhash copied from the host. zlib is Debian's
# own mingw package. Code generation uses the host's protoc, of the same
# protobuf version as the library built here.
#
# It lives outside the clone, in
#   ${XDG_CACHE_HOME:-$HOME/.cache}/box-win32-deps/<key>
# where the key covers each source package's version, the host packages
# copied in, the compiler's version and this recipe (this script and the
# toolchain file). A stamp written last marks a prefix complete: an
# interrupted build is started again from scratch, and a complete one is
# reused without building anything.
#
# Needs Debian's source index (deb-src lines) and dpkg-dev: both are set up
# by scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

host=x86_64-w64-mingw32
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
jobs="${BOX_JOBS:-2}"
cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/box-win32-deps"

# Source package => the versions the index offers, newest first; the first
# one the mirror serves is built.
sources=(protobuf libpng1.6 opencv leptonlib tesseract pcre2)
# Host packages whose files are copied into the prefix or that the build
# stands on.
host_packages=(libz-mingw-w64-dev mingw-w64-x86-64-dev nlohmann-json3-dev
               libxxhash-dev protobuf-compiler)

log() { echo "win32-deps: $*" >&2; }

# Debian's source index, read once: "package version" lines.
index=$(apt-cache showsrc "${sources[@]}" 2>/dev/null |
  awk '/^Package:/ {p = $2} /^Version:/ {print p, $2}' | sort -u)
source_versions() {
  awk -v p="$1" '$1 == p {print $2}' <<<"$index" | sort -V -r
}

key_text() {
  sha256sum "$0" "$toolchain" | awk '{print $1}'
  "$host-g++-posix" -dumpfullversion
  for p in "${sources[@]}"; do
    echo "$p $(source_versions "$p" | tr '\n' ' ')"
  done
  for p in "${host_packages[@]}"; do
    echo "$p $(dpkg-query -W -f='${Version}' "$p" 2>/dev/null)"
  done
}

for p in "${sources[@]}"; do
  if [ -z "$(source_versions "$p")" ]; then
    log "no source package $p: Debian's source index is missing (run scripts/install-deps.sh)"
    exit 1
  fi
done
key=$(key_text | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

log "building into $prefix"
work=$cache/$key.build
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work/src"

# Fetches and unpacks one source package; prints its folder.
fetch() {
  local p=$1 v
  for v in $(source_versions "$p"); do
    if (cd "$work/src" && apt-get source -qq --download-only "$p=$v") \
         >"$work/src/$p.fetch.log" 2>&1; then
      local dsc
      dsc=$(ls "$work/src/${p}_${v#*:}.dsc")
      (cd "$work/src" && dpkg-source --no-check -x "$dsc" "$p") >/dev/null
      log "$p $v"
      echo "$work/src/$p"
      return
    fi
  done
  log "could not fetch $p (see $work/src/$p.fetch.log)"
  return 1
}

# Configures, builds and installs one CMake project into the prefix.
cmake_build() {
  local name=$1 src=$2
  shift 2
  local started=$SECONDS
  cmake -S "$src" -B "$work/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBOX_WIN32_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    "$@" >"$work/$name.configure.log" 2>&1 ||
    { tail -30 "$work/$name.configure.log" >&2; return 1; }
  cmake --build "$work/build/$name" -j "$jobs" >"$work/$name.build.log" 2>&1 ||
    { tail -30 "$work/$name.build.log" >&2; return 1; }
  cmake --install "$work/build/$name" >/dev/null
  log "$name built in $((SECONDS - started)) s"
}

# The compiler cache would make a cold build's time meaningless, and the
# prefix is the cache here.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

src=$(fetch protobuf)
cmake_build protobuf "$src" \
  -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_CONFORMANCE=OFF \
  -Dprotobuf_BUILD_EXAMPLES=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
  -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_BUILD_SHARED_LIBS=OFF \
  -Dprotobuf_WITH_ZLIB=OFF

src=$(fetch libpng1.6)
cmake_build libpng "$src" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
rm -rf "$prefix/share/man"

src=$(fetch pcre2)
cmake_build pcre2 "$src" \
  -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
  -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_BUILD_PCRE2GREP=OFF \
  -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=ON
# Users of the static library must say so (the autotools build writes this).
sed -i 's|^Cflags: -I${includedir}.*|Cflags: -I${includedir} -DPCRE2_STATIC|' \
  "$prefix/lib/pkgconfig/libpcre2-8.pc"
rm -rf "$prefix/man" "$prefix/share/doc"

# OpenCV: core and imgproc only, in the Unix layout, without version suffixes,
# without any optional dependency (several would be downloaded) and without
# extra instruction-set variants.
src=$(fetch opencv)
cmake_build opencv "$src" \
  -DBUILD_LIST=core,imgproc -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_opencv_apps=OFF \
  -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_ZLIB=OFF \
  -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_EIGEN=OFF \
  -DWITH_LAPACK=OFF -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_OPENMP=OFF \
  -DWITH_WIN32UI=OFF -DWITH_DIRECTX=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF \
  -DWITH_FFMPEG=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF -DWITH_QUIRC=OFF \
  -DWITH_IMGCODEC_HDR=OFF -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF \
  -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF \
  -DCV_TRACE=OFF -DCPU_DISPATCH= -DOPENCV_GENERATE_PKGCONFIG=OFF \
  -DOPENCV_DLLVERSION= -DOPENCV_DEBUG_POSTFIX= \
  -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_LIB_ARCHIVE_INSTALL_PATH=lib \
  -DOPENCV_3P_LIB_INSTALL_PATH=lib/opencv4/3rdparty \
  -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 \
  -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 \
  -DOPENCV_BIN_INSTALL_PATH=bin -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
  -DINSTALL_CREATE_DISTRIB=OFF -DOPENCV_ENABLE_NONFREE=OFF
rm -rf "$prefix/share/opencv4" "$prefix/bin" "$prefix/etc" \
  "$prefix"/*.cmake "$prefix"/*.cmd "$prefix/LICENSE"

src=$(fetch leptonlib)
cmake_build leptonica "$src" \
  -DSW_BUILD=OFF -DBUILD_PROG=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
# A static Leptonica brings its image libraries along.
sed -i 's|^Libs: \(.*\)$|Libs: \1 -lpng16 -lz|' "$prefix/lib/pkgconfig/lept.pc"

src=$(fetch tesseract)
# Its Windows branch names the winsock library as Windows spells it; the
# mingw library's file name is lower-case, and Linux file names are not
# case-blind.
sed -i 's/\bWs2_32\b/ws2_32/g' "$src/CMakeLists.txt"
cmake_build tesseract "$src" \
  -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF \
  -DGRAPHICS_DISABLED=ON -DOPENMP_BUILD=OFF -DENABLE_LTO=OFF \
  -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DINSTALL_CONFIGS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
  -DLeptonica_DIR="$prefix/lib/cmake/leptonica"
# Its static library needs Leptonica and winsock at the link, not only with
# --static.
sed -i 's|^Requires.private: lept|Requires: lept|; s|^Libs: \(.*\)$|Libs: \1 -lws2_32|' \
  "$prefix/lib/pkgconfig/tesseract.pc"
rm -rf "$prefix/share/tessdata" "$prefix/bin"

# Header-only libraries from the host: only their own headers, so that the
# cross build never sees the rest of /usr/include.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp /usr/include/xxhash.h "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

rm -rf "$work"
touch "$prefix/.complete"
log "done: $prefix"
echo "$prefix"
