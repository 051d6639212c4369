// Records used by the model tests: a user, a forum, a thread with a nested
// user and an array of tags, a post nesting a thread, a record that keeps the
// whole object, and one with every plain field type.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/lm_model.h"

namespace lum::test_records {

struct TestUser : LMModel<TestUser> {
  std::optional<std::string> avatar;
  std::optional<bool> is_staff;
  std::optional<std::string> nickname;
  std::optional<int64_t> user_id;
  std::optional<std::string> username;

  static KeyMap keyMap() {
    return {"TestUser",
            {
                field<&TestUser::avatar>("avatar"),
                field<&TestUser::is_staff>("is_staff"),
                field<&TestUser::nickname>("nickname"),
                identifier<&TestUser::user_id>("id"),
                field<&TestUser::username>("username"),
            },
            JSONNulls::kKeep};
  }
  bool operator==(const TestUser&) const = default;
};

struct TestTag : LMModel<TestTag> {
  std::optional<std::string> name;

  static KeyMap keyMap() { return {"TestTag", {field<&TestTag::name>("name")}}; }
  bool operator==(const TestTag&) const = default;
};

struct TestForum : LMModel<TestForum> {
  std::optional<std::string> title;
  std::optional<std::string> slug;
  std::optional<int64_t> team_id;

  static KeyMap keyMap() {
    return {"TestForum",
            {
                field<&TestForum::title>("title"),
                field<&TestForum::slug>("slug"),
                identifier<&TestForum::team_id>("team_id"),
            }};
  }
  bool operator==(const TestForum&) const = default;
};

struct TestThread : LMModel<TestThread> {
  std::optional<std::string> latest_post_time;
  std::optional<TestForum> forum;
  std::optional<std::string> title;
  std::shared_ptr<TestUser> author;
  std::optional<int64_t> posts;
  std::optional<bool> dead;
  std::optional<int64_t> thread_id;
  Json share_urls;
  std::vector<TestTag> tags;
  std::optional<std::vector<TestTag>> badges;

  static KeyMap keyMap() {
    return {"TestThread",
            {
                field<&TestThread::latest_post_time>("latest_post_time"),
                field<&TestThread::forum>("forum"),
                field<&TestThread::title>("title"),
                field<&TestThread::author>("author"),
                field<&TestThread::posts>("posts"),
                field<&TestThread::dead>("dead"),
                field<&TestThread::thread_id>("id"),
                field<&TestThread::share_urls>("share_urls"),
                field<&TestThread::tags>("tags"),
                field<&TestThread::badges>("badges"),
            }};
  }
};

struct TestPost : LMModel<TestPost> {
  std::optional<std::string> body;
  std::optional<TestThread> thread;

  static KeyMap keyMap() {
    return {"TestPost", {field<&TestPost::body>("body"), field<&TestPost::thread>("thread")}};
  }
};

struct TestSoup : LMModel<TestSoup> {
  std::optional<std::string> content;
  Json received;

  static KeyMap keyMap() {
    return {"TestSoup", {field<&TestSoup::content>("content"), wholeObject<&TestSoup::received>()}};
  }
};

struct TestPlain : LMModel<TestPlain> {
  std::optional<std::string> text;
  std::optional<int64_t> count;
  std::optional<int32_t> small;
  std::optional<uint64_t> unsigned_count;
  std::optional<double> price;
  std::optional<bool> flag;
  std::optional<double> decimal_id;

  static KeyMap keyMap() {
    return {"TestPlain",
            {
                field<&TestPlain::text>("text"),
                field<&TestPlain::count>("count"),
                field<&TestPlain::small>("small"),
                field<&TestPlain::unsigned_count>("unsigned_count"),
                field<&TestPlain::price>("price"),
                field<&TestPlain::flag>("flag"),
                identifier<&TestPlain::decimal_id>("decimal_id"),
            }};
  }
};

// A day written "yyyy-MM-dd", read through a conversion of its own.
struct Day {
  int year = 0, month = 0, day = 0;
  bool operator==(const Day&) const = default;
};

inline std::optional<Day> parseDay(const Json& value) {
  Day d;
  char tail = 0;
  if (!value.is_string() ||
      std::sscanf(value.get_ref<const std::string&>().c_str(), "%4d-%2d-%2d%c", &d.year, &d.month, &d.day, &tail) != 3)
    return std::nullopt;
  return d;
}

inline Json formatDay(const Day& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

struct TestPlan : LMModel<TestPlan> {
  std::optional<Day> date_joined;

  static KeyMap keyMap() {
    return {"TestPlan", {converted<&TestPlan::date_joined, &parseDay, &formatDay>("date_joined")}};
  }
};

}  // namespace lum::test_records
