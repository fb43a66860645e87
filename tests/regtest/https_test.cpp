// CHttpClient and Lua_HttpPost over TLS. Run through httpsserver.py, which starts a
// local HTTPS server that echoes each request and passes its port in regtest_HTTPS_PORT
// and its self-signed certificate in regtest_HTTPS_CA.
//
// The clients trust that certificate explicitly, as a CA file given to libcurl, so the
// test holds on Windows, whose Schannel verifies the chain. Wine gap: Wine's Schannel
// does not verify server certificates at all, so under Wine this test would pass
// without the CA file too; it cannot show that an untrusted certificate is refused.
#include <gtest/gtest.h>

#include "localhttpserver.h"
#include "qvbase/http/chttpclient.h"
#include "regtestsupport.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"

namespace {

TEST(HttpsClient, PostsOverTlsToALocalServer) {
  const std::string port = WideToUtf8(EnvironmentValue(L"regtest_HTTPS_PORT"));
  ASSERT_FALSE(port.empty()) << "run this program through httpsserver.py";
  const std::string authority = WideToUtf8(EnvironmentValue(L"regtest_HTTPS_CA"));
  ASSERT_FALSE(authority.empty());
  CHttpClient::DefaultCaFile() = authority;
  ScopeGuard systemStore([] { CHttpClient::DefaultCaFile().clear(); });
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
