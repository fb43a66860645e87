// CHttpClient against a recording server on 127.0.0.1.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <chrono>

#include "localhttpserver.h"
#include "qvbase/http/chttpclient.h"
#include "qvbase/log/qvbaselog.h"
#include "regtestsupport.h"
#include "testinstaller.h"
#include "qvbase/base/textconv.h"

namespace {

// The log of this process, in a folder of its own; closed and removed at the end.
class TestLog : public ::testing::Environment {
 public:
  // Returns the log text after `offset` bytes, or an empty string when the log is no longer than
  // that; a test passes a Size() taken before its posts to see only their lines.
  static std::string ReadFrom(size_t offset) {
    const std::string all = ReadAll();
    return offset < all.size() ? all.substr(offset) : std::string();
  }
  // Opens the log on first use, so calling Size() before a post makes sure the client's lines go
  // to this process's log.
  static size_t Size() {
    Open();
    return ReadAll().size();
  }

  // Runs once after all tests; when no test opened the log there is nothing to remove. The logger
  // is released and spdlog's loggers dropped before the file and its folder are deleted.
  void TearDown() override {
    if (folder_.empty()) return;
    CQVBaseLog::Instance().logger.reset();
    spdlog::drop_all();
    DeleteFileW(File().c_str());
    RemoveDirectoryW(folder_.c_str());
  }

 private:
  // The folder name carries the process id, so two test processes running at once never share a
  // log.
  static void Open() {
    if (!folder_.empty()) return;
    folder_ = TempFolder() + L"regtest_httplog_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    CQVBaseLog::Instance().InitLogger(WideToAnsi((folder_ + L"\\Install.log").c_str()).c_str());
  }
  // The logger writes a file matching Install_*.log rather than the Install.log name it was given,
  // so the file is found by pattern; the path is empty while no such file exists.
  static std::wstring File() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder_ + L"\\Install_*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::wstring();
    FindClose(search);
    return folder_ + L"\\" + found.cFileName;
  }
  static std::string ReadAll() { return zultest::ReadSharedFile(File()); }

  static std::wstring folder_;
};
std::wstring TestLog::folder_;
// Registering the environment makes gtest call TearDown at the end of the program; gtest owns the
// object from here on.
const auto* const g_log = ::testing::AddGlobalTestEnvironment(new TestLog);

// The search restarts one character past each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(HttpClient, PostsTheJsonHeadersInOrderAndTheBody) {
  LocalHttpServer server;
  CHttpClient client;
  std::string response;
  const std::string body = "{\"event\":\"install\",\"name\":\"中文\"}";
  EXPECT_EQ(client.Post(server.Url(), body, &response), CURLE_OK);
  EXPECT_EQ(response, "ok");
  // Comparing whole requests checks the header order and the UTF-8 body bytes in one assertion.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{ExpectedJsonPost(server.port(), body)});
}

// The set-up is made by the first post of a program's HTTP use (none while a window comes
// up) and made again by a post after that use ended.
TEST(HttpClient, PostsWithinAndAfterAnHttpScope) {
  LocalHttpServer server;
  std::string response;
  {
    const CHttpScope http;
    CHttpClient client;
    EXPECT_EQ(client.Post(server.Url(), "{\"n\":1}", &response), CURLE_OK);
  }
  CHttpClient client;
  EXPECT_EQ(client.Post(server.Url(), "{\"n\":2}", &response), CURLE_OK);
  // Both replies are "ok" and both posts write into the same string, which ends as "okok", so Post
  // appends to the response rather than replacing it.
  EXPECT_EQ(response, "okok");
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{ExpectedJsonPost(server.port(), "{\"n\":1}"),
                                                         ExpectedJsonPost(server.port(), "{\"n\":2}")}));
}

TEST(HttpClient, AnyHttpStatusIsSuccessAndRedirectsAreNotFollowed) {
  const struct {
    int status;
    const char* headers;
  } cases[] = {{404, ""}, {500, ""}, {302, "Location: /elsewhere\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LocalHttpServer::Reply reply;
    reply.status = c.status;
    reply.body = "status body " + std::to_string(c.status);
    reply.extraHeaders = c.headers;
    LocalHttpServer server(reply);
    CHttpClient client;
    std::string response;
    EXPECT_EQ(client.Post(server.Url(), "{}", &response), CURLE_OK);
    // Even for 404, 500 and 302 the result is CURLE_OK and the reply body is returned; a single
    // request for the 302 shows that its Location header was not followed.
    EXPECT_EQ(response, reply.body);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST(HttpClient, AClosedPortFailsToConnect) {
  CHttpClient client;
  std::string response;
  EXPECT_EQ(client.Post("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/report", "{}", &response),
            CURLE_COULDNT_CONNECT);
  EXPECT_EQ(response, "");
}

TEST(HttpClient, ASilentServerTimesOut) {
  LocalHttpServer::Reply reply;
  reply.silent = true;
  LocalHttpServer server(reply);
  CHttpClient client;
  // With a 2-second timeout the call must fail after 1.9 to 10 seconds; the one recorded request
  // shows it connected and sent before giving up.
  client.timeout = 2;
  std::string response;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Post(server.Url(), "{}", &response), CURLE_OPERATION_TIMEDOUT);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 10);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, TheBodyEndsAtItsFirstNul) {
  LocalHttpServer server;
  CHttpClient client;
  std::string response;
  // The 12-byte string holds a NUL after the 7-byte JSON; only those 7 bytes may be sent.
  EXPECT_EQ(client.Post(server.Url(), std::string("{\"a\":1}\0tail", 12), &response), CURLE_OK);
  EXPECT_EQ(server.Requests(), std::vector<std::string>{ExpectedJsonPost(server.port(), "{\"a\":1}")});
}

TEST(HttpClient, AnUnresolvableHostIsTriedTwiceAndTheFallbackSticks) {
  // Without c-ares libcurl refuses the DNS-servers option, so the second try asks the
  // system's resolver again.
  CURL* probe = curl_easy_init();
  // The rejected option shows this libcurl build has no c-ares, which is why the retry falls back
  // to the system resolver.
  EXPECT_EQ(curl_easy_setopt(probe, CURLOPT_DNS_SERVERS, "8.8.8.8"), CURLE_UNKNOWN_OPTION);
  curl_easy_cleanup(probe);

  const size_t start = TestLog::Size();
  CHttpClient client;
  // Debug mode sends libcurl's text lines to the log, and the counts below are taken from those
  // lines.
  client.debug = true;
  client.connectTimeout = 5;
  std::string response;
  // The first post tries twice: two "Could not resolve" lines, and dnsFallback is left set.
  EXPECT_EQ(client.Post("http://nonexistent.invalid/report", "{}", &response), CURLE_COULDNT_RESOLVE_HOST);
  EXPECT_TRUE(client.dnsFallback);
  EXPECT_EQ(Count(TestLog::ReadFrom(start), "[TEXT] Could not resolve host: nonexistent.invalid"), 2u);

  // From now on the fallback is set before the first transfer and there is no retry.
  EXPECT_EQ(client.Post("http://nonexistent.invalid/report", "{}", &response), CURLE_COULDNT_RESOLVE_HOST);
  // The second post adds only one line, giving 3 in total, because the fallback is already set and
  // no retry follows.
  EXPECT_EQ(Count(TestLog::ReadFrom(start), "[TEXT] Could not resolve host: nonexistent.invalid"), 3u);
}

// Standard error (descriptor 2, where libcurl's verbose lines go by default) in a file
// while the object lives.
class CStandardErrorCapture {
 public:
  // stderr is flushed first so earlier buffered output does not land in the file; if the file
  // cannot be opened, descriptor 2 stays as it was and Capturing() is false.
  explicit CStandardErrorCapture(const std::wstring& path) {
    fflush(stderr);
    saved_ = _dup(2);
    file_ = _wopen(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (file_ >= 0) _dup2(file_, 2);
  }
  // stderr is flushed before descriptor 2 is restored, so everything written during the capture
  // reaches the file.
  ~CStandardErrorCapture() {
    fflush(stderr);
    if (saved_ >= 0) {
      _dup2(saved_, 2);
      _close(saved_);
    }
    if (file_ >= 0) _close(file_);
  }
  bool Capturing() const { return saved_ >= 0 && file_ >= 0; }

 private:
  int saved_ = -1;
  int file_ = -1;
};

TEST(HttpClient, DebugOutputGoesToTheLogOnlyWhenAskedForAndNeverToStandardError) {
  LocalHttpServer server;
  zultest::CTempFolder folder(L"regtest_stderr");
  const std::wstring errors = folder.File(L"stderr.txt");
  CHttpClient client;
  std::string response;
  size_t start = TestLog::Size();
  std::string log;
  {
    CStandardErrorCapture capture(errors);
    ASSERT_TRUE(capture.Capturing());
    // This line proves that the capture receives this runtime's stderr output, so a file holding
    // only it shows libcurl wrote nothing there.
    fputs("captured\n", stderr);  // what this process's C runtime writes there arrives
    EXPECT_EQ(client.Post(server.Url(), "{\"quiet\":1}", &response), CURLE_OK);
    // Without debug, the post adds nothing to the log.
    EXPECT_EQ(TestLog::ReadFrom(start), "");

    client.debug = true;
    start = TestLog::Size();
    EXPECT_EQ(client.Post(server.Url(), "{\"k\":1}", &response), CURLE_OK);
    log = TestLog::ReadFrom(start);
  }
  EXPECT_EQ(zultest::ReadFileText(errors), "captured\n");
  // Each kind of debug callback line must appear in the log, the outgoing request and body as well
  // as the incoming status line and body.
  for (const char* line : {"[chttpclient OnDebug: ", "] [TEXT] ", "] [HEADER_OUT] POST /report HTTP/1.1\r\n",
                           "] [DATA_OUT] {\"k\":1}\r\n", "] [HEADER_IN] HTTP/1.1 200 Test\r\n", "] [DATA_IN] ok\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST(HttpClient, TheResponseKeptInMemoryIsCapped) {
  // A body of exactly the cap is kept whole; one byte more fails with CURLE_WRITE_ERROR, and what
  // was kept still does not exceed the cap.
  for (const size_t size : {CHttpClient::kMaxResponseBytes, CHttpClient::kMaxResponseBytes + 1}) {
    LocalHttpServer::Reply reply;
    reply.body.assign(size, 'r');
    LocalHttpServer server(reply);
    CHttpClient client;
    std::string response;
    const int result = client.Post(server.Url(), "{}", &response);
    if (size <= CHttpClient::kMaxResponseBytes) {
      EXPECT_EQ(result, CURLE_OK);
      EXPECT_EQ(response.size(), size);
    } else {
      EXPECT_EQ(result, CURLE_WRITE_ERROR);
      EXPECT_LE(response.size(), CHttpClient::kMaxResponseBytes);
    }
  }
}

TEST(HttpClient, WithoutAResponseStringTheBodyIsRefused) {
  LocalHttpServer server;
  CHttpClient client;
  // The request is still sent, as the single recorded request shows, but with no string to receive
  // the reply the body is refused.
  EXPECT_EQ(client.Post(server.Url(), "{}", nullptr), CURLE_WRITE_ERROR);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, MalformedAddressesSendNothing) {
  LocalHttpServer server;
  const std::string base = server.Url("/a");
  // A space, a control character, an embedded NUL, an empty string and a text without a scheme
  // must each give CURLE_URL_MALFORMAT before anything is sent.
  for (const std::string& url : {base + " b", base + "\x01", base + std::string("\0b", 2), std::string(),
                                 std::string("no scheme at all")}) {
    CHttpClient client;
    std::string response;
    EXPECT_EQ(client.Post(url, "{}", &response), CURLE_URL_MALFORMAT) << url;
  }
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
