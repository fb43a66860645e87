/*
 * Runs CCallWatch's breakpoint cycle in a 32-bit debuggee. OnLoadDll reads the new image's export
 * table from the child's memory and writes an int3 over the first byte of each requested export
 * found there. OnBreakpoint, called from the debug loop, puts the original byte back and rewinds
 * EIP to run it. It then either records the call and arms the return address, or, at a return,
 * re-arms the export's entry. armed_ maps each address holding an int3 to the byte it replaced.
 */
#include "callwatch.h"

namespace zultest {

namespace {

// The one-byte x86 breakpoint instruction.
constexpr BYTE kInt3 = 0xCC;

template <class T>
bool ReadRemote(HANDLE process, ULONG_PTR address, T& value) {
  SIZE_T read = 0;
  return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), &value, sizeof(T), &read) &&
         read == sizeof(T);
}

// The page is made writable for this byte only and its old protection is restored; the instruction
// cache is flushed so that the child executes the new byte.
bool WriteRemoteByte(HANDLE process, ULONG_PTR address, BYTE value) {
  LPVOID at = reinterpret_cast<LPVOID>(address);
  DWORD old = 0;
  if (!VirtualProtectEx(process, at, 1, PAGE_EXECUTE_READWRITE, &old)) return false;
  SIZE_T written = 0;
  const bool ok = WriteProcessMemory(process, at, &value, 1, &written) && written == 1;
  VirtualProtectEx(process, at, 1, old, &old);
  FlushInstructionCache(process, at, 1);
  return ok;
}

std::string ReadRemoteText(HANDLE process, ULONG_PTR address) {
  std::string text;
  // Reads byte by byte up to a zero or 260 bytes; an unreadable byte ends the text early.
  for (char c = 0; text.size() < 260 && ReadRemote(process, address + text.size(), c) && c;) text += c;
  return text;
}

bool SameName(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// The module name of the image's export directory, and its exports by name.
struct RemoteExports {
  std::string module;
  std::map<std::string, ULONG_PTR> addresses;
};

// Only the 32-bit NT header layout is read; any failed read or bad signature gives empty exports,
// which match no watched module.
RemoteExports ReadExports(HANDLE process, ULONG_PTR base) {
  RemoteExports exports;
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS32 nt;
  if (!ReadRemote(process, base, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
      !ReadRemote(process, base + dos.e_lfanew, nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
    return exports;
  const IMAGE_DATA_DIRECTORY where = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  IMAGE_EXPORT_DIRECTORY directory;
  if (!where.VirtualAddress || !ReadRemote(process, base + where.VirtualAddress, directory)) return exports;
  exports.module = ReadRemoteText(process, base + directory.Name);
  for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
    DWORD nameRva = 0, functionRva = 0;
    WORD ordinal = 0;
    // Name i pairs with ordinal i, which indexes the function table: names[2] with ordinal 5 uses
    // functions[5]; an unreadable entry is skipped.
    if (!ReadRemote(process, base + directory.AddressOfNames + i * 4, nameRva) ||
        !ReadRemote(process, base + directory.AddressOfNameOrdinals + i * 2, ordinal) ||
        !ReadRemote(process, base + directory.AddressOfFunctions + ordinal * 4, functionRva))
      continue;
    // A forwarded export points into the directory itself: not code of this image.
    if (functionRva >= where.VirtualAddress && functionRva < where.VirtualAddress + where.Size) continue;
    exports.addresses[ReadRemoteText(process, base + nameRva)] = base + functionRva;
  }
  return exports;
}

}  // namespace

CCallWatch::CCallWatch(HANDLE process, const std::vector<std::string>& functions)
    : process_(process), functions_(functions) {}

// The module part is compared, ignoring case, with the name in the export directory rather than
// the file name; names that are not found and exports that are already armed are skipped without
// notice.
void CCallWatch::OnLoadDll(LPVOID base) {
  if (functions_.empty()) return;
  const RemoteExports exports = ReadExports(process_, reinterpret_cast<ULONG_PTR>(base));
  for (const std::string& function : functions_) {
    const size_t bang = function.find('!');
    if (bang == std::string::npos || !SameName(function.substr(0, bang), exports.module)) continue;
    const auto found = exports.addresses.find(function.substr(bang + 1));
    if (found == exports.addresses.end()) continue;
    // A fresh Breakpoint has entry 0, which marks it as an export's entry breakpoint.
    Breakpoint entry;
    entry.function = function;
    Arm(found->second, entry);
  }
}

bool CCallWatch::Arm(ULONG_PTR address, Breakpoint breakpoint) {
  // The original byte is saved before the int3 replaces it; an address that is already armed is
  // refused, so its saved byte is never overwritten with 0xCC.
  if (armed_.count(address) || !ReadRemote(process_, address, breakpoint.original)) return false;
  if (!WriteRemoteByte(process_, address, kInt3)) return false;
  armed_[address] = breakpoint;
  return true;
}

void CCallWatch::Disarm(ULONG_PTR address, const Breakpoint& breakpoint) {
  WriteRemoteByte(process_, address, breakpoint.original);
}

bool CCallWatch::OnBreakpoint(DWORD threadId, LPVOID exceptionAddress, std::vector<WatchedCall>& calls) {
  // Windows reports the breakpoint instruction's address; accept the one after it too.
  const ULONG_PTR at = reinterpret_cast<ULONG_PTR>(exceptionAddress);
  auto hit = armed_.find(at);
  if (hit == armed_.end()) hit = armed_.find(at - 1);
  if (hit == armed_.end()) return false;
  const ULONG_PTR address = hit->first;
  const Breakpoint breakpoint = hit->second;
  // Removed and restored first, so the original code is back even when the thread cannot be
  // opened, and Arm below may reuse the same address.
  armed_.erase(hit);
  Disarm(address, breakpoint);

  HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, threadId);
  if (!thread) return true;
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  if (GetThreadContext(thread, &context)) {
    // EIP is one past the int3; moving it back runs the restored instruction.
    context.Eip = static_cast<DWORD>(address);  // run the restored instruction
    if (breakpoint.entry) {
      // A return breakpoint means the call is complete, so the export's entry gets its int3 again
      // for the next call.
      Arm(breakpoint.entry, Breakpoint{0, 0, breakpoint.function});
    } else {
      WatchedCall call;
      call.function = breakpoint.function;
      DWORD returnAddress = 0;
      // At the entry, [ESP] holds the return address and the four DWORDs above it hold the first
      // stack arguments; unreadable slots stay 0.
      ReadRemote(process_, context.Esp, returnAddress);
      for (int i = 0; i < 4; ++i) ReadRemote(process_, context.Esp + 4 + i * 4, call.arguments[i]);
      calls.push_back(call);
      // entry points back to the export, so hitting the return puts the entry breakpoint back.
      Arm(returnAddress, Breakpoint{0, address, breakpoint.function});
    }
    // Applies the rewound EIP.
    SetThreadContext(thread, &context);
  }
  CloseHandle(thread);
  return true;
}

}  // namespace zultest
