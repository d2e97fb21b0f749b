#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/Log.h"
#include "engine/platform/CurlHttp.h"
#include "tests/support/LoopbackServer.h"

namespace {

using engine::CurlHttpClient;
using engine::HttpExchange;
using engine::HttpRequest;
using testsupport::LoopbackServer;
using testsupport::RecordedRequest;
using testsupport::Reply;

constexpr int kWaitMs = 5000;

// Holds a responder until the test lets it answer (bounded, so a broken client cannot hang).
class Gate {
 public:
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void WaitOpen() {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  std::shared_ptr<HttpExchange> Run(HttpRequest request) {
    auto exchange = client.Send(std::move(request));
    EXPECT_TRUE(engine::PollUntilDone(client, *exchange, kWaitMs));
    return exchange;
  }
  HttpRequest Get(const std::string& pathAndQuery) {
    HttpRequest r;
    r.url = server.BaseUrl() + pathAndQuery;
    return r;
  }

  // Declared first so that it outlives the server thread; opened before the server stops.
  Gate gate;
  LoopbackServer server;
  CurlHttpClient client;
  ~HttpTest() override { gate.Open(); }
};

TEST_F(HttpTest, GetSendsRawQueryAndHeadersInTheGivenOrder) {
  server.RespondWith(200, R"({"code":0})");
  HttpRequest req = Get("/bogsprint/v1/season:current?seasonId=7&name=a%20b&empty=");
  req.headers = {{"clientType", "2"},
                 {"version", "1.0.3"},
                 {"Chain-Name", "BSC"},
                 {"Authorization", "Bearer "}};
  auto ex = Run(req);

  EXPECT_TRUE(ex->response().ok());
  EXPECT_EQ(ex->response().body, R"({"code":0})");
  EXPECT_EQ(ex->response().error, "");
  auto got = server.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->method, "GET");
  EXPECT_EQ(got->path, "/bogsprint/v1/season:current");
  EXPECT_EQ(got->query, "seasonId=7&name=a%20b&empty=");
  EXPECT_EQ(got->body, "");
  // libcurl's own Host and Accept come first; nothing else (no Expect, no User-Agent).
  std::vector<std::string> names{"Host",    "Accept",     "clientType",
                                 "version", "Chain-Name", "Authorization"};
  EXPECT_EQ(got->HeaderNames(), names);
  EXPECT_EQ(got->Header("Chain-Name"), "BSC");
  EXPECT_EQ(got->Header("Authorization"), "Bearer ");  // trailing blank kept
}

TEST_F(HttpTest, HeaderWithEmptyValueIsSentNotDropped) {
  HttpRequest req = Get("/x");
  req.headers = {{"Authorization", ""}, {"version", "1"}};
  Run(req);
  auto got = server.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Header("Authorization"), "");
  EXPECT_EQ(got->Header("version"), "1");
}

struct PostCase {
  const char* name;
  bool isForm;
  std::vector<std::pair<std::string, std::string>> form;
  std::string body;
  engine::HeaderList headers;
  std::string wantBody;
  std::string wantContentType;
};

void PrintTo(const PostCase& c, std::ostream* os) {
  *os << c.name;
}

class HttpPostTest : public HttpTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(HttpPostTest, BodyAndContentType) {
  const PostCase& c = GetParam();
  HttpRequest req = Get("/api/v1/user:login");
  req.method = "POST";
  req.isForm = c.isForm;
  req.form = c.form;
  req.body = c.body;
  req.headers = c.headers;
  auto ex = Run(req);
  EXPECT_TRUE(ex->response().ok()) << ex->response().error;

  auto got = server.LastRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->method, "POST");
  EXPECT_EQ(got->query, "");
  EXPECT_EQ(got->body, c.wantBody);
  EXPECT_EQ(got->Header("Content-Type"), c.wantContentType);
  EXPECT_EQ(got->Header("Content-Length"), std::to_string(c.wantBody.size()));
  EXPECT_EQ(got->Header("Expect"), std::nullopt);
  int contentTypes = 0;
  for (const auto& h : got->headers) contentTypes += h.first == "Content-Type";
  EXPECT_EQ(contentTypes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpPostTest,
    ::testing::Values(
        PostCase{"FormIsUrlEncoded",
                 true,
                 {{"name", "a b&c=d+e"}, {"mail", "x@y.z"}, {"\xC3\xBC", "/?#%"}},
                 "",
                 {},
                 "name=a%20b%26c%3Dd%2Be&mail=x%40y.z&%C3%BC=%2F%3F%23%25",
                 "application/x-www-form-urlencoded"},
        PostCase{
            "EmptyFormHasEmptyBody", true, {}, "", {}, "", "application/x-www-form-urlencoded"},
        PostCase{"RawJsonBodyVerbatim",
                 false,
                 {},
                 R"({"a":1,"b":"\u00fc x"})",
                 {{"Content-Type", "application/json;charset=utf-8"}},
                 R"({"a":1,"b":"\u00fc x"})",
                 "application/json;charset=utf-8"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StatusCase {
  int status;
  std::string body;
  std::string wantError;
  bool wantOk;
};

TEST_F(HttpTest, StatusesAreAnswersWithTheirBody) {
  for (const StatusCase& c : {StatusCase{401, R"({"code":401,"msg":"no"})", "HTTP 401", false},
                              StatusCase{500, "Internal trouble", "HTTP 500", false},
                              StatusCase{200, "", "", true}, StatusCase{204, "", "", true}}) {
    SCOPED_TRACE(c.status);
    server.RespondWith(c.status, c.body, "text/plain");
    auto ex = Run(Get("/s"));
    const auto& r = ex->response();
    EXPECT_TRUE(r.transportOk);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.error, c.wantError);
    EXPECT_EQ(r.ok(), c.wantOk);
  }
}

TEST_F(HttpTest, UnreachableAndDroppedConnectionsAreTransportFailures) {
  engine::LogCapture log;
  int closed = testsupport::ClosedLoopbackPort();
  ASSERT_NE(closed, 0);
  HttpRequest unreachable;
  unreachable.url = "http://127.0.0.1:" + std::to_string(closed) + "/api";
  auto ex = Run(unreachable);
  EXPECT_FALSE(ex->response().transportOk);
  EXPECT_EQ(ex->response().status, 0);
  EXPECT_NE(ex->response().error, "");

  Reply drop;
  drop.dropConnection = true;
  server.SetResponder([&](const RecordedRequest&) { return drop; });
  auto dropped = Run(Get("/d"));
  EXPECT_FALSE(dropped->response().transportOk);
  EXPECT_NE(dropped->response().error, "");
  EXPECT_EQ(log.lines().size(), 2u) << log.Text();
}

TEST_F(HttpTest, TimeoutEndsTheExchange) {
  server.SetResponder([&](const RecordedRequest&) {
    gate.WaitOpen();
    return Reply{};
  });
  engine::LogCapture log;
  HttpRequest req = Get("/slow");
  req.timeoutMs = 200;
  auto ex = Run(req);
  gate.Open();
  EXPECT_FALSE(ex->response().transportOk);
  EXPECT_NE(ex->response().error, "");
}

TEST_F(HttpTest, PollNeverWaitsForTheAnswer) {
  // If Poll() blocked until the answer, the gate would only open by its own time-out and the
  // exchange would already be done below.
  std::atomic<bool> arrived{false};
  server.SetResponder([&](const RecordedRequest&) {
    arrived = true;
    gate.WaitOpen();
    return Reply{200, "late", "text/plain", {}, false};
  });
  auto ex = client.Send(Get("/wait"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!arrived && std::chrono::steady_clock::now() < deadline) {
    client.Poll();
    client.WaitForActivity(10);
  }
  ASSERT_TRUE(arrived);
  for (int i = 0; i < 20; ++i) client.Poll();
  EXPECT_FALSE(ex->Done());
  EXPECT_EQ(client.inFlight(), 1);
  gate.Open();
  ASSERT_TRUE(engine::PollUntilDone(client, *ex, kWaitMs));
  EXPECT_EQ(ex->response().body, "late");
  EXPECT_EQ(client.inFlight(), 0);
}

TEST_F(HttpTest, ManyExchangesInFlightAllComplete) {
  server.SetResponder([](const RecordedRequest& r) {
    return Reply{200, r.query, "text/plain", {}, false};
  });
  std::vector<std::shared_ptr<HttpExchange>> all;
  for (int i = 0; i < 6; ++i) all.push_back(client.Send(Get("/n?i=" + std::to_string(i))));
  EXPECT_EQ(client.inFlight(), 6);
  for (auto& ex : all) ASSERT_TRUE(engine::PollUntilDone(client, *ex, kWaitMs));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(all[i]->response().body, "i=" + std::to_string(i));
  EXPECT_EQ(server.requestCount(), 6u);
  EXPECT_EQ(client.inFlight(), 0);
}

TEST_F(HttpTest, APollTakesInAFramesShareOfAnAnswerAndTheAnswerArrivesWhole) {
  // A share of 64 KB: a poll takes at most that plus the piece that passes the mark (libcurl
  // hands pieces of at most 16 KB), whatever the speed of the link.
  constexpr std::size_t kShare = 64u << 10;
  CurlHttpClient sharing(kShare);
  std::string big(2u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
  server.RespondWith(200, big, "application/octet-stream");
  auto ex = sharing.Send(Get("/big"));
  int polls = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!ex->Done() && std::chrono::steady_clock::now() < deadline) {
    sharing.Poll();
    ++polls;
    sharing.WaitForActivity(10);
  }
  ASSERT_TRUE(ex->Done());
  ASSERT_TRUE(ex->response().ok()) << ex->response().error;
  EXPECT_TRUE(ex->response().body == big) << "bytes lost or changed across the pauses";
  EXPECT_GE(polls, int(big.size() / (kShare + (16u << 10))));

  // A request's own cap stops the answer as soon as it passes the mark.
  HttpRequest capped = Get("/big");
  capped.maxBodyBytes = 1u << 20;
  const auto stopped = Run(std::move(capped));
  EXPECT_FALSE(stopped->response().transportOk);
  EXPECT_TRUE(stopped->response().tooLarge);
  EXPECT_TRUE(stopped->response().body.empty());
}

struct RefusalCase {
  const char* url;
  engine::HeaderList headers;
  std::string method = "GET";
};

TEST_F(HttpTest, RefusedRequestsCompleteAtNextPollWithoutTouchingTheNetwork) {
  std::string local = server.BaseUrl();
  for (const RefusalCase& c : std::vector<RefusalCase>{
           {"http://example.com/api/v1/user:login?token=abc", {}},
           {"http://10.0.0.1/api", {}},
           {"http://127.0.0.1.nip.io/api", {}},
           {"ftp://127.0.0.1/file", {}},
           {"file:///etc/passwd", {}},
           {"not a url", {}},
           {"", {}},
       }) {
    SCOPED_TRACE(c.url);
    HttpRequest req;
    req.url = c.url;
    req.headers = c.headers;
    engine::LogCapture log;
    auto ex = client.Send(req);
    EXPECT_FALSE(ex->Done());  // like every outcome, reported from Poll()
    EXPECT_EQ(client.inFlight(), 1);
    client.Poll();
    ASSERT_TRUE(ex->Done());
    EXPECT_FALSE(ex->response().transportOk);
    EXPECT_NE(ex->response().error.find("refused"), std::string::npos);
    EXPECT_EQ(client.inFlight(), 0);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  // Header splitting and unknown methods are refused before anything is sent to a real server.
  for (const RefusalCase& c : std::vector<RefusalCase>{
           {"/h", {{"version", "1\r\nX-Evil: 1"}}},
           {"/h", {{"Bad Name", "1"}}},
           {"/h", {{"", "1"}}},
           {"/h", {}, "DELETE"},
       }) {
    HttpRequest req;
    req.url = local + c.url;
    req.headers = c.headers;
    req.method = c.method;
    engine::LogCapture log;
    auto ex = Run(req);
    EXPECT_FALSE(ex->response().transportOk);
    EXPECT_NE(ex->response().error.find("refused"), std::string::npos);
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpTest, LogShowsMethodAndUrlButNoHeaderValueQueryOrUserInfo) {
  const std::string bearer = "Bearer eyJhbGciOiJIUzI1NiJ9.c2VjcmV0LXRva2Vu.sig";
  int closed = testsupport::ClosedLoopbackPort();
  engine::LogCapture log;

  HttpRequest down;
  down.url = "http://127.0.0.1:" + std::to_string(closed) + "/api/v1/game:end?gameToken=s3cr3tEnd";
  down.method = "POST";
  down.isForm = true;
  down.form = {{"token", "formSecret"}};
  down.headers = {{"Authorization", bearer}};
  Run(down);

  HttpRequest far;
  far.url = "http://user:hunter2@example.com/api/v1/user:info?walletToken=w4ll3t";
  far.headers = {{"Authorization", bearer}};
  Run(far);

  EXPECT_EQ(log.lines().size(), 2u) << log.Text();
  EXPECT_TRUE(log.Contains("POST http://127.0.0.1:" + std::to_string(closed) + "/api/v1/game:end"))
      << log.Text();
  EXPECT_TRUE(log.Contains("GET http://example.com/api/v1/user:info")) << log.Text();
  for (const char* secret : {"eyJhbGciOiJIUzI1NiJ9", "s3cr3tEnd", "formSecret", "hunter2", "w4ll3t",
                             "gameToken", "Bearer"})
    EXPECT_FALSE(log.Contains(secret)) << secret << " in\n" << log.Text();
}

TEST(HttpLoopback, WhichHostsCountAsLoopback) {
  struct Case {
    const char* host;
    bool loopback;
  };
  for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.255.3.9", true}, Case{"localhost", true},
                        Case{"LocalHost", true}, Case{"[::1]", true}, Case{"128.0.0.1", false},
                        Case{"10.0.0.1", false}, Case{"localhost.example.com", false},
                        Case{"127.0.0.1.nip.io", false}, Case{"[::2]", false}, Case{"", false}})
    EXPECT_EQ(engine::IsLoopbackHost(c.host), c.loopback) << c.host;
}

}  // namespace
