// The errors of the pronunciation audio store: domain "LMAudioStoreError",
// details under "LMAudioStoreErrorInfoKey" ("audio_url", "final_audio_url",
// "download_response_class", "status_code", "file_size", "content_length",
// "content_type"), the description from the table below.
//
//   50       no download address               "没有可用的音频下载地址"
//   51       every address failed              "所有音频下载地址下载失败"
//   52       the answer is not HTTP            "HTTP响应错误"
//   53       a status outside 200..399         "HTTP status code 错误"
//   100      the file failed the check         "下载音频文件错误"
//   101, 102 length or content type mismatch   "音频格式错误"
//   103      the file does not exist           "音频文件不存在"
//   104, 105 saving failed                     "音频文件保存出错"
//   106, -100 and any other                    "未知的音频文件错误"
//
// Thread safety: plain functions of their arguments.
#pragma once

#include <cstdint>
#include <string>

#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

inline constexpr const char* LMAudioStoreErrorDomain = "LMAudioStoreError";
inline constexpr const char* LMAudioStoreErrorInfoKey = "LMAudioStoreErrorInfoKey";

enum LMAudioStoreErrorCode : int64_t {
  LMAudioStoreErrorNoAudioURL = 50,
  LMAudioStoreErrorAllURLsFailed = 51,
  LMAudioStoreErrorNotHTTPResponse = 52,
  LMAudioStoreErrorHTTPStatus = 53,
  LMAudioStoreErrorBadFile = 100,
  LMAudioStoreErrorLengthMismatch = 101,
  LMAudioStoreErrorContentType = 102,
  LMAudioStoreErrorFileMissing = 103,
  LMAudioStoreErrorSaveFailed = 104,
  LMAudioStoreErrorCopyFailed = 105,
  LMAudioStoreErrorUnknown = 106,
  LMAudioStoreErrorNoMirrorSucceeded = -100,
};

// The table's message for `code`.
std::string audioStoreErrorMessage(int64_t code);

// An error of the domain with the table's description and, when `details`
// is an object, the details under LMAudioStoreErrorInfoKey.
Error audioStoreError(int64_t code, const Json& details = Json());

// The same without a description (the empty-mirror-list failure).
Error audioStoreErrorWithoutMessage(int64_t code);

}  // namespace lum
