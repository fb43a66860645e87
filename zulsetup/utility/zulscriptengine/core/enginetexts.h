// The texts the engine itself shows (window titles, its message boxes, progress labels),
// in one table. The defaults are the Chinese texts the engine has always shown; a product
// replaces any of them through its configuration (zulshared/producttexts.h).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

enum class TextId {
  kWindowTitle,
  kCaptionNotice,
  kCaptionError,
  kCaptionReminder,
  kCaptionInstallFailed,
  kUnsupportedProcessor,
  kUnsupportedWindows,
  kDamagedInstaller,
  kNoWindow,
  kInstallUnsafe,
  kInstallPathInvalid,
  kBackupPathInvalid,
  kDiskSpaceLow,
  kExitQuestion,
  kRollingBack,
  kInstallProgress,
  kWebView2Outdated,
  kWebView2Failed,
  kLockedFilePrompt,
  kScriptErrorCaption,
  kScriptErrorFooter,
  kUninstallTitle,
  kUninstallQuestion,
  kUninstallProgress,
  kUninstallDone,
  kUninstallDoneAtRestart,
  kUninstallBusy,
  kUninstallRefused,
  kUninstallFailed,
};

// A placeholder's name (written {name} in a text) and what replaces it.
using TextValues = std::vector<std::pair<std::wstring, std::wstring>>;

class CEngineTexts {
 public:
  static CEngineTexts& Instance();

  // The text with each {name} of `values` replaced, and {product} by the product's name
  // unless `values` gives it; nothing else in it is interpreted, so a product's text can
  // never act as a format string.
  std::wstring Text(TextId id, const TextValues& values = {}) const;
  // The name {product} stands for in every text.
  void SetProductName(const std::wstring& name) { productName_ = name; }
  // Replaces the texts named by their ids (window_title ...); returns the ids it does not
  // know, which are left alone.
  std::vector<std::string> Override(const std::map<std::string, std::wstring>& texts);
  // Back to the built-in texts.
  void Reset();

 private:
  CEngineTexts();
  std::map<TextId, std::wstring> texts_;
  std::wstring productName_;
};
