/*
 * Checks how LMLoglumRequestOperation::errorForResponse judges a logging upload's answer from its
 * HTTP status, its JSON body and any transport error. Each status/body pair in the table goes
 * through the function. It must give either no error, or an error in LMLoglumErrorDomain with the
 * listed code. A transport error handed in must come back exactly as it was.
 */
#include "lum/analytics/lm_loglum_request_operation.h"

#include <gtest/gtest.h>

#include "lum/platform/url_error.h"

namespace lum {
namespace {

// One table row: the HTTP status and body handed to the function, and the error code expected
// back.
struct AnswerCase {
  int status;
  std::string body;
  std::optional<int64_t> code;  // nothing: success
};

TEST(LoglumRequestOperationTest, AnswersMapToTheLoggingServiceCodes) {
  // A status outside 2xx (0, 302, 500) wins even over a good body. Otherwise 0 or "0" is success,
  // any other integer or integral string is a status-code error, and anything else is unreadable:
  // non-JSON, a non-object, a missing or null field, a fraction, 1e300 or a boolean.
  const std::vector<AnswerCase> cases = {
      {200, R"({"status_code": 0})", std::nullopt},
      {204, R"({"status_code": 0, "msg": ""})", std::nullopt},
      {200, R"({"status_code": 3})", kLMLoglumErrorStatusCode},
      {200, R"({"status_code": -1})", kLMLoglumErrorStatusCode},
      {200, "not json", kLMLoglumErrorUnreadableBody},
      {200, "[0]", kLMLoglumErrorUnreadableBody},
      {200, R"({"msg": "ok"})", kLMLoglumErrorUnreadableBody},
      {200, R"({"status_code": null})", kLMLoglumErrorUnreadableBody},
      // The one reading of "status_code" (lum_envelope.h).
      {200, R"({"status_code": "0"})", std::nullopt},
      {200, R"({"status_code": "7"})", kLMLoglumErrorStatusCode},
      {200, R"({"status_code": 0.5})", kLMLoglumErrorUnreadableBody},
      {200, R"({"status_code": 1e300})", kLMLoglumErrorUnreadableBody},
      {200, R"({"status_code": false})", kLMLoglumErrorUnreadableBody},
      {0, "", kLMLoglumErrorHTTPStatus},  // no HTTP response at all
      {302, "", kLMLoglumErrorHTTPStatus},
      {500, R"({"status_code": 0})", kLMLoglumErrorHTTPStatus},
  };
  for (const AnswerCase& c : cases) {
    HttpResponse response;
    response.statusCode = c.status;
    response.body = c.body;
    // No transport error is passed, so only the response decides.
    const OptionalError error = LMLoglumRequestOperation::errorForResponse(response, std::nullopt);
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    if (!c.code) {
      EXPECT_FALSE(error);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain, LMLoglumErrorDomain);
      EXPECT_EQ(error->code, *c.code);
    }
  }
}

TEST(LoglumRequestOperationTest, TransportErrorsPassThroughUnchanged) {
  const Error timedOut = urlError(kURLErrorTimedOut, "https://log.lumio.test/eslog/log/", "timed out");
  // An empty response is paired with a timeout; the function must return that very error, not one
  // built from the response.
  EXPECT_EQ(LMLoglumRequestOperation::errorForResponse(HttpResponse{}, timedOut), timedOut);
}

}  // namespace
}  // namespace lum
