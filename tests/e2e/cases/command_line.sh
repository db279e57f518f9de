# The installer's command line under Wine: the runs a deployment tool makes
# (quiet with a log, passive, extract only), /?, an argument not understood
# (with its box, and quietly), and quiet runs that fail. A quiet run is watched
# by the robot from before its start to its end: no window of setup.exe may
# appear, not even for a moment. Administrator rights cannot be taken away
# under Wine (every process holds them), so the quiet refusal with 740 is
# proven by the unit tests (tests/startup/unattended_run_test.cpp).
# Sourced by cases.sh, which provides the texts and helpers these cases use.

E2E_CASES+=" quiet_install_with_log passive_install extract_only help_box unknown_switch unknown_switch_quiet
quiet_failures"

# Starts the robot watching for windows of setup.exe until the signal `quiet-done`.
watch_for_windows() {
  rm -f "$E2E_C/e2e/quiet-done"
  r timeout 120
  r nowindows setup.exe 'C:\e2e\quiet-done'
  e2e_robot_start
}

# Ends the watch after the installer has ended.
end_watch() {
  e2e_signal quiet-done
  e2e_robot_join
}

# The log of a case: C:\e2e\setup.log, without its CRs (every line ends in CR LF).
log_text() { tr -d '\r' <"$E2E_C/e2e/setup.log" 2>/dev/null; }
log_has() { log_text | grep -qF -- "$1" || { e2e_log "    the log lacks: $1"; return 1; }; }

# /Q with a log: the licence counts as accepted, the INF runs with mode 128 (no
# restart), nothing is left in %TEMP%, and the log names each step.
case_quiet_install_with_log() {
  local title='Pellmor E2E: quiet'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1 --licence 'Licence of the e2e package.'
  watch_for_windows
  E2E_ARGS='/Q /LOG=C:\e2e\setup.log' e2e_start setup.exe
  e2e_wait_stub 0
  end_watch
  check_installed
  check_work_dir_gone
  log_text | tee -a "$E2E_LOG"
  e2e_check "the log names the package" log_has 'package: C:\Downloads\setup.exe'
  e2e_check "the log has the integrity check" log_has 'integrity check passed, not signed'
  e2e_check "the log names each entry with its verdict" log_has 'e2e.inf, '
  e2e_check "the log has hello.txt written" log_has "hello.txt, ${#HELLO} bytes: ok"
  e2e_check "the engine ran with mode 128" log_has 'InstallHinfSection DefaultInstall 128 '
  e2e_check "the log has the engine's exit code" log_has 'setup engine exit code: 0'
  e2e_check "the log has the clean-up" log_has 'clean-up: 2 files deleted'
  e2e_check "the log ends with the exit code and its meaning" e2e_equal "$(log_text | tail -n 1)" 'exit code 0: done'
}

# /passive: the window shows and runs by itself; nobody presses anything, and it
# closes itself although the package asks to stay open.
case_passive_install() {
  local title='Pellmor E2E: passive'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1 --licence 'Licence of the e2e package.'
  E2E_ARGS='/passive' e2e_start setup.exe
  r window "$title" 3002
  r gone "$title"
  r absent 'Licence agreement'
  e2e_robot
  e2e_wait_stub 0
  check_installed
  check_work_dir_gone
}

# Extract only, quietly, into a folder with a blank in its name (quoted on the
# command line) that does not exist yet: the files are there, the INF did not run.
case_extract_only() {
  local title='Pellmor E2E: extract only'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title"
  watch_for_windows
  E2E_ARGS='/Q /X:"C:\Driver Files\net" /LOG=C:\e2e\setup.log' e2e_start setup.exe
  e2e_wait_stub 0
  end_watch
  local out="$E2E_C/Driver Files/net"
  e2e_check "hello.txt was extracted" e2e_equal "$({ e2e_hex <"$out/hello.txt"; } 2>/dev/null)" \
    "$(printf '%s' "$HELLO" | e2e_hex)"
  e2e_check "the INF was extracted" test -f "$out/e2e.inf"
  check_not_installed
  check_work_dir_gone
  e2e_check "the log names the folder" log_has 'C:\Driver Files\net'
  e2e_check "the log says the files were kept" log_has 'extracted files kept'
}

# /? shows the switches and the exit codes and ends with 0; no package is read.
case_help_box() {
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title 'Pellmor E2E: help'
  E2E_ARGS='/?' e2e_start setup.exe
  r msgbox Setup
  e2e_robot
  e2e_wait_stub 0
  e2e_check "the box lists the switches" grep -qF '/X[:folder] or /C /T:folder  extract only' "$E2E_LOG"
  e2e_check "the box lists the exit codes" grep -qF '1639 bad switch, 112 disk full' "$E2E_LOG"
  check_not_installed
}

# An argument not understood: a box naming it with the switches, exit 1639.
case_unknown_switch() {
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title 'Pellmor E2E: unknown'
  E2E_ARGS='/Q- /bogus' e2e_start setup.exe
  r msgbox Error
  e2e_robot
  e2e_wait_stub 1639
  e2e_check "the box names the argument" grep -qF 'Unknown argument: /Q-\r\n\r\nSwitches' "$E2E_LOG"
  check_not_installed
}

# The same quietly: no box, the log says it, exit 1639.
case_unknown_switch_quiet() {
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title 'Pellmor E2E: unknown quietly'
  watch_for_windows
  E2E_ARGS='/bogus /quiet /LOG=C:\e2e\setup.log' e2e_start setup.exe
  e2e_wait_stub 1639
  end_watch
  e2e_check "the log names the argument" log_has 'message box (not shown): Error: Unknown argument: /bogus'
  e2e_check "the log ends with 1639" e2e_equal "$(log_text | tail -n 1)" 'exit code 1639: invalid command line'
  check_not_installed
}

# Quiet runs that fail: a damaged entry, a password missing, a password wrong.
# No window, the code a deployment tool reads, nothing left in %TEMP%, the
# reason in the log.
case_quiet_failures() {
  local title='Pellmor E2E: quiet failure' temp
  write_inf
  temp=$(find "$E2E_C/users" -maxdepth 4 -type d -iname temp 2>/dev/null | head -n 1)
  local run args why before
  for run in damaged missing_password wrong_password; do
    case $run in
      damaged)
        e2e_package setup.exe --stub "$E2E_STUB" --inf '><e2e.inf' --title "$title" \
          --file "e2e.inf=$E2E_DIR/e2e.inf" --level 6 --broken-stream --file "hello.txt=$E2E_DIR/hello.txt"
        args='/S /LOG=C:\e2e\setup.log' why='message box (not shown): Error: Error extracting file(s).' ;;
      missing_password)
        e2e_package setup.exe --stub "$E2E_STUB" --inf '><e2e.inf' --title "$title" \
          --file "e2e.inf=$E2E_DIR/e2e.inf" --password 'pw' --file "hello.txt=$E2E_DIR/hello.txt"
        args='/VERYSILENT /LOG=C:\e2e\setup.log' why='bytes: refused: no right password' ;;
      wrong_password)
        args='/qn /PASSWORD=wrong /LOG=C:\e2e\setup.log' why='bytes: refused: no right password' ;;
    esac
    e2e_log "-- $run"
    rm -f "$E2E_C/e2e/setup.log"
    before=$(ls -A "$temp" 2>/dev/null)
    watch_for_windows
    E2E_ARGS=$args e2e_start setup.exe
    e2e_wait_stub 1603
    end_watch
    check_not_installed
    check_work_dir_gone
    e2e_check "$run: nothing is left in %TEMP% ($temp)" e2e_equal "$(ls -A "$temp" 2>/dev/null)" "$before"
    e2e_check "$run: the log says why" log_has "$why"
    e2e_check "$run: the log ends with 1603" e2e_equal "$(log_text | tail -n 1)" 'exit code 1603: failed'
  done
}
