// lumctl's check-in command: `checkin [--note TEXT] [--captcha KEY=CODE]`.
#pragma once

#include <string>
#include <vector>

namespace lumctl {

// For the signed-in user (the session kept in the settings' data
// directory): fetches the study day and its token, asks the day's
// qualification and, when the tasks are done and the day is not checked in,
// checks in. Prints one JSON object per answer, each on its own line:
// {"step": "sessionDate" | "qualification" | "checkin", "status": ...,
// "data": ..., "error": ...}. Exit status 0 when the day ends checked in,
// 1 when it does not (an error or unfinished tasks), 2 for bad usage.
int checkin(const std::vector<std::string>& args);

}  // namespace lumctl
