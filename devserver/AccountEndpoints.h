#pragma once
// The account's own holdings on the reference backend: in-game balances per asset, the props
// the player owns, and the one free NFT (airdrop) that each new account may claim.
//
// Accounts are set up when they log in (and at the latest by the claim): the starter grants of
// the seed (table `account_grants`) are copied to the account, props into `user_props` and
// tokens into the in-game balance through MoveBalance, and it becomes entitled to one airdrop.
// The reading endpoints run in read transactions and only read. The claim mints a character NFT to
// the account's wallet through the configured minter (the local chain, signed with the backend's
// minter key) and records the NFT's level in `nfts`, so the game start and the run check know its
// bonus.
//
// Airdrop status values: 0 not entitled, 1 waiting to be claimed, 2 claimed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/Db.h"
#include "devserver/Service.h"

namespace devserver {

struct MintedNft {
  std::string contract;  // lower-case 0x address of the collection
  std::string tokenId;   // decimal text
};

// Mints one NFT of `level` in `collection` (the first character collection) to `wallet`; nothing
// when the chain refused or did not answer (the reason goes to `error`, which never holds a key).
// It runs inside the claim's request, under the service's database lock, so it must not call back
// into the service.
using NftMinter =
    std::function<std::optional<MintedNft>(const std::string& wallet, const std::string& collection,
                                           const std::string& level, std::string& error)>;

// Gives a new account's wallet its starter holdings on the chain of `contracts`; false with the
// reason in `error` (never a key). Runs inside the registration's request, like the minter.
using StarterFunder = std::function<bool(const std::string& wallet,
                                         const ChainDeployment& contracts, std::string& error)>;

struct AccountSettings {
  NftMinter minter;                   // no minter: claims fail with a clear refusal
  StarterFunder funder;               // none: new wallets start empty on the chain
  std::string airdropLevel = "dash";  // level of the free NFT
  std::string airdropImage;           // address of its picture, shown by the offer screen
};

// Per service; the endpoints read the settings of the service that serves the call.
void SetAccountSettings(const Service& service, AccountSettings settings);
void ForgetAccountSettings(const Service& service);

// The schema step that adds the account tables (inside the migration's transaction).
void MigrateAccounts(Db& db);
// Empties them (before the seed replaces the accounts they refer to).
void ClearAccounts(Db& db);
// The demo starter grants (inside the seed's transaction).
void SeedAccounts(Db& db);
// Copies the starter grants to an account seen for the first time; idempotent. Inside the
// caller's write transaction. True when the account was new.
bool SetUpAccount(Db& db, std::int64_t userId, std::int64_t now);
// Sends a new account's wallet its starter holdings when the service has a funder and a chain;
// a failure is logged and the registration goes on (the wallet then starts empty).
void FundNewWallet(const Service& service, const std::string& wallet);

// The endpoints; each runs inside the request's transaction.
struct AccountCall {
  const Service& service;
  Db& db;
  std::int64_t userId;
  std::int64_t now;
  std::string& note;  // reason for the service's log line of a refusal (never a key)
};
Service::Answer AssetsBalance(AccountCall c);
Service::Answer QueryAirDropStatus(AccountCall c);
Service::Answer ReceiveMurbo(AccountCall c);
Service::Answer PropsUserList(AccountCall c);

// The pages the game's community and marketplace links open on a local installation
// ("/links/community", "/links/collection-a", "/links/collection-b", "/links/market"): small
// HTML pages, outside the API's base paths. Nothing for any other path.
std::optional<std::string> LinkPage(std::string_view path);

}  // namespace devserver
