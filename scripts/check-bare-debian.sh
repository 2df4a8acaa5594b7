#!/usr/bin/env bash
# Runs the Linux program where nothing but a minimal Debian is installed,
# so that nothing this machine has can stand in for what the program
# lacks: alone, copied with its own inputs/ into a folder of a bare
# Debian 12 (bookworm), and from its unpacked package in a bare Debian 11
# (bullseye, with an older C library), each time in a chroot with /proc
# mounted, from the root folder and with no standard input.  Each run must
# end with status 0, write the sample case's output and nothing on
# standard error.
#
#     scripts/check-bare-debian.sh BUILD [WORK]
#
# BUILD is a Linux build folder after cpack, which holds the package
# tenzor-*-linux-x86_64.tar.gz.  WORK (default BUILD/bare-debian) gets the
# two systems, made with debootstrap --variant=minbase on first use, both
# at once, and kept for later runs.  Needs root, for debootstrap, chroot
# and mount, and Debian's archive: the mirror of apt's sources
# (/etc/apt/sources.list.d/debian.sources), or DEBIAN_MIRROR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD [WORK]" >&2
    exit 2
fi
build="$(cd "$1" && pwd)"
work="${2:-$build/bare-debian}"
if [ "$(id -u)" != 0 ]; then
    echo "$0: debootstrap, chroot and mount need root" >&2
    exit 1
fi
for tool in debootstrap chroot mount; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (Debian package debootstrap or mount)" >&2
        exit 1
    fi
done

shopt -s nullglob
packages=("$build"/tenzor-*-linux-x86_64.tar.gz)
shopt -u nullglob
if [ "${#packages[@]}" -ne 1 ]; then
    echo "$0: $build holds ${#packages[@]} packages tenzor-*-linux-x86_64.tar.gz, not one; run cpack there" >&2
    exit 1
fi
package="${packages[0]}"
package_folder="$(basename "$package" .tar.gz)"
expected="$root/tests/cases/sample/expected.txt"

mirror="${DEBIAN_MIRROR:-}"
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mirror="$(awk '$1 == "URIs:" && $2 ~ /\/debian\/?$/ { print $2; exit }' \
        /etc/apt/sources.list.d/debian.sources)"
fi
mirror="${mirror:-http://deb.debian.org/debian}"

mkdir -p "$work"
work="$(cd "$work" && pwd)"

# The systems whose /proc this run has mounted, unmounted at the end
# however the run ends.
mounted=()
# shellcheck disable=SC2317  # run by the trap
unmount_all() {
    local system
    for system in "${mounted[@]}"; do
        umount "$system/proc" 2>/dev/null || umount -l "$system/proc" 2>/dev/null || true
    done
}
trap unmount_all EXIT

# Makes the bare system SUITE in WORK/SUITE, unless it is there already;
# returns debootstrap's status.
make_system() {
    local suite=$1
    local system="$work/$suite"
    if [ -e "$work/$suite.ready" ]; then
        return 0
    fi
    if mountpoint -q "$system/proc" 2>/dev/null; then
        umount "$system/proc"
    fi
    rm -rf "$system"
    mkdir -p "$work/downloads-$suite"
    if ! debootstrap --variant=minbase --cache-dir="$work/downloads-$suite" "$suite" "$system" \
        "$mirror" >"$work/$suite.log" 2>&1; then
        echo "debootstrap $suite failed; the last lines of $work/$suite.log:" >&2
        tail -n 20 "$work/$suite.log" >&2
        return 1
    fi
    touch "$work/$suite.ready"
}

# Runs PROGRAM, a path inside the bare system SUITE, there and compares
# what it does with the sample case; WHAT names the run.  Returns 0 when
# all is as expected.
run_in() {
    local suite=$1 program=$2 what=$3
    local system="$work/$suite"
    local out="$work/$suite.out" errors="$work/$suite.err"
    local status=0
    mount -t proc proc "$system/proc"
    mounted+=("$system")
    chroot "$system" "$program" </dev/null >"$out" 2>"$errors" || status=$?
    umount "$system/proc"
    local ok=0
    if [ "$status" != 0 ]; then
        echo "FAIL: $what ended with status $status" >&2
        ok=1
    fi
    if [ -s "$errors" ]; then
        echo "FAIL: $what wrote on standard error:" >&2
        head -c 2000 "$errors" >&2
        ok=1
    fi
    if ! cmp -s "$out" "$expected"; then
        echo "FAIL: $what wrote other bytes than $expected: $(cmp "$out" "$expected" 2>&1 | head -n 1)" >&2
        ok=1
    fi
    if [ "$ok" = 0 ]; then
        echo "PASS: $what ($(head -n 1 "$system/etc/os-release" | cut -d= -f2 | tr -d '"'))"
    fi
    return "$ok"
}

echo "bare systems in $work, from $mirror"
make_system bookworm &
bookworm_maker=$!
make_system bullseye &
bullseye_maker=$!
made=0
wait "$bookworm_maker" || made=1
wait "$bullseye_maker" || made=1
if [ "$made" != 0 ]; then
    exit 1
fi

status=0

# Debian 12: the program alone, in a folder of its own with its inputs/.
alone="$work/bookworm/opt/tenzor-alone"
rm -rf "$alone"
mkdir -p "$alone/inputs"
unpacked="$work/unpacked"
rm -rf "$unpacked"
mkdir -p "$unpacked"
tar -xzf "$package" -C "$unpacked"
cp "$unpacked/$package_folder/tenzor" "$alone/tenzor"
cp "$unpacked/$package_folder/inputs/TENZOR.TXT" "$alone/inputs/TENZOR.TXT"
run_in bookworm /opt/tenzor-alone/tenzor "the program alone in a bare Debian 12" || status=1

# Debian 11: the package as a user unpacks it.
rm -rf "$work/bullseye/opt/$package_folder"
tar -xzf "$package" -C "$work/bullseye/opt"
run_in bullseye "/opt/$package_folder/tenzor" "the unpacked package in a bare Debian 11" || status=1

exit "$status"
