// A call through a bare function address with the arguments as 32-bit words.
#pragma once

#include <cstdint>

// Pushes words[count - 1] ... words[0] (words[0] at the lowest address), calls
// `address` and returns EAX. The stack pointer is restored from a saved copy after the
// call, so the callee may remove its arguments (stdcall) or leave them (cdecl).
extern "C" uint32_t CallWithWords(const void* address, const uint32_t* words, uint32_t count);
