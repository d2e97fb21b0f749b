#include <libsecret/secret.h>

#include <cstdlib>

#include "engine/Log.h"
#include "engine/platform/SecureStores.h"

namespace engine {

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};  // zeroes the reserved members and terminates the attribute list
    s.name = "org.endless.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "key";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Logs the failure (its message names the operation, never a value) and frees it.
void Report(const char* what, const std::string& key, GError* error) {
  Log::Error(std::string("Secret Service ") + what + " of \"" + key +
             "\" failed: " + (error && error->message ? error->message : "unknown error"));
  g_clear_error(&error);
}

}  // namespace

std::unique_ptr<SecretServiceStorage> SecretServiceStorage::Connect() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  GError* error = nullptr;
  gchar* found =
      secret_password_lookup_sync(Schema(), nullptr, &error, "key", "endless.probe", nullptr);
  secret_password_free(found);
  if (error) {
    Log::Info(std::string("Secret Service not usable: ") + error->message);
    g_clear_error(&error);
    return nullptr;
  }
  return std::unique_ptr<SecretServiceStorage>(new SecretServiceStorage());
}

std::optional<std::string> SecretServiceStorage::Get(const std::string& key) {
  GError* error = nullptr;
  gchar* found =
      secret_password_lookup_sync(Schema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) {
    Report("lookup", key, error);
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  std::string value(found);
  secret_password_free(found);  // wipes the copy libsecret made
  return value;
}

bool SecretServiceStorage::Set(const std::string& key, const std::string& value) {
  GError* error = nullptr;
  std::string label = "Endless: " + key;
  gboolean stored =
      secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 nullptr, &error, "key", key.c_str(), nullptr);
  if (error) {
    Report("store", key, error);
    return false;
  }
  return stored;
}

bool SecretServiceStorage::Delete(const std::string& key) {
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) {
    Report("delete", key, error);
    return false;
  }
  return true;  // also when there was nothing to delete
}

std::unique_ptr<SecureStorage> MakeSecureStorage(const std::filesystem::path& dataDir) {
  if (auto service = SecretServiceStorage::Connect()) return service;
  auto file = std::make_unique<FileSecureStorage>(dataDir);
  Log::Warning("No Secret Service on this session; secrets are kept in " + file->file().string() +
               " (mode 0600, readable by this user only)");
  return file;
}

}  // namespace engine
