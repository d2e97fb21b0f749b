#pragma once
// Store, order, props and task endpoints. A dictionary is a JSON object with string keys.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backend/protocol/PlarixRquest.h"

namespace PlarixApi {

using Dictionary = std::map<std::string, std::string>;

struct PriceInfo {
  int32_t quantity = 0;
  std::string type;
  std::string asset;
  // Text, so no digits are lost to rounding on the way in; convert it before doing arithmetic or
  // comparing amounts.
  std::string amount;
  Dictionary payee;
  PLARIX_FIELDS(PriceInfo, quantity, type, asset, amount, payee)
};

struct StoreItemData {
  int64_t propsId = 0;
  // A std::map iterates in key order, so the order in which the backend sent the entries is lost.
  Dictionary title;
  Dictionary description;
  std::vector<PriceInfo> prices;
  PLARIX_FIELDS(StoreItemData, propsId, title, description, prices)
};

struct StoreItemsListResultData {
  int32_t count = 0;
  std::vector<StoreItemData> list;
  PLARIX_FIELDS(StoreItemsListResultData, count, list)
};

// The short form of an order, used by create and unfinished. Chain, receipt, payment time and
// finishing time are found in OrderHistoryData instead.
struct OrderData {
  int64_t userId = 0;
  int32_t orderId = 0;
  int32_t productId = 0;
  int32_t quantity = 0;
  std::string price;
  std::string currency;
  int32_t status = 0;
  int64_t createTime = 0;
  int64_t updateTime = 0;
  PLARIX_FIELDS(OrderData, userId, orderId, productId, quantity, price, currency, status,
                createTime, updateTime)
};

struct StoreOrderResultData {
  // Look a chain up with find(): operator[] on a missing one would insert an empty address and
  // hand that back.
  Dictionary payee;  // receiving address by chain name
  OrderData order;
  PLARIX_FIELDS(StoreOrderResultData, payee, order)
};

struct OrderHistoryData {
  int64_t userId = 0;
  int64_t orderId = 0;
  int32_t productId = 0;
  int32_t quantity = 0;
  std::string price;
  std::string currency;
  int32_t status = 0;
  int64_t createTime = 0;
  int64_t updateTime = 0;
  int64_t finishedTime = 0;
  int32_t cancellationReason = 0;
  std::string chain;
  std::string receipt;
  int64_t paymentTime = 0;
  PLARIX_FIELDS(OrderHistoryData, userId, orderId, productId, quantity, price, currency, status,
                createTime, updateTime, finishedTime, cancellationReason, chain, receipt,
                paymentTime)
};

// No endpoint of the client returns it; kept with the catalogue.
struct OrderDetailsData {
  int64_t userId = 0;
  int64_t orderId = 0;
  int32_t productId = 0;
  int32_t quantity = 0;
  std::string price;
  std::string currency;
  std::string chain;
  std::string receipt;
  int32_t status = 0;
  int64_t createTime = 0;
  int64_t updateTime = 0;
  int64_t paymentTime = 0;
  int64_t finishedTime = 0;
  PLARIX_FIELDS(OrderDetailsData, userId, orderId, productId, quantity, price, currency, chain,
                receipt, status, createTime, updateTime, paymentTime, finishedTime)
};

struct StoreOrderListResultData {
  int32_t count = 0;
  std::vector<OrderHistoryData> list;
  PLARIX_FIELDS(StoreOrderListResultData, count, list)
};

// A single order still arrives as a list, so check that it is not empty before taking the first
// entry.
struct StoreOrderGetResultData {
  int32_t count = 0;
  std::vector<OrderHistoryData> list;
  PLARIX_FIELDS(StoreOrderGetResultData, count, list)
};

struct PropsData {
  int64_t userId = 0;
  int32_t propsId = 0;  // 20001 rocket, 20002 helmet, 20003 magnet
  int32_t propsItemId = 0;
  int32_t level = 0;
  int32_t amount = 0;
  int64_t createTime = 0;
  int64_t updateTime = 0;
  PLARIX_FIELDS(PropsData, userId, propsId, propsItemId, level, amount, createTime, updateTime)
};

struct PropsUserListResultData {
  int32_t count = 0;
  std::vector<PropsData> list;
  PLARIX_FIELDS(PropsUserListResultData, count, list)
};

struct TaskReward {
  std::string type;
  std::string asset;
  std::string amount;
  int32_t delayReceive = 0;
  PLARIX_FIELDS(TaskReward, type, asset, amount, delayReceive)
};

struct TaskContent {
  std::map<std::string, int32_t> conditions;
  std::vector<TaskReward> rewards;
  PLARIX_FIELDS(TaskContent, conditions, rewards)
};

struct TaskData {
  int32_t id = 0;  // 10001: the daily check-in task
  std::string name;
  std::string handler;
  Dictionary title;
  Dictionary description;
  std::vector<TaskContent> contents;
  PLARIX_FIELDS(TaskData, id, name, handler, title, description, contents)
};

struct TaskRecord {
  int32_t userId = 0;
  int32_t taskId = 0;
  int32_t taskSn = 0;
  // Goes with TaskData::contents, so compare it with contents.size() before using it as an index;
  // nothing here ties the two together.
  int32_t contentIndex = 0;
  int32_t seasonId = 0;
  int64_t createTime = 0;
  int64_t finishTime = 0;
  int32_t status = 0;  // 2: the step is done
  PLARIX_FIELDS(TaskRecord, userId, taskId, taskSn, contentIndex, seasonId, createTime, finishTime,
                status)
};

// Joins a task's definition to the records for it. records may be an empty vector, so code looking
// for the latest record has to allow for none.
struct TasksAllResultData {
  TaskData task;
  std::vector<TaskRecord> records;
  PLARIX_FIELDS(TasksAllResultData, task, records)
};

struct StoreItemsListResult : ResultOf<StoreItemsListResultData> {};
struct StoreOrderCreateResult : ResultOf<StoreOrderResultData> {};
struct StoreOrderCancelResult : ResultOf<int32_t> {};
// Has the same payload type as StoreOrderCancelResult but stays a separate type, so one cannot be
// passed where the other is expected.
struct StoreOrderPaidResult : ResultOf<int32_t> {};
struct StoreOrderListResult : ResultOf<StoreOrderListResultData> {};
struct StoreOrderGetResult : ResultOf<StoreOrderGetResultData> {};
struct StoreOrderUnfinishedResult : ResultOf<StoreOrderResultData> {};
struct PropsUserListResult : ResultOf<PropsUserListResultData> {};
// The array sits directly under data, as in "data":[{"task":{...},"records":[...]}], with no count
// beside it as in the store, order and props lists.
struct TasksAllResult : ResultOf<std::vector<TasksAllResultData>> {};
struct TasksDoResult : ResultOf<std::string> {};

struct StoreItemsListRquest : RquestRecord<StoreItemsListRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/store/items:list";
  using Result = StoreItemsListResult;
  PLARIX_NO_FIELDS
};

// Sends no amount: the price and currency that apply come back in the OrderData of the answer.
struct StoreOrderCreateRquest : RquestRecord<StoreOrderCreateRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/store/order:create";
  using Result = StoreOrderCreateResult;
  int32_t propsId = 0;
  int32_t quantity = 0;
  std::string asset;  // "VRT", "QPL" or "QPLC"
  PLARIX_FIELDS(StoreOrderCreateRquest, propsId, quantity, asset)
};

struct StoreOrderCancelRquest : RquestRecord<StoreOrderCancelRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/store/order:cancel";
  using Result = StoreOrderCancelResult;
  int32_t orderId = 0;
  // A default and not a constant: it goes out with orderId without the caller setting it, yet can
  // still be changed for one request.
  int32_t cancellationReason = 1;  // the client always cancels for reason 1
  PLARIX_FIELDS(StoreOrderCancelRquest, orderId, cancellationReason)
};

struct StoreOrderPaidRquest : RquestRecord<StoreOrderPaidRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/store/order:paid";
  using Result = StoreOrderPaidResult;
  int32_t orderId = 0;
  std::string chain;    // empty: the client's chain (PlarixNet::chainName()) is sent
  std::string receipt;  // hash of the payment transaction
  PLARIX_FIELDS(StoreOrderPaidRquest, orderId, chain, receipt)

  // A report that names no chain goes out with the client's; one read from the wire keeps what
  // the sender wrote.
  NameValueList datas() const override {
    NameValueList list = RquestRecord::datas();
    for (auto& [name, value] : list)
      if (name == "chain" && value.empty()) value = EnvironmentChain();
    return list;
  }
};

// Both values start at 0 and no page length is supplied here, so the caller sets them for the page
// it wants.
struct StoreOrderListRquest : RquestRecord<StoreOrderListRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/store/order:list";
  using Result = StoreOrderListResult;
  int32_t pageStart = 0;
  int32_t pageSize = 0;
  PLARIX_FIELDS(StoreOrderListRquest, pageStart, pageSize)
};

struct StoreOrderGetRquest : RquestRecord<StoreOrderGetRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/store/order:get";
  using Result = StoreOrderGetResult;
  int64_t orderId = 0;
  PLARIX_FIELDS(StoreOrderGetRquest, orderId)
};

// Takes no order id: the Authorization header is what tells the backend whose order to look up.
struct StoreOrderUnfinishedRquest : RquestRecord<StoreOrderUnfinishedRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/store/order:unfinished";
  using Result = StoreOrderUnfinishedResult;
  PLARIX_NO_FIELDS
};

struct PropsUserListRquest : RquestRecord<PropsUserListRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/props/user:list";
  using Result = PropsUserListResult;
  PLARIX_NO_FIELDS
};

struct TasksAllRquest : RquestRecord<TasksAllRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/tasks/tasks:all";
  using Result = TasksAllResult;
  PLARIX_NO_FIELDS
};

// Names the task but not the step, so which step is meant is left to the backend. The daily
// check-in, for instance, sends taskId=10001.
struct TasksDoRquest : RquestRecord<TasksDoRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/tasks/tasks:do";
  using Result = TasksDoResult;
  int32_t taskId = 0;
  PLARIX_FIELDS(TasksDoRquest, taskId)
};

}  // namespace PlarixApi
