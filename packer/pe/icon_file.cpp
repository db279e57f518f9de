/*
 * Turns an .ico file into one IconImage per image, checking the directory and each DIB or PNG, and
 * turns 24- and 32-bit DIBs into PNG files, picking a filter for each row and deflating with
 * libdeflate. It builds RT_GROUP_ICON data from images, reads that data back, and names images in
 * text. The little-endian readers and writers serve the icon formats, and the big-endian writer
 * serves PNG fields.
 */
#include "packer/pe/icon_file.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace packer {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Little-endian; the caller must make sure that at+1 (at+3 for Get32) lies within b.
std::uint32_t Get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void Put16(Bytes* b, std::uint32_t v) {
  b->push_back(static_cast<std::uint8_t>(v));
  b->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes* b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Put32Big(Bytes* b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<std::uint8_t>(v >> shift));
}

bool IsPng(const Bytes& data) { return data.size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, data.begin()); }

// Row length in bytes, padded to a multiple of 4: width 48 at 24 bits gives (1152+31)/32*4 = 144,
// and at 1 bit gives (48+31)/32*4 = 8.
std::size_t Stride(unsigned width, unsigned bits) { return (width * bits + 31) / 32 * 4; }

// One PNG chunk: length, type, data, CRC of type and data.
void Chunk(Bytes* png, const char* type, const Bytes& data) {
  // The CRC covers the type and the data but not the length, so it starts after the length field.
  Put32Big(png, static_cast<std::uint32_t>(data.size()));
  std::size_t start = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  Put32Big(png, libdeflate_crc32(0, png->data() + start, png->size() - start));
}

// PNG filters of one row (RGBA, 4 bytes a pixel): the one whose output has the
// smallest sum of absolute values, the usual guess at what deflates best.
Bytes FilterRow(const Bytes& row, const Bytes& above) {
  // Picks whichever of a, b and c lies nearest a+b-c; ties go to a, then b.
  auto paeth = [](int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  Bytes best;
  // -1 marks that no filter has been tried yet; the strict < keeps the lower filter number when
  // costs tie.
  long best_cost = -1;
  for (int filter = 0; filter < 5; ++filter) {
    Bytes out{static_cast<std::uint8_t>(filter)};
    long cost = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // a, b and c are the same channel in the pixel to the left, above and above-left, or 0 where
      // there is none; for the first row the caller passes an all-zero row as above.
      int a = i >= 4 ? row[i - 4] : 0, b = above[i], c = i >= 4 ? above[i - 4] : 0;
      int predicted = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : paeth(a, b, c);
      std::uint8_t v = static_cast<std::uint8_t>(row[i] - predicted);
      out.push_back(v);
      // Reads each byte as a signed difference, so 255 costs 1, the same as 1.
      cost += v < 128 ? v : 256 - v;
    }
    if (best_cost < 0 || cost < best_cost) {
      best_cost = cost;
      best = std::move(out);
    }
  }
  return best;
}

}  // namespace

bool ReadIconFile(const Bytes& file, std::vector<IconImage>* images, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = why;
    return false;
  };
  if (file.size() < kIconDirSize || Get16(file, 0) != 0 || Get16(file, 2) != 1)
    return fail("not an icon file (.ico)");
  std::size_t count = Get16(file, 4);
  if (count == 0) return fail("the icon file holds no image");
  // count is at most 65535, so this sum cannot overflow.
  if (kIconDirSize + count * kIconEntrySize > file.size()) return fail("the icon file is cut short");
  images->clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t e = kIconDirSize + i * kIconEntrySize;
    IconImage image;
    // A directory value of 0 stands for 256.
    image.width = file[e] ? file[e] : 256;
    image.height = file[e + 1] ? file[e + 1] : 256;
    image.colours = file[e + 2];
    image.planes = static_cast<std::uint16_t>(Get16(file, e + 4));
    image.bit_count = static_cast<std::uint16_t>(Get16(file, e + 6));
    std::uint32_t size = Get32(file, e + 8), offset = Get32(file, e + 12);
    // The 64-bit sum keeps offset+size from wrapping past the file size.
    if (size == 0 || static_cast<std::uint64_t>(offset) + size > file.size())
      return fail("image " + std::to_string(i + 1) + " of the icon file lies outside it");
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    image.png = IsPng(image.data);
    if (image.png) {
      if (image.data.size() < 24) return fail("image " + std::to_string(i + 1) + " is a PNG cut short");
      // The PNG's IHDR width and height are big-endian at bytes 16 to 23, after the 8-byte
      // signature, the chunk length and the type. They replace the directory's values.
      image.width = static_cast<unsigned>(image.data[16] << 24 | image.data[17] << 16 | image.data[18] << 8 | image.data[19]);
      image.height = static_cast<unsigned>(image.data[20] << 24 | image.data[21] << 16 | image.data[22] << 8 | image.data[23]);
      if (image.bit_count == 0) image.bit_count = 32;
    } else {
      if (size < kInfoHeaderSize || Get32(image.data, 0) != kInfoHeaderSize)
        return fail("image " + std::to_string(i + 1) + " of the icon file is neither a bitmap nor a PNG");
      // The DIB header gives twice the height, because the colour rows and the AND mask rows are
      // counted together.
      unsigned width = Get32(image.data, 4), height = Get32(image.data, 8) / 2;
      unsigned bits = Get16(image.data, 14);
      if (width != image.width || height != image.height || width == 0 || width > 256 ||
          (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return fail("image " + std::to_string(i + 1) + " of the icon file does not match its directory entry");
      image.bit_count = static_cast<std::uint16_t>(bits);
      // Each palette entry takes 4 bytes. The count at offset 32 is used when nonzero, else
      // 1<<bits, so 4 bits gives 16 entries, or 64 bytes.
      std::size_t palette = bits <= 8 ? 4 * (Get32(image.data, 32) ? Get32(image.data, 32) : 1u << bits) : 0;
      // For 32x32 at 8 bits this is 40 + 1024 + (32+4)*32 = 2216 bytes.
      std::size_t needed = kInfoHeaderSize + palette + (Stride(width, bits) + Stride(width, 1)) * height;
      if (needed > size) return fail("image " + std::to_string(i + 1) + " of the icon file is cut short");
    }
    // PNG sizes, taken from IHDR, are first checked here.
    if (image.width > 256 || image.height > 256 || image.width == 0 || image.height == 0)
      return fail("image " + std::to_string(i + 1) + " of the icon file has an impossible size");
    images->push_back(std::move(image));
  }
  return true;
}

bool ConvertToPng(const IconImage& image, IconImage* png) {
  if (image.png || (image.bit_count != 32 && image.bit_count != 24)) return false;
  const Bytes& d = image.data;
  unsigned w = image.width, h = image.height, bits = image.bit_count;
  std::size_t stride = Stride(w, bits), mask_stride = Stride(w, 1);
  // At 24 and 32 bits there is no palette, so the colour rows begin right after the 40-byte
  // header, and the mask rows follow them.
  std::size_t colour = kInfoHeaderSize, mask = colour + stride * h;
  bool alpha_used = false;
  // If every alpha byte is zero, the alpha channel is treated as empty and the AND mask decides
  // transparency.
  if (bits == 32)
    for (unsigned y = 0; y < h && !alpha_used; ++y)
      for (unsigned x = 0; x < w; ++x)
        if (d[colour + y * stride + 4 * x + 3]) alpha_used = true;
  Bytes raw, above(4 * w, 0);
  for (unsigned y = 0; y < h; ++y) {  // PNG rows top-down, the DIB's bottom-up
    unsigned source = h - 1 - y;
    Bytes row;
    for (unsigned x = 0; x < w; ++x) {
      const std::uint8_t* p = &d[colour + source * stride + x * (bits / 8)];
      // A set mask bit means a transparent pixel; the high bit of each byte is the leftmost pixel.
      bool clear = (d[mask + source * mask_stride + x / 8] >> (7 - x % 8)) & 1;
      std::uint8_t alpha = alpha_used ? p[3] : (clear ? 0 : 255);
      // The DIB stores blue, green, red; PNG wants red, green, blue, alpha.
      row.insert(row.end(), {p[2], p[1], p[0], alpha});
    }
    Bytes filtered = FilterRow(row, above);
    raw.insert(raw.end(), filtered.begin(), filtered.end());
    above = row;
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
  Bytes zlib(libdeflate_zlib_compress_bound(compressor, raw.size()));
  // Shrinks the buffer from the bound to the number of bytes actually written.
  zlib.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), zlib.data(), zlib.size()));
  libdeflate_free_compressor(compressor);
  Bytes out(kPngSignature, kPngSignature + 8), header;
  Put32Big(&header, w);
  Put32Big(&header, h);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits a channel, RGBA, deflate, standard filters, no interlace
  Chunk(&out, "IHDR", header);
  Chunk(&out, "IDAT", zlib);
  Chunk(&out, "IEND", {});
  *png = image;
  png->png = true;
  png->bit_count = 32;
  png->colours = 0;
  png->data = std::move(out);
  return true;
}

// Writes the same 6-byte header as an .ico, then 14-byte entries that end in an RT_ICON number in
// place of an offset.
Bytes GroupIconData(const std::vector<IconImage>& images, std::uint16_t first_id) {
  Bytes out;
  Put16(&out, 0);
  Put16(&out, 1);
  Put16(&out, static_cast<std::uint32_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    // 256 goes back to the directory's 0.
    out.push_back(static_cast<std::uint8_t>(image.width >= 256 ? 0 : image.width));
    out.push_back(static_cast<std::uint8_t>(image.height >= 256 ? 0 : image.height));
    out.push_back(image.colours);
    out.push_back(0);
    // A zero planes value is written as 1.
    Put16(&out, image.planes ? image.planes : 1);
    Put16(&out, image.bit_count);
    Put32(&out, static_cast<std::uint32_t>(image.data.size()));
    // Images are numbered one after another: first_id, first_id+1, and so on.
    Put16(&out, static_cast<std::uint32_t>(first_id + i));
  }
  return out;
}

bool ReadGroupIcon(const Bytes& data, std::vector<IconImage>* images) {
  // Only the type field is checked; the reserved field is not.
  if (data.size() < kIconDirSize || Get16(data, 2) != 1) return false;
  std::size_t count = Get16(data, 4);
  if (kIconDirSize + count * kGroupEntrySize > data.size()) return false;
  images->clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t e = kIconDirSize + i * kGroupEntrySize;
    IconImage image;
    image.width = data[e] ? data[e] : 256;
    image.height = data[e + 1] ? data[e + 1] : 256;
    image.colours = data[e + 2];
    image.bit_count = static_cast<std::uint16_t>(Get16(data, e + 6));
    images->push_back(image);
  }
  return true;
}

std::string DescribeIcon(const std::vector<IconImage>& images) {
  std::string sizes;
  std::map<unsigned, int> depths;
  for (const IconImage& image : images) {
    sizes += (sizes.empty() ? "" : ", ") + std::to_string(image.width) + "x" + std::to_string(image.height);
    // A depth of 0 is counted as 4-bit. The map lists each depth once, in ascending order, so
    // 16x16 at 8 bits and 32x32 at 32 bits give "16x16, 32x32 (8-bit, 32-bit)".
    ++depths[image.bit_count ? image.bit_count : 4];
  }
  std::string bits;
  for (const auto& [depth, n] : depths) bits += (bits.empty() ? "" : ", ") + std::to_string(depth) + "-bit";
  return sizes + " (" + bits + ")";
}

}  // namespace packer
