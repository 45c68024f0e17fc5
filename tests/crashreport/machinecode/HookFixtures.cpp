// Small routines for the hook tests, each beginning with the kind of
// instruction a trampoline must move: a short conditional jump whose target
// lies past the copied bytes, a call, a relative jump, and an import thunk.
// All take one int on the stack (cdecl) and return an int.
// They are written in assembly so that their bytes are exactly these.

asm(R"(
    .text

# int CallAfterTest(int (*routine)(int), int x): sets the flags by
# "test x,x" and calls routine(x), so that a routine starting with a
# conditional jump sees ZF = (x == 0).
    .globl _CallAfterTest
_CallAfterTest:
    movl 8(%esp), %ecx
    pushl %ecx
    movl 8(%esp), %eax
    testl %ecx, %ecx
    call *%eax
    addl $4, %esp
    ret

# 2 when ZF is set on entry, else 1.
    .p2align 4
    .globl _FixtureShortConditional
_FixtureShortConditional:
    jz 1f
    movl $1, %eax
    ret
    int3
    int3
    int3
    int3
1:  movl $2, %eax
    ret

# 2x + 1, through a call of a helper placed far from the first bytes.
    .p2align 4
    .globl _FixtureCall
_FixtureCall:
    call FixtureCallHelper
    addl $1, %eax
    ret

# x + 3, through a 32-bit relative jump.
    .p2align 4
    .globl _FixtureJump
_FixtureJump:
    .byte 0xE9
    .long FixtureJumpBody - . - 4

# x + 10; reached through _FixtureThunk.
    .p2align 4
    .globl _FixtureAddTen
_FixtureAddTen:
    movl 4(%esp), %eax
    addl $10, %eax
    ret

# An import thunk: jmp dword ptr [FixtureThunkPointer].
    .p2align 4
    .globl _FixtureThunk
_FixtureThunk:
    jmp *FixtureThunkPointer

# Shorter than the 5-byte jump, with its neighbour right behind.
    .p2align 4
    .globl _FixtureTooShort
_FixtureTooShort:
    xorl %eax, %eax
    ret
    .globl _FixtureNeighbour
_FixtureNeighbour:
    movl $7, %eax
    ret

# Starts with a byte no processor defines.
    .p2align 4
    .globl _FixtureUndecodable
_FixtureUndecodable:
    .byte 0xD6
    movl $1, %eax
    ret

# Its own address + 5, read from the return address of a call to the next
# instruction (how position-independent code finds itself).
    .p2align 4
    .globl _FixtureOwnAddress
_FixtureOwnAddress:
    call 1f
1:  popl %eax
    ret

# Spins at its third byte for ever: a thread standing inside the first five
# bytes of a routine.
    .p2align 4
    .globl _FixtureSpinAtThirdByte
_FixtureSpinAtThirdByte:
    nop
    nop
1:  jmp 1b
    ret

    .p2align 4
FixtureCallHelper:
    movl 8(%esp), %eax
    addl %eax, %eax
    ret

    .p2align 4
FixtureJumpBody:
    movl 4(%esp), %eax
    addl $3, %eax
    ret

    .data
    .p2align 2
FixtureThunkPointer:
    .long _FixtureAddTen
    .text
)");
