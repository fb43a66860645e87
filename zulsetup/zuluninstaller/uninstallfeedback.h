// Why the user uninstalls: the reasons ticked in the uninstaller's window and the text
// typed there, posted as one JSON body to the product's feedback address; and the
// product's suggestion page, which the done view links to.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct UninstallReason {
  std::wstring key;   // the option's user data in the skin ("unstable")
  std::wstring text;  // the option's text, as the user read it
};

struct UninstallFeedback {
  std::vector<UninstallReason> reasons;
  std::wstring comment;
  bool Empty() const { return reasons.empty() && comment.empty(); }
};

// {"appid":50,"product":"Orvanta","version":"1.0.0.32","reasons":[{"key":"unstable",
// "text":"运行不稳定"}],"comment":"..."}: UTF-8, the texts escaped as JSON strings.
std::string FeedbackJson(int appId, const std::wstring& product, const std::wstring& version,
                         const UninstallFeedback& feedback);

// POSTs `body` to `url` through the engine's HTTP client (at most a few seconds); true when
// the transfer completed, whatever the server's status. A failure is logged with its cause
// and otherwise ignored: the uninstall goes on.
bool PostFeedback(const std::string& url, const std::string& body);

// Whether `url` is an http or https address with a host: the only kind the done view's
// suggestion link opens.
bool IsWebAddress(const std::wstring& url);

// Opens the web address `url` in the user's browser (through the system-call table);
// false, opening nothing, for anything but an http or https address.
bool OpenWebAddress(HWND owner, const std::wstring& url);
