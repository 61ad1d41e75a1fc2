// The show's BIOS calls, timed: int 10h, 15h, 16h and 1Ah are hooked, and the
// calls the show makes of them (border, wait, key read, time of day) are
// recorded with their registers and the timer chip's count at the call and at
// its return. Channel 0 runs in mode 2 meanwhile, counting down by one at the
// same 18.2 Hz rate, so one read gives the time. The handlers run on the
// caller's DS and stack; their data is reached through CS. The calls do not
// nest, so one record is open at a time.
        .code16
        .set    RecordBytes, 20
        .set    CallLogMax, 512

        .text
        .globl  StartLoggingCalls
StartLoggingCalls:
        pushw   %es
        pushw   %bx
        pushw   %si
        pushw   %di
        cli
        movb    $0x34, %al              // channel 0, low then high byte, mode 2
        outb    %al, $0x43
        xorb    %al, %al
        outb    %al, $0x40              // count 0: 65536, the BIOS's own rate
        outb    %al, $0x40
        xorw    %ax, %ax
        movw    %ax, %es
        xorw    %bx, %bx                // each vector: keep the BIOS's, put ours
1:      movw    %bx, %si
        shrw    $2, %si
        movzbw  %cs:Vectors(%si), %di
        shlw    $2, %di
        movw    %es:(%di), %ax
        movw    %ax, %cs:BiosVectors(%bx)
        movw    %es:2(%di), %ax
        movw    %ax, %cs:BiosVectors+2(%bx)
        shlw    $1, %si
        movw    %cs:Hooks(%si), %ax
        movw    %ax, %es:(%di)
        movw    %cs, %es:2(%di)
        addw    $4, %bx
        cmpw    $16, %bx
        jb      1b
        sti
        popw    %di
        popw    %si
        popw    %bx
        popw    %es
        retl

        .globl  StopLoggingCalls
StopLoggingCalls:
        pushw   %es
        pushw   %bx
        pushw   %si
        pushw   %di
        cli
        xorw    %ax, %ax
        movw    %ax, %es
        xorw    %bx, %bx
1:      movw    %bx, %si
        shrw    $2, %si
        movzbw  %cs:Vectors(%si), %di
        shlw    $2, %di
        movw    %cs:BiosVectors(%bx), %ax
        movw    %ax, %es:(%di)
        movw    %cs:BiosVectors+2(%bx), %ax
        movw    %ax, %es:2(%di)
        addw    $4, %bx
        cmpw    $16, %bx
        jb      1b
        movb    $0x36, %al              // channel 0 back to mode 3, as the BIOS set it
        outb    %al, $0x43
        xorb    %al, %al
        outb    %al, $0x40
        outb    %al, $0x40
        sti
        popw    %di
        popw    %si
        popw    %bx
        popw    %es
        retl

// Each hook: the calls of the show are logged around the BIOS's handler, which
// gets the flags as the interrupt left them; the caller gets the BIOS's flags.
.macro  LOGGED  vector, slot
        movb    $\vector, %cs:OpenVector
        callw   LogCall
        pushfw
        lcallw  *%cs:BiosVectors+4*\slot
        callw   LogReturn
        sti                             // the caller had interrupts on
        lret    $2
.endm

Int10:  cmpw    $0x1001, %ax
        je      1f
        ljmpw   *%cs:BiosVectors
1:      LOGGED  0x10, 0

Int15:  cmpb    $0x86, %ah
        je      1f
        ljmpw   *%cs:BiosVectors+4
1:      LOGGED  0x15, 1

Int16:  cmpb    $0x00, %ah
        je      1f
        ljmpw   *%cs:BiosVectors+8
1:      LOGGED  0x16, 2

Int1A:  cmpb    $0x00, %ah
        je      1f
        ljmpw   *%cs:BiosVectors+12
1:      LOGGED  0x1A, 3

// Opens a record for the call: vector, registers, the count. Keeps every register.
LogCall:
        pushw   %si
        pushw   %ax
        movw    $0xFFFF, %cs:OpenRecord
        movw    %cs:CallLogCount, %si
        cmpw    $CallLogMax, %si
        jae     1f
        imulw   $RecordBytes, %si, %si
        movw    %si, %cs:OpenRecord
        movb    %cs:OpenVector, %al
        movb    %al, %cs:CallLog(%si)
        popw    %ax
        pushw   %ax
        movw    %ax, %cs:CallLog+2(%si)
        movw    %bx, %cs:CallLog+4(%si)
        movw    %cx, %cs:CallLog+6(%si)
        movw    %dx, %cs:CallLog+8(%si)
        addw    $16, %si
        callw   Stamp
1:      popw    %ax
        popw    %si
        retw

// Closes the open record: registers at the return, the count. Keeps every
// register and the flags.
LogReturn:
        pushfw
        pushw   %si
        movw    %cs:OpenRecord, %si
        cmpw    $0xFFFF, %si
        je      1f
        movw    %ax, %cs:CallLog+10(%si)
        movw    %cx, %cs:CallLog+12(%si)
        movw    %dx, %cs:CallLog+14(%si)
        addw    $18, %si
        callw   Stamp
        incw    %cs:CallLogCount
1:      popw    %si
        popfw
        retw

// Writes the timer count at CallLog+SI. Keeps every register but flags.
Stamp:
        pushw   %ax
        pushfw
        cli
        xorb    %al, %al                // latch channel 0
        outb    %al, $0x43
        inb     $0x40, %al
        movb    %al, %ah
        inb     $0x40, %al
        xchgb   %al, %ah
        movw    %ax, %cs:CallLog(%si)
        popfw
        popw    %ax
        retw

Vectors:
        .byte   0x10, 0x15, 0x16, 0x1A
Hooks:
        .word   Int10, Int15, Int16, Int1A

        .data
BiosVectors:
        .long   0, 0, 0, 0
OpenRecord:
        .word   0xFFFF
OpenVector:
        .byte   0

// Laid out as the log file: magic, count, records; the helper fills in the magic.
        .bss
        .globl  LoggedCalls
LoggedCalls:
        .space  4
CallLogCount:
        .space  2
CallLog:
        .space  RecordBytes * CallLogMax
