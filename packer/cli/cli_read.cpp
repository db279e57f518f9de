// pellmor-pack list, test and extract, and the command dispatch.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "packer/text/option_suggest.h"
#include "packer/base/exit_codes.h"
#include "packer/cli/cli.h"
#include "packer/pe/package_face.h"
#include "packer/pe/pe_layout.h"
#include "packer/read/package_reader.h"
#include "packer/text/codepage.h"
#include "packer/zip/archive_comment.h"
#include "packer/zip/dos_time.h"
#include "packer/zip/package_writer.h"
#include "core/package_format.h"

namespace packer {

namespace {

// The setup engine the package asks for under WoW64 (extension record, flag bit 0).
const char* EngineName(std::uint32_t package_flags) {
  return package_flags & core::kFlagNativeEngine ? "native" : "32bit";
}

constexpr char kMainHelp[] =
    "Usage: pellmor-pack COMMAND [arguments]\n"
    "\n"
    "Builds and checks Pellmor setup packages: one Windows executable holding the\n"
    "installer stub, a header with the package's texts, and a ZIP archive.\n"
    "\n"
    "Commands:\n"
    "  build SOURCE_DIR -o Setup.exe [options]   make a package (build --help)\n"
    "  build --config package.ini                the same, options from a file\n"
    "  list Setup.exe                            header, texts, icon and entries\n"
    "  test Setup.exe [--password TEXT]          decode every entry as the installer does\n"
    "  extract Setup.exe -d DIR [--password TEXT]   write the entries below DIR\n"
    "  manifest Setup.exe --id ID --version V --url URL   a WinGet installer manifest\n"
    "  help [COMMAND]                            this help, or one command's\n"
    "\n"
    "  pellmor-pack COMMAND --help    help on one command\n"
    "  pellmor-pack --version         the version\n"
    "\n"
    "Exit status: 0 done (test: sound), 1 the package is damaged or fails a check,\n"
    "2 usage, 3 build input refused, 4 read or write error, 5 password missing or wrong.\n";

constexpr char kListHelp[] =
    "Usage: pellmor-pack list Setup.exe [--codepage CP]\n"
    "\n"
    "Shows the package header (flags, title, INF field), where its ZIP offsets count\n"
    "from, the integrity check's verdict, the Authenticode signature (where its\n"
    "certificate table lies, and the signer when it can be read), the code page, the\n"
    "icon and version information Explorer shows, its texts unscrambled, and every\n"
    "entry the installer's walk over the local headers finds: method, packed and\n"
    "full size, CRC-32, encryption, MS-DOS time, name. Texts and names are shown in\n"
    "UTF-8 from the package's code page: the one the package records, else 1252;\n"
    "--codepage CP overrides it.\n"
    "Exit status: 0 listed, 1 not a package or damaged, 2 usage, 4 cannot read.\n";

constexpr char kTestHelp[] =
    "Usage: pellmor-pack test Setup.exe [--password TEXT | --password-file FILE]\n"
    "                         [--codepage CP] [-v] [-q]\n"
    "\n"
    "Runs the installer's own checks: the integrity check of the file's end (with\n"
    "the place of an Authenticode signature's certificate table), the walk over the\n"
    "local headers with its name rules, the password check, and decodes\n"
    "every entry with the installer's decoders, comparing each CRC-32. Also checks\n"
    "that the INF field names a packed file. Names are read in the package's code\n"
    "page, as for list. A password that no encrypted entry decodes with is wrong\n"
    "(status 5), whatever the one-byte check of some entries said; each kind of\n"
    "failure takes at most ten lines, then a count.\n"
    "  -v   name every entry as it passes      -q   no summary line\n"
    "Exit status: 0 sound, 1 damaged or refused by the installer, 2 usage, 4 cannot\n"
    "read, 5 encrypted entries and no password, or a wrong one.\n";

constexpr char kExtractHelp[] =
    "Usage: pellmor-pack extract Setup.exe -d DIR [--password TEXT | --password-file FILE]\n"
    "                            [--codepage CP] [-v]\n"
    "\n"
    "Writes the package's entries below DIR (created when missing) as the installer\n"
    "does: the same walk, the same name rules (no absolute paths, no \"..\", no drive,\n"
    "no device names), the same decoders and CRC-32 check; each file gets its entry's\n"
    "time (read as UTC). Existing files are replaced; a path through a symbolic\n"
    "link below DIR is refused; a file that fails its check is removed again. Names\n"
    "are turned from the package's code page (the one it records, else 1252;\n"
    "--codepage CP overrides it) into UTF-8.\n"
    "  -v   name every file as it is written\n"
    "Exit status: 0 done, 1 damaged, 2 usage, 4 cannot write, 5 password missing or wrong.\n";

struct ReadArgs {
  std::string package;
  std::string dir;
  std::string password;  // code-page bytes
  CodePage page;
  std::string page_source;  // where the code page comes from, for list
  bool verbose = false;
  bool quiet = false;
};

// Parses the shared arguments of list, test and extract. Returns -1 to go on,
// else the exit status (help printed, or a usage error).
int ParseReadArgs(const std::string& command, const char* help, const std::vector<std::string>& args,
                  const CliEnvironment& env, bool allow_password, bool allow_dir, ReadArgs* out) {
  auto usage = [&](const std::string& message) {
    std::fprintf(env.err, "pellmor-pack %s: %s\n(see pellmor-pack %s --help)\n", command.c_str(), message.c_str(),
                 command.c_str());
    return kExitUsage;
  };
  std::vector<std::string> long_names = {"codepage", "help", "verbose", "quiet"};
  if (allow_password) long_names.insert(long_names.end(), {"password", "password-file"});
  const std::string short_names = allow_dir ? "hvqd" : "hvq";
  ParsedArgs parsed = ParseArgs(args, {"password", "password-file", "codepage", "d"}, long_names, short_names, help);
  if (!parsed.error.empty()) return usage(parsed.error);
  std::string codepage;  // "" until --codepage names one: then the package's own record decides
  std::string password_utf8, password_file;
  bool has_password = false;
  for (const auto& o : parsed.options) {
    if (o.name == "h" || o.name == "help") {
      std::fputs(help, env.out);
      return kExitOk;
    }
  }
  std::vector<std::string> unknown = UnknownOptions(parsed, long_names, short_names, long_names);
  if (!unknown.empty()) {
    for (std::size_t i = 0; i + 1 < unknown.size(); ++i)
      std::fprintf(env.err, "pellmor-pack %s: %s\n", command.c_str(), unknown[i].c_str());
    return usage(unknown.back());
  }
  for (const auto& o : parsed.options) {
    if (o.name == "codepage") {
      codepage = o.value;
    } else if (allow_password && o.name == "password") {
      if (has_password) return usage("give one --password or --password-file");
      password_utf8 = o.value;
      has_password = true;
    } else if (allow_password && o.name == "password-file") {
      if (has_password) return usage("give one --password or --password-file");
      std::ifstream in(o.value, std::ios::binary);
      if (!in) {
        std::fprintf(env.err, "pellmor-pack %s: cannot read %s\n", command.c_str(), o.value.c_str());
        return kExitIo;
      }
      std::getline(in, password_utf8);
      if (!password_utf8.empty() && password_utf8.back() == '\r') password_utf8.pop_back();
      has_password = true;
    } else if (allow_dir && o.name == "d") {
      out->dir = o.value;
    } else if (o.name == "v" || o.name == "verbose") {
      out->verbose = true;
    } else if (o.name == "q" || o.name == "quiet") {
      out->quiet = true;
    }
  }
  if (parsed.operands.size() != 1) return usage("give exactly one package file");
  out->package = parsed.operands[0];
  if (allow_dir && out->dir.empty()) return usage("give the target folder with -d DIR");
  out->page_source = "--codepage";
  if (codepage.empty()) {
    codepage = RecordedCodePage(out->package);
    out->page_source = "recorded in the package";
  }
  if (codepage.empty()) {
    codepage = "1252";
    out->page_source = "not recorded: the default";
  }
  std::string error;
  if (!CodePage::Open(codepage, &out->page, &error)) return usage(error);
  if (has_password) {
    if (password_utf8.empty()) return usage("the password is empty");
    if (!ToCodePage(password_utf8, out->page, TextKind::Line, "the password", &out->password, &error))
      return usage(error);
  }
  return -1;
}

// Code-page text for the terminal: UTF-8, CR LF as LF, every line indented.
std::string ShowText(const CodePage& page, const std::string& bytes, const char* indent) {
  std::string text = page.ToUtf8(bytes);
  std::string out;
  bool line_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (line_start && text[i] != '\n') out += indent;  // blank lines stay blank
    out.push_back(text[i]);
    line_start = text[i] == '\n';
  }
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

// The icon and version information the package shows in Explorer (only when
// its image is a Windows program whose resources can be read), and where its
// resources stand when a package section holds them.
void ShowFace(const std::string& package, std::uint64_t file_size, std::FILE* out) {
  // The image reaches past the stub size when it has a package section; its
  // length is read from its headers, and at most that much of the file.
  constexpr std::uint64_t kLongestImage = 1u << 30;
  std::ifstream in(package, std::ios::binary);
  std::vector<std::uint8_t> image(kStubSize);
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  image.resize(static_cast<std::size_t>(in.gcount()));
  PeLayout layout;
  std::string error;
  std::uint64_t end = ParsePeLayout(image, false, &layout, &error) ? SectionsEnd(layout) : 0;
  if (end > image.size() && end <= file_size && end <= kLongestImage) {
    std::size_t had = image.size();
    image.resize(static_cast<std::size_t>(end));
    in.read(reinterpret_cast<char*>(image.data() + had), static_cast<std::streamsize>(end - had));
    image.resize(had + static_cast<std::size_t>(in.gcount()));
  }
  PackageFace face = ReadPackageFace(image);
  if (!face.readable) return;
  std::fprintf(out, "Icon          %s\n", face.icon.empty() ? "(none)" : DescribeIcon(face.icon).c_str());
  if (face.file_version.empty()) {
    std::fprintf(out, "Version info  (none)\n");
  } else {
    std::fprintf(out, "Version info  %s\n", face.file_version.c_str());
    for (const auto& [key, value] : face.strings) std::fprintf(out, "    %-17s %s\n", key.c_str(), value.c_str());
  }
  if (face.section_size)
    std::fprintf(out, "Resources     in the package section at offset %u, %u bytes\n", static_cast<unsigned>(kStubSize),
                 face.section_size);
}

const char* MethodName(std::uint16_t method) {
  return method == 0 ? "stored" : method == 8 ? "deflated" : nullptr;
}

void ReportProblems(const std::string& command, const ReadArgs& a, const ReadResult& r, const CliEnvironment& env) {
  for (const std::string& line : r.problems)
    std::fprintf(env.err, "pellmor-pack %s: %s: %s\n", command.c_str(), a.package.c_str(), line.c_str());
}

int Summary(const ReadResult& r) { return r.problems.empty() ? kExitOk : r.status; }

}  // namespace

int RunList(const std::vector<std::string>& args, const CliEnvironment& env) {
  ReadArgs a;
  int status = ParseReadArgs("list", kListHelp, args, env, false, false, &a);
  if (status >= 0) return status;
  ReadRequest request;
  request.mode = ReadMode::List;
  request.package_path = a.package;
  request.page = a.page;
  ReadResult r;
  if (!ReadPackage(request, &r)) {
    ReportProblems("list", a, r, env);
    return r.status;
  }
  const HeaderView& h = r.header;
  std::FILE* out = env.out;
  std::fprintf(out, "Package       %s, %" PRIu64 " bytes\n", a.package.c_str(), h.file_size);
  if (!h.has_header) {
    ReportProblems("list", a, r, env);
    return Summary(r);
  }
  std::fprintf(out, "Title         %s\n", h.title.empty() ? "(none)" : a.page.ToUtf8(h.title).c_str());
  std::fprintf(out, "INF field     %s\n", h.inf.empty() ? "(none)" : a.page.ToUtf8(h.inf).c_str());
  std::fprintf(out, "Keep open     %s\n", h.keep_open ? "yes" : "no");
  std::fprintf(out, "Needs admin   %s\n", h.needs_admin ? "yes" : "no");
  std::fprintf(out, "Extra data    %d bytes\n", static_cast<int>(h.extra_len));
  std::fprintf(out, "Engine        %s\n",
               h.package_flags & core::kFlagNativeEngine ? "native (System32 and the 64-bit registry on 64-bit Windows)"
                                                         : "32bit (SysWOW64 and Wow6432Node on 64-bit Windows)");
  std::fprintf(out, "Archive at    offset %" PRId64 "\n", h.archive_base);
  if (r.end_record.found)
    std::fprintf(out, "ZIP offsets   %s\n",
                 r.end_record.origin == OffsetOrigin::File      ? "from the start of the file"
                 : r.end_record.origin == OffsetOrigin::Archive ? "from the archive's start (an older package)"
                                                                : "point at no central directory");
  std::fprintf(out, "Integrity     %s\n", h.size_check_passed ? "passed" : "FAILED");
  const SignatureView& sig = r.signature;
  if (!sig.present) {
    std::fprintf(out, "Signature     none\n");
  } else {
    std::fprintf(out, "Signature     Authenticode, certificate table at offset %u, %u bytes\n", sig.offset, sig.size);
    std::fprintf(out, "Signed by     %s\n", sig.subject.empty() ? "unknown" : sig.subject.c_str());
  }
  std::fprintf(out, "Code page     %s (%s)\n", a.page.Name().c_str(), a.page_source.c_str());
  ShowFace(a.package, h.file_size, out);
  if (h.texts_read) {
    if (h.info.empty()) std::fprintf(out, "Info line     (none)\n");
    else std::fprintf(out, "Info line     (%zu bytes)\n%s", h.info.size(), ShowText(a.page, h.info, "    ").c_str());
    if (h.welcome.empty()) std::fprintf(out, "Welcome text  (the installer's default)\n");
    else
      std::fprintf(out, "Welcome text  (%zu bytes)\n%s", h.welcome.size(), ShowText(a.page, h.welcome, "    ").c_str());
    if (h.licence.empty()) std::fprintf(out, "Licence       (none)\n");
    else
      std::fprintf(out, "Licence       (%zu bytes)\n%s", h.licence.size(), ShowText(a.page, h.licence, "    ").c_str());
  }
  if (!r.entries.empty() || h.texts_read) {
    std::fprintf(out, "\n%-9s %10s %10s  %-8s  %-3s  %-19s  %s\n", "Method", "Packed", "Size", "CRC-32", "Enc",
                 "Modified", "Name");
    std::uint64_t packed = 0, size = 0;
    for (const EntryResult& e : r.entries) {
      const EntryView& v = e.entry;
      char method[16];
      const char* name = MethodName(v.method);
      std::snprintf(method, sizeof method, "%s", name ? name : ("method " + std::to_string(v.method)).c_str());
      std::fprintf(out, "%-9s %10u %10u  %08x  %-3s  %-19s  %s%s\n", method, v.compressed, v.uncompressed, v.crc,
                   v.encrypted() ? "yes" : "no", FormatDosTime({v.dos_time, v.dos_date}).c_str(),
                   EntryNameToUtf8(a.page, v.name, v.flags).c_str(), v.descriptor() ? "  (data descriptor)" : "");
      packed += v.compressed;
      size += v.uncompressed;
    }
    std::fprintf(out, "%zu %s, %" PRIu64 " bytes, %" PRIu64 " packed\n", r.entries.size(),
                 r.entries.size() == 1 ? "entry" : "entries", size, packed);
  }
  ReportProblems("list", a, r, env);
  return Summary(r);
}

// The request of the commands that decode every entry (test, extract): password,
// progress on a terminal, and with --verbose one line per sound entry.
static ReadRequest DecodingRequest(ReadMode mode, const ReadArgs& a, const CliEnvironment& env, const char* prefix) {
  ReadRequest request;
  request.mode = mode;
  request.package_path = a.package;
  request.password = a.password;
  request.page = a.page;
  request.show_progress = env.stderr_is_terminal;
  if (a.verbose)
    request.on_entry = [&a, &env, prefix](const EntryResult& e) {
      if (e.status == EntryStatus::Ok)
        std::fprintf(env.out, "%s%s\n", prefix, EntryNameToUtf8(a.page, e.entry.name, e.entry.flags).c_str());
    };
  return request;
}

int RunTest(const std::vector<std::string>& args, const CliEnvironment& env) {
  ReadArgs a;
  int status = ParseReadArgs("test", kTestHelp, args, env, true, false, &a);
  if (status >= 0) return status;
  ReadRequest request = DecodingRequest(ReadMode::Test, a, env, "  OK  ");
  ReadResult r;
  ReadPackage(request, &r);
  ReportProblems("test", a, r, env);
  if (!a.quiet) {
    std::uint64_t size = 0;
    for (const EntryResult& e : r.entries) size += e.entry.uncompressed;
    if (r.problems.empty())
      std::fprintf(env.out, "%s: sound: %zu entries, %" PRIu64 " bytes, integrity check passed; engine %s\n",
                   a.package.c_str(), r.entries.size(), size, EngineName(r.header.package_flags));
    else
      std::fprintf(env.out, "%s: %zu problem%s found\n", a.package.c_str(), r.problems.size(),
                   r.problems.size() == 1 ? "" : "s");
  }
  return Summary(r);
}

int RunExtract(const std::vector<std::string>& args, const CliEnvironment& env) {
  ReadArgs a;
  int status = ParseReadArgs("extract", kExtractHelp, args, env, true, true, &a);
  if (status >= 0) return status;
  ReadRequest request = DecodingRequest(ReadMode::Extract, a, env, "  ");
  request.extract_dir = a.dir;
  ReadResult r;
  ReadPackage(request, &r);
  ReportProblems("extract", a, r, env);
  return Summary(r);
}

namespace {

const std::vector<std::string>& Commands() {
  static const std::vector<std::string> commands = {"build", "list", "test", "extract", "manifest", "help"};
  return commands;
}

bool IsCommand(const std::string& word) {
  return word != "help" && std::find(Commands().begin(), Commands().end(), word) != Commands().end();
}

// An unknown command, or an unknown option in its place, with the nearest
// known one: "bulid" (did you mean build?), "--versoin" (did you mean --version?).
int UnknownCommand(const std::string& word, const CliEnvironment& env) {
  if (word.size() > 1 && word[0] == '-') {
    std::string name = word.substr(word[1] == '-' ? 2 : 1);
    std::fprintf(env.err, "pellmor-pack: unknown option %s%s\n(see pellmor-pack --help)\n", word.c_str(),
                 DidYouMean(name, {"help", "version"}).c_str());
  } else {
    std::fprintf(env.err, "pellmor-pack: unknown command \"%s\"%s\n(see pellmor-pack --help)\n", word.c_str(),
                 DidYouMeanKey(word, Commands()).c_str());
  }
  return kExitUsage;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const CliEnvironment& env) {
  if (args.empty()) {
    std::fputs(kMainHelp, env.err);
    return kExitUsage;
  }
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || (command == "help" && rest.empty())) {
    std::fputs(kMainHelp, env.out);
    return kExitOk;
  }
  if (command == "--version" || command == "-V") {
    std::fprintf(env.out, "pellmor-pack %s\n", env.version.c_str());
    return kExitOk;
  }
  if (command == "help") {  // help COMMAND: that command's --help
    if (rest.size() > 1) {
      std::fprintf(env.err, "pellmor-pack help: one COMMAND at most\n(see pellmor-pack --help)\n");
      return kExitUsage;
    }
    if (IsCommand(rest[0])) return RunCli({rest[0], "--help"}, env);
    return UnknownCommand(rest[0], env);
  }
  if (command == "build") return RunBuild(rest, env);
  if (command == "list") return RunList(rest, env);
  if (command == "test") return RunTest(rest, env);
  if (command == "extract") return RunExtract(rest, env);
  if (command == "manifest") return RunManifest(rest, env);
  return UnknownCommand(command, env);
}

}  // namespace packer
