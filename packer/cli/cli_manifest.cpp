// pellmor-pack manifest: a WinGet installer manifest (schema 1.12.0) for a
// package, so that deployment tools install it unattended. The field names and
// values are those of WinGet's published installer-manifest definitions.
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "packer/base/exit_codes.h"
#include "packer/base/sha256.h"
#include "packer/cli/cli.h"
#include "packer/read/package_reader.h"

namespace packer {
namespace {

constexpr char kManifestHelp[] =
    "Usage: pellmor-pack manifest Setup.exe --id Publisher.Name --version V --url URL [-o FILE]\n"
    "\n"
    "Writes a WinGet installer manifest (ManifestVersion 1.12.0) for the package:\n"
    "InstallerType exe, the package's SHA-256, the architecture of its stub, the\n"
    "install modes and switches of the installer (Silent /Q, SilentWithProgress\n"
    "/passive, Log /LOG=\"<LOGPATH>\"), elevation and scope from the package's\n"
    "administrator flag, and the installer's exit codes. URL is where the package\n"
    "is downloaded from (http or https). Without -o the manifest goes to stdout.\n"
    "Exit status: 0 written, 1 not a sound package, 2 usage, 4 cannot read or write.\n";

// Where WinGet's schema puts its limits: an identifier of two to eight parts
// (1 to 32 characters each, none of . blank \ / : * ? " < > |), a version without
// \ / : * ? " < > | and control characters, an http(s) URL.
bool ValidIdentifier(const std::string& id) {
  // Two to eight dot-separated parts of 1 to 32 characters each: "Publisher.Name" passes, a single
  // part fails, and so does an empty part as in "a..b"; the whole stays within 128 characters.
  static const std::regex pattern(R"(^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$)");
  return id.size() <= 128 && std::regex_match(id, pattern);
}
bool ValidVersion(const std::string& version) {
  // Any non-empty text without the listed characters, so blanks and dots are allowed, up to 128
  // characters.
  static const std::regex pattern(R"(^[^\\/:*?"<>|\x01-\x1f]+$)");
  return version.size() <= 128 && std::regex_match(version, pattern);
}
bool ValidUrl(const std::string& url) {
  static const std::regex pattern(R"(^[Hh][Tt][Tt][Pp][Ss]?://\S+$)");
  return url.size() <= 2048 && std::regex_match(url, pattern);
}

// The architecture of the stub, from its PE header's machine field: WinGet's
// x86 for i386, x64 for AMD64; "" for anything else.
std::string StubArchitecture(const std::string& package) {
  std::ifstream in(package, std::ios::binary);
  unsigned char head[1024] = {};
  // Only the first 1024 bytes are looked at; a PE header whose signature lies beyond them gives
  // "", as does a short file.
  in.read(reinterpret_cast<char*>(head), sizeof head);
  std::size_t got = static_cast<std::size_t>(in.gcount());
  // 0x40 bytes is the size of the DOS header, whose field at 0x3c holds the little-endian offset
  // of the "PE\0\0" signature.
  if (got < 0x40 || head[0] != 'M' || head[1] != 'Z') return "";
  std::size_t pe = head[0x3c] | head[0x3d] << 8 | head[0x3e] << 16 | static_cast<std::size_t>(head[0x3f]) << 24;
  // The signature and the two-byte machine field after it must all lie within the bytes read.
  if (pe + 6 > got || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return "";
  unsigned machine = head[pe + 4] | head[pe + 5] << 8;
  return machine == 0x14c ? "x86" : machine == 0x8664 ? "x64" : "";
}

// A YAML scalar in single quotes: every character as it is, a quote doubled.
std::string Quoted(const std::string& text) {
  // Single quotes need no escape but the doubled quote: "it's" becomes 'it''s'.
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

}  // namespace

// Checks the arguments, accepts only a package that reads through soundly, then writes the
// manifest from its header's administrator flag, its stub's machine and the file's SHA-256.
int RunManifest(const std::vector<std::string>& args, const CliEnvironment& env) {
  auto usage = [&](const std::string& message) {
    std::fprintf(env.err, "pellmor-pack manifest: %s\n(see pellmor-pack manifest --help)\n", message.c_str());
    return kExitUsage;
  };
  // No known names are passed, so a value-taking option takes the next word whatever it is: "--id
  // --version 1" makes id "--version" and leaves "1" an operand.
  ParsedArgs parsed = ParseArgs(args, {"id", "version", "url", "o"});
  if (!parsed.error.empty()) return usage(parsed.error);
  // Help wins over unknown options, but not over a missing value.
  for (const auto& o : parsed.options) {
    if (o.name == "h" || o.name == "help") {
      std::fputs(kManifestHelp, env.out);
      return kExitOk;
    }
  }
  std::vector<std::string> long_names = {"id", "version", "url", "help"};
  // "-o" is known only in its short form, as is "-h"; of several unknown options only the last is
  // reported.
  std::vector<std::string> unknown = UnknownOptions(parsed, long_names, "ho", long_names);
  if (!unknown.empty()) return usage(unknown.back());
  std::string id, version, url, output;
  // A repeated option keeps its last value.
  for (const auto& o : parsed.options) {
    if (o.name == "id") id = o.value;
    if (o.name == "version") version = o.value;
    if (o.name == "url") url = o.value;
    if (o.name == "o") output = o.value;
  }
  if (parsed.operands.size() != 1) return usage("give exactly one package file");
  // A missing --id, --version or --url leaves an empty string, which each check refuses.
  if (!ValidIdentifier(id)) return usage("--id must be Publisher.Name: two to eight parts of 1 to 32 characters");
  if (!ValidVersion(version)) return usage("--version must be given, without \\ / : * ? \" < > |");
  if (!ValidUrl(url)) return usage("--url must be an http or https address");
  const std::string& package = parsed.operands[0];

  // Only a package the installer accepts is described: header, integrity check, walk.
  ReadRequest request;
  request.mode = ReadMode::List;
  request.package_path = package;
  ReadResult r;
  // A false return means the file could not be read (exit 4); a damaged package still reads and is
  // judged by the next test (exit 1).
  if (!ReadPackage(request, &r)) {
    std::fprintf(env.err, "pellmor-pack manifest: cannot read %s\n", package.c_str());
    return kExitIo;
  }
  if (!r.header.has_header || !r.header.size_check_passed || !r.walk_reached_end || !r.walk_error.empty()) {
    std::fprintf(env.err, "pellmor-pack manifest: %s is not a sound package (see pellmor-pack test)\n",
                 package.c_str());
    return kExitDamaged;
  }
  // Read only after the package passed, so a sound package whose stub is built for another machine
  // is still refused.
  std::string architecture = StubArchitecture(package);
  if (architecture.empty()) {
    std::fprintf(env.err, "pellmor-pack manifest: %s: its stub is neither i386 nor AMD64\n", package.c_str());
    return kExitDamaged;
  }
  std::string sha;
  // The hash covers the whole file as it lies on disk.
  if (!Sha256OfFile(package, &sha)) {
    std::fprintf(env.err, "pellmor-pack manifest: cannot read %s\n", package.c_str());
    return kExitIo;
  }
  // The administrator flag chooses machine scope and the elevation line; without it the scope is
  // user and no elevation is asserted.
  bool admin = r.header.needs_admin != 0;

  std::ostringstream m;
  m << "# yaml-language-server: $schema=https://aka.ms/winget-manifest.installer.1.12.0.schema.json\n"
    << "PackageIdentifier: " << Quoted(id) << "\n"
    << "PackageVersion: " << Quoted(version) << "\n"
    << "InstallerType: exe\n"
    << "Scope: " << (admin ? "machine" : "user") << "\n"
    << "InstallModes:\n- interactive\n- silent\n- silentWithProgress\n"
    << "InstallerSwitches:\n"
    << "  Silent: /Q\n"
    << "  SilentWithProgress: /passive\n"
    << "  Log: '/LOG=\"<LOGPATH>\"'\n";
  if (admin) m << "ElevationRequirement: elevationRequired\n";
  // Every code the installer gives besides 0 and the setup engine's own.
  m << "ExpectedReturnCodes:\n"
    << "- InstallerReturnCode: 1602\n  ReturnResponse: cancelledByUser\n"
    << "- InstallerReturnCode: 1639\n  ReturnResponse: invalidParameter\n"
    << "- InstallerReturnCode: 740\n  ReturnResponse: contactSupport\n"
    << "- InstallerReturnCode: 1603\n  ReturnResponse: contactSupport\n"
    << "- InstallerReturnCode: 112\n  ReturnResponse: diskFull\n"
    << "Installers:\n"
    << "- Architecture: " << architecture << "\n"
    << "  InstallerUrl: " << Quoted(url) << "\n"
    << "  InstallerSha256: " << sha << "\n"
    << "ManifestType: installer\n"
    << "ManifestVersion: 1.12.0\n";

  if (output.empty()) {
    std::fputs(m.str().c_str(), env.out);
    return kExitOk;
  }
  // Binary mode keeps the "\n" line ends untranslated on every platform.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << m.str();
  out.close();
  // Checked after close, so a failure to open, write or flush all end in exit 4.
  if (!out) {
    std::fprintf(env.err, "pellmor-pack manifest: cannot write %s\n", output.c_str());
    return kExitIo;
  }
  return kExitOk;
}

}  // namespace packer
