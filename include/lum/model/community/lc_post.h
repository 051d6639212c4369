// A post of a forum thread: its markdown body, thread, author, the client it
// was written from, and the post it answers.
//
// `attributedBody` is the styled form of `body` that the screens make and
// keep with the post; it is never read from or written to JSON.
//
// Thread safety: plain data; the derived texts read the shared clock, the
// device's zone and the string table, and may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/app/lm_user_agent.h"
#include "lum/model/community/lc_forum.h"
#include "lum/model/community/lc_thread.h"
#include "lum/model/lm_model.h"
#include "lum/model/user/lm_user.h"

namespace lum {

class StyledText;

struct LCPost : LMModel<LCPost> {
  std::optional<std::string> body;  // markdown
  std::optional<LCThread> thread;
  std::optional<LMUser> author;
  std::optional<LMUserAgent> agent;  // the client that wrote the post
  std::optional<LCForum> team;
  std::optional<std::string> time;  // date and time; its first 19 characters are read
  Json post_to;                     // the user whose post this one answers, as received
  std::optional<int64_t> post_id;   // "id"
  std::shared_ptr<const StyledText> attributedBody;  // set by the screens

  // The first 19 characters of `time` ("2018-03-01T12:30:00", read in the
  // device's zone) as "2018/03/01"; nothing when `time` is shorter or does
  // not read.
  std::optional<std::string> postDate() const;
  // The same date as "3月1日, 12:30" (month and day words from the string
  // table).
  std::optional<std::string> postTime() const;

  // `body` without the quote of the post it answers: every
  // "_<quoted text>_..." followed by CR LF CR LF is removed.
  std::optional<std::string> repliedBody() const;

  // The posts of `objects` that `Total` does not hold, by `post_id`; posts
  // without an id are always kept.
  static std::vector<LCPost> removeDuplicated(const std::vector<LCPost>& objects, const std::vector<LCPost>& Total);

  static KeyMap keyMap() {
    return {"LCPost",
            {
                field<&LCPost::body>("body"),
                field<&LCPost::thread>("thread"),
                field<&LCPost::author>("author"),
                field<&LCPost::agent>("agent"),
                field<&LCPost::team>("team"),
                field<&LCPost::time>("time"),
                field<&LCPost::post_to>("post_to"),
                identifier<&LCPost::post_id>("id"),
            }};
  }
};

}  // namespace lum
