// An update of Orvanta from the build before this one (OrvantaSetup-previous.exe: a lower
// version, a payload of its own) to this build, cut short before its commit: the
// product left behind is the previous one, file for file, value for value, and its
// program starts; a further run of this build's installer installs the new version.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <string>

#include "foldersnapshot.h"
#include "productfixture.h"
#include "qvbase/base/scopeguard.h"
#include "testinstaller.h"

namespace product {
namespace {

// How the update ends early.
struct Interruption {
  const char* name;
  const wchar_t* setup;      // the installer of the update
  const char* killAt;        // ended from outside at the first trace line that holds this
  bool holdFile;             // a file of the previous version held open without delete sharing
  DWORD exitCode;
  const wchar_t* boxText;    // a part of the one box the run shows; null: none
  const char* traced = nullptr;  // a part of a trace line of the run, that shows its cause
};

const Interruption kInterruptions[] = {
    // The unpacking cannot move the held file aside: the script's message, its os.exit.
    {"fault: a file of the old version held open", ZUL_PRODUCT_SETUP, nullptr, true, 0,
     L"释放文件时出现错误，安装程序将终止！", "cannot be moved aside (error 32)"},
    {"kill as the unpacking starts", ZUL_PRODUCT_SETUP, "UnCompress App.7z to", false, zultest::kKilledExitCode,
     nullptr},
    {"kill after the unpacking", ZUL_PRODUCT_SETUP, "UnCompress successful.", false, zultest::kKilledExitCode,
     nullptr},
    {"kill after the registry rows", ZUL_PRODUCT_SETUP, "ZULSE_OnInstall_8", false, zultest::kKilledExitCode,
     nullptr},
    {"script error after the payload", ZUL_PRODUCT_SETUP_SCRIPT_ERROR, nullptr, false, 3,
     L"a fault of this build after its payload"},
};

void PrintTo(const Interruption& c, std::ostream* out) { *out << c.name; }

class ProductUpdate : public ProductInstall {
 protected:
  // Installs the previous version in path_, runs the update that `c` cuts short, looks
  // at the product left, then calls `beforeFurtherRun` and runs this build's installer.
  void UpdateCutShort(const Interruption& c, const std::function<void()>& beforeFurtherRun = nullptr) {
    ASSERT_FALSE(run_->Run(L"OrvantaSetup.exe", L"/s /path:" + path_, IDOK, ZUL_PRODUCT_SETUP_PREVIOUS).timedOut);
    EndRunningClients();
    ExpectFilesOf(path_, ZUL_PRODUCT_PREVIOUS_PAYLOAD);
    ASSERT_EQ(ValueText(ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion")), L"1.0.0.31");
    const zultest::FolderSnapshot previous = InstalledProductState(path_);

    zultest::TracedRun update;
    {
      HANDLE held = INVALID_HANDLE_VALUE;
      if (c.holdFile) {
        held = CreateFileW((path_ + L"\\Orvanta-host.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
      }
      ScopeGuard close([held] {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      });
      update = run_->Run(L"OrvantaSetup.exe", L"/s", IDOK, c.setup, c.killAt);
    }
    ASSERT_FALSE(update.timedOut);
    EXPECT_EQ(update.exitCode, c.exitCode);
    if (c.traced) EXPECT_TRUE(Traced(update, c.traced)) << c.traced;
    if (c.boxText) {
      ASSERT_EQ(update.boxes.size(), 1u);
      EXPECT_NE(update.boxes[0].text.find(c.boxText), std::wstring::npos) << ToUtf8(update.boxes[0].text);
    } else {
      EXPECT_TRUE(update.boxes.empty());
    }
    const bool killed = c.killAt != nullptr;
    EXPECT_EQ(FileExists(path_ + L".zultransaction"), killed) << "a killed run leaves its journal";
    if (killed) {
      // The next start of the installer finishes what the killed one left before anything
      // else; it is ended right after that, to look at the product it leaves.
      const zultest::TracedRun next = run_->Run(L"OrvantaSetup.exe", L"/s", IDOK, ZUL_PRODUCT_SETUP,
                                                "(recovered an install that ended before its commit)");
      EXPECT_EQ(next.exitCode, zultest::kKilledExitCode) << "the next start recovers";
      EXPECT_FALSE(Traced(next, "Install transaction: begun")) << "the recovery comes first";
    } else {
      EXPECT_TRUE(Traced(update, "Rolled back: ")) << "the run's own rollback";
    }

    EXPECT_EQ(InstalledProductState(path_), previous);
    EXPECT_FALSE(FileExists(path_ + L".zultransaction"));
    ExpectProgramStarts(path_);

    if (beforeFurtherRun) beforeFurtherRun();
    ExpectFurtherRunInstalls(*run_, path_, ZUL_PRODUCT_PAYLOAD, L"1.0.0.32");
  }

  void SetUp() override {
    ProductInstall::SetUp();
    path_ = run_->InstallFolder();
  }

  std::wstring path_;
};

class ProductUpdateInterrupted : public ProductUpdate, public testing::WithParamInterface<Interruption> {};

TEST_P(ProductUpdateInterrupted, LeavesThePreviousVersionThatStarts) { UpdateCutShort(GetParam()); }

// On a real file system that fills up: diskfull_test.sh maps a small one as the drive
// named by ZUL_SMALL_DRIVE and runs this case. A file of the user's leaves room for the
// previous version but not for this build's beside it (the old files stay on the drive,
// moved aside, until the commit): the unpacking runs out of room. Once the user has
// deleted that file, a further run installs this build.
TEST_F(ProductUpdate, DISABLED_UpdateOnAFullSmallDriveLeavesThePreviousVersion) {
  wchar_t drive[8] = {};
  ASSERT_EQ(GetEnvironmentVariableW(L"ZUL_SMALL_DRIVE", drive, 8), 2u);
  path_ = std::wstring(drive) + L"\\Orvanta";
  const std::wstring usersFile = std::wstring(drive) + L"\\the user's file.bin";
  ASSERT_TRUE(zultest::WriteFileText(usersFile, std::string(4 << 20, 'u')));
  ScopeGuard cleanUp([&] {
    DeleteFileW(usersFile.c_str());
    RemoveFolder(path_);
  });
  UpdateCutShort({"disk full", ZUL_PRODUCT_SETUP, nullptr, false, 0, L"释放文件时出现错误，安装程序将终止！",
                  "failed with error 112."},
                 [&usersFile] { ASSERT_TRUE(DeleteFileW(usersFile.c_str())); });
}

INSTANTIATE_TEST_SUITE_P(Endings, ProductUpdateInterrupted, testing::ValuesIn(kInterruptions),
                         [](const testing::TestParamInfo<Interruption>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace product
