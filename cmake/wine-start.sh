#!/bin/sh
# Starts Wine with the arguments given, as every Windows run of the tests
# starts it:
#
#   wine-start.sh ARGUMENT...
#
# Wine is $WINE, else Debian's wine64.  Its loader starts itself again
# through its preloader, which reserves the ranges that Windows keeps at
# fixed addresses before the C library maps anything.  Debian only
# suggests the preloader (wine64-preloader); without it the loader starts
# itself again as it is and reserves those ranges once the C library has
# placed its heap, where the system's address randomization may have put
# it on the page of the shared user data at 0x7ffe0000, and Wine ends with
# status 1 before any Windows code runs.  So where the preloader is
# missing, Wine starts without address randomization (setarch -R): its
# heap is then right after the loader, far below that page.
set -eu

if [ "$#" -lt 1 ]; then
    echo "usage: wine-start.sh ARGUMENT..." >&2
    exit 2
fi
wine=${WINE:-/usr/lib/wine/wine64}

# Prints the preloader that Wine, started as $1, would start: the one
# beside the file its loader really is, for a 64-bit loader (a name that
# ends in 64) wine64-preloader, else wine-preloader.
preloader_of() {
    loader=$(command -v "$1") || loader=$1
    folder=$(dirname "$(readlink -f "$loader")")
    case ${1##*/} in
    ?*64) echo "$folder/wine64-preloader" ;;
    *) echo "$folder/wine-preloader" ;;
    esac
}

# Wine's exec of a preloader that is not an executable file fails, and the
# loader goes on without one.
preloader=$(preloader_of "$wine")
if [ -f "$preloader" ] && [ -x "$preloader" ]; then
    exec "$wine" "$@"
fi
exec setarch -R "$wine" "$@"
