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
#include "LzmaDec.h"
#include "qvbase/base/allocfault.h"
#include "qvbase/base/debugtrace.h"
#include "workerthread.h"

// malloc and free behind the decoder's fault-injection site.
const ISzAlloc kCHeap = {[](ISzAllocPtr p, size_t size) { return DecoderAlloc(p, size); },
                         [](ISzAllocPtr p, void* address) { DecoderFree(p, address); }};

namespace {

constexpr size_t kPackBufferSize = 1 << 18;
constexpr size_t kFilterBufferSize = 1 << 16;
// The largest LZMA2 dictionary (or folder, when smaller) decoded on several threads:
// each holds a ring of that size. A larger one is decoded on the calling thread.
constexpr size_t kThreadRingMax = 4 << 20;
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

// One packed stream read at any offset by several threads in turn.
class CSharedPackRange {
 public:
  CSharedPackRange(ISeekInStreamPtr stream, UInt64 offset, UInt64 size)
      : stream_(stream), offset_(offset), size_(size) {}

  // Up to *size bytes at `at` within the range; fewer only at its end.
  SRes ReadAt(UInt64 at, Byte* dest, size_t* size) {
    *size = static_cast<size_t>(std::min<UInt64>(*size, at < size_ ? size_ - at : 0));
    std::lock_guard<std::mutex> lock(mutex_);
    Int64 position = static_cast<Int64>(offset_ + at);
    SRes result = ISeekInStream_Seek(stream_, &position, SZ_SEEK_SET);
    for (size_t done = 0; result == SZ_OK && done < *size;) {
      size_t count = *size - done;
      result = ISeekInStream_Read(stream_, dest + done, &count);
      if (result == SZ_OK && count == 0) result = SZ_ERROR_INPUT_EOF;
      done += count;
    }
    return result;
  }
  UInt64 Size() const { return size_; }

 private:
  const ISeekInStreamPtr stream_;
  const UInt64 offset_;
  const UInt64 size_;
  std::mutex mutex_;
};

// A run of LZMA2 chunks that starts with a dictionary reset: it decodes on its own.
struct Lzma2Block {
  UInt64 packStart = 0;  // within the packed stream
  UInt64 packSize = 0;
  UInt64 unpackSize = 0;
  SRes error = SZ_OK;  // the stream is damaged here: reported when its turn comes
};

// LZMA2 on several threads: the stream's chunk headers are read ahead (a few bytes per
// chunk) to find its blocks, and each worker decodes one block at a time into a ring as
// large as the dictionary, reading the block's input in small pieces. Read hands out
// the blocks' bytes in order straight from the rings; a worker ahead of the reader
// waits once its ring is full. Memory is the workers' rings and nothing per block.
class CLzma2BlockCoder final : public IByteSource {
 public:
  CLzma2BlockCoder(std::unique_ptr<CPackInput> input, UInt64 size, size_t ringSize)
      : input_(std::move(input)), range_(input_->Stream(), input_->Start(), input_->Remaining()), size_(size),
        remaining_(size), ringSize_(ringSize) {}

  ~CLzma2BlockCoder() override {
    for (const auto& worker : workers_) worker->Stop();
  }

  // At most `threads` workers; SZ_ERROR_THREAD when none starts.
  SRes Start(Byte prop, unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
      auto worker = std::make_unique<CWorker>(range_, ringSize_);
      SRes result = worker->Init(prop);
      if (result != SZ_OK) return result;
      if (!worker->Run()) break;
      workers_.push_back(std::move(worker));
    }
    if (workers_.empty()) return SZ_ERROR_THREAD;
    DebugTrace(L"Unpacking: LZMA2 on %u threads, a ring of %.1f MiB each.\r\n", unsigned(workers_.size()),
               ringSize_ / 1048576.0);
    for (const auto& worker : workers_) worker->Assign(NextBlock());
    return SZ_OK;
  }
  // The input back, after a Start that found no thread.
  std::unique_ptr<CPackInput> TakeInput() { return std::move(input_); }

  SRes Read(Byte* dest, size_t* size) override {
    const size_t wanted = static_cast<size_t>(std::min<UInt64>(*size, remaining_));
    *size = 0;
    while (*size < wanted) {
      CWorker& worker = *workers_[turn_ % workers_.size()];
      size_t count = 0;
      const SRes result = worker.Take(dest + *size, wanted - *size, &count);
      *size += count;
      remaining_ -= count;
      if (result != SZ_OK) return result;
      if (count == 0) {  // its block is all taken: it goes on with the next one not yet given out
        worker.Assign(NextBlock());
        ++turn_;
      }
    }
    return remaining_ == 0 ? EndCheck() : SZ_OK;
  }

  UInt64 Remaining() const override { return remaining_; }

 private:
  class CWorker {
   public:
    CWorker(CSharedPackRange& range, size_t ringSize) : range_(range), ringSize_(ringSize) {
      Lzma2Dec_CONSTRUCT(&state_);
    }
    ~CWorker() {
      Stop();
      Lzma2Dec_FreeProbs(&state_, &kCHeap);
      ISzAlloc_Free(&kCHeap, ring_);
    }

    SRes Init(Byte prop) {
      const SRes result = Lzma2Dec_AllocateProbs(&state_, prop, &kCHeap);
      if (result != SZ_OK) return result;
      ring_ = static_cast<Byte*>(ISzAlloc_Alloc(&kCHeap, ringSize_));
      return ring_ ? SZ_OK : SZ_ERROR_MEM;
    }
    bool Run() { return thread_.Start([this] { Loop(); }); }
    void Stop() {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
      }
      changed_.notify_all();
      thread_.Join();
    }

    // Called once the previous block is all taken (or before the first).
    void Assign(const Lzma2Block& block) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        block_ = block;
        assigned_ = true;
        done_ = false;
        decoded_ = taken_ = 0;
      }
      changed_.notify_all();
    }

    // Up to `size` of the block's next bytes, waiting for them; *count 0 once the
    // block is all taken.
    SRes Take(Byte* dest, size_t size, size_t* count) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return decoded_ != taken_ || (done_ && !assigned_); });
      if (decoded_ == taken_) {
        *count = 0;
        return result_;
      }
      const size_t at = static_cast<size_t>(taken_ % ringSize_);
      *count = static_cast<size_t>(std::min<UInt64>({size, decoded_ - taken_, ringSize_ - at}));
      lock.unlock();
      // The worker writes no byte of the ring that is not taken yet.
      memcpy(dest, ring_ + at, *count);
      lock.lock();
      taken_ += *count;
      lock.unlock();
      changed_.notify_all();
      return SZ_OK;
    }

    // Waits for the end of the block's decoding: its verdict.
    SRes Finished() {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return done_ && !assigned_; });
      return decoded_ == taken_ ? result_ : SZ_ERROR_DATA;
    }

   private:
    void Loop() {
      for (;;) {
        Lzma2Block block;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] { return assigned_ || stopped_; });
          if (stopped_) return;
          block = block_;
          assigned_ = false;
        }
        const SRes result = block.error != SZ_OK ? block.error : Decode(block);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          result_ = result;
          done_ = true;
        }
        changed_.notify_all();
      }
    }

    // The block's chunks, then an end mark of our own: to the decoder a block is a
    // whole LZMA2 stream, which must end exactly with its input.
    SRes Decode(const Lzma2Block& block) {
      Lzma2Dec_Init(&state_);
      CLzmaDec& base = state_.decoder;
      base.dic = ring_;
      base.dicBufSize = ringSize_;
      base.dicPos = 0;
      UInt64 decoded = 0, read = 0;
      size_t begin = 0, end = 0;
      bool markGiven = false;
      for (;;) {
        UInt64 taken = 0;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return decoded - taken_ < ringSize_ || stopped_; });
          if (stopped_) return SZ_ERROR_PROGRESS;
          taken = taken_;
        }
        if (begin == end && !markGiven) {
          begin = 0;
          end = static_cast<size_t>(std::min<UInt64>(block.packSize - read, sizeof input_));
          if (end == 0) {
            input_[0] = 0;
            end = 1;
            markGiven = true;
          } else {
            const SRes result = range_.ReadAt(block.packStart + read, input_, &end);
            if (result != SZ_OK) return result;
            read += end;
          }
        }
        if (base.dicPos == ringSize_) base.dicPos = 0;
        const SizeT start = base.dicPos;
        const UInt64 left = block.unpackSize - decoded;
        const SizeT room = static_cast<SizeT>(
            std::min<UInt64>({ringSize_ - start, ringSize_ - (decoded - taken), left}));
        SizeT used = end - begin;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes result = Lzma2Dec_DecodeToDic(&state_, start + room, input_ + begin, &used,
                                                 room == left ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        begin += used;
        const SizeT produced = base.dicPos - start;
        decoded += produced;
        if (produced != 0) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            decoded_ = decoded;
          }
          changed_.notify_all();
        }
        if (result != SZ_OK) return result;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK)
          return decoded == block.unpackSize && markGiven && begin == end ? SZ_OK : SZ_ERROR_DATA;
        if (used == 0 && produced == 0) return SZ_ERROR_DATA;  // no progress: the chunks ended too early
      }
    }

    CSharedPackRange& range_;
    const size_t ringSize_;
    CLzma2Dec state_;
    Byte* ring_ = nullptr;
    Byte input_[1 << 16];
    CWorkerThread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Lzma2Block block_;
    bool assigned_ = false;  // block_ waits for the worker
    bool done_ = true;       // the worker ended its block, with result_
    bool stopped_ = false;
    UInt64 decoded_ = 0;  // bytes of the block in the ring so far
    UInt64 taken_ = 0;    // of them, handed out
    SRes result_ = SZ_OK;
  };

  // The next block from the chunk headers; after the stream's end mark, an empty one.
  Lzma2Block NextBlock() {
    Lzma2Block block;
    block.packStart = scanned_;
    while (block.error == SZ_OK) {
      Byte header[6] = {};
      size_t count = sizeof header;
      block.error = range_.ReadAt(scanned_, header, &count);
      if (block.error != SZ_OK) break;
      const Byte control = count != 0 ? header[0] : 0x03;  // no end mark: damaged
      if (control == 0) {  // the end mark, the stream's last byte, after all its bytes
        if (block.unpackSize == 0 && (scanned_ + 1 != range_.Size() || unpacked_ != size_))
          block.error = SZ_ERROR_DATA;
        break;
      }
      const bool resetsDictionary = control == 1 || control >= 0xE0;
      if (resetsDictionary && block.unpackSize != 0) break;
      UInt64 packed = 0, unpacked = 0;
      if (control == 1 || control == 2) {
        unpacked = ((UInt32(header[1]) << 8) | header[2]) + 1;
        packed = 3 + unpacked;
      } else if (control >= 0x80) {
        unpacked = ((UInt32(control & 0x1F) << 16) | (UInt32(header[1]) << 8) | header[2]) + 1;
        packed = (control >= 0xC0 ? 6 : 5) + ((UInt32(header[3]) << 8) | header[4]) + 1;
      }
      // A chunk that is neither, or that the range cannot hold, or a block that does not
      // begin with a reset, is damage the decoder would find too.
      if (packed == 0 || packed > range_.Size() - scanned_ ||
          (block.unpackSize == 0 && !resetsDictionary)) {
        block.error = SZ_ERROR_DATA;
        break;
      }
      scanned_ += packed;
      unpacked_ += unpacked;
      block.packSize += packed;
      block.unpackSize += unpacked;
    }
    return block;
  }

  // After the last byte the last block must have ended well, and the stream there: its
  // end mark, nothing after.
  SRes EndCheck() {
    const SRes last = workers_[turn_ % workers_.size()]->Finished();
    if (last != SZ_OK) return last;
    const Lzma2Block block = NextBlock();
    return block.error != SZ_OK ? block.error : block.unpackSize == 0 ? SZ_OK : SZ_ERROR_DATA;
  }

  std::unique_ptr<CPackInput> input_;
  CSharedPackRange range_;
  const UInt64 size_;
  UInt64 remaining_;
  const size_t ringSize_;
  std::vector<std::unique_ptr<CWorker>> workers_;
  size_t turn_ = 0;       // the worker whose block is read now, modulo the count
  UInt64 scanned_ = 0;    // the chunk headers read so far end here
  UInt64 unpacked_ = 0;   // the bytes of the chunks scanned
};

// The dictionary size that LZMA2's property byte gives; beyond any ring for a bad one
// (the single-threaded decoder then refuses it).
UInt64 Lzma2DictionarySize(const Byte* props, unsigned propsSize) {
  if (propsSize != 1 || props[0] >= 40) return ~UInt64{0};
  return UInt64{2u | (props[0] & 1u)} << (props[0] / 2 + 11);
}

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
    : stream_(stream), next_(offset), unread_(size) {}

SRes CPackInput::Look(const Byte** data, size_t* available) {
  if (begin_ == end_ && unread_ != 0) {
    if (buffer_.empty()) buffer_.resize(static_cast<size_t>(std::min<UInt64>(unread_, kPackBufferSize)));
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
      const UInt64 ringSize = std::min<UInt64>(std::max<UInt64>(1, size), Lzma2DictionarySize(props, propsSize));
      if (threads <= 1 || ringSize > kThreadRingMax) {
        DebugTrace(L"Unpacking: LZMA2 on 1 thread, a dictionary of %.1f MiB.\r\n",
                   ringSize / 1048576.0);
        return MakeLzmaCoder<Lzma2Kind>(props, propsSize, std::move(input), size, result);
      }
      auto coder = std::make_unique<CLzma2BlockCoder>(std::move(input), size, static_cast<size_t>(ringSize));
      *result = coder->Start(props[0], threads);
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
