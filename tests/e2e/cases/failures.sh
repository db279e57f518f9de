# Runs that must not end as a success: a damaged Deflate stream whose CRC agrees,
# a streamed archive with an archive inside it, the person leaving at each step.
# Each checks the message shown, that nothing of the package stays on disk and
# the exit code a deployment tool reads (1602 the person left, 1603 a failure).
# Sourced by cases.sh, which provides the texts and helpers these cases use.

E2E_CASES+=" damaged_stream streamed_inner_archive password_cancelled close_before_install
licence_declined_then_closed"

# hello.txt's Deflate stream breaks after 8 bytes, before anything is written,
# and its CRC is that of nothing (0), so the CRC agrees with the empty output:
# only the decoder's verdict and the size tell. The INF was written first; the
# failed run deletes it again.
case_damaged_stream() {
  local title='Pellmor E2E: damaged stream'
  write_inf
  e2e_package setup.exe --stub "$E2E_STUB" --inf '><e2e.inf' --title "$title" --keep-open 1 \
    --file "e2e.inf=$E2E_DIR/e2e.inf" --level 6 --broken-stream --file "hello.txt=$E2E_DIR/hello.txt"
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r msgbox Error 'Error extracting file(s).'
  r gone "$title"
  e2e_robot
  e2e_wait_stub 1603
  check_not_installed
  check_work_dir_gone
}

# An archive written as a stream (sizes only in data descriptors) whose first
# member is a stored archive holding an INF of its own. The walk must stop at
# that member, before writing any of it, and never take the inner archive's
# entries for the package's: the planted INF must not run.
case_streamed_inner_archive() {
  local title='Pellmor E2E: streamed archive'
  write_inf
  mkdir -p "$E2E_DIR/inner"
  cp "$E2E_DIR/e2e.inf" "$E2E_DIR/inner/e2e.inf"
  printf 'planted\r\n' >"$E2E_DIR/inner/hello.txt"
  (cd "$E2E_DIR/inner" && python3 -c "import zipfile
with zipfile.ZipFile('../inner.zip', 'w') as z:
    z.write('e2e.inf'); z.write('hello.txt')") || { e2e_log "could not make the inner archive"; exit 1; }
  e2e_package setup.exe --stub "$E2E_STUB" --inf '><e2e.inf' --title "$title" --keep-open 0 \
    --level 0 --streamed --file "inner.zip=$E2E_DIR/inner.zip" \
    --streamed --file "e2e.inf=$E2E_DIR/e2e.inf" --streamed --file "hello.txt=$E2E_DIR/hello.txt"
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r msgbox Error 'Error extracting file(s).'
  r gone "$title"
  e2e_robot
  e2e_wait_stub 1603
  check_not_installed
  check_work_dir_gone
}

# The INF is written, then hello.txt asks for its password; Cancel abandons the
# run quietly (no message), and what it wrote goes as on Close.
case_password_cancelled() {
  local title='Pellmor E2E: password cancelled'
  write_inf
  e2e_package setup.exe --stub "$E2E_STUB" --inf '><e2e.inf' --title "$title" --keep-open 1 \
    --file "e2e.inf=$E2E_DIR/e2e.inf" --password 'pw' --file "hello.txt=$E2E_DIR/hello.txt"
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r window "$PASSWORD_CAPTION" 101
  r type 101 'not sent'
  r click 2
  r closed
  r gone "$title"
  r absent Error
  e2e_robot
  e2e_wait_stub 1602
  check_not_installed
  check_work_dir_gone
}

# Close on the welcome screen: nothing was extracted, the person left.
case_close_before_install() {
  local title='Pellmor E2E: closed'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title"
  e2e_start setup.exe
  r window "$title" 3002
  r click 2
  r gone "$title"
  e2e_robot
  e2e_wait_stub 1602
  check_not_installed
  check_work_dir_gone
}

# The licence declined, then the window closed: the person left.
case_licence_declined_then_closed() {
  local title='Pellmor E2E: licence declined'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --licence 'Licence of the e2e package.'
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r window 'Licence agreement' 2002
  r click 2
  r closed
  r window "$title" 3002
  r click 2
  r gone "$title"
  e2e_robot
  e2e_wait_stub 1602
  check_not_installed
  check_work_dir_gone
}
