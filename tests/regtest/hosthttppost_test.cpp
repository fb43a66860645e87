// Lua_HttpPost against a recording server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>

#include "localhttpserver.h"
#include "regtestsupport.h"
#include "qvbase/base/textconv.h"

namespace {

// The recorded request's body is everything after the first CRLF CRLF, which ends its headers; a
// request that ends right there yields the empty string.
std::string BodyOf(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// Script globals take wide text, so the server's UTF-8 address is widened before the script sees
// it as URL.
void SetUrl(const std::string& url) { SetScriptGlobal("URL", Utf8ToWide(url.c_str())); }

TEST(HostHttpPost, PostsTheScriptBodyAndIgnoresTheStatus) {
  // Both a 200 and a 404 reply must give the script true, so its result does not depend on the
  // status; each status gets its own server, so Requests() holds only that round's post.
  for (const int status : {200, 404}) {
    LocalHttpServer::Reply reply;
    reply.status = status;
    LocalHttpServer server(reply);
    SetUrl(server.Url());
    EXPECT_EQ(RunScript("return Lua_HttpPost(URL, '{\"event\":\"install\",\"ok\":true}')"), "true");
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(BodyOf(requests[0]), "{\"event\":\"install\",\"ok\":true}");
    // A find result of 0 means the recorded request begins with this exact request line.
    EXPECT_EQ(requests[0].find("POST /report HTTP/1.1\r\n"), 0u);
  }
}

TEST(HostHttpPost, EmptyAddressesAndFailedConnectionsAreFalse) {
  LocalHttpServer server;
  SetUrl(server.Url());
  SetScriptGlobal("CLOSED", Utf8ToWide(("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/").c_str()));
  // The five calls pass an empty address, nil, no arguments, a port nothing listens on, and the
  // live address with a NUL and more text appended; all must be false.
  EXPECT_EQ(RunScript("return Lua_HttpPost('', '{}'), Lua_HttpPost(nil, '{}'), Lua_HttpPost(),"
                      "Lua_HttpPost(CLOSED, '{}'), Lua_HttpPost(URL .. '\\0/elsewhere', '{}')"),
            "false, false, false, false, false");
  // None of those five calls reached the live server, not even the one whose text before the NUL
  // is its address.
  EXPECT_TRUE(server.Requests().empty());
  // The body as bytes up to its first NUL; a missing body is empty.
  EXPECT_EQ(RunScript("return Lua_HttpPost(URL, 'a\\0b'), Lua_HttpPost(URL)"), "true, true");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(BodyOf(requests[0]), "a");
  EXPECT_EQ(BodyOf(requests[1]), "");
}

// The script passes no timeout, so the client's default applies; the measured time must lie
// between 14.5 and 40 seconds.
TEST(HostHttpPost, ASilentServerIsFalseAfterTheDefaultTimeout) {
  LocalHttpServer::Reply reply;
  reply.silent = true;
  LocalHttpServer server(reply);
  SetUrl(server.Url());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunScript("return Lua_HttpPost(URL, '{}')"), "false");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 14.5);
  EXPECT_LT(seconds, 40);
}

}  // namespace
