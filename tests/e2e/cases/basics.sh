# The basic runs of a package: every dialog and state of a normal setup, the
# failure paths the person sees, the engine choice and the administrator stub.
# Sourced by cases.sh, which provides the texts and helpers these cases use.

E2E_CASES+=" no_licence licence_declined_then_accepted password_wrong_then_right overwrite_prompt
failed_extraction missing_inf setupx_engine_missing setupx_engine_present needs_admin impostor_never_runs"
# Also run against the x86_64 twin where the suite runs the i686 product.
E2E_TWIN_CASES+=" licence_declined_then_accepted"

# KeepOpen 1, no licence: welcome, Install, finished state, Info twice, Finish.
# The package has a file in a subfolder, so Close must remove that folder too.
case_no_licence() {
  local title='Pellmor E2E: no licence'
  local welcome='\r\n\r\n\r\nWelcome to the Pellmor end-to-end test.\r\nPress Install to go on.'
  local info='Info line of the e2e package.'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1 --info "$info" \
    --welcome "$(printf '%b' "$welcome")" --text 'docs/readme.txt=Read me.' --level 0 --text 'stored.txt=stored'
  e2e_start setup.exe
  r window "$title" 3002
  r text 3002 "$welcome"
  r text 1 '&Install'
  r text 2 '&Close'
  r enabled 1 1
  r enabled 2 1
  r rect
  r waitfile 'C:\e2e\screenshot-taken'
  r click 1
  r text 2 '&Finish'
  r text 3002 "$FINISH_TEXT"
  r text 1 '&Info'
  r enabled 1 1
  r enabled 2 1
  r waitfile 'C:\e2e\work-dir-checked'
  r click 1
  r msgbox 'License Information' "$NOTICE$info"
  r window "$title" 3002
  r click 1
  r msgbox 'License Information' "$NOTICE$info"
  r window "$title" 3002
  r text 3002 "$FINISH_TEXT"
  r click 2
  r gone "$title"
  e2e_robot_start
  if e2e_robot_await '^rect '; then
    # shellcheck disable=SC2046
    e2e_screenshot "$E2E_OUT/main-dialog.png" $(e2e_robot_seen | sed -n 's/^rect //p')
  fi
  e2e_signal screenshot-taken
  if e2e_robot_await '^enabled 2 1' && e2e_robot_await '^text 1 "&Info"'; then
    local work
    work=$(e2e_work_dirs)
    e2e_check "while finished, the working directory holds the extracted files" \
      e2e_equal "$(cd "$work" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')" \
      "./docs ./docs/readme.txt ./e2e.inf ./hello.txt ./stored.txt "
  fi
  e2e_signal work-dir-checked
  e2e_robot_join
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# KeepOpen 0 with a licence and the default welcome text: Cancel keeps the
# welcome state; Install again, I agree, and the window closes by itself.
case_licence_declined_then_accepted() {
  local title='Pellmor E2E: licence'
  local licence='Licence of the e2e package.\r\nLine two of the licence.'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 0 --licence "$(printf '%b' "$licence")"
  e2e_start setup.exe
  r window "$title" 3002
  r text 3002 "$DEFAULT_WELCOME"
  r click 1
  r window 'Licence agreement' 2002
  r text 2002 "$licence"
  r text 2004 "$LICENCE_PROMPT"
  r text 1 'I agree'
  r text 2 '&Cancel'
  r click 2
  r closed
  r window "$title" 3002
  r text 3002 "$DEFAULT_WELCOME"
  r text 1 '&Install'
  r enabled 1 1
  r enabled 2 1
  r click 1
  r window 'Licence agreement' 2002
  r click 1
  r closed
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# Encrypted entries: a wrong password brings the dialog back, the right one is
# remembered for the next entry.
case_password_wrong_then_right() {
  local title='Pellmor E2E: password'
  write_inf
  e2e_package setup.exe --stub "$E2E_STUB" --inf '><e2e.inf' --title "$title" --keep-open 0 \
    --password 's3cret pass' --file "e2e.inf=$E2E_DIR/e2e.inf" --level 0 --file "hello.txt=$E2E_DIR/hello.txt"
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r window "$PASSWORD_CAPTION" 101
  r text 1 '&Ok'
  r text 2 '&Cancel'
  r type 101 'wrong'
  r click 1
  r closed
  r window "$PASSWORD_CAPTION" 101
  r type 101 's3cret pass'
  r click 1
  r closed
  r gone "$title"
  r absent "$PASSWORD_CAPTION"
  e2e_robot
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# hello.txt three times: No keeps the first, then "Don't ask again" + Yes lets
# the third replace it without a further prompt.
case_overwrite_prompt() {
  local title='Pellmor E2E: overwrite'
  write_inf
  e2e_package setup.exe --stub "$E2E_STUB" --inf '><e2e.inf' --title "$title" --keep-open 0 \
    --file "e2e.inf=$E2E_DIR/e2e.inf" --text 'hello.txt=first' --text 'hello.txt=second' \
    --text 'hello.txt=third'
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r window "$title" 401
  r text 101 'hello.txt already exists - overwrite ?'
  r text 401 "Don't &ask again"
  r text 1 '&Yes'
  r text 2 '&No'
  r click 2
  r closed
  r window "$title" 401
  r text 101 'hello.txt already exists - overwrite ?'
  r tick 401
  r click 1
  r closed
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  check_installed third
  check_work_dir_gone
}

# A damaged entry (wrong CRC): the extraction's message, the dialog ends with
# result 1 and the INF never runs. The failed run deletes what it wrote, as
# Close does, and the working directory goes too; the exit code says it failed.
case_failed_extraction() {
  local title='Pellmor E2E: failed extraction'
  write_inf
  e2e_package setup.exe --stub "$E2E_STUB" --inf '><e2e.inf' --title "$title" --keep-open 1 \
    --file "e2e.inf=$E2E_DIR/e2e.inf" --bad-crc --file "hello.txt=$E2E_DIR/hello.txt"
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

# The INF field names a file the archive does not hold. Wine's engine, handed a
# missing file, does nothing and ends with 0; the run names the file instead,
# starts no engine, reaches its finished state and ends as a failure.
case_missing_inf() {
  local title='Pellmor E2E: missing INF'
  write_inf
  user_temp
  e2e_package setup.exe --stub "$E2E_STUB" --inf '><missing.inf' --title "$title" \
    --keep-open 1 --file "e2e.inf=$E2E_DIR/e2e.inf" --file "hello.txt=$E2E_DIR/hello.txt"
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r msgbox Error "$INF_MISSING"'\r\n'"$(robot_path "$TEMP_WIN\\\$Pellmor.Tmp\\missing.inf")"
  r text 2 '&Finish'
  r text 3002 "$FINISH_TEXT"
  r click 2
  r gone "$title"
  e2e_robot
  e2e_wait_stub 1603
  check_not_installed
  check_work_dir_gone
}

# SetupX.dll in the system directory the stub sees. A WoW64 prefix holds Wine's
# own 16-bit setupx.dll in syswow64, the i686 product's system directory: it is
# left as Wine made it. The twin's system32 has none, so an empty file stands in.
setupx_in_system_dir() {
  if [ "$E2E_ARCH" = i686 ]; then
    e2e_check "Wine's syswow64 holds its own setupx.dll" \
      test -n "$(find "$E2E_SYSDIR" -maxdepth 1 -iname setupx.dll)"
  else
    : >"$E2E_SYSDIR/SetupX.dll"
  fi
}

# SetupX.dll in the system directory, but no RunDll.exe in the Windows directory:
# the Windows 9x engine could not start, so RunDll32.exe and SetupApi.dll install
# the package, without a message. A 64-bit prefix has no RunDll.exe; a WoW64
# prefix has Wine's stand-in for its 16-bit one (C:\windows\rundll.exe, which
# the other cases leave in place, so that the product takes the Windows 9x
# engine there), and this case takes it away.
case_setupx_engine_missing() {
  local title='Pellmor E2E: SetupX'
  write_inf
  setupx_in_system_dir
  find "$E2E_C/windows" -maxdepth 1 -iname rundll.exe -delete
  e2e_check "the Windows directory holds no RunDll.exe" \
    test -z "$(find "$E2E_C/windows" -maxdepth 1 -iname rundll.exe)"
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r text 2 '&Finish'
  r text 3002 "$FINISH_TEXT"
  r absent Error
  r click 2
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# SetupX.dll in the system directory and RunDll.exe in the Windows directory: the
# Windows 9x engine, started by its full path. The impostor stands in as
# C:\windows\RunDll.exe and records its own path and command line; a second one
# beside the package, where a search for "RunDll.exe" would look first, must not
# run. The impostor installs nothing and ends with 0: the finished state follows.
case_setupx_engine_present() {
  local title='Pellmor E2E: SetupX engine'
  local mark="$E2E_C/e2e/impostor-ran.txt"
  write_inf
  setupx_in_system_dir
  cp "$E2E_WIN64/pellmor-impostor.exe" "$E2E_C/windows/RunDll.exe"
  cp "$E2E_WIN64/pellmor-impostor.exe" "$E2E_C/Downloads/RunDll.exe"
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r text 2 '&Finish'
  r text 3002 "$FINISH_TEXT"
  r absent Error
  r click 2
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  local program line
  program=$(sed -n 1p "$mark" 2>/dev/null | tr -d '\r')
  line=$(sed -n 2p "$mark" 2>/dev/null | tr -d '\r')
  e2e_log "    the engine that ran: $program"
  e2e_log "    its command line:    $line"
  e2e_check "the engine started is C:\\windows\\RunDll.exe" e2e_equal "${program,,}" 'c:\windows\rundll.exe'
  e2e_check "its command line names RunDll.exe SetupX.dll and the package's INF" \
    grep -qiE '^RunDll\.exe SetupX\.dll,InstallHinfSection DefaultInstall 132 C:\\.+\\e2e\.inf$' <<<"$line"
  check_not_installed
  check_work_dir_gone
}

# The header demands administrator rights; the stub that asks for elevation
# (requireAdministrator) runs it. Wine grants the rights, so setup goes through.
case_needs_admin() {
  local title='Pellmor E2E: administrator'
  write_inf
  e2e_package setup.exe --stub "$E2E_STUB_ADMIN" --inf '><e2e.inf' --title "$title" \
    --needs-admin 1 --keep-open 0 --file "e2e.inf=$E2E_DIR/e2e.inf" --file "hello.txt=$E2E_DIR/hello.txt"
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

# A program named RunDll32.exe beside the package (the download folder) and one
# inside the archive (the working directory, the engine's current directory):
# neither may run; the system's engine does. The impostor is first run by hand
# to show that it leaves its mark. The run also traces SetDefaultDllDirectories.
case_impostor_never_runs() {
  local title='Pellmor E2E: impostor'
  local mark="$E2E_C/e2e/impostor-ran.txt"
  write_inf
  cp "$E2E_WIN64/pellmor-impostor.exe" "$E2E_C/Downloads/RunDll32.exe"
  (cd "$E2E_C/Downloads" && timeout 60 "$E2E_WINE" 'C:\Downloads\RunDll32.exe') >/dev/null 2>&1
  e2e_check "the impostor leaves its mark when it runs" test -f "$mark"
  rm -f "$mark"
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 0 \
    --file "RunDll32.exe=$E2E_WIN64/pellmor-impostor.exe"
  e2e_start setup.exe WINEDEBUG=-all,+relay
  r window "$title" 3002
  r click 1
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  e2e_check "no impostor ran" test ! -e "$mark"
  check_installed
  check_work_dir_gone
  e2e_check "DLLs load from the system directory only (SetDefaultDllDirectories(0x800) succeeded)" \
    grep -q 'Ret  KERNEL32.SetDefaultDllDirectories() retval=00000001' "$E2E_DIR/stub.log"
  grep -q 'Call KERNEL32.SetDefaultDllDirectories(00000800)' "$E2E_DIR/stub.log" ||
    { e2e_log "not ok - SetDefaultDllDirectories was called with 0x800"; E2E_FAILURES=$((E2E_FAILURES + 1)); }
}

