#!/usr/bin/env bash
# Builds the Debian packages and checks them: lintian, their contents, the
# desktop entry, the AppStream metainfo, the manual pages, bash completion,
# who gets /dev/uinput, and an install and purge with dpkg into a scratch root
# (not the machine's own).
# Usage: check.sh SOURCE_DIR OUT_DIR
set -uo pipefail

src=$1
out=$2
version=$(sed -n 's/^project(telvanor VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
deb=$out/telvanor_${version}_amd64.deb
uinput_deb=$out/telvanor-uinput_${version}_all.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0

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

"$src/dist/package.sh" "$src" "$out" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    echo "FAILED: dist/package.sh did not build the package"
    exit 1
}
for f in "$deb" "$uinput_deb"; do
    [ -f "$f" ] || { echo "FAILED: no $f"; exit 1; }
done
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
uinput_tree=$work/uinput-tree
dpkg-deb -x "$uinput_deb" "$uinput_tree"

lintian_clean() {
    # Warnings count as failures; a warning that must stay gets an override.
    lintian --fail-on error,warning --pedantic "$deb" "$uinput_deb" 2>&1 | grep -v '^running with root privileges'
    return "${PIPESTATUS[0]}"
}

# The rule lines that name uinput (comments aside), from the files given.
uinput_rules() { cat "$@" | grep -v '^[[:space:]]*#' | grep -i uinput; }

main_grants_no_uinput() {
    local ok=0 granted
    granted=$(uinput_rules "$tree"/usr/lib/udev/rules.d/*)
    [ -z "$granted" ] || { echo "telvanor's rules name uinput:"; echo "$granted"; ok=1; }
    # Its scripts may take the access back (setfacl -b), never give it.
    dpkg-deb -e "$deb" "$work/control"
    local scripts
    scripts=$(find "$work/control" -name 'pre*' -o -name 'post*')
    [ -n "$scripts" ] || { echo "telvanor has no maintainer scripts to look at"; ok=1; }
    # shellcheck disable=SC2086
    grep -n -E 'TAG\+?=|setfacl +(-m|--modify)|chmod|chgrp|/etc/udev' $scripts &&
        { echo "telvanor's maintainer scripts grant something"; ok=1; }
    return $ok
}

uinput_package_grants_only_uinput() {
    local ok=0 listing files
    listing=$(dpkg-deb -c "$uinput_deb")
    files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort | tr '\n' ' ')
    [ "$files" = "./usr/lib/udev/rules.d/70-telvanor-uinput.rules ./usr/share/doc/telvanor-uinput/changelog.gz ./usr/share/doc/telvanor-uinput/copyright " ] ||
        { echo "telvanor-uinput holds: $files"; ok=1; }
    grep -qx 'KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess", OPTIONS+="static_node=uinput"' \
        "$uinput_tree/usr/lib/udev/rules.d/70-telvanor-uinput.rules" || { echo "its rule does not give uinput"; ok=1; }
    local rules
    rules=$(grep -v '^[[:space:]]*#' "$uinput_tree/usr/lib/udev/rules.d/70-telvanor-uinput.rules" | grep -c .)
    [ "$rules" -eq 1 ] || { echo "its rule file has $rules rules, not 1"; ok=1; }
    [ "$(dpkg-deb -f "$uinput_deb" Depends)" = "telvanor (= $version)" ] || { echo "Depends is not telvanor (= $version)"; ok=1; }
    [ "$(dpkg-deb -f "$uinput_deb" Architecture)" = all ] || { echo "not Architecture: all"; ok=1; }
    dpkg-deb -f "$uinput_deb" Description | grep -q 'lock' || { echo "its description does not say what it reaches"; ok=1; }
    return $ok
}

static_built_using_named() {
    local field pkg ok=0
    field=$(dpkg-deb -f "$deb" Static-Built-Using)
    for pkg in libx11 libxcb libxau libxdmcp; do
        grep -q -E "(^|, )$pkg \\(= [^)]+\\)" <<<"$field" || { echo "Static-Built-Using lacks $pkg: '$field'"; ok=1; }
    done
    return $ok
}

contents_as_expected() {
    local ok=0 listing path
    listing=$(dpkg-deb -c "$deb")
    while read -r path; do
        [ -z "$path" ] && continue
        grep -q " \./$path\$" <<<"$listing" || { echo "missing: /$path"; ok=1; }
    done <<EOF_LIST
usr/bin/telvanor
usr/bin/telvanor-send
usr/share/man/man1/telvanor.1.gz
usr/share/man/man1/telvanor-send.1.gz
usr/share/applications/org.telvanor.Telvanor.desktop
usr/share/metainfo/org.telvanor.Telvanor.metainfo.xml
usr/share/icons/hicolor/scalable/apps/telvanor.svg
$(for s in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${s}x${s}/apps/telvanor.png"; done)
usr/lib/udev/rules.d/70-telvanor.rules
usr/lib/systemd/user/telvanor.service
usr/share/bash-completion/completions/telvanor
usr/share/bash-completion/completions/telvanor-send
usr/share/doc/telvanor/copyright
usr/share/doc/telvanor/changelog.gz
$(for p in libx11-6 libxcb1 libxau6 libxdmcp6; do echo "usr/share/doc/telvanor/linked-in/$p.copyright"; done)
EOF_LIST
    # Nothing else in /usr/bin (no developer tools); every file where a package's files go.
    local unexpected
    unexpected=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | grep -v -E \
        '^\./usr/bin/telvanor(-send)?$|^\./usr/lib/telvanor/|^\./usr/lib/udev/rules\.d/|^\./usr/lib/systemd/user/telvanor\.service$|^\./usr/share/(applications|metainfo|icons/hicolor|man/man1|bash-completion/completions|doc/telvanor|lintian/overrides)/')
    [ -z "$unexpected" ] || { echo "unexpected files:"; echo "$unexpected"; ok=1; }
    # Owned by root; programs executable, everything else plain files.
    local bad
    bad=$(awk '$2 != "root/root" || ($1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x") ||
               ($1 !~ /^d/ && $6 !~ /^\.\/usr\/(bin|lib\/telvanor)\// && $1 != "-rw-r--r--")' <<<"$listing")
    [ -z "$bad" ] || { echo "wrong owner or mode:"; echo "$bad"; ok=1; }
    # Dependencies come from the binaries: at least the C++ runtime and libc.
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q 'libc6 (>=' <<<"$depends" && grep -q 'libstdc++6' <<<"$depends" ||
        { echo "Depends not computed from the binaries: $depends"; ok=1; }
    return $ok
}

icons_sized() {
    local ok=0 s
    for s in 16 22 24 32 48 64 128 256; do
        file "$tree/usr/share/icons/hicolor/${s}x${s}/apps/telvanor.png" | grep -q "PNG image data, $s x $s," ||
            { echo "the ${s}x${s} icon is not ${s}x${s} pixels"; ok=1; }
    done
    return $ok
}

desktop_entry_valid() {
    local entry=$tree/usr/share/applications/org.telvanor.Telvanor.desktop
    desktop-file-validate "$entry" || return 1
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$tree/usr/bin/$exec" ] || { echo "Exec=$exec is not in the package"; return 1; }
    # The menu entry's options are ones the program takes.
    local args
    args=$(sed -n 's/^Exec=[^ ]*//p' "$entry")
    # shellcheck disable=SC2086
    "$tree/usr/bin/$exec" $args --version >/dev/null || { echo "Exec=$exec$args: the program refuses it"; return 1; }
    case " $args " in *" --wait-for-module "*) ;; *) echo "Exec=$exec$args does not wait for the module"; return 1 ;; esac
    [ -f "$tree/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || { echo "Icon=$icon is not in the package"; return 1; }
}

# The user unit: its program is in the package, takes the unit's options, and
# runs without a window from the start, waiting for the module; it is enabled
# by the user alone (no maintainer script names it).
user_unit_valid() {
    local unit=$tree/usr/lib/systemd/user/telvanor.service exec args
    [ -f "$unit" ] || { echo "no user unit"; return 1; }
    exec=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
    args=$(sed -n 's/^ExecStart=[^ ]*//p' "$unit")
    [ -x "$tree$exec" ] || { echo "ExecStart=$exec is not in the package"; return 1; }
    # shellcheck disable=SC2086
    "$tree$exec" $args --version >/dev/null || { echo "ExecStart=$exec$args: the program refuses it"; return 1; }
    local want
    for want in --ui=none --run --wait-for-module; do
        case " $args " in *" $want "*) ;; *) echo "ExecStart=$exec$args lacks $want"; return 1 ;; esac
    done
    grep -qx 'WantedBy=default.target' "$unit" || { echo "the unit is not wanted by default.target"; return 1; }
    # The scripts only: md5sums names the unit's file too.
    [ -d "$work/control" ] || dpkg-deb -e "$deb" "$work/control"
    local scripts
    scripts=$(find "$work/control" -name 'pre*' -o -name 'post*')
    # shellcheck disable=SC2086
    [ -z "$scripts" ] || ! grep -q 'telvanor.service\|systemctl' $scripts ||
        { echo "a maintainer script enables or starts the unit"; return 1; }
}

metainfo_valid() {
    local info=$tree/usr/share/metainfo/org.telvanor.Telvanor.metainfo.xml
    appstreamcli validate --no-net "$info" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; return 1; }
    grep -q "<release version=\"$version\"" "$info" || { echo "metainfo names no release $version"; return 1; }
}

# A manual page renders without a warning from groff or man, and names
# every option and every value that the program's own usage lists.
man_page_complete() {
    local page=$1 program=$2 text warnings opt
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1; LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings"; return 1; }
    text=$(zcat "$page" | groff -man -Tascii -P-cbou 2>/dev/null)
    local ok=0
    for opt in $("$tree/usr/bin/$program" --help | grep -o -- '--[a-z-]*\(=[A-Za-z0-9:|]*\)\?' | sort -u); do
        case $opt in
            *=*[a-z]*\|* | *=[a-z]*)  # --name=a|b|c: each choice
                local name=${opt%%=*} choice
                for choice in $(tr '|' ' ' <<<"${opt#*=}"); do
                    choice=${choice%%:[A-Z]*}
                    grep -q -- "$name=$choice" <<<"$text" || { echo "$page lacks $name=$choice"; ok=1; }
                done ;;
            *)
                grep -q -- "${opt%%=*}" <<<"$text" || { echo "$page lacks ${opt%%=*}"; ok=1; } ;;
        esac
    done
    return $ok
}

# LINE EXPECTED: bash completion offers EXPECTED for the command line LINE,
# split into words the way bash splits it (at '=' too).
completes() {
    local line=$1 expected=$2 got
    got=$(bash -c '
        source /usr/share/bash-completion/bash_completion
        line=$2
        read -r -a tokens <<<"$line"
        [[ $line == *" " ]] && tokens+=("")
        COMP_WORDS=()
        for t in "${tokens[@]}"; do
            if [[ $t == *=* ]]; then COMP_WORDS+=("${t%%=*}" "=" "${t#*=}"); else COMP_WORDS+=("$t"); fi
        done
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
        source "$1/usr/share/bash-completion/completions/${COMP_WORDS[0]}"
        $(complete -p "${COMP_WORDS[0]}" | sed "s/.*-F \([^ ]*\) .*/\1/") "${COMP_WORDS[0]}" \
            "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        echo "${COMPREPLY[*]}"' _ "$tree" "$line" 2>/dev/null)
    [ "$got" = "$expected" ] || { echo "'$line': completed '$got', expected '$expected'"; return 1; }
}

install_purge_cycle() {
    # dpkg into a scratch root; maintainer scripts run outside a chroot with
    # DPKG_ROOT set, which tells them to leave the machine's udev alone.
    local root=$work/root ok=0
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    touch "$root/var/lib/dpkg/status"
    local dpkg=(dpkg --root="$root" --log=/dev/null --force-script-chrootless)
    "${dpkg[@]}" --force-depends -i "$deb" "$uinput_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; return 1; }
    local p f
    for p in telvanor telvanor-uinput; do
        "${dpkg[@]}" -s $p | grep -q '^Status: install ok installed' || { echo "$p not installed"; ok=1; }
        while read -r f; do
            [ -e "$root$f" ] || { echo "listed but not installed: $f"; ok=1; }
        done < <("${dpkg[@]}" -L $p)
    done
    "$root/usr/bin/telvanor" --version | grep -qx "Telvanor $version" || { echo "installed telvanor --version is wrong"; ok=1; }
    # Either package goes on its own way: telvanor-uinput first, leaving telvanor whole.
    "${dpkg[@]}" --purge telvanor-uinput >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; return 1; }
    [ -e "$root/usr/lib/udev/rules.d/70-telvanor-uinput.rules" ] && { echo "the uinput rule is left after its purge"; ok=1; }
    [ -d "$root/usr/share/doc/telvanor-uinput" ] && { echo "telvanor-uinput's doc folder is left after its purge"; ok=1; }
    [ -x "$root/usr/bin/telvanor" ] && [ -e "$root/usr/lib/udev/rules.d/70-telvanor.rules" ] ||
        { echo "purging telvanor-uinput took telvanor's files"; ok=1; }
    "${dpkg[@]}" --purge telvanor >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; return 1; }
    local left
    left=$(cd "$root" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path ./var/lib -not -path ./var)
    [ -z "$left" ] || { echo "left behind after purge:"; echo "$left"; ok=1; }
    ls "$root/var/lib/dpkg/info" | grep -q telvanor && { echo "dpkg still knows telvanor's files"; ok=1; }
    return $ok
}

apt_would_install() {
    # What apt makes of the package on this machine: every dependency exists.
    apt-get -s -o Debug::NoLocking=1 install "$deb" "$uinput_deb" >"$work/apt.log" 2>&1 &&
        grep -q '^Inst telvanor ' "$work/apt.log" && grep -q '^Inst telvanor-uinput ' "$work/apt.log" ||
        { cat "$work/apt.log"; return 1; }
}

check "lintian reports no error and no warning" lintian_clean
check "the package holds what it should, and only that" contents_as_expected
check "telvanor grants no access to /dev/uinput" main_grants_no_uinput
check "telvanor-uinput holds the uinput rule and nothing else" uinput_package_grants_only_uinput
check "Static-Built-Using names the libraries telvanor-send links in" static_built_using_named
check "the PNG icons have their sizes" icons_sized
check "the copyright file states the MIT licence" eval '
  grep -qx "License: MIT" "$tree/usr/share/doc/telvanor/copyright" &&
  grep -q "Permission is hereby granted, free of charge" "$tree/usr/share/doc/telvanor/copyright"'
check "desktop-file-validate passes; Exec and Icon are in the package" desktop_entry_valid
check "appstreamcli validate passes" metainfo_valid
check "the user unit runs the packaged program without a window and is not enabled" user_unit_valid
check "telvanor(1) renders cleanly and covers every option" \
    man_page_complete "$tree/usr/share/man/man1/telvanor.1.gz" telvanor
check "telvanor-send(1) renders cleanly and covers every option" \
    man_page_complete "$tree/usr/share/man/man1/telvanor-send.1.gz" telvanor-send
check "bash completes telvanor's options and values" eval '
    completes "telvanor --ui=" "auto qt console none" &&
    completes "telvanor --device=si" "sim sim:" &&
    completes "telvanor --set" "--settings=" &&
    completes "telvanor-send --key" "--keys= --key-delay=" &&
    completes "telvanor-send --keys=p" "print"'
if [ "$(id -u)" -eq 0 ]; then
    check "dpkg installs into a scratch root, and purge leaves nothing" install_purge_cycle
else
    echo "skipped: the install and purge cycle needs root (dpkg --root)"
fi
check "the packaged programs are hardened" \
    "$src/tests/hardening/check.sh" elf "$tree/usr/bin/telvanor" "$tree/usr/bin/telvanor-send" \
    "$tree"/usr/lib/telvanor/*.so
check "apt would install it with its dependencies" apt_would_install

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
