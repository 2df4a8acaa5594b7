#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own:
#
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
#
# The prefix is made on first use, without a display and without the
# prompts for Mono and Gecko; runs that start together wait for the one
# that makes it.  Wine starts as wine-start.sh beside this script starts
# it.  Standard input, output and error and the exit status are the
# program's own; where Wine itself could not start the program, or make
# the prefix, the run shows what Wine said, says so and ends with status
# 125, so that a test tells Wine's failure from the program's status 1.
set -eu

if [ "$#" -lt 2 ]; then
    echo "usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
prefix=$1
shift
case $prefix in
/*) ;;
*) prefix=$(pwd)/$prefix ;; # Wine takes only an absolute prefix
esac

start=$(dirname "$0")/wine-start.sh
wine=${WINE:-/usr/lib/wine/wine64}
export WINEPREFIX="$prefix"
# Wine's errors about the address space are all it says of a start that
# failed before the program ran, and it ends with status 1 then.
export WINEDEBUG=-all,err+virtual
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

ready="$prefix/.tenzor-ready"
if [ ! -e "$ready" ]; then
    mkdir -p "$prefix"
    (
        flock 9
        if [ ! -e "$ready" ]; then
            if ! sh "$start" wineboot --init </dev/null >/dev/null 2>&1; then
                echo "wine-run.sh: Wine cannot make the prefix $prefix" >&2
                exit 125
            fi
            # The server writes the registry out when it ends.
            "${WINESERVER:-$(dirname "$wine")/wineserver}" --wait </dev/null >/dev/null 2>&1 || true
            touch "$ready"
        fi
    ) 9>"$prefix/.tenzor-lock"
fi

# A terminal gets Wine's lines as they come, and the status Wine ends with.
if [ -t 2 ]; then
    exec sh "$start" "$@"
fi
# Wine's server and the services it starts keep the standard error they
# were started with open until they end, seconds after the program: a
# reader waiting for the end of a pipe would wait for them too.  So the
# program's standard error goes through a file, handed on once it ends.
errors=$(mktemp "$prefix/.stderr.XXXXXX")
trap 'rm -f "$errors"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
status=0
sh "$start" "$@" 2>"$errors" || status=$?

# Wine's lines, by the channel's prefix (the thread's number first, once
# there is a thread).  The first thread's set-up fails before any Windows
# code runs, with the page of the shared user data taken, say.
wine_line='^\([0-9a-f]*:\)\{0,1\}err:virtual:'
setup_failure="${wine_line}virtual_alloc_first_teb "
if [ "$status" -ne 0 ] && grep -q "$setup_failure" "$errors"; then
    cat "$errors" >&2
    echo "wine-run.sh: Wine could not start the program" >&2
    exit 125
fi
# Once the program runs, what Wine says of the address space is not the
# program's, whose standard error the tests compare byte for byte: a Wine
# that reports the memory it could not give the program (later ones do)
# would fail them.
LC_ALL=C sed -e "/$wine_line/d" "$errors" >&2
exit "$status"
