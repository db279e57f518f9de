// Builds the packages of the end-to-end tests and of the demo with the package
// writer: a stub image, the header fields and texts, and archive entries taken
// from host files or given inline. Entry options apply to the entries named after
// them; --bad-crc applies to the next entry only. A stub without resources of
// its own (the product's) takes them from its companion beside it, NAME.rsrc,
// into the package section, as pellmor-pack does.
//
// Usage: make_e2e_package --stub STUB.exe --out PACKAGE.exe [field...] [entry...]
//   fields:  --title T  --inf T  --info T  --keep-open N  --needs-admin N
//            --welcome T | --welcome-file F   --licence T | --licence-file F
//            (texts from files get CR LF line ends, as the dialogs need)
//   entry options: --level N (0 stores, 1..12 deflates; 6 by default)
//            --password PW (empty: none)  --bad-crc (next entry: wrong CRC)
//            --broken-stream (next entry: only the first 8 bytes of its Deflate
//              data are stored, and its CRC is that of nothing, 0)
//            --streamed (next entry: flag bit 3, CRC and sizes 0 in the local
//              header, the real ones in a data descriptor, as a streaming writer)
//   entries: --file NAME=HOSTPATH  --text NAME=CONTENT  --dir NAME/
//            --many COUNT=FOLDER (COUNT small text files FOLDER/00000.txt ...)
//            --spread COUNT=FOLDER/PER (COUNT tiny stored files, PER to a folder:
//              FOLDER/d000000/f0000000.txt ...)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "packer/build/stub_locate.h"
#include "packer/pe/package_section.h"
#include "packer/pe/pe_layout.h"
#include "packer/pe/pe_resources.h"
#include "packer/zip/package_writer.h"

namespace {

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

// Lone LF becomes CR LF: static and edit controls break lines only at CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

[[noreturn]] void Die(const std::string& message) {
  std::cerr << "make_e2e_package: " << message << "\n";
  std::exit(2);
}

// Splits NAME=VALUE.
void Split(const std::string& arg, std::string* name, std::string* value) {
  std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) Die("expected NAME=VALUE, got " + arg);
  *name = arg.substr(0, eq);
  *value = arg.substr(eq + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string stub_path, out_path;
  packer::PackageFields fields;
  std::vector<packer::ArchiveEntry> entries;
  int level = 6;
  std::string password;
  bool bad_crc = false, broken_stream = false, streamed = false;

  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    bool flag = option == "--bad-crc" || option == "--broken-stream" || option == "--streamed";
    if (i + 1 >= argc && !flag) Die("missing value after " + option);
    auto value = [&] { return std::string(argv[++i]); };
    auto add = [&](const std::string& name, const std::string& data) {
      packer::ArchiveEntry e;
      e.name = name;
      e.data.assign(data.begin(), data.end());
      e.level = level;
      e.password = password;
      if (bad_crc) e.crc = packer::Crc32(e.data) ^ 0x5A5A5A5Au;
      if (broken_stream) {
        if (level == 0) Die("--broken-stream needs a deflated entry");
        packer::Bytes stream = packer::Deflate(e.data, level);
        stream.resize(stream.size() < 8 ? stream.size() : 8);
        e.raw_data = stream;
        e.crc = 0;
      }
      e.data_descriptor = e.descriptor_zero_sizes = streamed;
      bad_crc = broken_stream = streamed = false;
      entries.push_back(e);
    };
    std::string name, content;
    if (option == "--stub") stub_path = value();
    else if (option == "--out") out_path = value();
    else if (option == "--title") fields.title = value();
    else if (option == "--inf") fields.inf = value();
    else if (option == "--info") fields.info = value();
    else if (option == "--keep-open") fields.keep_open = static_cast<std::uint8_t>(std::stoi(value()));
    else if (option == "--needs-admin") fields.needs_admin = static_cast<std::uint8_t>(std::stoi(value()));
    else if (option == "--welcome") fields.welcome = value();
    else if (option == "--licence") fields.licence = value();
    else if (option == "--welcome-file" || option == "--licence-file") {
      std::string path = value(), text;
      if (!ReadFile(path, &text)) Die("cannot read " + path);
      (option == "--welcome-file" ? fields.welcome : fields.licence) = WithCrLf(text);
    } else if (option == "--level") level = std::stoi(value());
    else if (option == "--password") password = value();
    else if (option == "--bad-crc") bad_crc = true;
    else if (option == "--broken-stream") broken_stream = true;
    else if (option == "--streamed") streamed = true;
    else if (option == "--file") {
      Split(value(), &name, &content);
      std::string data;
      if (!ReadFile(content, &data)) Die("cannot read " + content);
      add(name, data);
    } else if (option == "--text") {
      Split(value(), &name, &content);
      add(name, content);
    } else if (option == "--many") {
      Split(value(), &name, &content);
      for (int n = 0, count = std::stoi(name); n < count; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "/%05d.txt", n);
        add(content + file, "File " + std::to_string(n) + " of a package with many files.\r\n");
      }
    } else if (option == "--spread") {
      Split(value(), &name, &content);
      std::size_t slash = content.rfind('/');
      if (slash == std::string::npos) Die("--spread COUNT=FOLDER/PER");
      long per = std::stol(content.substr(slash + 1));
      if (per < 1) Die("--spread: PER must be 1 or more");
      int saved_level = level;
      level = 0;
      for (long n = 0, count = std::stol(name); n < count; ++n) {
        char file[48];
        std::snprintf(file, sizeof file, "/d%06ld/f%07ld.txt", n / per, n);
        add(content.substr(0, slash) + file, "File " + std::to_string(n) + "\r\n");
      }
      level = saved_level;
    } else if (option == "--dir") {
      packer::ArchiveEntry e;
      e.name = value();
      entries.push_back(e);
    } else {
      Die("unknown option " + option);
    }
  }
  if (stub_path.empty() || out_path.empty()) Die("--stub and --out are required");

  std::string stub_bytes;
  if (!ReadFile(stub_path, &stub_bytes)) Die("cannot read the stub " + stub_path);
  packer::Bytes stub(stub_bytes.begin(), stub_bytes.end()), package;
  std::string error;
  packer::PeLayout layout;
  if (packer::ParsePeLayout(stub, false, &layout, &error) &&
      packer::PeGet32(stub, layout.DirectoryOffset(packer::kResourceDirectory)) == 0) {
    std::string companion_path = packer::CompanionPath(stub_path), companion;
    if (!ReadFile(companion_path, &companion)) Die("cannot read the stub's companion " + companion_path);
    std::vector<packer::Resource> resources;
    if (!packer::ReadResources(packer::Bytes(companion.begin(), companion.end()), &resources, &error))
      Die(companion_path + ": " + error);
    if (!packer::AddPackageSection(&stub, &fields, resources, &error)) Die(error);
  }
  error.clear();
  if (!packer::BuildPackage(stub, fields, packer::BuildArchive(entries), &package, &error)) Die(error);
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  if (!out) Die("cannot write " + out_path);
  std::cout << out_path << ": " << package.size() << " bytes, " << entries.size() << " entries\n";
  return 0;
}
