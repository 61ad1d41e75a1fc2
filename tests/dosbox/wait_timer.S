// The BIOS wait, timed: int 15h is hooked, and each AH=86h call records what it
// asks for and the timer chip's count at the call and at its return. Channel 0 runs in mode 2 meanwhile,
// counting down by one at the same 18.2 Hz rate, so one read gives the time.
// The handler runs on the caller's DS and stack; its data is reached through CS.
        .code16
        .set    RecordBytes, 8
        .set    WaitLogMax, 512

        .text
        .globl  StartTimingWaits
StartTimingWaits:
        pushw   %es
        cli
        movb    $0x34, %al              // channel 0, low then high byte, mode 2
        outb    %al, $0x43
        xorb    %al, %al
        outb    %al, $0x40              // count 0: 65536, the BIOS's own rate
        outb    %al, $0x40
        xorw    %ax, %ax
        movw    %ax, %es
        movw    %es:0x54, %ax
        movw    %ax, %cs:BiosInt15
        movw    %es:0x56, %ax
        movw    %ax, %cs:BiosInt15+2
        movw    $TimedInt15, %es:0x54
        movw    %cs, %es:0x56
        sti
        popw    %es
        retl

        .globl  StopTimingWaits
StopTimingWaits:
        pushw   %es
        cli
        xorw    %ax, %ax
        movw    %ax, %es
        movw    %cs:BiosInt15, %ax
        movw    %ax, %es:0x54
        movw    %cs:BiosInt15+2, %ax
        movw    %ax, %es:0x56
        movb    $0x36, %al              // channel 0 back to mode 3, as the BIOS set it
        outb    %al, $0x43
        xorb    %al, %al
        outb    %al, $0x40
        outb    %al, $0x40
        sti
        popw    %es
        retl

TimedInt15:
        cmpb    $0x86, %ah
        je      1f
        ljmpw   *%cs:BiosInt15
1:      pushw   %ax
        pushw   %bx
        movw    $4, %bx                 // at the call
        callw   Stamp
        movw    %cs:WaitLogCount, %ax   // CX and DX as asked
        cmpw    $WaitLogMax, %ax
        jae     2f
        imulw   $RecordBytes, %ax, %bx
        movw    %cx, %cs:WaitLog(%bx)
        movw    %dx, %cs:WaitLog+2(%bx)
2:      popw    %bx
        popw    %ax
        pushfw
        lcallw  *%cs:BiosInt15
        pushfw
        pushw   %bx
        movw    $6, %bx                 // at the return
        callw   Stamp
        cmpw    $WaitLogMax, %cs:WaitLogCount
        jae     3f
        incw    %cs:WaitLogCount
3:      popw    %bx
        popfw
        sti                             // the caller had interrupts on
        lret    $2                      // keeps the BIOS's flags

// Writes the timer count at offset BX of the current record. Keeps every
// register but flags.
Stamp:
        pushw   %ax
        pushw   %si
        movw    %cs:WaitLogCount, %ax
        cmpw    $WaitLogMax, %ax
        jae     1f
        imulw   $RecordBytes, %ax, %si
        addw    %bx, %si
        pushfw
        cli
        xorb    %al, %al                // latch channel 0
        outb    %al, $0x43
        inb     $0x40, %al
        movb    %al, %ah
        inb     $0x40, %al
        xchgb   %al, %ah
        movw    %ax, %cs:WaitLog(%si)
        popfw
1:      popw    %si
        popw    %ax
        retw

        .data
BiosInt15:
        .long   0

// Laid out as the log file: magic, count, records; the helper fills in the magic.
        .bss
        .globl  TimedWaits
TimedWaits:
        .space  4
WaitLogCount:
        .space  2
WaitLog:
        .space  RecordBytes * WaitLogMax
