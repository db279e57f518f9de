# Packages built by pellmor-pack itself (build/host/pellmor-pack, beside the
# fixture maker), run by the installer under test: ZIP offsets from the start of
# the file, names in UTF-8 under the stub variant whose manifest makes UTF-8 the
# ANSI code page, and the package's own icon and version information, signed.
# Sourced by cases.sh, which provides the texts and helpers these cases use.

E2E_CASES+=" packer_file_offsets packer_utf8_names packer_icon_version"

# pack FILE SOURCE_DIR [pellmor-pack build options]: a package in C:\Downloads,
# built from a folder of this case with the default stubs of the architecture
# under test (the i686 product, or its x86_64 twin; lib.sh chooses).
pack() {
  local file=$1 source=$2
  shift 2
  local packer arch dir
  packer=$(dirname "$E2E_MAKE")/pellmor-pack
  [ -x "$packer" ] || { e2e_log "$packer is missing: build the host preset first"; exit 1; }
  if [ "$E2E_ARCH" = i686 ]; then arch=win32 dir=$E2E_WIN32; else arch=win64 dir=$E2E_WIN64; fi
  local stub
  for stub in pellmor-stub.exe pellmor-stub-utf8.exe; do
    [ -f "$dir/$stub" ] || e2e_skip "$dir/$stub is missing: build the $arch preset first"
  done
  # The stubs of that build, where pellmor-pack looks for its default stub,
  # with the resource companions it reads beside them.
  mkdir -p "$E2E_DIR/stubs/$arch"
  ln -sf "$dir"/pellmor-stub*.exe "$dir"/pellmor-stub*.rsrc "$E2E_DIR/stubs/$arch/"
  SOURCE_DATE_EPOCH=1700000000 PELLMOR_STUB_DIR=$E2E_DIR/stubs timeout 60 "$packer" build "$source" \
    -o "$E2E_C/Downloads/$file" --stub-arch "$arch" "$@" >"$E2E_DIR/pack.log" 2>&1 ||
    { e2e_log "could not build $file:"; cat "$E2E_DIR/pack.log"; exit 1; }
}

# The case's source folder: its INF and hello.txt.
packer_source() {
  write_inf
  mkdir -p "$E2E_DIR/source"
  cp "$E2E_DIR/e2e.inf" "$E2E_DIR/hello.txt" "$E2E_DIR/source/"
}

# The archive's directory and end record count their offsets from the start of
# the file, as ZIP readers expect; the installer walks the local headers from
# ArchiveBase and installs the package as before.
case_packer_file_offsets() {
  local title='Pellmor E2E: pellmor-pack'
  packer_source
  mkdir -p "$E2E_DIR/source/docs" && printf 'Read me.\r\n' >"$E2E_DIR/source/docs/readme.txt"
  pack setup.exe "$E2E_DIR/source" --title "$title" --inf '><e2e.inf'
  e2e_check "unzip -t reads the package without a warning" \
    e2e_equal "$(unzip -t "$E2E_C/Downloads/setup.exe" 2>&1 | grep -ci warning)" 0
  e2e_check "the directory's offsets count from the start of the file" \
    grep -q 'ZIP offsets   from the start of the file' <("$(dirname "$E2E_MAKE")/pellmor-pack" list "$E2E_C/Downloads/setup.exe")
  e2e_install_to_end setup.exe "$title"
  check_installed
  check_work_dir_gone
}

# Names in three scripts in one package (--codepage utf-8): the stub variant
# whose manifest makes UTF-8 its ANSI code page extracts them under their own
# names, shows the UTF-8 title, and the INF (UTF-16, as the setup engine reads
# Unicode INF files) copies them. The robot's UTF-8 twin reads the caption.
case_packer_utf8_names() {
  local title='Pellmor E2E: Жук, Ωμέγα, 文書'
  local names=('Жук.txt' 'Ωμέγα.txt' '文書.txt')
  mkdir -p "$E2E_DIR/source/ソ表ポ"
  printf '%s' "$HELLO" >"$E2E_DIR/source/hello.txt"
  local name
  for name in "${names[@]}"; do printf 'This is %s\r\n' "$name" >"$E2E_DIR/source/$name"; done
  printf 'deep\r\n' >"$E2E_DIR/source/ソ表ポ/Δέλτα.txt"
  { printf '\xff\xfe'
    { printf '[Version]\r\nSignature="$Chicago$"\r\n\r\n[DefaultInstall]\r\nCopyFiles=E2E.Files\r\nAddReg=E2E.Reg\r\n\r\n'
      printf '[DestinationDirs]\r\nE2E.Files=24,PellmorE2E\\%s\r\n\r\n[E2E.Files]\r\nhello.txt\r\n' "$E2E_NAME"
      printf '%s\r\n' "${names[@]}"
      printf '\r\n[E2E.Reg]\r\nHKCU,Software\\PellmorE2E\\%s,Greeting,,"Hello from %s"\r\n' "$E2E_NAME" "$E2E_NAME"
    } | iconv -f UTF-8 -t UTF-16LE
  } >"$E2E_DIR/source/e2e.inf"
  pack setup.exe "$E2E_DIR/source" --codepage utf-8 --title "$title" --keep-open
  e2e_check "the build says which Windows the package needs" grep -q 'Windows 10 version 1903' "$E2E_DIR/pack.log"
  cp "$E2E_WIN64/pellmor-robot-utf8.exe" "$E2E_C/e2e/robot.exe"
  e2e_start setup.exe
  r_install_held_at_finish "$title" work-dir-checked
  e2e_robot_start
  if e2e_robot_await '^text 2 "&Finish"'; then
    e2e_check "the working directory holds the names in every script" \
      e2e_equal "$(cd "$(e2e_work_dirs)" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')" \
      "./e2e.inf ./hello.txt ./Ωμέγα.txt ./Жук.txt ./ソ表ポ ./ソ表ポ/Δέλτα.txt ./文書.txt "
  fi
  e2e_signal work-dir-checked
  e2e_robot_join
  e2e_check "the robot read the UTF-8 caption" grep -qF "window \"$title\"" "$E2E_OUT/$E2E_NAME.log"
  e2e_wait_stub
  check_installed
  for name in "${names[@]}"; do
    e2e_check "the INF copied $name" e2e_equal "$(cat "$E2E_C/PellmorE2E/$E2E_NAME/$name" 2>/dev/null)" \
      "$(printf 'This is %s\r\n' "$name")"
  done
  check_work_dir_gone
}

packer_log_lacks() { ! grep -q -- "$1" "$E2E_DIR/pack.log"; }

packer_signature_verifies() {
  timeout 60 osslsigncode verify -CAfile "$E2E_DIR/cert.pem" -in "$E2E_C/Downloads/setup.exe" >/dev/null 2>&1
}

# The package's own face: --icon (an application icon of 110 KB, 256x256 as
# PNG and three bitmaps) and --version-info put every resource of the package
# into its package section, which pellmor-pack then signs (the section comes
# first, so the signature covers it). The robot reads them back as Explorer
# does (GetFileVersionInfo, VerQueryValue; FindResource, LoadResource,
# CreateIconFromResourceEx), and the signed package still runs its dialogs
# from the section and installs.
case_packer_icon_version() {
  local title='Pellmor E2E: own face'
  command -v osslsigncode >/dev/null || e2e_skip "osslsigncode is not installed (./run.sh test installs it)"
  command -v openssl >/dev/null || e2e_skip "openssl is not installed"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$E2E_DIR/key.pem" -out "$E2E_DIR/cert.pem" -days 30 \
    -subj "/CN=Pellmor E2E Signer" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 ||
    { e2e_log "openssl could not make a certificate"; exit 1; }
  packer_source
  python3 "$E2E_SOURCE/tests/packer/pe/make_test_icon.py" "$E2E_DIR/app.ico" --noise=0.135 --png 256 48 32 16 ||
    { e2e_log "could not make the icon"; exit 1; }
  pack setup.exe "$E2E_DIR/source" --title "$title" --icon "$E2E_DIR/app.ico" \
    --version-info 'product=Pellmor E2E Product' --version-info 'company=Example Ltd' \
    --version-info version=2.5.17 --version-info 'description=The e2e package' \
    --version-info 'copyright=© 2025 Example Ltd' --sign-cert "$E2E_DIR/cert.pem" --sign-key "$E2E_DIR/key.pem"
  e2e_check "the build keeps every image, without a word about the icon" packer_log_lacks '--icon'
  e2e_check "the build signed the package" grep -q '; signed (Authenticode)$' "$E2E_DIR/pack.log"
  e2e_check "osslsigncode verifies the signature" packer_signature_verifies
  e2e_start setup.exe
  r resources 'C:\Downloads\setup.exe'
  r window "$title" 3002
  r click 1
  r gone "$title"
  e2e_robot
  local seen=$E2E_OUT/$E2E_NAME.log
  e2e_check "Windows reads the file version" grep -qx 'fileversion 2.5.17.0' "$seen"
  local line
  for line in 'ProductName "Pellmor E2E Product"' 'CompanyName "Example Ltd"' 'FileVersion "2.5.17"' \
    'ProductVersion "2.5.17"' 'FileDescription "The e2e package"' 'LegalCopyright "© 2025 Example Ltd"' \
    'OriginalFilename "setup.exe"'; do
    e2e_check "Windows reads $line" grep -qxF "version $line" "$seen"
  done
  e2e_check "Windows loads the icon's images" \
    e2e_equal "$(grep '^icon ' "$seen" | tr '\n' ' ')" "icon 256x256 icon 48x48 icon 32x32 icon 16x16 "
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}
