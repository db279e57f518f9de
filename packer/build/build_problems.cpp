/*
 * Folds the collected problems into one Failure: the status of the highest rank and the messages
 * joined by newlines. On a tie the problem found first is kept, since only a strictly higher rank
 * replaces the status.
 */
#include "packer/build/build_problems.h"

namespace packer {
namespace {

int Rank(int code) {
  switch (code) {
    case kExitUsage: return 4;
    case kExitIo: return 3;
    case kExitDamaged: return 2;
    case kExitRefused: return 1;
    default: return 0;
  }
}

}  // namespace

Failure BuildProblems::Verdict() const {
  Failure out;
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (Rank(list_[i].code) > Rank(out.code)) out.code = list_[i].code;
    if (i < kShown) out.message += (i ? "\n" : "") + list_[i].message;
  }
  // Example: 103 problems give 100 message lines, then '... and 3 more problems', then '103
  // problems found; nothing was written'.
  if (list_.size() > kShown)
    out.message += "\n... and " + std::to_string(list_.size() - kShown) + " more problems";
  if (list_.size() > 1) out.message += "\n" + std::to_string(list_.size()) + " problems found; nothing was written";
  return out;
}

}  // namespace packer
