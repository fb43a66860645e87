// The new client's backup run after the install event, and whether the run replaces
// an earlier installation.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2esupport.h"
#include "standinshell.h"
#include "testinstaller.h"
#include "qvbase/base/textconv.h"

namespace {

// The install event copies `program` (the sample client unless told) into the target
// folder as SampleApp.exe, as a payload would.
std::string CopyClientOnInstall(const std::wstring& program = ZUL_SAMPLECLIENT_EXE) {
  return "function ZULSE_OnInstall()\n"
         "  local from = assert(io.open(" + e2e::LuaPath(program) + ", 'rb'))\n"
         "  local to = assert(io.open(global_install_path .. '\\\\SampleApp.exe', 'wb'))\n"
         "  to:write(from:read('*a')); from:close(); to:close()\n"
         "end\n";
}

struct BackupCase {
  const char* name;
  bool uninstaller;      // Uninstall.exe in the target folder before the run
  bool clientFolder;     // a folder named like the client there instead of the program
  bool installsClient;   // the install event puts the client in place
  const char* legacy;    // "0" or "1"
  const char* backupArguments;  // what the client was run with; nullptr: not run
  bool isUpgrade = false;        // the configuration sets is_upgrade = true
};

class BackupRun : public ::testing::TestWithParam<BackupCase> {};

TEST_P(BackupRun, RunsTheClientWithTheRightSwitches) {
  const BackupCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_backup");
  const std::wstring target = folder.File(L"app");
  CreateDirectoryW(target.c_str(), nullptr);
  if (c.uninstaller) zultest::WriteFileText(target + L"\\Uninstall.exe", "old");
  if (c.clientFolder) CreateDirectoryW((target + L"\\SampleApp.exe").c_str(), nullptr);
  const std::wstring exe = e2e::BuildTestInstaller(
      folder,
      e2e::ConfigScript(target, std::string("global_main_app_name = ' SampleApp.exe '\n") +
                                    (c.isUpgrade ? "is_upgrade = true\n" : "")),
      e2e::RecordingScript(folder.File(L"report.txt"), c.installsClient ? CopyClientOnInstall() : ""));

  zultest::CStandInShell shell(ZUL_WINDOWHOST_EXE);
  ASSERT_TRUE(shell.Ready());
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/InstallSlience true", 60000);
  EXPECT_EQ(run.exitCode, 0u);

  const std::string path = WideToUtf8(target);
  const std::string client = path + "\\SampleApp.exe";
  EXPECT_TRUE(e2e::ContainsInOrder(
      run.traceLines, {"qk [AiConfigBackup] pre-install state: legacyUpgrade=" + std::string(c.legacy) +
                       ", installPath=" + path + ".\r\n"}))
      << ::testing::PrintToString(run.traceLines);
  const std::string backupRecord = zultest::ReadFileText(target + L"\\backup-run.txt");
  if (c.backupArguments) {
    EXPECT_EQ(backupRecord, std::string(c.backupArguments) + "\r\n");
    EXPECT_TRUE(e2e::ContainsInOrder(run.traceLines, {"qk [AiConfigBackup] completed: legacyUpgrade=" +
                                                      std::string(c.legacy) + ", launchResult=1, exitCode=0, path=" +
                                                      client + ".\r\n"}));
  } else {
    EXPECT_EQ(backupRecord, "");
    int skipped = 0;
    for (const std::string& line : run.traceLines)
      skipped += line.rfind("qk [AiConfigBackup] skipped: executable not found, path=" + client + ", error=", 0) == 0;
    EXPECT_EQ(skipped, 1);
  }
  // The install goes on after the backup step either way.
  EXPECT_EQ(e2e::EventsRun(folder.File(L"report.txt")).back(), "ZULSE_AfterComplete");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRun,
    ::testing::Values(
        BackupCase{"fresh", false, false, true, "0", "--backup-ai-tool-configs"},
        BackupCase{"uninstaller_marks_upgrade", true, false, true, "1", "--backup-ai-tool-configs --legacy-upgrade"},
        BackupCase{"client_folder_is_no_installation", false, true, false, "0", nullptr},
        BackupCase{"missing_client_is_skipped", true, false, false, "1", nullptr},
        // The script's own flag marks a legacy upgrade with nothing of an earlier one there.
        BackupCase{"is_upgrade_flag_marks_upgrade", false, false, true, "1", "--backup-ai-tool-configs --legacy-upgrade",
                   true}),
    [](const ::testing::TestParamInfo<BackupCase>& info) { return std::string(info.param.name); });

TEST(BackupRunLog, TracesAtTheirLinesInTheLogFile) {
  zultest::CTempFolder folder(L"e2e_backuplog");
  const std::wstring temp = folder.File(L"tmp");
  CreateDirectoryW(temp.c_str(), nullptr);
  const std::wstring exe = e2e::BuildTestInstaller(
      folder, e2e::ConfigScript(folder.File(L"app"), "global_main_app_name = ''\n"),
      e2e::RecordingScript(folder.File(L"report.txt")));
  const zultest::TracedRun run = e2e::RunInstallerWithTemp(exe, L"/InstallSlience true", temp, 60000);
  EXPECT_EQ(run.exitCode, 0u);

  const std::string log = zultest::ReadFileText(temp + L"\\" + zultest::TodaysLogName());
  EXPECT_NE(log.find("[installmgr InstallInitBefore: 256] [AiConfigBackup] pre-install state: legacyUpgrade=0"),
            std::string::npos) << log;
  EXPECT_NE(log.find("[installmgr BackupAiToolProviderConfigs: 277] [AiConfigBackup] skipped: missing install "
                     "path or executable name.\r\n"), std::string::npos) << log;
}

struct ChoiceCase {
  const char* name;
  const char* config;          // the configuration's backup keys
  bool neverExits;             // the client is a program that outlives the limit
  const char* backupArguments;  // what the client was run with; nullptr: not run
  std::string expectedLine;    // a trace line that must come, from its start
};

class BackupRunChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The product decides whether the backup run happens and how long it may take; the
// install goes on whatever the client does.
TEST_P(BackupRunChoice, FollowsTheConfigurationAndNeverHoldsTheInstall) {
  const ChoiceCase& c = GetParam();
  zultest::CTempFolder folder(L"e2e_backupchoice");
  const std::wstring target = folder.File(L"app");
  CreateDirectoryW(target.c_str(), nullptr);
  const std::wstring exe = e2e::BuildTestInstaller(
      folder, e2e::ConfigScript(target, std::string("global_main_app_name = 'SampleApp.exe'\n") + c.config),
      e2e::RecordingScript(folder.File(L"report.txt"),
                           CopyClientOnInstall(c.neverExits ? ZUL_WINDOWHOST_EXE : ZUL_SAMPLECLIENT_EXE)));

  zultest::CStandInShell shell(ZUL_WINDOWHOST_EXE);
  ASSERT_TRUE(shell.Ready());
  const zultest::TracedRun run = e2e::RunInstaller(exe, L"/InstallSlience true", 60000);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(e2e::EventsRun(folder.File(L"report.txt")).back(), "ZULSE_AfterComplete");

  const std::string client = WideToUtf8(target) + "\\SampleApp.exe";
  std::string found;
  for (const std::string& line : run.traceLines)
    if (line.rfind(c.expectedLine, 0) == 0) found = line;
  EXPECT_FALSE(found.empty()) << ::testing::PrintToString(run.traceLines);

  if (c.neverExits) {
    // The client was started with the switch and is still running: end it here.
    const std::string record = zultest::ReadFileText(target + L"\\SampleApp.exe.cmdline");
    const std::wstring commandLine(reinterpret_cast<const wchar_t*>(record.data()), record.size() / sizeof(wchar_t));
    EXPECT_NE(commandLine.find(L" --backup-ai-tool-configs"), std::wstring::npos);
    std::smatch pid;
    ASSERT_TRUE(std::regex_search(found, pid, std::regex("processId=(\\d+), path=" + std::regex_replace(
                                                              client, std::regex("\\\\"), "\\\\") + "\\.")));
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(pid[1]));
    ASSERT_TRUE(process) << "the client is no longer running";
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    return;
  }
  const std::string backupRecord = zultest::ReadFileText(target + L"\\backup-run.txt");
  EXPECT_EQ(backupRecord, c.backupArguments ? std::string(c.backupArguments) + "\r\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRunChoice,
    ::testing::Values(
        ChoiceCase{"switched_off", "global_client_backup_run = false\n", false, nullptr,
                   "qk [AiConfigBackup] skipped: global_client_backup_run is false.\r\n"},
        ChoiceCase{"switched_on", "global_client_backup_run = true\n", false, "--backup-ai-tool-configs",
                   "qk [AiConfigBackup] completed: legacyUpgrade=0, launchResult=1, exitCode=0, path="},
        // A client that does not know the switch and never ends holds the install 2 s only.
        ChoiceCase{"time_limit", "global_client_backup_timeout = 2\n", true, nullptr,
                   "qk [AiConfigBackup] time limit exceeded: the client still runs after 2 s and is left running; "
                   "the install goes on. legacyUpgrade=0, processId="},
        ChoiceCase{"limit_that_is_no_number", "global_client_backup_timeout = 'soon'\n", false,
                   "--backup-ai-tool-configs",
                   "qk [AiConfigBackup] global_client_backup_timeout is not a number of seconds from 1 up: 'soon'; "
                   "the limit is 120 s.\r\n"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
