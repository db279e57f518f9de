// The build: options and package.ini, the source folder, the texts, the checks
// that keep out what the installer would refuse, the package's head and its
// archive written straight into a temporary file beside the output (the
// streaming writer of archive_stream.h: files read in pieces and deflated on
// worker threads, each entry stored instead when deflating does not make it
// smaller), the signature (osslsigncode, when asked for), and the rename that
// makes it the output only after the installer's reading code has passed it.
#include "packer/build/package_build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "packer/base/progress.h"
#include "packer/build/build_problems.h"
#include "packer/build/build_summary.h"
#include "packer/build/config_ini.h"
#include "packer/build/inf_encoding.h"
#include "packer/build/interrupted_build.h"
#include "packer/build/output_target.h"
#include "packer/pe/pe_machine.h"
#include "packer/build/source_tree.h"
#include "packer/build/stub_locate.h"
#include "packer/pe/icon_file.h"
#include "packer/pe/package_face.h"
#include "packer/pe/package_section.h"
#include "packer/pe/pe_layout.h"
#include "packer/read/entry_rules.h"
#include "packer/read/package_reader.h"
#include "packer/text/codepage.h"
#include "packer/text/option_suggest.h"
#include "packer/zip/archive_comment.h"
#include "packer/zip/archive_stream.h"
#include "packer/zip/dos_time.h"
#include "packer/zip/package_writer.h"
#include "packer/build/inf_engine_hint.h"

namespace packer {
namespace {

// The installer keeps file positions and sizes in signed 32-bit numbers: a
// package must stay below 2 GiB.
constexpr std::uint64_t kLargestPackage = 0x7FFFFFFF;
// Entries carry 32-bit sizes; the inputs together are refused above this
// before any is read.
constexpr std::uint64_t kLargestInput = 0xFFFFFFFFull;
// The password dialog's edit field holds at most 79 characters.
constexpr std::size_t kLongestPassword = 79;
constexpr std::size_t kLongestHeaderText = 255;
// ZIP record sizes without their names: local header, central directory
// header, end record; and the encryption header in front of encrypted data.
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kCentralHeaderBytes = 46;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kEncryptionHeaderBytes = 12;

Failure Refuse(const std::string& message) { return {kExitRefused, message}; }

Failure Usage(const std::string& message) { return {kExitUsage, message}; }
Failure Io(const std::string& message) { return {kExitIo, message}; }

// A failed write of the package (errno set), told as a full disk when it is one.
Failure WriteFailed(const std::string& path) {
  int error = errno;
  if (error == ENOSPC || error == EDQUOT)
    return Io("the disk holding " + path + " is full: the package could not be written (" + std::strerror(error) + ")");
  return Io("cannot write " + path + ": " + std::strerror(error));
}

std::string JoinPath(const std::string& base, const std::string& path) {
  if (base.empty() || path.empty() || path[0] == '/') return path;
  return base + "/" + path;
}

// Reads a whole file into `out` (std::string or Bytes) with one buffer and no copy.
template <typename Buffer>
bool ReadWholeFile(const std::string& path, Buffer* out, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  out->resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == out->size()) out->resize(done + 65536);  // the file grew, or is no regular file
    ssize_t got = read(fd, &(*out)[done], out->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  out->resize(done);
  close(fd);
  return true;
}

bool ParseBool(const std::string& value, bool* out) {
  std::string v;
  for (char c : value) v.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (v == "" || v == "1" || v == "yes" || v == "true" || v == "on") *out = true;
  else if (v == "0" || v == "no" || v == "false" || v == "off") *out = false;
  else return false;
  return true;
}

class TempFile {
 public:
  explicit TempFile(const std::string& output) {
    std::size_t slash = output.rfind('/');
    std::string dir = slash == std::string::npos ? "." : output.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    path_ = dir + "/." + base + ".XXXXXX";
    if (path_.size() >= kLongestWatchedPath) {
      errno = ENAMETOOLONG;
      path_.clear();
      return;
    }
    // The file and its record for the clean-up on interruption come into
    // being together.
    InterruptionHeld held;
    fd_ = mkstemp(&path_[0]);
    if (fd_ < 0) return;
    live_ = true;
    WatchTempFile(path_);
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (live_) unlink(path_.c_str());
    ForgetTempFile();
  }
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  bool Write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  // The mode a new file gets, the data on disk, the file closed.
  bool Finish() {
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0777 & ~mask) != 0) return false;
    if (fsync(fd_) != 0) return false;
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

  bool RenameTo(const std::string& output) {
    if (rename(path_.c_str(), output.c_str()) != 0) return false;
    live_ = false;
    ForgetTempFile();
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool live_ = false;  // the file exists under path_ and is this build's to remove
};

struct Texts {
  PackageFields fields;
  std::string password;  // code-page bytes
};

Failure TextField(const std::optional<std::string>& value, const CodePage& page, TextKind kind,
                  const std::string& field, std::size_t limit, std::string* out) {
  if (!value) return {};
  std::string error;
  if (!ToCodePage(*value, page, kind, field, out, &error)) return Refuse(error);
  if (out->size() > limit)
    return Refuse(field + " is " + std::to_string(out->size()) + " bytes in code page " +
                  page.Name() + "; the package header holds at most " + std::to_string(limit));
  return {};
}

Failure TextFile(const std::optional<std::string>& path, const CodePage& page, const std::string& option,
                 std::string* out) {
  if (!path) return {};
  std::string text, error;
  if (!ReadWholeFile(*path, &text, &error)) return Io(option + ": " + error);
  if (!ToCodePage(text, page, TextKind::Paragraphs, option + " (" + *path + ")", out, &error)) return Refuse(error);
  if (out->size() > kLargestPackage) return Refuse(option + " (" + *path + ") is larger than a package can be");
  return {};
}

void PrepareTexts(const BuildOptions& o, const CodePage& page, const BuildContext& context, Texts* t,
                  BuildProblems* problems) {
  problems->Add(TextField(o.title, page, TextKind::Line, "--title", kLongestHeaderText, &t->fields.title));
  problems->Add(TextField(o.info, page, TextKind::Paragraphs, "--info", kLongestHeaderText, &t->fields.info));
  problems->Add(TextFile(o.welcome_file, page, "--welcome", &t->fields.welcome));
  problems->Add(TextFile(o.licence_file, page, "--licence", &t->fields.licence));
  std::string error;
  if (o.extra_file && !ReadWholeFile(*o.extra_file, &t->fields.extra, &error)) problems->Add(Io("--extra: " + error));
  // Every package starts its extra data with the extension record; --extra
  // follows it.
  Bytes record = ExtensionRecord(o.engine);
  t->fields.extra.insert(t->fields.extra.begin(), record.begin(), record.end());
  t->fields.keep_open = o.keep_open ? 1 : 0;
  t->fields.needs_admin = o.needs_admin ? 1 : 0;

  if (o.password && o.password_file) {
    problems->Add(Usage("give --password or --password-file, not both"));
    return;
  }
  std::optional<std::string> password = o.password;
  if (o.password_file) {
    std::string text;
    if (!ReadWholeFile(*o.password_file, &text, &error)) {
      problems->Add(Io("--password-file: " + error));
      return;
    }
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    password = text;
  }
  if (password) {
    if (password->empty()) {
      problems->Add(Refuse("the password is empty; the installer accepts no empty password"));
    } else if (!ToCodePage(*password, page, TextKind::Line, "the password", &t->password, &error)) {
      problems->Add(Refuse(error));
    } else if (t->password.size() > kLongestPassword) {
      problems->Add(Refuse("the password is " + std::to_string(t->password.size()) +
                           " bytes; the installer's password field takes at most " +
                           std::to_string(kLongestPassword)));
    } else if (context.warn) {
      context.warn("ZipCrypto, the traditional ZIP encryption, is weak: it keeps out the casual reader, not a "
                   "determined attacker");
    }
  }
}

// Whether a stub image carries the manifest setting that makes UTF-8 its ANSI
// code page (the manifest is plain text among its resources).
bool HasUtf8Manifest(const std::string& image) {
  std::size_t at = image.find("activeCodePage");
  return at != std::string::npos && image.find("UTF-8", at) != std::string::npos;
}

// The stub's path: --stub, or the first default stub found; a failure names
// the places looked at.
Failure StubPath(const BuildOptions& o, const CodePage& page, const BuildContext& context, std::string* path) {
  if (o.stub) {
    *path = *o.stub;
    return {};
  }
  std::string name = StubFileName(o.needs_admin, page.utf8());
  auto candidates = StubCandidates(o.stub_arch, name, context.stub_dir_env, context.exe_dir, context.built_from);
  *path = FindStub(candidates);
  if (!path->empty()) return {};
  std::string list;
  for (const std::string& c : candidates) list += "\n  " + c;
  return Io("no installer stub " + name + " for " + o.stub_arch + " was found (build it with cmake --preset " +
            o.stub_arch + ", set PELLMOR_STUB_DIR, or give --stub FILE); looked at:" + list);
}

// Whether `image` is a PE program without resources of its own: an empty
// resource directory entry. Such a stub (the product's, cmake/stub_windows.cmake)
// takes them from its companion; a file that is no PE image at all (a stand-in)
// is left as it is.
bool LacksResources(const Bytes& image) {
  PeLayout layout;
  std::string error;
  return ParsePeLayout(image, false, &layout, &error) && PeGet32(image, layout.DirectoryOffset(kResourceDirectory)) == 0;
}

// The stub's companion (stub_locate.h), read into `image` and checked to hold
// resources: the package section will carry them.
Failure LoadCompanion(const std::string& stub_path, const std::string& companion, Bytes* image) {
  struct stat info;
  if (stat(companion.c_str(), &info) != 0 && errno == ENOENT)
    return Refuse("the stub " + stub_path + " has no resources of its own (dialogs, manifest, icon, version "
                  "information), and its companion " + companion + ", which holds them, is missing: keep the " +
                  companion.substr(companion.rfind('/') + 1) + " that its build made beside the stub");
  std::string bytes, error;
  if (!ReadWholeFile(companion, &bytes, &error)) return Io("the stub's companion: " + error);
  Bytes read(bytes.begin(), bytes.end());
  std::vector<Resource> resources;
  if (!ReadResources(read, &resources, &error) || resources.empty())
    return Refuse("the stub's companion " + companion + " holds no resources this packer can read" +
                  (error.empty() ? std::string() : ": " + error));
  *image = std::move(read);
  return {};
}

// Reads the stub and, when it has no resources of its own, its companion into
// `resources` (left empty otherwise).
Failure LoadStub(const BuildOptions& o, const CodePage& page, const BuildContext& context, Bytes* stub,
                 std::string* used, Bytes* resources, std::string* companion_used) {
  std::string path;
  Failure located = StubPath(o, page, context, &path);
  if (located.code) return located;
  std::string name = StubFileName(o.needs_admin, page.utf8());
  std::string bytes, error;
  if (!ReadWholeFile(path, &bytes, &error)) return Io("--stub: " + error);
  if (bytes.size() > kStubSize)
    return Refuse("the stub " + path + " is " + std::to_string(bytes.size()) + " bytes, more than " +
                  std::to_string(kStubSize) + ": the package header must stand at offset " +
                  std::to_string(kStubSize));
  Bytes image(bytes.begin(), bytes.end());
  Bytes companion_image;
  std::string companion;
  if (LacksResources(image)) {
    companion = CompanionPath(path);
    Failure f = LoadCompanion(path, companion, &companion_image);
    if (f.code) return f;
  }
  // The manifest is plain text among the resources, wherever they stand.
  std::string manifest_holder = companion.empty() ? bytes : std::string(companion_image.begin(), companion_image.end());
  if (bytes.compare(0, 2, "MZ") != 0 && context.warn)
    context.warn("the stub " + path + " does not begin with \"MZ\": the package will not run on Windows");
  else if (page.utf8() && !HasUtf8Manifest(manifest_holder) && context.warn)
    context.warn("the stub " + path + " has no manifest that makes UTF-8 its code page (activeCodePage): Windows "
                 "would show the package's UTF-8 names and texts garbled; use " + name);
  else if (!page.utf8() && HasUtf8Manifest(manifest_holder) && context.warn)
    context.warn("the stub " + path + " makes UTF-8 its code page, but the package's names and texts are in code "
                 "page " + page.Name() + ": Windows would show them garbled; build with --codepage utf-8");
  *stub = std::move(image);
  *used = path;
  *resources = std::move(companion_image);
  *companion_used = companion;
  return {};
}

struct Planned {
  SourceItem item;
  std::string stored;  // name in the code page
  std::optional<std::string> data;  // packed instead of the file (the INF converted to UTF-16)
};

void PlanEntries(const std::vector<SourceItem>& items, const CodePage& page, const BuildContext& context,
                 std::vector<Planned>* plan, BuildProblems* problems) {
  if (items.empty())
    problems->Add(Refuse("the source folder holds no file: the installer would have nothing to install"));
  std::vector<std::string> names;
  std::uint64_t total = 0;
  for (const SourceItem& item : items) {
    Planned p{item, "", std::nullopt};
    std::string error;
    if (!StoredEntryName(item.relative, page, &p.stored, &error)) {
      problems->Add(Refuse(error));
      continue;
    }
    std::string long_name = LongNameWarning(item.relative, p.stored, page.utf8());
    if (!long_name.empty() && context.warn) context.warn(long_name);
    if (item.size > 0xFFFFFFFFull)
      problems->Add(Refuse("the file " + item.host_path + " is 4 GiB or larger; an entry holds less"));
    total += item.size;
    names.push_back(item.relative);
    plan->push_back(std::move(p));
  }
  if (total > kLargestInput)
    problems->Add(Refuse("the files add up to " + std::to_string(total) +
                         " bytes, more than 4 GiB; a package must stay below 2 GiB"));
  std::vector<std::string> clashes;
  CheckNameClashes(names, &clashes);
  for (const std::string& clash : clashes) problems->Add(Refuse(clash));
}

Failure PrepareInf(const BuildOptions& o, const CodePage& page, const BuildContext& context,
                   const std::vector<Planned>& plan, std::string* inf) {
  std::vector<std::string> files;
  for (const Planned& p : plan)
    if (!p.item.directory) files.push_back(p.stored);
  std::string error;
  if (!o.inf) {
    if (!DefaultInfField(files, inf, &error)) return Refuse(error);
    return {};
  }
  // A bare name means the packed file of that name, in the working folder.
  std::optional<std::string> field = o.inf;
  if (IsBareInfName(*field)) {
    if (context.note) context.note("--inf \"" + *field + "\" taken as \"><" + *field + "\", the packed file");
    field = "><" + *field;
  }
  Failure f = TextField(field, page, TextKind::Line, "--inf", kLongestHeaderText, inf);
  if (f.code) return f;
  if (!CheckInfField(*inf, files, &error)) return Refuse(error);
  if (!InfFieldNamesInfFile(*inf) && context.warn)
    context.warn("--inf \"" + *field + "\" names no .inf file: the setup engine (InstallHinfSection) expects one");
  return {};
}

// The INF that the field names, judged as the setup engine will read it
// (inf_encoding.h); with --inf-utf16 its UTF-16 form takes the file's place.
Failure PrepareInfEncoding(const BuildOptions& o, const CodePage& page, const BuildContext& context,
                           const std::string& field, std::vector<Planned>* plan) {
  std::vector<std::string> files;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < plan->size(); ++i) {
    if ((*plan)[i].item.directory) continue;
    files.push_back((*plan)[i].stored);
    at.push_back(i);
  }
  int found = InfFieldFile(field, files);
  if (found < 0) return {};
  Planned& inf = (*plan)[at[static_cast<std::size_t>(found)]];
  std::string bytes, error;
  if (!ReadWholeFile(inf.item.host_path, &bytes, &error)) return Io(error);
  InfEncodingVerdict verdict = JudgeInfEncoding(inf.item.host_path, bytes, page, o.inf_utf16);
  if (context.warn)
    for (const std::string& w : verdict.warnings) context.warn(w);
  if (verdict.refusal.code) return verdict.refusal;
  if (verdict.converted) {
    inf.item.size = verdict.utf16.size();
    inf.data = std::move(verdict.utf16);
    if (context.note) context.note("--inf-utf16: " + inf.item.relative + " packed in UTF-16");
  }
  return {};
}

// With the 32-bit engine: one note when the package's INF copies into the
// Windows folders, writes HKLM or installs drivers, which on 64-bit Windows
// want the native engine. The INF is the packed file the field names.
void NoteEngine(const BuildOptions& o, const BuildContext& context, const std::vector<Planned>& plan,
                const std::string& inf_field) {
  if (o.engine != Engine::Bits32 || !context.note || inf_field.compare(0, 2, "><") != 0) return;
  auto key = [](std::string name) {
    for (char& c : name) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  std::string wanted = key(inf_field.substr(2, inf_field.find('|') - 2));
  for (const Planned& p : plan) {
    if (p.item.directory || key(p.stored) != wanted) continue;
    std::string bytes, error;
    if (!ReadWholeFile(p.item.host_path, &bytes, &error)) return;
    std::string note = NativeEngineNote(p.item.relative, ScanInfNativeNeeds(bytes));
    if (!note.empty()) context.note(note);
    return;
  }
}

// The resources the package section will carry: those of `holder` (the stub
// itself or its companion) with the package's own icon and version
// information. Checked now, against a package section with no texts, so that
// a stub that cannot take the section stops the build before anything is
// packed.
Failure PrepareFace(const BuildOptions& o, const Bytes& holder, const Bytes& stub, std::vector<Resource>* resources) {
  std::vector<IconImage> icon;
  if (o.icon) {
    std::string file, error;
    if (!ReadWholeFile(*o.icon, &file, &error)) return Io("--icon: " + error);
    if (!ReadIconFile(Bytes(file.begin(), file.end()), &icon, &error)) return Refuse("--icon " + *o.icon + ": " + error);
  }
  Bytes version;
  if (o.version_info.given())
    version = VersionResource(o.version_info, o.output.substr(o.output.rfind('/') + 1));
  std::string error;
  if (!FaceResources(holder, icon, version, resources, &error)) return Refuse(error);
  Bytes probe = stub;
  PackageFields none;
  if (!AddPackageSection(&probe, &none, *resources, &error)) return Refuse(error);
  return {};
}

// Writes the PE checksum of the whole package into its headers: the sum of
// every byte of the file, which only the written file has.
Failure WriteCheckSum(int fd, std::uint64_t size, const Bytes& stub, const std::string& path) {
  PeLayout layout;
  std::string error;
  if (!ParsePeLayout(stub, false, &layout, &error)) return {};  // no PE image: nothing to sum
  PeCheckSum sum(layout.CheckSumOffset());
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::uint64_t at = 0; at < size;) {
    ssize_t got = pread(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at)),
                        static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Io("cannot read " + path + ": " + (got < 0 ? std::strerror(errno) : "cut short"));
    sum.Add(buffer.data(), static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  std::uint32_t value = sum.Value();
  std::uint8_t field[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  if (pwrite(fd, field, sizeof field, static_cast<off_t>(layout.CheckSumOffset())) != sizeof field)
    return Io("cannot write " + path + ": " + std::strerror(errno));
  return {};
}

// "left out the version-control folders .git (1205 files, 22 MB); --include-vcs packs them".
std::string VersionControlNote(const ScanReport& report) {
  std::string list;
  for (std::size_t i = 0; i < report.vcs_folders.size() && i < 3; ++i)
    list += (i ? ", " : "") + report.vcs_folders[i];
  if (report.vcs_folders.size() > 3) list += " and " + std::to_string(report.vcs_folders.size() - 3) + " more";
  return std::string("left out the version-control folder") + (report.vcs_folders.size() == 1 ? " " : "s ") + list +
         " (" + std::to_string(report.vcs_files) + " files, " + HumanBytes(report.vcs_bytes) +
         "); --include-vcs packs them";
}

// The exclude patterns in the form the walk matches them; a pattern that
// names nothing is a usage problem.
std::vector<Pattern> ParsePatterns(const BuildOptions& o, BuildProblems* problems) {
  std::vector<Pattern> patterns;
  for (const ExcludePattern& e : o.exclude) {
    Pattern p;
    std::string error;
    if (!ParsePattern(e.text, &p, &error)) problems->Add(Usage(e.origin + ": " + error));
    patterns.push_back(p);
  }
  return patterns;
}

// The entries as the archive writer takes them, in the plan's order.
std::vector<StreamEntry> StreamEntries(const std::vector<Planned>& plan, const BuildContext& context) {
  std::vector<StreamEntry> entries;
  entries.reserve(plan.size());
  for (const Planned& p : plan) {
    StreamEntry e;
    e.name = p.stored;
    e.host_path = p.item.host_path;
    e.shown = p.item.relative;
    e.directory = p.item.directory;
    // In UTC either way: the package does not depend on the builder's time zone.
    DosTime dos = ToDosTime(context.source_date_epoch ? *context.source_date_epoch : p.item.mtime);
    e.dos_time = dos.time;
    e.dos_date = dos.date;
    e.size_hint = p.item.size;
    e.data = p.data;
    entries.push_back(std::move(e));
  }
  return entries;
}

// The files the build reads that options name, for the check that the output
// is none of them: package.ini, the texts, the extra data, the password file,
// the icon, the stub (given or found), its companion and the signing files.
std::vector<NamedInput> NamedInputs(const BuildOptions& o, const std::string& stub) {
  std::vector<NamedInput> inputs;
  for (const std::string& ini : o.config_files) inputs.push_back({"--config", ini});
  auto add = [&](const char* role, const std::optional<std::string>& path) {
    if (path) inputs.push_back({role, *path});
  };
  add("--welcome", o.welcome_file);
  add("--licence", o.licence_file);
  add("--extra", o.extra_file);
  add("--password-file", o.password_file);
  add("--icon", o.icon);
  if (!stub.empty()) {
    inputs.push_back({o.stub ? "--stub" : "the stub", stub});
    inputs.push_back({"the stub's companion", CompanionPath(stub)});
  }
  add("--sign-cert", o.signing.cert);
  add("--sign-key", o.signing.key);
  add("--sign-pkcs12", o.signing.pkcs12);
  add("--sign-password-file", o.signing.password_file);
  return inputs;
}

// The folders made on the way to the output, removed again (when still
// empty) unless the build succeeds: a failed build leaves nothing behind.
// An interruption removes them too (interrupted_build.h): once a folder on the
// way is made, every deeper one is made by this build, so the deepest and the
// shallowest name them all.
class MadeFolders {
 public:
  ~MadeFolders() {
    ForgetMadeFolders();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
  }
  void Make(const std::string& output) {
    InterruptionHeld held;
    for (std::size_t slash = output.find('/', 1); slash != std::string::npos; slash = output.find('/', slash + 1)) {
      std::string folder = output.substr(0, slash);
      if (mkdir(folder.c_str(), 0777) == 0) made_.push_back(folder);
    }
    if (!made_.empty()) WatchMadeFolders(made_.back(), made_.front().size());
  }
  void Keep() {
    ForgetMadeFolders();
    made_.clear();
  }

 private:
  std::vector<std::string> made_;
};

// Closes the written package, signs it when asked, puts it through the
// installer's checks, and only then gives it the output's name.
Failure FinishAndVerify(TempFile* temp, const BuildOptions& o, const BuildContext& context,
                        const std::string& password, const SigningPlan& signing) {
  if (!temp->Finish()) return WriteFailed(temp->path());
  bool sign = o.signing.requested();
  if (sign) {
    Failure f = SignFile(signing, temp->path());
    if (f.code) return f;
  }
  // A signed package is always put through the installer's integrity check,
  // which must find the archive's end where the certificate table begins.
  if (o.verify || sign) {
    ReadRequest request;
    request.mode = o.verify ? ReadMode::Test : ReadMode::List;
    request.package_path = temp->path();
    request.password = password;
    request.show_progress = context.show_progress;
    std::string ignored;
    CodePage::Open(o.codepage, &request.page, &ignored);  // opened once already: it cannot fail
    ReadResult result;
    ReadPackage(request, &result);
    const char* what = sign ? "the signed package" : "the package";
    if (!o.verify && !result.header.size_check_passed)
      return {kExitDamaged, std::string(what) + " fails the installer's integrity check, so it was not written" +
                                (result.problems.empty() ? "" : ": " + result.problems[0])};
    if (o.verify && !result.problems.empty())
      return {kExitDamaged, std::string(what) + " fails the installer's checks, so it was not written: " +
                                result.problems[0]};
  }
  if (!temp->RenameTo(o.output))
    return Io("cannot rename " + temp->path() + " to " + o.output + ": " + std::strerror(errno));
  return {};
}

}  // namespace

bool IsFlagOption(const std::string& key) {
  return key == "keep-open" || key == "needs-admin" || key == "verify" || key == "include-vcs" || key == "inf-utf16";
}

const std::vector<std::string>& BuildOptionKeys() {
  static const std::vector<std::string> keys = {
      "source", "output", "title", "inf", "inf-utf16", "welcome", "licence", "info", "keep-open", "needs-admin",
      "password",
      "password-file", "level", "stub", "stub-arch", "extra", "codepage", "icon", "version-info", "exclude",
      "include-vcs", "symlinks", "verify", "engine"};
  static const std::vector<std::string> all = [] {
    std::vector<std::string> joined = keys;
    joined.insert(joined.end(), SigningOptionKeys().begin(), SigningOptionKeys().end());
    return joined;
  }();
  return all;
}

bool SetBuildOption(BuildOptions* o, const std::string& key_in, const std::string& value, const std::string& base_dir,
                    std::string* error) {
  std::string key = key_in == "license" ? "licence" : key_in;
  auto path = [&] { return JoinPath(base_dir, value); };
  auto flag = [&](bool* out) {
    if (ParseBool(value, out)) return true;
    *error = key + ": \"" + value + "\" is not yes or no";
    return false;
  };
  if (key == "source") o->source = path();
  else if (key == "output") o->output = path();
  else if (key == "title") o->title = value;
  else if (key == "inf") o->inf = value;
  else if (key == "info") o->info = value;
  else if (key == "welcome") o->welcome_file = path();
  else if (key == "licence") o->licence_file = path();
  else if (key == "extra") o->extra_file = path();
  else if (key == "password") o->password = value;
  else if (key == "password-file") o->password_file = path();
  else if (key == "stub") o->stub = path();
  else if (key == "codepage") o->codepage = value;
  else if (key == "exclude") o->exclude.push_back({value, "--exclude"});
  else if (key == "icon") o->icon = path();
  else if (key == "version-info") return SetVersionField(&o->version_info, value, error);
  else if (key == "keep-open") return flag(&o->keep_open);
  else if (key == "needs-admin") return flag(&o->needs_admin);
  else if (key == "verify") return flag(&o->verify);
  else if (key == "include-vcs") return flag(&o->include_vcs);
  else if (key == "inf-utf16") return flag(&o->inf_utf16);
  else if (key == "symlinks") {
    if (!ParseLinkPolicy(value, &o->symlinks)) {
      *error = "symlinks: \"" + value + "\" is none of follow, skip, refuse";
      return false;
    }
  }
  else if (IsSigningOptionKey(key)) SetSigningOption(&o->signing, key, value, base_dir);
  else if (key == "engine") {
    if (!ParseEngine(value, &o->engine)) {
      *error = "engine: \"" + value + "\" is neither native nor 32bit";
      return false;
    }
  }
  else if (key == "stub-arch") {
    if (value != "win32" && value != "win64") {
      *error = "stub-arch: \"" + value + "\" is neither win32 nor win64";
      return false;
    }
    o->stub_arch = value;
  } else if (key == "level") {
    bool digits = !value.empty() && value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos;
    int level = digits ? std::stoi(value) : -1;
    if (level < 0 || level > 12) {
      *error = "level: \"" + value + "\" is not a number from 0 (store) to 12";
      return false;
    }
    o->level = level;
  } else {
    *error = "unknown option \"" + key + "\"" + DidYouMeanKey(key, BuildOptionKeys());
    return false;
  }
  return true;
}

Failure LoadBuildConfig(const std::string& ini_path, BuildOptions* options,
                        const std::map<std::string, std::string>& defines, std::set<std::string>* used) {
  options->config_files.push_back(ini_path);
  std::string text, error;
  if (!ReadWholeFile(ini_path, &text, &error)) return Io("--config: " + error);
  std::vector<IniSetting> settings;
  if (!ParseIni(text, ini_path, &settings, &error, {"exclude", "version-info"})) return Usage(error);
  std::size_t slash = ini_path.rfind('/');
  std::string base = slash == std::string::npos ? "." : ini_path.substr(0, slash == 0 ? 1 : slash);
  for (IniSetting s : settings) {
    std::string where = ini_path + ":" + std::to_string(s.line);
    if (!ExpandDefines(s.value, defines, used, &s.value, &error) || !ExpandDefines(s.raw, defines, used, &s.raw, &error))
      return Usage(where + ": " + error);
    if (s.key == "exclude") {  // several patterns on a line, a quoted one keeps its blanks
      std::vector<std::string> words;
      if (!SplitWords(s.raw, &words, &error)) return Usage(where + ": exclude: " + error);
      for (const std::string& word : words) options->exclude.push_back({word, where + ": exclude"});
      continue;
    }
    if (!SetBuildOption(options, s.key, s.value, base, &error)) return Usage(where + ": " + error);
  }
  return {};
}

bool ParseSourceDateEpoch(const std::string& text, std::int64_t* seconds) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *seconds = std::stoll(text);
  return true;
}

Failure Build(const BuildOptions& o, const BuildContext& context, BuildReport* report_out) {
  BuildReport unused;
  BuildReport& summary = report_out ? *report_out : unused;
  if (o.source.empty()) return Usage("build: no source folder (give SOURCE_DIR or \"source\" in the config)");
  if (o.output.empty()) return Usage("build: no output file (give -o FILE or \"output\" in the config)");
  // The output is checked before any input is read: a rename onto a device,
  // a link or an input would destroy it.
  Failure output_kind = CheckOutputKind(o.output);
  if (output_kind.code) return output_kind;
  CodePage page;
  std::string error;
  if (!CodePage::Open(o.codepage, &page, &error)) return Usage(error);
  std::string stub_found;
  StubPath(o, page, context, &stub_found);  // not found: told below, with the places looked at
  Failure output_input = CheckOutputNotInput(o.output, NamedInputs(o, stub_found));
  if (output_input.code) return output_input;

  // Every check runs, whatever an earlier one found; the build stops before
  // compressing anything when any of them found a problem.
  BuildProblems problems;
  Texts texts;
  PrepareTexts(o, page, context, &texts, &problems);
  Bytes stub, companion;
  std::string stub_path;
  problems.Add(LoadStub(o, page, context, &stub, &stub_path, &companion, &summary.companion_path));
  SigningPlan signing;
  problems.Add(PrepareSigning(o.signing, &signing));
  summary.stub_path = stub_path;
  summary.stub = stub_path.substr(stub_path.rfind('/') + 1);
  // What the stub is built for, whatever --stub-arch asked.
  summary.stub_arch = ImageArchitecture(stub.data(), stub.size());
  if (summary.stub_arch.empty()) summary.stub_arch = "not a Windows program";
  summary.codepage = page.Name();
  // With its own icon or version information, or with a stub whose resources
  // stand in its companion, the package carries its resources in a package
  // section (package_section.h).
  const bool own_face = !stub.empty() && (o.icon || o.version_info.given() || !companion.empty());
  std::vector<Resource> face;
  if (own_face) problems.Add(PrepareFace(o, companion.empty() ? stub : companion, stub, &face));
  if (page.utf8() && context.note)
    context.note("code page UTF-8: the package runs on Windows 10 version 1903 (May 2019) and later, which honour "
                 "the stub's UTF-8 manifest; older Windows show its names and texts garbled");

  ScanOptions scan;
  scan.skip = {o.output};
  scan.exclude = ParsePatterns(o, &problems);
  scan.links = o.symlinks;
  scan.include_vcs = o.include_vcs;
  std::vector<SourceItem> items;
  ScanReport report;
  if (!ScanSource(o.source, scan, &items, &report)) {
    problems.Add(Io(report.errors.front()));
    return problems.Verdict();
  }
  for (const std::string& e : report.errors) problems.Add(Io(e));
  for (const std::string& r : report.refusals) problems.Add(Refuse(r));
  // The output's own name inside the source is left out; any other name of
  // the same file would be packed and replaced at once.
  for (const ScanReport::Skipped& s : report.skipped)
    if (!SameName(s.host, o.output))
      problems.Add(Usage("the output " + o.output + " is the packed file " + s.relative + " (" + s.host +
                         "), which the build reads; writing the package there would destroy it"));
  if (context.warn)
    for (const std::string& w : report.warnings) context.warn(w);
  if (context.note) {
    for (const std::string& n : report.notes) context.note(n);
    if (report.links_skipped)
      context.note(std::to_string(report.links_skipped) + " symbolic link" + (report.links_skipped == 1 ? "" : "s") +
                   " left out (--symlinks skip)");
    if (!report.vcs_folders.empty())
      context.note(VersionControlNote(report));
  }
  summary.vcs_left_out = report.vcs_folders;
  for (std::size_t i = 0; i < o.exclude.size(); ++i)
    if (report.pattern_hits[i] == 0 && context.warn)
      context.warn(o.exclude[i].origin + " \"" + o.exclude[i].text + "\" matched nothing");
  std::vector<Planned> plan;
  PlanEntries(items, page, context, &plan, &problems);
  if (!items.empty()) {
    Failure inf = PrepareInf(o, page, context, plan, &texts.fields.inf);
    problems.Add(inf);
    if (!inf.code) {
      NoteEngine(o, context, plan, texts.fields.inf);
      problems.Add(PrepareInfEncoding(o, page, context, texts.fields.inf, &plan));
    }
  }

  std::uint64_t texts_size = texts.fields.title.size() + texts.fields.inf.size() + texts.fields.info.size() +
                             texts.fields.welcome.size() + texts.fields.licence.size() + texts.fields.extra.size();
  if (kStubSize + 20 + texts_size > kLargestPackage)
    problems.Add(Refuse("the texts and extra data alone pass 2 GiB, the largest package the installer reads"));

  // Every entry is stored when deflating does not make it smaller, so the stored
  // size bounds the package: exact at level 0, an upper bound otherwise.
  std::uint64_t stored_size = kStubSize + 20 + texts_size + kEndRecordBytes;
  for (const Planned& p : plan)
    stored_size += kLocalHeaderBytes + kCentralHeaderBytes + 2 * p.stored.size() + p.item.size +
                   (texts.password.empty() || p.item.directory ? 0 : kEncryptionHeaderBytes);
  if (o.level == 0 && stored_size > kLargestPackage)
    problems.Add(Refuse("the package would be " + std::to_string(stored_size) +
                        " bytes; the installer reads packages of at most 2147483647 bytes (2 GiB)"));
  if (!problems.empty()) return problems.Verdict();

  if (own_face && !AddPackageSection(&stub, &texts.fields, face, &error)) return Refuse(error);
  Bytes head;
  if (!BuildPackageHead(stub, texts.fields, &head, &error)) return Refuse(error);
  struct stat info;
  // Missing folders on the way to the output are made (a package.ini may send
  // its package to a build folder that a fresh checkout lacks).
  WatchForInterruption();
  MadeFolders folders;
  folders.Make(o.output);
  TempFile temp(o.output);
  if (!temp.ok()) return Io("cannot create a file beside " + o.output + ": " + std::strerror(errno));
  if (!temp.Write(head)) return WriteFailed(temp.path());

  StreamSettings stream;
  stream.level = o.level;
  stream.password = texts.password;
  // Fresh encryption headers every build; without a password the package is
  // the same for the same inputs.
  stream.seed = texts.password.empty() ? 1 : std::random_device{}();
  stream.utf8_names = page.utf8();  // flag bit 11: ZIP readers show the names right
  stream.comment = ArchiveComment(page);  // the code page, for list, test and extract
  stream.align_for_signing = o.signing.requested();
  stream.limit = kLargestPackage;
  stream.threads = context.threads;
  stream.show_progress = context.show_progress;
  stream.file_name = temp.path();
  if (context.piece_size) stream.piece_size = context.piece_size;
  StreamResult streamed;
  // Offsets from the start of the file: ZIP readers see a clean archive.
  Failure f = WriteArchiveStream(temp.fd(), head.size(), StreamEntries(plan, context), stream, &streamed);
  if (f.code) return f;
  if (streamed.end > kLargestPackage)
    return Refuse("the package would be " + std::to_string(streamed.end) +
                  " bytes; the installer reads packages of at most 2147483647 bytes (2 GiB)");
  f = WriteCheckSum(temp.fd(), streamed.end, stub, temp.path());
  if (f.code) return f;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].item.directory) {
      ++summary.folders;
      continue;
    }
    const StreamedEntry& e = streamed.entries[i];
    ++summary.files;
    summary.bytes_in += e.size;
    summary.entries.push_back({plan[i].item.relative, e.deflated, e.packed, e.size});
  }

  Failure written = FinishAndVerify(&temp, o, context, texts.password, signing);
  if (written.code) return written;
  folders.Keep();
  // The package as written: a signed one with its certificate table.
  summary.package_size = stat(o.output.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : streamed.end;
  if (o.signing.requested()) summary.signature = "signed (Authenticode)";
  return {};
}

}  // namespace packer
