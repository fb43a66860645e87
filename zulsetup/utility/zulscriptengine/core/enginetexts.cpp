/*
 * Keeps the engine's texts in a map keyed by TextId, filled from the built-in table and
 * replaceable by name. Text replaces {name} placeholders by plain search and replace, adding
 * {product} from the stored product name. Override matches configuration names against the table's
 * name column, and Reset restores the table and clears the product name.
 */
#include "enginetexts.h"

#include <algorithm>

namespace {

// Ties each id to the name a configuration uses for it and to its built-in text.
struct TextEntry {
  TextId id;
  const char* name;  // the id a product's configuration uses
  const wchar_t* chinese;
};

// docs/authoring.md lists these rows (scripts/authoring-tables.py reads them): one entry a line.
const TextEntry kTexts[] = {
    {TextId::kWindowTitle, "window_title", L"{product}安装"},
    {TextId::kCaptionNotice, "caption_notice", L"提示"},
    {TextId::kCaptionError, "caption_error", L"错误"},
    {TextId::kCaptionReminder, "caption_reminder", L"提醒"},
    {TextId::kCaptionInstallFailed, "caption_install_failed", L"安装失败"},
    {TextId::kUnsupportedProcessor, "unsupported_processor", L"目前只支持64位Windows操作系统！"},
    {TextId::kUnsupportedWindows, "unsupported_windows", L"目前只支持WIN10和更新的Windows操作系统！"},
    {TextId::kDamagedInstaller, "damaged_installer", L"安装程序已损坏，请重新下载后再安装。"},
    {TextId::kNoWindow, "no_window", L"安装程序的界面无法显示，请重新下载后再安装。"},
    {TextId::kInstallUnsafe, "install_unsafe", L"安装无法安全进行：安装位置正被另一个安装程序使用、无法记录安装步骤，或上次撤销安装时有步骤未能完成。安装已停止，未更改任何文件，请关闭正在使用该位置的程序后重新运行安装程序。\r\n\r\n错误码：{code}"},
    {TextId::kInstallPathInvalid, "install_path_invalid", L"安装路径非法，请重新修改！"},
    {TextId::kBackupPathInvalid, "backup_path_invalid", L"备份路径非法，请重新修改！"},
    {TextId::kDiskSpaceLow, "disk_space_low", L"磁盘剩余可用空间不足,安装程序需要{megabytes}MB的空间来完成安装！"},
    {TextId::kExitQuestion, "exit_question", L"您确定要退出安装程序？"},
    {TextId::kRollingBack, "rolling_back", L"正在撤销安装…"},
    {TextId::kInstallProgress, "install_progress", L"安装中...  ({percent}\uFF05)"},
    {TextId::kWebView2Outdated, "webview2_outdated", L"WebView2 运行环境版本过旧，自动升级重试后仍未成功。请检查网络连接或系统更新策略后重新运行安装程序。\r\n\r\n错误码：{code}"},
    {TextId::kWebView2Failed, "webview2_failed", L"WebView2 运行环境安装失败，请检查网络连接后重新运行安装程序。\r\n\r\n错误码：{code}"},
    {TextId::kLockedFilePrompt, "locked_file_prompt", L"无法删除\"{path}\"，可能是被占用，请关闭占用程序后点击重试或者点击忽略在卸载完成之后手动删除！"},
    {TextId::kScriptErrorCaption, "script_error_caption", L":-( 杯具，脚本执行时发生错误"},
    {TextId::kScriptErrorFooter, "script_error_footer", L"请向我们反馈以上错误信息，以便我们改善产品质量！"},
    {TextId::kUninstallTitle, "uninstall_title", L"{product} 卸载"},
    {TextId::kUninstallQuestion, "uninstall_question", L"确定要完全卸载 {product} 及其所有组件吗？"},
    {TextId::kUninstallProgress, "uninstall_progress", L"正在卸载...  ({percent}%)"},
    {TextId::kUninstallDone, "uninstall_done", L"{product} 已成功卸载。"},
    {TextId::kUninstallDoneAtRestart, "uninstall_done_at_restart", L"{product} 已卸载。部分文件正在使用，将在重新启动计算机后删除。"},
    {TextId::kUninstallBusy, "uninstall_busy", L"卸载程序已在运行。"},
    {TextId::kUninstallRefused, "uninstall_refused", L"安装位置不能被安全删除，卸载已停止，未删除任何文件。"},
    {TextId::kUninstallFailed, "uninstall_failed", L"卸载程序已损坏或无法启动，未删除任何文件。"},
};

}  // namespace

CEngineTexts& CEngineTexts::Instance() {
  // One instance for the process, built on first use.
  static CEngineTexts texts;
  return texts;
}

CEngineTexts::CEngineTexts() { Reset(); }

void CEngineTexts::Reset() {
  texts_.clear();
  productName_.clear();
  // Every id with a row gets its default; Text's at() throws std::out_of_range for an id without
  // one.
  for (const TextEntry& entry : kTexts) texts_[entry.id] = entry.chinese;
}

std::wstring CEngineTexts::Text(TextId id, const TextValues& values) const {
  std::wstring text = texts_.at(id);
  TextValues all = values;
  // The product name is added last, and only when the caller has not already given {product}.
  const bool named =
      std::any_of(values.begin(), values.end(), [](const auto& value) { return value.first == L"product"; });
  if (!named) all.emplace_back(L"product", productName_);
  // Values are applied in order, so a placeholder that an earlier value inserts (a path containing
  // "{product}", say) is replaced by a later pass.
  for (const auto& [name, value] : all) {
    const std::wstring placeholder = L"{" + name + L"}";
    // The search resumes after the inserted value, so a value that contains its own placeholder
    // cannot loop; replacing "{percent}" with "42" at position 7 resumes the search at 9.
    for (size_t at = text.find(placeholder); at != std::wstring::npos; at = text.find(placeholder, at + value.size()))
      text.replace(at, placeholder.size(), value);
  }
  return text;
}

std::vector<std::string> CEngineTexts::Override(const std::map<std::string, std::wstring>& texts) {
  std::vector<std::string> unknown;
  // The map is ordered, so unknown names come back sorted.
  for (const auto& [name, text] : texts) {
    bool known = false;
    for (const TextEntry& entry : kTexts) {
      // Compares the std::string with the table's C string by content.
      if (name != entry.name) continue;
      texts_[entry.id] = text;
      known = true;
    }
    if (!known) unknown.push_back(name);
  }
  return unknown;
}
