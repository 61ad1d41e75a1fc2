; The second stage: a stand-in for the little of DOS that DRIP.COM uses. It
; sets the text mode, writes a screen for the melt, loads the program into a
; segment of its own behind a minimal PSP, records the machine's state, hooks
; the interrupts and starts the program as DOS would. int 10h, 15h, 16h and
; 1Ah are chained and every call is logged in memory; int 21h AH=4Ch ends the
; run. At the end both states and the log go out on the debug port, and the
; emulator is stopped.
;
; Built with KEY_TICKS, KEY_CODE and WATCHDOG_TICKS for the tests: the timer
; hook queues that key after that many ticks and ends a run still going at
; the watchdog. Built with PLAY, a person presses the key, and the screen the
; show leaves stays up.
; PROGRAM names the program file, DRIP.COM unless another is given.
        bits    16
        org     0

%include "layout.inc"

%ifndef PROGRAM
  %define PROGRAM DRIP.COM
%endif
%defstr PROGRAM_FILE PROGRAM

%ifndef PLAY
  %ifndef KEY_TICKS
    %error "give KEY_TICKS, KEY_CODE and WATCHDOG_TICKS, or PLAY"
  %endif
%else
  %define KEY_TICKS 0
  %define KEY_CODE 0
  %define WATCHDOG_TICKS 0
%endif

        section .text
header:
        dw      (stage_end - header + 511) / 512        ; STAGE_SECTORS
        dw      entry                                   ; STAGE_ENTRY

entry:
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        cld
        mov     ax, 0003h               ; 80x25 colour text
        int     10h
        call    draw_screen
        call    set_timer
        call    load_program
        mov     di, start_state
        call    capture
        call    hook_vectors
        cli
        mov     ax, PROGRAM_SEGMENT
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 0FFFEh              ; a return reaches the PSP's int 20h
        xor     ax, ax
        xor     bx, bx
        xor     cx, cx
        xor     dx, dx
        xor     si, si
        xor     di, di
        xor     bp, bp
        sti
        jmp     PROGRAM_SEGMENT:0100h

; ---------------------------------------------------------------- setting up

; The text the melt works on: lines of the table below, cursor after the prompt.
draw_screen:
        push    es
        mov     ax, 0B800h
        mov     es, ax
        mov     si, screen_lines
.line:
        lodsb                           ; row, or FFh at the end
        cmp     al, 0FFh
        je      .cursor
        mov     bl, 160
        mul     bl
        mov     di, ax
        lodsb                           ; column, or 80 for a whole row of spaces
        cmp     al, 80
        je      .fill
        xor     ah, ah
        shl     ax, 1
        add     di, ax
        lodsb
        mov     ah, al                  ; attribute
.char:
        lodsb
        test    al, al
        jz      .line
        stosw
        jmp     .char
.fill:
        lodsb
        mov     ah, al
        mov     al, ' '
        mov     cx, 80
        rep     stosw
        jmp     .line
.cursor:
        pop     es
        mov     ah, 02h
        xor     bx, bx
        mov     dx, PROMPT_ROW << 8 | PROMPT_END
        int     10h
        ret

PROMPT_ROW      equ 9
PROMPT_END      equ 8
screen_lines:
        db      0, 80, 1Fh
        db      0, 1, 1Fh, "Boot floppy: DRIP.COM on the BIOS alone", 0
        db      2, 0, 07h, "Second stage ......... loaded", 0
        db      3, 0, 07h, "Program .............. DRIP.COM at 2000:0100", 0
        db      4, 0, 07h, "Calls logged ......... int 10h, 15h, 16h, 1Ah", 0
        db      5, 0, 0Ah, "The key comes from the timer; the log goes to port E9h.", 0
        db      7, 0, 0Eh, "Colours: ", 0
        db      7, 9, 1Ch, " red ", 0
        db      7, 15, 2Eh, " green ", 0
        db      7, 23, 4Fh, " white on red ", 0
        db      PROMPT_ROW, 0, 07h, "A:\>DRIP", 0
        db      0FFh

; Channel 0 at the BIOS's rate, in mode 2, so that one read of its count says
; how far the current tick has gone.
set_timer:
        cli
        mov     al, 34h                 ; channel 0, low then high byte, mode 2
        out     43h, al
        xor     al, al
        out     40h, al                 ; 0: 65536 counts a tick
        out     40h, al
        sti
        ret

; The PSP (int 20h at offset 0, the segment after the program's memory at 2,
; an empty command tail at 80h), the program at 0100h, zeros to the end.
load_program:
        push    es
        mov     ax, PROGRAM_SEGMENT
        mov     es, ax
        xor     di, di
        xor     ax, ax
        mov     cx, 128
        rep     stosw
        mov     word [es:0], 20CDh
        mov     word [es:2], LOG_SEGMENT
        mov     byte [es:81h], 0Dh
        mov     si, program
        mov     cx, program_end - program
        rep     movsb
        mov     cx, 10000h - (100h + program_end - program)
        rep     stosb
        pop     es
        ret

%macro HOOK 2                           ; vector, handler
        mov     ax, [es:%1 * 4]
        mov     [old_%1], ax
        mov     ax, [es:%1 * 4 + 2]
        mov     [old_%1 + 2], ax
        mov     word [es:%1 * 4], %2
        mov     [es:%1 * 4 + 2], cs
%endmacro

hook_vectors:
        push    es
        xor     ax, ax
        mov     es, ax
        cli
        HOOK    10h, hook_10h
        HOOK    15h, hook_15h
        HOOK    16h, hook_16h
        HOOK    1Ah, hook_1Ah
        HOOK    1Ch, hook_1Ch
        HOOK    20h, hook_20h
        HOOK    21h, hook_21h
        sti
        pop     es
        ret

; ------------------------------------------------------------- the call log

; The logged BIOS services: each call is recorded, passed on to the BIOS with
; the caller's flags, and recorded again at its return, whose flags go back
; to the caller with the caller's own interrupt and trap flags.
%macro LOGGED 1                         ; vector
hook_%1:
        push    word %1
        push    ax                      ; room for the record's offset
        call    log_entry
        push    bp
        mov     bp, sp                  ; [bp+10]: the caller's flags
        push    word [bp + 10]
        mov     bp, [bp]
        call    far [cs:old_%1]         ; as an int would: flags, CS, IP
        pushf
        cli
        call    log_return
        add     sp, 8                   ; flags, BP, record, vector
        iret
%endmacro

        LOGGED  10h
        LOGGED  15h
        LOGGED  16h
        LOGGED  1Ah

; Stack: [bp+4] room for the record's offset, [bp+6] vector. Keeps every register.
log_entry:
        push    bp
        mov     bp, sp
        push    ds
        push    es
        push    di
        push    ax
        mov     ax, cs
        mov     ds, ax
        mov     al, [bp + 6]
        call    reserve_record
        mov     [bp + 4], di
        cmp     di, NO_RECORD
        je      .out
        mov     ax, [bp - 8]
        mov     [es:di + R_AX], ax
        mov     [es:di + R_BX], bx
        mov     [es:di + R_CX], cx
        mov     [es:di + R_DX], dx
        add     di, R_TIME_IN
        call    stamp
.out:
        inc     byte [depth]
        pop     ax
        pop     di
        pop     es
        pop     ds
        pop     bp
        ret

; Stack: [bp+4] the flags the BIOS returned, [bp+8] the record's offset,
; [bp+16] the caller's flags. Keeps every register.
log_return:
        push    bp
        mov     bp, sp
        push    ds
        push    es
        push    di
        push    ax
        mov     ax, cs
        mov     ds, ax
        dec     byte [depth]
        mov     di, [bp + 8]
        cmp     di, NO_RECORD
        je      .flags
        mov     ax, LOG_SEGMENT
        mov     es, ax
        mov     ax, [bp - 8]
        mov     [es:di + R_AX_OUT], ax
        mov     [es:di + R_BX_OUT], bx
        mov     [es:di + R_CX_OUT], cx
        mov     [es:di + R_DX_OUT], dx
        mov     ax, [bp + 4]
        mov     [es:di + R_FLAGS_OUT], ax
        add     di, R_TIME_OUT
        call    stamp
.flags:
        mov     ax, [bp + 4]
        and     ax, ~0300h
        and     word [bp + 16], 0300h
        or      [bp + 16], ax
        pop     ax
        pop     di
        pop     es
        pop     ds
        pop     bp
        ret

; A record of its own for an event: [bp+4] vector, AX to DX as they are, the
; same registers and the current flags as its return. Keeps every register.
log_now:
        push    bp
        mov     bp, sp
        push    ds
        push    es
        push    di
        push    ax
        mov     ax, cs
        mov     ds, ax
        mov     al, [bp + 4]
        call    reserve_record
        cmp     di, NO_RECORD
        je      .out
        mov     ax, [bp - 8]
        mov     [es:di + R_AX], ax
        mov     [es:di + R_AX_OUT], ax
        mov     [es:di + R_BX], bx
        mov     [es:di + R_BX_OUT], bx
        mov     [es:di + R_CX], cx
        mov     [es:di + R_CX_OUT], cx
        mov     [es:di + R_DX], dx
        mov     [es:di + R_DX_OUT], dx
        pushf
        pop     ax
        mov     [es:di + R_FLAGS_OUT], ax
        push    di
        add     di, R_TIME_IN
        call    stamp
        pop     di
        add     di, R_TIME_OUT
        call    stamp
.out:
        pop     ax
        pop     di
        pop     es
        pop     ds
        pop     bp
        ret

; The next record, with vector AL and the current depth, at ES:DI; DI is
; NO_RECORD when the log is full (the record is counted as dropped). DS = CS.
reserve_record:
        mov     di, LOG_SEGMENT
        mov     es, di
        mov     di, [log_count]
        cmp     di, LOG_RECORDS_MAX
        jb      .room
        inc     word [log_dropped]
        mov     di, NO_RECORD
        ret
.room:
        inc     word [log_count]
        shl     di, RECORD_SHIFT
        mov     [es:di + R_VECTOR], al
        mov     al, [depth]
        mov     [es:di + R_DEPTH], al
        ret

; The time at ES:DI: the BIOS tick count, and channel 0's count within the
; tick. A tick whose interrupt is still waiting has not been counted by the
; BIOS yet; when the count shows it has begun, it is added. Interrupts must be
; off. Keeps every register.
stamp:
        push    ax
        push    bx
        push    ds
        xor     al, al                  ; latch channel 0
        out     43h, al
        in      al, 40h
        mov     bl, al
        in      al, 40h
        mov     bh, al
        mov     [es:di + 4], bx
        mov     al, 0Ah                 ; the next read of port 20h: the request register
        out     20h, al
        in      al, 20h
        push    ax
        mov     ax, BIOS_DATA
        mov     ds, ax
        mov     ax, [6Ch]
        mov     [es:di], ax
        mov     ax, [6Eh]
        mov     [es:di + 2], ax
        pop     ax
        test    al, 1                   ; the timer's interrupt is waiting
        jz      .done
        cmp     bh, 80h                 ; and the count has started again
        jb      .done
        add     word [es:di], 1
        adc     word [es:di + 2], 0
.done:
        pop     ds
        pop     bx
        pop     ax
        ret

; ----------------------------------------------- the timer, DOS and the end

; After KEY_TICKS ticks the key goes into the BIOS buffer, as if typed; at
; WATCHDOG_TICKS the run ends.
hook_1Ch:
        push    ds
        push    ax
        mov     ax, cs
        mov     ds, ax
        inc     word [ticks_run]
%ifndef PLAY
        mov     ax, [ticks_run]
        cmp     ax, KEY_TICKS
        jne     .watch
        call    queue_key
.watch:
        cmp     ax, WATCHDOG_TICKS
        jb      .chain
        mov     byte [end_kind], END_WATCHDOG
        jmp     end_run
%endif
.chain:
        pop     ax
        pop     ds
        jmp     far [cs:old_1Ch]

; Puts KEY_CODE at the buffer's tail and logs it as vector 1Ch, with BX = 1
; when it went in and 0 when the buffer was full. Keeps every register.
queue_key:
        push    es
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        mov     ax, BIOS_DATA
        mov     es, ax
        mov     bx, [es:1Ch]
        mov     si, bx
        add     si, 2
        cmp     si, [es:82h]
        jb      .in_buffer
        mov     si, [es:80h]
.in_buffer:
        xor     dx, dx
        cmp     si, [es:1Ah]            ; the next tail is the head: full
        je      .log
        mov     word [es:bx], KEY_CODE
        mov     [es:1Ch], si
        inc     dx
.log:
        mov     ax, KEY_CODE
        mov     bx, dx
        xor     cx, cx
        xor     dx, dx
        push    word 1Ch
        call    log_now
        add     sp, 2
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        pop     es
        ret

; int 21h: AH=4Ch is the end; every other function ends the run as an error.
hook_21h:
        cli
        mov     [cs:end_ax], ax
        mov     byte [cs:end_kind], END_EXIT
        cmp     ah, 4Ch
        je      .log
        mov     byte [cs:end_kind], END_OTHER_CALL
.log:
        push    word 21h
        call    log_now
        jmp     end_run

hook_20h:
        cli
        mov     [cs:end_ax], ax
        mov     byte [cs:end_kind], END_INT20
        push    word 20h
        call    log_now
        jmp     end_run

; Records the state the show left and writes everything to the debug port,
; then stops the emulator (with PLAY, leaves the screen up).
end_run:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, 7C00h
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        cld
        mov     di, end_state
        call    capture
        call    write_dump
%ifdef PLAY
.shown:
        sti
        hlt
        jmp     .shown
%else
        mov     al, [end_kind]
        cmp     al, END_EXIT
        jne     .stop
        xor     al, al                  ; a normal end: QEMU's status 1
.stop:
        out     EXIT_PORT, al
        BOCHS_SHUTDOWN
.halt:
        cli
        hlt
        jmp     .halt
%endif

; CX bytes from DS:SI to the debug port.
%macro DEBUG_OUT 2                      ; from, bytes
        mov     si, %1
        mov     cx, %2
        mov     dx, DEBUG_PORT
        rep     outsb
%endmacro

write_dump:
        DEBUG_OUT dump_header, dump_header_end - dump_header
        DEBUG_OUT start_state, STATE_BYTES
        DEBUG_OUT end_state, STATE_BYTES
        DEBUG_OUT end_kind, end_info_end - end_kind
        push    ds
        mov     cx, [log_count]
        shl     cx, RECORD_SHIFT
        mov     ax, LOG_SEGMENT
        mov     ds, ax
        xor     si, si
        rep     outsb
        pop     ds
        DEBUG_OUT dump_trailer, 8
        ret

; The machine's state into DS:DI (DS = ES = CS): text of page 0, the 256 DAC
; entries read through 3C7h/3C9h, the BIOS's cursor position and shape, the
; CRTC's cursor shape and place, the overscan register, the keys in the BIOS
; buffer and the tick count.
capture:
        push    ds
        mov     ax, 0B800h
        mov     ds, ax
        xor     si, si
        mov     cx, TEXT_BYTES
        rep     movsb
        pop     ds
        mov     dx, 3C7h
        xor     al, al
        out     dx, al
        mov     dx, 3C9h
        mov     cx, DAC_BYTES
.dac:
        in      al, dx
        stosb
        loop    .dac
        push    ds
        mov     ax, BIOS_DATA
        mov     ds, ax
        mov     ax, [50h]               ; column, row of page 0
        stosw
        mov     ax, [60h]               ; end line, start line
        stosw
        pop     ds
        mov     dx, 3D4h
        mov     si, crtc_registers
        mov     cx, 4
.crtc:
        lodsb
        out     dx, al
        inc     dx
        in      al, dx
        stosb
        dec     dx
        loop    .crtc
        mov     dx, 3DAh                ; the attribute controller's next write is an index
        in      al, dx
        mov     dx, 3C0h
        mov     al, 31h                 ; overscan, the display kept on
        out     dx, al
        inc     dx
        in      al, dx
        stosb
        mov     dx, 3DAh
        in      al, dx
        ; the keys, oldest first
        mov     bp, di                  ; their count
        inc     di
        push    di
        xor     ax, ax
        mov     cx, KEYS_MAX
        rep     stosw
        pop     di
        push    ds
        mov     ax, BIOS_DATA
        mov     ds, ax
        mov     si, [1Ah]
        xor     cx, cx
.key:
        cmp     si, [1Ch]
        je      .keys_done
        cmp     cl, KEYS_MAX
        jae     .keys_done
        lodsw
        stosw
        inc     cx
        cmp     si, [82h]
        jb      .key
        mov     si, [80h]
        jmp     .key
.keys_done:
        mov     [es:bp], cl
        mov     ax, KEYS_MAX
        sub     ax, cx
        shl     ax, 1
        add     di, ax
        mov     ax, [6Ch]
        stosw
        mov     ax, [6Eh]
        stosw
        pop     ds
        ret

crtc_registers: db      0Ah, 0Bh, 0Eh, 0Fh

; ---------------------------------------------------------------- data

dump_header:
        db      "DRIPPC01"
        dw      STATE_BYTES, RECORD_BYTES
        dw      KEY_TICKS, KEY_CODE, WATCHDOG_TICKS
dump_header_end:
end_kind:       db      0
                db      0
end_ax:         dw      0
log_count:      dw      0
log_dropped:    dw      0
end_info_end:
dump_trailer:   db      "DRIPDONE"

depth:          db      0
ticks_run:      dw      0
old_10h:        dd      0
old_15h:        dd      0
old_16h:        dd      0
old_1Ah:        dd      0
old_1Ch:        dd      0
old_20h:        dd      0
old_21h:        dd      0

; The program, byte for byte as the build made it.
program:
        incbin  PROGRAM_FILE
program_end:
stage_end:

        section .bss
start_state:    resb    STATE_BYTES
end_state:      resb    STATE_BYTES
