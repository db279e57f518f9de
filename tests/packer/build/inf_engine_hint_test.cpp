// The INF reader behind the build's engine hint: system folders, HKLM, drivers,
// and the INF syntax around them (comments, case, quotes, continuations, UTF-16).
#include "packer/build/inf_engine_hint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using packer::InfNativeNeeds;

// Ends every line with CR LF, the last one included, so each case reads as a complete INF file.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(InfEngineHint, WhatAsksForTheNativeEngine) {
  // Only DestinationDirs values 10, 11 and 12 count as system folders, reported in ascending
  // order: the third case names 10, 12, 11 and expects {10, 11, 12}, while 24 and 16422 are left
  // out. HKLM counts only in a section that an AddReg line names, in any letter case. A
  // [Manufacturer] section marks drivers. A ';' outside quotes starts a comment, and a trailing
  // backslash joins the next line.
  struct Case {
    const char* what;
    std::string inf;
    std::vector<int> dirids;
    bool hklm, drivers;
  } cases[] = {
      {"nothing: files to the program folder, HKCU", Lines({"[Version]", "[DefaultInstall]", "CopyFiles=Files",
                                                            "AddReg=Reg", "[DestinationDirs]", "Files = 16422,App",
                                                            "[Reg]", "HKCU,Software\\App,V,,1"}),
       {}, false, false},
      {"DIRID 11 and HKLM", Lines({"[DefaultInstall]", "CopyFiles=Sys", "AddReg=Reg", "[DestinationDirs]",
                                   "Sys = 11", "[Reg]", "HKLM,Software\\App,V,,1"}),
       {11}, true, false},
      {"DefaultDestDir 10, a section to 12 with a subfolder, one to 11",
       Lines({"[DestinationDirs]", "DefaultDestDir=10", "Drv = 12,sub", "More = 11", "Other = 24"}), {10, 11, 12},
       false, false},
      {"HKEY_LOCAL_MACHINE in another case, several AddReg sections",
       Lines({"[Install]", "AddReg = First, second", "[first]", "HKCU,K,V,,1", "[SECOND]",
              "hkey_local_machine,K,V,,1"}),
       {}, true, false},
      {"HKLM in a section no AddReg names (a DelReg one) does not count",
       Lines({"[Install]", "DelReg=Gone", "[Gone]", "HKLM,Software\\Old"}), {}, false, false},
      {"a driver INF", Lines({"[Version]", "Class=Net", "[Manufacturer]", "%Acme%=Acme,NTamd64"}), {}, false, true},
      {"comments and quotes: a ';' inside quotes stays, one outside ends the line",
       Lines({"[DestinationDirs] ; where", "Sys = 11 ; the system folder", "; Docs = 10", "[Strings]",
              "Name=\"a;b\""}),
       {11}, false, false},
      {"a line continued with a backslash", Lines({"[Install]", "AddReg = A, \\", "  B", "[B]", "HKLM,K,V,,1"}),
       {}, true, false},
      {"DIRIDs like 110 or 11 in a value are no system folders",
       Lines({"[DestinationDirs]", "A = 110", "B = 16427", "[A]", "11"}), {}, false, false},
      {"not an INF at all", std::string("\x7f" "ELF\x02\x01", 6), {}, false, false},
  };
  for (const Case& c : cases) {
    // Labels every failure in this iteration with the case's description, so the shared EXPECT
    // lines stay identifiable.
    SCOPED_TRACE(c.what);
    InfNativeNeeds needs = packer::ScanInfNativeNeeds(c.inf);
    EXPECT_EQ(needs.system_dirids, c.dirids);
    EXPECT_EQ(needs.writes_hklm, c.hklm);
    EXPECT_EQ(needs.has_drivers, c.drivers);
  }
}

TEST(InfEngineHint, Utf16WithByteOrderMark) {
  std::string ascii = Lines({"[DestinationDirs]", "Sys=11", "[Manufacturer]"});
  std::string utf16 = "\xff\xfe";
  // Builds UTF-16 LE after the FF FE mark by following each ASCII byte with a zero byte. The last
  // check shows that a UTF-8 BOM is skipped as well.
  for (char c : ascii) utf16 += std::string{c, '\0'};
  InfNativeNeeds needs = packer::ScanInfNativeNeeds(utf16);
  EXPECT_EQ(needs.system_dirids, std::vector<int>{11});
  EXPECT_TRUE(needs.has_drivers);
  EXPECT_EQ(packer::ScanInfNativeNeeds("\xef\xbb\xbf[Manufacturer]\r\n").has_drivers, true);
}

TEST(InfEngineHint, TheNoteIsOneLine) {
  // NativeEngineNote names each need that is present in one sentence before the advice. With only
  // HKLM, the note starts with that clause. With no needs, the note is the empty string.
  InfNativeNeeds all;
  all.system_dirids = {10, 11};
  all.writes_hklm = true;
  all.has_drivers = true;
  EXPECT_EQ(packer::NativeEngineNote("drv/x.inf", all),
            "drv/x.inf copies into the Windows folders (DIRID 10/11), writes HKLM and has driver sections "
            "([Manufacturer]): --engine native is probably wanted (the default 32-bit engine installs into "
            "SysWOW64 and Wow6432Node on 64-bit Windows, and no drivers)");
  InfNativeNeeds hklm;
  hklm.writes_hklm = true;
  EXPECT_EQ(packer::NativeEngineNote("a.inf", hklm).find("a.inf writes HKLM: --engine native"), 0u);
  EXPECT_EQ(packer::NativeEngineNote("a.inf", InfNativeNeeds{}), "");
}

}  // namespace
