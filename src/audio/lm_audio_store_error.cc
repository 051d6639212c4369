/*
 * Turns store error codes into Error values of the audio store domain, with a fixed message per
 * code and any caller details kept under their own key.
 */
#include "lum/audio/lm_audio_store_error.h"

namespace lum {

std::string audioStoreErrorMessage(int64_t code) {
  switch (code) {
    case 50:
      return "没有可用的音频下载地址";
    case 51:
      return "所有音频下载地址下载失败";
    case 52:
      return "HTTP响应错误";
    case 53:
      return "HTTP status code 错误";
    case 100:
      return "下载音频文件错误";
    case 101:
    // Codes 101 and 102 share one message, as do 104 and 105; any code not listed gets the default
    // text.
    case 102:
      return "音频格式错误";
    case 103:
      return "音频文件不存在";
    case 104:
    case 105:
      return "音频文件保存出错";
    default:
      return "未知的音频文件错误";
  }
}

Error audioStoreError(int64_t code, const Json& details) {
  Json info = Json::object();
  info[kLocalizedDescriptionKey] = audioStoreErrorMessage(code);
  // Details that are not a JSON object, such as null or an array, are dropped rather than wrapped.
  if (details.is_object()) info[LMAudioStoreErrorInfoKey] = details;
  return Error(LMAudioStoreErrorDomain, code, std::move(info));
}

// Carries neither a message nor details, unlike audioStoreError.
Error audioStoreErrorWithoutMessage(int64_t code) { return Error(LMAudioStoreErrorDomain, code); }

}  // namespace lum
