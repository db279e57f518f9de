/*
 * Suggests known option names close to a mistyped one for error messages. Both public functions
 * run Nearest, then Unique sorts the matches and drops duplicates, and Join lists them with or
 * without dashes. For a single letter, the matches are the longer names with that first letter.
 * Otherwise they are the names at the smallest edit distance, within a limit set by the names'
 * lengths.
 */
#include "packer/text/option_suggest.h"

#include <algorithm>

namespace packer {
namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and
// transpositions of neighbours, each one edit.
std::size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] holds the distance between the first i characters of a and the first j of b. Row 0 and
  // column 0 count pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // An adjacent swap costs one edit, not two: "titel" against "title" swaps "el" and "le", so
      // the distance is 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::vector<std::string> Nearest(const std::string& given, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  if (given.size() == 1) {
    for (const std::string& k : known)
      if (k.size() > 1 && k[0] == given[0]) out.push_back(k);
    return out;
  }
  // Up to a third of the longer name, at least one edit, at most three.
  std::size_t best = std::string::npos;
  for (const std::string& k : known) {
    if (k.size() < 2) continue;
    // Example: "exlude" (6) against "exclude" (7) gives 7 / 3 = 2. Names shorter than 6 still get
    // 1, and long names never get more than 3.
    std::size_t limit = std::min<std::size_t>(3, std::max<std::size_t>(1, std::max(k.size(), given.size()) / 3));
    std::size_t d = Distance(given, k);
    bool prefix = given.size() >= 3 && k.compare(0, given.size(), given) == 0;  // "--pass" for "--password"
    // A prefix match of three or more characters costs at most 1, and every limit is at least 1,
    // so such a name always passes the limit.
    if (prefix) d = std::min<std::size_t>(d, 1);
    // Only names at the lowest distance survive. best starts at npos, so the first name within its
    // limit is accepted.
    if (d > limit || d > best) continue;
    if (d < best) out.clear();
    best = d;
    out.push_back(k);
  }
  return out;
}

std::string Join(const std::vector<std::string>& names, const std::string& dashes) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + dashes + names[i];
  return out;
}

// Sorted, each once.
std::vector<std::string> Unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::string DidYouMean(const std::string& given, const std::vector<std::string>& known) {
  std::vector<std::string> near = Unique(Nearest(given, known));
  return near.empty() ? "" : " (did you mean " + Join(near, "--") + "?)";
}

std::string DidYouMeanKey(const std::string& given, const std::vector<std::string>& known) {
  std::vector<std::string> near = Unique(Nearest(given, known));
  return near.empty() ? "" : " (did you mean " + Join(near, "") + "?)";
}

}  // namespace packer
