# Signed packages: an Authenticode signature appended by osslsigncode (with a
# certificate made here, self-signed) keeps a package installable; one byte
# appended behind the signature is still a broken download.
# Sourced by cases.sh, which provides the texts and helpers these cases use.

E2E_CASES+=" signed_package_installs signed_package_appended_byte"

# setup.exe in C:\Downloads: a package signed by osslsigncode, whose unsigned
# size is no multiple of 8, so that zero bytes pad the archive up to the table.
signed_package() {
  local title=$1
  command -v osslsigncode >/dev/null || e2e_skip "osslsigncode is not installed (./run.sh test installs it)"
  command -v openssl >/dev/null || e2e_skip "openssl is not installed"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$E2E_DIR/key.pem" -out "$E2E_DIR/cert.pem" -days 30 \
    -subj "/CN=Pellmor E2E Signer" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 ||
    { e2e_log "openssl could not make a certificate"; exit 1; }
  write_inf
  mapfile -t options < <(base_options)
  local pad=""
  while :; do
    e2e_package unsigned.exe "${options[@]}" --title "$title" --keep-open 0 --text "pad.txt=$pad"
    [ $(($(stat -c %s "$E2E_C/Downloads/unsigned.exe") % 8)) -ne 0 ] && break
    pad+=x
  done
  timeout 60 osslsigncode sign -certs "$E2E_DIR/cert.pem" -key "$E2E_DIR/key.pem" \
    -in "$E2E_C/Downloads/unsigned.exe" -out "$E2E_C/Downloads/setup.exe" >"$E2E_DIR/sign.log" 2>&1 ||
    { e2e_log "osslsigncode could not sign:"; cat "$E2E_DIR/sign.log"; exit 1; }
  rm -f "$E2E_C/Downloads/unsigned.exe"
  e2e_check "osslsigncode verifies the signature" signature_verifies
}

signature_verifies() {
  timeout 60 osslsigncode verify -CAfile "$E2E_DIR/cert.pem" -in "$E2E_C/Downloads/setup.exe" >/dev/null 2>&1
}

# The signed package runs as any other: dialog, Install, the INF's file and
# registry value, the working directory gone.
case_signed_package_installs() {
  local title='Pellmor E2E: signed'
  signed_package "$title"
  e2e_start setup.exe
  r window "$title" 3002
  r absent Error
  r click 1
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# One byte behind the signature: the size message before any window, exit code
# 1603 (a failure), nothing extracted or installed.
case_signed_package_appended_byte() {
  local title='Pellmor E2E: signed, lengthened'
  signed_package "$title"
  printf 'x' >>"$E2E_C/Downloads/setup.exe"
  e2e_start setup.exe
  r msgbox Error 'Incorrect file size, please try to download this file again.'
  r absent "$title"
  e2e_robot
  e2e_wait_stub 1603
  check_not_installed
  check_work_dir_gone
}
