/*
 * Writes resources into a copy of an unsigned engine executable through the Win32 resource update
 * functions, then adds the payloads. PackInstaller rejects a signed engine, and PrepareResources
 * turns each "_7Z" resource into a single zero byte while recording its payload and a digest
 * resource for it. It copies the engine to the output, reads the existing icon groups for ICON
 * resources, writes every resource in one update and commits it. AppendPayloads then puts the
 * payloads into the finished file. ReadWholeFile and MakeFolderOf are general helpers also used by
 * the product build and check.
 */
#include "resourcepack.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <utility>

#include "utility/zularchive/payloaddigest.h"
#include "iconpack.h"
#include "payloadappend.h"

namespace {

// Resource compilers store names in upper case and FindResource looks them up so;
// digits alone name a numbered resource.
std::wstring ResourceKey(std::wstring text) {
  if (text == L"RCDATA") return L"#10";
  const bool numeric = !text.empty() && std::all_of(text.begin(), text.end(), iswdigit);
  if (numeric) return L"#" + text;
  std::transform(text.begin(), text.end(), text.begin(), towupper);
  return text;
}

LPCWSTR AsResourceId(const std::wstring& key) {
  // "#N" becomes integer id N; any other key is passed as a pointer into key's own buffer, so key
  // must outlive the call using it.
  if (!key.empty() && key[0] == L'#') return MAKEINTRESOURCEW(_wtoi(key.c_str() + 1));
  return key.c_str();
}

std::wstring LastErrorText(const std::wstring& what) {
  return what + L" failed with error " + std::to_wstring(GetLastError());
}

// A resource written into a signed file would break its signature.
bool HasSecurityDirectory(const std::vector<char>& image) {
  // Any image too short or of the wrong form counts as unsigned.
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  if (image.size() < sizeof *dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const size_t headers = static_cast<size_t>(dos->e_lfanew);
  // Room for the larger 64-bit headers is required even for a 32-bit image. A negative e_lfanew
  // becomes a huge size_t and fails the first test.
  if (headers > image.size() || image.size() - headers < sizeof(IMAGE_NT_HEADERS64)) return false;
  const auto nt32 = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + headers);
  const auto nt64 = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + headers);
  // The signature and the optional header's Magic sit at the same offsets in both layouts, so the
  // 32-bit view can read them before the layout is chosen.
  if (nt32->Signature != IMAGE_NT_SIGNATURE) return false;
  const IMAGE_DATA_DIRECTORY& security =
      nt32->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
          ? nt64->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY]
          : nt32->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  return security.VirtualAddress != 0 && security.Size != 0;
}

// Each "_7Z" resource gets its digest record beside it and a one-byte stand-in, which
// AppendPayloads replaces with the payload once the other resources are written.
std::wstring PrepareResources(std::vector<PackedResource>& resources,
                              std::vector<std::unique_ptr<CPackedPayload>>& payloads,
                              std::vector<AppendedPayload>& appended) {
  std::vector<PackedResource> digests;
  for (PackedResource& resource : resources) {
    if (ResourceKey(resource.type) != L"_7Z") continue;
    std::wstring error;
    // A payload given as a file is loaded from its path; otherwise its bytes are moved out of
    // data.
    std::unique_ptr<CPackedPayload> payload = resource.file.empty()
                                                  ? CPackedPayload::FromMemory(std::move(resource.data))
                                                  : CPackedPayload::FromFile(resource.file, &error);
    if (!payload) return error;
    const std::vector<Byte> record = MakeDigestRecord(*payload);
    if (record.empty()) return L"hashing payload " + resource.name + L" failed (bcrypt SHA-256)";
    // The digest resource takes the payload's name under kPayloadDigestType. Digests are gathered
    // apart and added after the loop because growing resources while iterating over it would
    // invalidate the reference.
    digests.push_back({kPayloadDigestType, resource.name, std::vector<char>(record.begin(), record.end())});
    resource.data.assign(1, '\0');
    // The appended entry uses normalised type and name and points to a payload owned by payloads,
    // which must outlive AppendPayloads.
    appended.push_back({ResourceKey(resource.type), ResourceKey(resource.name), payload.get()});
    payloads.push_back(std::move(payload));
  }
  resources.insert(resources.end(), digests.begin(), digests.end());
  return std::wstring();
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::vector<char>& data) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  // Files of 0x7fffffff bytes or more are refused so the size fits the DWORD ReadFile takes.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x7fffffff;
  if (ok) {
    data.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file succeeds without calling ReadFile; otherwise every byte must arrive.
    ok = data.empty() || (ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr) &&
                          read == data.size());
  }
  CloseHandle(file);
  return ok;
}

bool MakeFolderOf(const std::wstring& file) {
  const size_t slash = file.find_last_of(L"\\/");
  // A name without a folder, or one whose only backslash leads it, needs nothing made.
  if (slash == std::wstring::npos || slash == 0) return true;
  const std::wstring folder = file.substr(0, slash);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    // A file standing where the folder should be fails with ERROR_DIRECTORY set, so callers that
    // print GetLastError show a meaningful code.
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if (folder.size() == 2 && folder[1] == L':') return false;  // a drive that is not there
  // Parents are made first, recursively: for "D:\out\a\setup.exe" with only D:\out present, this
  // makes D:\out\a. ERROR_ALREADY_EXISTS is accepted in case the folder appears meanwhile.
  return MakeFolderOf(folder) && (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

std::wstring PackInstaller(const std::wstring& engine, const std::wstring& output,
                           std::vector<PackedResource> resources) {
  std::vector<char> image;
  if (!ReadWholeFile(engine, image)) return LastErrorText(L"reading the engine " + engine);
  // Checked before anything is written, so a signed engine leaves no output behind.
  if (HasSecurityDirectory(image))
    return engine + L" is signed; writing resources into it would break its signature. Pack from the unsigned "
                    L"engine and sign the packed installer last.";
  std::vector<std::unique_ptr<CPackedPayload>> payloads;
  std::vector<AppendedPayload> appended;
  // Payloads are loaded and hashed before the engine is copied, so a payload error also leaves no
  // output.
  std::wstring error = PrepareResources(resources, payloads, appended);
  if (!error.empty()) return error;
  if (!MakeFolderOf(output)) return LastErrorText(L"making the folder of " + output);
  // FALSE lets the copy overwrite an existing output.
  if (!CopyFileW(engine.c_str(), output.c_str(), FALSE))
    return LastErrorText(L"copying the engine " + engine + L" to " + output);
  // Clears attributes copied from the engine, such as read-only, so the resource update can write
  // the file.
  SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
  // An ICON is an .ico file: its images replace the engine's icon group of that name,
  // so what the engine holds is read before the update begins.
  std::vector<std::vector<IconImage>> iconImages(resources.size());
  std::vector<ExistingIcons> existingIcons(resources.size());
  for (size_t i = 0; i < resources.size(); ++i) {
    if (ResourceKey(resources[i].type) != L"ICON") continue;
    if (!ParseIconFile(resources[i].data, iconImages[i])) return L"not an icon file: ICON " + resources[i].name;
    const std::wstring name = ResourceKey(resources[i].name);
    existingIcons[i] = ReadExistingIcons(output, AsResourceId(name));
  }
  // FALSE keeps the engine's own resources and changes only those named here.
  HANDLE update = BeginUpdateResourceW(output.c_str(), FALSE);
  if (!update) return LastErrorText(L"BeginUpdateResourceW on " + output);
  for (size_t i = 0; i < resources.size(); ++i) {
    PackedResource& resource = resources[i];
    const std::wstring type = ResourceKey(resource.type);
    const std::wstring name = ResourceKey(resource.name);
    if (type == L"ICON") {
      const std::wstring error = UpdateIconGroup(update, AsResourceId(name), existingIcons[i], iconImages[i]);
      if (!error.empty()) {
        // TRUE discards every change of this update, so a failed write leaves the output as the
        // copied engine.
        EndUpdateResourceW(update, TRUE);
        return error;
      }
      continue;
    }
    void* bytes = resource.data.data();
    // Written as language-neutral; an existing resource of the same type, name and language is
    // replaced.
    if (!UpdateResourceW(update, AsResourceId(type), AsResourceId(name), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                         bytes, static_cast<DWORD>(resource.data.size()))) {
      error = LastErrorText(L"UpdateResourceW of " + resource.type + L" " + resource.name + L" in " + output);
      EndUpdateResourceW(update, TRUE);
      return error;
    }
  }
  if (!EndUpdateResourceW(update, FALSE)) return LastErrorText(L"EndUpdateResourceW on " + output);
  // Payloads are added only after the update is committed, into the final file, and their result
  // becomes PackInstaller's.
  return AppendPayloads(output, appended);
}
