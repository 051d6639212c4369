// The captcha view of the check-in: shown over the check-in's navigation
// stack when the service asks for a captcha. The check-in service is its
// delegate: it fetches a captcha when the view asks for one and submits the
// code the user typed.
//
// Threads: main thread only; delegate calls on the main thread. Persists
// nothing.
#pragma once

#include <memory>
#include <string>

#include "lum/platform/json.h"

namespace lum {

class NavigationController;
class CaptchaView;

class CaptchaViewDelegate {
 public:
  virtual ~CaptchaViewDelegate() = default;
  // The user asked for another picture.
  virtual void verifyViewDidRequestCaptcha(CaptchaView& view);
  // The user submitted `code` for the captcha `submitWithCaptcha` (its key).
  virtual void verifyView(CaptchaView& view, const std::string& submitWithCaptcha, const std::string& code);
};

class CaptchaView {
 public:
  virtual ~CaptchaView() = default;
  // The picture to show and the key it answers to.
  virtual void setCaptcha(const std::string& imageURL, const std::string& key) = 0;
  virtual void dismiss() = 0;
  virtual bool isShown() const = 0;
};

class CaptchaViewPresenter {
 public:
  virtual ~CaptchaViewPresenter() = default;
  // Shows a captcha view over `over` for the day's `qualification`.
  virtual std::shared_ptr<CaptchaView> showCaptchaView(const Json& qualification,
                                                       const std::shared_ptr<NavigationController>& over,
                                                       std::weak_ptr<CaptchaViewDelegate> delegate) = 0;
};

}  // namespace lum
