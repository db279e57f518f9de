// The package's own face: icon files, version information, and the resources
// that take the stub's own icon and version information in their place (the
// package section that carries them: package_section_test.cpp). The stub of the
// Windows build is used when it is built (CI builds it before the host tests).
#include "packer/pe/package_face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "packer/pe/icon_file.h"
#include "packer/pe/pe_resources.h"
#include "packer/pe/version_info.h"
#include "support/packages.h"

namespace packer {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian writers: Put16 keeps the low 16 bits, low byte first, and Put32 writes the low
// half, then the high half, so 40 becomes 28 00 00 00.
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
  // Seeded with the size, so each size gives the same noise on every run. The header is the
  // 40-byte DIB one, with a height of twice the size, because an icon DIB counts the colour rows
  // plus the AND mask rows. It has one plane, 32 bits per pixel, and six zero fields.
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
      // r is the pixel centre's distance from the image centre in radii. Alpha is 255 inside 0.9,
      // then falls linearly to 0 at 1, so r = 0.95 gives 127.
      double r = std::hypot(x - size / 2.0 + 0.5, y - size / 2.0 + 0.5) / (size / 2.0);
      std::uint8_t alpha = r < 0.9 ? 255 : r > 1 ? 0 : static_cast<std::uint8_t>(255 * (1 - r) / 0.1);
      if (noise) {
        for (int k = 0; k < 3; ++k) b.push_back(static_cast<std::uint8_t>(random()));
        // Noise alpha is ORed with 1, so it is never 0; no noisy pixel is clear, and the mask
        // stays all zero.
        alpha = static_cast<std::uint8_t>(random() | 1);
      } else {
        b.insert(b.end(), {static_cast<std::uint8_t>(128 + 127 * std::sin(x * 0.3)),
                           static_cast<std::uint8_t>(255 * y / size), static_cast<std::uint8_t>(255 * x / size)});
      }
      b.push_back(alpha);
      clear.push_back(alpha == 0);
    }
  // One mask bit per pixel, leftmost in the high bit, with rows padded to 4 bytes: 16 pixels take
  // 4 bytes, and 48 take 8.
  std::size_t mask_stride = (size + 31) / 32 * 4;
  for (unsigned y = 0; y < size; ++y) {
    Bytes row(mask_stride, 0);
    for (unsigned x = 0; x < size; ++x)
      if (clear[y * size + x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// Writes a 6-byte header (reserved 0, type 1, count), then one 16-byte entry per image, then the
// images, so the first offset is 6 + 16 × count (22 for one image). Width and height take size %
// 256, so 256 is stored as 0.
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
  // EXPECT_TRUE lets the test go on after a parse failure and return whatever images holds.
  EXPECT_TRUE(ReadIconFile(IconFile(sizes, noise), &images, &error)) << error;
  return images;
}

// Only numbered types count; a named type is never part of the face.
bool IsFace(const Resource& r) {
  return !r.type.named &&
         (r.type.id == kResourceIcon || r.type.id == kResourceGroupIcon || r.type.id == kResourceVersion);
}

// The face takes the place of the default icon and version information of the
// stub's companion (the resource-only pellmor-stub.rsrc): every image as given
// (bitmaps of 256x256 and noise that no compressor shrinks included), one
// group naming them in order, the version resource; the dialogs and the
// manifest stay as they were.
TEST(PackageFaceTest, EveryImageIsKeptAsGivenBesideTheStubsOtherResources) {
  Bytes stub = testenv::ReadBuiltStub("win32", "pellmor-stub.rsrc");
  // The face is taken from the stub's resource-only companion, so the test skips when that file is
  // not built.
  if (stub.empty()) GTEST_SKIP() << "build/win32/pellmor-stub.rsrc is not built";
  std::vector<Resource> before, after;
  std::string error;
  ASSERT_TRUE(ReadResources(stub, &before, &error)) << error;
  const std::vector<IconImage> icon = Icon({16, 32, 48, 64, 256}, true);
  const Bytes version = VersionResource(testenv::FullVersionInfo(), "Setup.exe");
  ASSERT_TRUE(FaceResources(stub, icon, version, &after, &error)) << error;
  std::vector<const Resource*> images, groups, versions, others;
  for (const Resource& r : after) {
    if (r.type.named || !IsFace(r)) others.push_back(&r);
    else if (r.type.id == kResourceIcon) images.push_back(&r);
    else if (r.type.id == kResourceGroupIcon) groups.push_back(&r);
    else versions.push_back(&r);
  }
  ASSERT_EQ(images.size(), icon.size());
  for (std::size_t i = 0; i < icon.size(); ++i) {
    // Images are numbered from 1 in the given order, and their bytes stay as read, noise included.
    EXPECT_EQ(images[i]->name.id, i + 1);
    EXPECT_TRUE(images[i]->data == icon[i].data) << "image " << i + 1;
  }
  ASSERT_EQ(groups.size(), 1u);
  // The single group must equal the group data that GroupIconData builds for these images from id
  // 1.
  EXPECT_EQ(groups[0]->data, GroupIconData(icon, 1));
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0]->data, version);
  std::size_t kept = 0;
  // Walks before and others together, so the non-face resources must come out in their original
  // order with unchanged data and names.
  for (const Resource& r : before)
    if (r.type.named || !IsFace(r)) {
      ASSERT_LT(kept, others.size());
      EXPECT_EQ(others[kept]->data, r.data) << "resource " << kept;
      EXPECT_EQ(others[kept]->name.name, r.name.name) << "resource " << kept;
      ++kept;
    }
  EXPECT_EQ(kept, others.size());

  // Without an icon the default one stays; without version information, the
  // default version.
  std::vector<Resource> version_only;
  // An empty icon with a version given must leave the stub's own icon images, counted by numbered
  // type, at the same number.
  ASSERT_TRUE(FaceResources(stub, {}, version, &version_only, &error)) << error;
  std::size_t stub_images = 0, images_left = 0;
  for (const Resource& r : before) stub_images += !r.type.named && r.type.id == kResourceIcon;
  for (const Resource& r : version_only) images_left += !r.type.named && r.type.id == kResourceIcon;
  EXPECT_GT(stub_images, 0u) << "the companion has no default icon";
  EXPECT_EQ(images_left, stub_images);
  std::vector<Resource> defaults;
  ASSERT_TRUE(FaceResources(stub, {}, {}, &defaults, &error)) << error;
  std::size_t default_versions = 0;
  for (const Resource& r : defaults) default_versions += !r.type.named && r.type.id == kResourceVersion;
  EXPECT_EQ(default_versions, 1u) << "the companion has no default version information";

  // Starts with MZ but is only seven bytes long, so it holds no PE layout to change.
  Bytes fake = {'M', 'Z', ' ', 's', 't', 'u', 'b'};
  EXPECT_FALSE(FaceResources(fake, icon, version, &after, &error));
  EXPECT_NE(error.find("no Windows program this packer can change"), std::string::npos) << error;
}

TEST(IconFileTest, RefusesWhatIsNoIcon) {
  // Each variant damages one field of a one-image 16x16 file. Byte 2 is the type, and 2 is a
  // cursor. Twelve bytes end inside the entry that starts at 6. A count of 0 means no image. Byte
  // 6 is the entry's width. Byte 18 is the low byte of the offset: 0xF0 makes it 240, and 240 +
  // 1128 image bytes passes the file's 1150.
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

TEST(VersionInfoTest, FieldsAreCheckedAndReadBack) {
  // 70000 is refused though it is a single number, so the check also bounds each part's size.
  // "prodcut" gets a suggestion of the nearest known key.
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
  // The product holds a character above U+FFFF (four UTF-8 bytes), so the version resource must
  // carry it as a surrogate pair and read it back unchanged.
  ASSERT_TRUE(SetVersionField(&v, "product=\xe6\x96\x87\xe6\x9b\xb8 \xf0\x9f\x93\xa6", &error)) << error;  // beyond the BMP
  ASSERT_TRUE(SetVersionField(&v, "version=3.1", &error)) << error;
  std::vector<std::pair<std::string, std::string>> strings;
  std::string version;
  ASSERT_TRUE(ReadVersionResource(VersionResource(v, "Setup.exe"), &strings, &version));
  // The fixed version pads "3.1" to four parts. FileVersion and ProductVersion keep "3.1" as
  // given, and OriginalFilename comes from VersionResource's second argument.
  EXPECT_EQ(version, "3.1.0.0");
  EXPECT_EQ(strings, (std::vector<std::pair<std::string, std::string>>{{"FileVersion", "3.1"},
                                                                      {"OriginalFilename", "Setup.exe"},
                                                                      {"ProductName", "\xe6\x96\x87\xe6\x9b\xb8 \xf0\x9f\x93\xa6"},
                                                                      {"ProductVersion", "3.1"}}));
}

}  // namespace
}  // namespace packer
