// Fault injection for the allocators that an installer must survive running dry: the
// Lua state's and the 7z decoder's. Each allocator asks AllocationAllowed() of its own
// site before every allocation; a test makes one chosen allocation of a site fail.
#pragma once

#include <cstddef>

enum class AllocationSite { kScript, kDecoder };

// False from the allocation that a ScopedAllocationFailure chose on; true otherwise.
bool AllocationAllowed(AllocationSite site);

// For its life, allocation number `nth` (1 = the next) of `site` and every later one
// fail (a one-off failure would be absorbed by Lua's emergency collection and its
// retry); the failures end with the object however the test ends.
class ScopedAllocationFailure {
 public:
  ScopedAllocationFailure(AllocationSite site, unsigned nth);
  ~ScopedAllocationFailure();
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

  // True once the chosen allocation was refused.
  bool Failed() const;

 private:
  AllocationSite site_;
};

// The 7z decoder's allocator functions (ISzAlloc's Alloc and Free take the allocator
// as their first argument, unused here): malloc and free behind the decoder site.
void* DecoderAlloc(const void* allocator, size_t size);
void DecoderFree(const void* allocator, void* address);
