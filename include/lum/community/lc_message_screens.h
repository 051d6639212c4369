// The private-message screens and the message search.
//
//   LCMessageHomeScreen (kMessageHome)  the user's conversations, page by
//                                       page, with the search
//   LCMessagePostScreen (kMessagePost)  writing a new message
//   LCMessageSearch                     searching conversations by user
//                                       ("@name") or by subject
//
// Arguments as in lum/ui/screen_names.h: the home {"type": integer (1:
// broadcast)}, the new message {}. Screens make no request when made.
//
// Threads: main thread only, like every screen; API blocks arrive on the
// main queue. Persists nothing. LCMessagePostScreen posts
// "LCMessageSendDoneNotification" (no user info) after a message was sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lum/community/lc_thread_screens.h"
#include "lum/model/community/lc_message.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/ui/screen.h"

namespace lum {

inline constexpr const char* LCMessageSendDoneNotification = "LCMessageSendDoneNotification";
// The alert shown when a search answers neither results nor an error.
inline constexpr const char* kLCMessageSearchParameterErrorText = "paramater error!";
// Conversations asked for per page.
inline constexpr int64_t kLCMessagePageSize = 20;

class LCMessageSearch {
 public:
  using Done = std::function<void(const OptionalError& error)>;

  // Starts a new search: a query beginning with "@" searches the user
  // target with the "@" removed, any other the subject; page 1 is loaded.
  void search(const std::string& query, Done done = {});
  // The next page of the current search; a call without a search, while a
  // page is loading or after the last page calls `done` at once.
  void loadNextPage(Done done = {});

  const std::string& query() const { return query_; }
  const std::string& target() const { return target_; }
  const std::vector<LCMessage>& results() const { return state_->results.records(); }
  bool hasNextPage() const { return state_->results.hasNextPage(); }

 private:
  struct State {
    LCPagedList<LCMessage> results;
    uint64_t generation = 0;  // answers of an earlier search are dropped
  };
  std::string query_;
  std::string target_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class LCMessageHomeScreen final : public Screen {
 public:
  using Done = std::function<void(const OptionalError& error)>;

  explicit LCMessageHomeScreen(Json arguments);

  // 1 for the broadcasts, else 0.
  int64_t type() const { return type_; }
  void loadNextPage(Done done = {});
  const std::vector<LCMessage>& messages() const { return messages_.records(); }
  bool hasNextPage() const { return messages_.hasNextPage(); }
  // Reloads from page 1 (after a message was sent).
  void reload(Done done = {});

  LCMessageSearch& search() { return search_; }

 private:
  int64_t type_ = 0;
  LCPagedList<LCMessage> messages_;
  LCMessageSearch search_;
};

class LCMessagePostScreen final : public Screen {
 public:
  using Done = std::function<void(const OptionalError& error)>;

  explicit LCMessagePostScreen(Json arguments);

  // Trims the three fields; an empty recipient, subject or body (checked in
  // that order) shows its warning ("message_edit_norecipient_warning",
  // "message_edit_nosubject_warning", "message_edit_nocontent_warning") and
  // sends nothing (answers false). Otherwise sends the message to the one
  // recipient with the loading indicator up; on success posts
  // "LCMessageSendDoneNotification" and closes the screen, on an error shows
  // it. `done` runs once the answer came.
  bool send(const std::string& recipient, const std::string& subject, const std::string& body, Done done = {});
  bool isClosed() const { return closed_; }

 private:
  void close();
  bool closed_ = false;
};

}  // namespace lum
