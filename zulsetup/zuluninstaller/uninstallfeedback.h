// Why the user uninstalls: the reasons ticked in the uninstaller's window and the text
// typed there, posted as one JSON body to the product's feedback address.
#pragma once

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
// the transfer completed, whatever the server's status.
bool PostFeedback(const std::string& url, const std::string& body);
