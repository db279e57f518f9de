/*
 * Turns the per-entry results of a package walk into blame and report lines.
 * AttributeWrongPassword runs first, rewriting failed encrypted entries as WrongPassword when no
 * encrypted entry with data has decoded correctly. EntryProblemLines then sorts each status into a
 * kind through KindOf, caps the lines of each kind, appends summary counts, and tags every line
 * with the exit code StatusOf picks.
 */
#include "packer/read/entry_verdicts.h"

#include <map>

#include "packer/base/exit_codes.h"

namespace packer {
namespace {

// None covers Ok and NoPassword; missing passwords are reported by the caller, not here.
enum class Kind { None, Password, Damaged, Io };

Kind KindOf(EntryStatus status) {
  switch (status) {
    case EntryStatus::Ok:
    case EntryStatus::NoPassword: return Kind::None;
    case EntryStatus::WrongPassword: return Kind::Password;
    case EntryStatus::CannotCreate:
    case EntryStatus::WriteFailed:
    case EntryStatus::LinkInPath: return Kind::Io;
    case EntryStatus::UnknownMethod:
    case EntryStatus::BadData:
    case EntryStatus::DecodeError:
    case EntryStatus::SizeDiffers: return Kind::Damaged;
  }
  // Reached only for a value outside the enumerators, which is counted as damage.
  return Kind::Damaged;
}

int StatusOf(Kind kind) {
  // Anything not Password or Io maps to kExitDamaged, so callers drop Kind::None before asking.
  return kind == Kind::Password ? kExitPassword : kind == Kind::Io ? kExitIo : kExitDamaged;
}

// What data decrypted with a wrong key come to: a CRC that does not match, a
// Deflate stream the decoder refuses, or another size than the header's.
bool DecodedWrong(EntryStatus status) {
  return status == EntryStatus::BadData || status == EntryStatus::DecodeError || status == EntryStatus::SizeDiffers;
}

// The quoted name a message begins with ("\"a.txt\""); names hold no '"'.
std::string QuotedName(const std::string& message) {
  // The search starts at 1 to skip the opening quote: "\"a.txt\": bad" gives "\"a.txt\"". A
  // message without a leading quote, or without a closing one, comes back whole.
  std::size_t close = message.find('"', 1);
  return message.empty() || message[0] != '"' || close == std::string::npos ? message : message.substr(0, close + 1);
}

}  // namespace

void AttributeWrongPassword(std::vector<EntryResult>* entries, bool password_given) {
  if (!password_given) return;
  bool refused = false, proven = false;
  for (const EntryResult& r : *entries) {
    if (!r.entry.encrypted() || r.entry.directory()) continue;
    refused = refused || r.status == EntryStatus::WrongPassword;
    // An empty entry proves nothing: its CRC is 0 whatever the key.
    proven = proven || (r.status == EntryStatus::Ok && r.entry.uncompressed > 0);
  }
  // A single cleanly decoded encrypted entry clears the password. Without any WrongPassword,
  // nothing is re-attributed either.
  if (proven || !refused) return;
  for (EntryResult& r : *entries) {
    // Only decode failures are rewritten; I/O failures and unknown methods keep their status.
    if (!r.entry.encrypted() || r.entry.directory() || !DecodedWrong(r.status)) continue;
    r.status = EntryStatus::WrongPassword;
    r.message = QuotedName(r.message) + ": wrong password (its check byte matched by chance, its data do not)";
  }
}

std::vector<ProblemLine> EntryProblemLines(const std::vector<EntryResult>& entries, std::size_t per_kind) {
  std::vector<ProblemLine> lines;
  std::map<Kind, std::size_t> count;
  std::size_t encrypted = 0;
  for (const EntryResult& r : entries) {
    if (r.entry.encrypted() && !r.entry.directory()) ++encrypted;
    Kind kind = KindOf(r.status);
    if (kind == Kind::None) continue;
    // Counting goes on past per_kind so the summary can give the total: with per_kind 10 and 13
    // damaged entries, ten lines, then "... and 3 more entries damaged (13 in all)".
    if (++count[kind] <= per_kind) lines.push_back({r.message, StatusOf(kind)});
  }
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::Password, "refusing the password"}, {Kind::Damaged, "damaged"}, {Kind::Io, "not written"}};
  for (const auto& [kind, what] : kinds) {
    std::size_t n = count[kind];
    if (n > per_kind)
      lines.push_back({"... and " + std::to_string(n - per_kind) + " more entries " + what + " (" +
                           std::to_string(n) + " in all)",
                       StatusOf(kind)});
  }
  // The denominator counts encrypted files only, directories excluded, whatever their status.
  if (count[Kind::Password] > 0)
    lines.push_back({"the password is wrong: " + std::to_string(count[Kind::Password]) + " of " +
                         std::to_string(encrypted) + " encrypted entries refuse it (the installer asks for "
                         "it again)",
                     kExitPassword});
  return lines;
}

}  // namespace packer
