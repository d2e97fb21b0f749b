#pragma once
// Whole commands run as a player or developer types them, from the source folder, with a home
// folder of their own and free loopback ports; the programs come from this build folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/TempDir.h"

namespace scriptruns {

struct Outcome {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

inline Outcome Shell(const std::string& cmd) {
  Outcome o;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return o;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.output.append(buf.data(), n);
  const int status = pclose(p);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// A loopback port nothing listens on now; `keep` holds it taken (listening) instead.
inline int Port(int* keep = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  if (keep) {
    ::listen(fd, 4);
    *keep = fd;
  } else {
    ::close(fd);
  }
  return ntohs(a.sin_port);
}

// The first of `count` consecutive loopback ports nothing listens on now, below the range the
// system hands out for port 0 and outgoing connections (where a neighbour of a free port is often
// taken); 0 when none is found.
inline int PortRun(int count) {
  std::mt19937 pick(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int first = 10000 + int(pick() % 7000);
    bool free = true;
    for (int p = first; free && p < first + count; ++p) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(std::uint16_t(p));
      free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (fd >= 0) ::close(fd);
    }
    if (free) return first;
  }
  return 0;
}

class ScriptRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::filesystem::path(ENDLESS_SOURCE_DIR) / "node_modules"))
      GTEST_SKIP() << "no local chain tools (scripts/setup)";
    ASSERT_TRUE(home_.ok());
    port_ = Port();
    chainPort_ = Port();
    ASSERT_TRUE(port_ && chainPort_ && port_ != chainPort_);
  }
  // The environment of every command: the home folder, the ports, the build folder.
  std::string Env(int port = 0) const {
    return "env -u XDG_DATA_HOME -u ENDLESS_SETTINGS HOME=" + home_.path().string() +
           " ENDLESS_PORT=" + std::to_string(port ? port : port_) +
           " ENDLESS_CHAIN_PORT=" + std::to_string(chainPort_) +
           " ENDLESS_BUILD=" ENDLESS_BUILD_DIR " ENDLESS_BUILT=1";
  }
  // `command` as written, run from the source folder, bounded by `seconds`.
  Outcome Run(const std::string& command, int seconds, const std::string& env = "") const {
    return Shell("cd " ENDLESS_SOURCE_DIR " && " + Env() + " " + env + " timeout " +
                 std::to_string(seconds) + " " + command);
  }
  // scripts/run with `args`, with the backend on `port` when given.
  Outcome RunScript(const std::string& args, int port = 0) const {
    return Shell("cd " ENDLESS_SOURCE_DIR " && " + Env(port) + " timeout 900 scripts/run " + args);
  }
  testsupport::TempDir home_;
  int port_ = 0, chainPort_ = 0;
};

}  // namespace scriptruns
