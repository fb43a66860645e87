/*
 * Clears both outputs, then runs each step only if the previous one succeeded; the first failure
 * picks the ResourceFailure. A zero-size resource keeps its locked address and reports kEmpty.
 */
#include "resourcebytes.h"

#include "syscalls.h"

ResourceFailure LoadResourceBytes(HMODULE module, const wchar_t* name, const wchar_t* type, const BYTE** data,
                                  DWORD* size) {
  *data = nullptr;
  *size = 0;
  HRSRC resource = Sys().findResource(module, name, type);
  HGLOBAL loaded = resource ? Sys().loadResource(module, resource) : nullptr;
  if (!loaded) return ResourceFailure::kNotLoaded;
  *data = static_cast<const BYTE*>(Sys().lockResource(loaded));
  if (!*data) return ResourceFailure::kNotLocked;
  *size = Sys().sizeofResource(module, resource);
  return *size == 0 ? ResourceFailure::kEmpty : ResourceFailure::kNone;
}
