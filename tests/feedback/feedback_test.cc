// Feedback and the help centre over the service double, drawn on the
// recording presenters: picture preparation, sending with pictures, replies,
// thread parsing, the help search and the article page.
#include <gtest/gtest.h>

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/feedback/lm_feedback_screens.h"
#include "lum/feedback/lm_feedback_sender.h"
#include "lum/feedback/lm_feedback_thread.h"
#include "lum/feedback/lm_help_page.h"
#include "lum/feedback/lm_help_search.h"
#include "lum/platform/clock.h"
#include "lum/platform/image_preparer.h"
#include "lum/platform/resources.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::RecordedRequest;
using test::ScriptedResponse;

// Wraps a value in the success envelope with status_code 0; `data` is inserted as raw JSON text,
// so strings must already be quoted.
std::string envelope(const std::string& data) { return R"({"status_code":0,"data":)" + data + "}"; }

// ---- Picture preparation

TEST(ImagePreparerTest, CameraSizedJpegAndPngComeOutUnderTheLimit) {
  // Both input formats, from a camera-sized synthetic photo, must come out as JPEG.
  for (const std::string format : {"jpeg", "png"}) {
    SCOPED_TRACE(format);
    const std::string picture = ImagePreparer::synthesizePhoto(4000, 3000, format);
    // Guards that the input really is large, so the size limit is exercised.
    ASSERT_GT(picture.size(), 1'000'000u);
    const ImagePreparationResult result = ImagePreparer::prepare(picture);
    ASSERT_TRUE(result.image) << describe(*result.error);
    EXPECT_FALSE(result.error);
    // 4000 × 3000 scales to 620 wide, and 3000 × 620 / 4000 = 465 keeps the 4:3 aspect.
    EXPECT_EQ(result.image->width, 620);
    EXPECT_EQ(result.image->height, 465);
    // The output stays within 204800 bytes and starts with the JPEG start-of-image marker,
    // whatever the input format.
    EXPECT_LE(result.image->jpeg.size(), 204800u);
    EXPECT_EQ(result.image->jpeg.substr(0, 2), "\xFF\xD8");
    // The result is itself a whole picture of the same size.
    const auto again = ImagePreparer::prepare(result.image->jpeg);
    ASSERT_TRUE(again.image);
    EXPECT_EQ(again.image->width, 620);
  }
}

TEST(ImagePreparerTest, SearchesTheQualityThatFitsAndKeepsSmallPicturesWide) {
  const std::string picture = ImagePreparer::synthesizePhoto(1200, 900, "jpeg");
  ImagePreparationOptions tight;
  // A 25000-byte limit on a 1200 × 900 photo forces lower quality. More than two encodes and a
  // quality under 85 show a search rather than a single pass.
  tight.maxBytes = 25'000;
  const auto fitted = ImagePreparer::prepare(picture, tight);
  ASSERT_TRUE(fitted.image);
  EXPECT_LE(fitted.image->jpeg.size(), 25'000u);
  EXPECT_LT(fitted.image->quality, 85);
  EXPECT_GT(fitted.image->encodes, 2);

  // A limit no quality reaches makes the picture smaller instead.
  tight.maxBytes = 4'000;
  const auto smaller = ImagePreparer::prepare(picture, tight);
  ASSERT_TRUE(smaller.image);
  EXPECT_LE(smaller.image->jpeg.size(), 4'000u);
  EXPECT_LT(smaller.image->width, 620);

  // A 300 × 200 picture is already under 620 wide and is not enlarged.
  const auto narrow = ImagePreparer::prepare(ImagePreparer::synthesizePhoto(300, 200, "png"));
  ASSERT_TRUE(narrow.image);
  EXPECT_EQ(narrow.image->width, 300);
  EXPECT_EQ(narrow.image->height, 200);
}

TEST(ImagePreparerTest, RefusesWhatIsNotAWholePicture) {
  const std::string jpeg = ImagePreparer::synthesizePhoto(800, 600, "jpeg");
  ImagePreparationOptions few;
  // 800 × 600 = 480000 pixels is far over the 1000 allowed, hence TooLarge.
  few.maxInputPixels = 1000;
  ImagePreparationOptions wrong;
  wrong.minimumQuality = 90;
  struct Case {
    const char* name;
    std::string bytes;
    ImagePreparationOptions options;
    int64_t code;
  } cases[] = {
      {"empty", "", {}, kImagePreparerErrorUnsupported},
      {"text", "hello, not a picture", {}, kImagePreparerErrorUnsupported},
      {"pdf", "%PDF-1.4\n1 0 obj<<>>endobj\n", {}, kImagePreparerErrorUnsupported},
      {"truncated", jpeg.substr(0, jpeg.size() / 2), {}, kImagePreparerErrorCorrupt},
      {"header only", jpeg.substr(0, 400), {}, kImagePreparerErrorCorrupt},
      {"too many pixels", jpeg, few, kImagePreparerErrorTooLarge},
      {"bad options", jpeg, wrong, kImagePreparerErrorInvalidOptions},
  };
  // Unrecognised bytes are Unsupported. A JPEG cut to half or to its first 400 bytes is still
  // recognised and reported Corrupt. Each failure carries the preparer's error domain and no
  // image.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = ImagePreparer::prepare(c.bytes, c.options);
    EXPECT_FALSE(result.image);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, kImagePreparerErrorDomain);
    EXPECT_EQ(result.error->code, c.code);
  }
}

// ---- Flows over the service double

class FeedbackTest : public test::ApiTest {
 protected:
  // Recording presentation is installed first, so alerts and web views are captured from the
  // start.
  FeedbackTest() : ui_(installRecordingPresentation()) {
    // Wall time starts at 1700000000 s; that number reappears as the image labels in posted text.
    clock_ = std::make_shared<ManualClock>(WallTime(std::chrono::seconds(1'700'000'000)));
    Clock::setShared(clock_);
    // The Home screen is the window's root so the tests can push screens onto its stack.
    stack_ = std::make_shared<NavigationController>(std::make_shared<Screen>("HomeViewController"));
    Window::keyWindow().setRootViewController(stack_);
    // Default routes: feedback is open, and posts and replies succeed with null data.
    on("GET", "/api/v1/feedback/status/", R"({"enable":true})");
    on("POST", "/api/v1/feedback/", "null");
    on("POST", "/api/v1/feedback/reply/", "null");
  }
  ~FeedbackTest() override { Clock::setShared(nullptr); }

  void on(const std::string& method, const std::string& path, const std::string& data) {
    // Every answer scripted here is HTTP 200 in the success envelope; failures are scripted
    // directly on service_.
    service_.on(method, path, ScriptedResponse{200, {}, envelope(data)});
  }
  // Uploads answer "https://img.lumio.test/<n>.jpg", n counting from 1.
  void answerUploadsWithURLs() {
    // The counter is pre-incremented, so the first upload answers 1.jpg and the second 2.jpg.
    service_.on("POST", "/api/v1/media/image/user/upload", [this](const RecordedRequest&) {
      return ScriptedResponse{200, {}, envelope(R"({"url":"https://img.lumio.test/)" + std::to_string(++uploads_) +
                                                R"(.jpg"})")};
    });
  }
  std::vector<RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : service_.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // Sends and runs the main queue until the completion ran.
  LMFeedbackSender::Outcome sendAndWait(LMFeedbackSender& sender, const std::string& text,
                                        std::vector<std::string> images, OptionalError* error = nullptr) {
    std::optional<LMFeedbackSender::Outcome> outcome;
    int calls = 0;
    // send must accept the call even when the outcome is Refused; the completion counts its calls.
    EXPECT_TRUE(sender.send(text, std::move(images), [&](LMFeedbackSender::Outcome o, const OptionalError& e) {
      ++calls;
      outcome = o;
      if (error) *error = e;
    }));
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
    // Draining lets alerts queued behind the completion appear before the checks.
    MainQueue::shared()->drain();
    EXPECT_EQ(calls, 1);
    // A send that never completed reads as Failed.
    return outcome.value_or(LMFeedbackSender::Outcome::Failed);
  }
  // Collects the text of each message the recording alerts received, in order.
  std::vector<std::string> messageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : ui_.alerts->messages()) out.push_back(m.text);
    return out;
  }

  RecordingPresentation ui_;
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<NavigationController> stack_;
  int uploads_ = 0;
};

TEST_F(FeedbackTest, BlankTextIsRefusedWithoutARequest) {
  auto sender = LMFeedbackSender::feedbackSender();
  // Text of only spaces, tabs and newlines counts as empty and is refused before even the status
  // check, so the double sees no request.
  EXPECT_EQ(sendAndWait(*sender, " \n\t \n", {}), LMFeedbackSender::Outcome::Refused);
  EXPECT_EQ(service_.requestCount(), 0u);
  EXPECT_EQ(messageTexts(), std::vector<std::string>{LMResourceHelper::localizedString("feedback_nocontent_warning")});
}

TEST_F(FeedbackTest, ClosedFeedbackOffersTheUpdateAndAFailedStatusLetsItThrough) {
  on("GET", "/api/v1/feedback/status/", R"({"enable":false})");
  auto sender = LMFeedbackSender::feedbackSender();
  EXPECT_EQ(sendAndWait(*sender, "hello", {}), LMFeedbackSender::Outcome::Refused);
  EXPECT_TRUE(requestsTo("/api/v1/feedback/").empty());
  ASSERT_TRUE(ui_.alerts->lastAlert());
  // The closed-feedback alert carries two buttons.
  EXPECT_EQ(ui_.alerts->lastAlert()->buttonTitles().size(), 2u);

  // A failing status check lets the send through; the text is trimmed before posting.
  service_.on("GET", "/api/v1/feedback/status/", ScriptedResponse{500, {}, "oops"});
  EXPECT_EQ(sendAndWait(*sender, "  hello  ", {}), LMFeedbackSender::Outcome::Sent);
  const auto posts = requestsTo("/api/v1/feedback/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].formField("content"), "hello");
  EXPECT_EQ(messageTexts().back(), LMResourceHelper::localizedString("feedback_success"));
}

TEST_F(FeedbackTest, PicturesArePreparedUploadedInOrderAndReferencedInTheText) {
  answerUploadsWithURLs();
  auto sender = LMFeedbackSender::feedbackSender();
  // The camera photo must be shrunk under the limit; the screenshot is a PNG converted to JPEG.
  const std::string camera = ImagePreparer::synthesizePhoto(4000, 3000, "jpeg");
  const std::string screenshot = ImagePreparer::synthesizePhoto(900, 1600, "png");
  // Only the first three offered pictures are considered, and the unreadable second is skipped,
  // leaving two uploads.
  EXPECT_EQ(sendAndWait(*sender, "It crashes", {camera, "not a picture", screenshot, camera}),
            LMFeedbackSender::Outcome::Sent);

  // The broken picture is left out (and the user told); the fourth is over
  // the limit of three.
  EXPECT_EQ(sender->skippedImages(), std::vector<size_t>{1});
  // The skipped picture is reported by its zero-based index, "1".
  EXPECT_EQ(messageTexts().front(), LMResourceHelper::localizedFormat("feedback_image_skipped_format", {"1"}));
  const auto uploads = requestsTo("/api/v1/media/image/user/upload");
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& upload : uploads) {
    // Each upload part is the prepared JPEG, not the original bytes.
    const test::RecordedPart* part = upload.part("image_file");
    ASSERT_TRUE(part);
    EXPECT_LE(part->content.size(), 204800u);
    EXPECT_EQ(part->content.substr(0, 2), "\xFF\xD8");
    ASSERT_TRUE(upload.part("type"));
    EXPECT_EQ(upload.part("type")->content, "1");
  }
  // The text is followed by five newlines. Each picture becomes a Markdown image labelled with the
  // clock's seconds and pointing at its uploaded URL, with a blank line between pictures.
  const std::string expected =
      "It crashes\n\n\n\n\n![1700000000](https://img.lumio.test/1.jpg)\n\n![1700000000](https://img.lumio.test/2.jpg)";
  const auto posts = requestsTo("/api/v1/feedback/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].formField("content"), expected);
  EXPECT_EQ(sender->postedContent(), expected);
}

TEST_F(FeedbackTest, AnUploadAnswerWithoutURLStopsTheSend) {
  // The upload succeeds at the HTTP and envelope level but its data has no url.
  on("POST", "/api/v1/media/image/user/upload", R"({"name":"x.jpg"})");
  auto sender = LMFeedbackSender::feedbackSender();
  OptionalError error;
  EXPECT_EQ(sendAndWait(*sender, "text", {ImagePreparer::synthesizePhoto(640, 480, "jpeg")}, &error),
            LMFeedbackSender::Outcome::Failed);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, LumNetworkErrorMalformedResponse);
  // No post follows a failed upload. An alert is shown and the sender is free for another try.
  EXPECT_TRUE(requestsTo("/api/v1/feedback/").empty());
  ASSERT_TRUE(ui_.alerts->lastAlert());
  EXPECT_FALSE(sender->isSending());
}

TEST_F(FeedbackTest, RepliesUseTheirOwnFormatAndOnlyOpenThreadsOfferThem) {
  answerUploadsWithURLs();
  // The reply sender's id is posted as feedback_id.
  auto sender = LMFeedbackSender::replySender("12");
  EXPECT_EQ(sendAndWait(*sender, "thanks", {ImagePreparer::synthesizePhoto(640, 480, "jpeg")}),
            LMFeedbackSender::Outcome::Sent);
  const auto replies = requestsTo("/api/v1/feedback/reply/");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].formField("feedback_id"), "12");
  // Replies put three newlines before the pictures, where new feedback puts five.
  EXPECT_EQ(replies[0].formField("content"), "thanks\n\n\n![1700000000](https://img.lumio.test/1.jpg)");
  EXPECT_EQ(messageTexts().back(), LMResourceHelper::localizedString("reply_success"));

  // A thread with status 2 is shown but offers no reply, and sendReply refuses.
  auto closed = std::make_shared<LMFeedbackDetailScreen>(
      Json{{"feedback", {{"id", 3}, {"content", "old"}, {"status", 2}}}});
  stack_->pushViewController(closed, false);
  closed->viewDidLoad();
  ASSERT_TRUE(waitFor([&] { return closed->isThreadShown(); }));
  EXPECT_FALSE(closed->canReply());
  closed->setReplyText("more");
  EXPECT_FALSE(closed->sendReply());
}

TEST_F(FeedbackTest, FormSendsTellsItsDelegateAndCloses) {
  struct Delegate : LMFeedbackPostDelegate {
    int calls = 0;
    // Counts successful sends reported to the delegate.
    void feedbackSuccessfully() override { ++calls; }
  };
  auto delegate = std::make_shared<Delegate>();
  auto form = std::dynamic_pointer_cast<LMFeedbackPostScreen>(ScreenRegistry::shared().make(screens::kFeedbackPost));
  ASSERT_TRUE(form);
  stack_->pushViewController(form, false);
  form->setDelegate(delegate);
  // The form holds at most three pictures; the fourth addImage is refused.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(form->addImage("x"));
  EXPECT_FALSE(form->addImage("x"));

  // A failed send keeps the text and pictures for another try.
  service_.on("POST", "/api/v1/feedback/", ScriptedResponse{200, {}, R"({"status_code":7,"msg":"busy"})"});
  // Removing at index 0 three times leaves no pictures, so the send needs no uploads.
  form->removeImageAtIndex(0);
  form->removeImageAtIndex(0);
  form->removeImageAtIndex(0);
  form->setText("hello");
  ASSERT_TRUE(form->send());
  ASSERT_TRUE(waitFor([&] { return !form->sender()->isSending(); }));
  // After the failure the text is kept, the delegate is not told, and the form stays on top.
  EXPECT_EQ(form->text(), "hello");
  EXPECT_EQ(delegate->calls, 0);
  EXPECT_EQ(stack_->topViewController(), form);

  on("POST", "/api/v1/feedback/", "null");
  ASSERT_TRUE(form->send());
  // Success tells the delegate once and removes the form from the top of the stack.
  ASSERT_TRUE(waitFor([&] { return delegate->calls == 1; }));
  EXPECT_NE(stack_->topViewController(), form);
}

TEST_F(FeedbackTest, ThreadParsesEveryBodyAndShowsFailuresAsPlainText) {
  // A lone 0xC3 lead byte followed by "(" is not valid UTF-8.
  const std::string broken = "bad \xC3\x28 bytes";
  // The screen starts from only an id, so it must fetch the thread.
  auto screen = std::make_shared<LMFeedbackDetailScreen>(Json{{"feedbackId", 9}});
  stack_->pushViewController(screen, false);
  // PLACEHOLDER parses normally now; the copy below swaps it for the broken bytes.
  service_.on("GET", "/api/v1/feedback/",
              ScriptedResponse{200, {}, R"({"status_code":0,"data":{"feedback":{"id":9,"status":1,
                "content":"**bold** text","feedback_replies":[{"id":1,"content":"> quoted\n\nok"},
                {"id":2,"content":"PLACEHOLDER"}]}}})"});
  // The broken body goes in as raw bytes: JSON text cannot carry them, so
  // the thread is parsed directly as well.
  screen->viewDidLoad();
  ASSERT_TRUE(waitFor([&] { return screen->isThreadShown(); }));
  ASSERT_TRUE(screen->feedback());
  EXPECT_EQ(requestsTo("/api/v1/feedback/").at(0).query, "id=9");
  EXPECT_EQ(screen->failedParses(), 0u);
  // Markdown is rendered; plainText drops the emphasis markers.
  EXPECT_EQ(screen->feedback()->attributedContent->plainText(), "bold text");
  ASSERT_EQ(screen->feedback()->feedback_replies->size(), 2u);
  // A thread with status 1 allows replies.
  EXPECT_TRUE(screen->canReply());

  LMFeedback thread = *screen->feedback();
  (*thread.feedback_replies)[1].content = broken;
  thread.feedback_replies->push_back(LMFeedbackReply());  // no content at all
  std::optional<size_t> failed;
  std::optional<LMFeedback> parsed;
  // Calls back on the main thread with the parsed thread and the number of bodies that failed.
  LMFeedbackThreadParser::parse(thread, [&](LMFeedback f, size_t n) {
    EXPECT_TRUE(MainQueue::isMainThread());
    failed = n;
    parsed = std::move(f);
  });
  ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
  // Two failures: the invalid bytes and the reply with no content. The bodies that parsed before
  // still parse.
  EXPECT_EQ(*failed, 2u);
  // Failed bodies still get attributed content, holding their plain text.
  for (const auto& reply : *parsed->feedback_replies) EXPECT_TRUE(reply.attributedContent);
  // The invalid byte becomes U+FFFD and the following "(" is kept.
  EXPECT_EQ((*parsed->feedback_replies)[1].attributedContent->plainText(), "bad \xEF\xBF\xBD( bytes");
}

TEST(FeedbackImageLayoutTest, PicturesTakeTheLineWidthAndKeepTheirAspect) {
  struct Case {
    double w, h, line, inset, outW, outH;
  } cases[] = {
      {1000, 500, 330, 5, 320, 160},
      {100, 300, 330, 5, 320, 960},
      {0, 300, 330, 5, 0, 0},
      {100, 100, 8, 5, 0, 0},
  };
  // 1000 × 500 on a 330 line with inset 5 gives 330 − 2 × 5 = 320 wide and 320 × 500 / 1000 = 160
  // high. A tall 100 × 300 is widened to 320 × 960. A zero width, or a line narrower than both
  // insets (8 < 10), gives 0 × 0.
  for (const Case& c : cases) {
    const auto size = LMFeedbackThreadParser::imageSizeForLineWidth(c.w, c.h, c.line, c.inset);
    EXPECT_DOUBLE_EQ(size.width, c.outW);
    EXPECT_DOUBLE_EQ(size.height, c.outH);
  }
}

// ---- Help search

TEST(HelpSearchPagesTest, PageCountRoundsUpAndAnIppOfZeroIsOnePage) {
  struct Case {
    int64_t total, ipp, pages;
  } cases[] = {{21, 10, 3}, {20, 10, 2}, {5, 10, 1}, {0, 10, 0}, {5, 0, 1}, {5, -3, 1}, {-4, 10, 0}};
  // 21 / 10 rounds up to 3 and 20 / 10 is 2. A total of 0 or below gives 0 pages, and an ipp of 0
  // or below with items gives one page.
  for (const Case& c : cases) EXPECT_EQ(LMHelpSearch::pageCount(c.total, c.ipp), c.pages) << c.total << "/" << c.ipp;
}

TEST_F(FeedbackTest, HelpSearchPagesMergesQuestionsAndDropsOlderAnswers) {
  LMHelpFAQ stored;
  stored.objectId = 7;
  stored.title = "stored question";
  // One stored FAQ, id 7; search hits with that id must show the stored entry instead of the
  // server's title.
  ASSERT_TRUE(LMUserInfoStore::storeFAQList({stored}));

  // "slow" answers after 300 ms with a stale result and "none" answers with nothing. Any other
  // keyword reports 21 results, and each page returns two: FAQ id 7 and an article whose id is the
  // page number followed by 0.
  service_.on("GET", "/api/v1/help/search/", [](const RecordedRequest& r) {
    const std::string q = r.queryParam("q").value_or("");
    const std::string page = r.queryParam("page").value_or("");
    ScriptedResponse answer;
    if (q == "slow") {
      answer.delay = std::chrono::milliseconds(300);
      answer.body = envelope(R"({"total":1,"ipp":10,"objects":[{"id":1,"title":"stale","slug":"s"}]})");
    } else if (q == "none") {
      answer.body = envelope(R"({"total":0,"ipp":10,"objects":[]})");
    } else {
      answer.body = envelope(R"({"total":21,"ipp":10,"objects":[{"id":7,"title":"hit","is_faq":true},{"id":)" + page +
                             R"(0,"title":"article","slug":"a)" + page + R"(","is_faq":false}]})");
    }
    return answer;
  });

  LMHelpSearch search(10);
  int changes = 0;
  search.setListener([&] { ++changes; });
  // With no keyword the stored FAQ list is shown.
  EXPECT_TRUE(search.isShowingDefaultList());
  EXPECT_EQ(search.defaultList().size(), 1u);

  search.searchWithKeyword("slow");
  // This search replaces the slow one before it answers, and its keyword is trimmed.
  search.searchWithKeyword("  word \n");
  ASSERT_TRUE(waitFor([&] { return !search.isLoading(); }));
  EXPECT_EQ(search.keyword(), "word");
  EXPECT_EQ(search.totalPages(), 3);
  EXPECT_TRUE(search.isPagingOffered());
  ASSERT_EQ(search.results().size(), 2u);
  ASSERT_TRUE(search.results()[0].faq);
  // The FAQ hit shows the stored title rather than "hit", while the article has no FAQ attached.
  EXPECT_EQ(search.results()[0].faq->title, "stored question");
  EXPECT_FALSE(search.results()[1].faq);

  while (search.loadNextPage()) ASSERT_TRUE(waitFor([&] { return !search.isLoading(); }));
  // Loading stops when no page is left: three pages of two give six results, and page() then reads
  // 4.
  EXPECT_EQ(search.page(), 4);
  EXPECT_EQ(search.results().size(), 6u);
  EXPECT_EQ(search.tipText(), LMResourceHelper::localizedFormat("faq_search_result_format", {"6"}));
  // The slow answer to the replaced search arrives late and is dropped.
  MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(400));
  // After 400 ms the slow answer (300 ms) has arrived and was dropped.
  EXPECT_EQ(search.results().size(), 6u);
  for (const auto& line : search.results()) EXPECT_NE(line.result.title, "stale");

  search.searchWithKeyword("none");
  ASSERT_TRUE(waitFor([&] { return !search.isLoading(); }));
  EXPECT_TRUE(search.results().empty());
  EXPECT_TRUE(search.showsEmptyView());
  EXPECT_EQ(search.tipText(), LMResourceHelper::localizedString("faq_search_no_result"));
  // An empty result offers no further page.
  EXPECT_FALSE(search.loadNextPage());

  // A blank keyword returns to the default list and clears the results.
  search.searchWithKeyword("   ");
  EXPECT_TRUE(search.isShowingDefaultList());
  EXPECT_TRUE(search.results().empty());
  // The listener has been told of several changes across these searches.
  EXPECT_GT(changes, 4);
}

// ---- Help pages

TEST(HelpPageTest, ColoursEnterTheTemplateOnlyAsSixHexDigits) {
  // Only exactly six hex digits pass; shorter, longer, '#'-prefixed, non-hex and injected text all
  // fail.
  for (const char* good : {"209E85", "ffffff", "000000"}) EXPECT_TRUE(isHexColorString(good)) << good;
  for (const char* bad : {"", "fff", "#209E85", "209E8G", "1234567", "000;}</style><script>"})
    EXPECT_FALSE(isHexColorString(bad)) << bad;

  // The second colour is rejected, so headings keep #333333 while #123abc colours body text. The
  // "%@" in the content passes through untouched.
  const std::string page = helpPageHTML("<p>50%@ off</p>", false, {"123abc", "000;}</style><script>x"});
  EXPECT_EQ(page,
            "<html><head><style>a {color: #209E85;} img {max-width: 100%;height: auto;} p {line-height:1.5;;} "
            "li, p {color:#123abc;} h1, h2, h3, h4, h5, h6 a {color:#333333;}</style></head><body><p>50%@ off</p>"
            "</body></html>");
  // Passing true adds the 16pt font size to paragraphs.
  EXPECT_NE(helpPageHTML("", true, {}).find("p {line-height:1.5;font-size:16pt;;}"), std::string::npos);
}

TEST_F(FeedbackTest, ArticlePageFollowsNoLinkItself) {
  // Given two articles and slug "b", the screen shows the article whose slug matches.
  auto screen = std::dynamic_pointer_cast<LMHelpDetailScreen>(ScreenRegistry::shared().make(
      screens::kHelpDetail,
      {{"slug", "b"},
       {"articles",
        {{{"slug", "a"}, {"title", "A"}, {"content", {{"content_html", "<p>a</p>"}}}},
         {{"slug", "b"}, {"title", "B"}, {"content", {{"content_html", "<p>b</p>"}}}}}}}));
  ASSERT_TRUE(screen);
  stack_->pushViewController(screen, false);
  screen->viewDidLoad();
  EXPECT_EQ(screen->title(), "B");
  auto web = ui_.webPages->lastWebView();
  ASSERT_TRUE(web);
  ASSERT_EQ(web->loads().size(), 1u);
  // The page is loaded as HTML with about:blank as its URL.
  EXPECT_EQ(web->loads()[0].url, "about:blank");
  EXPECT_NE(web->loads()[0].html.find("<body><p>b</p></body>"), std::string::npos);
  EXPECT_EQ(web->scripts().size(), 1u);  // selection and callout off once loaded

  // about:blank loads in place; any other link is refused by the view.
  EXPECT_TRUE(web->simulateNavigation("about:blank"));
  EXPECT_FALSE(web->simulateNavigation("https://elsewhere.example/page"));
  EXPECT_FALSE(web->simulateNavigation("javascript:alert(1)"));
  // Draining runs the push of a web page screen for the https link. The javascript link opens
  // nothing, so the stack holds only home, help detail and web page.
  MainQueue::shared()->drain();
  EXPECT_EQ(stack_->topViewController()->className(), screens::kWebPage);
  EXPECT_EQ(stack_->topViewController()->argument("url"), "https://elsewhere.example/page");
  EXPECT_EQ(stack_->viewControllers().size(), 3u);
}

TEST_F(FeedbackTest, HomeReadsStoredQuestionsFirstAndOpensThreads) {
  on("GET", "/api/v1/feedback/", R"([{"id":4,"content":"first"}])");
  on("GET", "/api/v1/help/category/", R"([{"slug":"general","name":"G","articles":[{"slug":"a","title":"A"}]}])");
  on("GET", "/api/v1/help/faq/", R"([{"id":1,"title":"Q"}])");
  auto home = std::dynamic_pointer_cast<LMFeedbackHomeScreen>(
      ScreenRegistry::shared().make(screens::kFeedbackHome, {{"tab", 2}}));
  ASSERT_TRUE(home);
  EXPECT_EQ(home->selectedTab(), 2);
  stack_->pushViewController(home, false);
  home->viewDidLoad();
  // Waits for all three loads: FAQs, threads and categories.
  ASSERT_TRUE(waitFor([&] { return !home->faqList().empty() && !home->feedbacks().empty() &&
                                   !home->categories().empty(); }));
  EXPECT_EQ(requestsTo("/api/v1/help/faq/").size(), 1u);
  // The fetched FAQ list is stored for later visits.
  EXPECT_EQ(LMUserInfoStore::getFAQList().size(), 1u);
  ASSERT_TRUE(home->feedbacks()[0].feedback_replies);  // a list without replies gets an empty one

  // Opening the first thread pushes its detail screen.
  home->openFeedback(0);
  EXPECT_EQ(stack_->topViewController()->className(), screens::kFeedbackDetail);

  // A second visit reads the stored questions.
  auto again = std::dynamic_pointer_cast<LMFeedbackHomeScreen>(ScreenRegistry::shared().make(screens::kFeedbackHome));
  stack_->pushViewController(again, false);
  again->viewDidLoad();
  // The stored list shows at once and no second FAQ request is made, while categories are still
  // fetched.
  EXPECT_EQ(again->faqList().size(), 1u);
  ASSERT_TRUE(waitFor([&] { return !again->categories().empty(); }));
  EXPECT_EQ(requestsTo("/api/v1/help/faq/").size(), 1u);
}

TEST_F(FeedbackTest, DotSlugsNameNoArticle) {
  // "." and ".." are rejected without a request. The completion has run by the time the call
  // returns, with error -1000, and the double sees nothing.
  for (const char* slug : {".", ".."}) {
    OptionalError error;
    bool called = false;
    LumAPIClient::sharedClient()->helpArticlesForSlug(slug, [&](ModelResult<LMHelpArticle>, const OptionalError& e) {
      called = true;
      error = e;
    });
    EXPECT_TRUE(called);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1000);
  }
  EXPECT_EQ(service_.requestCount(), 0u);
}

}  // namespace
}  // namespace lum
