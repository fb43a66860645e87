/*
 * Creates or opens the installer's named single-instance mutex, open to every user, and tells a
 * second installer from the first by whether the mutex already existed.
 */
#include "appinstance.h"

#include <cwchar>

#include "utility/base/debugtrace.h"
#include "utility/base/syscalls.h"

HANDLE CreateAppInstance(const wchar_t* name, int appId) {
  wchar_t objectName[MAX_PATH] = {};
  if (appId != 0)
    _snwprintf(objectName, MAX_PATH - 1, L"%s%d", name, appId);
  else
    _snwprintf(objectName, MAX_PATH - 1, L"%s", name);
  DebugTrace(L" szObjectName = %s ", objectName);

  // A NULL DACL: installers of every user and integrity level see the same mutex.
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, TRUE};

  HANDLE mutex = Sys().createMutex(&attributes, FALSE, objectName);
  // The last error is read straight after the create, before FindWindowW or any other call can
  // overwrite it.
  if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;

  if (HWND dialog = FindWindowW(L"CDlgInstall", nullptr)) SwitchToThisWindow(dialog, TRUE);
  return mutex;
}
