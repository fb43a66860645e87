#include "uninstallfeedback.h"

#include <cstdio>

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
  LogInfo("uninstall feedback to {}: curl result {}, {} bytes of body", url, result, body.size());
  return result == 0;
}
