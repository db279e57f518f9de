#include "support/packages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/setup_state.h"
#include "platform/posix/standin.h"
#include "support/test_env.h"

namespace testenv {

packer::Bytes FakeStub() {
  packer::Bytes stub(packer::kStubSize, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  return stub;
}

packer::Bytes MakePackage(const packer::PackageFields& fields, const std::vector<packer::ArchiveEntry>& entries,
                          const std::string& comment) {
  packer::Bytes package;
  std::string error;
  // A build failure is thrown as std::runtime_error with the writer's message, so the test stops
  // instead of going on with an empty package.
  if (!packer::BuildPackage(FakeStub(), fields, packer::BuildArchive(entries, comment), &package, &error))
    throw std::runtime_error(error);
  return package;
}

void OpenPackage(const std::string& windows_path, const packer::Bytes& bytes) {
  WriteHostFile(standin::HostPath(windows_path), bytes);
  core::g_Setup.PackageFile = CreateFileA(windows_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string BuiltStubPath(const std::string& arch, const std::string& name) {
  return std::string(PELLMOR_SOURCE_DIR) + "/build/" + arch + "/" + name;
}

packer::Bytes ReadBuiltStub(const std::string& arch, const std::string& name) {
  std::ifstream in(BuiltStubPath(arch, name), std::ios::binary);
  // A missing build leaves the stream failed, so the iterator range is empty and so are the
  // returned bytes.
  return packer::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

packer::VersionInfo FullVersionInfo() {
  packer::VersionInfo v;
  std::string error;
  for (const char* field : {"product=Example Product With A Name Of Some Length",
                            "company=Example Company Limited, Somewhere", "version=12.34.56.78",
                            "description=Setup of the Example Product, with a longer description",
                            "copyright=\xc2\xa9 2025 Example Company Limited. All rights reserved."})
    EXPECT_TRUE(packer::SetVersionField(&v, field, &error)) << error;
  return v;
}

}  // namespace testenv
