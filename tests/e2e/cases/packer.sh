# Packages built by pellmor-pack itself (build/host/pellmor-pack, beside the
# fixture maker), run by the installer: ZIP offsets from the start of the file,
# names in UTF-8 under the stub variant whose manifest makes UTF-8 the ANSI code
# page, and the package's own icon and version information.
# Sourced by cases.sh, which provides the texts and helpers these cases use.

E2E_CASES+=" packer_file_offsets"

# pack FILE SOURCE_DIR [pellmor-pack build options]: a package in C:\Downloads,
# built from a folder of this case with the win64 stubs.
pack() {
  local file=$1 source=$2
  shift 2
  local packer
  packer=$(dirname "$E2E_MAKE")/pellmor-pack
  [ -x "$packer" ] || { e2e_log "$packer is missing: build the host preset first"; exit 1; }
  # The stubs of the win64 build, where pellmor-pack looks for its default stub.
  mkdir -p "$E2E_DIR/stubs/win64"
  ln -sf "$E2E_WIN64"/pellmor-stub*.exe "$E2E_DIR/stubs/win64/"
  SOURCE_DATE_EPOCH=1700000000 PELLMOR_STUB_DIR=$E2E_DIR/stubs timeout 60 "$packer" build "$source" \
    -o "$E2E_C/Downloads/$file" --stub-arch win64 "$@" >"$E2E_DIR/pack.log" 2>&1 ||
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
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}
