// The digest record that the packer stores next to each "_7Z" payload, and the checks
// the engine makes with it: the payload is all there (cheap, at start-up) and its
// SHA-256 is the recorded one (before anything of it is written).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "7zTypes.h"
#include "archivestream.h"
#include "workerthread.h"

// The record is resource "_7ZSHA256" of the payload's own name, 48 bytes, little-endian:
// "ZULD", version 1 (UInt32), the archive's size (UInt64), the archive's SHA-256 (32
// bytes). The archive is the 7z archive given to the packer, leading bytes not exchanged.
extern const wchar_t kPayloadDigestType[];
constexpr size_t kSha256Size = 32;

struct PayloadDigest {
  UInt64 size = 0;
  Byte sha256[kSha256Size] = {};
};

// The SHA-256 of the archive that a stored payload stands for, read through the stream
// in pieces from its start, where the stream is left. False when the system's hash is
// not available or a read fails.
bool HashArchive(CStoredPayloadStream& payload, Byte (&sha256)[kSha256Size]);
// The same for a stored payload in memory.
bool HashPayload(const Byte* stored, size_t size, Byte (&sha256)[kSha256Size]);

// The record of a stored payload; empty when it cannot be hashed.
std::vector<Byte> MakeDigestRecord(CStoredPayloadStream& payload);
std::vector<Byte> MakeDigestRecord(const Byte* stored, size_t size);

// False when `record` is not a record of this format.
bool ParseDigestRecord(const Byte* record, size_t size, PayloadDigest* digest);

// Lower-case hexadecimal.
std::wstring DigestText(const Byte (&sha256)[kSha256Size]);

// Checks a payload of `module` against its record there (same name, type above). True
// when it matches or has no record; else false with what is wrong in *failure.
bool VerifyPayload(HMODULE module, LPCWSTR name, CStoredPayloadStream& payload, std::wstring* failure);

// True when some record of `module` has no payload or one of another size; *failure
// then says which.
bool FindIncompletePayload(HMODULE module, std::wstring* failure);

// True when payload `name` of `module` has a digest record.
bool HasDigestRecord(HMODULE module, LPCWSTR name);

// VerifyPayload on a thread of its own, over a reader of its own, while the payload is
// unpacked: the check costs no time of its own before the first file.
class CBackgroundPayloadCheck {
 public:
  // `bytes` and `size` as CResourceFileStream takes them; `name` must outlive the check.
  CBackgroundPayloadCheck(HMODULE module, LPCWSTR name, const void* bytes, DWORD size);
  ~CBackgroundPayloadCheck() { thread_.Join(); }
  CBackgroundPayloadCheck(const CBackgroundPayloadCheck&) = delete;
  CBackgroundPayloadCheck& operator=(const CBackgroundPayloadCheck&) = delete;

  // False, with the reason in *failure, when the payload cannot be read or no thread
  // starts: the caller then checks on its own thread.
  bool Start(std::wstring* failure);
  // Waits for the verdict: VerifyPayload's, and its seconds in *seconds.
  bool Verdict(std::wstring* failure, double* seconds);

 private:
  HMODULE module_;
  LPCWSTR name_;
  CResourceFileStream input_;
  CWorkerThread thread_;
  bool matched_ = false;
  std::wstring failure_;
  double seconds_ = 0;
};
