#include "TestPostgres.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace devserver::pgtest {
namespace {

namespace fs = std::filesystem;

// The folder of initdb and pg_ctl: Debian keeps them out of PATH, per major version.
std::optional<fs::path> ServerBin() {
  // With the error code, a missing folder gives an empty loop and so nullopt, not an exception.
  std::error_code ec;
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(e.path() / "bin" / "initdb") && fs::exists(e.path() / "bin" / "pg_ctl"))
      found.push_back(e.path() / "bin");
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.back();
}

// Binds to port 0 so that the kernel picks an unused port, then reads the choice back with
// getsockname. The port is free again after the close, so another process may take it before the
// server does.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

class Server {
 public:
  ~Server() { Stop(); }

  // False with `why`; `unavailable` when this machine cannot run the server at all.
  bool Start(std::string& why, bool& unavailable) {
    auto bin = ServerBin();
    if (!bin) {
      why = "PostgreSQL server binaries (initdb, pg_ctl) not found under /usr/lib/postgresql";
      unavailable = true;
      return false;
    }
    bin_ = *bin;
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("nobody");
      if (!pw) {
        why = "running as root and no user \"nobody\" to run PostgreSQL as";
        unavailable = true;
        return false;
      }
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/devserver-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      why = "no temporary directory";
      return false;
    }
    // Set only once the folder exists: Stop deletes whatever dir_ names and skips an empty one.
    dir_ = tmpl;
    // mkdtemp gives access to the owner alone, so without the chown the server programs running as
    // nobody could not enter the folder.
    if (uid_ && ::chown(dir_.c_str(), *uid_, *gid_) != 0) {
      why = "cannot hand the temporary directory to nobody";
      return false;
    }
    const std::string data = (dir_ / "data").string();
    if (Run({(bin_ / "initdb").string(), "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8",
             "--locale=C", "--no-sync"}) != 0) {
      why = "initdb failed (see " + (dir_ / "run.log").string() + ")";
      return false;
    }
    // A port taken between the probe and the start: try another.
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = FreePort();
      const std::string opts = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                               " -k " + dir_.string() +
                               " -c fsync=off -c full_page_writes=off -c max_connections=200";
      // With -w, pg_ctl returns once the server is ready or 60 seconds have passed, so exit code 0
      // means that connections can be made.
      if (Run({(bin_ / "pg_ctl").string(), "-D", data, "-o", opts, "-l",
               (dir_ / "server.log").string(), "-w", "-t", "60", "start"}) == 0) {
        running_ = true;
        return true;
      }
    }
    why = "the PostgreSQL server did not start (see " + (dir_ / "server.log").string() + ")";
    return false;
  }

  // The server goes down before its folder does, because pg_ctl finds the process through the data
  // folder. A second call does nothing, as both running_ and dir_ are reset.
  void Stop() {
    if (running_)
      Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate", "-w",
           "stop"});
    running_ = false;
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
    dir_.clear();
  }

  // Every session is ended; the server comes back on its port with its data.
  bool Restart() {
    return running_ &&
           Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "fast", "-l",
                (dir_ / "server.log").string(), "-w", "-t", "60", "restart"}) == 0;
  }

  std::string Url(const std::string& db) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + db;
  }

 private:
  // Runs a server program (as nobody under root) with its output in run.log; its exit code.
  int Run(const std::vector<std::string>& args) {
    const std::string log = (dir_ / "run.log").string();
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      // The order matters: after setuid the process is no longer root and could not change its
      // groups.
      if (uid_ && (::setgroups(0, nullptr) != 0 || ::setgid(*gid_) != 0 || ::setuid(*uid_) != 0))
        ::_exit(126);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      if (FILE* f = std::freopen(log.c_str(), "a", stdout)) ::dup2(::fileno(f), 2);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal gives -1, so callers that test for 0 see a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path bin_;
  fs::path dir_;
  std::optional<uid_t> uid_;
  std::optional<gid_t> gid_;
  int port_ = 0;
  bool running_ = false;
};

std::mutex g_mutex;
Server* g_server = nullptr;
bool g_failed = false;
bool g_unavailable = false;
std::string g_why;
int g_databases = 0;

// Stops the server when the test program ends.
struct Stopper : ::testing::Environment {
  void TearDown() override {
    std::lock_guard lock(g_mutex);
    delete g_server;
    g_server = nullptr;
  }
};
[[maybe_unused]] auto* const g_stopper = ::testing::AddGlobalTestEnvironment(new Stopper);

}  // namespace

std::optional<std::string> NewPostgresDatabase(std::string& why, bool& unavailable) {
  std::lock_guard lock(g_mutex);
  unavailable = false;
  if (g_failed) {
    why = g_why;
    unavailable = g_unavailable;
    return std::nullopt;
  }
  if (!g_server) {
    auto* s = new Server;
    if (!s->Start(g_why, g_unavailable)) {
      unavailable = g_unavailable;
      delete s;
      g_failed = true;
      why = g_why;
      return std::nullopt;
    }
    g_server = s;
  }
  // The counter moves before the database is created, so a failed CREATE DATABASE uses up its name
  // too: t1, t2 and so on.
  const std::string name = "t" + std::to_string(++g_databases);
  // CREATE DATABASE needs a connection to an existing database, here the "postgres" one that
  // initdb makes.
  PGconn* c = PQconnectdb(g_server->Url("postgres").c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) why = PQresultErrorMessage(r);
    PQclear(r);
  } else {
    why = PQerrorMessage(c);
  }
  PQfinish(c);
  if (!ok) return std::nullopt;
  return g_server->Url(name);
}

bool RestartPostgres(std::string& why) {
  std::lock_guard lock(g_mutex);
  if (!g_server) {
    why = "no test server is running";
    return false;
  }
  if (!g_server->Restart()) {
    why = "the PostgreSQL server did not restart";
    return false;
  }
  return true;
}

}  // namespace devserver::pgtest
