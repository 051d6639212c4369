// The check-in endpoints on the wire: method, path and query, parameters and
// headers; arguments that would send nothing; the encrypted location.
#include <gtest/gtest.h>

#include "lum/api/lum_api_client.h"
#include "lum/date/date_format.h"
#include "lum/platform/time_zone.h"
#include "lum/platform/url.h"
#include "lum/punch/lm_punch_service.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/punch/lm_punch_token.h"
#include "lum/ui/location_source.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// Each test drives the shared client against the scripted service double `service_` and then
// inspects the requests that double recorded.
class PunchEndpointsTest : public test::ApiTest {
 protected:
  // Every call goes through the one shared client, so user and session state cached in one step is
  // seen by the requests made after it.
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }
  // Answers every path of the test with an empty object.
  void answerAll(const std::string& method, const std::string& path, const std::string& data = "{}") {
    // The envelope always carries status_code 0, so the client treats the answer as a success.
    // `data` is spliced in verbatim: passing `{"timezone":"Asia/Tokyo"}` yields
    // `{"status_code":0,"data":{"timezone":"Asia/Tokyo"}}`.
    service_.on(method, path, ScriptedResponse{200, {}, R"({"status_code":0,"data":)" + data + "}"});
  }
  // Runs `start` (which calls its argument once done) and returns the one request it made.
  test::RecordedRequest sent(const std::function<void(std::function<void()>)>& start) {
    // Taking the count before `start` runs lets the check below prove that exactly one new request
    // went out, even when earlier steps of the same test already sent some.
    const size_t before = service_.requestCount();
    bool done = false;
    // `done` is captured by reference, so the completion must fire while this call is still
    // waiting on it.
    start([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(service_.requestCount(), before + 1);
    // When the count check holds, the last recorded request is the one `start` just made.
    return service_.requests().back();
  }
};

// Adapts a plain completion to the (ModelResult<T>, OptionalError) callback that the model
// endpoints take. The result and error are dropped, because these tests look only at what went on
// the wire.
template <class T>
auto modelDone(std::function<void()> done) {
  return [done](ModelResult<T>, const OptionalError&) { done(); };
}

TEST_F(PunchEndpointsTest, RequestsGoOutAsListed) {
  // The device zone is pinned and the time is half an hour before the end of March. A month
  // computed in a zone ahead of Tokyo would land in April, so the expected `month=3` ties the
  // query to the device zone.
  ScopedDeviceTimeZone zone("Asia/Tokyo");
  const WallTime march = *parseDate("2026-03-31 23:30:00", "yyyy-MM-dd HH:mm:ss", DateZone::device());
  // One endpoint call and the method, path and query it must produce. The query is compared as one
  // exact string, so parameter order and spelling matter.
  struct Case {
    const char* name;
    std::function<void(LumAPIClient&, std::function<void()>)> call;
    const char* method;
    const char* path;
    const char* query;
  };
  // Fixed parts of the wire format are visible here. The time machine always sends days=21. The
  // favor and comment lists add ipp=20 after page. The commented and favored lists put a bare
  // `comment` or `favor` key before page, and user ids are percent-encoded ("u 1" becomes u%201).
  const Case cases[] = {
      {"qualification", [](auto& c, auto d) { c.checkForPunchQualificationWithBlock(modelDone<LMPunchQualification>(d)); },
       "GET", "/api/v1/checkin/", ""},
      {"calendar", [&](auto& c, auto d) { c.punchCalendarForMonth(march, std::optional<int64_t>(42), modelDone<LMPunchCalendar>(d)); },
       "GET", "/api/v1/checkin/user/42/", "v=2&year=2026&month=3"},
      {"calendar by string id",
       [&](auto& c, auto d) {
         // The string id holds '/', '..' and '?'. It must be escaped into a single path segment
         // (x%2F..%2F1%3Fy), so it can neither change the path nor start a query.
         c.punchCalendarForMonth(march, std::optional<std::string>("x/../1?y"), modelDone<LMPunchCalendar>(d));
       },
       "GET", "/api/v1/checkin/user/x%2F..%2F1%3Fy/", "v=2&year=2026&month=3"},
      {"latest month", [](auto& c, auto d) { c.latestPunchCalendarMonthWithBlock([d](auto, auto&) { d(); }); }, "GET",
       "/api/v1/checkin/calendar/latest/", ""},
      {"time machine", [](auto& c, auto d) { c.getUserTimeMachineStatusWithBlock(modelDone<LumTimeMachineStatus>(d)); },
       "GET", "/api/v1/checkin/timemachine/", "days=21"},
      {"start", [](auto& c, auto d) { c.startTimeMachineWithBlock(modelDone<LumTimeMachineDays>(d)); }, "POST",
       "/api/v1/checkin/timemachine/", "days=21"},
      {"make up a day", [](auto& c, auto d) { c.punchTimeMachineWithCheckInId(77, modelDone<LumTimeMachinePunch>(d)); },
       "PUT", "/api/v1/checkin/timemachine/77", ""},
      {"make-up days", [](auto& c, auto d) { c.loadPunchMakeupDataWithBlock([d](auto, auto&) { d(); }); }, "GET",
       "/api/v1/checkin/makeup/", ""},
      {"captcha", [](auto& c, auto d) { c.getCaptchaWithBlock([d](auto&, auto&) { d(); }); }, "GET",
       "/api/v1/account/captcha/", ""},
      {"notes", [](auto& c, auto d) { c.punchNotesForLumUserId(std::string("u 1"), 2, modelDone<LMPunchNote>(d)); },
       "GET", "/api/v1/checkin/user/u%201/", "page=2"},
      {"commented", [](auto& c, auto d) { c.commentedPunchNotesForUserId(std::string("9"), 1, modelDone<LMPunchNote>(d)); },
       "GET", "/api/v1/checkin/user/9/", "comment&page=1"},
      {"favored", [](auto& c, auto d) { c.favoredPunchNotesForUserId(std::string("9"), 3, modelDone<LMPunchNote>(d)); },
       "GET", "/api/v1/checkin/user/9/", "favor&page=3"},
      {"one note", [](auto& c, auto d) { c.punchNoteForUserId(9, 5, modelDone<LMPunchNote>(d)); }, "GET",
       "/api/v1/checkin/9/5/", ""},
      {"favors", [](auto& c, auto d) { c.favorsForPunchNoteId(5, 2, [d](auto, auto, auto&) { d(); }); }, "GET",
       "/api/v1/checkin/5/favor/", "page=2&ipp=20"},
      {"comments", [](auto& c, auto d) { c.commentsForPunchNoteId(5, 1, [d](auto, auto&) { d(); }); }, "GET",
       "/api/v1/checkin/5/comment/", "page=1&ipp=20"},
      {"saved zone", [](auto& c, auto d) { c.getUserSavedTimeZoneWithBlock(modelDone<LumUserTimeZone>(d)); }, "GET",
       "/api/v1/checkin/user_timezone/", ""},
      {"reminder", [](auto& c, auto d) { c.getPunchReminderSettingWithBlock([d](auto, auto&) { d(); }); }, "GET",
       "/api/v1/checkin/remind/", ""},
      {"disable reminder", [](auto& c, auto d) { c.disablePunchReminderWithBlock([d](auto, auto&) { d(); }); }, "PUT",
       "/api/v1/checkin/remind/", ""},
  };
  // Each case scripts its own answer on the expected path and then requires exactly one request.
  // SCOPED_TRACE tags any failure with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerAll(c.method, c.path);
    auto r = sent([&](std::function<void()> done) { c.call(client(), done); });
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.query, c.query);
  }
}

TEST_F(PunchEndpointsTest, BodiesAndTheTokenHeader) {
  answerAll("POST", "/api/v1/checkin/5/favor/");
  // The note's objectId goes into the path. Because the comparison covers the whole form,
  // checkin_user_id must be the only field sent.
  auto favor = sent([&](auto done) {
    LMPunchNote note;
    note.objectId = 5;
    client().favorPunchNote(note, 42, [done](bool, auto&) { done(); });
  });
  EXPECT_EQ(favor.formFields, (test::Pairs{{"checkin_user_id", "42"}}));

  answerAll("POST", "/api/v1/checkin/5/comment/");
  auto comment = sent([&](auto done) {
    // The comment holds non-ASCII text, '&' and '='. It must arrive as one intact field value,
    // which means the form encoding kept the separators from splitting it.
    client().commentPunchNoteForId(5, std::string("好 & =棒"), 42, 7, [done](bool, auto&) { done(); });
  });
  EXPECT_EQ(comment.formField("comment"), "好 & =棒");
  EXPECT_EQ(comment.formField("checkin_user_id"), "42");
  EXPECT_EQ(comment.formField("user"), "7");

  // Share links go to the v2 path as a JSON body with snake_case keys.
  answerAll("POST", "/api/v2/track/short_urls/");
  LumTrackObject track;
  track.code = "c1";
  track.shareURL = "https://www.lumio.test/x";
  track.objectId = 9;
  auto shortLinks = sent([&](auto done) { client().getShareUrlsWithTrackObject(track, [done](auto&, auto&) { done(); }); });
  // Comparing parsed JSON makes key order and whitespace irrelevant.
  EXPECT_EQ(parseJson(shortLinks.body),
            (Json{{"code", "c1"}, {"share_url", "https://www.lumio.test/x"}, {"object_id", 9}}));

  // No cached token: no header; with one, the header opens to it.
  answerAll("POST", "/api/v1/checkin/");
  auto bare = sent([&](auto done) {
    // With every argument left empty, the punch sends no form fields at all, not fields with empty
    // values.
    client().punchWithContent(std::nullopt, std::nullopt, std::nullopt, modelDone<LMPunchQualification>(done));
  });
  EXPECT_EQ(bare.header("X-API-TOKEN"), "");
  EXPECT_TRUE(bare.formFields.empty());
  LMUser user;
  user.user_id = 42;
  LMUserInfoStore::storeUser(user, true);
  LMSessionDate day;
  day.token = "day-token";
  // A stored user plus a cached session date give the client a token to put in the header. The
  // asserts confirm both were accepted before the request is made.
  ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
  ASSERT_TRUE(LMUserInfoStore::cacheSessionDate(day));
  ASSERT_TRUE(LMUserInfoStore::cachedSessionDate());
  ASSERT_EQ(LMUserInfoStore::cachedSessionDate()->token, "day-token");
  auto withToken = sent([&](auto done) {
    client().punchWithContent(std::string("note"), std::string("k"), std::string("1234"),
                              modelDone<LMPunchQualification>(done));
  });
  // The header value parses into token parts that decrypt back to the session token, so the token
  // travels encrypted rather than in clear.
  auto parts = LMPunchToken::parseHeader(withToken.header("X-API-TOKEN"));
  ASSERT_TRUE(parts);
  EXPECT_EQ(LMPunchToken::decrypt(*parts), "day-token");
  // The three arguments map to user_note, captcha_key and captcha_code, and no other field is
  // sent.
  EXPECT_EQ(withToken.formFields.size(), 3u);
  EXPECT_EQ(withToken.formField("user_note"), "note");
  EXPECT_EQ(withToken.formField("captcha_key"), "k");
  EXPECT_EQ(withToken.formField("captcha_code"), "1234");
}

// Each call lacks an argument the request needs, so it must answer with error code -1000 and send
// nothing.
TEST_F(PunchEndpointsTest, MissingArgumentsSendNothing) {
  std::vector<int64_t> codes;
  // A call that reports no error is recorded as 0, so any call that wrongly goes through breaks
  // the expected vector.
  auto record = [&](const OptionalError& e) { codes.push_back(e ? e->code : 0); };
  client().punchCalendarForMonth(std::nullopt, std::optional<int64_t>(1),
                                 [&](auto, const OptionalError& e) { record(e); });
  client().punchCalendarForMonth(Clock::shared()->wallNow(), std::optional<int64_t>(),
                                 [&](auto, const OptionalError& e) { record(e); });
  // An empty string id counts as missing, just like an empty optional.
  client().punchCalendarForMonth(Clock::shared()->wallNow(), std::optional<std::string>(""),
                                 [&](auto, const OptionalError& e) { record(e); });
  client().punchNoteForUserId(std::nullopt, 5, [&](auto, const OptionalError& e) { record(e); });
  client().punchNoteForUserId(9, std::nullopt, [&](auto, const OptionalError& e) { record(e); });
  // A default note has no objectId, so favoring it reports failure.
  client().favorPunchNote(LMPunchNote(), 42, [&](bool failed, const OptionalError& e) {
    EXPECT_TRUE(failed);
    record(e);
  });
  client().commentPunchNoteForId(5, std::nullopt, 42, std::nullopt, [&](bool, const OptionalError& e) { record(e); });
  client().commentPunchNoteForId(5, std::string("x"), std::nullopt, std::nullopt,
                                 [&](bool, const OptionalError& e) { record(e); });
  // This endpoint reports -1000 through its code argument as well as through the error.
  client().editPunchNoteWithContent(std::string("x"), std::nullopt, [&](int64_t code, const OptionalError& e) {
    EXPECT_EQ(code, -1000);
    record(e);
  });
  client().punchTimeMachineWithCheckInId(std::nullopt, [&](auto, const OptionalError& e) { record(e); });
  client().convertToTimeZoneWithGPSString(std::nullopt, [&](auto, const OptionalError& e) { record(e); });
  // The vector is checked before the main queue is drained, which shows all 11 callbacks ran
  // synchronously.
  EXPECT_EQ(codes, std::vector<int64_t>(11, -1000));
  // Draining runs any deferred work, so a request queued for later would still be counted below.
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(PunchEndpointsTest, LocationIsEncryptedAndEncodedOnce) {
  answerAll("GET", "/api/v1/checkin/user_timezone/", R"({"timezone":"Asia/Tokyo"})");
  answerAll("PUT", "/api/v1/checkin/user_timezone/", R"({"timezone":"Asia/Tokyo","utc_offset":"+09:00"})");
  bool sawPlus = false;
  // The loop repeats because the ciphertext varies between calls. Across 24 rounds, some base64
  // output must contain '+', which is then required to appear escaped as %2B.
  for (int i = 0; i < 24; ++i) {
    auto r = sent([&](auto done) {
      client().convertToTimeZoneWithGPSString(std::string("35.68,139.76"), modelDone<LumUserTimeZoneInfo>(done));
    });
    // Everything after "gps=" is treated as the value, so gps has to be the only query parameter;
    // any further '=' would fail the next checks.
    ASSERT_TRUE(r.query.starts_with("gps="));
    const std::string raw = r.query.substr(4);
    // One level of escapes: no "%25", no bare "+", "/" or "=".
    EXPECT_EQ(raw.find("%25"), std::string::npos) << raw;
    EXPECT_EQ(raw.find_first_of("+/="), std::string::npos) << raw;
    sawPlus = sawPlus || raw.find("%2B") != std::string::npos;
    auto parts = LMPunchToken::parseHeader(r.header("X-API-TOKEN"));
    ASSERT_TRUE(parts);
    // The header carries the key parts without the cipher. The cipher travels in the query and is
    // put back into the parts after one percent-decode.
    EXPECT_FALSE(parts->cipher);
    parts->cipher = percentDecode(raw);
    EXPECT_EQ(LMPunchToken::decrypt(*parts), "35.68,139.76");
  }
  EXPECT_TRUE(sawPlus);

  // The PUT carries the encrypted gps inside the JSON body instead of the query, so no
  // percent-decoding is needed before decryption.
  auto put = sent([&](auto done) {
    client().updateUserTimeZoneInfoWithGPSString(std::string("35.68,139.76"), modelDone<LumUserTimeZone>(done));
  });
  auto parts = LMPunchToken::parseHeader(put.header("X-API-TOKEN"));
  ASSERT_TRUE(parts);
  parts->cipher = (*parseJson(put.body))["gps"].get<std::string>();
  EXPECT_EQ(LMPunchToken::decrypt(*parts), "35.68,139.76");
}

TEST_F(PunchEndpointsTest, TheHostSuppliesThePosition) {
  answerAll("PUT", "/api/v1/checkin/user_timezone/", R"({"timezone":"Asia/Tokyo","utc_offset":"+09:00"})");
  bool called = false;
  // With no LocationSource installed, the callback runs at once with neither a zone nor an error.
  LMPunchService::updateUserTimeZoneFromLocation([&](std::optional<LumUserTimeZone> zone, const OptionalError& e) {
    EXPECT_FALSE(zone);
    EXPECT_FALSE(e);
    called = true;
  });
  EXPECT_TRUE(called);  // no source installed: nothing sent
  EXPECT_EQ(service_.requestCount(), 0u);

  // A source that always reports the same position.
  struct Fixed : LocationSource {
    std::optional<GeoPosition> currentPosition() override { return GeoPosition{35.68, 139.76}; }
  };
  LocationSource::setShared(std::make_shared<Fixed>());
  auto r = sent([&](auto done) {
    LMPunchService::updateUserTimeZoneFromLocation([done](std::optional<LumUserTimeZone> zone, const OptionalError&) {
      EXPECT_EQ(zone->timezone, "Asia/Tokyo");
      done();
    });
  });
  auto parts = LMPunchToken::parseHeader(r.header("X-API-TOKEN"));
  ASSERT_TRUE(parts);
  parts->cipher = (*parseJson(r.body))["gps"].get<std::string>();
  // The position is written with six decimals (35.68 becomes "35.680000"), unlike the string
  // passed straight to the client in the previous test.
  EXPECT_EQ(LMPunchToken::decrypt(*parts), "35.680000,139.760000");
}

}  // namespace
}  // namespace lum
