#pragma once
// A per-instance copy of the answers of statements that read only the configuration tables
// (seasons and their rewards, contract addresses, the NFT levels, the entrance switches, tasks
// and the catalogue), for the connections of one instance on a shared PostgreSQL store. Those
// tables change only when an operator (or a seed) writes them, but almost every request reads
// one of them: a round trip each, on every request.
//
// Freshness: the store announces every change of those tables (a statement trigger calling
// pg_notify, installed with the schema), and a listener connection of this instance bumps a
// generation when it hears one. A transaction takes the generation when it begins; a copy is
// kept only under the generation it was read in, and served only while that is still current.
// While the listener is not connected nothing is served or kept, since changes may be missed.
// A change is thus seen by the other instances as soon as its notice arrives (a few ms), and at
// once by the instance whose tool connection made it (Service::WithDb invalidates).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace devserver {

// The channel the store's change notices are sent on.
inline constexpr const char* kConfigChannel = "endless_config";

// The tables whose changes are announced and whose reads may be kept.
const std::vector<std::string_view>& ConfigTables();

class ReadCache {
 public:
  // The rows of one statement's answer: `columns` cells per row, NULL as nothing.
  struct Rows {
    int rows = 0;
    int columns = 0;
    std::vector<std::optional<std::string>> cells;
    const std::optional<std::string>& Cell(int row, int column) const {
      return cells[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
    }
  };

  // Listens for change notices on its own connection to `url` (reconnecting when it drops).
  explicit ReadCache(std::string url);
  ~ReadCache();
  ReadCache(const ReadCache&) = delete;
  ReadCache& operator=(const ReadCache&) = delete;

  // The generation a transaction beginning now reads under; 0 while nothing may be kept.
  std::uint64_t Generation() const;
  // Forgets every copy (a change this instance made itself, or one it may have missed).
  void Invalidate();
  // True once the listener hears notices (for tests and the start-up log).
  bool Listening() const { return listening_.load(); }

  // True for a SELECT that reads configuration tables only.
  static bool Cacheable(std::string_view sql);

  // The copy of `key` kept under generation `generation`, or nothing.
  std::shared_ptr<const Rows> Find(const std::string& key, std::uint64_t generation);
  // Keeps `rows` for `key` if `generation` is still current. `sql` counts the keys of one
  // statement: one whose parameters never repeat (a clock) stops being kept.
  void Keep(std::string_view sql, std::string key, std::shared_ptr<const Rows> rows,
            std::uint64_t generation);

 private:
  void Listen();
  std::string url_;
  std::atomic<std::uint64_t> generation_{1};
  std::atomic<bool> listening_{false};
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};  // a pipe that ends the listener's wait
  std::mutex mutex_;
  std::uint64_t keptGeneration_ = 0;  // of the copies in `kept_`
  std::unordered_map<std::string, std::shared_ptr<const Rows>> kept_;
  std::unordered_map<std::string, int> keysPerStatement_;  // in the current generation
  std::unordered_map<std::string, bool> disabled_;         // statements no longer kept
  std::thread listener_;
};

}  // namespace devserver
