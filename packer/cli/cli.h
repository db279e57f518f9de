// The pellmor-pack commands: argument parsing, help texts and output. Each
// returns the process exit status (exit_codes.h); messages go to stderr, the
// listing and summaries to stdout.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace packer {

struct CliEnvironment {
  std::string version;     // for --version
  std::string exe_dir;     // folder of the running pellmor-pack
  std::string built_from;  // source tree it was built from ("" when unknown)
  std::string stub_dir;    // $PELLMOR_STUB_DIR
  std::string source_date_epoch;  // $SOURCE_DATE_EPOCH ("" when unset)
  bool has_source_date_epoch = false;
  bool stderr_is_terminal = false;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

int RunCli(const std::vector<std::string>& args, const CliEnvironment& env);

// The pieces RunCli dispatches to; `args` start after the command word.
int RunBuild(const std::vector<std::string>& args, const CliEnvironment& env);
int RunList(const std::vector<std::string>& args, const CliEnvironment& env);
int RunTest(const std::vector<std::string>& args, const CliEnvironment& env);
int RunExtract(const std::vector<std::string>& args, const CliEnvironment& env);

// Splits command-line words into options and operands. An option is "--name",
// "--name=value" or a short "-x"; `takes_value` lists the names (long without
// the dashes, short with one) that consume a value, from "=value" or from the
// next word. "--" ends the options. A next word that is itself an option of
// `known_long` (names without dashes) or `known_short` (letters) is no value:
// "--welcome --title Foo" is the error that --welcome lacks its value, named
// as `help` names it ("--welcome FILE": its file); "--welcome=--title" takes it.
struct ParsedArgs {
  struct Option {
    std::string name;  // "title", "o", ...
    std::string value;
    bool has_value = false;
    bool short_form = false;  // given as "-x", not "--name"
  };
  std::vector<Option> options;
  std::vector<std::string> operands;
  std::string error;  // set when a value is missing
};
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& takes_value,
                     const std::vector<std::string>& known_long = {}, const std::string& known_short = "",
                     const std::string& help = "");

// What the help text calls the value of an option, as a noun for messages:
// "--welcome FILE" gives "file", "--level N" "number", "--codepage CP" "code
// page"; "value" when the help does not show one.
std::string ValueNoun(const std::string& help, const std::string& option);

// The options of `parsed` that are not in `long_names` (or, typed "-x", in
// `short_names`), each as "unknown option --titel (did you mean --title?)";
// the suggestions come from `suggested` (the long names without aliases).
std::vector<std::string> UnknownOptions(const ParsedArgs& parsed, const std::vector<std::string>& long_names,
                                        const std::string& short_names, const std::vector<std::string>& suggested);

}  // namespace packer
