#pragma once
// The chain deployment a store belongs to. Balances, grants and airdrops in the store were given
// against one deployment of the game's contracts; served against another (a chain started afresh,
// even at the same addresses, or another chain), the store would promise holdings that are not
// there and refuse a free NFT it thinks it already gave. So a new (or reset) store records the
// mark of the deployment it starts with, and every later start must meet the same mark or refuse.
//
// The mark is the chain id, the hash of the transaction that created the deployment's VRT
// contract when the deployment file names it ("deployTx": a chain deployed afresh has another
// one, even at the same addresses) and every contract address.
#include <string>

#include "devserver/ChainClient.h"
#include "devserver/Db.h"

namespace devserver {

// The mark of a deployment; `deployTx` is the file's "deployTx" text, empty when it has none.
std::string DeploymentMark(const ChainDeployment& deployment, const std::string& deployTx);

// The "deployTx" text of a deployment file; empty when the file has none or cannot be read
// (ChainDeployment::LoadFile has already said why).
std::string DeployTxOfFile(const std::string& path);

// Records `mark` in a new store, else compares it with the one recorded. False with one line in
// `error` when the store belongs to another deployment or names none. Throws DbError as the
// store does.
bool AgreeOnDeployment(Db& db, const std::string& mark, bool newStore, std::string& error);

}  // namespace devserver
