#!/bin/sh
# Boots the floppy made for watching in a QEMU window: DRIP.COM runs on the
# BIOS alone, a key in the window ends the colour cycling, and the screen the
# show leaves stays up until the window is closed.
set -eu
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: play-qemu.sh FLOPPY" >&2
  exit 2
fi
if ! command -v qemu-system-i386 >/dev/null 2>&1; then
  echo "play-qemu.sh: qemu-system-i386 is not installed (Debian: qemu-system-x86)" >&2
  exit 1
fi
echo "Warning: the colour cycling flashes the whole screen and its border in random colours 70 times a second."
exec qemu-system-i386 -no-reboot -m 16 -drive "file=$1,format=raw,if=floppy,readonly=on" -boot a \
  -vga std,retrace=precise -name DRIP.COM
