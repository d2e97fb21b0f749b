#pragma once
// Every wire record of the backend, and type lists of them for code that walks the whole
// catalogue (route tables, checks of the field lists).
#include <tuple>

#include "backend/protocol/AssetRecords.h"
#include "backend/protocol/SeasonRecords.h"
#include "backend/protocol/StoreRecords.h"
#include "backend/protocol/UserRecords.h"

namespace PlarixApi {

using AllRquests =
    std::tuple<RegisterRquest, RefreshTokenRquest, SeasonCurrentRquest, SeasonPageListRquest,
               SeasonRankRquest, SeasonUserScoreDetailRquest, SeasonUserScoreTopRquest,
               SeasonAwardItemRquest, GameStartRquest, GameEndRquest, ConfigureEntranceRquest,
               AssetsBalanceRquest, AssetsRecordRquest, AssetEstimateRquest, AssetWithdrawRquest,
               AssetswithdrawListRquest, AssetQueryAirDropStatusRquest, AssetReceiveMurboRquest,
               ContractAddressListRquest, MurboConfigListRquest, StoreItemsListRquest,
               StoreOrderCreateRquest, StoreOrderCancelRquest, StoreOrderPaidRquest,
               StoreOrderListRquest, StoreOrderGetRquest, StoreOrderUnfinishedRquest,
               PropsUserListRquest, TasksAllRquest, TasksDoRquest>;

// Payload records (the types inside `data`, and the bodies of the JSON posts).
using AllDataRecords = std::tuple<
    RegisterResultData, SeasonData, SeasonPageData, SeasonPageListResultData, SeasonRankData,
    SeasonUserScoreDetailData, SeasonAwardData, GameStartRquestData, GameEndProps, GameBlockAward,
    GameBlock, GameEndRquestData, ConfigureData, ConfigureEntranceResultData, AssetsBlanceData,
    AssetsRecordData, AssetsRecordResultData, AssetEstimateResultData, AssetWithdrawRquestData,
    AssetswithdrawListData, AssetswithdrawListResultData, AssetQueryAirDropStatusResultData,
    ContractAddressListResultData, MurboConfigListResultData, PriceInfo, StoreItemData,
    StoreItemsListResultData, OrderData, StoreOrderResultData, OrderHistoryData, OrderDetailsData,
    StoreOrderListResultData, StoreOrderGetResultData, PropsData, PropsUserListResultData,
    TaskReward, TaskContent, TaskData, TaskRecord, TasksAllResultData>;

}  // namespace PlarixApi
