// Icon files (.ico) as a package's own icon: their images, the icon group
// directory that ties them together as resources, and the conversion of
// 32-bit bitmaps to PNG, which keeps a 48x48 image in 32-bit colour within the
// room the stub has.
//
// Format notes: an .ico file is ICONDIR (reserved 0, type 1, count), then one
// 16-byte ICONDIRENTRY per image (width, height, colour count, reserved,
// planes, bit count, bytes, offset; 0 for width or height means 256), then the
// images: each a DIB (BITMAPINFOHEADER of 40 bytes with twice the height, the
// palette for 8 bits or fewer, the colour rows bottom-up, then the 1-bit AND
// mask rows, each row padded to 4 bytes) or, since Windows Vista, a PNG file.
// As resources, each image is one RT_ICON and RT_GROUP_ICON holds GRPICONDIR
// with 14-byte entries, the offset replaced by the RT_ICON's number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

struct IconImage {
  unsigned width = 0;   // pixels (1 to 256)
  unsigned height = 0;
  std::uint8_t colours = 0;     // the directory's colour count (0 for 8 bits and more)
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 0;  // bits per pixel
  bool png = false;
  std::vector<std::uint8_t> data;  // the image as in the file: DIB or PNG
};

// Reads an .ico file; false with `error` for anything else (a cursor, a bitmap,
// a cut or inconsistent file, an image neither DIB nor PNG).
bool ReadIconFile(const std::vector<std::uint8_t>& file, std::vector<IconImage>* images, std::string* error);

// The same image as PNG: 32-bit DIBs (their alpha channel, or the AND mask
// when the alpha channel is empty) and 24-bit ones; false for other depths
// (they are small already) and for PNG images.
bool ConvertToPng(const IconImage& image, IconImage* png);

// RT_GROUP_ICON data for `images`, their RT_ICON numbers counting from `first_id`.
std::vector<std::uint8_t> GroupIconData(const std::vector<IconImage>& images, std::uint16_t first_id);

// The images a group names, for list: width, height and bit count each, from
// RT_GROUP_ICON data; false when the data are malformed.
bool ReadGroupIcon(const std::vector<std::uint8_t>& data, std::vector<IconImage>* images);

// "16x16, 32x32, 48x48 (32-bit)": the images for messages and list.
std::string DescribeIcon(const std::vector<IconImage>& images);

}  // namespace packer
