#!/usr/bin/env bash
# Cross-builds libpng and libjpeg-turbo for Windows x64, static, into PREFIX,
# from Debian's own source packages: Debian's JUCE decodes images with the
# system's libraries and carries no copies of them, and MinGW has none.
# Does nothing when PREFIX already holds this build of them.
#
#   scripts/windows-libs.sh PREFIX
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mkdir -p "$1" && cd "$1" && pwd)
toolchain=$root/cmake/windows/mingw-w64-x86_64.cmake
stamp=$prefix/.complete

# The recipe is this script; a change to it builds the libraries again.
recipe=$(sha256sum "$0" | cut -d' ' -f1)
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ] && exit 0

work=$(mktemp -d "${TMPDIR:-/tmp}/flashmere-windows-libs.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"/{include,lib,share,bin}

# A private apt configuration that lists the source archive beside the
# machine's binary one, so that the machine's own configuration stays as it is.
mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && { sed 's/^Types: deb$/Types: deb-src/' "$f"; echo; }
done >"$work/apt/parts/source.sources"
[ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/apt/parts/source.list"
cat >"$work/apt/apt.conf" <<EOF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$work/apt/parts";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
APT::Sandbox::User "$(id -un)";
EOF
export APT_CONFIG=$work/apt/apt.conf
apt-get update -qq
# The release's own versions: the security archive does not always carry the sources of its updates.
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
(cd "$work" && apt-get source -qq "libpng1.6/$release" "libjpeg-turbo/$release" >/dev/null)

cross_build() { # cross_build SOURCE_DIR CMAKE_ARGS...
    local source=$1
    shift
    cmake -S "$source" -B "$source/build-windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
    cmake --build "$source/build-windows" --parallel "$(nproc)" >/dev/null
    cmake --install "$source/build-windows" >/dev/null
}

# zlib comes from MinGW's own package (libz-mingw-w64-dev).
cross_build "$(echo "$work"/libpng1.6-*/)" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

jpeg=$(echo "$work"/libjpeg-turbo-*/)
# Windows' headers define boolean as unsigned char, and so does the library's
# Windows configuration, but only when they have not been read. JUCE's decoder
# reads them first and then needs the library's own declaration, inside its
# namespace: the typedef must be there in any case.
sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#/d}' "$jpeg/win/jconfig.h.in"
grep -q '^typedef unsigned char boolean;' "$jpeg/win/jconfig.h.in"
# No SIMD, which would need nasm: the updater decodes no JPEG worth speeding up.
cross_build "$jpeg" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# JUCE's decoder includes the library's internal header too.
cp "$jpeg/jpegint.h" "$prefix/include/"

echo "$recipe" >"$stamp"
