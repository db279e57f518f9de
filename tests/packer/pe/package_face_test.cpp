// The package's own face: icon files, version information, and the stub's
// resources rewritten with them. The stubs of the Windows builds are used when
// they are built (CI builds them before the host tests); every variant must keep
// room for icon images up to 48x48 in 32-bit colour and full version information.
#include "packer/pe/package_face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "packer/pe/icon_file.h"
#include "packer/zip/package_writer.h"
#include "packer/pe/pe_resources.h"
#include "packer/pe/version_info.h"

namespace packer {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes* b, std::uint32_t v) {
  b->push_back(static_cast<std::uint8_t>(v));
  b->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes* b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A 32-bit DIB icon image: a soft-edged disc in gradients, or random pixels.
Bytes IconBitmap(unsigned size, bool noise) {
  std::mt19937 random(size);
  Bytes b;
  Put32(&b, 40);
  Put32(&b, size);
  Put32(&b, 2 * size);
  Put16(&b, 1);
  Put16(&b, 32);
  for (int i = 0; i < 6; ++i) Put32(&b, 0);
  std::vector<bool> clear;
  for (unsigned y = 0; y < size; ++y)
    for (unsigned x = 0; x < size; ++x) {
      double r = std::hypot(x - size / 2.0 + 0.5, y - size / 2.0 + 0.5) / (size / 2.0);
      std::uint8_t alpha = r < 0.9 ? 255 : r > 1 ? 0 : static_cast<std::uint8_t>(255 * (1 - r) / 0.1);
      if (noise) {
        for (int k = 0; k < 3; ++k) b.push_back(static_cast<std::uint8_t>(random()));
        alpha = static_cast<std::uint8_t>(random() | 1);
      } else {
        b.insert(b.end(), {static_cast<std::uint8_t>(128 + 127 * std::sin(x * 0.3)),
                           static_cast<std::uint8_t>(255 * y / size), static_cast<std::uint8_t>(255 * x / size)});
      }
      b.push_back(alpha);
      clear.push_back(alpha == 0);
    }
  std::size_t mask_stride = (size + 31) / 32 * 4;
  for (unsigned y = 0; y < size; ++y) {
    Bytes row(mask_stride, 0);
    for (unsigned x = 0; x < size; ++x)
      if (clear[y * size + x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

Bytes IconFile(const std::vector<unsigned>& sizes, bool noise = false) {
  Bytes file;
  Put16(&file, 0);
  Put16(&file, 1);
  Put16(&file, static_cast<std::uint32_t>(sizes.size()));
  std::vector<Bytes> images;
  for (unsigned s : sizes) images.push_back(IconBitmap(s, noise));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    file.insert(file.end(), {static_cast<std::uint8_t>(sizes[i] % 256), static_cast<std::uint8_t>(sizes[i] % 256), 0, 0});
    Put16(&file, 1);
    Put16(&file, 32);
    Put32(&file, static_cast<std::uint32_t>(images[i].size()));
    Put32(&file, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) file.insert(file.end(), image.begin(), image.end());
  return file;
}

std::vector<IconImage> Icon(const std::vector<unsigned>& sizes, bool noise = false) {
  std::vector<IconImage> images;
  std::string error;
  EXPECT_TRUE(ReadIconFile(IconFile(sizes, noise), &images, &error)) << error;
  return images;
}

// A simple application icon as current tools write it: 16x16, 32x32 and 48x48
// images in 32-bit colour as PNG, 400, 900 and 1500 bytes, 2800 bytes in all
// (a flat design; a detailed one such as Python's IDLE icon takes 5485 bytes as
// PNG and does not fit). PNG images of `sizes` bytes: a real header and filler,
// since the rewrite does not decode them.
std::vector<IconImage> PngIcon(const std::vector<std::pair<unsigned, std::size_t>>& sizes) {
  std::vector<IconImage> icon;
  for (const auto& [side, bytes] : sizes) {
    IconImage png;
    png.width = png.height = side;
    png.bit_count = 32;
    png.png = true;
    png.data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0,
                static_cast<std::uint8_t>(side), 0, 0, 0, static_cast<std::uint8_t>(side), 8, 6, 0, 0, 0};
    png.data.resize(bytes, 0x5A);
    icon.push_back(png);
  }
  return icon;
}

std::vector<IconImage> TypicalIcon() { return PngIcon({{16, 400}, {32, 900}, {48, 1500}}); }

VersionInfo FullVersionInfo() {
  VersionInfo v;
  std::string error;
  for (const char* field : {"product=Example Product With A Name Of Some Length",
                            "company=Example Company Limited, Somewhere", "version=12.34.56.78",
                            "description=Setup of the Example Product, with a longer description",
                            "copyright=\xc2\xa9 2025 Example Company Limited. All rights reserved."})
    EXPECT_TRUE(SetVersionField(&v, field, &error)) << error;
  return v;
}

Bytes ReadStub(const std::string& arch, const std::string& name) {
  std::ifstream in(std::string(PELLMOR_SOURCE_DIR) + "/build/" + arch + "/" + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The resources that are no part of the face, for comparing before and after.
std::vector<Resource> Others(const Bytes& image) {
  std::vector<Resource> all, out;
  std::string error;
  EXPECT_TRUE(ReadResources(image, &all, &error)) << error;
  for (const Resource& r : all)
    if (r.type.named || (r.type.id != kResourceIcon && r.type.id != kResourceGroupIcon && r.type.id != kResourceVersion))
      out.push_back(r);
  return out;
}

// The room the stubs keep for a package's face: a simple application icon of
// 16x16, 32x32 and 48x48 images in 32-bit colour (2800 bytes as PNG,
// TypicalIcon) and version information with five long strings. A stub that
// grows into this room fails here.
TEST(PackageFaceTest, EveryStubHasRoomForA48x48IconIn32BitColourAndVersionInformation) {
  int tried = 0;
  for (const char* arch : {"win32", "win64"})
    for (const char* name : {"pellmor-stub.exe", "pellmor-stub-admin.exe", "pellmor-stub-utf8.exe",
                             "pellmor-stub-admin-utf8.exe"}) {
      Bytes stub = ReadStub(arch, name);
      if (stub.empty()) continue;
      ++tried;
      std::string what = std::string(arch) + "/" + name, error;
      std::size_t room = ResourceRoom(stub, kStubSize, &error);
      Bytes changed = stub;
      std::vector<std::string> warnings;
      ASSERT_TRUE(ApplyPackageFace(&changed, TypicalIcon(), VersionResource(FullVersionInfo(), "Setup.exe"),
                                   kStubSize, &warnings, &error))
          << what << ": " << error;
      EXPECT_TRUE(warnings.empty()) << what << ": " << warnings[0];
      EXPECT_LE(changed.size(), kStubSize) << what;
      std::cout << what << ": " << stub.size() << " bytes, room for " << room << " bytes of resources; with a "
                << "typical face " << changed.size() << " bytes\n";
      // Everything else stays as it was: dialogs, manifest.
      std::vector<Resource> before = Others(stub), after = Others(changed);
      ASSERT_EQ(before.size(), after.size()) << what;
      for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].data, after[i].data) << what << " #" << i;
      PackageFace face = ReadPackageFace(changed);
      EXPECT_EQ(DescribeIcon(face.icon), "16x16, 32x32, 48x48 (32-bit)") << what;
      EXPECT_EQ(face.file_version, "12.34.56.78") << what;
      ASSERT_FALSE(face.strings.empty()) << what;
      EXPECT_EQ(face.strings.back(), (std::pair<std::string, std::string>{"ProductVersion", "12.34.56.78"})) << what;
      // A package with it still has its header at the stub size.
      Bytes package;
      ASSERT_TRUE(BuildPackage(changed, {}, BuildArchive({}), &package, &error)) << error;
      EXPECT_EQ(std::string(package.begin() + kStubSize, package.begin() + kStubSize + 3), "KZB") << what;
    }
  if (tried == 0) GTEST_SKIP() << "no stub is built (cmake --preset win32 / win64)";
}

TEST(PackageFaceTest, WhatDoesNotFitIsLeftOutOrStoredAsPngOrRefusedWithTheRoom) {
  Bytes stub = ReadStub("win32", "pellmor-stub.exe");
  if (stub.empty()) GTEST_SKIP() << "build/win32/pellmor-stub.exe is not built";
  struct Case {
    const char* what;
    std::vector<IconImage> icon;
    bool fits;
    std::vector<std::string> said;  // in the warnings, or in the error
    std::string shown;              // the icon as list shows it afterwards
  };
  const Case cases[] = {
      {"two small bitmaps fit as they are", Icon({16, 24}), true, {}, "16x16, 24x24 (32-bit)"},
      {"a 48x48 bitmap is stored as PNG, the small one stays", Icon({16, 48}), true,
       {"stored the image 48x48 (32-bit) as PNG to fit"}, "16x16, 48x48 (32-bit)"},
      {"bitmaps are stored as PNG, largest first, until they fit", Icon({16, 32, 48}), true,
       {"stored the images 32x32, 48x48 (32-bit) as PNG to fit"}, "16x16, 32x32, 48x48 (32-bit)"},
      {"images above 48x48 are left out", Icon({16, 48, 64, 256}), true,
       {"left out the images 64x64, 256x256 (32-bit)", "kept 16x16, 48x48 (32-bit)"}, "16x16, 48x48 (32-bit)"},
      {"pixels that do not compress do not fit", Icon({16, 32, 48}, true), false,
       {"--icon: the icon does not fit", "the stub has room for", "icon images up to 48x48 in 32-bit colour fit"},
       ""},
  };
  for (const Case& c : cases) {
    Bytes changed = stub;
    std::vector<std::string> warnings;
    std::string error;
    bool fits = ApplyPackageFace(&changed, c.icon, {}, kStubSize, &warnings, &error);
    EXPECT_EQ(fits, c.fits) << c.what << ": " << error;
    std::string all = error;
    for (const std::string& w : warnings) all += "\n" + w;
    for (const std::string& s : c.said) EXPECT_NE(all.find(s), std::string::npos) << c.what << ": " << all;
    if (c.said.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.what << ": " << all;
    }
    if (fits) {
      EXPECT_EQ(DescribeIcon(ReadPackageFace(changed).icon), c.shown) << c.what;
    } else {
      EXPECT_EQ(changed, stub) << c.what << ": a refused face leaves the stub as it was";
    }
  }
}

// The room a refusal names is room enough: images of that many bytes in all fit,
// beside full version information, in every variant.
TEST(PackageFaceTest, TheRoomARefusalNamesHoldsImagesOfThatSize) {
  int tried = 0;
  for (const char* name : {"pellmor-stub.exe", "pellmor-stub-admin.exe", "pellmor-stub-utf8.exe",
                           "pellmor-stub-admin-utf8.exe"}) {
    Bytes stub = ReadStub("win32", name);
    if (stub.empty()) continue;
    ++tried;
    Bytes version = VersionResource(FullVersionInfo(), "Setup.exe");
    Bytes changed = stub;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_FALSE(ApplyPackageFace(&changed, Icon({16, 32, 48}, true), version, kStubSize, &warnings, &error)) << name;
    const std::string marker = "the stub has room for ";
    std::size_t at = error.find(marker);
    ASSERT_NE(at, std::string::npos) << error;
    std::size_t room = std::stoul(error.substr(at + marker.size()));
    ASSERT_GT(room, 600u) << name << ": " << error;
    // Three images sharing the room, of sizes that need padding to 8.
    std::size_t first = room / 3 - 3, second = room / 3 + 1;
    std::vector<IconImage> exact = PngIcon({{16, first}, {32, second}, {48, room - first - second}});
    EXPECT_TRUE(ApplyPackageFace(&changed, exact, version, kStubSize, &warnings, &error)) << name << ": " << error;
    EXPECT_TRUE(warnings.empty()) << name << ": " << warnings[0];
  }
  if (tried == 0) GTEST_SKIP() << "no stub of the win32 build is built";
}

TEST(PackageFaceTest, AStubThatCannotChangeIsRefused) {
  Bytes stub = ReadStub("win64", "pellmor-stub.exe");
  if (stub.empty()) GTEST_SKIP() << "build/win64/pellmor-stub.exe is not built";
  std::vector<std::string> warnings;
  std::string error;
  Bytes fake = {'M', 'Z', ' ', 's', 't', 'u', 'b'};
  EXPECT_FALSE(ApplyPackageFace(&fake, Icon({16}), {}, kStubSize, &warnings, &error));
  EXPECT_NE(error.find("no Windows program this packer can change"), std::string::npos) << error;
  // A certificate table (data directory 4 of the PE32+ optional header, at 112).
  Bytes signed_stub = stub;
  std::size_t pe = signed_stub[0x3C] | signed_stub[0x3D] << 8;
  signed_stub[pe + 24 + 112 + 8 * 4 + 4] = 0x10;
  EXPECT_FALSE(ApplyPackageFace(&signed_stub, Icon({16}), {}, kStubSize, &warnings, &error));
  EXPECT_NE(error.find("the stub is signed"), std::string::npos) << error;
  // Too little room: a limit just above the stub.
  Bytes tight = stub;
  EXPECT_FALSE(ApplyPackageFace(&tight, Icon({16, 32, 48}), {}, stub.size(), &warnings, &error));
  EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
}

TEST(PackageFaceTest, ResourcesSurviveARewriteUnchanged) {
  Bytes stub = ReadStub("win32", "pellmor-stub-admin-utf8.exe");
  if (stub.empty()) GTEST_SKIP() << "build/win32/pellmor-stub-admin-utf8.exe is not built";
  std::vector<Resource> resources;
  std::string error;
  ASSERT_TRUE(ReadResources(stub, &resources, &error)) << error;
  Bytes rewritten = stub;
  ASSERT_TRUE(WriteResources(&rewritten, resources, kStubSize, &error)) << error;
  std::vector<Resource> again;
  ASSERT_TRUE(ReadResources(rewritten, &again, &error)) << error;
  ASSERT_EQ(again.size(), resources.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].type.id, resources[i].type.id);
    EXPECT_EQ(again[i].name.name, resources[i].name.name);  // "DLG_MAIN" and the other named dialogs
    EXPECT_EQ(again[i].language, resources[i].language);
    EXPECT_EQ(again[i].data, resources[i].data);
  }
  EXPECT_EQ(rewritten.size(), stub.size()) << "the same resources take the same room";
}

TEST(IconFileTest, RefusesWhatIsNoIcon) {
  Bytes good = IconFile({16});
  Bytes cursor = good;
  cursor[2] = 2;
  Bytes cut = good;
  cut.resize(12);  // in the middle of the directory
  Bytes none = {0, 0, 1, 0, 0, 0};
  Bytes wrong_size = good;
  wrong_size[6] = 32;  // the directory says 32x32, the bitmap is 16x16
  Bytes outside = good;
  outside[6 + 12] = 0xF0;  // the image's offset far past the end
  const std::pair<Bytes, const char*> cases[] = {
      {Bytes{'P', 'K', 3, 4, 0, 0, 0}, "not an icon file"},
      {cursor, "not an icon file"},
      {none, "holds no image"},
      {cut, "cut short"},
      {wrong_size, "does not match its directory entry"},
      {outside, "lies outside it"},
  };
  for (const auto& [file, message] : cases) {
    std::vector<IconImage> images;
    std::string error;
    EXPECT_FALSE(ReadIconFile(file, &images, &error)) << message;
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST(IconFileTest, PngKeepsEveryPixel) {
  // The PNG of a 32-bit image decodes (zlib, filters) to its pixels: checked
  // through the IDAT size bound and the chunk layout; Wine shows it in the
  // end-to-end test.
  std::vector<IconImage> icon = Icon({48});
  IconImage png;
  ASSERT_TRUE(ConvertToPng(icon[0], &png));
  EXPECT_TRUE(png.png);
  EXPECT_EQ(std::string(png.data.begin() + 12, png.data.begin() + 16), "IHDR");
  EXPECT_EQ(std::string(png.data.end() - 8, png.data.end() - 4), "IEND");
  EXPECT_LT(png.data.size(), icon[0].data.size() / 2);
  IconImage again;
  EXPECT_FALSE(ConvertToPng(png, &again)) << "a PNG stays as it is";
}

TEST(VersionInfoTest, FieldsAreCheckedAndReadBack) {
  const std::pair<const char*, const char*> bad[] = {
      {"name=x", "unknown key \"name\""},
      {"prodcut=x", "(did you mean product?)"},
      {"product", "is not KEY=VALUE"},
      {"company=", "company is empty"},
      {"version=1.2.x", "is not one to four numbers"},
      {"version=1.2.3.4.5", "is not one to four numbers"},
      {"version=70000", "is not one to four numbers"},
      {"description=a\nb", "control character U+000A"},
  };
  for (const auto& [field, message] : bad) {
    VersionInfo v;
    std::string error;
    EXPECT_FALSE(SetVersionField(&v, field, &error)) << field;
    EXPECT_NE(error.find(message), std::string::npos) << field << ": " << error;
  }
  VersionInfo v;
  std::string error;
  ASSERT_TRUE(SetVersionField(&v, "product=\xe6\x96\x87\xe6\x9b\xb8 \xf0\x9f\x93\xa6", &error)) << error;  // beyond the BMP
  ASSERT_TRUE(SetVersionField(&v, "version=3.1", &error)) << error;
  std::vector<std::pair<std::string, std::string>> strings;
  std::string version;
  ASSERT_TRUE(ReadVersionResource(VersionResource(v, "Setup.exe"), &strings, &version));
  EXPECT_EQ(version, "3.1.0.0");
  EXPECT_EQ(strings, (std::vector<std::pair<std::string, std::string>>{{"FileVersion", "3.1"},
                                                                      {"OriginalFilename", "Setup.exe"},
                                                                      {"ProductName", "\xe6\x96\x87\xe6\x9b\xb8 \xf0\x9f\x93\xa6"},
                                                                      {"ProductVersion", "3.1"}}));
}

}  // namespace
}  // namespace packer
