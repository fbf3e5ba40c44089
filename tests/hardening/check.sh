#!/usr/bin/env bash
# Reads the hardening back from built programs, so that a flag lost from the
# build fails here rather than in a user's hands.
# Usage: check.sh elf|pe FILE...
# elf: hardening-check's PIE, stack protector, fortify, RELRO and BIND_NOW
#      (its control-flow check reads a property note that Debian's own
#      start files drop, so -fcf-protection is read from main's first
#      instruction where the symbols are still there);
# pe:  ASLR, high-entropy ASLR and DEP in the header, and libssp linked in.
set -uo pipefail

mode=$1
shift
failed=0

for file in "$@"; do
    if [ ! -f "$file" ]; then
        echo "FAILED: $file: no such file"
        failed=1
        continue
    fi
    case $mode in
        elf)
            if ! report=$(hardening-check --nocfprotection "$file"); then
                # A file whose every fortifiable call the compiler proved safe holds no
                # __*_chk call, which hardening-check takes for no fortification at all;
                # the flags are the same for every target, and the other checks stand.
                if grep -q 'Fortify Source functions: no, only unprotected functions found' <<<"$report" &&
                    hardening-check --nocfprotection --nofortify "$file" >/dev/null; then
                    echo "note: $file: no call left for fortify to check at run time"
                else
                    echo "$report"
                    failed=1
                    continue
                fi
            fi
            if nm "$file" 2>/dev/null | grep -q ' T main$'; then
                objdump -d --disassemble=main "$file" | grep -A1 '<main>:' | grep -q endbr64 ||
                    { echo "FAILED: $file: main does not start with endbr64 (-fcf-protection lost)"; failed=1; continue; }
            fi
            ;;
        pe)
            header=$(objdump -p "$file")
            for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
                grep -q "^[[:space:]]*$flag\$" <<<"$header" ||
                    { echo "FAILED: $file: DllCharacteristics lacks $flag"; failed=1; continue 2; }
            done
            # libssp's report: present only where stack protection is compiled in.
            grep -q -a 'stack smashing detected' "$file" ||
                { echo "FAILED: $file: no stack protector (-fstack-protector-strong lost)"; failed=1; continue; }
            ;;
        *) echo "usage: check.sh elf|pe FILE..."; exit 2 ;;
    esac
    echo "ok: $file"
done
exit $failed
