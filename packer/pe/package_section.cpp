#include "packer/pe/package_section.h"

#include <algorithm>

#include "packer/pe/pe_layout.h"

namespace packer {
namespace {

// The new section's name and kind: initialised data, readable (the
// characteristics IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ).
constexpr char kSectionName[] = ".rsrc";
constexpr std::uint32_t kSectionCharacteristics = 0x40000040;
// The stub's own resource section, which the resource directory no longer
// names, keeps its data under this name, so that the one ".rsrc" is the one
// that holds the resources.
constexpr char kOldSectionName[] = ".stubrsc";
// The image may take at most this much address space: 32-bit Windows
// programs get 2 GiB, and the installer reads packages of at most 2 GiB.
constexpr std::uint64_t kLargestImage = 0x7FFFFFFF;

std::uint64_t AlignUp(std::uint64_t n, std::uint64_t a) { return (n + a - 1) / a * a; }

bool Refuse(std::string* error, const std::string& why) {
  *error = "the package section cannot be added to the stub: " + why;
  return false;
}

void PutName(Bytes* image, std::size_t header, const char* name) {
  for (std::size_t i = 0; i < 8; ++i) (*image)[header + i] = 0;
  for (std::size_t i = 0; name[i] && i < 8; ++i) (*image)[header + i] = static_cast<std::uint8_t>(name[i]);
}

}  // namespace

bool AddPackageSection(Bytes* stub, PackageFields* fields, const std::vector<Resource>& resources,
                       std::string* error) {
  if (stub->size() > kStubSize)
    return Refuse(error, "it is " + std::to_string(stub->size()) + " bytes, more than " + std::to_string(kStubSize));
  PeLayout l;
  if (!ParsePeLayout(*stub, true, &l, error)) return false;
  if (kStubSize % l.file_alignment != 0)
    return Refuse(error, "its file alignment " + std::to_string(l.file_alignment) + " does not divide " +
                             std::to_string(kStubSize) + ", where the section must begin");
  if (PeGet32(*stub, l.DirectoryOffset(kSecurityDirectory) + 4) != 0)
    return Refuse(error, "the stub is signed (sign the package instead)");

  // The sections that have raw data, in file order, must follow one another
  // from the headers on. Where one's raw data end short of the next (a linker
  // may leave SizeOfRawData short of the file alignment), it grows to the
  // next, within the memory it takes anyway; the last grows to the stub size,
  // taking in the padding, and its memory grows with it (zeros). Then no byte
  // lies between sections, where the signature would not cover it.
  std::vector<const PeSection*> raw;
  for (const PeSection& s : l.sections)
    if (s.raw_size) raw.push_back(&s);
  if (raw.empty()) return Refuse(error, "it has no section with data");
  std::sort(raw.begin(), raw.end(),
            [](const PeSection* a, const PeSection* b) { return a->raw_offset < b->raw_offset; });
  if (raw.front()->raw_offset != l.headers_size)
    return Refuse(error, "its first section begins at " + std::to_string(raw.front()->raw_offset) +
                             ", not where its headers end (" + std::to_string(l.headers_size) + ")");
  std::vector<std::uint32_t> grown(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const PeSection& s = *raw[i];
    const bool last = i + 1 == raw.size();
    std::uint64_t next = last ? kStubSize : raw[i + 1]->raw_offset;
    std::uint64_t end = static_cast<std::uint64_t>(s.raw_offset) + s.raw_size;
    if (next < end)
      return Refuse(error, "its section " + s.name + " reaches into " +
                               (last ? std::string("the package header") : raw[i + 1]->name));
    grown[i] = static_cast<std::uint32_t>(next - s.raw_offset);
    std::uint64_t span = AlignUp(std::max(s.virtual_size, s.raw_size), l.section_alignment);
    if (!last && grown[i] > span)
      return Refuse(error, "its section " + raw[i + 1]->name + " begins at " + std::to_string(next) + ", " +
                               std::to_string(next - end) + " bytes after the end of " + s.name);
  }
  const PeSection& last = *raw.back();
  for (const PeSection& s : l.sections)
    if (&s != &last && s.rva >= last.rva)
      return Refuse(error, "its last section in the file, " + last.name + ", is not its last in memory");
  std::size_t table_end = l.SectionTable() + l.sections.size() * kSectionHeaderSize;
  if (table_end + kSectionHeaderSize > l.headers_size)
    return Refuse(error, "its headers have no room for one more section header");
  for (std::size_t i = table_end; i < table_end + kSectionHeaderSize; ++i)
    if ((*stub)[i] != 0) return Refuse(error, "its headers hold data behind the section table");
  int old_resources = -1;
  std::uint32_t resource_rva = PeGet32(*stub, l.DirectoryOffset(kResourceDirectory));
  for (std::size_t i = 0; i < l.sections.size(); ++i)
    if (resource_rva && l.sections[i].rva == resource_rva && l.sections[i].name == kSectionName)
      old_resources = static_cast<int>(i);

  const std::uint32_t last_virtual = std::max(last.virtual_size, grown.back());
  std::uint64_t memory_end = 0;
  for (const PeSection& s : l.sections) {
    std::uint64_t size = &s == &last ? last_virtual : std::max(s.virtual_size, s.raw_size);
    memory_end = std::max(memory_end, AlignUp(static_cast<std::uint64_t>(s.rva) + size, l.section_alignment));
  }

  // The section: header, texts, extra data, resource tree, zeros.
  const std::uint64_t texts_end = ArchiveBaseOf(*fields);
  const std::uint64_t extra_start = texts_end - fields->extra.size();
  const std::uint64_t tree_at = AlignUp(texts_end, kResourceAlignment);
  const std::uint64_t rva = memory_end;
  if (rva > kLargestImage) return Refuse(error, "its image is too large");
  Bytes tree = ResourceTree(resources, static_cast<std::uint32_t>(rva + (tree_at - kStubSize)));
  const std::uint64_t end = AlignUp(tree_at + tree.size(), l.file_alignment);
  const std::uint64_t size = end - kStubSize;
  const std::uint64_t image_size = AlignUp(rva + size, l.section_alignment);
  if (image_size > kLargestImage || end - extra_start > 0x7FFFFFFF)
    return Refuse(error, "the texts and resources take " + std::to_string(size) + " bytes, more than an image holds");

  Bytes out = *stub;
  out.resize(kStubSize, 0);
  std::uint32_t code_growth = 0, data_growth = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    PeSet32(&out, raw[i]->header + 16, grown[i]);
    std::uint32_t growth = grown[i] - raw[i]->raw_size;
    if (raw[i]->characteristics & kSectionCode) code_growth += growth;
    else if (raw[i]->characteristics & kSectionInitializedData) data_growth += growth;
  }
  PeSet32(&out, last.header + 8, last_virtual);
  if (old_resources >= 0) PutName(&out, l.sections[old_resources].header, kOldSectionName);
  PutName(&out, table_end, kSectionName);
  PeSet32(&out, table_end + 8, static_cast<std::uint32_t>(size));    // VirtualSize
  PeSet32(&out, table_end + 12, static_cast<std::uint32_t>(rva));    // VirtualAddress
  PeSet32(&out, table_end + 16, static_cast<std::uint32_t>(size));   // SizeOfRawData
  PeSet32(&out, table_end + 20, static_cast<std::uint32_t>(kStubSize));  // PointerToRawData
  PeSet32(&out, table_end + 36, kSectionCharacteristics);
  PeSet16(&out, l.coff + kNumberOfSectionsOffset, static_cast<std::uint32_t>(l.sections.size() + 1));
  PeSet32(&out, l.ImageSizeOffset(), static_cast<std::uint32_t>(image_size));
  PeSet32(&out, l.CodeSizeOffset(), PeGet32(out, l.CodeSizeOffset()) + code_growth);
  PeSet32(&out, l.InitializedDataOffset(),
          PeGet32(out, l.InitializedDataOffset()) + data_growth + static_cast<std::uint32_t>(size));
  PeSet32(&out, l.DirectoryOffset(kResourceDirectory), static_cast<std::uint32_t>(rva + (tree_at - kStubSize)));
  PeSet32(&out, l.DirectoryOffset(kResourceDirectory) + 4, static_cast<std::uint32_t>(tree.size()));
  PeSet32(&out, l.CheckSumOffset(), 0);  // the build sums the whole file once it is written

  fields->extra.resize(tree_at - extra_start, 0);
  fields->extra.insert(fields->extra.end(), tree.begin(), tree.end());
  fields->extra.resize(end - extra_start, 0);
  *stub = std::move(out);
  return true;
}

}  // namespace packer
