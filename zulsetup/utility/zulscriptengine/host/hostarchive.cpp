// Resources to disk for the scripts: unpacking a 7z archive (a "_7Z" resource of the
// executable or a file) and writing any resource to a file unchanged.
#include "hostarchive.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>

#include "7zFile.h"
#include "utility/zularchive/archivestream.h"
#include "utility/zularchive/extractarchive.h"
#include "utility/zularchive/payloaddigest.h"
#include "hostfunction.h"
#include "scriptcallback.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/syscalls.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

const wchar_t kUnCompress[] = L"Lua_UnCompress7z";
const wchar_t kExtractResource[] = L"Lua_ExtractResource";
const wchar_t kArchiveType[] = L"_7Z";

struct LoadedResource {
  HMODULE module = nullptr;
  HRSRC info = nullptr;
  HGLOBAL data = nullptr;
  bool byNumber = false;
  WORD number = 0;
  std::wstring name;

  LPCWSTR Id() const { return byNumber ? MAKEINTRESOURCEW(number) : name.c_str(); }
};

// Argument `index` names a resource of the executable by number (its low 16 bits) or
// by name (compared without regard to case).
bool LoadExecutableResource(lua_State* L, int index, const wchar_t* type, const wchar_t* function,
                            LoadedResource* resource) {
  resource->module = GetModuleHandleW(nullptr);
  resource->byNumber = lua_isnumber(L, index) != 0;
  if (resource->byNumber) {
    resource->number = static_cast<WORD>(lua_tointeger(L, index));
  } else {
    resource->name = ArgText(L, index);
  }
  resource->info = Sys().findResource(resource->module, resource->Id(), type);
  if (resource->info) resource->data = Sys().loadResource(resource->module, resource->info);
  if (!resource->data) DebugTrace(L"Fun:%s ,LoadResource failed!\r\n", function);
  return resource->data != nullptr;
}

// The resource's bytes in place, as stored.
const Byte* LockedBytes(const LoadedResource& resource, DWORD* size) {
  const Byte* image = static_cast<const Byte*>(Sys().lockResource(resource.data));
  *size = image ? Sys().sizeofResource(resource.module, resource.info) : 0;
  return image;
}

std::wstring ResourceText(const LoadedResource& resource) {
  return resource.byNumber ? std::to_wstring(resource.number) : resource.name;
}

// Inside an install transaction the digest is checked on a thread of its own while the
// files are written; a mismatch then undoes what this unpacking wrote (its part of the
// journal), so that a damaged payload leaves nothing behind whatever the script does
// next. True when the check ran so; false when it could not start.
bool UnpackChecking(const LoadedResource& resource, const Byte* image, DWORD size, CResourceFileStream& input,
                    const std::wstring& target, const UnpackProgress& onProgress,
                    const UnpackFileError& onFileError, SRes* result) {
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  if (!transaction.Active() || !HasDigestRecord(resource.module, resource.Id())) return false;
  CBackgroundPayloadCheck check(resource.module, resource.Id(), image, size);
  std::wstring failure;
  if (!check.Start(&failure)) {
    DebugTrace(L"Fun:%s, Description: payload %s is checked before unpacking: %s.\r\n", kUnCompress,
               ResourceText(resource).c_str(), failure.c_str());
    return false;
  }
  const CInstallTransaction::Savepoint point = transaction.Mark();
  *result = ExtractArchive(input.Stream(), target, onProgress, onFileError);
  double seconds = 0;
  const bool matched = check.Verdict(&failure, &seconds);
  DebugTrace(L"Unpacking: the digest check took %.3f s beside the unpacking.\r\n", seconds);
  if (matched) return true;
  DebugTrace(L"Fun:%s, Description: %s.\r\n", kUnCompress, failure.c_str());
  CInstallTransaction::LogReport(transaction.RollbackTo(point), L"the payload is damaged");
  *result = SZ_ERROR_CRC;
  return true;
}

// The archive is read from the executable's file at the resource's place, in pieces:
// the payload's pages of the image are never touched. Outside a transaction a payload
// with a digest record is checked whole before its first file is written.
SRes UnpackResource(const LoadedResource& resource, const std::wstring& target, const UnpackProgress& onProgress,
                    const UnpackFileError& onFileError) {
  ScopeGuard release([&resource] { FreeResource(resource.data); });
  DWORD size = 0;
  const Byte* image = LockedBytes(resource, &size);
  CResourceFileStream input(resource.module, image, size);
  std::wstring failure;
  if (!input.Open(&failure)) {
    DebugTrace(L"Fun:%s, Description: payload %s cannot be read: %s.\r\n", kUnCompress,
               ResourceText(resource).c_str(), failure.c_str());
    return SZ_ERROR_READ;
  }
  SRes result = SZ_OK;
  if (UnpackChecking(resource, image, size, input, target, onProgress, onFileError, &result)) return result;
  if (!VerifyPayload(resource.module, resource.Id(), input, &failure)) {
    DebugTrace(L"Fun:%s, Description: %s.\r\n", kUnCompress, failure.c_str());
    return SZ_ERROR_CRC;
  }
  return ExtractArchive(input.Stream(), target, onProgress, onFileError);
}

SRes UnpackFile(const std::wstring& archive, const std::wstring& target, const UnpackProgress& onProgress,
                const UnpackFileError& onFileError) {
  CFileInStream input;
  FileInStream_CreateVTable(&input);
  File_Construct(&input.file);
  input.file.handle = CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (input.file.handle == INVALID_HANDLE_VALUE) return SZ_ERROR_READ;
  ScopeGuard close([&input] { File_Close(&input.file); });
  return ExtractArchive(&input.vt, target, onProgress, onFileError);
}

bool WriteAll(HANDLE file, const Byte* bytes, DWORD size) {
  DWORD written = 0;
  return WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// The callbacks come from the top of the stack: with five arguments the fifth, if it is
// a function, and then the fourth; with four arguments the fourth.
void TakeCallbacks(lua_State* L, int count, ScriptCallback* onProgress, ScriptCallback* onFileError) {
  if (count == 5) {
    if (lua_type(L, 5) != LUA_TFUNCTION) return;
    *onFileError = ScriptCallback::FromTop(L);
  }
  if (count >= 4 && lua_type(L, 4) == LUA_TFUNCTION) *onProgress = ScriptCallback::FromTop(L);
}

// Arguments 1 to 3 of a call with two to five arguments.
bool Unpack(lua_State* L, const UnpackProgress& onProgress, const UnpackFileError& onFileError) {
  const std::wstring target = ExpandPathArgument(L, 2);
  if (!PathFileExistsW(target.c_str())) {
    TraceMissingInput(kUnCompress, target);
    return false;
  }
  SRes result = SZ_OK;
  if (lua_type(L, 3) == LUA_TBOOLEAN && lua_toboolean(L, 3)) {
    const std::wstring archive = ExpandPathArgument(L, 1);
    if (!PathFileExistsW(archive.c_str())) {
      TraceMissingInput(kUnCompress, archive);
      return false;
    }
    DebugTrace(L"UnCompress %s to %s .\r\n", archive.c_str(), target.c_str());
    result = UnpackFile(archive, target, onProgress, onFileError);
  } else {
    LoadedResource resource;
    if (!LoadExecutableResource(L, 1, kArchiveType, kUnCompress, &resource)) return false;
    if (!resource.byNumber) DebugTrace(L"UnCompress %s to %s .\r\n", resource.name.c_str(), target.c_str());
    result = UnpackResource(resource, target, onProgress, onFileError);
  }
  if (result != SZ_OK) {
    DebugTrace(L"Fun:%s, Description: UnCompress failed.!\r\n", kUnCompress);
    return false;
  }
  return true;
}

}  // namespace

int Lua_UnCompress7z(lua_State* L) {
  const int count = lua_gettop(L);
  bool unpacked = true;  // a call with too few or too many arguments does nothing
  if (count >= 2 && count <= 5) {
    ScriptCallback onProgress, onFileError;
    ScopeGuard release([&] {
      onProgress.Release();
      onFileError.Release();
    });
    TakeCallbacks(L, count, &onProgress, &onFileError);
    UnpackProgress progress;
    if (onProgress.reference >= 0) progress = [onProgress](const wchar_t* path) { onProgress.Invoke(path); };
    UnpackFileError fileError;
    if (onFileError.reference >= 0)
      fileError = [onFileError](const wchar_t* path, DWORD error) { return onFileError.Invoke(path, error); };
    unpacked = Unpack(L, progress, fileError);
    lua_settop(L, count);
  }
  if (unpacked) DebugTrace(L"UnCompress successful.\r\n");
  lua_pushboolean(L, unpacked);
  return 1;
}

int Lua_ExtractResource(lua_State* L) {
  const std::wstring target = ExpandPathArgument(L, 3);
  const std::wstring type = ArgText(L, 1);
  LoadedResource resource;
  if (!LoadExecutableResource(L, 2, type.c_str(), kExtractResource, &resource)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  if (CInstallTransaction::Instance().BeforeWrite(target))
    file = Sys().createFile(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DebugTrace(L"Fun:%s ,CreateFileW %s failed!\r\n", kExtractResource, target.c_str());
    lua_pushboolean(L, 0);
    return 1;
  }
  ScopeGuard release([&] {
    CloseHandle(file);
    FreeResource(resource.data);
  });
  // The archive type is stored exchanged; what reaches the file is a regular archive.
  DWORD size = 0;
  const Byte* bytes = LockedBytes(resource, &size);
  Byte head[2];
  size_t headSize = type == kArchiveType ? std::min<size_t>(size, sizeof head) : 0;
  CMemoryPayloadStream stored(bytes, size);
  ISeekInStream_Read(stored.Stream(), head, &headSize);
  const bool wrote = WriteAll(file, head, static_cast<DWORD>(headSize)) &&
                     WriteAll(file, bytes + headSize, size - static_cast<DWORD>(headSize));
  if (!wrote) DebugTrace(L"Fun:%s ,WriteFile %s failed!\r\n", kExtractResource, target.c_str());
  lua_pushboolean(L, wrote);
  return 1;
}
