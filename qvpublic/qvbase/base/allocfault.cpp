/*
 * Keeps one counter set per AllocationSite in a static array indexed by the enum's value.
 * ScopedAllocationFailure arms a site, and the allocators ask AllocationAllowed before each
 * allocation.
 */
#include "allocfault.h"

#include <atomic>
#include <cstdlib>

namespace {

// Per site: the allocation number that fails first (0 = none armed), the allocations
// counted since arming, and whether one was refused.
struct SiteState {
  std::atomic<unsigned> nth{0};
  std::atomic<unsigned> count{0};
  std::atomic<bool> failed{false};
};

SiteState& State(AllocationSite site) {
  static SiteState sites[2];
  return sites[static_cast<int>(site)];
}

}  // namespace

bool AllocationAllowed(AllocationSite site) {
  SiteState& state = State(site);
  const unsigned nth = state.nth;
  // With nth 3, calls one and two raise count to 1 and 2 and pass; call three reaches 3 and is
  // refused, as is every later call.
  if (nth == 0 || ++state.count < nth) return true;
  state.failed = true;
  return false;
}

ScopedAllocationFailure::ScopedAllocationFailure(AllocationSite site, unsigned nth) : site_(site) {
  State(site).failed = false;
  State(site).count = 0;
  // nth is set last, after failed and count are reset.
  State(site).nth = nth;
}

ScopedAllocationFailure::~ScopedAllocationFailure() { State(site_).nth = 0; }

bool ScopedAllocationFailure::Failed() const { return State(site_).failed; }

void* DecoderAlloc(const void*, size_t size) {
  // A zero-size request returns null without being counted.
  return size != 0 && AllocationAllowed(AllocationSite::kDecoder) ? std::malloc(size) : nullptr;
}

void DecoderFree(const void*, void* address) { std::free(address); }
