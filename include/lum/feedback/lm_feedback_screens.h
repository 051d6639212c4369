// The feedback and help screens. Each keeps the class name and arguments it
// was made with (lum/ui/screen_names.h), so the presenters draw and record
// them like any screen; the logic a user drives lives here. Screens make no
// request when they are made: whoever shows one calls viewDidLoad(), as the
// platform would.
//
//   LMFeedbackHomeScreen   (kFeedbackHome)   the user's feedback threads, the
//                                            help categories, the frequently
//                                            asked questions and the search
//   LMFeedbackPostScreen   (kFeedbackPost)   writing a feedback message
//   LMFeedbackDetailScreen (kFeedbackDetail) one thread with its replies
//   LMHelpDetailScreen     (kHelpDetail)     one help article in a web page
//
// Threads: main thread only, like every screen; API blocks arrive on the
// main queue. Persists nothing of its own (the questions are stored by the
// API client's helpFAQWithBlock).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/feedback/lm_feedback_sender.h"
#include "lum/feedback/lm_help_search.h"
#include "lum/model/help/lm_feedback.h"
#include "lum/model/help/lm_help_article.h"
#include "lum/model/help/lm_help_category.h"
#include "lum/model/help/lm_help_faq.h"
#include "lum/platform/json.h"
#include "lum/ui/screen.h"
#include "lum/ui/web_page_presenter.h"

namespace lum::screens {
// One feedback thread: {"feedback": {...}} or {"feedbackId": integer}.
inline constexpr const char* kFeedbackDetail = "LMFeedbackDetailViewController";
}  // namespace lum::screens

namespace lum {

// Told when the feedback form has sent its message.
class LMFeedbackPostDelegate {
 public:
  virtual ~LMFeedbackPostDelegate() = default;
  virtual void feedbackSuccessfully() {}
};

// Closes `screen`: pops it from its stack, or dismisses the stack it is the
// root of (or the screen itself) when that was presented.
void closeFeedbackScreen(const std::shared_ptr<Screen>& screen);

class LMFeedbackHomeScreen final : public Screen {
 public:
  static constexpr int64_t kFeedbackTab = 2;

  explicit LMFeedbackHomeScreen(Json arguments);

  // Loads the feedback threads and the help categories, and shows the
  // stored questions (asking the service only when none are stored).
  void viewDidLoad();
  void reloadFeedbacks();

  int64_t selectedTab() const { return tab_; }
  void selectTab(int64_t tab) { tab_ = tab; }
  const std::vector<LMFeedback>& feedbacks() const { return feedbacks_; }
  const std::vector<LMHelpCategory>& categories() const { return categories_; }
  const std::vector<LMHelpFAQ>& faqList() const { return faqs_; }
  LMHelpSearch& search() { return search_; }

  // Pushes the thread, the article, the question's page or the form.
  void openFeedback(size_t index);
  void openArticle(const LMHelpArticle& article);
  void openFAQ(const LMHelpFAQ& faq);
  // A search line: the stored question, else the article (loaded by slug).
  void openSearchHit(size_t index);
  void writeFeedback();

 private:
  void push(std::shared_ptr<Screen> screen);

  int64_t tab_;
  std::vector<LMFeedback> feedbacks_;
  std::vector<LMHelpCategory> categories_;
  std::vector<LMHelpFAQ> faqs_;
  LMHelpSearch search_;
};

class LMFeedbackPostScreen final : public Screen {
 public:
  explicit LMFeedbackPostScreen(Json arguments);

  void setText(std::string text) { text_ = std::move(text); }
  const std::string& text() const { return text_; }
  // Adds a picture (the file's bytes); false when three are chosen already.
  bool addImage(std::string bytes);
  void removeImageAtIndex(size_t index);
  const std::vector<std::string>& images() const { return images_; }

  void setDelegate(std::weak_ptr<LMFeedbackPostDelegate> delegate) { delegate_ = std::move(delegate); }
  // Sends; on success tells the delegate and closes the screen, otherwise
  // the text and pictures stay for another try. False while sending.
  bool send();
  const std::shared_ptr<LMFeedbackSender>& sender() const { return sender_; }

 private:
  std::string text_;
  std::vector<std::string> images_;
  std::weak_ptr<LMFeedbackPostDelegate> delegate_;
  std::shared_ptr<LMFeedbackSender> sender_;
};

class LMFeedbackDetailScreen final : public Screen {
 public:
  explicit LMFeedbackDetailScreen(Json arguments);

  // Parses the thread given, or loads it by id first.
  void viewDidLoad();
  // True once every body of the thread has been parsed.
  bool isThreadShown() const { return shown_; }
  const std::optional<LMFeedback>& feedback() const { return feedback_; }
  size_t failedParses() const { return failedParses_; }

  // Replies are offered only while the thread is open (status other than 2).
  bool canReply() const { return feedback_ && feedback_->canReply(); }
  void setReplyText(std::string text) { replyText_ = std::move(text); }
  const std::string& replyText() const { return replyText_; }
  bool addReplyImage(std::string bytes);
  const std::vector<std::string>& replyImages() const { return replyImages_; }
  // Sends the reply; on success clears the form and loads the thread again.
  // False when no reply is offered or one is being sent.
  bool sendReply();
  const std::shared_ptr<LMFeedbackSender>& replySender() const { return sender_; }

 private:
  void load(int64_t id);
  void show(LMFeedback feedback);

  std::optional<LMFeedback> feedback_;
  bool shown_ = false;
  size_t failedParses_ = 0;
  std::string replyText_;
  std::vector<std::string> replyImages_;
  std::shared_ptr<LMFeedbackSender> sender_;
};

class LMHelpDetailScreen final : public Screen, public WebViewDelegate {
 public:
  explicit LMHelpDetailScreen(Json arguments);

  // Shows the article named by "slug" among "articles" (the first one when
  // no slug matches) in a web page.
  void viewDidLoad();
  const std::optional<LMHelpArticle>& article() const { return article_; }
  const std::shared_ptr<WebView>& webView() const { return webView_; }
  const std::string& pageHTML() const { return html_; }

  // The page never follows a link: "about:blank" loads; any other link goes
  // to the in-app URL handling when that can handle it, else to a new web
  // page screen.
  bool webViewShouldStartLoad(WebView& webView, const WebNavigationRequest& request) override;
  // Switches text selection and the long-press callout off.
  void webViewDidFinishLoad(WebView& webView) override;

 private:
  std::optional<LMHelpArticle> article_;
  std::shared_ptr<WebView> webView_;
  std::string html_;
};

// Replaces the placeholders of the feedback and help screens in the screen
// registry (called by startLumFoundation()).
void registerFeedbackScreens();

}  // namespace lum
