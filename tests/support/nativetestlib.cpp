// Exports with known results for the native-call tests: both calling conventions,
// results in EAX, writes through pointers, the last-error value and the stack.
#include <windows.h>

#include <cstdint>

#define EXPORT extern "C" __declspec(dllexport)

namespace {

// a1 + 10 a2 + ... + 10^7 a8: any swap of two arguments changes the result.
int Weighted(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
  return a1 + 10 * (a2 + 10 * (a3 + 10 * (a4 + 10 * (a5 + 10 * (a6 + 10 * (a7 + 10 * a8))))));
}

}  // namespace

EXPORT int __stdcall WeightedSum8(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
  return Weighted(a1, a2, a3, a4, a5, a6, a7, a8);
}

EXPORT int __cdecl WeightedSum8C(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
  return Weighted(a1, a2, a3, a4, a5, a6, a7, a8);
}

EXPORT uint32_t __stdcall Echo(uint32_t word) { return word; }

EXPORT const void* __stdcall Identity(const void* pointer) { return pointer; }

EXPORT void __stdcall StoreInt32(int32_t* target, int32_t value) { *target = value; }

EXPORT int __stdcall SetErrorAndReturn(DWORD error, int result) {
  SetLastError(error);
  return result;
}

// Leaves its result on the x87 stack, as every function with a double result does.
EXPORT double __cdecl ReturnsDouble() { return 1.5; }

// The address of the first argument slot (ESP + 4 on entry), whatever the caller pushed.
EXPORT __attribute__((naked)) uintptr_t __cdecl FirstArgumentAddress() {
  __asm__(
      "leal 4(%esp), %eax\n\t"
      "ret\n\t");
}
