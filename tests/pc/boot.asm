; The floppy's boot sector. It reads the sector after it, the second stage's
; first, which says how many sectors follow (the second stage with the program
; behind it), reads those one at a time, and jumps to the second stage.
; One sector a read keeps every transfer inside one 64 KB page and lets a
; failed read be retried on its own.
        bits    16
        org     7C00h

%include "layout.inc"

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        cld
        jmp     0:.here                 ; some BIOSes enter at 07C0:0000
.here:
        mov     [drive], dl
        mov     ax, STAGE_SEGMENT
        mov     es, ax
        mov     ax, 1                   ; the second stage starts at block 1
        call    read_block
        mov     cx, [es:STAGE_SECTORS]
        mov     bx, ax                  ; next block
.next:
        cmp     bx, cx
        ja      .loaded
        mov     ax, es
        add     ax, 512 / 16
        mov     es, ax
        mov     ax, bx
        call    read_block
        inc     bx
        jmp     .next
.loaded:
        mov     ax, STAGE_SEGMENT
        mov     es, ax
        push    es
        push    word [es:STAGE_ENTRY]
        retf

; Reads block AX (counted from 0) into ES:0000, trying up to five times with a
; drive reset between tries; a block that cannot be read stops the boot.
; Keeps BX and CX.
read_block:
        push    bx
        push    cx
        push    ax
        xor     dx, dx
        mov     cx, SECTORS_PER_TRACK
        div     cx                      ; AX = track of both heads, DX = sector - 1
        mov     cl, dl
        inc     cl                      ; sector, from 1
        xor     dx, dx
        mov     bx, HEADS
        div     bx                      ; AX = cylinder, DX = head
        mov     ch, al
        mov     dh, dl
        mov     dl, [drive]
        mov     si, 5
.try:
        xor     bx, bx
        mov     ax, 0201h               ; read one sector to ES:BX
        int     13h
        jnc     .done
        xor     ax, ax                  ; reset the drive, then again
        int     13h
        dec     si
        jnz     .try
        mov     si, read_failed
        jmp     fail
.done:
        pop     ax
        inc     ax
        pop     cx
        pop     bx
        ret

; Says why the boot stopped on the screen and on the debug port, then stops the
; emulator with an error where it can be stopped.
fail:
.char:
        lodsb
        test    al, al
        jz      .stop
        out     DEBUG_PORT, al
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        jmp     .char
.stop:
        mov     al, END_BOOT_FAILED
        out     EXIT_PORT, al
        BOCHS_SHUTDOWN
.halt:
        cli
        hlt
        jmp     .halt

read_failed:    db      "boot: the disk could not be read", 13, 10, 0
drive:          db      0

        times   510 - ($ - $$) db 0
        dw      0AA55h
