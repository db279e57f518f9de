// The extension record: "PMXR", version 1, size 16, flags, reserved 0, all
// little-endian. The installer reads only the magic and the flags.
#include "packer/build/extension_record.h"

#include "core/package_format.h"

namespace packer {
namespace {

constexpr std::uint16_t kRecordVersion = 1;

void PutLe(Bytes* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

bool ParseEngine(const std::string& text, Engine* engine) {
  if (text == "native") *engine = Engine::Native;
  else if (text == "32bit") *engine = Engine::Bits32;
  else return false;
  return true;
}

Bytes ExtensionRecord(Engine engine) {
  Bytes record(core::kExtensionMagic, core::kExtensionMagic + core::kExtensionMagicSize);
  PutLe(&record, kRecordVersion, 2);
  PutLe(&record, core::kExtensionRecordSize, 2);
  PutLe(&record, engine == Engine::Native ? core::kFlagNativeEngine : 0, 4);
  PutLe(&record, 0, 4);  // reserved
  return record;
}

}  // namespace packer
