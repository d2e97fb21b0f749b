#pragma once
// A local chain for one test program: devchain/chain.mjs started on 127.0.0.1 with a free port,
// deploying the game's contracts and minting demo holdings to the given holders. It stops when
// this object closes the script's standard input (and is killed if it has not gone within a few
// seconds). Every wait is bounded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace wallettest {

class ChainProcess {
 public:
  static std::filesystem::path Root() { return ENDLESS_SOURCE_DIR; }
  // The node binary that the npm package of the node ships (scripts/setup installs it).
  static bool Available() {
    return std::filesystem::exists(Root() / "node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil");
  }

  ChainProcess(const std::filesystem::path& dir, const std::vector<std::string>& holders) {
    out_ = dir / "contracts.json";
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<std::string> args = {"node",        (Root() / "devchain/chain.mjs").string(),
                                     "start",       "--out",
                                     out_.string(), "--port",
                                     "0",           "--stop-on-stdin-close",
                                     "yes"};
    for (const auto& h : holders) {
      args.push_back("--holder");
      args.push_back(h);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "node", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    close(err[1]);
    stdin_ = in[1];
    stderr_ = err[0];
    if (rc != 0) {
      pid_ = -1;
      return;
    }
    // Ready when the script says where it wrote the addresses; the first start compiles too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (log_.find("contracts in") == std::string::npos) {
      if (!ReadSome(deadline)) return;
    }
    std::ifstream f(out_);
    contracts_ = nlohmann::json::parse(f, nullptr, false);
  }

  ~ChainProcess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      // The script stops its node and exits, which closes its error output.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ReadSome(deadline)) {
      }
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (stderr_ >= 0) close(stderr_);
  }

  ChainProcess(const ChainProcess&) = delete;
  ChainProcess& operator=(const ChainProcess&) = delete;

  bool ok() const { return contracts_.is_object() && contracts_.contains("rpc"); }
  const nlohmann::json& contracts() const { return contracts_; }
  // What the script wrote to its error output (never keys: it drops the node's banner).
  const std::string& log() const { return log_; }

 private:
  // Reads what is there before `deadline`; false at end of output or past the deadline.
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{stderr_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(stderr_, buffer, sizeof buffer);
    if (n <= 0) return false;
    log_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stderr_ = -1;
  std::filesystem::path out_;
  std::string log_;
  nlohmann::json contracts_;
};

}  // namespace wallettest
