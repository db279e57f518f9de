// Every problem a build finds, collected so that one run reports them all (eight
// names that clash take one run to learn, not eight); the build fails at the end
// with the gravest status.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "packer/base/exit_codes.h"

namespace packer {

class BuildProblems {
 public:
  // Lines shown before the rest are only counted.
  static constexpr std::size_t kShown = 100;

  void Add(const Failure& f) {
    if (f.code) list_.push_back(f);
  }
  void Add(int code, const std::string& message) { Add(Failure{code, message}); }
  bool empty() const { return list_.empty(); }
  std::size_t size() const { return list_.size(); }

  // The build's failure: the gravest status (a usage error, then a file that
  // could not be read, then the package's checks, then refused input) and every
  // problem on a line of its own, in the order found, at most kShown of them,
  // then, when there are several, how many there were.
  Failure Verdict() const;

 private:
  std::vector<Failure> list_;
};

}  // namespace packer
