#!/bin/sh
# Attaches the simulated board to a real Linux USB host: a throw-away QEMU
# guest (Debian's kernel, busybox, no network device) runs korvane and
# `usbip attach` on its own loopback, then checks the kernel's own drivers
# against the board: cdc-acm (a line through the console) and usb-storage
# with vfat (format, write, read back the drive).
#
#   tools/usb_host/linux_guest.sh KORVANE
#
# Needs Debian's qemu-system-x86, linux-image-amd64, busybox-static, usbip,
# dosfstools and cpio; no root and no module on the machine itself. Exits
# with 77 (skipped) when they are not there.
set -e
KORVANE="$(readlink -f "$1")"
KVER="$(ls /lib/modules 2>/dev/null | grep -E '^[0-9].*-amd64$' | sort -V | tail -1)"
KERNEL="/boot/vmlinuz-$KVER"
for tool in qemu-system-x86_64 usbip cpio mkfs.fat; do
    command -v "$tool" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin:/sbin"
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: no $tool" >&2; exit 77; }
done
[ -r "$KERNEL" ] && [ -x /bin/busybox ] || { echo "skipped: no Debian kernel or busybox" >&2; exit 77; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
R="$WORK/root"
mkdir -p "$R/bin" "$R/sbin" "$R/lib/modules" "$R/proc" "$R/sys" "$R/dev" "$R/tmp" "$R/mnt" \
         "$R/var/run" "$R/usr/share/misc" "$R/etc"
cp /bin/busybox "$R/bin/busybox"
for t in sh mount umount ip sleep cat printf grep stty insmod mkdir echo dd poweroff ls kill sync head dmesg hexdump; do
    ln -s busybox "$R/bin/$t"
done
copy_with_libs() {
    cp "$1" "$R$2"
    ldd "$1" | awk '/=>/ {print $3} /^\t\// {print $1}' | while read -r lib; do
        [ -e "$lib" ] || continue
        mkdir -p "$R$(dirname "$lib")"
        cp -L "$lib" "$R$lib"
    done
}
copy_with_libs /usr/sbin/usbip /sbin/usbip
copy_with_libs "$(command -v mkfs.fat)" /sbin/mkfs.fat
copy_with_libs "$KORVANE" /bin/korvane
[ -e /usr/share/misc/usb.ids ] && cp -L /usr/share/misc/usb.ids "$R/usr/share/misc/"
MODS=""
for m in usb-common usbcore usbip-core vhci-hcd cdc-acm scsi_common scsi_mod crc-t10dif t10-pi sd_mod \
         usb-storage fat vfat nls_cp437 nls_iso8859-1 nls_ascii; do
    for f in $(modprobe -S "$KVER" --show-depends "$m" | awk '/^insmod/ {print $2}'); do
        b="$(basename "$f")"
        if [ ! -e "$R/lib/modules/$b" ]; then
            cp "$f" "$R/lib/modules/$b"
            MODS="$MODS $b"
        fi
    done
done
cat > "$R/code.py" <<'PY'
import usb_cdc
while True:
    s = input()
    print('echo:' + s, usb_cdc.console.connected)
PY
cat > "$R/init" <<EOF2
#!/bin/sh
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
ip link set lo up
for m in $MODS; do insmod /lib/modules/\$m 2>/dev/null; done
cd /tmp
sleep 100000 | /bin/korvane --run /code.py --usbip 3240 --flash /tmp/flash.bin >/tmp/korvane.log 2>&1 &
sleep 1
usbip list -r 127.0.0.1
usbip attach -r 127.0.0.1 -b 1-1 && echo ATTACHED
for i in 1 2 3 4 5 6 7 8 9 10; do [ -e /dev/ttyACM0 ] && [ -e /dev/sda ] && break; sleep 1; done
# clocal: the board signals no carrier, so a blocking open must not wait for one
stty -F /dev/ttyACM0 raw -echo clocal
cat /dev/ttyACM0 > /tmp/tty.out &
CAT=\$!
sleep 0.5
printf 'hello guest\r' > /dev/ttyACM0
sleep 2
kill \$CAT
grep -q 'echo:hello guest' /tmp/tty.out && echo CDC-OK
hexdump -C /tmp/tty.out | head -5; cat /tmp/korvane.log
/sbin/mkfs.fat -n KORVANE /dev/sda >/dev/null && mount -t vfat /dev/sda /mnt && echo 'print(1)' > /mnt/code.py && umount /mnt && \
    mount -t vfat /dev/sda /mnt && grep -q 'print(1)' /mnt/code.py && umount /mnt && echo MSC-OK
grep fat /proc/filesystems; dd if=/dev/sda bs=512 count=1 2>/dev/null | hexdump -C | head -4
dmesg | grep -i -E 'fat|acm|vhci|status' | tail -20
dmesg | grep -i -E 'usb|scsi|sd ' | grep -v -i 'unlink\|cancel' | tail -25
poweroff -f
EOF2
chmod +x "$R/init"
(cd "$R" && find . | cpio -o -H newc 2>/dev/null | gzip -1) > "$WORK/initrd.gz"
timeout 300 qemu-system-x86_64 -accel tcg -m 512 -nographic -no-reboot -net none \
    -kernel "$KERNEL" -initrd "$WORK/initrd.gz" -append "console=ttyS0 quiet panic=-1" | tee "$WORK/guest.log"
grep -q CDC-OK "$WORK/guest.log" && grep -q MSC-OK "$WORK/guest.log"
