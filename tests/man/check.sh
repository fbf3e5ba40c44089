#!/usr/bin/env bash
# Renders each manual page from its source and checks it against the
# program's own --help: it renders without a warning, its OPTIONS section
# describes every option (and every value of a choice) the usage lists, once,
# and nothing else, no other section describes one, and its SYNOPSIS names
# every option.
# Usage: check.sh SOURCE_DIR PROGRAM...   (exit 77: no groff to render with)
set -uo pipefail

src=$1
shift
command -v groff >/dev/null || { echo "groff is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The options of a usage text: its lines up to the first blank one, each
# choice of --name=a|b|c as --name=a, --name=b, ...
usage_options() {
    sed '/^$/q' | grep -oE -- '(^|[[:space:][|])-{1,2}[a-z][a-z-]*(=[^]|[:space:]]+(\|[^]|[:space:]]+)*)?|\[--\]' |
        sed -E 's/^\[--\]$/--/; s/^[[:space:][|]+//' |
        while read -r opt; do
            if [[ $opt == *=* ]]; then
                tr '|' '\n' <<<"${opt#*=}" | sed "s/^/${opt%%=*}=/"
            else
                echo "$opt"
            fi
        done | sort -u
}

# The rendered page's section $2, from its heading to the next.
section() {
    awk -v name="$2" '/^[A-Z]/ { on = ($0 == name); next } on' "$1"
}

for program in "$@"; do
    name=$(basename "$program")
    page=$src/dist/man/$name.1.md
    perl "$src/dist/man/md2man.pl" 0 "$page" "$work/$name.1" || { failed=1; continue; }
    warnings=$(groff -man -Tutf8 -ww -z "$work/$name.1" 2>&1;
               LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$work/$name.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$name(1) renders with warnings:"; echo "$warnings"; failed=1; }
    # Long lines and no hyphenation, so that the synopsis breaks no option.
    groff -man -Tascii -P-cbou -rLL=400n -rHY=0 "$work/$name.1" 2>/dev/null >"$work/$name.txt"

    # Markup left over: code that holds a backquote, written `` ` ``.
    grep -n '``' "$work/$name.txt" | sed "s/^/$name(1) shows markup: /" | grep . && failed=1

    "$program" --help | usage_options >"$work/help"
    [ -s "$work/help" ] || { echo "$name --help lists no options"; failed=1; }
    # An option's entry is a tagged paragraph: its term, "a, b" for several,
    # is the source line after .TP.
    awk '/^\.SH/ { on = ($0 == ".SH OPTIONS"); next } on && tp { print; tp = 0 } on && /^\.TP/ { tp = 1 }' \
        "$work/$name.1" | sed -E 's/\\f[BIR]//g; s/\\-/-/g; s/, /\n/g' >"$work/described"
    # Described elsewhere too, it can only say something else.
    awk '/^\.SH/ { on = ($0 == ".SH OPTIONS"); next } !on && tp { print; tp = 0 } !on && /^\.TP/ { tp = 1 }' \
        "$work/$name.1" | sed -E 's/\\f[BIR]//g; s/\\-/-/g' | grep -E '^-' |
        sed "s/^/$name(1) describes an option outside OPTIONS: /" | grep . && failed=1
    sort "$work/described" | uniq -d | sed "s/^/$name(1) describes this option twice: /" | grep . && failed=1
    sort -u "$work/described" >"$work/page"
    comm -23 "$work/help" "$work/page" | sed "s/^/$name(1) does not describe /" | grep . && failed=1
    comm -13 "$work/help" "$work/page" | sed "s/^/$name --help does not list what $name(1) describes: /" |
        grep . && failed=1
    synopsis=$(section "$work/$name.txt" SYNOPSIS)
    for opt in $(sed 's/=.*//' "$work/help" | sort -u); do
        grep -qE -- "(^|[[ ])$opt([]= ]|$)" <<<"$synopsis" || { echo "$name(1)'s synopsis lacks $opt"; failed=1; }
    done
done
exit $failed
