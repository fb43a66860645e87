/*
 * Posts a script's body to a URL through the HTTP client, traces the client's code, and gives the
 * script one boolean: true only when Post returns 0. The response is read and then dropped.
 */
#include "hosthttp.h"

#include <string>

#include "qvbase/http/chttpclient.h"
#include "qvbase/base/debugtrace.h"

namespace {

// The argument's bytes as they are (no conversion); no string form gives "".
std::string ArgBytes(lua_State* L, int index) {
  size_t length = 0;
  const char* bytes = lua_tolstring(L, index, &length);
  return bytes ? std::string(bytes, length) : std::string();
}

}  // namespace

int Lua_HttpPost(lua_State* L) {
  const std::string url = ArgBytes(L, 1);
  const std::string body = ArgBytes(L, 2);
  // A URL that is missing or has no string form is refused before any client is built.
  if (url.empty()) {
    lua_pushboolean(L, 0);
    return 1;
  }
  CHttpClient client;
  std::string response;
  const int code = client.Post(url, body, &response);
  DebugTrace(L"Post Url code: %d", code);
  lua_pushboolean(L, code == 0);
  return 1;
}
