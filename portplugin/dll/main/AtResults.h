// What AtCommand answers.
#pragma once

namespace portkeep {

constexpr int kAtMatched = 1;   // the expected reply (serial) or any reply (relay) came
constexpr int kAtFailed = -1;   // failure, or an "ERROR" reply
constexpr int kAtTimedOut = -2;  // the time limit passed (serial road)

}  // namespace portkeep
