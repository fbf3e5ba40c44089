#!/usr/bin/env bash
# Runs one command of this machine inside a small QEMU VM that has the kernel
# drivers our tests need (USB/IP, ftdi_sio, usbfs, uinput, evdev), and exits
# with the command's status.
#
#   tests/vm/run-in-vm.sh [--rw DIR]... [--timeout SECONDS] [--mem MB] [--idle-jumps] [--] CMD [ARG...]
#   tests/vm/run-in-vm.sh --prepare
#
# The VM boots Debian 12's own kernel (apt-get download, cached) with an
# initramfs of busybox-static. It sees this machine's root read-only over 9p,
# with its own /dev, /proc, /sys and a tmpfs on /tmp, /run, /var/tmp and
# /dev/shm; --rw DIR shares DIR writable at the same path. CMD runs as root in
# the current folder, with this environment (less the display and session
# variables) and HOME on the tmpfs. Its standard output and error come back
# here once the VM is off. Status 125: the VM itself failed (its console
# log follows on stderr); 124: the timeout (default 600 s) was reached.
#
# --idle-jumps: the guest's clock jumps over its idle time to its next timer
# instead of following this machine's clock while it idles (for benches: a
# busy host then cannot lengthen an idle stretch; waiting on this machine,
# such as a first read over 9p, costs the guest no time at all).
#
# TELVANOR_VM_CACHE: where the kernel and initramfs are kept (default
# build/vm of this tree). TELVANOR_VM_KEEP=1 keeps the job folder
# (console log, output) and says where it is.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cache="${TELVANOR_VM_CACHE:-$root/build/vm}"
timeout=600
mem=1024
rw=()
prepare_only=0
icount=shift=0

die() { echo "run-in-vm: $*" >&2; exit 125; }

while [ $# -gt 0 ]; do
  case "$1" in
    --rw) [ $# -ge 2 ] || die "--rw needs a folder"; rw+=("$(cd "$2" && pwd)"); shift 2 ;;
    --timeout) [ $# -ge 2 ] || die "--timeout needs seconds"; timeout="$2"; shift 2 ;;
    --mem) [ $# -ge 2 ] || die "--mem needs megabytes"; mem="$2"; shift 2 ;;
    --idle-jumps) icount=shift=0,sleep=off; shift ;;
    --prepare) prepare_only=1; shift ;;
    --) shift; break ;;
    -*) die "unknown option $1 (see the top of $0)" ;;
    *) break ;;
  esac
done
[ $prepare_only -eq 1 ] || [ $# -gt 0 ] || die "usage: $0 [--rw DIR]... [--timeout S] [--mem MB] [--] CMD [ARG...] | --prepare"

for tool in qemu-system-x86_64 cpio gzip dpkg-deb apt-get; do
  command -v "$tool" >/dev/null || die "$tool is missing; run tools/install-deps.sh as root (or apt-get install qemu-system-x86 cpio busybox-static)"
done
busybox=/bin/busybox
[ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 ||
  die "a static busybox is missing; apt-get install busybox-static"

# The modules the tests need; their dependencies are added from each module's
# own dependency list.
wanted=(xhci-pci usbserial ftdi_sio usbip-core vhci-hcd uinput evdev 9p 9pnet_virtio virtio_pci)

mkdir -p "$cache"
exec 9>"$cache/.lock"

prepare() {
  flock 9
  local version pkg
  kernel_of_debian() {
    apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: linux-image-\([0-9][^ ]*-amd64\)$/\1/p' | head -n1
  }
  version="$(kernel_of_debian)"
  # A fresh machine (or container) may have no package lists yet.
  if [ -z "$version" ] && [ ! -f "$cache/kernel-version" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >&2 || true
    version="$(kernel_of_debian)"
  fi
  if [ -z "$version" ]; then
    version="$(cat "$cache/kernel-version" 2>/dev/null || true)"
    [ -n "$version" ] || die "apt-cache knows no linux-image-amd64; run apt-get update (Debian 12 is needed for its kernel)"
  fi
  local kdir="$cache/kernel-$version"
  if [ ! -f "$kdir/.done" ]; then
    rm -rf "$kdir"; mkdir -p "$kdir"
    pkg="$(ls "$cache"/linux-image-"$version"_*.deb 2>/dev/null | head -n1 || true)"
    if [ -z "$pkg" ]; then
      echo "run-in-vm: fetching the kernel linux-image-$version" >&2
      (cd "$cache" && apt-get download "linux-image-$version" 2>&1 | grep -v 'unsandboxed' >&2) ||
        die "apt-get download linux-image-$version failed; run apt-get update"
      pkg="$(ls "$cache"/linux-image-"$version"_*.deb | head -n1)"
    fi
    dpkg-deb --fsys-tarfile "$pkg" | tar -t >"$kdir/files"
    dpkg-deb --fsys-tarfile "$pkg" | tar -x -C "$kdir" "./boot/vmlinuz-$version"
    # The package carries no modules.dep (depmod makes it on install), so
    # follow each module's own "depends=" list, one extraction per level.
    local -A path=() seen=()
    local f n
    while read -r f; do
      case "$f" in *.ko) n="${f##*/}"; n="${n%.ko}"; path[${n//-/_}]="$f" ;; esac
    done <"$kdir/files"
    local todo=() order=() next m d
    for m in "${wanted[@]}"; do todo+=("${m//-/_}"); done
    while [ ${#todo[@]} -gt 0 ]; do
      local members=()
      for m in "${todo[@]}"; do
        [ -n "${path[$m]:-}" ] || die "module $m is not in linux-image-$version"
        members+=("${path[$m]}")
      done
      dpkg-deb --fsys-tarfile "$pkg" | tar -x -C "$kdir" "${members[@]}"
      next=()
      for m in "${todo[@]}"; do
        seen[$m]=1
        order+=("$m")
        for d in $(tr '\0' '\n' <"$kdir/${path[$m]}" | sed -n 's/^depends=//p' | tr ',' ' '); do
          d="${d//-/_}"
          [ -n "${seen[$d]:-}" ] || { seen[$d]=1; next+=("$d"); }
        done
      done
      todo=("${next[@]}")
    done
    # Load order: a module after everything it depends on.
    local loaded=() done_any ok
    local -A isloaded=()
    while [ ${#loaded[@]} -lt ${#order[@]} ]; do
      done_any=0
      for m in "${order[@]}"; do
        [ -z "${isloaded[$m]:-}" ] || continue
        ok=1
        for d in $(tr '\0' '\n' <"$kdir/${path[$m]}" | sed -n 's/^depends=//p' | tr ',' ' '); do
          [ -n "${isloaded[${d//-/_}]:-}" ] || ok=0
        done
        [ $ok -eq 1 ] || continue
        isloaded[$m]=1; loaded+=("$m"); done_any=1
      done
      [ $done_any -eq 1 ] || die "circular module dependencies in linux-image-$version"
    done
    for m in "${loaded[@]}"; do echo "${path[$m]#./}"; done >"$kdir/modules.order"
    touch "$kdir/.done"
    echo "$version" >"$cache/kernel-version"
    # An older kernel is no longer needed once Debian has moved on.
    find "$cache" -maxdepth 1 \( -name 'kernel-*-amd64' -o -name 'linux-image-*.deb' \) \
      ! -name "kernel-$version" ! -name "linux-image-${version}_*" -exec rm -rf {} +
  fi

  # The initramfs is rebuilt whenever its init or the kernel changes.
  local stamp
  stamp="$( (cat "$here/init"; echo "$version"; sha256sum "$busybox") | sha256sum | cut -c1-16)"
  if [ ! -f "$cache/initramfs-$stamp.gz" ]; then
    local tmp
    tmp="$(mktemp -d "$cache/initramfs.XXXXXX")"
    mkdir -p "$tmp"/{bin,dev,proc,sys,newroot,modules}
    cp "$busybox" "$tmp/bin/busybox"
    cp "$here/init" "$tmp/init"; chmod 755 "$tmp/init"
    local i=0
    while read -r f; do
      i=$((i + 1))
      cp "$kdir/$f" "$tmp/modules/$(printf '%02d' $i)-${f##*/}"
    done <"$kdir/modules.order"
    (cd "$tmp" && find . | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0 | gzip -1) >"$cache/initramfs-$stamp.gz.tmp"
    mv "$cache/initramfs-$stamp.gz.tmp" "$cache/initramfs-$stamp.gz"
    rm -rf "$tmp"
    find "$cache" -maxdepth 1 -name 'initramfs-*.gz' ! -name "initramfs-$stamp.gz" -delete
  fi
  kernel="$kdir/boot/vmlinuz-$version"
  initramfs="$cache/initramfs-$stamp.gz"
  flock -u 9
}

prepare
[ $prepare_only -eq 0 ] || exit 0

mkdir -p "$cache/jobs"
job="$(mktemp -d "$cache/jobs/job.XXXXXX")"
cleanup() {
  [ -z "${qemu_pid:-}" ] || kill "$qemu_pid" 2>/dev/null || true
  if [ "${TELVANOR_VM_KEEP:-0}" = 1 ]; then echo "run-in-vm: job folder $job" >&2; else rm -rf "$job"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
{
  # Display and session variables name things the VM does not have.
  while IFS= read -r -d '' kv; do
    name="${kv%%=*}"
    [[ "$name" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || continue
    case "$name" in
      DISPLAY|WAYLAND_DISPLAY|XAUTHORITY|XDG_RUNTIME_DIR|XDG_SESSION_*|DBUS_*|SSH_*|TMPDIR|HOME|PWD|OLDPWD|SHLVL|_) continue ;;
    esac
    echo "export $name=$(quote "${kv#*=}")"
  done < <(env -0)
  echo "mkdir -p /tmp/home && export HOME=/tmp/home"
  echo "cd $(quote "$PWD") || exit 125"
  printf 'exec'
  for a in "$@"; do printf ' %s' "$(quote "$a")"; done
  echo
} >"$job/cmd"

shares=(-virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap"
        -virtfs "local,path=$job,mount_tag=job,security_model=none")
mounts="$job"
i=0
for d in "${rw[@]}"; do
  i=$((i + 1))
  shares+=(-virtfs "local,path=$d,mount_tag=rw$i,security_model=none")
  mounts="$mounts:$d"
done
[[ "$mounts" != *" "* ]] || die "shared folders may not contain blanks: $mounts"

# The guest's clock counts executed instructions (one a nanosecond), so a busy
# host that stops the VM for a while cannot reorder what happens inside it:
# a module's answer due in 5 ms still comes before a program's 50 ms wait
# ends, however long the host kept the VM from running. While the guest
# idles it follows this machine's clock, though, up to the next timer and
# past it by however late the host runs QEMU again (--idle-jumps: not).
qemu-system-x86_64 -accel tcg -icount "$icount" -cpu max -smp 1 -m "$mem" -M pc \
  -nodefaults -display none -no-reboot \
  -serial "file:$job/console.log" -monitor none \
  -kernel "$kernel" -initrd "$initramfs" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 mitigations=off tsc=reliable no_timer_check telvanor.shares=$mounts" \
  "${shares[@]}" </dev/null >"$job/qemu.log" 2>&1 &
qemu_pid=$!

deadline=$((SECONDS + timeout))
while kill -0 "$qemu_pid" 2>/dev/null; do
  if [ $SECONDS -ge $deadline ]; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
    qemu_pid=
    cat "$job/stdout" 2>/dev/null || true
    cat "$job/stderr" >&2 2>/dev/null || true
    echo "run-in-vm: the VM ran out of its $timeout s; console log:" >&2
    tail -n 40 "$job/console.log" >&2 || true
    exit 124
  fi
  sleep 0.2
done
wait "$qemu_pid" || true
qemu_pid=

cat "$job/stdout" 2>/dev/null || true
cat "$job/stderr" >&2 2>/dev/null || true
if [ ! -s "$job/status" ]; then
  echo "run-in-vm: the VM ended without running the command; console log:" >&2
  tail -n 60 "$job/console.log" >&2 || true
  cat "$job/qemu.log" >&2 || true
  exit 125
fi
exit "$(cat "$job/status")"
