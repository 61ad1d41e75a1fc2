// uint32_t RunChild(const char* path, const void* parameter_block)
// Runs a program with int 21h AX=4B00h and returns int 21h AH=4Dh's AX (how it
// ended in the high byte, its exit code in the low byte), or 10000h plus DOS's
// error code when it could not start. Early DOS versions lose every register
// across the call, SS:SP included, so they are kept where CS can find them.
        .code16
        .text
        .globl RunChild
RunChild:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %cs:saved_sp
        movw    %ss, %cs:saved_ss
        movw    28(%esp), %dx
        movw    32(%esp), %bx
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs:saved_ss, %ss
        movw    %cs:saved_sp, %sp
        sti
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        jc      1f
        movb    $0x4D, %ah
        int     $0x21
        movzwl  %ax, %eax
        jmp     2f
1:      movzwl  %ax, %eax
        orl     $0x10000, %eax
2:      popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

saved_sp: .word 0
saved_ss: .word 0
