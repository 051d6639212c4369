// The class names of the screens the library opens, in one place, with the
// arguments each is made with.
//
// Library screens (namespace lum::screens, "k..."): until the module that
// owns a screen brings it, ScreenRegistry holds a placeholder for it
// (PlaceholderScreen, keeping its arguments); that module then registers its
// real maker under the same name. Host screens ("kHost..."): supplied by the
// host app, registered by it; they have no placeholder, so opening one that
// the host did not register answers false.
//
// Threads: constants and a constant list.
#pragma once

#include <vector>

namespace lum::screens {

// Feedback and help. {"tab": integer} / {} / {"slug": text, "articles": [...]}
inline constexpr const char* kFeedbackHome = "LMFeedbackHomeViewController";
inline constexpr const char* kFeedbackPost = "LMFeedbackPostViewController";
inline constexpr const char* kHelpDetail = "LMHelpDetailViewController";

// Check-in. The check-in screen {"qualification": {...}}, the completed
// check-in screen {"qualification": {...}}, the Q&A home {}, one note
// {"punchId": text, "userId": integer}, a user's notes {"userId": text,
// "kind": "all" | "commented" | "favored"}, the calendar {"month": text}.
// The check-in screens are real ones (lum/punch/lm_punch_screens.h,
// registered by startLumFoundation()), and so is the Q&A home
// (lum/ask/lm_qa_home_screen.h).
inline constexpr const char* kPunch = "LMPunchViewController";
inline constexpr const char* kPunchDone = "LMPunchDoneViewController";
inline constexpr const char* kQAHome = "LMQAHomeViewController";
inline constexpr const char* kPunchNote = "LMPunchNoteViewController";
inline constexpr const char* kUserPunchNotes = "LMUserPunchNotesViewController";
inline constexpr const char* kPunchCalendar = "LMPunchCalendarViewController";

// Study plans. The plan home {"type": integer (0 when absent)}, the result
// of a plan notification {"notificationName": text}. Real screens
// (lum/plan/lm_plan_screens.h, registered by startLumFoundation()).
inline constexpr const char* kPlan = "LMPlanViewController";
inline constexpr const char* kPlanResult = "LMPlanResultViewController";

// Community. Message home {"type": integer (1: broadcast)}, new message {},
// forum home {"index": integer, "forums": [...]}, replied-to-me threads {},
// one forum {"slug": text}, a thread {"threadId": integer} or {"thread":
// {...}}, a team {"teamId": integer} or {"team": {...}}, with "tab":
// integer, "fromNotification": true and "notices": [...] when given; the
// team home {}. The team screens are real ones
// (lum/community/lc_team_screens.h, registered by startLumFoundation()).
inline constexpr const char* kMessageHome = "LCMessageHomeViewController";
inline constexpr const char* kMessagePost = "LCMessagePostViewController";
inline constexpr const char* kForumHome = "LCForumHomeViewController";
inline constexpr const char* kForumMentioned = "LCForumMentionedViewController";
inline constexpr const char* kForum = "LCForumViewController";
inline constexpr const char* kThread = "LCThreadViewController";
inline constexpr const char* kTeam = "LCTeamViewController";
inline constexpr const char* kTeamHome = "LCTeamHomeViewController";

// Badges. Award {"badges": [...]}, wall {"userId": integer}.
inline constexpr const char* kBadgeAward = "LMBadgeAwardViewController";
inline constexpr const char* kBadgeWall = "LMBadgeWallViewController";

// Pages. An in-app web page {"url": text} or {"relativePath": text}, with
// "page": the factory's name ("collection", "latestCollection", ...) when
// made by one; a React Native page {"moduleName": text, "bundleURL": text};
// an applet {"codeName": text}.
inline constexpr const char* kWebPage = "LumWebviewPage";
inline constexpr const char* kReactNativePage = "LMRNRootViewController";
inline constexpr const char* kApplet = "LMAppletViewController";

// Purchases and the app family. {}
inline constexpr const char* kCoinPurchase = "LMCoinPurchaseViewController";
inline constexpr const char* kFamilyApps = "LMFamilyAppsViewController";

// Host screens, made by the host's registered makers. Profile {"userId":
// integer}, post {"postId": text, "type": 0, "showKeyboard": false}, tag
// {"tagId": text, "type": 0, "showKeyboard": false}, report {"url": text}.
inline constexpr const char* kHostProfile = "LumStudyRoom.ProfileViewController";
inline constexpr const char* kHostStudyRoomPost = "LumStudyRoom.PostTextViewController";
inline constexpr const char* kHostStudyRoomTag = "LumStudyRoom.TaggedPostViewController";
inline constexpr const char* kHostStudyRoomHome = "LumStudyRoom.StudyRoomHomeViewController";
inline constexpr const char* kHostStudyRoomWelcome = "LumStudyRoom.WelcomeViewController";
inline constexpr const char* kHostReport = "LumStudyRoom.ReportViewController";
inline constexpr const char* kHostQuote = "LumQuoteViewController";

// Every library screen above (the placeholders), in declaration order.
const std::vector<const char*>& libraryScreenClassNames();

}  // namespace lum::screens
