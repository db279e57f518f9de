// The nearest known option to a mistyped one, for "unknown option" messages:
// "--titel" -> "--title", "--exlude" -> "--exclude", "-l" -> "--level".
#pragma once

#include <string>
#include <vector>

namespace packer {

// `given` as typed, without its dashes ("titel", "l"); `known` the long
// option names without dashes. For a long name, the known names within a few
// edits (transpositions count as one); for a single letter, the long names
// that begin with it. "" when none is near. Otherwise " (did you mean --x?)"
// or " (did you mean --x or --y?)", ready to append to a message.
std::string DidYouMean(const std::string& given, const std::vector<std::string>& known);

// The same for a key of package.ini: " (did you mean x?)".
std::string DidYouMeanKey(const std::string& given, const std::vector<std::string>& known);

}  // namespace packer
