// Entry of a .COM program. DOS loads the image at 0100h with CS = DS = ES = SS,
// SP near the top of the segment and whatever was in memory after the image.
#ifndef DRIP_ENTRY
#define DRIP_ENTRY _Z8RunIntrov
#endif

        .code16
        .section .startup, "ax", @progbits
        .globl _start
_start:
        // The compiled code addresses the stack through ESP.
        movzwl  %sp, %esp
        cld
        // Text memory stays reachable through FS for the whole run.
        movw    $0xB800, %ax
        movw    %ax, %fs
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   DRIP_ENTRY
        // An entry that returns ends the program with its result as the exit code.
        movb    $0x4C, %ah
        int     $0x21
