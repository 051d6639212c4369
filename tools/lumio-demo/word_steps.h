// The demo's word steps: look a word up and show it in the word window, and
// resolve the service's host over HTTP DNS and fetch through the answer.
#pragma once

#include <functional>
#include <string>

namespace demo {

using WordSay = std::function<void(const std::string& step, const std::string& what)>;
using WordFail = std::function<void(const std::string& step, const std::string& what)>;

// Looks up "run" (its definition with the headword in brackets), shows it in
// the word window through the console presenters, then resolves the API host
// with the HTTP DNS resolver and fetches a look-up through the cached
// address. `fail` does not return.
void lookUpWord(const WordSay& say, const WordFail& fail);

}  // namespace demo
