; Stand-ins for a show gone wrong, to see the second stage catch it. With
; CALL: a DOS function other than the exit (AH=09h, print a string), then the
; exit. Otherwise: a loop that never ends, for the watchdog.
        bits    16
        org     100h
%ifdef CALL
        mov     dx, message
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h
message:
        db      "no DOS here$"
%else
forever:
        jmp     forever
%endif
