// func_helper.dll, the product's function library that the install script calls through
// GLibTab. Every export uses the standard calling convention and takes UTF-16 paths.
//
// Only the libraries Windows protects (KnownDLLs) are imported; crypt32 is loaded from
// System32 when a certificate is imported.
#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "qvbase/base/scopeguard.h"

#define FUNC_HELPER_API extern "C" __declspec(dllexport)

namespace {

bool ReadWholeFile(const wchar_t* path, std::vector<BYTE>& data) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ScopeGuard close([file] { CloseHandle(file); });
  const DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE || size == 0 || size > (1u << 20)) return false;
  data.resize(size);
  DWORD read = 0;
  return ReadFile(file, data.data(), size, &read, nullptr) && read == size;
}

// The CryptoAPI calls, taken from crypt32 in System32.
struct CryptoApi {
  decltype(&::CryptStringToBinaryA) stringToBinary;
  decltype(&::CertCreateCertificateContext) createContext;
  decltype(&::CertFreeCertificateContext) freeContext;
  decltype(&::CertOpenStore) openStore;
  decltype(&::CertAddCertificateContextToStore) addToStore;
  decltype(&::CertFindCertificateInStore) findInStore;
  decltype(&::CertDeleteCertificateFromStore) deleteFromStore;
  decltype(&::CertCloseStore) closeStore;
};

template <typename T>
bool Resolve(HMODULE module, const char* name, T& function) {
  function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

bool ResolveCrypto(HMODULE crypt32, CryptoApi& api) {
  return Resolve(crypt32, "CryptStringToBinaryA", api.stringToBinary) &&
         Resolve(crypt32, "CertCreateCertificateContext", api.createContext) &&
         Resolve(crypt32, "CertFreeCertificateContext", api.freeContext) &&
         Resolve(crypt32, "CertOpenStore", api.openStore) &&
         Resolve(crypt32, "CertAddCertificateContextToStore", api.addToStore) &&
         Resolve(crypt32, "CertFindCertificateInStore", api.findInStore) &&
         Resolve(crypt32, "CertDeleteCertificateFromStore", api.deleteFromStore) &&
         Resolve(crypt32, "CertCloseStore", api.closeStore);
}

// The certificate's DER bytes from a PEM ("-----BEGIN CERTIFICATE-----") or DER file.
bool CertificateBytes(const CryptoApi& api, const std::vector<BYTE>& file, std::vector<BYTE>& der) {
  const std::string text(file.begin(), file.end());
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    der = file;
    return true;
  }
  DWORD size = 0;
  if (!api.stringToBinary(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                          &size, nullptr, nullptr))
    return false;
  der.resize(size);
  return api.stringToBinary(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr) != FALSE;
}

}  // namespace

// True on Windows 7 (NT 6.1), from the version numbers that ntdll reports whatever the
// program's compatibility declarations.
FUNC_HELPER_API BOOL WINAPI IsOSWin7() {
  using GetNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  auto getNumbers = reinterpret_cast<GetNumbers>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers")));
  if (!getNumbers) return FALSE;
  DWORD major = 0, minor = 0, build = 0;
  getNumbers(&major, &minor, &build);
  return major == 6 && minor == 1;
}

namespace {

// The certificate of a file (PEM or DER) and the current user's "TrustedPeople" store,
// open for one call through `provider`: the system store (what an import goes through),
// or its registry part, where the user's own certificates live (a removal through the
// system store is not kept by every implementation: Wine forgets it when the store closes).
class CTrustedPeople {
 public:
  CTrustedPeople(const wchar_t* path, LPCSTR provider) {
    std::vector<BYTE> file;
    if (!path || !ReadWholeFile(path, file)) return;
    crypt32_ = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    std::vector<BYTE> der;
    if (!crypt32_ || !ResolveCrypto(crypt32_, api_) || !CertificateBytes(api_, file, der)) return;
    certificate_ =
        api_.createContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (certificate_)
      store_ = api_.openStore(provider, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"TrustedPeople");
  }
  ~CTrustedPeople() {
    if (store_) api_.closeStore(store_, 0);
    if (certificate_) api_.freeContext(certificate_);
    if (crypt32_) FreeLibrary(crypt32_);
  }
  CTrustedPeople(const CTrustedPeople&) = delete;
  CTrustedPeople& operator=(const CTrustedPeople&) = delete;

  bool Ready() const { return store_ != nullptr; }
  bool Add() { return Ready() && api_.addToStore(store_, certificate_, CERT_STORE_ADD_REPLACE_EXISTING, nullptr); }
  // The store's copy of the certificate (to be freed, or given to deleteFromStore), or null.
  PCCERT_CONTEXT Find() const {
    return Ready() ? api_.findInStore(store_, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                      certificate_, nullptr)
                   : nullptr;
  }
  bool Contains() const {
    PCCERT_CONTEXT found = Find();
    if (found) api_.freeContext(found);
    return found != nullptr;
  }
  // True when the certificate is no longer in the store (also when it never was).
  bool Remove() {
    if (!Ready()) return false;
    PCCERT_CONTEXT found = Find();
    return !found || api_.deleteFromStore(found);
  }

 private:
  HMODULE crypt32_ = nullptr;
  CryptoApi api_ = {};
  PCCERT_CONTEXT certificate_ = nullptr;
  HCERTSTORE store_ = nullptr;
};

}  // namespace

// Adds the certificate in `path` (PEM or DER) to the current user's "TrustedPeople"
// store: the client's local HTTPS endpoint is then trusted for this user only, and the
// certificate cannot vouch for any other (it is not made a root authority, which would
// also ask the user).
FUNC_HELPER_API BOOL WINAPI ImportCertificate(const wchar_t* path) {
  return CTrustedPeople(path, CERT_STORE_PROV_SYSTEM_W).Add();
}

// Whether the certificate in `path` is in the current user's "TrustedPeople" store already
// (an earlier installation imported it): only a certificate this install adds is its to undo.
FUNC_HELPER_API BOOL WINAPI CertificateInStore(const wchar_t* path) {
  return CTrustedPeople(path, CERT_STORE_PROV_SYSTEM_REGISTRY_W).Contains();
}

// rundll32 entry: `rundll32 func_helper.dll,RemoveCertificate <path>` takes the certificate
// in <path> out of the current user's "TrustedPeople" store again: the install script's
// undo step for its import. The process ends with 0 when the certificate is not (or no
// longer) there, 1 otherwise, so that the rollback can tell.
FUNC_HELPER_API void WINAPI RemoveCertificateW(HWND, HINSTANCE, wchar_t* commandLine, int) {
  std::wstring path = commandLine ? commandLine : L"";
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
  bool removed = false;
  {
    // The store is closed (its removal written) before the process ends.
    CTrustedPeople store(path.c_str(), CERT_STORE_PROV_SYSTEM_REGISTRY_W);
    removed = store.Remove();
  }
  ExitProcess(removed ? 0 : 1);
}

// Gives the local Users group modify rights on `folder`, inherited by everything below
// it, so that every account of the machine can update the client's files.
FUNC_HELPER_API BOOL WINAPI AllowAccountPrivilege(const wchar_t* folder) {
  if (!folder) return FALSE;
  PACL oldAcl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldAcl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return FALSE;
  ScopeGuard freeDescriptor([descriptor] { LocalFree(descriptor); });
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0,
                                0, &users))
    return FALSE;
  ScopeGuard freeSid([users] { FreeSid(users); });
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(users);
  PACL newAcl = nullptr;
  if (SetEntriesInAclW(1, &access, oldAcl, &newAcl) != ERROR_SUCCESS) return FALSE;
  ScopeGuard freeAcl([newAcl] { LocalFree(newAcl); });
  std::wstring path = folder;
  return SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, newAcl,
                               nullptr) == ERROR_SUCCESS;
}

// Creates "<the user's desktop>\<name>.lnk" for `target`, working in the target's folder.
// The window class is the client's; the shortcut itself needs only the target.
FUNC_HELPER_API void WINAPI CreateDesktopShortcut(const wchar_t* target, const wchar_t* /*windowClass*/,
                                                  const wchar_t* name) {
  if (!target || !name) return;
  wchar_t desktop[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop))) return;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ScopeGuard uninit([init] {
    if (SUCCEEDED(init)) CoUninitialize();
  });
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return;
  ScopeGuard releaseLink([link] { link->Release(); });
  std::wstring folder = target;
  folder = folder.substr(0, folder.rfind(L'\\'));
  link->SetPath(target);
  link->SetWorkingDirectory(folder.c_str());
  link->SetDescription(name);
  IPersistFile* file = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) return;
  ScopeGuard releaseFile([file] { file->Release(); });
  const std::wstring path = std::wstring(desktop) + L"\\" + name + L".lnk";
  file->Save(path.c_str(), TRUE);
}
