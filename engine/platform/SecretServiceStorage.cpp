/*
 * Keeps string secrets in the desktop keyring through libsecret's blocking calls, with a watchdog
 * thread that cancels a call once its time is up. Get, Set and Delete follow one path: go to the
 * file store if it has taken over, otherwise call the service, stop the watchdog, then sort the
 * outcome into no answer, error or success. No answer creates the file store and repeats the same
 * request on it, while a plain error is only logged and the keyring stays in use.
 * MakeSecureStorage chooses the store at the start by letting Connect probe the service.
 */
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/Log.h"
#include "engine/platform/SecureStores.h"

namespace engine {

namespace {

const SecretSchema* Schema() {
  // Built once, on the first call, and kept for the whole process, so the returned pointer stays
  // valid.
  static const SecretSchema schema = [] {
    SecretSchema s{};  // zeroes the reserved members and terminates the attribute list
    // With SECRET_SCHEMA_NONE the name takes part in matching, so items saved under one name are
    // not found under another.
    s.name = "org.endless.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "key";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// A cancellable that a watchdog thread cancels once the time is up. libsecret's calls block on
// D-Bus for its default 25 s per call otherwise (a bus naming a keyring that never answers).
class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : cancellable_(g_cancellable_new()), watchdog_([this, timeoutMs] {
          std::unique_lock lock(mutex_);
          // The predicate covers a Finish that runs before this thread starts waiting: done_ is
          // already true, so the wait ends at once instead of lasting the whole timeout.
          if (!wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return done_; })) {
            // A cancelled call reports G_IO_ERROR_CANCELLED, which Unanswered does not look for;
            // this flag is what marks the call as timed out.
            expired_ = true;
            g_cancellable_cancel(cancellable_);
          }
        }) {}
  ~Deadline() {
    // The thread uses cancellable_ and the mutex, so it has to be joined before the reference is
    // dropped and the members go.
    Finish();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  // Stops the watchdog; true when the time ran out before.
  bool Finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    // The destructor calls Finish again after an explicit call; the thread is no longer joinable
    // then. After the join expired_ can be read without the lock.
    if (watchdog_.joinable()) watchdog_.join();
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watchdog_;  // last: starts once the members above exist
};

// No answer in time: our own deadline, or D-Bus giving up first.
bool Unanswered(bool expired, const GError* error) {
  // An expired deadline counts even if the call got its result just as time ran out, which is why
  // Get also frees the found string on that path.
  return expired || (error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)));
}

// Logs the failure (its message names the operation, never a value) and frees it.
void Report(const char* what, const std::string& key, GError* error) {
  Log::Error(std::string("Secret Service ") + what + " of \"" + key +
             "\" failed: " + (error && error->message ? error->message : "unknown error"));
  // Clears only this function's copy of the pointer; the caller's still points at freed memory, so
  // callers return right after reporting.
  g_clear_error(&error);
}

std::string Seconds(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", ms / 1000.0);  // "2 s", "0.3 s"
  return text;
}

}  // namespace

SecretServiceStorage::SecretServiceStorage(const std::filesystem::path& dataDir, int timeoutMs)
    : dataDir_(dataDir), timeoutMs_(timeoutMs) {}

std::unique_ptr<SecretServiceStorage> SecretServiceStorage::Connect(
    const std::filesystem::path& dataDir, std::string& whyNot, int timeoutMs) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A variable that is set but empty counts as no bus.
  if (!bus || !*bus) {
    whyNot = "no session bus";
    return nullptr;
  }
  GError* error = nullptr;
  Deadline deadline(timeoutMs);
  // Only the answer matters here, not the value: a null result without an error means the service
  // replied, and the probe succeeds.
  gchar* found = secret_password_lookup_sync(Schema(), deadline.cancellable(), &error, "key",
                                             "endless.probe", nullptr);
  const bool expired = deadline.Finish();
  secret_password_free(found);
  if (Unanswered(expired, error)) {
    whyNot = "no answer within " + Seconds(timeoutMs);
    g_clear_error(&error);
    return nullptr;
  }
  if (error) {
    whyNot = error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return nullptr;
  }
  return std::make_unique<SecretServiceStorage>(dataDir, timeoutMs);
}

void SecretServiceStorage::FallBack(const char* what, const std::string& key) {
  // Created before the message, which asks it for its path. Once set it is not cleared, so later
  // calls skip the service. Nothing is copied over from the keyring.
  fallback_ = std::make_unique<FileSecureStorage>(dataDir_);
  Log::Warning(std::string("Secret Service ") + what + " of \"" + key + "\" got no answer within " +
               Seconds(timeoutMs_) + "; secrets are kept in " + fallback_->file().string() +
               " (mode 0600) from now on");
}

std::optional<std::string> SecretServiceStorage::Get(const std::string& key) {
  if (fallback_) return fallback_->Get(key);
  GError* error = nullptr;
  Deadline deadline(timeoutMs_);
  gchar* found = secret_password_lookup_sync(Schema(), deadline.cancellable(), &error, "key",
                                             key.c_str(), nullptr);
  const bool expired = deadline.Finish();
  if (Unanswered(expired, error)) {
    g_clear_error(&error);
    secret_password_free(found);
    FallBack("lookup", key);
    return fallback_->Get(key);
  }
  if (error) {
    Report("lookup", key, error);
    return std::nullopt;
  }
  // Null without an error means that no item has this key.
  if (!found) return std::nullopt;
  std::string value(found);
  secret_password_free(found);  // wipes the copy libsecret made
  return value;
}

bool SecretServiceStorage::Set(const std::string& key, const std::string& value) {
  if (fallback_) return fallback_->Set(key, value);
  GError* error = nullptr;
  // The label is for people browsing the keyring; lookups go by the "key" attribute. Storing again
  // under the same attribute updates the item.
  std::string label = "Endless: " + key;
  Deadline deadline(timeoutMs_);
  gboolean stored =
      secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 deadline.cancellable(), &error, "key", key.c_str(), nullptr);
  const bool expired = deadline.Finish();
  if (Unanswered(expired, error)) {
    g_clear_error(&error);
    FallBack("store", key);
    return fallback_->Set(key, value);
  }
  if (error) {
    Report("store", key, error);
    return false;
  }
  return stored;
}

bool SecretServiceStorage::Delete(const std::string& key) {
  if (fallback_) return fallback_->Delete(key);
  GError* error = nullptr;
  Deadline deadline(timeoutMs_);
  // The result is ignored because it is false both when nothing matched and on failure; only error
  // tells the two apart.
  secret_password_clear_sync(Schema(), deadline.cancellable(), &error, "key", key.c_str(), nullptr);
  const bool expired = deadline.Finish();
  if (Unanswered(expired, error)) {
    g_clear_error(&error);
    FallBack("delete", key);
    return fallback_->Delete(key);
  }
  if (error) {
    Report("delete", key, error);
    return false;
  }
  return true;  // also when there was nothing to delete
}

std::unique_ptr<SecureStorage> MakeSecureStorage(const std::filesystem::path& dataDir) {
  std::string whyNot;
  if (auto service = SecretServiceStorage::Connect(dataDir, whyNot)) return service;
  auto file = std::make_unique<FileSecureStorage>(dataDir);
  Log::Warning("Secret Service not usable (" + whyNot + "); secrets are kept in " +
               file->file().string() + " (mode 0600, readable by this user only)");
  return file;
}

}  // namespace engine
