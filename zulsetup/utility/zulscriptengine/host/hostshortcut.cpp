#include "hostshortcut.h"

#include <windows.h>
#include <intshcut.h>
#include <isguids.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

#include "hostfunction.h"
#include "qvbase/base/syscalls.h"
#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"
#include "utility/zultransaction/installtransaction.h"

namespace {

constexpr DWORD kCreateContext =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
static_assert(kCreateContext == 23, "class context of the shell objects");

using LinkSetter = HRESULT (STDMETHODCALLTYPE IShellLinkW::*)(LPCWSTR);

std::wstring FolderOf(const std::wstring& path) {
  wchar_t folder[MAX_PATH] = {};
  lstrcpynW(folder, path.c_str(), MAX_PATH);
  PathRemoveFileSpecW(folder);
  return folder;
}

// A failed step: its own line, then the three failure tails.
void TraceStepFailure(const wchar_t* format, const std::wstring& text) {
  DebugTrace(format, text.c_str());
  DebugTraceFailure(L"");
}

bool SetLinkText(IShellLinkW* link, LinkSetter setter, const std::wstring& text, const wchar_t* failure) {
  if (SUCCEEDED((link->*setter)(text.c_str()))) return true;
  TraceStepFailure(failure, text);
  return false;
}

// Arguments and description only when the call passed a fourth argument; the working
// folder is the target's own.
bool FillShellLink(lua_State* L, IShellLinkW* link, const std::wstring& target) {
  if (lua_gettop(L) >= 4) {
    if (!lua_isnil(L, 3) &&
        !SetLinkText(link, &IShellLinkW::SetArguments, ArgText(L, 3), L"SetArguments %s failed!\r\n")) {
      return false;
    }
    if (!lua_isnil(L, 4) &&
        !SetLinkText(link, &IShellLinkW::SetDescription, ArgText(L, 4), L"SetDescription %s failed!\r\n")) {
      return false;
    }
  }
  return SetLinkText(link, &IShellLinkW::SetPath, target, L"SetPath %s failed!\r\n") &&
         SetLinkText(link, &IShellLinkW::SetWorkingDirectory, FolderOf(target),
                     L"SetWorkingDirectory %s failed!\r\n");
}

// The shell link to the expanded target; null (traced) on failure.
IUnknown* NewShellLink(lua_State* L) {
  const std::wstring target = ExpandPathArgument(L, 1);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, kCreateContext, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    DebugTraceFailure(L"CoCreateInstance(CLSID_ShellLink) failed!");
    return nullptr;
  }
  ScopeGuard release([link] { link->Release(); });
  if (!FillShellLink(L, link, target)) return nullptr;
  release.Dismiss();
  return link;
}

// The internet shortcut to `url`; null (traced) on failure.
IUnknown* NewInternetShortcut(const std::wstring& url) {
  IUniformResourceLocatorW* locator = nullptr;
  if (FAILED(CoCreateInstance(CLSID_InternetShortcut, nullptr, kCreateContext,
                              IID_IUniformResourceLocatorW, reinterpret_cast<void**>(&locator)))) {
    DebugTraceFailure(L"CoCreateInstance(CLSID_InternetShortcut) failed!");
    return nullptr;
  }
  ScopeGuard release([locator] { locator->Release(); });
  if (FAILED(locator->SetURL(url.c_str(), 0))) {
    TraceStepFailure(L"SetURL %s failed!\r\n", url);
    return nullptr;
  }
  release.Dismiss();
  return locator;
}

// Saves the shell object as `link`, replacing a file of that name. Takes over `shell`.
bool SaveShortcut(IUnknown* shell, const std::wstring& link) {
  IPersistFile* file = nullptr;
  const HRESULT queried = shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  shell->Release();
  if (FAILED(queried)) {
    DebugTraceFailure(L"QueryInterface IID_IPersistFile failed!");
    return false;
  }
  ScopeGuard release([file] { file->Release(); });
  if (FAILED(file->Save(link.c_str(), TRUE))) {
    TraceStepFailure(L"Save %s failed!\r\n", link);
    return false;
  }
  DebugTrace(L"Save Shortcut %s \r\n", link.c_str());
  return true;
}

}  // namespace

int Lua_CreateShortcut(lua_State* L) {
  // Balanced only when this call took COM.
  const HRESULT com = CoInitialize(nullptr);
  ScopeGuard uninitialize([com] {
    if (SUCCEEDED(com)) CoUninitialize();
  });
  const std::wstring target = ArgText(L, 1);
  const std::wstring link = ExpandPathArgument(L, 2);
  const std::wstring folder = FolderOf(link);
  // Inside an install transaction the folders made for it and a shortcut it replaces are
  // journaled first (the replaced one moved aside).
  CInstallTransaction& transaction = CInstallTransaction::Instance();
  if (!folder.empty() && !PathFileExistsW(folder.c_str()) && transaction.BeforeCreateFolders(folder))
    Sys().shCreateDirectory(nullptr, folder.c_str());
  if (!transaction.BeforeWrite(link)) {
    TraceStepFailure(L"Save %s failed!\r\n", link);
    lua_pushboolean(L, false);
    return 1;
  }

  IUnknown* shell = PathIsURLW(target.c_str()) ? NewInternetShortcut(target) : NewShellLink(L);
  lua_pushboolean(L, shell && SaveShortcut(shell, link));
  return 1;
}
