; The 1.44 MB floppy: the boot sector, the second stage with the program
; behind it, and zeros to the end of the disk.
        incbin  "boot.bin"
        incbin  "stage2.bin"
        times   1474560 - ($ - $$) db 0
