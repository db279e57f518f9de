# UTF-8 packages as Windows (Wine) reads them: paths whose UTF-8 bytes pass
# MAX_PATH while their characters do not, and a device name with a superscript
# digit. (An INF the run did not write: basics.sh, missing_inf.) Sourced by
# cases.sh, which provides the texts and helpers these cases use.

E2E_CASES+=" utf8_long_name utf8_device_name"

# A name of 80 CJK characters in a folder: 240 bytes in UTF-8, so the path below
# the temp folder passes 259 bytes while it holds about 120 characters, which is
# what MAX_PATH counts. The UTF-8 stub writes it through the ANSI calls.
case_utf8_long_name() {
  local title='Pellmor E2E: long UTF-8 name'
  local long='' i
  for i in $(seq 80); do long+='文'; done
  packer_source
  user_temp
  local path="$TEMP_WIN\\\$Pellmor.Tmp\\docs\\$long.txt"
  e2e_check "the path passes MAX_PATH in bytes" test "$(printf '%s' "$path" | LC_ALL=C wc -c)" -gt 259
  e2e_check "but not in characters" test "$(printf '%s' "$path" | LC_ALL=C.UTF-8 wc -m)" -lt 260
  mkdir -p "$E2E_DIR/source/docs"
  printf 'wide\r\n' >"$E2E_DIR/source/docs/$long.txt"
  pack setup.exe "$E2E_DIR/source" --codepage utf-8 --title "$title" --inf '><e2e.inf' --keep-open
  e2e_start setup.exe
  r_install_held_at_finish "$title" work-dir-checked
  e2e_robot_start
  if e2e_robot_await '^text 2 "&Finish"'; then
    e2e_check "the long name was written" \
      e2e_equal "$(cat "$(e2e_work_dirs)/docs/$long.txt" 2>/dev/null)" "$(printf 'wide\r\n')"
  fi
  e2e_signal work-dir-checked
  e2e_robot_join
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# COM¹ is a device to Windows as COM1 is; under the UTF-8 stub its name is
# "COM" and the two bytes C2 B9. The run refuses it before anything of it is made.
case_utf8_device_name() {
  local title='Pellmor E2E: COM1 in superscript'
  write_inf
  local stub=${E2E_STUB%.exe}-utf8.exe
  [ -f "$stub" ] || e2e_skip "$stub is missing: build the stubs first"
  e2e_package setup.exe --stub "$stub" --inf '><e2e.inf' --title "$title" --keep-open 0 \
    --file "e2e.inf=$E2E_DIR/e2e.inf" --text $'COM\xc2\xb9=device' --file "hello.txt=$E2E_DIR/hello.txt"
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r msgbox 'Error in archive..' 'Invalid filename.'
  r gone "$title"
  e2e_robot
  e2e_wait_stub 1603
  check_not_installed
  check_work_dir_gone
}
