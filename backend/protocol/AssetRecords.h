/*
 * Declares the data that travels to and from these endpoints, with hardly any logic of its own.
 * Each request record ties a path and a send mode to its Result type, which wraps the answer's
 * data in ResultOf. Every struct with members repeats them in PLARIX_FIELDS, so a change to a
 * member has to be made in both places. Plarix::Rquest sends such a record, but the caller names
 * the result type itself and should pass the record's Result.
 */
#pragma once
// Asset, airdrop, contract-address and NFT-configuration endpoints.
#include <cstdint>
#include <string>
#include <vector>

#include "backend/protocol/PlarixRquest.h"

namespace PlarixApi {

struct AssetsBlanceData {
  std::string asset;
  // Kept as text, so a balance with many digits loses nothing; a caller that calculates with it
  // must convert it first.
  std::string balance;
  PLARIX_FIELDS(AssetsBlanceData, asset, balance)
};

struct AssetsRecordData {
  std::string asset;
  int64_t timestamp = 0;
  std::string balance;
  std::string amount;
  std::string transactionId;
  PLARIX_FIELDS(AssetsRecordData, asset, timestamp, balance, amount, transactionId)
};

struct AssetsRecordResultData {
  // A number of its own in the answer, not worked out from `list`; use list.size() to walk the
  // entries.
  int32_t count = 0;
  std::vector<AssetsRecordData> list;
  PLARIX_FIELDS(AssetsRecordResultData, count, list)
};

struct AssetEstimateResultData {
  std::string amount;
  std::string fee;
  std::string asset;
  std::string wallet;
  PLARIX_FIELDS(AssetEstimateResultData, amount, fee, asset, wallet)
};

// Holds the same four members as AssetEstimateResultData, in another order, so copy them by name
// and not by position.
struct AssetWithdrawRquestData {
  std::string asset;
  std::string amount;
  std::string fee;
  std::string wallet;
  PLARIX_FIELDS(AssetWithdrawRquestData, asset, amount, fee, wallet)
};

struct AssetswithdrawListData {
  int64_t userId = 0;
  // An integer, while updateTime below is text: the two cannot be compared or formatted the same
  // way.
  int64_t createTime = 0;
  std::string wallet;
  std::string asset;
  // Amount and fee are integers here but text in the estimate and in the withdrawal request, so
  // moving a value between them needs a conversion.
  int64_t amount = 0;
  int64_t fee = 0;
  std::string transactionId;
  std::string updateTime;
  std::string chain;
  PLARIX_FIELDS(AssetswithdrawListData, userId, createTime, wallet, asset, amount, fee,
                transactionId, updateTime, chain)
};

struct AssetswithdrawListResultData {
  int32_t count = 0;
  std::vector<AssetswithdrawListData> list;
  PLARIX_FIELDS(AssetswithdrawListResultData, count, list)
};

struct AssetQueryAirDropStatusResultData {
  int32_t status = 0;  // 1: a free NFT is waiting to be claimed
  std::string image;
  PLARIX_FIELDS(AssetQueryAirDropStatusResultData, status, image)
};

// Member names are the token symbols.
struct ContractAddressListResultData {
  std::vector<std::string> QPLC;
  std::vector<std::string> KLN;
  // One address, unlike the lists around it. Plarix::AddContractAddresses takes an empty text as
  // no address and keeps the one it knows.
  std::string VRT;
  std::vector<std::string> QPL;
  PLARIX_FIELDS(ContractAddressListResultData, QPLC, KLN, VRT, QPL)
};

struct MurboConfigListResultData {
  int32_t level = 0;
  // Text with its percent sign, so it must be parsed before any calculation.
  std::string commission;  // a percentage such as "50%"
  std::string qualities;
  PLARIX_FIELDS(MurboConfigListResultData, level, commission, qualities)
};

struct AssetsBalanceResult : ResultOf<std::vector<AssetsBlanceData>> {};
struct AssetsRecordResult : ResultOf<AssetsRecordResultData> {};
struct AssetEstimateResult : ResultOf<AssetEstimateResultData> {};
// The data is a bare bool, apart from the success flag of the answer: Plarix::isSuccess looks only
// at the flag, so a caller that needs this value must read `data` too.
struct AssetWithdrawResult : ResultOf<bool> {};
struct AssetswithdrawListResult : ResultOf<AssetswithdrawListResultData> {};
struct AssetQueryAirDropStatusResult : ResultOf<AssetQueryAirDropStatusResultData> {};
// The data is a bare number, not an object with members.
struct AssetReceiveMurboResult : ResultOf<int32_t> {};
struct ContractAddressListResult : ResultOf<ContractAddressListResultData> {};
// The data is an array of the same element type as Plarix::MurboConfigListResultDatas, so it can
// be assigned to that copy directly.
struct MurboConfigListResult : ResultOf<std::vector<MurboConfigListResultData>> {};

struct AssetsBalanceRquest : RquestRecord<AssetsBalanceRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/assets:balance";
  using Result = AssetsBalanceResult;
  PLARIX_NO_FIELDS
};

struct AssetsRecordRquest : RquestRecord<AssetsRecordRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/asset:record";
  using Result = AssetsRecordResult;
  // Both start at 0 and are part of the request, so the caller should set them before sending.
  int32_t pageStart = 0;
  int32_t pageSize = 0;
  PLARIX_FIELDS(AssetsRecordRquest, pageStart, pageSize)
};

// Has no Json of its own, unlike AssetWithdrawRquest, and names only the asset; amount, fee and
// wallet come back in the answer.
struct AssetEstimateRquest : RquestRecord<AssetEstimateRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/asset:estimate";
  using Result = AssetEstimateResult;
  std::string asset;
  PLARIX_FIELDS(AssetEstimateRquest, asset)
};

// A JSON post: the body is `data`, written as JSON.
struct AssetWithdrawRquest : RquestRecord<AssetWithdrawRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/asset:withdraw";
  using Result = AssetWithdrawResult;
  AssetWithdrawRquestData data;
  // Writes `data` itself and not the record, so asset, amount, fee and wallet stand at the top
  // level of the body instead of under a "data" member. Plarix::Dispatch sees this text and
  // chooses PostByJson over the form.
  std::optional<std::string> Json() const override { return WriteJson(data); }
  PLARIX_FIELDS(AssetWithdrawRquest, data)
};

// Takes no page, unlike AssetsRecordRquest, though its answer also has a count and a list.
struct AssetswithdrawListRquest : RquestRecord<AssetswithdrawListRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/asset:withdrawList";
  using Result = AssetswithdrawListResult;
  PLARIX_NO_FIELDS
};

struct AssetQueryAirDropStatusRquest : RquestRecord<AssetQueryAirDropStatusRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/asset:queryAirDropStatus";
  using Result = AssetQueryAirDropStatusResult;
  PLARIX_NO_FIELDS
};

// Sent as a POST although it has no fields to carry.
struct AssetReceiveMurboRquest : RquestRecord<AssetReceiveMurboRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/asset:receiveMurbo";
  using Result = AssetReceiveMurboResult;
  PLARIX_NO_FIELDS
};

// Its answer's data is what Plarix::AddContractAddresses takes; sending the request alone does not
// fill the process-wide copies.
struct ContractAddressListRquest : RquestRecord<ContractAddressListRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/contractAddress:listAll";
  using Result = ContractAddressListResult;
  PLARIX_NO_FIELDS
};

struct MurboConfigListRquest : RquestRecord<MurboConfigListRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/murboConfig:list";
  using Result = MurboConfigListResult;
  PLARIX_NO_FIELDS
};

}  // namespace PlarixApi
