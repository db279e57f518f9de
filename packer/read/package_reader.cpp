// The installer's reading code run over the POSIX stand-in. The package is
// opened through a drive letter that stands for the host's root folder
// (P:\home\me\Setup.exe is /home/me/Setup.exe); extraction writes through a
// second letter that stands for the target folder, so that the installer's
// own path routines (PathDirectory, MakeDirectories, PathExists) make the
// folders. Decoding goes through the installer's decoders into OutFile: the
// target file, or the null device when only testing.
//
// Format notes: the walk is the installer's: local headers in file order from
// ArchiveBase, each next one behind the previous entry's compressed size, data
// descriptors passed over; it ends at the first position that begins no entry.
// The central directory is read only afterwards, to tell whether the walk saw
// every entry that the directory lists.
#include "packer/read/package_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "archive/entry_name.h"
#include "archive/local_header.h"
#include "core/path_utils.h"
#include "core/zip_format.h"
#include "crypt/zip_crypto.h"
#include "core/crc32.h"
#include "decode/inflate.h"
#include "decode/stored_copy.h"
#include "packer/zip/dos_time.h"
#include "packer/read/entry_rules.h"
#include "packer/read/entry_verdicts.h"
#include "packer/base/exit_codes.h"
#include "packer/zip/zip_directory.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "platform/win32.h"
#include "core/package_format.h"
#include "core/pe_format.h"
#include "startup/certificate_table.h"
#include "startup/package_header.h"
#include "startup/package_size.h"
#include "core/setup_state.h"
#include "core/messages.h"

namespace packer {
namespace {

using core::g_Setup;

constexpr char kPackageDrive = 'P';  // stands for the host's root folder
constexpr char kTargetDrive = 'X';   // stands for the extraction folder
// Lines told for each kind of failing entry before the rest are only counted.
constexpr std::size_t kEntryLinesPerKind = 10;

// The installer's state for one package: the buffers the entry point allocates,
// the CRC table, and an administrator token so that a package that demands
// one is read like any other. Everything is released on the way out.
class Session {
 public:
  Session() {
    Release();
    g_Setup.InfName = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
    g_Setup.Title = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
    g_Setup.InfName[0] = g_Setup.Title[0] = '\0';
    g_Setup.CrcTable = static_cast<u32*>(platform::Alloc(core::kCrcTableEntries * sizeof(u32)));
    core::BuildCrcTable();
    g_Setup.PackageFile = INVALID_HANDLE_VALUE;
    g_Setup.LocalSignature = core::kLocalSignaturePlusOne - 1;
    standin::SetDriveRoot(kPackageDrive, "");
    standin::SetTokenGroups({{{5, 32, 544}, 0}});
  }
  ~Session() {
    if (g_Setup.PackageFile != INVALID_HANDLE_VALUE && g_Setup.PackageFile != nullptr)
      CloseHandle(g_Setup.PackageFile);
    Release();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  static void Release() { core::ReleaseSetupState(); }
};

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// Host path -> the same path on the drive that stands for the host's root.
std::string OnDrive(char drive, const std::string& host_absolute) {
  std::string out(1, drive);
  out += ':';
  for (char c : host_absolute) out.push_back(c == '/' ? '\\' : c);
  return out;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string Hex32(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08x", v);
  return buffer;
}

// The header, texts and integrity check, by the installer's ReadPackageHeader.
// The check ends the program when it fails: the stand-in's ExitProcess throws,
// and the fields read so far stay in g_Setup.
void ReadHeader(HeaderView* header) {
  DWORD high = 0;
  DWORD low = GetFileSize(g_Setup.PackageFile, &high);
  header->file_size = (static_cast<std::uint64_t>(high) << 32) | low;
  u8 lengths[2] = {};  // title and INF field lengths, bytes 4 and 5 of the fixed header
  core::SeekPackage(core::kStubSize + 4, core::kSeekFromStart);
  DWORD got = 0;
  ReadFile(g_Setup.PackageFile, lengths, sizeof lengths, &got, nullptr);
  u32 title_length = lengths[0];
  u32 inf_length = lengths[1];
  bool ended = false;
  try {
    startup::ReadPackageHeader();
  } catch (const standin::ProcessExit&) {
    ended = true;
    g_Setup.PackageFile = INVALID_HANDLE_VALUE;  // closed by the check before it ended the program
  }
  header->has_header = g_Setup.InfoText != nullptr || ended || g_Setup.SizeCheckPassed;
  if (!header->has_header) return;
  header->keep_open = g_Setup.KeepOpen;
  header->needs_admin = g_Setup.NeedsAdmin;
  header->title = g_Setup.Title;
  header->inf = g_Setup.InfName;
  header->welcome_len = g_Setup.WelcomeLen;
  header->licence_len = g_Setup.LicenceLen;
  header->extra_len = g_Setup.ExtraLen;
  header->texts_read = g_Setup.InfoText != nullptr;
  if (header->texts_read) {
    header->info.assign(g_Setup.InfoText, g_Setup.InfoLen);
    if (g_Setup.WelcomeLen > 0 && g_Setup.WelcomeText != core::kDefaultWelcomeText)
      header->welcome.assign(g_Setup.WelcomeText, static_cast<std::size_t>(g_Setup.WelcomeLen));
    if (g_Setup.LicenceText) header->licence.assign(g_Setup.LicenceText, static_cast<std::size_t>(g_Setup.LicenceLen));
  }
  header->size_check_passed = !ended && g_Setup.SizeCheckPassed;
  // The stored lengths, not those of the texts as read: a title with a NUL in
  // it shows shorter than it is stored.
  header->archive_base = static_cast<std::int64_t>(core::kTextsStart) + title_length + inf_length +
                         g_Setup.InfoLen + static_cast<std::int64_t>(g_Setup.WelcomeLen) + g_Setup.LicenceLen +
                         g_Setup.ExtraLen;
}

EntryView ViewOfHeader(std::uint32_t offset, const std::string& name, const std::string& path) {
  const u8* h = g_Setup.LocalHeader;
  EntryView e;
  e.offset = offset;
  e.name = name;
  e.path = path;
  e.flags = ReadLe16(h + core::kLhFlags);
  e.method = ReadLe16(h + core::kLhMethod);
  e.dos_time = ReadLe16(h + core::kLhTime);
  e.dos_date = ReadLe16(h + core::kLhDate);
  e.crc = ReadLe32(h + core::kLhCrc);
  e.compressed = ReadLe32(h + core::kLhCompressedSize);
  e.uncompressed = ReadLe32(h + core::kLhUncompressedSize);
  e.name_length = ReadLe16(h + core::kLhNameLength);
  e.extra_length = ReadLe16(h + core::kLhExtraLength);
  return e;
}

// The certificate table that the PE headers name (by the installer's own
// reader of them), and the signer's subject from its bytes.
void ReadSignature(const std::string& host_path, ReadResult* result) {
  SignatureView& view = result->signature;
  view.pe_headers = startup::ReadCertificateDirectory(&view.offset, &view.size);
  view.present = view.pe_headers && (view.offset != 0 || view.size != 0);
  constexpr std::uint32_t kLargestTableRead = 1 << 20;  // signatures are a few KiB; a larger table is not parsed
  if (!view.present || view.size > kLargestTableRead ||
      static_cast<std::uint64_t>(view.offset) + view.size > result->header.file_size)
    return;
  std::ifstream in(host_path, std::ios::binary);
  std::vector<std::uint8_t> table(view.size);
  in.seekg(static_cast<std::streamoff>(view.offset));
  if (in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size())))
    view.subject = SignerSubject(table);
}

// Where the archive must end: the end of the file, or where a certificate
// table that the integrity check accepts begins (behind at most the zero bytes
// that align it).
void ArchiveEndOf(const ReadResult& result, std::int64_t archive_base, std::uint64_t* end, std::size_t* padding) {
  const SignatureView& signature = result.signature;
  *end = result.header.file_size;
  *padding = 0;
  if (signature.present && TablePlacementProblem(signature, archive_base, *end).empty()) {
    *end = signature.offset;
    if (signature.offset % core::kCertificateAlignment == 0) *padding = core::kCertificateAlignment - 1;
  }
}

struct Walker {
  const ReadRequest& request;
  ReadResult* result;
  std::string target_root;  // Extract: the absolute host folder
  HANDLE sink = INVALID_HANDLE_VALUE;  // Test: the null device
  int not_checked = 0;  // encrypted entries met without a password
  std::set<std::string> plain_folders;  // Extract: folders below the target known to be no links

  // Refuses a path below the extraction folder that passes a symbolic link, or
  // ends in one: the folder may be one the user already had, and a link there
  // must not carry a file out of it.
  bool PassesLink(const std::string& relative) {
    std::size_t pos = 0;
    while (pos < relative.size()) {
      std::size_t slash = relative.find('/', pos);
      bool last = slash == std::string::npos;
      std::string prefix = relative.substr(0, last ? relative.size() : slash);
      if (last || !plain_folders.count(prefix)) {
        struct stat info;
        if (lstat((target_root + "/" + prefix).c_str(), &info) == 0) {
          if (S_ISLNK(info.st_mode)) return true;
          if (!last && S_ISDIR(info.st_mode)) plain_folders.insert(prefix);
        }
      }
      if (last) break;
      pos = slash + 1;
    }
    return false;
  }

  // Records a problem; the status is the gravest met so far (damage, then a
  // file that could not be written, then a missing or wrong password).
  void Problem(const std::string& line, int status) {
    result->problems.push_back(line);
    auto rank = [](int code) {
      return code == kExitDamaged ? 3 : code == kExitIo ? 2 : code == kExitPassword ? 1 : 0;
    };
    if (rank(status) > rank(result->status)) result->status = status;
  }

  // What a decoder status means, for the report.
  static const char* DecoderFault(int status) {
    switch (status) {
      case decode::kInflateInvalidCode: return "an invalid code, or a literal/length code that is incomplete";
      case decode::kInflateOverSubscribed: return "a Huffman code with more codes than its lengths allow";
      case decode::kInflateNoMemory: return "no memory for the decoder's tables";
      case decode::kInflateOverrun: return "the stream runs on past the entry's data";
      default:
        return "a reserved block type, a stored block's length against its complement, code lengths past "
               "their count, a missing code, or a distance reaching before the first byte";
    }
  }

  // Decodes the entry standing at its first data byte into `out` and judges it
  // as the installer does: a decoder fault, another size than the header's, or
  // another CRC each fail the entry. `detail` says what was found.
  EntryStatus Decode(const EntryView& e, HANDLE out, std::string* detail) {
    g_Setup.OutFile = out;
    g_Setup.RunningCrc = core::kCrcStart;
    g_Setup.WrittenSize = 0;
    g_Setup.CompressedLeft = static_cast<i32>(e.compressed - (e.encrypted() ? core::kEncryptionHeaderSize : 0));
    g_Setup.Inflate.WriteFailed = false;
    int status = decode::kInflateOk;
    if (e.method == core::kMethodStored) decode::CopyStoredEntry();
    else status = decode::InflateEntry();
    if (g_Setup.Inflate.WriteFailed) return EntryStatus::WriteFailed;
    if (status != decode::kInflateOk) {
      *detail = DecoderFault(status);
      return EntryStatus::DecodeError;
    }
    if (g_Setup.WrittenSize != e.uncompressed) {
      *detail = std::to_string(g_Setup.WrittenSize) + " bytes";
      return EntryStatus::SizeDiffers;
    }
    return (g_Setup.RunningCrc ^ core::kCrcStart) == e.crc ? EntryStatus::Ok : EntryStatus::BadData;
  }

  // The encryption header check; true when the entry may be decoded.
  EntryStatus CheckPassword(const EntryView& e) {
    u8 block[2 * core::kEncryptionHeaderSize] = {};
    DWORD got = 0;
    ReadFile(g_Setup.PackageFile, block, core::kEncryptionHeaderSize, &got, nullptr);
    std::memcpy(block + core::kEncryptionHeaderSize, block, core::kEncryptionHeaderSize);
    if (request.password.empty()) return EntryStatus::NoPassword;
    u32 time_date = static_cast<u32>(e.dos_time) | (static_cast<u32>(e.dos_date) << 16);
    return zipcrypt::CheckEncryptionHeader(block, core::kEncryptionHeaderSize, e.flags, e.crc, time_date,
                                           request.password.c_str())
               ? EntryStatus::Ok
               : EntryStatus::WrongPassword;
  }

  EntryStatus Extract(const EntryView& e, std::string* message) {
    std::string relative = EntryNameToUtf8(request.page, e.path, e.flags);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    if (PassesLink(relative)) {
      *message = "the path passes a symbolic link below " + target_root + "; nothing written";
      return EntryStatus::LinkInPath;
    }
    std::string windows = OnDrive(kTargetDrive, "/" + relative);
    if (e.directory()) {
      core::MakeDirectories(windows.c_str(), nullptr);
      struct stat info;
      if (stat((target_root + "/" + relative).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *message = "cannot create the folder " + target_root + "/" + relative;
        return EntryStatus::CannotCreate;
      }
      return EntryStatus::Ok;
    }
    char folder[core::kPathSize];
    core::PathDirectory(windows.c_str(), folder, sizeof folder);
    core::MakeDirectories(folder, nullptr);
    std::string host = target_root + "/" + relative;
    HANDLE out = CreateFileA(windows.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      *message = "cannot create " + host;
      return EntryStatus::CannotCreate;
    }
    EntryStatus status = Decode(e, out, message);
    CloseHandle(out);
    if (status != EntryStatus::Ok) {
      unlink(host.c_str());  // a damaged or short file is not left behind
      return status;
    }
    std::int64_t when = FromDosTime({e.dos_time, e.dos_date});
    if (when >= 0) {
      timespec times[2];
      times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
      times[0].tv_nsec = times[1].tv_nsec = 0;
      utimensat(AT_FDCWD, host.c_str(), times, 0);
    }
    return EntryStatus::Ok;
  }

  // The report line of an entry; `detail` is what the check found.
  std::string Describe(const EntryView& e, EntryStatus status, const std::string& detail) {
    std::string name = Quote(EntryNameToUtf8(request.page, e.name, e.flags));
    const std::string stops = std::string(" (the installer stops with \"") + core::kTextExtractError + "\")";
    switch (status) {
      case EntryStatus::Ok: return "";
      case EntryStatus::NoPassword: return name + " is encrypted; give --password or --password-file";
      case EntryStatus::WrongPassword: return name + ": wrong password";
      case EntryStatus::UnknownMethod:
        return name + ": compression method " + std::to_string(e.method) +
               " (the installer stops with \"" + core::kTextUnknownMethod + "\")";
      case EntryStatus::BadData:
        return name + ": the data are damaged: the CRC-32 does not match " + Hex32(e.crc) + stops;
      case EntryStatus::DecodeError: return name + ": the Deflate data are damaged: " + detail + stops;
      case EntryStatus::SizeDiffers:
        return name + ": the data are damaged: they come to " + detail + ", the header says " +
               std::to_string(e.uncompressed) + stops;
      case EntryStatus::WriteFailed: return name + ": a write failed (is the disk full?)";
      case EntryStatus::CannotCreate:
      case EntryStatus::LinkInPath: return detail.empty() ? name : name + ": " + detail;
    }
    return name;
  }

  void Entry(const EntryView& e) {
    EntryResult r;
    r.entry = e;
    // The working folder itself ("./") is passed over; a directory entry only
    // makes its folder: no password is asked for either.
    if (request.mode != ReadMode::List && !e.working_folder()) {
      if (e.encrypted() && !e.directory()) r.status = CheckPassword(e);
      if (r.status == EntryStatus::Ok && !e.directory()) {
        if (e.method != core::kMethodStored && e.method != core::kMethodDeflated)
          r.status = EntryStatus::UnknownMethod;
      }
      std::string detail;
      if (r.status == EntryStatus::Ok) {
        if (request.mode == ReadMode::Extract) r.status = Extract(e, &detail);
        else if (!e.directory()) r.status = Decode(e, sink, &detail);
      }
      r.message = Describe(e, r.status, detail);
      if (r.status == EntryStatus::NoPassword) ++not_checked;  // the problems are told after the walk
    }
    if (request.on_entry) request.on_entry(r);
    result->entries.push_back(std::move(r));
  }

  // The walk of the installer's ExtractArchive: header, name, confinement,
  // then the entry, then the next header behind its compressed size.
  void Walk(Progress* progress) {
    core::SeekPackage(static_cast<i32>(result->header.archive_base), core::kSeekFromStart);
    if (g_Setup.FilePos == -1) {
      result->walk_error = core::kTextReadingArchive;
      return;
    }
    u8 name_buffer[core::kNameBufferSize];
    while (archive::ReadNextLocalHeader()) {
      i32 entry_start = g_Setup.FilePos;
      const u8* header = g_Setup.LocalHeader;
      u16 name_length = ReadLe16(header + core::kLhNameLength);
      u16 extra_length = ReadLe16(header + core::kLhExtraLength);
      char name[core::kNameBufferSize];
      name[0] = '\0';
      bool fits = name_length <= sizeof name_buffer;
      if (fits) {
        DWORD got = 0;
        ReadFile(g_Setup.PackageFile, name_buffer, name_length, &got, nullptr);
        fits = core::BufferToString(name_buffer, name_length, name, sizeof name) >= 0;
      }
      u16 flags = ReadLe16(header + core::kLhFlags);
      std::string shown =
          fits ? Quote(EntryNameToUtf8(request.page, name, flags)) : "a name of " + std::to_string(name_length) + " bytes";
      std::string where = "the entry at offset " + std::to_string(entry_start) + " (" + shown + ")";
      // The installer's order: where the entry's data end, then its name.
      // 32-bit sums, as the installer forms them: a compressed size that carries
      // the next position past 4 GiB would send the walk back to an earlier header.
      u32 compressed = ReadLe32(header + core::kLhCompressedSize);
      u32 data_start = static_cast<u32>(entry_start) + core::kLocalHeaderSize + name_length + extra_length;
      u32 next_header = data_start + compressed;
      bool streamed = ((flags & core::kFlagDataDescriptor) && compressed == 0) ||
                      compressed == core::kZip64SizeMarker ||
                      ReadLe32(header + core::kLhUncompressedSize) == core::kZip64SizeMarker;
      if (next_header < data_start || streamed) {
        result->walk_error = core::kTextExtractError;
        result->walk_end = static_cast<std::uint32_t>(entry_start);
        Problem(where +
                    (streamed ? " leaves its sizes to a data descriptor or a Zip64 field (a streamed archive), so "
                                "nothing tells where its data end"
                              : " claims " + std::to_string(compressed) +
                                    " compressed bytes, past the 4 GiB the installer can address") +
                    ": the installer stops with \"" + core::kTextExtractError + "\" before writing any of it",
                kExitDamaged);
        return;
      }
      // "." components are dropped; "./" is the working folder itself.
      char path[core::kNameBufferSize];
      if (fits) {
        std::memcpy(path, name, sizeof path);
        archive::DropDotComponents(path);
      }
      if (!fits || (path[0] != '\0' && !archive::IsSafeEntryName(path)) || name[0] == '\0') {
        result->walk_error = core::kTextInvalidName;
        result->walk_end = static_cast<std::uint32_t>(entry_start);
        Problem(where + " has a name the installer refuses: it stops with \"" + core::kTextInvalidName + "\"",
                kExitDamaged);
        return;
      }
      EntryView e = ViewOfHeader(static_cast<std::uint32_t>(entry_start), name, path);
      core::SeekPackage(static_cast<i32>(data_start), core::kSeekFromStart);
      Entry(e);
      if (progress) progress->Update(next_header, result->header.file_size, EntryNameToUtf8(request.page, name, flags));
      core::SeekPackage(static_cast<i32>(next_header), core::kSeekFromStart);
    }
    // Where a well-formed walk ends: the central directory, the end record of an
    // archive without entries, or the package's trailer marker.
    const u8* stop = g_Setup.LocalHeader;
    u32 signature = ReadLe32(stop);
    result->walk_reached_end = signature == core::kCentralSignature || signature == core::kEndRecordSignature ||
                               (stop[0] == 'Q' && stop[1] == 'W' && stop[2] == 'J');
    result->walk_end = static_cast<std::uint32_t>(g_Setup.FilePos);
  }
};

}  // namespace

bool ReadPackage(const ReadRequest& request, ReadResult* result) {
  *result = ReadResult{};
  std::string host = AbsolutePath(request.package_path);
  if (host.find('\\') != std::string::npos) {
    result->problems.push_back("cannot read a package whose path holds a '\\': " + request.package_path);
    result->status = kExitIo;
    return false;
  }
  int probe = open(host.c_str(), O_RDONLY);
  if (probe < 0) {
    result->problems.push_back("cannot open " + request.package_path + ": " + std::strerror(errno));
    result->status = kExitIo;
    return false;
  }
  close(probe);

  Session session;
  g_Setup.PackageFile = CreateFileA(OnDrive(kPackageDrive, host).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_Setup.PackageFile == INVALID_HANDLE_VALUE) {
    result->problems.push_back("cannot open " + request.package_path);
    result->status = kExitIo;
    return false;
  }
  Walker walker{request, result, "", INVALID_HANDLE_VALUE, 0, {}};
  ReadHeader(&result->header);
  HeaderView& header = result->header;
  if (!header.has_header) {
    walker.Problem("no package header (\"KZB\" at offset " + std::to_string(core::kStubSize) +
                       "): not a Pellmor package",
                   kExitDamaged);
    return true;
  }
  if (g_Setup.PackageFile == INVALID_HANDLE_VALUE) {
    // The check closed the file before ending the program; reopen it to show what it holds.
    g_Setup.PackageFile = CreateFileA(OnDrive(kPackageDrive, host).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (g_Setup.PackageFile != INVALID_HANDLE_VALUE) ReadSignature(host, result);
  if (!header.texts_read || !header.size_check_passed) {
    std::string why;
    if (result->signature.present) {
      why = TablePlacementProblem(result->signature, header.archive_base, header.file_size);
      if (why.empty() && header.texts_read)
        why = "the archive's end record does not end where the certificate table begins (offset " +
              std::to_string(result->signature.offset) + "), or more than the zero bytes that align the table "
              "lie between them";
    }
    walker.Problem("the integrity check fails: the installer shows \"" + std::string(core::kTextBadSize) +
                       "\" and stops" + (why.empty() ? "" : "; " + why),
                   kExitDamaged);
  }
  if (!header.texts_read || g_Setup.PackageFile == INVALID_HANDLE_VALUE) return true;
  if (header.archive_base > INT32_MAX) {
    walker.Problem("the archive would begin beyond 2 GiB, where the installer cannot seek", kExitDamaged);
    return true;
  }

  if (request.mode == ReadMode::Extract) {
    walker.target_root = AbsolutePath(request.extract_dir);
    while (walker.target_root.size() > 1 && walker.target_root.back() == '/') walker.target_root.pop_back();
    for (std::size_t pos = 1; pos <= walker.target_root.size(); ++pos) {
      if (pos == walker.target_root.size() || walker.target_root[pos] == '/')
        mkdir(walker.target_root.substr(0, pos).c_str(), 0755);
    }
    struct stat info;
    if (stat(walker.target_root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      walker.Problem("cannot create the folder " + request.extract_dir, kExitIo);
      return true;
    }
    if (walker.target_root.find('\\') != std::string::npos) {
      walker.Problem("cannot extract into a folder whose path holds a '\\': " + request.extract_dir, kExitIo);
      return true;
    }
    standin::SetDriveRoot(kTargetDrive, walker.target_root);
  } else if (request.mode == ReadMode::Test) {
    walker.sink = CreateFileA(OnDrive(kPackageDrive, "/dev/null").c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (walker.sink == INVALID_HANDLE_VALUE) {
      walker.Problem("cannot open /dev/null", kExitIo);
      return true;
    }
  }

  {
    const char* verb = request.mode == ReadMode::Extract ? "extracting" : "testing";
    Progress progress(verb, request.show_progress && request.mode != ReadMode::List);
    walker.Walk(&progress);
  }
  if (walker.sink != INVALID_HANDLE_VALUE) CloseHandle(walker.sink);
  // The entries' problems, once the walk has seen them all: a wrong password
  // is told apart from damage, and thousands of failures take a few lines.
  AttributeWrongPassword(&result->entries, !request.password.empty());
  for (const ProblemLine& line : EntryProblemLines(result->entries, kEntryLinesPerKind))
    walker.Problem(line.text, line.status);
  std::uint64_t archive_end;
  std::size_t padding;
  ArchiveEndOf(*result, header.archive_base, &archive_end, &padding);
  if (ReadEndRecord(host, archive_end, padding, header.archive_base, &result->end_record)) {
    result->end_record_entries = result->end_record.entries;
    result->central_offset = result->end_record.directory_position;
  }

  if (result->walk_error == core::kTextReadingArchive)
    walker.Problem(std::string("the installer cannot reach the archive: \"") + core::kTextReadingArchive + "\"",
                   kExitDamaged);
  if (result->walk_error.empty()) {
    if (result->entries.empty())
      walker.Problem(std::string("the archive holds no entry the installer can find: it reports \"") +
                         core::kTextExtractError + "\"",
                     kExitDamaged);
    bool count_differs = result->end_record_entries >= 0 &&
                         static_cast<std::size_t>(result->end_record_entries) != result->entries.size();
    bool place_differs = result->central_offset >= 0 && result->central_offset != result->walk_end;
    if (!result->walk_reached_end)
      walker.Problem("the installer's walk over the local headers stops at offset " +
                         std::to_string(result->walk_end) + " after " + std::to_string(result->entries.size()) +
                         " entries, on bytes that begin neither an entry nor the archive's directory (sizes left "
                         "to data descriptors, or damage): it reports \"" + core::kTextExtractError + "\"",
                     kExitDamaged);
    else if (count_differs || place_differs)
      walker.Problem("the installer's walk finds " + std::to_string(result->entries.size()) +
                         " entries ending at offset " + std::to_string(result->walk_end) +
                         ", but the archive's directory lists " + std::to_string(result->end_record_entries) +
                         " entries at offset " + std::to_string(result->central_offset),
                     kExitDamaged);
  }
  if (request.mode == ReadMode::Test && result->walk_error.empty()) {
    std::vector<std::string> files;
    for (const EntryResult& r : result->entries)
      if (!r.entry.directory() && !r.entry.working_folder()) files.push_back(r.entry.path);
    std::string why;
    if (!CheckInfField(header.inf, files, &why))
      walker.Problem("the INF field " + Quote(request.page.ToUtf8(header.inf)) +
                         " names no file of the package: the setup engine would not find its INF file",
                     kExitDamaged);
  }
  if (walker.not_checked > 0)
    walker.Problem(std::to_string(walker.not_checked) + (walker.not_checked == 1 ? " entry is" : " entries are") +
                       " encrypted and " + (request.mode == ReadMode::Extract ? "not extracted" : "not checked") +
                       ": give --password or --password-file",
                   kExitPassword);
  return true;
}

}  // namespace packer
