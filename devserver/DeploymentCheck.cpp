/*
 * Turns a chain deployment into one line of text and ties a database to it. The caller builds the
 * mark from the loaded deployment and the file's "deployTx", then has it stored or compared within
 * one write transaction.
 */
#include "devserver/DeploymentCheck.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace devserver {

std::string DeploymentMark(const ChainDeployment& d, const std::string& deployTx) {
  std::string mark = "chain " + std::to_string(d.chainId);
  if (!deployTx.empty()) mark += " created by " + deployTx;
  // Stored marks are compared as exact text, so changing this order, the symbols or the spacing
  // makes existing stores refuse to start. A symbol without addresses still adds its name.
  for (const char* symbol : {"VRT", "KLN", "QPL", "QPLC"}) {
    mark += std::string(" ") + symbol;
    for (const std::string& address : d.Addresses(symbol)) mark += " " + address;
  }
  return mark;
}

std::string DeployTxOfFile(const std::string& path) {
  std::ifstream in(path);
  // With exceptions off, unreadable or malformed input gives a discarded value, which is no object
  // and so ends as empty text.
  const auto j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return {};
  const auto it = j.find("deployTx");
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool AgreeOnDeployment(Db& db, const std::string& mark, bool newStore, std::string& error) {
  db.Exec(
      "CREATE TABLE IF NOT EXISTS chain_deployment (id BIGINT PRIMARY KEY, mark TEXT NOT NULL)");
  db.Begin(true);
  try {
    if (newStore) {
      db.Exec("DELETE FROM chain_deployment");
      Stmt(db, "INSERT INTO chain_deployment(id, mark) VALUES(1, ?)").BindAll(mark).Run();
    }
    // A store from before marks were kept knows no deployment either: its grants were given
    // on a chain nobody can name.
    Stmt known(db, "SELECT mark FROM chain_deployment WHERE id = 1");
    // A new store reads back the row just inserted and matches; an empty table gives no row and
    // counts as a mismatch.
    const bool same = known.Step() && known.TextView(0) == mark;
    db.Commit();
    if (same) return true;
    error =
        "the chain's deployment is not the one this database was made with; start both afresh "
        "(--reset with a new chain: scripts/run --reset)";
    return false;
  } catch (...) {
    db.Rollback();
    throw;
  }
}

}  // namespace devserver
