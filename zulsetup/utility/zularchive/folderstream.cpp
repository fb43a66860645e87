/*
 * Builds the decoder chain for one 7z folder and reads it as a stream whose length and CRC are
 * checked. CFolderLayout parses the folder's coder description from the archive database and
 * recognises one of three coder arrangements. It then wires pack-stream readers (CPackInput over
 * the shared input) into main coders, a branch filter or a BCJ2 filter. CFolderStream::Open builds
 * that chain and resets position and CRC state; Read clamps each request to what is left of the
 * folder, and Skip reads through it into a scratch buffer.
 */
#include "folderstream.h"

#include <algorithm>

#include "7zCrc.h"

namespace {

// A folder's coders as the archive describes them, and where their inputs lie. The
// shapes taken are the LZMA SDK's: one coder; a coder and a branch converter; or
// three coders feeding BCJ2.
class CFolderLayout {
 public:
  // Only references `db`, so the database must outlive the layout, which is used for a single
  // Build.
  CFolderLayout(const CSzArEx& db, UInt32 index, ISeekInStreamPtr input) : db_(db), index_(index), input_(input) {}

  // Points props_, unpackSizes_ and packPositions_ at this folder's slices of the database arrays,
  // then tries the three shapes in turn; any other shape leaves *source empty and returns
  // SZ_ERROR_UNSUPPORTED.
  SRes Build(std::unique_ptr<IByteSource>* source) {
    const CSzAr& ar = db_.db;
    const size_t codersOffset = ar.FoCodersOffsets[index_];
    CSzData description = {ar.CodersData + codersOffset, ar.FoCodersOffsets[index_ + 1] - codersOffset};
    const SRes read = SzGetNextFolderItem(&folder_, &description);
    if (read != SZ_OK) return read;
    // The description must be used up exactly and must name the same main unpack stream as the
    // database's index, or the folder counts as broken.
    if (description.Size != 0 || folder_.UnpackStream != ar.FoToMainUnpackSizeIndex[index_]) return SZ_ERROR_FAIL;
    props_ = ar.CodersData + codersOffset;
    unpackSizes_ = ar.CoderUnpackSizes + ar.FoToCoderUnpackSizes[index_];
    packPositions_ = ar.PackPositions + ar.FoStartPackStreamIndex[index_];
    const UInt64 size = SzAr_GetFolderUnpackSize(&ar, index_);

    SRes result = SZ_ERROR_UNSUPPORTED;
    if (IsSingleCoder()) {
      *source = Coder(0, 0, size, &result);
    } else if (IsFilteredCoder()) {
      const CSzCoderInfo& filter = folder_.Coders[1];
      // A branch converter that carries properties is not handled.
      if (filter.PropsSize != 0) return SZ_ERROR_UNSUPPORTED;
      std::unique_ptr<IByteSource> inner = Coder(0, 0, size, &result);
      if (!inner) return result;
      *source = MakeBranchFilter(filter.MethodID, std::move(inner));
      if (!*source) return SZ_ERROR_UNSUPPORTED;
    } else if (IsBcj2()) {
      return BuildBcj2(size, source);
    }
    return *source ? SZ_OK : result;
  }

 private:
  bool IsSingleCoder() const {
    return folder_.NumCoders == 1 && folder_.NumPackStreams == 1 && folder_.PackStreams[0] == 0 &&
           folder_.NumBonds == 0;
  }

  bool IsFilteredCoder() const {
    return folder_.NumCoders == 2 && folder_.Coders[1].NumStreams == 1 && folder_.NumPackStreams == 1 &&
           folder_.PackStreams[0] == 0 && folder_.NumBonds == 1 && folder_.Bonds[0].InIndex == 1 &&
           folder_.Bonds[0].OutIndex == 0;
  }

  // Coders 0 to 2 decode the jump, call and main streams from pack streams 3, 2 and 0;
  // pack stream 1 is the range coder's.
  bool IsBcj2() const {
    const CSzFolder& f = folder_;
    return f.NumCoders == 4 && f.Coders[3].MethodID == kMethodBcj2 && f.Coders[3].NumStreams == 4 &&
           f.NumPackStreams == 4 && f.PackStreams[0] == 2 && f.PackStreams[1] == 6 && f.PackStreams[2] == 1 &&
           f.PackStreams[3] == 0 && f.NumBonds == 3 && f.Bonds[0].InIndex == 5 && f.Bonds[0].OutIndex == 0 &&
           f.Bonds[1].InIndex == 4 && f.Bonds[1].OutIndex == 1 && f.Bonds[2].InIndex == 3 &&
           f.Bonds[2].OutIndex == 2;
  }

  SRes BuildBcj2(UInt64 size, std::unique_ptr<IByteSource>* source) {
    const UInt64 jumpSize = unpackSizes_[0], callSize = unpackSizes_[1], mainSize = unpackSizes_[2];
    // BCJ2's jump and call streams hold 4-byte addresses, so their lengths must be multiples of 4,
    // and the three decoded streams must add up to the folder: jump 8, call 12 and main 100
    // require a folder of 120 bytes.
    if ((jumpSize & 3) != 0 || (callSize & 3) != 0 || mainSize + callSize + jumpSize != size) return SZ_ERROR_DATA;
    std::array<std::unique_ptr<IByteSource>, 4> inputs;
    SRes result = SZ_OK;
    inputs[0] = Coder(2, 0, mainSize, &result);
    // Each coder is built only when the one before it was, so result keeps the first failure.
    if (inputs[0]) inputs[1] = Coder(1, 2, callSize, &result);
    if (inputs[1]) inputs[2] = Coder(0, 3, jumpSize, &result);
    if (inputs[2]) {
      // The range coder's pack stream is copied as it is, for its whole packed length and on one
      // thread.
      std::unique_ptr<CPackInput> rc = Pack(1);
      const UInt64 rcSize = rc->Remaining();
      inputs[3] = MakeMainCoder(kMethodCopy, nullptr, 0, std::move(rc), rcSize, 1, &result);
    }
    if (!inputs[3]) return result;
    *source = MakeBcj2Filter(std::move(inputs), size);
    return SZ_OK;
  }

  std::unique_ptr<CPackInput> Pack(UInt32 packIndex) const {
    const UInt64 offset = packPositions_[packIndex];
    // A pack stream's length is the gap to the next pack position, and its offset in the archive
    // is counted from db_.dataPos.
    return std::make_unique<CPackInput>(input_, db_.dataPos + offset, packPositions_[packIndex + 1] - offset);
  }

  // Only a folder of one packed stream decodes on threads: its decoder is then the one
  // reader of the archive while it runs.
  std::unique_ptr<IByteSource> Coder(UInt32 coderIndex, UInt32 packIndex, UInt64 size, SRes* result) const {
    const CSzCoderInfo& coder = folder_.Coders[coderIndex];
    if (coder.NumStreams != 1) {
      *result = SZ_ERROR_UNSUPPORTED;
      return nullptr;
    }
    // A BCJ2 folder has four pack streams, so each of its coders gets one thread.
    const unsigned threads = folder_.NumPackStreams == 1 ? DecoderThreads() : 1;
    return MakeMainCoder(coder.MethodID, props_ + coder.PropsOffset, coder.PropsSize, Pack(packIndex), size, threads,
                         result);
  }

  const CSzArEx& db_;
  const UInt32 index_;
  const ISeekInStreamPtr input_;
  CSzFolder folder_ = {};
  const Byte* props_ = nullptr;
  const UInt64* unpackSizes_ = nullptr;
  const UInt64* packPositions_ = nullptr;
};

}  // namespace

SRes CFolderStream::Open(const CSzArEx& db, UInt32 folder, ISeekInStreamPtr input) {
  // Cleared first, so a failed Open leaves IsOpen false even for the folder that was open before.
  source_.reset();
  const SRes result = CFolderLayout(db, folder, input).Build(&source_);
  if (result != SZ_OK) {
    source_.reset();
    return result;
  }
  folder_ = folder;
  position_ = 0;
  // Position and CRC state start over for each folder; without a stored CRC, expectedCrc_ stays 0
  // and is never compared.
  size_ = SzAr_GetFolderUnpackSize(&db.db, folder);
  hasCrc_ = SzBitWithVals_Check(&db.db.FolderCRCs, folder);
  expectedCrc_ = hasCrc_ ? db.db.FolderCRCs.Vals[folder] : 0;
  crc_ = CRC_INIT_VAL;
  return SZ_OK;
}

SRes CFolderStream::Read(Byte* dest, size_t* size) {
  *size = static_cast<size_t>(std::min<UInt64>(*size, size_ - position_));
  const size_t wanted = *size;
  const SRes result = source_->Read(dest, size);
  if (result != SZ_OK) return result;
  // The folder's length is known, so a source that gives fewer bytes than asked is treated as
  // broken data.
  if (*size != wanted) return SZ_ERROR_DATA;
  position_ += *size;
  if (hasCrc_) {
    crc_ = CrcUpdate(crc_, dest, *size);
    // The digest is compared once the last byte of the folder has passed through the CRC.
    if (position_ == size_ && CRC_GET_DIGEST(crc_) != expectedCrc_) return SZ_ERROR_CRC;
  }
  return SZ_OK;
}

SRes CFolderStream::Skip(UInt64 count, Byte* scratch, size_t scratchSize) {
  while (count != 0) {
    // Takes at most scratchSize bytes a round; a zero scratchSize, or a folder that ends before
    // count is used up, ends with SZ_ERROR_DATA.
    size_t piece = static_cast<size_t>(std::min<UInt64>(count, scratchSize));
    const SRes result = Read(scratch, &piece);
    if (result != SZ_OK) return result;
    if (piece == 0) return SZ_ERROR_DATA;
    count -= piece;
  }
  return SZ_OK;
}
