// What hostile connections cost the reference backend (the real service, in process, on
// loopback): thousands of idle sockets from one address against a new client, and thousands of
// unfinished 63 KB header sections against the process's resident memory, before, while they
// wait and after they closed. One iteration each; the figures are the counters.
//
//   build/bench/devserver_bench --benchmark_filter=Connections
//
// Clients take addresses of 127.0.0.0/8 of their own (the kernel routes all of them to
// loopback), so that one address's cap can be told from the process-wide one.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver/Crypto.h"
#include "devserver/Service.h"
#include "engine/Log.h"

namespace {

using namespace devserver;

// A socket connected from `from` to 127.0.0.1:port, or -1.
int Connect(int port, const std::string& from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const std::string& data) {
  for (std::size_t off = 0; off < data.size();) {
    const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += std::size_t(n);
  }
}

// The status of the answer to one request on a new connection from `from`; 0 for none.
int Ask(int port, const std::string& from) {
  const int fd = Connect(port, from);
  if (fd < 0) return 0;
  SendAll(fd, "GET /links/community HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  char head[16] = {};
  std::size_t got = 0;
  while (got < 12) {
    const ssize_t n = ::recv(fd, head + got, 12 - got, 0);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  return got == 12 ? std::atoi(head + 9) : 0;
}

// True while the server keeps the connection: nothing to read and no close seen.
bool StillOpen(int fd) {
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

double RssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The resident size once it has stopped moving (the workers read and free at their own pace):
// sampled every 100 ms until three samples agree within 1 MB, at most 10 s.
double SettledRssMb() {
  double last = RssMb();
  int steady = 0;
  for (int i = 0; i < 100 && steady < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double now = RssMb();
    steady = std::abs(now - last) < 1.0 ? steady + 1 : 0;
    last = now;
  }
  return last;
}

// The service as endless-server runs it by default, on a fresh database.
class Connections : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    // Both ends of every connection are this process's descriptors.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    log_ = std::make_unique<engine::LogCapture>();
    dir_ = std::filesystem::temp_directory_path() /
           ("devserver-connections-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ServerSettings s;
    s.dbPath = (dir_ / "bench.db").string();
    s.endTokenKeyTest = *RandomHex(16);
    s.endTokenKeyProduction = *RandomHex(16);
    s.endTokenIV = *RandomHex(8);
    s.idleSeconds = 60;  // the figures are taken while the connections wait
    s.choresIntervalMs = 0;
    service_ = std::make_unique<Service>(s);
    std::string error;
    if (!service_->Open(true, error)) std::abort();
    port_ = service_->Start(0).value_or(0);
  }
  void TearDown(const benchmark::State&) override {
    CloseAll();
    service_.reset();
    std::filesystem::remove_all(dir_);
    log_.reset();
  }

 protected:
  void CloseAll() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }
  std::unique_ptr<engine::LogCapture> log_;
  std::filesystem::path dir_;
  std::unique_ptr<Service> service_;
  int port_ = 0;
  std::vector<int> fds_;
};

// 4,200 sockets from 127.0.0.2 that never send a byte, then a new client from 127.0.0.1.
BENCHMARK_DEFINE_F(Connections, IdleSocketsFromOneAddress)(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 4200; ++i) {
      const int fd = Connect(port_, "127.0.0.2");
      if (fd >= 0) fds_.push_back(fd);
    }
    // Whatever the server took is open now; the ones beyond its caps it has closed.
    const int first = Ask(port_, "127.0.0.1");
    int kept = 0;
    for (int fd : fds_) kept += StillOpen(fd) ? 1 : 0;
    state.counters["connected"] = double(fds_.size());
    state.counters["kept_by_server"] = kept;
    state.counters["new_client_status"] = first;
    state.counters["same_address_status"] = Ask(port_, "127.0.0.2");
    CloseAll();
  }
}
BENCHMARK_REGISTER_F(Connections, IdleSocketsFromOneAddress)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 4,000 connections, 400 from each of ten addresses, each sending 63 KB of a header section
// that never ends; the resident size before, while they wait, and after the clients closed.
BENCHMARK_DEFINE_F(Connections, UnfinishedHeaders)(benchmark::State& state) {
  const std::string head = "GET /bogsprint/v1/season:current HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           std::string("X-Filler: ") + std::string(63 * 1024, 'f');
  for (auto _ : state) {
    state.counters["rss_before_mb"] = SettledRssMb();
    for (int i = 0; i < 4000; ++i) {
      const int fd = Connect(port_, "127.0.1." + std::to_string(1 + i % 10));
      if (fd < 0) continue;
      fds_.push_back(fd);
      SendAll(fd, head);
    }
    state.counters["rss_during_mb"] = SettledRssMb();
    int kept = 0;
    for (int fd : fds_) kept += StillOpen(fd) ? 1 : 0;
    state.counters["kept_by_server"] = kept;
    state.counters["new_client_status"] = Ask(port_, "127.0.0.1");
    CloseAll();
    state.counters["rss_after_mb"] = SettledRssMb();
  }
}
BENCHMARK_REGISTER_F(Connections, UnfinishedHeaders)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
