#!/usr/bin/env bash
# Builds mimalloc, the allocator of the program's small arrays, from
# Debian's source package as a static library that leaves malloc and free
# alone (MI_OVERRIDE=OFF), once for Linux and once for Windows with the
# MinGW-w64 cross compiler, each installed into a folder of its own:
#
#     scripts/build-mimalloc.sh [--add-deb-src] [PREFIX]
#
# PREFIX (default build-mimalloc in the source tree, which git ignores) gets
# linux/ and windows/, each with include/ and lib/, and src/ with the
# source package.  CMake looks in build-mimalloc/linux or
# build-mimalloc/windows unless TENZOR_MIMALLOC_PREFIX names another folder
# (cmake/allocator.cmake).  A build that is there already, made by the same
# options from the same source, is kept.  Without MinGW-w64 the Windows
# build is left out, with a note.
#
# The source comes from `apt-get source mimalloc` (Debian 12 has 2.0.9),
# which needs a deb-src entry in apt's sources.  --add-deb-src, as root,
# adds one for each deb entry of Debian's own source files
# (/etc/apt/sources.list.d/debian.sources, /etc/apt/sources.list) that has
# none, and updates apt's lists; nothing else on the machine is changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

add_deb_src=0
prefix="$root/build-mimalloc"
usage="usage: $0 [--add-deb-src] [PREFIX]"
while [ $# -gt 0 ]; do
    case "$1" in
    --add-deb-src) add_deb_src=1 ;;
    -*)
        echo "$usage" >&2
        exit 2
        ;;
    *) prefix="$1" ;;
    esac
    shift
done
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"

# Every build of the library, both platforms: a static library of its own
# functions only, without the tests, installed flat into its folder.
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DMI_OVERRIDE=OFF
    -DMI_BUILD_SHARED=OFF
    -DMI_BUILD_STATIC=ON
    -DMI_BUILD_OBJECT=OFF
    -DMI_BUILD_TESTS=OFF
    -DMI_INSTALL_TOPLEVEL=ON
    -DMI_WIN_REDIRECT=OFF
)

# Writes deb-src twins of the deb entries of Debian's own source files
# into debian-src.sources and debian-src.list beside them; returns
# whether there was anything to add.
add_source_entries() {
    local sources=/etc/apt/sources.list.d/debian.sources list=/etc/apt/sources.list
    local added=1
    if [ -f "$sources" ]; then
        # One stanza a paragraph; a stanza of type deb only gets a twin.
        awk -v RS= '{
            if (!match($0, /(^|\n)Types:[^\n]*/))
                next
            types = substr($0, RSTART, RLENGTH)
            if (types !~ /[ \t]deb([ \t]|$)/ || types ~ /deb-src/)
                next
            lead = substr(types, 1, 1) == "\n" ? "\n" : ""
            printf "%s%s%sTypes: deb-src%s\n", (count++ ? "\n" : ""), substr($0, 1, RSTART - 1),
                lead, substr($0, RSTART + RLENGTH)
        }' "$sources" >"${sources%/*}/debian-src.sources.new"
        if [ -s "${sources%/*}/debian-src.sources.new" ]; then
            mv "${sources%/*}/debian-src.sources.new" "${sources%/*}/debian-src.sources"
            added=0
        else
            rm -f "${sources%/*}/debian-src.sources.new"
        fi
    fi
    if [ -f "$list" ] && ! grep -q '^[[:space:]]*deb-src[[:space:]]' "$list"; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >/etc/apt/sources.list.d/debian-src.list
        if [ -s /etc/apt/sources.list.d/debian-src.list ]; then
            added=0
        else
            rm -f /etc/apt/sources.list.d/debian-src.list
        fi
    fi
    return "$added"
}

# ---- the source package
src="$prefix/src"
if ! find "$src" -maxdepth 2 -name CMakeLists.txt -path '*/mimalloc-*' 2>/dev/null | grep -q .; then
    if ! apt-get source --print-uris mimalloc >/dev/null 2>&1; then
        if [ "$add_deb_src" = 1 ]; then
            echo "adding deb-src entries for Debian's archive"
            add_source_entries || true
            DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
        fi
        if ! apt-get source --print-uris mimalloc >/dev/null 2>&1; then
            echo "$0: apt-get source finds no mimalloc: apt's sources need a deb-src entry" \
                "(rerun as root with --add-deb-src)" >&2
            exit 1
        fi
    fi
    rm -rf "$src"
    mkdir -p "$src"
    (cd "$src" && apt-get source -q mimalloc >"$src/apt-get-source.log" 2>&1) || {
        cat "$src/apt-get-source.log" >&2
        echo "$0: apt-get source mimalloc failed" >&2
        exit 1
    }
fi
source_folder="$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'mimalloc-*' | head -n 1)"
version="$(basename "$source_folder")"
version="${version#mimalloc-}"

# Builds the library for PLATFORM (linux or windows) with the extra
# configure options after it, unless the same build is there already.
build() {
    local platform=$1
    shift
    local install="$prefix/$platform" work="$prefix/build-$platform"
    local stamp="$install/built-from.txt"
    local recipe
    recipe="mimalloc $version: ${options[*]} $*"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
        echo "mimalloc $version for $platform: already in $install"
        return 0
    fi
    rm -rf "$install" "$work"
    echo "mimalloc $version for $platform: building into $install"
    if ! { cmake -S "$source_folder" -B "$work" "${options[@]}" "$@" \
        -DCMAKE_INSTALL_PREFIX="$install" >"$prefix/$platform-configure.log" 2>&1 &&
        cmake --build "$work" -j 6 >"$prefix/$platform-build.log" 2>&1 &&
        cmake --install "$work" >"$prefix/$platform-install.log" 2>&1; }; then
        echo "$0: the $platform build failed; see $prefix/$platform-*.log" >&2
        return 1
    fi
    cp "$source_folder/LICENSE" "$install/LICENSE"
    echo "$recipe" >"$stamp"
}

build linux
if command -v x86_64-w64-mingw32-gcc-posix >/dev/null; then
    build windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
else
    echo "no MinGW-w64 (Debian package g++-mingw-w64-x86-64-posix): no Windows build"
fi
