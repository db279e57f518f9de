// The traditional PKWARE encryption ("ZipCrypto") as the packer's writer
// applies it: three 32-bit keys set from the password, then each plain byte is
// XORed with a byte drawn from key 2 and fed back into the keys. The stored
// data of an entry are its 12-byte encryption header (11 random bytes and the
// check byte, the high byte of the entry's CRC-32) followed by the data, all
// run through one key stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace packer {

constexpr std::size_t kEncryptionHeaderSize = 12;

class ZipEncryptor {
 public:
  // Keys set from the password's bytes (code-page bytes as the installer's
  // password field delivers them).
  explicit ZipEncryptor(const std::string& password);
  // Encrypts `size` bytes in place, continuing the key stream.
  void Encrypt(std::uint8_t* data, std::size_t size);

 private:
  std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

}  // namespace packer
