// CHttpClient and Lua_HttpPost over TLS. Run through httpsserver.py, which starts a
// local HTTPS server that echoes each request and passes its port in regtest_HTTPS_PORT.
#include <gtest/gtest.h>

#include "localhttpserver.h"
#include "qvbase/http/chttpclient.h"
#include "regtestsupport.h"
#include "qvbase/base/textconv.h"

namespace {

TEST(HttpsClient, PostsOverTlsToALocalServer) {
  const std::string port = WideToUtf8(EnvironmentValue(L"regtest_HTTPS_PORT"));
  ASSERT_FALSE(port.empty()) << "run this program through httpsserver.py";
  const std::string url = "https://127.0.0.1:" + port + "/report";
  const std::string body = "{\"event\":\"install\"}";
  CHttpClient client;
  std::string response;
  EXPECT_EQ(client.Post(url, body, &response), 0);
  EXPECT_EQ(response, ExpectedJsonPost(static_cast<unsigned short>(std::stoi(port)), body));

  SetScriptGlobal("URL", Utf8ToWide(url.c_str()));
  EXPECT_EQ(RunScript("return Lua_HttpPost(URL, '{}')"), "true");
}

}  // namespace
