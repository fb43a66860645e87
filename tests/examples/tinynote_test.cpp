// TinyNote, the example product, as its users meet it: its installer (packed from
// examples/tinynote by scripts/pack-product.sh) installs silently and through its window,
// and its uninstaller removes it, every text of the engine in English. The tests run in
// the C locale, which Wine's programs see as the UI language en-US; the product offers
// English texts and the engine chooses them.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "childprocess.h"
#include "qvbase/base/textconv.h"
#include "skinnedwindow.h"
#include "testinstaller.h"
#include "tracedrun.h"
#include "windowdriver.h"

namespace {

using zultest::WaitFor;

const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TinyNote";

std::wstring KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring InstallFolder() { return KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\TinyNote"; }
std::wstring Shortcut() { return KnownFolder(CSIDL_PROGRAMS) + L"\\TinyNote\\TinyNote.lnk"; }
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring RegisteredText(const wchar_t* value) {
  wchar_t data[MAX_PATH] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return std::wstring();
  return data;
}

bool HasTrace(const zultest::TracedRun& run, const std::string& part) {
  return std::any_of(run.traceLines.begin(), run.traceLines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class TinyNote : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }  // accessibility is COM
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override { RemoveInstallation(); }
  void TearDown() override { RemoveInstallation(); }

  // What an earlier run may have left: the folder, the shortcut and the uninstall entry.
  static void RemoveInstallation() {
    SHFILEOPSTRUCTW operation = {};
    const std::wstring folders = InstallFolder() + L'\0' + KnownFolder(CSIDL_PROGRAMS) + L"\\TinyNote" + L'\0';
    operation.wFunc = FO_DELETE;
    operation.pFrom = folders.c_str();
    operation.fFlags = FOF_NO_UI;
    SHFileOperationW(&operation);
    RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
  }

  static void ExpectInstalled() {
    for (const wchar_t* file : {L"TinyNote.exe", L"README.txt", L"Uninstall.exe", L"Uninst.dar0", L"Uninst.dar1"})
      EXPECT_TRUE(Exists(InstallFolder() + L"\\" + file)) << WideToUtf8(file);
    EXPECT_TRUE(Exists(Shortcut()));
    EXPECT_EQ(RegisteredText(L"DisplayName"), L"TinyNote");
    EXPECT_EQ(RegisteredText(L"InstallLocation"), InstallFolder());
  }

  // The uninstaller's temporary copy removes the folder once the installed one has ended,
  // and holds the product's uninstaller mutex until it ends itself: the next test finds
  // the machine at rest.
  static void ExpectRemoved() {
    EXPECT_TRUE(WaitFor([] { return !Exists(InstallFolder()); }, 30000)) << "the install folder stays";
    EXPECT_TRUE(WaitFor(
        [] {
          HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\ZulUninstall_TinyNote");
          if (mutex) CloseHandle(mutex);
          return mutex == nullptr;
        },
        60000))
        << "the temporary copy did not end";
    EXPECT_FALSE(Exists(Shortcut()));
    EXPECT_EQ(RegisteredText(L"DisplayName"), L"");
  }

  static std::wstring Uninstaller() { return L"\"" + InstallFolder() + L"\\Uninstall.exe\""; }

  // The next message box of any process (the uninstaller asks from its temporary copy),
  // read and answered with `button`.
  static zultest::MessageBoxSeen AnswerBox(DWORD processId, int button) {
    HWND box = zultest::WaitForMessageBox(processId, 30000);
    EXPECT_NE(box, nullptr) << "no message box";
    if (!box) return {};
    zultest::MessageBoxSeen seen = zultest::ReadMessageBox(box);
    EXPECT_TRUE(zultest::PressButton(box, button));
    return seen;
  }
};

TEST_F(TinyNote, InstallsSilentlyAndUninstalls) {
  const zultest::TracedRun install =
      zultest::RunTraced(L"\"" + std::wstring(ZUL_TINYNOTE_SETUP) + L"\" /InstallSlience true");
  EXPECT_EQ(install.exitCode, 0u);
  EXPECT_TRUE(install.boxes.empty());
  EXPECT_TRUE(HasTrace(install, "Texts: the user's UI languages are [en-US")) << "the UI language the engine sees";
  EXPECT_TRUE(HasTrace(install, "the product's default is 'en'; shown: 'en'."));
  ExpectInstalled();

  const zultest::TracedRun uninstall = zultest::RunTraced(Uninstaller() + L" /S");
  EXPECT_EQ(uninstall.exitCode, 0u);
  EXPECT_TRUE(uninstall.boxes.empty());
  ExpectRemoved();
}

TEST_F(TinyNote, InstallsThroughItsWindowAndUninstallsThroughItsBoxes) {
  zultest::CTempFolder folder(L"tinynote");
  const std::wstring temp = folder.File(L"tmp");
  CreateDirectoryW(temp.c_str(), nullptr);
  wchar_t saved[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  zultest::CChildProcess setup(L"\"" + std::wstring(ZUL_TINYNOTE_SETUP) + L"\"");
  SetEnvironmentVariableW(L"TMP", saved);
  ASSERT_TRUE(setup.Started());
  HWND handle = nullptr;
  ASSERT_TRUE(
      WaitFor([&] { return (handle = zultest::FindProcessWindow(setup.Id(), L"CDlgInstall")) != nullptr; }, 30000));
  const zultest::CSkinnedWindow window(handle);
  ASSERT_TRUE(WaitFor([&] { return window.Has(L"BtnInstall"); }, 10000));

  // The engine's title and the skin's texts.
  EXPECT_EQ(zultest::ReadAccessibleWindow(handle).name, L"TinyNote Setup");
  wchar_t title[64] = {};
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"TinyNote Setup");
  EXPECT_EQ(window.Control(L"BtnInstall").name, L"Install now");
  EXPECT_EQ(window.Control(L"EditInstallPath").value, InstallFolder());

  // The close button asks in English; Cancel stays.
  ASSERT_TRUE(window.Click(L"BtnClose"));
  zultest::MessageBoxSeen box = AnswerBox(setup.Id(), IDCANCEL);
  EXPECT_EQ(box.caption, L"TinyNote Setup");
  EXPECT_EQ(box.text, L"Do you want to quit Setup?");

  // A folder on a drive that does not exist is refused in English.
  ASSERT_TRUE(window.TypeInto(L"EditInstallPath", L"Q:\\TinyNote"));
  ASSERT_TRUE(window.Click(L"BtnInstall"));
  box = AnswerBox(setup.Id(), IDOK);
  EXPECT_EQ(box.caption, L"TinyNote Setup");
  EXPECT_EQ(box.text, L"This folder cannot be used. Please choose another one.");

  ASSERT_TRUE(window.TypeInto(L"EditInstallPath", InstallFolder()));
  ASSERT_TRUE(window.Click(L"BtnInstall"));
  ASSERT_TRUE(WaitFor([&] { return window.Shown(L"BtnStart"); }, 120000)) << "completion view";
  EXPECT_EQ(window.Control(L"LabelInstallValue").name, L"Installing...  (100%)");
  EXPECT_EQ(window.Control(L"BtnStart").name, L"Start TinyNote");
  ASSERT_TRUE(window.Click(L"BtnClose"));
  ASSERT_TRUE(setup.Wait(30000));
  EXPECT_EQ(setup.ExitCode(), 0u);
  ExpectInstalled();

  // The uninstaller asks and reports in English boxes (global_uninstall_useui = false).
  zultest::CChildProcess uninstall(Uninstaller());
  ASSERT_TRUE(uninstall.Started());
  box = AnswerBox(0, IDYES);
  EXPECT_EQ(box.caption, L"Uninstall TinyNote");
  EXPECT_EQ(box.text, L"Do you want to remove TinyNote and all of its components?");
  box = AnswerBox(0, IDOK);
  EXPECT_EQ(box.caption, L"Uninstall TinyNote");
  EXPECT_EQ(box.text, L"TinyNote was removed from your computer.");
  ASSERT_TRUE(uninstall.Wait(30000));
  EXPECT_EQ(uninstall.ExitCode(), 0u);
  ExpectRemoved();
}

}  // namespace
