// libcurl's headers bring winsock2.h, which must come before windows.h.
#include <curl/curl.h>

#include "uninstallfeedback.h"

#include <cstdio>
#include <cwchar>

#include "qvbase/base/syscalls.h"
#include "qvbase/base/textconv.h"
#include "qvbase/http/chttpclient.h"
#include "qvbase/log/qvbaselog.h"

namespace {

// A JSON string: quotes, backslashes and control characters escaped; the rest is UTF-8.
std::string JsonString(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : WideToUtf8(text)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string FeedbackJson(int appId, const std::wstring& product, const std::wstring& version,
                         const UninstallFeedback& feedback) {
  std::string body = "{\"appid\":" + std::to_string(appId) + ",\"product\":" + JsonString(product) +
                     ",\"version\":" + JsonString(version) + ",\"reasons\":[";
  for (size_t i = 0; i < feedback.reasons.size(); ++i) {
    if (i) body += ',';
    body += "{\"key\":" + JsonString(feedback.reasons[i].key) + ",\"text\":" + JsonString(feedback.reasons[i].text) + "}";
  }
  return body + "],\"comment\":" + JsonString(feedback.comment) + "}";
}

bool PostFeedback(const std::string& url, const std::string& body) {
  CHttpClient client;
  // The user waits on the progress view: a feedback server that does not answer soon is
  // given up.
  client.connectTimeout = 5;
  client.timeout = 8;
  std::string response;
  const int result = client.Post(url, body, &response);
  if (result != 0) {
    LogInfo("uninstall feedback to {} failed: curl result {} ({}); the uninstall goes on", url, result,
            curl_easy_strerror(static_cast<CURLcode>(result)));
    return false;
  }
  LogInfo("uninstall feedback to {}: {} bytes of body sent", url, body.size());
  return true;
}

bool IsWebAddress(const std::wstring& url) {
  size_t host = 0;
  if (_wcsnicmp(url.c_str(), L"http://", 7) == 0)
    host = 7;
  else if (_wcsnicmp(url.c_str(), L"https://", 8) == 0)
    host = 8;
  else
    return false;
  if (url.size() == host || url[host] == L'/' || url[host] == L'\\') return false;
  // Spaces, quotes and control characters would let the text be read as more than one
  // address or as arguments.
  for (const wchar_t c : url)
    if (c <= L' ' || c == L'"' || c == 0x7f) return false;
  return true;
}

bool OpenWebAddress(HWND owner, const std::wstring& url) {
  // The address is the configuration's text: anything but a web page (a program, a file,
  // another scheme's handler) is never handed to the shell.
  if (!IsWebAddress(url)) {
    LogInfo("{} is not an http or https address: not opened", WideToUtf8(url));
    return false;
  }
  const HINSTANCE result = Sys().shellExecute(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const bool opened = reinterpret_cast<INT_PTR>(result) > 32;
  if (!opened) LogInfo("opening {} failed: ShellExecute result {}", WideToUtf8(url), reinterpret_cast<INT_PTR>(result));
  return opened;
}
