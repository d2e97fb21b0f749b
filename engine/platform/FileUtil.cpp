/*
 * Reads and replaces small files whole, and turns string maps into JSON text and back. A save goes
 * through a temporary file in the target's folder; RemoveLeftoverTemporaries later finds abandoned
 * ones by the same name pattern, so the two must agree on it. Both readers share ReadOpened and
 * differ only in the check they pass to it. Failures come back as a status, an error text or an
 * empty optional, and logging is left to the callers.
 */
#include "engine/platform/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

namespace engine::platform_detail {

namespace {

// Temporary files are "<target>.tmp-<pid>-<n>".
constexpr const char* kTemporaryInfix = ".tmp-";

// Reads errno, so it must run before any cleanup call such as close or unlink, which could
// overwrite the cause.
std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// write() may take less than it was offered, so the loop resumes at `done`: if 4 of 10 bytes went
// out, the next call offers the 6 from offset 4. An interrupted call is simply repeated.
bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Makes parents first: for a/b/c with only a present, it creates b, then c. EEXIST is accepted
// because another process may create the folder between the check and mkdir.
bool MakeFolders(const std::filesystem::path& dir, std::string& error) {
  if (dir.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (!MakeFolders(dir.parent_path(), error)) return false;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = Errno("cannot create folder");
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content, mode_t mode,
                         std::string& error) {
  if (!MakeFolders(target.parent_path(), error)) return false;
  static std::atomic<unsigned> counter{0};
  // The temporary file stays in the target's folder because rename() cannot cross file systems.
  // The counter keeps apart several saves made by one process.
  std::filesystem::path temp = target;
  temp += kTemporaryInfix + std::to_string(::getpid()) + "-" + std::to_string(counter++);

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0 && errno == EEXIST) {  // left over by a crashed run with the same pid
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  }
  if (fd < 0) {
    error = Errno("cannot create temporary file");
    return false;
  }
  // For failures while fd is still open. The error text is built first, before close and unlink
  // can change errno.
  auto fail = [&](const char* what) {
    error = Errno(what);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  // The umask may have taken bits away (or a strange one left more); set exactly what we mean.
  if (::fchmod(fd, mode) != 0) return fail("cannot set file mode");
  if (!WriteAll(fd, content)) return fail("cannot write");
  // Must come before the rename; otherwise a power loss could leave the new name pointing at
  // content that never reached the disk.
  if (::fsync(fd) != 0) return fail("cannot sync");
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("cannot check file");
  if ((st.st_mode & 07777) != mode) {
    // No system call failed here, so errno is set by hand for fail() to report.
    errno = EPERM;
    return fail("file mode is not as requested");
  }
  // Handled without fail(), which would close the descriptor a second time.
  if (::close(fd) != 0) {
    error = Errno("cannot close");
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = Errno("cannot replace file");
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  if (int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

namespace {

// Opens and reads; `check` may refuse the open file (returning an error text) before reading.
template <class Check>
ReadResult ReadOpened(const std::filesystem::path& path, Check check) {
  // The status starts as Failed and turns Ok only after the last read, so a read error midway is a
  // failure even though r.content already holds the first part.
  ReadResult r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    r.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    r.error = errno == ELOOP ? "a symbolic link, not followed" : Errno("cannot open");
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.error = "not a regular file";
    ::close(fd);
    return r;
  }
  r.mode = st.st_mode & 07777;
  r.error = check(fd, st, r);
  if (!r.error.empty()) {
    ::close(fd);
    return r;
  }
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = Errno("cannot read");
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    r.content.append(buf, size_t(n));
  }
  ::close(fd);
  r.status = ReadStatus::Ok;
  return r;
}

}  // namespace

ReadResult ReadWholeFile(const std::filesystem::path& path) {
  return ReadOpened(path, [](int, const struct stat&, ReadResult&) { return std::string(); });
}

ReadResult ReadPrivateFile(const std::filesystem::path& path, mode_t mode) {
  return ReadOpened(path, [mode](int fd, const struct stat& st, ReadResult& r) -> std::string {
    if (st.st_uid != ::geteuid())
      return "owned by user " + std::to_string(st.st_uid) + ", not by this user";
    if ((st.st_mode & 0022) != 0) return "writable by others";
    // Passes when no bit outside `mode` is set, so stricter modes are left alone. With 0600 asked
    // for, 0400 leaves nothing over, while 0644 leaves 0044 and goes on to be tightened.
    if ((st.st_mode & 07777 & ~mode) == 0) return {};
    struct stat now {};
    if (::fchmod(fd, mode) != 0) return Errno("readable by others and its mode cannot be set");
    if (::fstat(fd, &now) != 0 || (now.st_mode & 07777) != mode)
      return "readable by others and its mode did not change";
    r.tightened = true;
    return {};
  });
}

int RemoveLeftoverTemporaries(const std::filesystem::path& target) {
  const std::string prefix = target.filename().string() + kTemporaryInfix;
  std::error_code ec;
  std::filesystem::directory_iterator it(target.parent_path().empty() ? "." : target.parent_path(),
                                         ec);
  int removed = 0;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // "<target>.tmp-<pid>-<n>": the writer's process id.
    const std::string rest = name.substr(prefix.size());
    long pid = 0;
    auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // For "812-3" parsing stops at the dash with pid 812. A rest of digits alone stops at the
    // string's terminator, which is not a dash, so the file is skipped.
    if (err != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
    // Signal 0 delivers nothing and only tests for the process. Just ESRCH proves it gone; EPERM,
    // for one, means it lives under another user.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // its writer may still be busy
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::optional<StringMap> ParseStringMap(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a parse error yields a discarded value, which is not an object either, so
  // this one test covers both cases.
  if (!j.is_object()) return std::nullopt;
  StringMap map;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.value().is_string()) map[it.key()] = it.value().get<std::string>();
  return map;
}

std::optional<std::string> WriteStringMap(const StringMap& map) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : map) j[k] = v;
  try {
    return j.dump(2);
  } catch (const nlohmann::json::exception&) {  // invalid UTF-8
    return std::nullopt;
  }
}

// Uses the JSON library's own strict check, the one dump() applies in WriteStringMap, so text
// accepted here can also be written there.
bool IsValidUtf8(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace engine::platform_detail
