// Unknown options are named with the nearest known one.
#include "packer/text/option_suggest.h"

#include <gtest/gtest.h>

namespace packer {
namespace {

TEST(OptionSuggestTest, TheNearestKnownOptionIsSuggested) {
  const std::vector<std::string> known = {"title", "inf",   "info",  "licence",  "level", "password",
                                          "password-file", "exclude", "keep-open", "codepage", "output"};
  const std::pair<const char*, const char*> cases[] = {
      {"titel", " (did you mean --title?)"},              // two letters swapped: one edit
      {"exlude", " (did you mean --exclude?)"},           // a letter left out
      {"password-fil", " (did you mean --password-file?)"},
      {"passwrd", " (did you mean --password?)"},
      {"l", " (did you mean --level or --licence?)"},    // a single letter: the names it begins
      {"infp", " (did you mean --inf or --info?)"},        // two at the same distance
      {"codepages", " (did you mean --codepage?)"},
      {"frobnicate", ""},                                  // nothing near
      {"x", ""},
  };
  for (const auto& [given, message] : cases) EXPECT_EQ(DidYouMean(given, known), message) << given;
  EXPECT_EQ(DidYouMeanKey("titel", known), " (did you mean title?)");
}

}  // namespace
}  // namespace packer
