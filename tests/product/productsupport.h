// What the tests of Orvanta's installer share: a clean machine state before and after
// each test, runs of the real installer under a chosen file name, and read-backs of
// what it wrote (registry values, shortcuts, records of the client and the statistics
// library).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "foldersnapshot.h"
#include "shelllink.h"
#include "testinstaller.h"
#include "tracedrun.h"

namespace product {

extern const wchar_t kRegKey[];        // SOFTWARE\Orvanta
extern const wchar_t kUninstallKey[];  // SOFTWARE\...\Uninstall\Orvanta
extern const wchar_t kRunKey[];        // Software\Microsoft\Windows\CurrentVersion\Run

struct RegValue {
  bool found = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
RegValue ReadValue(HKEY root, const std::wstring& subkey, const std::wstring& name);
// The value as REG_SZ text (without its NUL) or REG_DWORD number, for messages.
std::wstring ValueText(const RegValue& value);

using Shortcut = zultest::ShellLinkContents;
using zultest::ReadShellLink;

// A shell folder by CSIDL (23 all users' Programs, 2 the user's Programs, 16 desktop).
std::wstring ShellFolder(int csidl);

// The client's window, once it is there (null after timeoutMs).
HWND WaitForClientWindow(DWORD timeoutMs);

bool FileExists(const std::wstring& path);
std::vector<std::string> FileLines(const std::wstring& path);
bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start);
std::wstring ToWide(const std::string& utf8);
std::string ToUtf8(const std::wstring& text);

// Removes the folder and everything in it.
void RemoveFolder(const std::wstring& path);

// Ends every process of the product's programs, windowed or not.
void EndRunningClients();

// Removes everything an installation of Orvanta leaves outside its folder: running
// clients, registry keys and values, Start-menu folders, the desktop shortcut, the
// imported certificate and the default install folder.
void RemoveProductTraces();

// Whether the product's certificate is in the current user's "TrustedPeople" store.
bool HasImportedCertificate();

// What an installation of Orvanta changes, as a rollback must put it back: the files
// and folders under `targetParent` (the install folder's parent), the product's registry
// keys and the Run key, the Start-menu folders, the desktop shortcut, the certificate.
zultest::FolderSnapshot ProductState(const std::wstring& targetParent);

// An installed product as an update must leave it or put it back: the install folder
// `installFolder` (files with their hashes, times and attributes), the product's registry
// keys and Run value, its Start-menu folders and its desktop shortcut.
zultest::FolderSnapshot InstalledProductState(const std::wstring& installFolder);

// The product's program, started from `installFolder` as a user starts it, puts up its
// window (then every client is ended again).
void ExpectProgramStarts(const std::wstring& installFolder);

// Each file of the payload folder `payload` as `installFolder` has it.
void ExpectFilesOf(const std::wstring& installFolder, const std::wstring& payload);

class CProductRun;
// A further silent run of this build's installer (`run`'s copy) updates the product in
// `installFolder` completely: it commits, the files are those of the payload folder
// `payload`, the uninstall key has `version`, and the program starts.
void ExpectFurtherRunInstalls(CProductRun& run, const std::wstring& installFolder, const std::wstring& payload,
                              const wchar_t* version);

// One test's installer runs: a folder of its own, the stand-in shell (the installer
// starts the client with the shell's token), a statistics record file and a copy of the
// product's installer under the file name each run asks for.
class CProductRun {
 public:
  CProductRun();
  ~CProductRun();
  CProductRun(const CProductRun&) = delete;
  CProductRun& operator=(const CProductRun&) = delete;

  const zultest::CTempFolder& Folder() const { return folder_; }
  // Folder() + "\<name>\Orvanta": a target folder of this test.
  std::wstring InstallFolder(const std::wstring& name = L"target") const;

  // A copy of the installer `setup` in Folder() named `fileName` (the script reads its
  // own file name); its path.
  std::wstring CopyInstaller(const std::wstring& fileName, const wchar_t* setup = ZUL_PRODUCT_SETUP) const;

  // Runs the installer `setup` copied as `fileName` with `arguments`, answering its
  // message boxes with `answer`; when `killAt` is given, the installer is ended at the
  // first trace line that holds it.
  zultest::TracedRun Run(const std::wstring& fileName, const std::wstring& arguments, int answer = IDOK,
                         const wchar_t* setup = ZUL_PRODUCT_SETUP, const char* killAt = nullptr);

  // The calls of the statistics library (the engine's carried copy and the payload's, both
  // rystat.dll) so far, one line each.
  std::vector<std::string> StatRecord() const;

 private:
  zultest::CTempFolder folder_;
  std::wstring statRecord_;
};

}  // namespace product
