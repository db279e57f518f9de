// Host driver of the scale benchmark (bench/archive/scale_bench.sh): the whole
// installer (startup::RunSetup over the POSIX stand-in, the person pressing
// Install, the setup engine scripted to succeed, the automatic Close) on one
// package of COUNT tiny stored files, PER of them in each folder, and what it
// costs per entry: the time of the run from Install to the deletion of the last
// folder, and the most handles the run held open at once (each a host
// descriptor here, as under Wine).
//
// Usage: scale_driver COUNT PER OUTDIR
//   OUTDIR: an existing, empty folder that stands for drive C: (tmpfs is best).
// Prints one line: "entries COUNT per-folder PER seconds S us-per-entry U
// peak-handles H left L" (L: paths left below the temp folder afterwards, 0 when
// Close removed everything). Exit code 0 when the run installed and cleaned up.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/setup_state.h"
#include "packer/zip/package_writer.h"
#include "platform/posix/standin.h"
#include "startup/prepare_setup.h"

namespace {

int g_peak = 0;

void Sample() {
  int open = standin::OpenFileHandles();
  if (open > g_peak) g_peak = open;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUNT PER OUTDIR\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[1]);
  const long per = std::atol(argv[2]);
  const std::string root = argv[3];
  if (count < 1 || per < 1) return 2;

  std::vector<packer::ArchiveEntry> entries;
  packer::ArchiveEntry inf;
  inf.name = "setup.inf";
  const std::string inf_text = "[Version]\r\nSignature=\"$Chicago$\"\r\n";
  inf.data.assign(inf_text.begin(), inf_text.end());
  inf.level = 0;
  entries.push_back(inf);
  for (long i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "d%06ld/f%07ld.txt", i / per, i);
    packer::ArchiveEntry e;
    e.name = name;
    std::string text = "File " + std::to_string(i) + "\r\n";
    e.data.assign(text.begin(), text.end());
    e.level = 0;
    entries.push_back(std::move(e));
  }
  packer::PackageFields fields;
  fields.inf = "><setup.inf";
  packer::Bytes stub(packer::kStubSize, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  packer::Bytes package;
  std::string error;
  if (!packer::BuildPackage(stub, fields, packer::BuildArchive(entries), &package, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  std::ofstream(root + "/Setup.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  for (const char* folder : {"/TEMP", "/WINDOWS", "/WINDOWS/system32"}) mkdir((root + folder).c_str(), 0755);

  standin::Reset();
  standin::RecordDesktop(false);
  standin::SetDriveRoot('C', root);
  standin::SetModuleFileName("C:\\Setup.exe");
  standin::SetCurrentDirectory("C:\\");
  standin::OnWriterClosed([](const std::string&) { Sample(); });
  long installed = -1;
  standin::ScriptProcess(false, 0, [&] {
    Sample();
    installed = static_cast<long>(core::g_Setup.ExtractedFiles.Count);
  });
  standin::ScriptDialog("DLG_MAIN", {standin::Press(IDOK)});

  auto start = std::chrono::steady_clock::now();
  unsigned code = startup::RunSetup();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  long left = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root + "/TEMP");
       it != std::filesystem::recursive_directory_iterator(); ++it)
    ++left;
  std::printf("entries %ld per-folder %ld seconds %.3f us-per-entry %.2f peak-handles %d left %ld\n", count, per,
              seconds, 1e6 * seconds / static_cast<double>(count), g_peak, left);
  for (const auto& box : standin::RecordedMessageBoxes())
    std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  return code == 0 && installed == count + 1 && left == 0 ? 0 : 1;
}
