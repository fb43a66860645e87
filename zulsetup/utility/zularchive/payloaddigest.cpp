/*
 * Makes, parses and checks 48-byte digest records for stored payloads. SHA-256 comes from bcrypt
 * functions bound once at run time; HashArchive feeds the payload to them in pieces and leaves the
 * stream at its start. VerifyPayload compares the size and hash against the record in the module's
 * resources, while FindIncompletePayload only compares each record's size with its payload
 * resource. CBackgroundPayloadCheck runs VerifyPayload on a worker thread and returns its verdict
 * and timing after a join.
 */
#include "payloaddigest.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstring>

#include "archivestream.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"

const wchar_t kPayloadDigestType[] = L"_7ZSHA256";

namespace {

const Byte kMagic[4] = {'Z', 'U', 'L', 'D'};
constexpr UInt32 kVersion = 1;
// Magic 4 bytes, version 4, size 8 and the hash 32: 48 bytes.
constexpr size_t kRecordSize = 16 + kSha256Size;
// 1 << 18 is 262144 bytes.
constexpr size_t kHashPiece = 1 << 18;  // bytes handed to the hash at a time
const wchar_t kArchiveType[] = L"_7Z";

// bcrypt is no static import: it is loaded from System32 only, on first use, and stays.
struct CSha256Api {
  decltype(&::BCryptOpenAlgorithmProvider) openProvider = nullptr;
  decltype(&::BCryptCloseAlgorithmProvider) closeProvider = nullptr;
  decltype(&::BCryptCreateHash) createHash = nullptr;
  decltype(&::BCryptHashData) hashData = nullptr;
  decltype(&::BCryptFinishHash) finishHash = nullptr;
  decltype(&::BCryptDestroyHash) destroyHash = nullptr;

  // If the library does not load, every pointer stays null and Complete is false.
  CSha256Api() {
    HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!bcrypt) return;
    Bind(bcrypt, "BCryptOpenAlgorithmProvider", &openProvider);
    Bind(bcrypt, "BCryptCloseAlgorithmProvider", &closeProvider);
    Bind(bcrypt, "BCryptCreateHash", &createHash);
    Bind(bcrypt, "BCryptHashData", &hashData);
    Bind(bcrypt, "BCryptFinishHash", &finishHash);
    Bind(bcrypt, "BCryptDestroyHash", &destroyHash);
  }
  // All six functions are needed, so one missing export disables hashing as a whole.
  bool Complete() const { return openProvider && closeProvider && createHash && hashData && finishHash && destroyHash; }

 private:
  // GetProcAddress gives null for a missing export, which leaves that member null.
  template <typename Function>
  static void Bind(HMODULE module, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

const CSha256Api& Sha256Api() {
  // A function-local static, so it is built once on the first call, and C++ makes that first
  // construction thread-safe for the background check.
  static const CSha256Api api;
  return api;
}

// Little-endian: bytes {0x30, 0, 0, 0} with count 4 give 48.
UInt64 ReadUInt(const Byte* bytes, int count) {
  UInt64 value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Writes the lowest byte first; bits above count * 8 are dropped.
void WriteUInt(Byte* bytes, UInt64 value, int count) {
  for (int i = 0; i < count; ++i, value >>= 8) bytes[i] = static_cast<Byte>(value);
}

std::wstring ResourceNameText(LPCWSTR name) {
  // An integer resource id is shown in decimal, so MAKEINTRESOURCE(101) reads "101".
  if (IS_INTRESOURCE(name)) return std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
  return name;
}

// The resource's bytes, or null; *size set.
const Byte* ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD* size) {
  *size = 0;
  HRSRC info = Sys().findResource(module, name, type);
  HGLOBAL data = info ? Sys().loadResource(module, info) : nullptr;
  const Byte* bytes = data ? static_cast<const Byte*>(Sys().lockResource(data)) : nullptr;
  // The size is set only when the bytes could be locked, so a null result always comes with size
  // 0.
  if (bytes) *size = Sys().sizeofResource(module, info);
  return bytes;
}

// The record of payload `name`: false with *failure set when it cannot be read.
bool LoadDigest(HMODULE module, LPCWSTR name, PayloadDigest* digest, std::wstring* failure) {
  DWORD size = 0;
  const Byte* record = ResourceBytes(module, name, kPayloadDigestType, &size);
  // A missing record comes back null, which ParseDigestRecord rejects, so a missing record and a
  // malformed one get the same message.
  if (ParseDigestRecord(record, size, digest)) return true;
  *failure = L"the digest record of payload " + ResourceNameText(name) + L" is unreadable";
  return false;
}

std::wstring SizeFailure(LPCWSTR name, size_t found, UInt64 expected) {
  return L"payload " + ResourceNameText(name) + L" is " + std::to_wstring(found) + L" bytes, expected " +
         std::to_wstring(expected);
}

// Returning FALSE stops the enumeration at the first bad record and leaves its message in
// *failure; TRUE goes on to the next record.
BOOL CALLBACK CheckRecord(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR context) {
  std::wstring* failure = reinterpret_cast<std::wstring*>(context);
  PayloadDigest digest;
  if (!LoadDigest(module, name, &digest, failure)) return FALSE;
  DWORD size = 0;
  if (!ResourceBytes(module, name, kArchiveType, &size)) {
    *failure = L"payload " + ResourceNameText(name) + L" is missing";
    return FALSE;
  }
  // Only the sizes are compared here; nothing is hashed.
  if (size == digest.size) return TRUE;
  *failure = SizeFailure(name, size, digest.size);
  return FALSE;
}

}  // namespace

bool HashArchive(CStoredPayloadStream& payload, Byte (&sha256)[kSha256Size]) {
  const CSha256Api& api = Sha256Api();
  if (!api.Complete()) return false;
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(api.openProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  // The hash guard is declared later, so it runs first: the hash is destroyed before its provider
  // is closed, on every return.
  ScopeGuard closeProvider([&] { api.closeProvider(provider, 0); });
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(api.createHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) return false;
  ScopeGuard destroyHash([&] { api.destroyHash(hash); });
  Int64 start = 0;
  if (ISeekInStream_Seek(payload.Stream(), &start, SZ_SEEK_SET) != SZ_OK) return false;
  // The buffer is at most kHashPiece bytes and is smaller for a smaller payload; an empty payload
  // gives an empty buffer, skips the loop and hashes no bytes.
  std::vector<Byte> piece(static_cast<size_t>(std::min<UInt64>(payload.Size(), kHashPiece)));
  for (UInt64 left = payload.Size(); left != 0;) {
    size_t count = static_cast<size_t>(std::min<UInt64>(left, piece.size()));
    // A read of 0 bytes while bytes are still owed means the stream ended early.
    if (ISeekInStream_Read(payload.Stream(), piece.data(), &count) != SZ_OK || count == 0) return false;
    // count never exceeds kHashPiece, so it fits a ULONG.
    if (!BCRYPT_SUCCESS(api.hashData(hash, piece.data(), static_cast<ULONG>(count), 0))) return false;
    left -= count;
  }
  // The reader that comes next starts where the archive starts.
  start = 0;
  if (ISeekInStream_Seek(payload.Stream(), &start, SZ_SEEK_SET) != SZ_OK) return false;
  return BCRYPT_SUCCESS(api.finishHash(hash, sha256, kSha256Size, 0));
}

bool HashPayload(const Byte* stored, size_t size, Byte (&sha256)[kSha256Size]) {
  CMemoryPayloadStream payload(stored, size);
  return HashArchive(payload, sha256);
}

std::vector<Byte> MakeDigestRecord(CStoredPayloadStream& payload) {
  std::vector<Byte> record(kRecordSize);
  Byte sha256[kSha256Size];
  // An empty vector tells the caller that hashing failed.
  if (!HashArchive(payload, sha256)) return {};
  memcpy(record.data(), kMagic, sizeof kMagic);
  WriteUInt(&record[4], kVersion, 4);
  WriteUInt(&record[8], payload.Size(), 8);
  memcpy(&record[16], sha256, kSha256Size);
  return record;
}

std::vector<Byte> MakeDigestRecord(const Byte* stored, size_t size) {
  CMemoryPayloadStream payload(stored, size);
  return MakeDigestRecord(payload);
}

bool ParseDigestRecord(const Byte* record, size_t size, PayloadDigest* digest) {
  // Rejects a null record, any length but 48 and a wrong magic; the version must then be exactly
  // 1.
  if (!record || size != kRecordSize || memcmp(record, kMagic, sizeof kMagic) != 0) return false;
  if (ReadUInt(record + 4, 4) != kVersion) return false;
  digest->size = ReadUInt(record + 8, 8);
  memcpy(digest->sha256, record + 16, kSha256Size);
  return true;
}

// High nibble first, so 0xA7 becomes "a7" and 32 bytes become 64 characters.
std::wstring DigestText(const Byte (&sha256)[kSha256Size]) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  for (Byte byte : sha256) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

bool VerifyPayload(HMODULE module, LPCWSTR name, CStoredPayloadStream& payload, std::wstring* failure) {
  if (!HasDigestRecord(module, name)) return true;
  PayloadDigest digest;
  if (!LoadDigest(module, name, &digest, failure)) return false;
  // The size is checked before hashing, so a payload of the wrong size fails without being read.
  if (payload.Size() != digest.size) {
    *failure = SizeFailure(name, static_cast<size_t>(payload.Size()), digest.size);
    return false;
  }
  Byte found[kSha256Size];
  if (!HashArchive(payload, found)) {
    *failure =
        L"payload " + ResourceNameText(name) + L" cannot be hashed (bcrypt SHA-256 unavailable, or a read failed)";
    return false;
  }
  if (memcmp(found, digest.sha256, kSha256Size) == 0) return true;
  *failure = L"payload " + ResourceNameText(name) + L" is damaged: SHA-256 expected " + DigestText(digest.sha256) +
             L", found " + DigestText(found);
  return false;
}

bool FindIncompletePayload(HMODULE module, std::wstring* failure) {
  // Cleared first, because the callback writes a message only when it finds a fault; with no
  // records at all the text stays empty and the result is false.
  failure->clear();
  EnumResourceNamesW(module, kPayloadDigestType, CheckRecord, reinterpret_cast<LONG_PTR>(failure));
  return !failure->empty();
}

bool HasDigestRecord(HMODULE module, LPCWSTR name) {
  return Sys().findResource(module, name, kPayloadDigestType) != nullptr;
}

CBackgroundPayloadCheck::CBackgroundPayloadCheck(HMODULE module, LPCWSTR name, const void* bytes, DWORD size)
    : module_(module), name_(name), input_(module, bytes, size) {}

bool CBackgroundPayloadCheck::Start(std::wstring* failure) {
  // The reader is opened on the calling thread, so a payload that cannot be read is reported
  // before any thread starts.
  if (!input_.Open(failure)) return false;
  if (thread_.Start([this] {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        // matched_, failure_ and seconds_ are written here and read only in Verdict, after the
        // join.
        matched_ = VerifyPayload(module_, name_, input_, &failure_);
        QueryPerformanceCounter(&end);
        // Ticks divided by ticks per second: 30,000,000 ticks at 10,000,000 per second give 3.0.
        seconds_ = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
      }))
    return true;
  *failure = L"no thread for the digest check (error " + std::to_wstring(GetLastError()) + L")";
  return false;
}

bool CBackgroundPayloadCheck::Verdict(std::wstring* failure, double* seconds) {
  // The join makes the thread's results visible; if no thread ever started, it returns at once and
  // the defaults (false, empty, 0) come back.
  thread_.Join();
  *failure = failure_;
  *seconds = seconds_;
  return matched_;
}
