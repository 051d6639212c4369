// The library's route table: the paths of the service's web pages that open
// as native screens, each leading to one operation of the controller
// dispatcher.
//
// mapFoundationControllers() registers the whole table with HHRouter's
// shared instance, group by group in a fixed order (mapStudyRoom,
// mapProfile, mapFootprints, ..., mapIntro); the start-up entry runs it once
// per process (mapFoundationControllersOnce), after registering the factory
// defaults of the URL helper and the dispatcher (below). Every handler takes the dispatcher from the singleton
// factory (LMSingletonFactory::dispatcher<LMControllerDispatcher>()), calls
// its operation and answers its result; with no dispatcher it answers false.
//
// Integer parameters are read strictly (strictInt64): a value that is not a
// whole decimal number in the 64-bit range makes the handler answer false
// without calling the dispatcher.
//
// Threads: the map functions may be called from any thread; handlers run
// where HHRouter::callBlock() is called (LMURLHelper calls it on the main
// queue). Nothing is persisted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/json.h"
#include "lum/router/hh_router.h"

namespace lum {

// The whole text as a decimal 64-bit integer: an optional "-", then digits
// only, in range. Nothing otherwise (empty, "+1", " 1", "1x", "0x1f",
// "9223372036854775808").
std::optional<int64_t> strictInt64(std::string_view text);

// The factory defaults of the urlHelper slot (LMURLHelper::defaultHelper(),
// read as urlHelper<LMURLHelper>()) and of the dispatcher slot
// (LMControllerDispatcher::defaultDispatcher(), read as
// dispatcher<LMControllerDispatcher>()). startLumFoundation() calls both.
void registerURLHelperFactoryDefault();
void registerDispatcherFactoryDefault();

// What a route leads to: the dispatcher operation and the arguments it is
// called with, or why no operation is called.
struct LumRouteDecision {
  std::string pattern;                // the pattern matched
  std::string operation;              // e.g. "openThreadForThreadId"
  Json arguments = Json::object();    // e.g. {"threadId": 345}
  std::optional<std::string> refusal; // set when the handler calls nothing
};

class LumRouter {
 public:
  // Registers every group below with HHRouter::shared(), in this order.
  static void mapFoundationControllers();
  // mapFoundationControllers() unless it already ran since the process
  // started (or since the last resetSingletons(), which empties the router).
  // The start-up entry calls this.
  static void mapFoundationControllersOnce();

  static void mapStudyRoom();
  static void mapProfile();
  static void mapFootprints();
  static void mapCheckinPlan();
  static void mapForum();
  static void mapPunch();
  static void mapTeam();
  static void mapCoin();
  static void mapMessage();
  static void mapInsurance();
  static void mapLectraPlan();
  static void mapCourse();
  static void mapShop();
  static void mapQuote();
  static void mapIntro();

  // Every pattern of the table, in registration order.
  static std::vector<std::string> foundationPatterns();

  // What the handler of `match` (a match of the library's table) would do,
  // without doing it. Nothing when the pattern is not one of the table's.
  static std::optional<LumRouteDecision> decisionForMatch(const HHRouteMatch& match);
};

}  // namespace lum
