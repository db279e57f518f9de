// The package extension record that pellmor-pack writes at the start of every
// package's extra data (layout: src/core/package_format.h, docs/package-format.md).
#pragma once

#include <cstdint>
#include <string>

#include "packer/zip/package_writer.h"

namespace packer {

// The setup engine a package asks for under WoW64: the 32-bit one (as every
// package before the record), or the system's native one (flag bit 0).
enum class Engine { Bits32, Native };

// "native" or "32bit" into `engine`; false for anything else.
bool ParseEngine(const std::string& text, Engine* engine);

// The 16-byte record, version 1, with the flags that `engine` calls for.
Bytes ExtensionRecord(Engine engine);

}  // namespace packer
