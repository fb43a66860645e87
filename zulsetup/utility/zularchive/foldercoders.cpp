#include "foldercoders.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include "Bcj2.h"
#include "Bra.h"
#include "Lzma2Dec.h"
#include "Lzma2DecMt.h"
#include "LzmaDec.h"
#include "qvbase/base/allocfault.h"
#include "workerthread.h"

// malloc and free behind the decoder's fault-injection site.
const ISzAlloc kCHeap = {[](ISzAllocPtr p, size_t size) { return DecoderAlloc(p, size); },
                         [](ISzAllocPtr p, void* address) { DecoderFree(p, address); }};

namespace {

constexpr size_t kPackBufferSize = 1 << 18;
constexpr size_t kFilterBufferSize = 1 << 16;
// The largest LZMA2 block that the decoder's threads take whole (each holds one block's
// output and input at a time); a stream of larger blocks is decoded on one thread.
constexpr size_t kThreadBlockMax = 4 << 20;
constexpr unsigned kMaxDecoderThreads = 4;

std::atomic<unsigned> decoderThreads{0};

// ---- Copy ----

class CCopyCoder final : public IByteSource {
 public:
  explicit CCopyCoder(std::unique_ptr<CPackInput> input) : input_(std::move(input)) {}

  SRes Read(Byte* dest, size_t* size) override {
    size_t produced = 0;
    while (produced < *size) {
      const Byte* data = nullptr;
      size_t available = 0;
      const SRes result = input_->Look(&data, &available);
      if (result != SZ_OK || available == 0) {
        *size = produced;
        return result;
      }
      const size_t count = std::min(available, *size - produced);
      memcpy(dest + produced, data, count);
      input_->Skip(count);
      produced += count;
    }
    return SZ_OK;
  }

  UInt64 Remaining() const override { return input_->Remaining(); }

 private:
  std::unique_ptr<CPackInput> input_;
};

// ---- LZMA and LZMA2 ----

struct LzmaKind {
  using State = CLzmaDec;
  static constexpr bool kMayEndWithoutMark = true;
  static CLzmaDec& Base(State& state) { return state; }
  static SRes Allocate(State& state, const Byte* props, unsigned propsSize) {
    return LzmaDec_AllocateProbs(&state, props, propsSize, &kCHeap);
  }
  static void Init(State& state) { LzmaDec_Init(&state); }
  static SRes Decode(State& state, SizeT limit, const Byte* src, SizeT* srcLen, ELzmaFinishMode mode,
                     ELzmaStatus* status) {
    return LzmaDec_DecodeToDic(&state, limit, src, srcLen, mode, status);
  }
};

struct Lzma2Kind {
  using State = CLzma2Dec;
  static constexpr bool kMayEndWithoutMark = false;  // an LZMA2 stream always ends with its mark
  static CLzmaDec& Base(State& state) { return state.decoder; }
  static SRes Allocate(State& state, const Byte* props, unsigned propsSize) {
    return propsSize == 1 ? Lzma2Dec_AllocateProbs(&state, props[0], &kCHeap) : SZ_ERROR_DATA;
  }
  static void Init(State& state) { Lzma2Dec_Init(&state); }
  static SRes Decode(State& state, SizeT limit, const Byte* src, SizeT* srcLen, ELzmaFinishMode mode,
                     ELzmaStatus* status) {
    return Lzma2Dec_DecodeToDic(&state, limit, src, srcLen, mode, status);
  }
};

// Decodes into a circular dictionary of our own and hands out each new piece. The
// dictionary needs no more room than the stream's whole output: back references
// never reach before its start.
template <typename Kind>
class CLzmaCoder final : public IByteSource {
 public:
  CLzmaCoder(std::unique_ptr<CPackInput> input, UInt64 size) : input_(std::move(input)), remaining_(size) {
    LzmaDec_CONSTRUCT(&Kind::Base(state_));
  }
  // The dictionary is ours (dictionary_); the decoder owns only its probabilities.
  ~CLzmaCoder() override { LzmaDec_FreeProbs(&Kind::Base(state_), &kCHeap); }

  SRes Init(const Byte* props, unsigned propsSize) {
    const SRes result = Kind::Allocate(state_, props, propsSize);
    if (result != SZ_OK) return result;
    CLzmaDec& base = Kind::Base(state_);
    const size_t dictionarySize =
        static_cast<size_t>(std::max<UInt64>(1, std::min<UInt64>(base.prop.dicSize, remaining_)));
    dictionary_.reset(new (std::nothrow) Byte[dictionarySize]);
    if (!dictionary_) return SZ_ERROR_MEM;
    base.dic = dictionary_.get();
    base.dicBufSize = dictionarySize;
    Kind::Init(state_);
    return SZ_OK;
  }

  SRes Read(Byte* dest, size_t* size) override {
    const size_t wanted = *size;
    *size = 0;
    // Once the output is complete, one more round checks the end of the stream.
    while (!finished_ && (*size < wanted || remaining_ == 0)) {
      CLzmaDec& base = Kind::Base(state_);
      if (base.dicPos == base.dicBufSize) base.dicPos = 0;
      const SizeT start = base.dicPos;
      const SizeT room =
          static_cast<SizeT>(std::min<UInt64>(std::min(wanted - *size, base.dicBufSize - start), remaining_));
      const Byte* data = nullptr;
      size_t available = 0;
      SRes result = input_->Look(&data, &available);
      if (result != SZ_OK) return result;
      SizeT used = available;
      ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
      result = Kind::Decode(state_, start + room, data, &used,
                            room == remaining_ ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
      input_->Skip(used);
      const SizeT produced = base.dicPos - start;
      memcpy(dest + *size, base.dic + start, produced);
      *size += produced;
      remaining_ -= produced;
      if (result != SZ_OK) return result;
      if (status == LZMA_STATUS_FINISHED_WITH_MARK ||
          (Kind::kMayEndWithoutMark && remaining_ == 0 && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)) {
        if (remaining_ != 0 || input_->Remaining() != 0) return SZ_ERROR_DATA;
        finished_ = true;
      } else if (used == 0 && produced == 0) {
        return SZ_ERROR_DATA;  // no progress: the packed data ended too early
      }
    }
    return SZ_OK;
  }

  UInt64 Remaining() const override { return remaining_; }

 private:
  typename Kind::State state_;
  std::unique_ptr<CPackInput> input_;
  std::unique_ptr<Byte[]> dictionary_;
  UInt64 remaining_;
  bool finished_ = false;
};

// LZMA2 on several threads: the LZMA SDK's multi-threaded decoder, driven on a thread
// of its own. Its threads decode the stream's blocks side by side; each block's bytes,
// in order, are handed to Read straight from the decoder's buffer (the writing thread
// waits until they are taken), so nothing is queued here.
class CLzma2MtCoder final : public IByteSource {
 public:
  CLzma2MtCoder(std::unique_ptr<CPackInput> input, UInt64 size, unsigned threads)
      : input_(std::move(input)), packSize_(input_->Remaining()), size_(size), remaining_(size), threads_(threads) {
    in_.vt.Read = ReadInput;
    in_.owner = this;
    out_.vt.Write = TakeOutput;
    out_.owner = this;
  }

  ~CLzma2MtCoder() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    driver_.Join();
    if (decoder_) Lzma2DecMt_Destroy(decoder_);
  }

  SRes Start(const Byte* props, unsigned propsSize) {
    if (propsSize != 1) return SZ_ERROR_DATA;
    prop_ = props[0];
    decoder_ = Lzma2DecMt_Create(&kCHeap, &kCHeap);
    if (!decoder_) return SZ_ERROR_MEM;
    return driver_.Start([this] { Drive(); }) ? SZ_OK : SZ_ERROR_THREAD;
  }
  // The input back, after a Start that failed.
  std::unique_ptr<CPackInput> TakeInput() { return std::move(input_); }

  SRes Read(Byte* dest, size_t* size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t produced = 0;
    while (produced < *size) {
      changed_.wait(lock, [this] { return handedSize_ != 0 || finished_; });
      if (handedSize_ == 0) break;
      const size_t count = std::min(*size - produced, handedSize_);
      memcpy(dest + produced, handed_, count);
      handed_ += count;
      handedSize_ -= count;
      produced += count;
      remaining_ -= count;
      if (handedSize_ == 0) changed_.notify_all();
    }
    *size = produced;
    // The piece that completes the stream waits for the decoder's verdict on its end.
    if (remaining_ != 0 && (produced != 0 || *size == 0)) return SZ_OK;
    changed_.wait(lock, [this] { return finished_; });
    return result_;
  }

  UInt64 Remaining() const override { return remaining_; }

 private:
  struct InGlue {
    ISeqInStream vt;
    CLzma2MtCoder* owner;
  };
  struct OutGlue {
    ISeqOutStream vt;
    CLzma2MtCoder* owner;
  };

  void Drive() {
    CLzma2DecMtProps props;
    Lzma2DecMtProps_Init(&props);
    props.numThreads = threads_;
    props.outBlockMax = kThreadBlockMax;
    props.inBlockMax = kThreadBlockMax + kThreadBlockMax / 16;
    UInt64 inProcessed = 0;
    int threaded = 0;
    SRes result = Lzma2DecMt_Decode(decoder_, prop_, &props, &out_.vt, &size_, 1, &in_.vt, &inProcessed, &threaded,
                                    nullptr);
    if (result == SZ_OK && inProcessed != packSize_) result = SZ_ERROR_DATA;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
      result_ = result;
    }
    changed_.notify_all();
  }

  static SRes ReadInput(ISeqInStreamPtr p, void* buffer, size_t* size) {
    CPackInput& input = *Z7_CONTAINER_FROM_VTBL(const_cast<ISeqInStream*>(p), InGlue, vt)->owner->input_;
    const Byte* data = nullptr;
    size_t available = 0;
    const SRes result = input.Look(&data, &available);
    if (result != SZ_OK) return result;
    *size = std::min(*size, available);
    memcpy(buffer, data, *size);
    input.Skip(*size);
    return SZ_OK;
  }

  // Called by the decoder's threads one after the other, in the stream's order.
  static size_t TakeOutput(ISeqOutStreamPtr p, const void* data, size_t size) {
    CLzma2MtCoder* coder = Z7_CONTAINER_FROM_VTBL(const_cast<ISeqOutStream*>(p), OutGlue, vt)->owner;
    std::unique_lock<std::mutex> lock(coder->mutex_);
    coder->handed_ = static_cast<const Byte*>(data);
    coder->handedSize_ = size;
    coder->changed_.notify_all();
    coder->changed_.wait(lock, [coder] { return coder->handedSize_ == 0 || coder->cancelled_; });
    const size_t taken = size - coder->handedSize_;
    coder->handedSize_ = 0;
    return taken;  // short after a cancel: the decoder stops with a write error
  }

  std::unique_ptr<CPackInput> input_;
  const UInt64 packSize_;
  UInt64 size_;
  UInt64 remaining_;
  const unsigned threads_;
  Byte prop_ = 0;
  CLzma2DecMtHandle decoder_ = nullptr;
  InGlue in_;
  OutGlue out_;
  CWorkerThread driver_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const Byte* handed_ = nullptr;
  size_t handedSize_ = 0;
  bool finished_ = false;
  bool cancelled_ = false;
  SRes result_ = SZ_OK;
};

template <typename Kind>
std::unique_ptr<IByteSource> MakeLzmaCoder(const Byte* props, unsigned propsSize, std::unique_ptr<CPackInput> input,
                                           UInt64 size, SRes* result) {
  auto coder = std::make_unique<CLzmaCoder<Kind>>(std::move(input), size);
  *result = coder->Init(props, propsSize);
  if (*result != SZ_OK) return nullptr;
  return coder;
}

// ---- Branch converters ----

// Converts the bytes from `inner` in a buffer: the converter may leave a few bytes
// at the end for the next piece, and the stream's last bytes pass unconverted.
class CBranchFilter final : public IByteSource {
 public:
  using Converter = std::function<SizeT(Byte* data, SizeT size, UInt32 pc)>;

  CBranchFilter(std::unique_ptr<IByteSource> inner, Converter convert)
      : inner_(std::move(inner)), convert_(std::move(convert)), buffer_(kFilterBufferSize) {}

  SRes Read(Byte* dest, size_t* size) override {
    size_t produced = 0;
    while (produced < *size) {
      if (position_ == converted_) {
        if (innerEnded_ && position_ == filled_) break;
        const SRes result = Refill();
        if (result != SZ_OK) {
          *size = produced;
          return result;
        }
        continue;
      }
      const size_t count = std::min(*size - produced, converted_ - position_);
      memcpy(dest + produced, buffer_.data() + position_, count);
      position_ += count;
      produced += count;
    }
    *size = produced;
    return SZ_OK;
  }

  UInt64 Remaining() const override { return inner_->Remaining() + (filled_ - position_); }

 private:
  SRes Refill() {
    memmove(buffer_.data(), buffer_.data() + position_, filled_ - position_);
    filled_ -= position_;
    position_ = converted_ = 0;
    size_t count = buffer_.size() - filled_;
    const SRes result = inner_->Read(buffer_.data() + filled_, &count);
    if (result != SZ_OK) return result;
    if (count == 0) {
      innerEnded_ = true;
      converted_ = filled_;
      return SZ_OK;
    }
    filled_ += count;
    converted_ = convert_(buffer_.data(), filled_, pc_);
    pc_ += static_cast<UInt32>(converted_);
    return SZ_OK;
  }

  std::unique_ptr<IByteSource> inner_;
  Converter convert_;
  std::vector<Byte> buffer_;
  size_t position_ = 0;   // next byte to hand out
  size_t converted_ = 0;  // end of the converted bytes
  size_t filled_ = 0;     // end of the bytes read
  UInt32 pc_ = 0;
  bool innerEnded_ = false;
};

// ---- BCJ2 ----

// Feeds the LZMA SDK's BCJ2 decoder from four streams, each through a buffer; the
// call and jump streams are handed over in whole 32-bit words.
class CBcj2Filter final : public IByteSource {
 public:
  CBcj2Filter(std::array<std::unique_ptr<IByteSource>, 4> inputs, UInt64 size) : remaining_(size) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      streams_[i].source = std::move(inputs[i]);
      streams_[i].buffer.resize(kFilterBufferSize);
    }
    Bcj2Dec_Init(&decoder_);
  }

  SRes Read(Byte* dest, size_t* size) override {
    const size_t wanted = static_cast<size_t>(std::min<UInt64>(*size, remaining_));
    *size = 0;
    while (*size < wanted) {
      const SRes result = Decode(dest + *size, dest + wanted);
      *size = static_cast<size_t>(decoder_.dest - dest);
      if (result != SZ_OK) return result;
      if (*size == wanted) break;
      if (decoder_.state >= BCJ2_NUM_STREAMS) return SZ_ERROR_DATA;
      const SRes refilled = Refill(decoder_.state);
      if (refilled != SZ_OK) return refilled;
    }
    remaining_ -= *size;
    return remaining_ == 0 ? Finish() : SZ_OK;
  }

  UInt64 Remaining() const override { return remaining_; }

 private:
  struct Stream {
    std::unique_ptr<IByteSource> source;
    std::vector<Byte> buffer;
    size_t begin = 0;
    size_t end = 0;
  };

  SRes Decode(Byte* dest, const Byte* destLimit) {
    for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i) {
      const Stream& stream = streams_[i];
      size_t available = stream.end - stream.begin;
      if (BCJ2_IS_32BIT_STREAM(i)) available &= ~static_cast<size_t>(3);
      decoder_.bufs[i] = stream.buffer.data() + stream.begin;
      decoder_.lims[i] = decoder_.bufs[i] + available;
    }
    decoder_.dest = dest;
    decoder_.destLim = destLimit;
    const SRes result = Bcj2Dec_Decode(&decoder_);
    for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i)
      streams_[i].begin = static_cast<size_t>(decoder_.bufs[i] - streams_[i].buffer.data());
    return result;
  }

  // Keeps the unread bytes (at most three of a word) at the front and reads more.
  SRes Refill(unsigned index) {
    Stream& stream = streams_[index];
    memmove(stream.buffer.data(), stream.buffer.data() + stream.begin, stream.end - stream.begin);
    stream.end -= stream.begin;
    stream.begin = 0;
    size_t count = stream.buffer.size() - stream.end;
    const SRes result = stream.source->Read(stream.buffer.data() + stream.end, &count);
    if (result != SZ_OK) return result;
    if (count == 0) return SZ_ERROR_DATA;  // the decoder wants more than the stream holds
    stream.end += count;
    return SZ_OK;
  }

  // After the last output byte: let the decoder take what it still needs, then every
  // input must be used up exactly.
  SRes Finish() {
    Byte none = 0;
    while (!Bcj2Dec_IsMaybeFinished(&decoder_)) {
      if (decoder_.state >= BCJ2_NUM_STREAMS) return SZ_ERROR_DATA;
      const SRes refilled = Refill(decoder_.state);
      if (refilled != SZ_OK) return refilled;
      const SRes result = Decode(&none, &none);
      if (result != SZ_OK) return result;
    }
    for (const Stream& stream : streams_)
      if (stream.begin != stream.end || stream.source->Remaining() != 0) return SZ_ERROR_DATA;
    return SZ_OK;
  }

  std::array<Stream, BCJ2_NUM_STREAMS> streams_;
  CBcj2Dec decoder_;
  UInt64 remaining_;
};

}  // namespace

CPackInput::CPackInput(ISeekInStreamPtr stream, UInt64 offset, UInt64 size)
    : stream_(stream),
      next_(offset),
      unread_(size),
      buffer_(static_cast<size_t>(std::min<UInt64>(size, kPackBufferSize))) {}

SRes CPackInput::Look(const Byte** data, size_t* available) {
  if (begin_ == end_ && unread_ != 0) {
    Int64 position = static_cast<Int64>(next_);
    SRes result = ISeekInStream_Seek(stream_, &position, SZ_SEEK_SET);
    if (result != SZ_OK) return result;
    size_t count = static_cast<size_t>(std::min<UInt64>(unread_, buffer_.size()));
    result = ISeekInStream_Read(stream_, buffer_.data(), &count);
    if (result != SZ_OK) return result;
    if (count == 0) return SZ_ERROR_INPUT_EOF;
    begin_ = 0;
    end_ = count;
    next_ += count;
    unread_ -= count;
  }
  *data = buffer_.data() + begin_;
  *available = end_ - begin_;
  return SZ_OK;
}

void SetDecoderThreads(unsigned count) { decoderThreads = count; }

unsigned DecoderThreads() {
  if (decoderThreads != 0) return decoderThreads;
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  return std::max(1u, std::min<unsigned>(system.dwNumberOfProcessors, kMaxDecoderThreads));
}

std::unique_ptr<IByteSource> MakeMainCoder(UInt32 method, const Byte* props, unsigned propsSize,
                                           std::unique_ptr<CPackInput> input, UInt64 size, unsigned threads,
                                           SRes* result) {
  *result = SZ_OK;
  switch (method) {
    case kMethodCopy:
      if (input->Remaining() != size) *result = SZ_ERROR_DATA;
      return *result == SZ_OK ? std::make_unique<CCopyCoder>(std::move(input)) : nullptr;
    case kMethodLzma:
      return MakeLzmaCoder<LzmaKind>(props, propsSize, std::move(input), size, result);
    case kMethodLzma2: {
      if (threads <= 1) return MakeLzmaCoder<Lzma2Kind>(props, propsSize, std::move(input), size, result);
      auto coder = std::make_unique<CLzma2MtCoder>(std::move(input), size, threads);
      *result = coder->Start(props, propsSize);
      // Without a thread of its own the stream is still decoded, on this one.
      if (*result == SZ_ERROR_THREAD)
        return MakeMainCoder(method, props, propsSize, coder->TakeInput(), size, 1, result);
      if (*result != SZ_OK) return nullptr;
      return coder;
    }
    default:
      *result = SZ_ERROR_UNSUPPORTED;
      return nullptr;
  }
}

std::unique_ptr<IByteSource> MakeBranchFilter(UInt32 method, std::unique_ptr<IByteSource> inner) {
  if (method == kMethodBcj) {
    UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    return std::make_unique<CBranchFilter>(std::move(inner), [state](Byte* data, SizeT size, UInt32 pc) mutable {
      return static_cast<SizeT>(z7_BranchConvSt_X86_Dec(data, size, pc, &state) - data);
    });
  }
  if (method == kMethodArm) {
    return std::make_unique<CBranchFilter>(std::move(inner), [](Byte* data, SizeT size, UInt32 pc) {
      return static_cast<SizeT>(z7_BranchConv_ARM_Dec(data, size, pc) - data);
    });
  }
  return nullptr;
}

std::unique_ptr<IByteSource> MakeBcj2Filter(std::array<std::unique_ptr<IByteSource>, 4> inputs, UInt64 size) {
  return std::make_unique<CBcj2Filter>(std::move(inputs), size);
}
