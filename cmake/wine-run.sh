#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own:
#
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
#
# The prefix is made on first use, without a display and without the
# prompts for Mono and Gecko; runs that start together wait for the one
# that makes it.  Wine starts as wine-start.sh beside this script starts
# it.  Standard input, output and error and the exit status are the
# program's own.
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
export WINEDEBUG=-all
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
                exit 1
            fi
            # The server writes the registry out when it ends.
            "${WINESERVER:-$(dirname "$wine")/wineserver}" --wait </dev/null >/dev/null 2>&1 || true
            touch "$ready"
        fi
    ) 9>"$prefix/.tenzor-lock"
fi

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
cat "$errors" >&2
exit "$status"
