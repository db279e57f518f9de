#include "packer/zip/zip_encrypt.h"

#include "packer/zip/crc32.h"

namespace packer {

ZipEncryptor::ZipEncryptor(const std::string& password) {
  const std::uint32_t* table = Crc32Table();
  for (char c : password) {
    k0_ = table[(k0_ ^ static_cast<std::uint8_t>(c)) & 0xFF] ^ (k0_ >> 8);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = table[(k2_ ^ (k1_ >> 24)) & 0xFF] ^ (k2_ >> 8);
  }
}

// The keys live in registers for the whole buffer; each byte costs two table
// lookups and a multiplication, with no call and no allocation.
void ZipEncryptor::Encrypt(std::uint8_t* data, std::size_t size) {
  const std::uint32_t* table = Crc32Table();
  std::uint32_t k0 = k0_, k1 = k1_, k2 = k2_;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t plain = data[i];
    std::uint32_t t = (k2 & 0xFFFF) | 2;
    data[i] = static_cast<std::uint8_t>(plain ^ ((t * (t ^ 1)) >> 8));
    k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  k0_ = k0;
  k1_ = k1;
  k2_ = k2;
}

}  // namespace packer
