/*
 * Supplies the installer tests with ways to read and clean the product's registry keys, menu
 * folders, desktop shortcut and test certificate, and to snapshot them for comparison. CProductRun
 * wraps a whole test. Its constructor removes every product trace and points RYSTAT_RECORD at a
 * file in its folder, so processes started afterwards inherit that path. Run copies an installer
 * under a chosen file name and runs it with tracing. The Expect helpers then check files, registry
 * values and a real program start. The destructor clears the variable and cleans the machine
 * again.
 */
#include "productsupport.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "qvbase/base/scopeguard.h"

namespace product {

const wchar_t kRegKey[] = L"SOFTWARE\\Orvanta";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads in two calls: the first only asks for the size, the second fills the buffer. If the first
// call fails, the value is returned before found is set. RRF_NOEXPAND keeps REG_EXPAND_SZ text
// unexpanded.
RegValue ReadValue(HKEY root, const std::wstring& subkey, const std::wstring& name) {
  RegValue value;
  DWORD size = 0;
  if (RegGetValueW(root, subkey.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &value.type, nullptr, &size) !=
      ERROR_SUCCESS)
    return value;
  value.data.resize(size);
  value.found = RegGetValueW(root, subkey.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                             value.data.data(), &size) == ERROR_SUCCESS;
  // The second call reports the bytes it actually wrote, which may be fewer than the first size.
  value.data.resize(size);
  return value;
}

std::wstring ValueText(const RegValue& value) {
  if (!value.found) return L"<missing>";
  // REG_SZ data is UTF-16 with a closing null. For "ab", 6 bytes become 6/2-1 = 2 characters.
  if (value.type == REG_SZ && value.data.size() >= 2)
    return std::wstring(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / 2 - 1);
  if (value.type == REG_DWORD && value.data.size() == 4) return std::to_wstring(*reinterpret_cast<const DWORD*>(value.data.data()));
  // Any other type is described rather than shown. A 12-byte REG_BINARY gives "<type 3, 12
  // bytes>".
  return L"<type " + std::to_wstring(value.type) + L", " + std::to_wstring(value.data.size()) + L" bytes>";
}

std::wstring ShellFolder(int csidl) {
  // The zeroed buffer yields an empty path if the call writes nothing.
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

HWND WaitForClientWindow(DWORD timeoutMs) {
  // Looks before checking the limit, so even a zero timeout gets one look. 30000 ms allows up to
  // 301 looks, 100 ms apart.
  for (DWORD waited = 0;; waited += 100) {
    if (HWND window = FindWindowW(L"OrvantaWnd", nullptr)) return window;
    if (waited >= timeoutMs) return nullptr;
    Sleep(100);
  }
}

// Folders count as existing too, because any attributes do.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> FileLines(const std::wstring& path) {
  std::istringstream text(zultest::ReadSharedFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    // Strips the CR of CRLF endings so lines compare alike whatever the file's line ends. A final
    // line without a newline is still kept.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines)
    if (line.compare(0, start.size(), start) == 0) return true;
  return false;
}

std::wstring ToWide(const std::string& utf8) {
  // UTF-8 never yields more UTF-16 units than bytes, so the input length is always room enough. A
  // failed conversion returns 0 and an empty string.
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                                  static_cast<int>(wide.size())));
  return wide;
}

std::string ToUtf8(const std::wstring& text) {
  // Each UTF-16 unit needs at most 3 UTF-8 bytes (a surrogate pair takes 4 for 2 units), so three
  // times the length always fits.
  std::string utf8(text.size() * 3, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0],
                                  static_cast<int>(utf8.size()), nullptr, nullptr));
  return utf8;
}

void EndRunningClients() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // Names are matched case-insensitively, and only the client and host executables are ended.
    if (_wcsicmp(entry.szExeFile, L"Orvanta.exe") != 0 && _wcsicmp(entry.szExeFile, L"Orvanta-host.exe") != 0)
      continue;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!process) continue;
    TerminateProcess(process, 0);
    // Waits up to 5 s for each process to end, so its files and window are gone before the caller
    // goes on. Processes that cannot be opened are skipped.
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

void RemoveFolder(const std::wstring& path) {
  // pFrom must end in two nulls. The appended one plus the string's own terminator give them.
  std::wstring from = path + L'\0';
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  // FOF_NO_UI suppresses confirmations. The result is ignored, so a missing folder is harmless.
  operation.fFlags = FOF_NO_UI;
  SHFileOperationW(&operation);
}

namespace {

// Calls `act` with the store's next copy of the product's certificate until there is none
// or `act` returns false; `act` owns the context it is given. The registry part of the
// user's store: Wine does not keep a removal made through the system store.
template <typename Act>
void ForImportedCertificates(Act act) {
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"TrustedPeople");
  if (!store) return;
  // Each search starts from the store's beginning, so the loop only advances because each match is
  // deleted. A failed deletion stops the loop instead of finding the same copy forever.
  while (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR,
                                                           L"Orvanta Test Publisher", nullptr))
    if (!act(found)) break;
  CertCloseStore(store, 0);
}

void RemoveImportedCertificate() {
  ForImportedCertificates([](PCCERT_CONTEXT found) { return CertDeleteCertificateFromStore(found) != FALSE; });
}

}  // namespace

// Stops at the first match. That context is freed, not deleted, so the certificate stays.
bool HasImportedCertificate() {
  bool found = false;
  ForImportedCertificates([&found](PCCERT_CONTEXT certificate) {
    found = true;
    CertFreeCertificateContext(certificate);
    return false;
  });
  return found;
}

// Flattens everything into one map whose key prefixes keep the folder, the HKCU and HKLM keys and
// the menus apart. The explicit "target" entry records presence even when the folder snapshot has
// no entries.
zultest::FolderSnapshot ProductState(const std::wstring& targetParent) {
  zultest::FolderSnapshot state;
  const auto add = [&state](const std::wstring& prefix, const zultest::FolderSnapshot& part) {
    for (const auto& entry : part) state[prefix + entry.first] = entry.second;
  };
  state[L"target"] = FileExists(targetParent) ? "present" : "absent";
  add(L"target\\", zultest::SnapshotFolder(targetParent));
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring name = root == HKEY_CURRENT_USER ? L"HKCU\\" : L"HKLM\\";
    add(name + kRegKey + L"\\", zultest::SnapshotRegistry(root, kRegKey));
    add(name + kUninstallKey + L"\\", zultest::SnapshotRegistry(root, kUninstallKey));
  }
  add(L"run\\", zultest::SnapshotRegistry(HKEY_CURRENT_USER, kRunKey));
  add(L"common programs\\", zultest::SnapshotFolder(ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Orvanta"));
  add(L"programs\\", zultest::SnapshotFolder(ShellFolder(CSIDL_PROGRAMS) + L"\\Orvanta"));
  state[L"desktop shortcut"] = FileExists(ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Orvanta.lnk") ? "present" : "absent";
  state[L"certificate"] = HasImportedCertificate() ? "imported" : "absent";
  return state;
}

namespace {

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  // The size check keeps the subtraction from wrapping when end is longer than text.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Unlike ProductState, both product keys of a root share the bare root prefix. From the Run key,
// only the Orvanta value is taken, not the whole key. The whole desktop folder is included.
zultest::FolderSnapshot InstalledProductState(const std::wstring& installFolder) {
  zultest::FolderSnapshot state;
  const auto add = [&state](const std::wstring& prefix, const zultest::FolderSnapshot& part) {
    for (const auto& entry : part) state[prefix + entry.first] = entry.second;
  };
  add(L"folder\\", zultest::SnapshotFolder(installFolder));
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring name = root == HKEY_CURRENT_USER ? L"HKCU\\" : L"HKLM\\";
    add(name, zultest::SnapshotRegistry(root, kRegKey));
    add(name, zultest::SnapshotRegistry(root, kUninstallKey));
  }
  const RegValue run = ReadValue(HKEY_CURRENT_USER, kRunKey, L"Orvanta");
  state[L"Run value"] = ToUtf8(run.found ? ValueText(run) : L"absent");
  add(L"all users' menu\\", zultest::SnapshotFolder(ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Orvanta"));
  add(L"user's menu\\", zultest::SnapshotFolder(ShellFolder(CSIDL_PROGRAMS) + L"\\Orvanta"));
  // Wine's menu builder writes a Linux twin of each desktop shortcut ("*.desktop") when
  // it sees one made, at a time of its own; Windows has none.
  for (const auto& entry : zultest::SnapshotFolder(ShellFolder(CSIDL_DESKTOPDIRECTORY)))
    if (!EndsWith(entry.first, L".desktop")) state[L"desktop\\" + entry.first] = entry.second;
  return state;
}

void ExpectProgramStarts(const std::wstring& installFolder) {
  // Counts start records before launching, so exactly one new line proves the program started
  // once.
  const size_t starts = FileLines(installFolder + L"\\launch-record.txt").size();
  std::wstring commandLine = L"\"" + installFolder + L"\\Orvanta.exe\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // ASSERT_TRUE returns from this function on failure, and GetLastError is streamed into the
  // message.
  ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, installFolder.c_str(),
                             &startup, &process))
      << GetLastError();
  CloseHandle(process.hThread);
  // The guard closes the process handle on every exit from here on.
  ScopeGuard close([&process] { CloseHandle(process.hProcess); });
  EXPECT_NE(WaitForClientWindow(30000), nullptr);
  // WAIT_TIMEOUT on a zero wait means the process has not exited.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program still runs";
  EXPECT_EQ(FileLines(installFolder + L"\\launch-record.txt").size(), starts + 1);
  EndRunningClients();
}

void ExpectFilesOf(const std::wstring& installFolder, const std::wstring& payload) {
  // Each installed file must equal its payload copy in content, and the name is streamed to tell
  // failures apart.
  for (const wchar_t* name : {L"Orvanta.exe", L"Orvanta-host.exe", L"Uninstall.exe", L"func_helper.dll", L"rystat.dll"})
    EXPECT_EQ(zultest::ReadFileText(installFolder + L"\\" + name), zultest::ReadFileText(payload + L"\\" + name))
        << ToUtf8(name);
}

void ExpectFurtherRunInstalls(CProductRun& run, const std::wstring& installFolder, const std::wstring& payload,
                              const wchar_t* version) {
  // Runs the installer again silently under its usual name to check that a repeat install still
  // works.
  const zultest::TracedRun further = run.Run(L"OrvantaSetup.exe", L"/s");
  ASSERT_FALSE(further.timedOut);
  EXPECT_EQ(further.exitCode, 0u);
  EXPECT_TRUE(std::any_of(further.traceLines.begin(), further.traceLines.end(), [](const std::string& line) {
    return line.find("Install transaction: committed.") != std::string::npos;
  }));
  // Ends clients the install may have started, before the program-start check launches one itself.
  EndRunningClients();
  ExpectFilesOf(installFolder, payload);
  EXPECT_EQ(ValueText(ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion")), version);
  ExpectProgramStarts(installFolder);
}

void RemoveProductTraces() {
  // Ends clients first so their files and keys are not held while being removed.
  EndRunningClients();
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    RegDeleteTreeW(root, kRegKey);
    RegDeleteTreeW(root, kUninstallKey);
    // RegDeleteTreeW removes values and subkeys but leaves the key itself, so it runs first and
    // RegDeleteKeyW then deletes the emptied key. Errors are ignored, so an already clean machine
    // passes.
    RegDeleteKeyW(root, kRegKey);
    RegDeleteKeyW(root, kUninstallKey);
  }
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Orvanta");
  RemoveFolder(ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Orvanta");
  RemoveFolder(ShellFolder(CSIDL_PROGRAMS) + L"\\Orvanta");
  DeleteFileW((ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Orvanta.lnk").c_str());
  RemoveFolder(ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Orvanta");
  RemoveImportedCertificate();
}

CProductRun::CProductRun() : folder_(L"zulproduct"), statRecord_(folder_.File(L"rystat-record.txt")) {
  RemoveProductTraces();
  // Set after cleaning, so the processes each Run starts inherit the record path.
  SetEnvironmentVariableW(L"RYSTAT_RECORD", statRecord_.c_str());
}

CProductRun::~CProductRun() {
  // A null value deletes the variable before the final cleanup.
  SetEnvironmentVariableW(L"RYSTAT_RECORD", nullptr);
  RemoveProductTraces();
}

std::wstring CProductRun::InstallFolder(const std::wstring& name) const {
  return folder_.File(name) + L"\\Orvanta";
}

std::wstring CProductRun::CopyInstaller(const std::wstring& fileName, const wchar_t* setup) const {
  const std::wstring copy = folder_.File(fileName);
  // FALSE overwrites an earlier copy of the same name. The copy's success is not checked.
  CopyFileW(setup, copy.c_str(), FALSE);
  return copy;
}

zultest::TracedRun CProductRun::Run(const std::wstring& fileName, const std::wstring& arguments, int answer,
                                    const wchar_t* setup, const char* killAt) {
  // The installer runs from a copy with the given file name, so it sees that name.
  const std::wstring copy = CopyInstaller(fileName, setup);
  zultest::TraceOptions options;
  options.timeoutMs = 90000;
  options.answerBoxesWith = answer;
  // With killAt, the run ends at the first trace line containing that text.
  if (killAt) options.endWhen = [killAt](const std::string& line) { return line.find(killAt) != std::string::npos; };
  return zultest::RunTraced(L"\"" + copy + L"\" " + arguments, options);
}

std::vector<std::string> CProductRun::StatRecord() const { return FileLines(statRecord_); }

}  // namespace product
