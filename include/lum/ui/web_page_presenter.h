// Web pages inside screens (the check-in page, help articles, hosted pages):
// the web page presenter makes a WebView for a screen; the screen loads URLs
// or HTML into it, decides each navigation with its link policy
// (WebViewDelegate::shouldStartLoad) and hears the load callbacks.
//
// Until a real engine is plugged in, PlaceholderWebView
// (recording_presenters.h) records every load and script and lets a test
// play navigations through the link policy; the console one prints them.
//
// Threads: main thread only; delegate callbacks and script completions run
// on the main thread. Persists nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

class Screen;
class WebView;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebNavigationRequest {
  std::string url;
  WebNavigationType type = WebNavigationType::Other;
  bool mainFrame = true;
};

// Every member optional: the defaults allow every load and ignore callbacks.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // The link policy: false keeps the page where it is (the owner handles
  // the URL itself).
  virtual bool webViewShouldStartLoad(WebView& webView, const WebNavigationRequest& request);
  virtual void webViewDidStartLoad(WebView& webView);
  virtual void webViewDidFinishLoad(WebView& webView);
  virtual void webViewDidFailLoad(WebView& webView, const Error& error);
};

class WebView {
 public:
  using ScriptCompletion = std::function<void(const Json& result, const OptionalError& error)>;

  WebView() = default;
  virtual ~WebView() = default;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Held weakly: the delegate (usually the owning screen) outlives nothing.
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  // Starts loading `url` (asked of the link policy first, type Other).
  virtual void loadURL(const std::string& url) = 0;
  virtual void loadHTMLString(const std::string& html, const std::string& baseURL) = 0;
  virtual void stopLoading() = 0;
  virtual void reload() = 0;
  virtual bool canGoBack() const = 0;
  virtual void goBack() = 0;
  // The URL of the page shown (empty before the first load).
  virtual std::string currentURL() const = 0;
  // Runs `script` in the page; the completion (when given) runs once.
  virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;

 private:
  std::weak_ptr<WebViewDelegate> delegate_;
};

class WebPagePresenter {
 public:
  virtual ~WebPagePresenter() = default;
  // A new web view inside `owner` (which may be null for a view not yet
  // placed in a screen).
  virtual std::shared_ptr<WebView> makeWebView(const std::shared_ptr<Screen>& owner) = 0;
};

}  // namespace lum
