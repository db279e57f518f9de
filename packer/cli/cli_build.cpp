// pellmor-pack build, and the argument splitting that every command shares.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "packer/cli/cli.h"
#include "packer/base/exit_codes.h"
#include "packer/text/option_suggest.h"
#include "packer/build/config_ini.h"
#include "packer/build/package_build.h"

namespace packer {
namespace {

// Printed by -h or --help; ValueNoun also searches it to name the value an option lacks, so an
// option's value word here decides the noun in ParseArgs's error.
constexpr char kBuildHelp[] =
    "Usage: pellmor-pack build SOURCE_DIR -o Setup.exe [options]\n"
    "       pellmor-pack build --config package.ini [options]\n"
    "\n"
    "Packs every file below SOURCE_DIR, in byte order of their names, into a package:\n"
    "the installer stub, the package header with its texts, and a ZIP archive.\n"
    "\n"
    "  -o, --output FILE     the package to write: a regular file or a new one, none\n"
    "                        of the build's inputs (written under a temporary name,\n"
    "                        tested with the installer's own reading code, then renamed)\n"
    "  --config FILE         read these options from FILE (package.ini: \"key = value\"\n"
    "                        lines, keys as below without the dashes, paths relative\n"
    "                        to FILE's folder); options on the command line win\n"
    "  --define NAME=VALUE   ${NAME} in package.ini's values becomes VALUE; repeatable\n"
    "                        (\"$${\" writes \"${\")\n"
    "  --title TEXT          the window caption (at most 255 bytes)\n"
    "  --inf FIELD           the INF field (at most 255 bytes); default \"><\" and the one\n"
    "                        .inf file at the top of SOURCE_DIR; it must name a packed\n"
    "                        file; a bare name (setup.inf) means \"><setup.inf\"\n"
    "  --inf-utf16           pack that INF converted from UTF-8 to UTF-16 with a\n"
    "                        byte-order mark, which the setup engine reads in any\n"
    "                        code page (a UTF-8 package's INF with non-ASCII text\n"
    "                        needs it)\n"
    "  --welcome FILE        welcome text (UTF-8 file)\n"
    "  --licence FILE        licence agreement the user must accept (UTF-8 file);\n"
    "                        also --license\n"
    "  --info TEXT           information line behind the Info button (at most 255 bytes)\n"
    "  --keep-open           keep the window open after setup\n"
    "  --needs-admin         only an administrator may run the setup; the default stub\n"
    "                        becomes the variant that asks Windows for elevation\n"
    "  --password TEXT       encrypt every file (ZipCrypto: weak, see the manual)\n"
    "  --password-file FILE  the password from the first line of FILE\n"
    "  --level N             0 stores, 1 to 12 deflate (default 9)\n"
    "  --stub FILE           the installer stub (at most 34304 bytes)\n"
    "  --stub-arch ARCH      win32 (default) or win64, the twin the Wine tests run\n"
    "  --engine ENGINE       the setup engine on 64-bit Windows: 32bit (default; the\n"
    "                        INF installs into SysWOW64 and Wow6432Node) or native\n"
    "                        (System32, the 64-bit registry, drivers); the build\n"
    "                        says when the INF probably wants native\n"
    "  --extra FILE          extra data stored behind the package's extension record,\n"
    "                        between the texts and the archive\n"
    "  --codepage CP         code page of texts and names: 874, 932, 936, 949, 950,\n"
    "                        1250 to 1258, or utf-8 (every script; Windows 10 1903\n"
    "                        and later); default 1252\n"
    "  --include-vcs         pack version-control folders (.git, .svn, .hg) too;\n"
    "                        without it they are left out, and the build says so\n"
    "  --symlinks POLICY     follow (default): pack what a symbolic link points at,\n"
    "                        each folder once; skip: leave links out; refuse: stop\n"
    "  --icon FILE.ico       the package's own icon, every image kept (256x256\n"
    "                        and PNG images too)\n"
    "  --version-info KEY=VALUE\n"
    "                        the package's own version information; KEY is product,\n"
    "                        company, version (1.2.3), description or copyright;\n"
    "                        repeatable\n"
    "  --exclude PATTERN     leave out files and folders whose name matches (\"*.bak\"),\n"
    "                        or whose path does when PATTERN holds a '/'; a leading\n"
    "                        '/' or './' anchors it at the top, a trailing '/' takes\n"
    "                        folders only; repeatable; in package.ini on several lines,\n"
    "                        several patterns a line, \"quoted\" ones keep blanks\n"
    "  --no-verify           skip the test of the written package\n"
    "  -q, --quiet           print warnings and errors only\n"
    "  -v, --verbose         also print the stub used and every entry packed\n"
    "\n"
    "Signing (Authenticode, by osslsigncode; the signed package must pass the\n"
    "installer's integrity check before it takes the output's name):\n"
    "  --sign-cert FILE      the PEM certificate to sign with (its chain may follow)\n"
    "  --sign-key FILE       the PEM private key of --sign-cert\n"
    "  --sign-pkcs12 FILE    a PKCS#12 file holding certificate and key instead\n"
    "  --sign-password-file FILE\n"
    "                        the key's password: the first line of FILE\n"
    "  --sign-password-env NAME\n"
    "                        the key's password: the environment variable NAME\n"
    "  --sign-timestamp URL  an RFC 3161 timestamp server to countersign the time\n"
    "\n"
    "Texts are UTF-8; they are stored in the code page with CR LF line ends.\n"
    "A build ends with one summary line on stdout: files, bytes in, package size,\n"
    "stub, code page, signature.\n"
    "Without a password the same inputs give the same package byte for byte; entry\n"
    "times come from the files, or all from SOURCE_DATE_EPOCH when it is set (and\n"
    "not empty), and are taken in UTC, whatever the time zone.\n"
    "Every problem is reported in one run; then nothing is written.\n"
    "Exit status: 0 written, 2 usage, 3 input refused, 4 read or write error,\n"
    "1 the package failed its test (not written).\n";

}  // namespace

// Tries every occurrence of the option followed by a blank, taking the word after it; the first
// word found in the table, or holding '=', decides, so the usage line's "--config package.ini" is
// passed over for "--config FILE".
std::string ValueNoun(const std::string& help, const std::string& option) {
  static const std::pair<const char*, const char*> kNouns[] = {
      {"FILE", "file"}, {"FILE.ico", "file"}, {"TEXT", "text"},   {"FIELD", "field"},
      {"N", "number"},  {"CP", "code page"},  {"ARCH", "architecture"}, {"POLICY", "policy"},
      {"DIR", "folder"}, {"URL", "URL"},      {"NAME", "name"},   {"PATTERN", "pattern"}};
  for (std::size_t at = help.find(option + " "); at != std::string::npos; at = help.find(option + " ", at + 1)) {
    // The option must start a word: searching "--password-file" skips "--sign-password-file FILE",
    // whose match follows a '-'.
    bool starts_word = at == 0 || help[at - 1] == ' ' || help[at - 1] == '[' || help[at - 1] == ',';
    std::size_t from = at + option.size() + 1;
    // A second blank after the option is the help's column padding of a flag such as
    // "--keep-open", which has no value word.
    if (!starts_word || (from < help.size() && help[from] == ' ')) continue;
    // The word ends at a blank, ']' or line end; "--version-info KEY=VALUE" ends at the newline.
    std::string word = help.substr(from, help.find_first_of(" ]\n", from) - from);
    for (const auto& [shown, noun] : kNouns)
      if (word == shown) return noun;
    if (!word.empty() && word.find('=') != std::string::npos) return word;  // KEY=VALUE, NAME=VALUE
  }
  return "value";
}

// Goes through the words once; options keep their command-line order and repeats, and the first
// missing value stops the parse, returning what was gathered so far with `error` set.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& takes_value,
                     const std::vector<std::string>& known_long, const std::string& known_short,
                     const std::string& help) {
  ParsedArgs parsed;
  auto wants = [&](const std::string& name) {
    for (const std::string& v : takes_value)
      if (v == name) return true;
    return false;
  };
  // A word that is one of the known options ("--title", "--keep-open=no", "-q").
  auto is_option = [&](const std::string& word) {
    // Only a two-character "-x" counts as a short option here, so "-ofile" or "-qv" as the next
    // word is taken as a value.
    if (word.size() == 2 && word[0] == '-' && word[1] != '-') return known_short.find(word[1]) != std::string::npos;
    if (word.compare(0, 2, "--") != 0) return false;
    // For "--keep-open=no" the name is "keep-open"; an unknown long word such as "--x" is no
    // option and may be taken as a value.
    std::string name = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
    return std::find(known_long.begin(), known_long.end(), name) != known_long.end();
  };
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" is an operand, as is every word after "--".
    if (options_done || word.size() < 2 || word[0] != '-') {
      parsed.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_done = true;
      continue;
    }
    ParsedArgs::Option option;
    if (word[1] == '-') {
      std::size_t equals = word.find('=');
      option.name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (equals != std::string::npos) {
        option.value = word.substr(equals + 1);
        option.has_value = true;
      }
    } else {
      option.short_form = true;
      option.name = word.substr(1, 1);
      // Letters after the first are the short option's value: "-ofile" gives o with "file", and
      // "-qv" gives q with the value "v".
      if (word.size() > 2) {
        option.value = word.substr(2);
        option.has_value = true;
      }
    }
    // Only an option named in takes_value and given without "=" or attached letters reaches for
    // the next word.
    if (!option.has_value && wants(option.name)) {
      if (i + 1 >= args.size()) {
        parsed.error = word + " needs a value";
        return parsed;
      }
      // Example: "--welcome --title Foo" with --title known gives "--welcome lacks its file: the
      // next word, --title, is an option (write --welcome=--title to mean it)".
      if (is_option(args[i + 1])) {
        std::string typed = word.substr(0, word.find('='));
        parsed.error = typed + " lacks its " + ValueNoun(help, typed) + ": the next word, " + args[i + 1] +
                       ", is an option (write " + typed + "=" + args[i + 1] + " to mean it)";
        return parsed;
      }
      // The value word is consumed here, so the loop does not see it again as an option or
      // operand.
      option.value = args[++i];
      option.has_value = true;
    }
    parsed.options.push_back(option);
  }
  return parsed;
}

// Short options are looked up among the letters of short_names and long ones in long_names, so a
// letter typed with two dashes is checked against the long names; each unknown one yields a line
// with DidYouMean's text appended.
std::vector<std::string> UnknownOptions(const ParsedArgs& parsed, const std::vector<std::string>& long_names,
                                        const std::string& short_names, const std::vector<std::string>& suggested) {
  std::vector<std::string> out;
  for (const auto& option : parsed.options) {
    bool known = option.short_form ? short_names.find(option.name) != std::string::npos
                                   : std::find(long_names.begin(), long_names.end(), option.name) != long_names.end();
    if (known) continue;
    std::string typed = (option.short_form ? "-" : "--") + option.name;
    out.push_back("unknown option " + typed + DidYouMean(option.name, suggested));
  }
  return out;
}

// Parses the words, answers --help, rejects unknown options, loads every --config with the
// --define values, then lays the command-line options over them before building; any usage problem
// exits with kExitUsage before the build starts.
int RunBuild(const std::vector<std::string>& args, const CliEnvironment& env) {
  auto usage = [&](const std::string& message) {
    std::fprintf(env.err, "pellmor-pack build: %s\n(see pellmor-pack build --help)\n", message.c_str());
    return kExitUsage;
  };
  // Value-taking names are the short and long output option, config and define, each build key
  // that IsFlagOption rejects, and the licence alias.
  std::vector<std::string> valued = {"o", "output", "config", "define"};
  for (const std::string& key : BuildOptionKeys())
    if (!IsFlagOption(key)) valued.push_back(key);
  valued.push_back("license");
  std::vector<std::string> suggested = BuildOptionKeys();
  // Suggestions leave out the "license" alias, so a typo is offered one spelling; long_names adds
  // it back so that it is still accepted.
  for (const char* name : {"config", "define", "help", "no-verify", "quiet", "verbose"}) suggested.push_back(name);
  std::vector<std::string> long_names = suggested;
  long_names.push_back("license");
  // Passing the known names lets ParseArgs refuse to swallow an option as a value; kBuildHelp lets
  // its error name the missing value.
  ParsedArgs parsed = ParseArgs(args, valued, long_names, "ohqv", kBuildHelp);
  if (!parsed.error.empty()) return usage(parsed.error);

  BuildOptions options;
  for (const auto& option : parsed.options) {
    // Help is answered before the unknown-option check, so "--help --titel" prints help; a
    // ParseArgs error still comes first.
    if (option.name == "h" || option.name == "help") {
      std::fputs(kBuildHelp, env.out);
      return kExitOk;
    }
  }
  std::vector<std::string> unknown = UnknownOptions(parsed, long_names, "ohqv", suggested);
  if (!unknown.empty()) {
    // All unknown options but the last are printed plainly, and the last goes through usage, so
    // the help hint appears once after them all.
    for (std::size_t i = 0; i + 1 < unknown.size(); ++i)
      std::fprintf(env.err, "pellmor-pack build: %s\n", unknown[i].c_str());
    return usage(unknown.back());
  }
  // --define NAME=VALUE: ${NAME} in package.ini.
  std::map<std::string, std::string> defines;
  // Keeps each name's first position for the warnings below, while a repeated --define's last
  // value wins in the map.
  std::vector<std::string> define_order;
  for (const auto& option : parsed.options) {
    if (option.name != "define") continue;
    std::string name, value, error;
    if (!ParseDefine(option.value, &name, &value, &error)) return usage(error);
    if (!defines.count(name)) define_order.push_back(name);
    defines[name] = value;
  }
  std::set<std::string> used;
  bool configured = false;
  // Every --config is loaded in command-line order into the same options before any command-line
  // setting is applied, which is how the command line wins; the first failing config ends the run
  // with its own exit code.
  for (const auto& option : parsed.options) {
    if (option.name != "config") continue;
    configured = true;
    Failure f = LoadBuildConfig(option.value, &options, defines, &used);
    if (f.code) {
      std::fprintf(env.err, "pellmor-pack build: %s\n", f.message.c_str());
      return f.code;
    }
  }
  // A define whose name LoadBuildConfig did not put in `used` draws a warning, in the order the
  // defines were given; the build goes on.
  for (const std::string& name : define_order)
    if (!used.count(name))
      std::fprintf(env.err, "pellmor-pack build: warning: --define %s: %s\n", name.c_str(),
                   configured ? ("package.ini uses no ${" + name + "}").c_str()
                              : "there is no package.ini (--config) to use it");
  // The operand is applied after the configs, so it overrides whatever options.source holds after
  // loading.
  if (parsed.operands.size() > 1) return usage("more than one SOURCE_DIR");
  if (parsed.operands.size() == 1) options.source = parsed.operands[0];
  bool quiet = false, verbose = false;
  for (const auto& option : parsed.options) {
    std::string error;
    // The short -o and --no-verify are turned into the keys SetBuildOption takes; --no-verify
    // becomes verify with the value "no".
    std::string name = option.name == "o" ? "output" : option.name == "no-verify" ? "verify" : option.name;
    std::string value = option.value;
    // Already handled above; their values are not build settings.
    if (option.name == "config" || option.name == "define") continue;
    if (name == "q" || name == "quiet" || name == "v" || name == "verbose") {
      // Rebuilds the typed form for the message, "-q" with one dash or "--quiet" with two; "-qv"
      // lands here as q with the value "v".
      if (option.has_value) return usage("-" + std::string(option.short_form ? "" : "-") + option.name + " takes no value");
      (name[0] == 'q' ? quiet : verbose) = true;
      continue;
    }
    if (option.name == "no-verify") {
      if (option.has_value) return usage("--no-verify takes no value");
      value = "no";
    }
    // Options are applied in command-line order, after every config; a rejected value is a usage
    // error.
    if (!SetBuildOption(&options, name, value, "", &error)) return usage(error);
  }

  BuildContext context;
  context.exe_dir = env.exe_dir;
  context.built_from = env.built_from;
  context.stub_dir_env = env.stub_dir;
  context.show_progress = env.stderr_is_terminal;
  if (env.has_source_date_epoch && !env.source_date_epoch.empty()) {  // set but empty counts as unset
    std::int64_t seconds;
    // A malformed value stops the run before any input is read, with the usage exit status.
    if (!ParseSourceDateEpoch(env.source_date_epoch, &seconds))
      return usage("SOURCE_DATE_EPOCH=\"" + env.source_date_epoch + "\" is not a count of seconds");
    context.source_date_epoch = seconds;
  }
  std::FILE* err = env.err;
  // Warnings print even under --quiet; notes are wired only without it, so the build's own
  // progress messages go away.
  context.warn = [err](const std::string& line) { std::fprintf(err, "pellmor-pack build: warning: %s\n", line.c_str()); };
  if (!quiet)
    context.note = [err](const std::string& line) { std::fprintf(err, "pellmor-pack build: %s\n", line.c_str()); };
  BuildReport report;
  Failure f = Build(options, context, &report);
  if (f.code) {
    // One problem per line, each with the command's name.
    for (std::size_t start = 0; start <= f.message.size();) {
      std::size_t end = f.message.find('\n', start);
      if (end == std::string::npos) end = f.message.size();
      std::fprintf(env.err, "pellmor-pack build: %s\n", f.message.substr(start, end - start).c_str());
      start = end + 1;
    }
    // Failure's code is returned as the exit status unchanged.
    return f.code;
  }
  // The listing goes to stdout, ahead of the summary line.
  if (verbose) {
    std::fprintf(env.out, "stub %s\n", report.stub_path.c_str());
    if (!report.companion_path.empty()) std::fprintf(env.out, "resources %s\n", report.companion_path.c_str());
    for (const BuildReport::Entry& e : report.entries) std::fprintf(env.out, "%s\n", EntryLine(e).c_str());
  }
  if (!quiet) std::fprintf(env.out, "%s\n", SummaryLine(options.output, report).c_str());
  return kExitOk;
}

}  // namespace packer
