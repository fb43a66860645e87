// The coders of a 7z folder as streams: each produces its decoded bytes in order,
// in pieces, so that a folder of any size decodes within a bounded amount of memory
// (the LZMA dictionary, capped at the folder's size, and a few small buffers).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "7zTypes.h"

// The C heap as the LZMA SDK's allocator.
extern const ISzAlloc kCHeap;

// The decoded bytes of one coder.
class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Fills `dest` with up to *size bytes and sets *size to the count; fewer than asked
  // only once the stream is complete. The piece that completes a stream also checks
  // that its input ended where it should.
  virtual SRes Read(Byte* dest, size_t* size) = 0;
  // The bytes still to come.
  virtual UInt64 Remaining() const = 0;
};

// One packed stream: a range of the archive, read through a buffer of its own (made on
// the first read) so that several ranges can be read in turn from the one input.
class CPackInput {
 public:
  CPackInput(ISeekInStreamPtr stream, UInt64 offset, UInt64 size);
  // The buffered bytes, refilled when used up; *available is 0 at the end of the range.
  SRes Look(const Byte** data, size_t* available);
  void Skip(size_t count) { begin_ += count; }
  UInt64 Remaining() const { return (end_ - begin_) + unread_; }
  // Where the range starts and what it is read from, before the first Look.
  ISeekInStreamPtr Stream() const { return stream_; }
  UInt64 Start() const { return next_; }

 private:
  ISeekInStreamPtr stream_;
  UInt64 next_;    // archive offset of the first byte not yet buffered
  UInt64 unread_;  // bytes of the range not yet buffered
  std::vector<Byte> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// How many threads decode an LZMA2 stream: 0 (the default) as many as the machine has
// processors, at most 4; 1 decodes on the calling thread with a dictionary of its own.
void SetDecoderThreads(unsigned count);
// The count in effect, at least 1.
unsigned DecoderThreads();

// Copy, LZMA or LZMA2 over one packed stream, producing `size` bytes; LZMA2 on up to
// `threads` threads, a block each, when its dictionary is small enough. On failure
// *result holds the LZMA SDK's code (4 for other methods) and the source is null.
std::unique_ptr<IByteSource> MakeMainCoder(UInt32 method, const Byte* props, unsigned propsSize,
                                           std::unique_ptr<CPackInput> input, UInt64 size, unsigned threads,
                                           SRes* result);

// The x86 (BCJ) or ARM branch converter over `inner`; null for other methods.
std::unique_ptr<IByteSource> MakeBranchFilter(UInt32 method, std::unique_ptr<IByteSource> inner);

// BCJ2 over its four inputs in the LZMA SDK's order (main, call, jump, range coder).
std::unique_ptr<IByteSource> MakeBcj2Filter(std::array<std::unique_ptr<IByteSource>, 4> inputs, UInt64 size);

// Method ids of the 7z format that the coders above take.
constexpr UInt32 kMethodCopy = 0;
constexpr UInt32 kMethodLzma = 0x030101;
constexpr UInt32 kMethodLzma2 = 0x21;
constexpr UInt32 kMethodBcj = 0x03030103;
constexpr UInt32 kMethodArm = 0x03030501;
constexpr UInt32 kMethodBcj2 = 0x0303011B;
