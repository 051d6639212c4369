// A forum thread: its forum, author, counts and state flags.
//
// Numbers the service sends as integers or decimals, and that no rule of the
// library computes with, are carried as received (Json).
//
// Thread safety: plain data; lastPostTime() reads the shared clock and the
// device's zone and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/community/lc_forum.h"
#include "lum/model/lm_model.h"
#include "lum/model/user/lm_user.h"

namespace lum {

struct LCThread : LMModel<LCThread> {
  std::optional<std::string> latest_post_time;  // date and time with a trailing Z
  std::optional<LCForum> forum;
  std::optional<std::string> title;
  std::optional<LMUser> author;
  Json posts;   // post count
  Json sticky;
  std::optional<bool> dead;
  std::optional<bool> is_new;
  std::optional<bool> closed;
  std::optional<bool> starred;  // a quality thread of its team
  std::optional<int64_t> thread_id;      // "id"
  std::optional<int64_t> topic_post_id;  // id of the thread's first post
  Json share_urls;  // dictionary
  Json activity;
  std::optional<std::string> topic_post_image;  // URL

  // When the thread was last posted to, in the device's zone: "HH:mm" today,
  // "M/d" earlier this year, "yyyy/M/d" before; nothing when
  // `latest_post_time` is missing, empty or does not read.
  std::optional<std::string> lastPostTime() const;

  // The threads of `objects` that `Total` does not hold, by `thread_id`;
  // threads without an id are always kept.
  static std::vector<LCThread> removeDuplicated(const std::vector<LCThread>& objects,
                                                const std::vector<LCThread>& Total);

  static KeyMap keyMap() {
    return {"LCThread",
            {
                field<&LCThread::latest_post_time>("latest_post_time"),
                field<&LCThread::forum>("forum"),
                field<&LCThread::title>("title"),
                field<&LCThread::author>("author"),
                field<&LCThread::posts>("posts"),
                field<&LCThread::sticky>("sticky"),
                field<&LCThread::dead>("dead"),
                field<&LCThread::is_new>("is_new"),
                field<&LCThread::closed>("closed"),
                field<&LCThread::starred>("starred"),
                identifier<&LCThread::thread_id>("id"),
                identifier<&LCThread::topic_post_id>("topic_post_id"),
                field<&LCThread::share_urls>("share_urls"),
                field<&LCThread::activity>("activity"),
                field<&LCThread::topic_post_image>("topic_post_image"),
            }};
  }
};

}  // namespace lum
