/*
 * Default delegate behaviour: every web-view load may start, and the other web-view and
 * captcha-view callbacks do nothing.
 */
#include "lum/ui/web_page_presenter.h"

#include "lum/ui/captcha_view.h"

namespace lum {

bool WebViewDelegate::webViewShouldStartLoad(WebView&, const WebNavigationRequest&) { return true; }
void WebViewDelegate::webViewDidStartLoad(WebView&) {}
void WebViewDelegate::webViewDidFinishLoad(WebView&) {}
void WebViewDelegate::webViewDidFailLoad(WebView&, const Error&) {}

void CaptchaViewDelegate::verifyViewDidRequestCaptcha(CaptchaView&) {}
void CaptchaViewDelegate::verifyView(CaptchaView&, const std::string&, const std::string&) {}

}  // namespace lum
