#!/usr/bin/env bash
# Builds the Windows zip and installer from a Windows build tree and checks
# them under Wine, in that tree's prefix: the zip's contents, the installer's
# version record, a silent install to the per-user default and to a chosen
# folder, the installed program, the shortcut, the Apps entry, and a silent
# uninstall that leaves nothing of ours and nothing of the user's missing.
# Usage: check.sh BUILD_DIR OUT_DIR
set -uo pipefail

build=$(cd "$1" && pwd)
mkdir -p "$2" && out=$(cd "$2" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$out/telvanor-$version-win64.zip
setup=$out/telvanor-$version-setup.exe
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Telvanor'
files="telvanor.exe telvanor-send.exe README.txt LICENSE.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0

# grep -q would stop reading early, and pipefail would count the writer's SIGPIPE.
has() { grep "$@" >/dev/null; }

check() {  # NAME COMMAND...: runs COMMAND, which says what is wrong on failure
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok: $name"
    else
        failed=$((failed + 1))
        echo "FAILED: $name"
    fi
}

"$src/dist/windows/package.sh" "$build" "$out" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    echo "FAILED: dist/windows/package.sh did not build the packages"
    exit 1
}
[ -f "$zip" ] && [ -f "$setup" ] || { echo "FAILED: no $zip or no $setup"; exit 1; }

. "$src/cmake/wine-env.sh"
# No menu entries for the Linux desktop from the installer's shortcut.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine_env "$build"
# The session's display, as every Windows test has: the first Wine program to
# start the prefix's desktop fixes the display for all that come after.
if [ -z "${DISPLAY:-}" ] && [ -s "$build/wine-session/display" ]; then
    DISPLAY=:$(cat "$build/wine-session/display")
    export DISPLAY
fi
wine() { "$WINE" "$@" 2>>"$work/wine.log"; }
# Runs LINE as a Windows command line, as typed at a command prompt or run by
# Apps (arguments with spaces unquoted, as NSIS's /D= wants them).
run_line() {
    printf '@echo off\r\n%s\r\nexit /b %%errorlevel%%\r\n' "$1" >"$work/run.cmd"
    wine cmd /c "$(wine winepath -w "$work/run.cmd" | tr -d '\r')"
}
unix_path() { wine winepath -u "$1" | tr -d '\r'; }
declare -A entry
read_entry() {  # fills entry[NAME] with the Apps entry's values, as reg query shows them
    entry=()
    local name type data
    while read -r name type data; do
        [[ $type == REG_* ]] && entry[$name]=$data
    done < <(wine reg query "$key" | tr -d '\r')
}

says_version() {  # EXE: answers --version with the project's version
    local got
    got=$(wine "$1" --version | tr -d '\r')
    [ "$got" = "Telvanor $version" ] || { echo "$1 --version: '$got'"; return 1; }
}

zip_as_expected() {
    local listing expected ok=0
    listing=$(cmake -E tar tf "$zip" | sort)
    expected=$(for f in $files; do echo "telvanor-$version-win64/$f"; done | sort)
    [ "$listing" = "$expected" ] || { echo "the zip holds:"; echo "$listing"; ok=1; }
    (cd "$work" && cmake -E tar xf "$zip") || return 1
    local dir=$work/telvanor-$version-win64
    has 'Permission is hereby granted, free of charge' "$dir/LICENSE.txt" || { echo "LICENSE.txt is not the MIT licence"; ok=1; }
    has $'^# Telvanor\r$' "$dir/README.txt" || { echo "README.txt is not the README with CRLF lines"; ok=1; }
    says_version "$dir/telvanor.exe" || ok=1
    wine "$dir/telvanor-send.exe" --help | has '^Usage: telvanor-send' || { echo "telvanor-send.exe --help"; ok=1; }
    return $ok
}

setup_as_expected() {
    local ok=0
    file "$setup" | has 'PE32+ executable (GUI) x86-64' || { echo "not a 64-bit Windows program: $(file -b "$setup")"; ok=1; }
    # The version record's strings, each name followed by its value.
    local strings
    strings=$(strings -a -el "$setup")
    for pair in "ProductVersion=$version" "FileVersion=$version" "ProductName=Telvanor" "CompanyName=Telvanor" \
                "LegalCopyright=Copyright (C) 2026 the Telvanor authors. SPDX-License-Identifier: MIT"; do
        grep -A1 -x "${pair%%=*}" <<<"$strings" | has -x "${pair#*=}" || { echo "version record lacks $pair"; ok=1; }
    done
    # A per-user install asks for no administrator.
    strings -a "$setup" | has 'requestedExecutionLevel level="asInvoker"' || { echo "the installer asks for elevation"; ok=1; }
    return $ok
}

# Leftovers of an earlier run that stopped half-way would make the checks meaningless.
if wine reg query "$key" >/dev/null; then
    echo "note: removing an earlier test install"
    wine reg delete "$key" /f >/dev/null
fi
{ read -r local_appdata_win; read -r appdata_win; } < <(wine cmd /c 'echo %LOCALAPPDATA%&echo %APPDATA%' | tr -d '\r')
local_appdata=$(unix_path "$local_appdata_win")
appdata=$(unix_path "$appdata_win")
custom_win='C:\Telvanor test\My tools'
custom_dir=$(unix_path "$custom_win")
# Everything this test removes lies inside the build tree's prefix.
for p in "$local_appdata" "$appdata" "$custom_dir"; do
    [[ $p == "$WINEPREFIX"/?* ]] || { echo "FAILED: Wine gave '$p', not a folder in $WINEPREFIX"; exit 1; }
done
default_dir=$local_appdata/Programs/Telvanor
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Telvanor.lnk"
rm -rf "$default_dir" "$shortcut" "$(dirname "$custom_dir")"

installed_as_expected() {  # UNIX_DIR WINDOWS_DIR
    local dir=$1 windir=$2 ok=0 f
    for f in $files; do
        cmp -s "$dir/$f" "$work/telvanor-$version-win64/$f" || { echo "$dir/$f is not the zip's $f"; ok=1; }
    done
    [ -f "$dir/uninstall.exe" ] || { echo "no $dir/uninstall.exe"; ok=1; }
    says_version "$dir/telvanor.exe" || ok=1
    [ -f "$shortcut" ] || { echo "no Start-menu shortcut $shortcut"; ok=1; }
    strings -a "$shortcut" | has -x -F "$windir\\telvanor.exe" || { echo "the shortcut does not start $windir\\telvanor.exe"; ok=1; }
    strings -a -el "$shortcut" | has -x -F -e --wait-for-module || { echo "the shortcut does not wait for the module"; ok=1; }
    local name expected got
    read_entry
    while IFS='|' read -r name expected; do
        got=${entry[$name]-}
        [ "$got" = "$expected" ] || { echo "Apps entry $name is '$got', expected '$expected'"; ok=1; }
    done <<EOF_VALUES
DisplayName|Telvanor
DisplayVersion|$version
Publisher|Telvanor
DisplayIcon|$windir\\telvanor.exe,0
InstallLocation|$windir
UninstallString|"$windir\\uninstall.exe"
QuietUninstallString|"$windir\\uninstall.exe" /S
NoModify|0x1
NoRepair|0x1
EOF_VALUES
    # The size Apps shows, in KiB, is what the folder holds.
    local size actual
    size=$((${entry[EstimatedSize]:-0}))
    actual=$(du -k -s --apparent-size "$dir" | cut -f1)
    [ "$size" -gt $((actual * 9 / 10)) ] && [ "$size" -lt $((actual * 11 / 10 + 4)) ] ||
        { echo "EstimatedSize $size KiB, the folder holds $actual KiB"; ok=1; }
    return $ok
}

# The names of the prefix's processes, one a line, sorted (wmic writes UTF-16).
wine_processes() {
    wine wmic process get name | iconv -f UTF-16 -t UTF-8 | tr -d '\r' | sed 's/ *$//' |
        grep -v -x -e Name -e '' -e wmic.exe | sort
}

uninstall() {  # runs the Apps entry's QuietUninstallString and waits for the copy it starts
    local command before extra i
    read_entry
    command=${entry[QuietUninstallString]-}
    [ -n "$command" ] || { echo "no QuietUninstallString"; return 1; }
    before=$(wine_processes)
    local status=0
    run_line "$command" || status=$?
    [ "$status" -eq 0 ] || { echo "the uninstaller failed with status $status"; return 1; }
    # The uninstaller reruns itself from a temporary copy and returns at once;
    # the copy has ended when the prefix runs no process it did not run before.
    # (The session keeps the prefix's server, so wineserver -w would not return.)
    for i in $(seq 300); do
        extra=$(comm -13 <(echo "$before") <(wine_processes))
        [ -z "$extra" ] && return 0
        sleep 0.2
    done
    echo "the uninstaller still runs after a minute:" $extra
    return 1
}

uninstalled() {  # UNIX_DIR: nothing of ours is left
    local dir=$1 ok=0 f
    for f in $files uninstall.exe; do
        [ ! -e "$dir/$f" ] || { echo "left behind: $dir/$f"; ok=1; }
    done
    [ ! -e "$shortcut" ] || { echo "left behind: the Start-menu shortcut"; ok=1; }
    wine reg query "$key" >/dev/null && { echo "left behind: the Apps entry $key"; ok=1; }
    return $ok
}

default_uninstalled() {
    local ok=0
    uninstalled "$default_dir" || ok=1
    [ ! -e "$default_dir" ] || { echo "left behind: $default_dir"; ok=1; }
    return $ok
}

custom_uninstalled() {
    local ok=0
    uninstalled "$custom_dir" || ok=1
    [ "$(cat "$custom_dir/notes.txt" 2>/dev/null)" = mine ] || { echo "the user's notes.txt is gone"; ok=1; }
    return $ok
}

setup_win=$(wine winepath -w "$setup" | tr -d '\r')
installs() {  # ARGS: a silent install with these arguments succeeds
    local status=0
    run_line "\"$setup_win\" /S$1" || status=$?
    [ "$status" -eq 0 ] || { echo "the installer failed with status $status"; return 1; }
}

check "the zip holds the two programs, README.txt and LICENSE.txt, and they run" zip_as_expected
check "the installer is a 64-bit program with its version record, for the current user" setup_as_expected

check "setup.exe /S installs" installs ""
check "... the programs in %LOCALAPPDATA%\\Programs\\Telvanor, with the shortcut and the Apps entry" \
    installed_as_expected "$default_dir" "$local_appdata_win\\Programs\\Telvanor"
check "the Apps entry's QuietUninstallString uninstalls" uninstall
check "... the files, the folder, the shortcut and the Apps entry" default_uninstalled

# A folder the user chose, with spaces in its name and a file of the user's in it.
mkdir -p "$custom_dir" && echo mine >"$custom_dir/notes.txt"
check "setup.exe /S /D=FOLDER installs" installs " /D=$custom_win"
check "... the programs in FOLDER" installed_as_expected "$custom_dir" "$custom_win"
check "the Apps entry's QuietUninstallString uninstalls" uninstall
check "... only what was installed" custom_uninstalled
rm -rf "$(dirname "$custom_dir")"


echo "$passed passed, $failed failed"
if [ "$failed" -ne 0 ] && [ -s "$work/wine.log" ]; then
    echo "Wine said:"
    cat "$work/wine.log"
fi
[ "$failed" -eq 0 ]
