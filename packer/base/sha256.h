// SHA-256 (FIPS 180-4) of a file, for the deployment manifest's installer hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace packer {

class Sha256 {
 public:
  Sha256();
  void Update(const std::uint8_t* data, std::size_t size);
  // The digest as 64 upper-case hexadecimal digits; the object is spent after it.
  std::string HexDigest();

 private:
  void Block(const std::uint8_t* block);
  std::uint32_t state_[8];
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes hashed
};

// The digest of a whole file; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string* hex);

}  // namespace packer
