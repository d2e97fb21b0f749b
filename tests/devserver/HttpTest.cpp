// The service's HTTP layer on loopback, through raw sockets: the limits that keep an abusive or
// idle client from costing memory or a worker.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/protocol/Records.h"
#include "devserver/Crypto.h"
#include "devserver/Http.h"
#include "devserver/LoginToken.h"
#include "devserver/Service.h"
#include "engine/Log.h"

namespace devserver {
namespace {

// A client socket with a bounded wait on every read, from 127.0.0.1 or another loopback
// address (`from`, such as "127.0.0.2": another client as far as the server can tell).
class RawClient {
 public:
  explicit RawClient(int port, int timeoutSeconds = 5, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{timeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Sends what it can; a server that closed early may refuse the rest.
  void Send(const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
      // send may accept part of the data, hence the loop. MSG_NOSIGNAL turns writing to a closed
      // connection into an error; without it the signal would end the test process.
      ssize_t n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += std::size_t(n);
    }
  }
  // One answer's header section and its Content-Length body; empty when the server closed or
  // the wait ran out first.
  std::string ReadAnswer() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return {};
    std::size_t length = 0;
    // A match past the end of the headers belongs to the body and is ignored. The name with its
    // colon and space is 16 characters long, and stoul stops at the carriage return. Without the
    // field the body counts as empty.
    auto cl = buffer_.find("Content-Length: ");
    if (cl != std::string::npos && cl < end) length = std::stoul(buffer_.substr(cl + 16));
    while (buffer_.size() < end + 4 + length)
      if (!Fill()) return {};
    std::string answer = buffer_.substr(0, end + 4 + length);
    // Bytes beyond this answer stay in the buffer for the next call, which matters on a connection
    // that carries several answers.
    buffer_.erase(0, answer.size());
    return answer;
  }
  // True when the server closes the connection within the read time-out.
  bool ClosedByServer() {
    char c;
    while (true) {
      // Remaining bytes are read and dropped until the connection ends. A reset counts as closed
      // too, since a server that closes with unread input may cause one. A time-out is also
      // negative but has another errno, so it gives false.
      ssize_t n = ::recv(fd_, &c, 1, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

 private:
  // False covers a close, an error and a time-out alike, which is why ReadAnswer returns empty
  // text for all three.
  bool Fill() {
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, std::size_t(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

int StatusOf(const std::string& answer) {
  // In "HTTP/1.1 200" the code takes characters 9 to 11, so 12 are needed. An empty answer gives
  // 0, which matches no expected status.
  if (answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

class DevserverHttp : public ::testing::Test {
 protected:
  // The handler answers with the path and the body's size; "/throw" makes it throw instead.
  void Start(HttpLimits limits, HttpServer::ErrorBody errorBody = nullptr) {
    if (!errorBody)
      errorBody = [](int status) { return "{\"status\":" + std::to_string(status) + "}"; };
    server_ = std::make_unique<HttpServer>(
        limits,
        [](const HttpRequest& r, HttpServer::Reply reply) {
          if (r.path == "/throw") throw std::runtime_error("the handler gave up");
          reply({200,
                 "{\"path\":\"" + r.path + "\",\"bytes\":" + std::to_string(r.body.size()) + "}"});
        },
        std::move(errorBody),
        [this](const std::string& line) {
          std::lock_guard lock(logMutex_);
          log_.push_back(line);
        });
    std::string error;
    auto port = server_->Start("127.0.0.1", 0, error);
    ASSERT_TRUE(port) << error;
    port_ = *port;
  }
  static std::string Get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
  }
  // A fresh connection's request is answered.
  bool Answers(const char* from = nullptr) {
    RawClient client(port_, 5, from);
    client.Send(Get("/alive"));
    return StatusOf(client.ReadAnswer()) == 200;
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

std::string ChunkedPost(const std::string& chunks, const std::string& extra = "") {
  return "POST /c HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n" + extra + "\r\n" +
         chunks;
}

// Every way a request's framing can go wrong ends that request with its status (and the
// connection), never the process; the service answers the next client after each.
TEST_F(DevserverHttp, FramingFaultsEndTheirRequestAndTheServiceAnswersOn) {
  Start(HttpLimits{});
  const std::string hello = "5\r\nhello\r\n";
  auto fields = [](int n, std::size_t size) {
    std::string h;
    for (int i = 0; i < n; ++i)
      h += "X-T" + std::to_string(i) + ": " + std::string(size, 't') + "\r\n";
    return h;
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"a small trailer field, read and dropped", ChunkedPost(hello + "0\r\nX-T: 1\r\n\r\n"), 200},
      {"a trailer field of 66,000 bytes",
       ChunkedPost(hello + "0\r\nX-T: " + std::string(66'000, 't') + "\r\n\r\n"), 431},
      {"a trailer field of 100,000 bytes",
       ChunkedPost(hello + "0\r\nX-T: " + std::string(100'000, 't') + "\r\n\r\n"), 431},
      {"trailer fields adding up past the cap",
       ChunkedPost(hello + "0\r\n" + fields(40, 2000) + "\r\n"), 431},
      {"a small chunk extension", ChunkedPost("5;a=b\r\nhello\r\n0;c\r\n\r\n"), 200},
      {"a chunk extension of 70 KiB",
       ChunkedPost("5;a=" + std::string(70 * 1024, 'e') + "\r\nhello\r\n0\r\n\r\n"), 431},
      {"a last chunk's extension of 70 KiB",
       ChunkedPost(hello + "0;a=" + std::string(70 * 1024, 'e') + "\r\n\r\n"), 431},
      {"a chunk size past 64 bits", ChunkedPost("10000000000000000\r\n" + hello), 400},
      {"a chunk size past the body limit", ChunkedPost("fffffffffffffff\r\nhello\r\n"), 413},
      {"chunks adding up past the body limit",
       ChunkedPost("8000\r\n" + std::string(0x8000, 'a') + "\r\n8001\r\n" +
                   std::string(0x8001, 'a') + "\r\n0\r\n\r\n"),
       413},
      {"chunk data longer than its size", ChunkedPost("3\r\nhello\r\n0\r\n\r\n"), 400},
      {"a chunk size that is not hexadecimal", ChunkedPost("zz\r\nhello\r\n0\r\n\r\n"), 400},
      {"chunked beside a Content-Length",
       ChunkedPost(hello + "0\r\n\r\n", "Content-Length: 10\r\n"), 400},
      {"two different Content-Lengths",
       "POST /c HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"a header field past the cap", Get("/h", "X-Big: " + std::string(70 * 1024, 'v') + "\r\n"),
       431},
      {"a request line past the cap", Get("/" + std::string(70 * 1024, 'p')), 431},
      {"a NUL in a header field", Get("/n", std::string("X-N: a\0b\r\n", 11)), 400},
      {"an unknown HTTP version", "GET /v HTTP/1.7\r\nHost: x\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.connected()) << c.what;
    client.Send(c.request);
    const std::string answer = client.ReadAnswer();
    EXPECT_EQ(StatusOf(answer), c.status) << c.what;
    if (c.status == 200) {
      EXPECT_NE(answer.find("\"bytes\":5"), std::string::npos) << c.what;
    } else {
      EXPECT_NE(answer.find("{\"status\":" + std::to_string(c.status) + "}"), std::string::npos)
          << c.what;
      EXPECT_TRUE(client.ClosedByServer()) << c.what;
    }
    ASSERT_TRUE(Answers()) << "after " << c.what;
  }
}

// With a header cap past what the parser's fields can hold (64 KiB a field), a field that long
// makes it throw: the request still ends with 431 and one log line.
TEST_F(DevserverHttp, FieldsTheParserCannotHoldEndTheirRequestWithALogLine) {
  HttpLimits limits;
  limits.maxHeaderBytes = 1 << 20;
  Start(limits);
  struct Case {
    const char* what;
    std::string request;
  } cases[] = {
      {"a header field of 65,535 bytes", Get("/h", "X-Big: " + std::string(65'535, 'v') + "\r\n")},
      {"a trailer field of 66,000 bytes",
       ChunkedPost("5\r\nhello\r\n0\r\nX-T: " + std::string(66'000, 't') + "\r\n\r\n")},
  };
  for (const Case& c : cases) {
    const std::size_t before = Log().size();
    RawClient client(port_);
    client.Send(c.request);
    EXPECT_EQ(StatusOf(client.ReadAnswer()), 431) << c.what;
    EXPECT_TRUE(client.ClosedByServer()) << c.what;
    ASSERT_TRUE(Answers()) << "after " << c.what;
    const auto log = Log();
    ASSERT_EQ(log.size(), before + 1) << c.what;
    EXPECT_NE(log.back().find("431"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find("too large"), std::string::npos) << log.back();
  }
}

// A handler that throws answers 500 with a log line; an exception that escapes even that (here
// from the error body of a refusal) is caught around the worker's loop, logged, and costs only
// its connection.
TEST_F(DevserverHttp, ExceptionsCostOneRequestNeverTheWorker) {
  HttpLimits limits;
  limits.threads = 1;  // the worker that caught it serves the next request
  Start(limits, [](int status) -> std::string {
    if (status == 431) throw std::runtime_error("no body for 431");
    return "{\"status\":" + std::to_string(status) + "}";
  });
  {
    RawClient client(port_);
    client.Send(Get("/throw"));
    const std::string answer = client.ReadAnswer();
    EXPECT_EQ(StatusOf(answer), 500);
    EXPECT_NE(answer.find("{\"status\":500}"), std::string::npos);
    EXPECT_TRUE(client.ClosedByServer());
  }
  ASSERT_TRUE(Answers());
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_NE(Log()[0].find("the handler gave up"), std::string::npos) << Log()[0];
  {
    RawClient client(port_);
    client.Send(Get("/h", "X-Big: " + std::string(70 * 1024, 'v') + "\r\n"));
    EXPECT_EQ(client.ReadAnswer(), "");
    EXPECT_TRUE(client.ClosedByServer());
  }
  ASSERT_TRUE(Answers());
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_NE(Log()[1].find("no body for 431"), std::string::npos) << Log()[1];
}

// The whole answer as it leaves: status line, fields in this order, one body; a kept HTTP/1.0
// connection says so, a closing HTTP/1.1 one too.
TEST_F(DevserverHttp, AnswersInTheirExactWireForm) {
  Start(HttpLimits{});
  const std::string json = "Content-Type: application/json;charset=utf-8\r\n";
  struct Case {
    const char* what;
    std::string request;
    std::string answer;
    bool closed;
  } cases[] = {
      {"kept 1.1", Get("/a"),
       "HTTP/1.1 200 OK\r\n" + json + "Content-Length: 23\r\n\r\n{\"path\":\"/a\",\"bytes\":0}",
       false},
      {"closing 1.1", Get("/b", "Connection: close\r\n"),
       "HTTP/1.1 200 OK\r\n" + json +
           "Connection: close\r\nContent-Length: 23\r\n\r\n{\"path\":\"/b\",\"bytes\":0}",
       true},
      {"kept 1.0", "GET /c HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 200 OK\r\n" + json +
           "Connection: keep-alive\r\nContent-Length: 23\r\n\r\n{\"path\":\"/c\",\"bytes\":0}",
       false},
      {"plain 1.0", "GET /d HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\n" + json + "Content-Length: 23\r\n\r\n{\"path\":\"/d\",\"bytes\":0}",
       true},
      {"refused", "GET /e HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\n" + json +
           "Connection: close\r\nContent-Length: 14\r\n\r\n{\"status\":413}",
       true},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    client.Send(c.request);
    EXPECT_EQ(client.ReadAnswer(), c.answer) << c.what;
    if (c.closed) {
      EXPECT_TRUE(client.ClosedByServer()) << c.what;
    }
  }
  // Answers back to back on one connection, the second after a larger first one.
  RawClient client(port_);
  client.Send(Get("/" + std::string(300, 'p')) + Get("/z"));
  EXPECT_EQ(StatusOf(client.ReadAnswer()), 200);
  EXPECT_EQ(client.ReadAnswer(), "HTTP/1.1 200 OK\r\n" + json +
                                     "Content-Length: 23\r\n\r\n{\"path\":\"/z\",\"bytes\":0}");
}

TEST_F(DevserverHttp, HeaderSectionsPastTheCapsGet431) {
  Start(HttpLimits{});
  const std::string line(40, 'v');
  struct Case {
    const char* what;
    std::string headers;
    int status;
  } cases[] = {
      {"99 short fields",
       [&] {
         // With the Host field from Get these make 100 fields, which must still pass.
         std::string h;
         for (int i = 0; i < 99; ++i) h += "X-F" + std::to_string(i) + ": " + line + "\r\n";
         return h;
       }(),
       200},
      {"101 short fields",
       [&] {
         // These make 102 fields with Host but only about 5 KB, so it is the number of fields that
         // is refused and not their size.
         std::string h;
         for (int i = 0; i < 101; ++i) h += "X-F" + std::to_string(i) + ": " + line + "\r\n";
         return h;
       }(),
       431},
      {"one field of 70 KiB", "X-Big: " + std::string(70 * 1024, 'v') + "\r\n", 431},
      {"16 fields of 4 KiB",
       [&] {
         // The values alone are 65,536 bytes in just 17 fields including Host, so here the total
         // size is refused and not the count.
         std::string h;
         for (int i = 0; i < 16; ++i)
           h += "X-F" + std::to_string(i) + ": " + std::string(4096, 'v') + "\r\n";
         return h;
       }(),
       431},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    client.Send(Get("/x", c.headers));
    const std::string answer = client.ReadAnswer();
    EXPECT_EQ(StatusOf(answer), c.status) << c.what;
    if (c.status == 431) {
      // The refusal must carry the body built by the fixture's status function, and the connection
      // must not be kept afterwards.
      EXPECT_NE(answer.find("{\"status\":431}"), std::string::npos) << c.what;
      EXPECT_TRUE(client.ClosedByServer()) << c.what;
    }
  }
}

TEST_F(DevserverHttp, HeadersWithoutEndAreCutOffAtTheCap) {
  // 80 MB of header lines would once be read whole; the cap closes the connection early.
  Start(HttpLimits{});
  RawClient client(port_);
  client.Send("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  const std::string line = "X-Line: " + std::string(4000, 'v') + "\r\n";
  // About 250 KB without the blank line that would end the section, so the server has to answer
  // before the request is complete. Send gives up quietly if the connection closes midway.
  for (int i = 0; i < 64; ++i) client.Send(line);
  EXPECT_EQ(StatusOf(client.ReadAnswer()), 431);
  EXPECT_TRUE(client.ClosedByServer());
}

TEST_F(DevserverHttp, ConnectionsAreBoundedInRequestsIdleTimeAndReadTime) {
  HttpLimits limits;
  limits.keepAliveRequests = 3;
  limits.idleSeconds = 1;
  limits.readSeconds = 1;
  Start(limits);
  {
    RawClient client(port_);
    for (int i = 1; i <= 3; ++i) {
      client.Send(Get("/r" + std::to_string(i)));
      const std::string answer = client.ReadAnswer();
      ASSERT_EQ(StatusOf(answer), 200) << i;
      EXPECT_EQ(answer.find("Connection: close") != std::string::npos, i == 3) << i;
    }
    EXPECT_TRUE(client.ClosedByServer());
  }
  // An idle kept connection is closed after idleSeconds (the read waits up to 5).
  RawClient idle(port_);
  idle.Send(Get("/once"));
  ASSERT_EQ(StatusOf(idle.ReadAnswer()), 200);
  EXPECT_TRUE(idle.ClosedByServer());
  // A request that never ends is cut off after readSeconds, without an answer.
  RawClient slow(port_);
  slow.Send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  EXPECT_TRUE(slow.ClosedByServer());
  // So is a connection that never sends a byte.
  RawClient silent(port_);
  EXPECT_TRUE(silent.ClosedByServer());
}

// Connections of one address beyond its cap are closed at once; other addresses still get in,
// and a closed connection gives its place back.
TEST_F(DevserverHttp, OneAddressCannotTakeEveryConnection) {
  HttpLimits limits;
  limits.maxConnectionsPerAddress = 3;
  limits.idleSeconds = 30;  // the held connections stay for the whole test
  Start(limits);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawClient>(port_, 5, "127.0.0.2"));
    ASSERT_TRUE(held.back()->connected());
    held.back()->Send(Get("/held"));
    ASSERT_EQ(StatusOf(held.back()->ReadAnswer()), 200) << i;
  }
  RawClient over(port_, 5, "127.0.0.2");
  over.Send(Get("/over"));
  EXPECT_EQ(over.ReadAnswer(), "");
  EXPECT_TRUE(over.ClosedByServer());
  EXPECT_TRUE(Answers("127.0.0.3"));
  EXPECT_TRUE(Answers());
  // The kept ones are still served.
  held[0]->Send(Get("/again"));
  EXPECT_EQ(StatusOf(held[0]->ReadAnswer()), 200);

  // Once the server has seen one close, the address has a place again.
  held.pop_back();
  bool answered = false;
  for (int attempt = 0; attempt < 1000 && !answered; ++attempt) answered = Answers("127.0.0.2");
  EXPECT_TRUE(answered);
}

TEST_F(DevserverHttp, BodiesUpToTheLimitAreReadWhole) {
  HttpLimits limits;
  limits.maxBodyBytes = 64 * 1024;
  Start(limits);
  // The sizes are one byte past 8 KiB, exactly the limit, and one byte past the limit, which must
  // get 413.
  for (std::size_t size : {std::size_t(8193), std::size_t(64 * 1024), std::size_t(64 * 1024 + 1)}) {
    RawClient client(port_);
    client.Send(
        "POST /f HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(size) + "\r\n\r\n" + std::string(size, 'a'));
    const std::string answer = client.ReadAnswer();
    if (size <= limits.maxBodyBytes) {
      EXPECT_EQ(StatusOf(answer), 200) << size;
      // The handler's count proves that the whole body reached it, which the status alone would
      // not.
      EXPECT_NE(answer.find("\"bytes\":" + std::to_string(size)), std::string::npos) << size;
    } else {
      EXPECT_EQ(StatusOf(answer), 413) << size;
    }
  }
}

// The service with its default settings: 200 kept client connections and 100 connections that
// never finish their request, all open at once; every client is answered, and a fresh
// connection's request still answers within a second.
// The service's default settings on a database in `dir` (made here), with fresh keys.
ServerSettings DefaultsIn(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  ServerSettings settings;
  settings.dbPath = (dir / "state.db").string();
  settings.endTokenKeyTest = *RandomHex(16);
  settings.endTokenKeyProduction = *RandomHex(16);
  settings.endTokenIV = *RandomHex(8);
  return settings;
}

// The request that once ended the whole process, sent to the service itself: its own 431
// answer, and the service answers on.
TEST(DevserverCapacity, ATrailerPastTheParsersFieldsCostsTheServiceNothing) {
  engine::LogCapture log;
  const auto dir =
      std::filesystem::temp_directory_path() / ("devserver-trailer-" + std::to_string(::getpid()));
  {
    Service service(DefaultsIn(dir));
    std::string error;
    ASSERT_TRUE(service.Open(true, error)) << error;
    const auto port = service.Start(0);
    ASSERT_TRUE(port);
    for (std::size_t size : {std::size_t(66'000), std::size_t(100'000)}) {
      RawClient client(*port);
      client.Send(
          "POST /bogsprint/v1/user:register HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
          "chunked\r\n\r\n5\r\nuuid=\r\n0\r\nX-T: " +
          std::string(size, 't') + "\r\n\r\n");
      const std::string answer = client.ReadAnswer();
      EXPECT_EQ(StatusOf(answer), 431) << size;
      EXPECT_NE(answer.find("\"code\":\"PC413\""), std::string::npos) << answer;
      RawClient next(*port);
      next.Send("GET /links/community HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      EXPECT_EQ(StatusOf(next.ReadAnswer()), 200) << "after " << size;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(DevserverCapacity, DefaultsServe200ClientsBeside100SlowConnections) {
  engine::LogCapture log;
  const auto dir =
      std::filesystem::temp_directory_path() / ("devserver-capacity-" + std::to_string(::getpid()));
  const ServerSettings settings = DefaultsIn(dir);
  {
    Service service(settings);
    std::string error;
    ASSERT_TRUE(service.Open(true, error)) << error;
    const auto port = service.Start(0);
    ASSERT_TRUE(port);

    const std::string key = *FromHex(*RandomHex(32));
    const std::string login =
        *MakeLoginToken(key, "bsc-testnet", "capacity", Service::SystemNowMs());
    const std::string form = PlarixApi::EncodeQuery({{"uuid", "capacity"}, {"token", login}});
    RawClient reg(*port);
    reg.Send(
        "POST /bogsprint/v1/user:register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(form.size()) + "\r\n\r\n" + form);
    const std::string registered = reg.ReadAnswer();
    const auto at = registered.find("\"token\":\"");
    ASSERT_NE(at, std::string::npos) << registered;
    const std::string bearer = registered.substr(at + 9, 64);
    const std::string request =
        "GET /bogsprint/v1/season:current HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Bearer " +
        bearer + "\r\n\r\n";

    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 100; ++i) {
      slow.push_back(std::make_unique<RawClient>(*port));
      ASSERT_TRUE(slow.back()->connected());
      slow.back()->Send("GET /bogsprint/v1/season:current HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    std::vector<std::unique_ptr<RawClient>> kept;
    for (int i = 0; i < 200; ++i) {
      kept.push_back(std::make_unique<RawClient>(*port));
      ASSERT_TRUE(kept.back()->connected());
      kept.back()->Send(request);
    }
    int answered = 0;
    for (auto& c : kept) answered += StatusOf(c->ReadAnswer()) == 200;
    EXPECT_EQ(answered, 200);

    RawClient fresh(*port, /*timeoutSeconds=*/1);
    fresh.Send(request);
    EXPECT_EQ(StatusOf(fresh.ReadAnswer()), 200);

    // The kept connections are still served.
    for (auto& c : kept) c->Send(request);
    answered = 0;
    for (auto& c : kept) answered += StatusOf(c->ReadAnswer()) == 200;
    EXPECT_EQ(answered, 200);
    EXPECT_FALSE(log.Contains(bearer));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace devserver
