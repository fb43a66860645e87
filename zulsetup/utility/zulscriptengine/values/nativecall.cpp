#include "nativecall.h"

// cdecl frame: 8(%ebp) address, 12(%ebp) words, 16(%ebp) count. EBP, ESI and EDI are
// callee-saved, so they survive any callee that keeps the ABI, whatever it does to ESP.
// The argument block starts on a 16-byte boundary for callees that assume it (GCC's
// SSE code). A value left on the x87 stack by a callee declared with a floating-point
// result would unbalance that stack for the rest of the thread: it is dropped.
extern "C" __attribute__((naked)) uint32_t CallWithWords(const void*, const uint32_t*, uint32_t) {
  __asm__(
      "pushl %ebp\n\t"
      "movl %esp, %ebp\n\t"
      "pushl %esi\n\t"
      "pushl %edi\n\t"
      "movl 16(%ebp), %ecx\n\t"
      "leal 0(,%ecx,4), %eax\n\t"
      "subl %eax, %esp\n\t"
      "andl $-16, %esp\n\t"
      "movl 12(%ebp), %esi\n\t"
      "movl %esp, %edi\n\t"
      "cld\n\t"
      "rep movsl\n\t"
      "call *8(%ebp)\n\t"
      "movl %eax, %esi\n\t"
      "fxam\n\t"
      "fnstsw %ax\n\t"
      "andw $0x4500, %ax\n\t"
      "cmpw $0x4100, %ax\n\t"
      "je 1f\n\t"
      "fstp %st(0)\n"
      "1:\n\t"
      "movl %esi, %eax\n\t"
      "leal -8(%ebp), %esp\n\t"
      "popl %edi\n\t"
      "popl %esi\n\t"
      "popl %ebp\n\t"
      "ret\n\t");
}
