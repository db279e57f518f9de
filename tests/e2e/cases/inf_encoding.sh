# The INF's encoding in a UTF-8 package. The setup engine runs in a process of
# its own, whose ANSI code page is the system's, not the UTF-8 of the stub's
# manifest: it reads an INF without the UTF-16 byte-order mark in that code
# page. The first case shows it (an INF saved as UTF-8, packed as it is: the
# files with non-ASCII names are not copied, the registry value comes out
# garbled, and the install still ends with 0); the second, that pellmor-pack
# refuses such an INF with that explanation and, given --inf-utf16, packs it
# converted to UTF-16, which the engine reads right.
# Sourced by cases.sh; pack() comes from packer.sh.

E2E_CASES+=" inf_utf8_misread inf_utf16_converted"

INF_NAMES=('Жук.txt' 'Grüße.txt')
INF_GREETING='Grüße, Жук'

# The source folder: hello.txt, the files with non-ASCII names, and e2e.inf in
# UTF-8 without a byte-order mark, copying them all and writing a registry
# value with non-ASCII characters.
inf_utf8_source() {
  mkdir -p "$E2E_DIR/source"
  printf '%s' "$HELLO" >"$E2E_DIR/source/hello.txt"
  local name
  for name in "${INF_NAMES[@]}"; do printf 'This is %s\r\n' "$name" >"$E2E_DIR/source/$name"; done
  { printf '[Version]\r\nSignature="$Chicago$"\r\n\r\n[DefaultInstall]\r\nCopyFiles=E2E.Files\r\nAddReg=E2E.Reg\r\n\r\n'
    printf '[DestinationDirs]\r\nE2E.Files=24,PellmorE2E\\%s\r\n\r\n[E2E.Files]\r\nhello.txt\r\n' "$E2E_NAME"
    printf '%s\r\n' "${INF_NAMES[@]}"
    printf '\r\n[E2E.Reg]\r\nHKCU,Software\\PellmorE2E\\%s,Greeting,,"%s"\r\n' "$E2E_NAME" "$INF_GREETING"
  } >"$E2E_DIR/source/e2e.inf"
}

# The Greeting value exactly as stored: reg export writes UTF-16 (reg query
# would print it in the console's code page, losing what that cannot hold).
inf_registry_value() {
  local file=$E2E_C/e2e/greeting.reg
  rm -f "$file"
  timeout 60 "$E2E_WINE" reg export "HKCU\\Software\\PellmorE2E\\$E2E_NAME" 'C:\e2e\greeting.reg' /y \
    >/dev/null 2>&1
  [ -f "$file" ] || return 0
  iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | sed -n 's/^"Greeting"="\(.*\)"$/\1/p'
}

# The INF in UTF-8 packed as it is (the fixture maker, which makes no checks),
# under the UTF-8 stub: the engine reads it in the ANSI code page.
case_inf_utf8_misread() {
  local title='Pellmor E2E: INF read as ANSI'
  local stub=$E2E_WIN64/pellmor-stub-utf8.exe
  [ "$E2E_ARCH" = i686 ] && stub=$E2E_WIN32/pellmor-stub-utf8.exe
  [ -f "$stub" ] || e2e_skip "$stub is missing"
  inf_utf8_source
  local files=() name
  for name in hello.txt "${INF_NAMES[@]}"; do files+=(--file "$name=$E2E_DIR/source/$name"); done
  e2e_package setup.exe --stub "$stub" --title "$title" --inf '><e2e.inf' \
    --file "e2e.inf=$E2E_DIR/source/e2e.inf" "${files[@]}"
  e2e_install_to_end setup.exe "$title"
  e2e_check "the INF copied hello.txt" e2e_equal "$(installed_hex)" "$(printf '%s' "$HELLO" | e2e_hex)"
  for name in "${INF_NAMES[@]}"; do
    e2e_check "the engine, reading the INF as ANSI, did not copy $name" test ! -e "$E2E_C/PellmorE2E/$E2E_NAME/$name"
  done
  # What the INF's UTF-8 bytes say when read in the system's ANSI code page.
  local acp misread value
  acp=$(e2e_reg_value 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' ACP)
  misread=$(printf '%s' "$INF_GREETING" | iconv -f "CP$acp" -t UTF-8 2>/dev/null)
  value=$(inf_registry_value)
  e2e_check "the registry value is not what the INF says" test "$value" != "$INF_GREETING"
  e2e_check "the registry value is the INF's UTF-8 read in the ANSI code page $acp (\"$misread\")" \
    e2e_equal "$value" "$misread"
  check_work_dir_gone
}

# pellmor-pack refuses the UTF-8 INF in a UTF-8 package and says why; with
# --inf-utf16 it converts it, and the engine copies every file and writes the
# value as it was written.
case_inf_utf16_converted() {
  local title='Pellmor E2E: INF converted'
  inf_utf8_source
  local packer
  packer=$(dirname "$E2E_MAKE")/pellmor-pack
  [ -x "$packer" ] || { e2e_log "$packer is missing: build the host preset first"; exit 1; }
  local refused=0
  "$packer" build "$E2E_DIR/source" -o "$E2E_DIR/refused.exe" --codepage utf-8 --stub "$E2E_WIN64/pellmor-stub-utf8.exe" \
    >"$E2E_DIR/refused.log" 2>&1 || refused=$?
  e2e_check "pellmor-pack refuses the UTF-8 INF (status 3)" e2e_equal "$refused" 3
  e2e_check "the refusal says how the engine reads the INF" \
    grep -q "the setup engine reads such an INF in the system's ANSI code page" "$E2E_DIR/refused.log"
  e2e_check "the refusal names --inf-utf16" grep -q -- "--inf-utf16" "$E2E_DIR/refused.log"
  e2e_check "nothing was written" test ! -e "$E2E_DIR/refused.exe"
  pack setup.exe "$E2E_DIR/source" --codepage utf-8 --title "$title" --inf-utf16
  e2e_install_to_end setup.exe "$title"
  e2e_check "the INF copied hello.txt" e2e_equal "$(installed_hex)" "$(printf '%s' "$HELLO" | e2e_hex)"
  local name
  for name in "${INF_NAMES[@]}"; do
    e2e_check "the INF copied $name" e2e_equal "$(cat "$E2E_C/PellmorE2E/$E2E_NAME/$name" 2>/dev/null)" \
      "$(printf 'This is %s\r\n' "$name")"
  done
  e2e_check "the registry value is as written" e2e_equal "$(inf_registry_value)" "$INF_GREETING"
  check_work_dir_gone
}
