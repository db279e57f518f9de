# The setup engine under WoW64: a package whose INF copies a file to DIRID 11
# (the system folder) and writes HKLM\Software, built once with the default
# 32-bit engine and once with --engine native. Run by the i686 product in the
# WoW64 prefix, the first installs into syswow64 and Wow6432Node, the second,
# through <Windows>\Sysnative\RunDll32.exe, into system32 and the 64-bit
# registry view. The x86_64 twin does not run under WoW64: it installs both
# natively, and the cases say so. The runs also trace the defences the
# installer sets at start (RedirectionGuard where the system has it): the
# engine must still install with them.
# Sourced by cases.sh; pack comes from cases/packer.sh.

E2E_CASES+=" engine_wow64_32bit engine_wow64_native"

# The case's source: an INF for the system folder and HKLM, and the file it copies.
engine_source() {
  mkdir -p "$E2E_DIR/source"
  printf '%s' "$HELLO" >"$E2E_DIR/source/pellmor-$E2E_NAME.txt"
  cat >"$E2E_DIR/source/e2e.inf" <<EOF
[Version]
Signature="\$Windows NT\$"

[DefaultInstall]
CopyFiles=E2E.System
AddReg=E2E.Machine

[DestinationDirs]
E2E.System=11

[E2E.System]
pellmor-$E2E_NAME.txt

[E2E.Machine]
HKLM,Software\\PellmorE2E\\$E2E_NAME,Greeting,,"Hello from $E2E_NAME"
EOF
}

# engine_traced PROGRAM LINE: a traced CreateProcessA call names PROGRAM and LINE
# (fixed strings, case ignored).
engine_traced() {
  grep -aiF "CreateProcessA(" "$E2E_DIR/stub.log" | grep -iF -- "$1" | grep -qiF -- "$2"
}

# engine_case ENGINE: builds with --engine ENGINE, installs, and checks where
# the file and the value went (and where they did not).
engine_case() {
  local engine=$1 title="Pellmor E2E: engine $1"
  local file="pellmor-$E2E_NAME.txt" key="HKLM\\Software\\PellmorE2E\\$E2E_NAME"
  local key32="HKLM\\Software\\Wow6432Node\\PellmorE2E\\$E2E_NAME"
  engine_source
  pack setup.exe "$E2E_DIR/source" --title "$title" --engine "$engine"
  if [ "$engine" = 32bit ]; then
    e2e_check "the build says that --engine native is probably wanted" \
      grep -q 'copies into the Windows folders (DIRID 11) and writes HKLM: --engine native is probably wanted' \
      "$E2E_DIR/pack.log"
  else
    e2e_check "the build gives no engine hint" test "$(grep -c 'probably wanted' "$E2E_DIR/pack.log")" = 0
  fi
  local native=no
  if [ "$engine" = native ] || [ "$E2E_ARCH" = x86_64 ]; then native=yes; fi
  [ "$E2E_ARCH" = x86_64 ] &&
    e2e_log "the x86_64 twin runs natively, not under WoW64: the package installs natively with either engine"
  # 64-bit Windows has no RunDll.exe; a WoW64 prefix of Wine has a stand-in for
  # the 16-bit one, with which the product would take the Windows 9x engine.
  find "$E2E_C/windows" -maxdepth 1 -iname rundll.exe -delete
  e2e_start setup.exe WINEDEBUG=-all,+relay
  r window "$title" 3002
  r click 1
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  local here gone view other
  if [ "$native" = yes ]; then
    here=system32 gone=syswow64 view=$key other=$key32
  else
    here=syswow64 gone=system32 view=$key32 other=$key
  fi
  e2e_check "the INF copied its file into $here" \
    e2e_equal "$({ e2e_hex <"$E2E_C/windows/$here/$file"; } 2>/dev/null)" "$(printf '%s' "$HELLO" | e2e_hex)"
  e2e_check "and not into $gone" test ! -e "$E2E_C/windows/$gone/$file"
  e2e_check "the INF wrote $view" e2e_equal "$(e2e_reg_value "$view" Greeting)" "Hello from $E2E_NAME"
  e2e_check "and not $other" e2e_equal "$(e2e_reg_value "$other" Greeting)" ""
  # The engine's program as the relay trace shows CreateProcessA's first
  # argument (each backslash doubled), and the command line as before.
  # A 32-bit process asks the system directory for the 32-bit engine: Wine
  # answers syswow64 or system32 (which the file system redirector maps to
  # syswow64, as Windows does); the native engine goes by Sysnative.
  local programs=system32
  if [ "$E2E_ARCH" = i686 ]; then
    programs="syswow64 system32"
    [ "$engine" = native ] && programs=Sysnative
  fi
  local program ran=
  for program in $programs; do
    engine_traced '"C:\\windows\\'"$program"'\\RunDll32.exe",' \
      '"RunDll32.exe SetupApi.dll,InstallHinfSection DefaultInstall 132 ' && ran=$program
  done
  e2e_check "the engine ran as C:\\windows\\{${programs// /,}}\\RunDll32.exe, with the usual command line" \
    test -n "$ran"
  e2e_check "RedirectionGuard was asked for (policy 16), and the engine still installed" \
    grep -q 'SetProcessMitigationPolicy(00000010,' "$E2E_DIR/stub.log"
  check_work_dir_gone
}

case_engine_wow64_32bit() { engine_case 32bit; }
case_engine_wow64_native() { engine_case native; }
