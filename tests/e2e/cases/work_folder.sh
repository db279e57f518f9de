# The run owns its working folder and its window: a fresh folder below the temp
# path for every run (never a planted folder, file or link, never another run's),
# files no other process can swap while the setup engine reads them, no command
# inside another, and paths with any letters or length. Sourced by cases.sh,
# which provides the texts and helpers these cases use.

E2E_CASES+=" link_as_work_folder link_as_sub_folder inf_swap_elevated two_packages_at_once
stale_inf_in_old_folder close_during_extraction close_then_agree close_command_during_licence
cyrillic_paths long_package_path start_from_temp folder_substitution_race folder_substitution_race_admin
fixed_names_taken twenty_thousand_entries"

EXTRACTING='\r\n\r\n\r\n\r\n  Extracting: '

# The prefix's temp folder (GetTempPath), as a Unix path and as Windows sees it.
user_temp() {
  TEMP_UNIX=$(find "$E2E_C/users" -mindepth 2 -maxdepth 2 -name Temp -type d ! -path '*/Public/*' | head -n1)
  TEMP_WIN="C:\\users\\$(basename "$(dirname "$TEMP_UNIX")")\\Temp"
}

# A folder of the person's outside the temp folder, with a file in it.
make_victim() {
  mkdir -p "$E2E_C/Victim"
  printf '%s' "the person's own" >"$E2E_C/Victim/hello.txt"
}

check_victim() {
  e2e_check "the person's folder holds only what it held" \
    e2e_equal "$(cd "$E2E_C/Victim" && find . -mindepth 1 | sort | tr '\n' ' ')" "./hello.txt "
  e2e_check "the person's file is untouched" e2e_equal "$(cat "$E2E_C/Victim/hello.txt")" "the person's own"
}

# An INF that installs under NAME: hello.txt to C:\PellmorE2E\NAME, one HKCU value.
write_named_inf() {
  local name=$1 out=$2
  cat >"$out" <<EOF
[Version]
Signature="\$Chicago\$"

[DefaultInstall]
CopyFiles=E2E.Files
AddReg=E2E.Reg

[DestinationDirs]
E2E.Files=24,PellmorE2E\\$name

[E2E.Files]
hello.txt

[E2E.Reg]
HKCU,Software\\PellmorE2E\\$name,Greeting,,"Hello from $name"
EOF
}

# An INF that is not the package's: it writes one tell-tale value if it ever runs.
write_foreign_inf() {
  local value=$1 out=$2
  cat >"$out" <<EOF
[Version]
Signature="\$Chicago\$"

[DefaultInstall]
AddReg=Foreign.Reg

[Foreign.Reg]
HKCU,Software\\PellmorE2E\\$E2E_NAME,$value,,"yes"
EOF
}

foreign_value() { e2e_reg_value "HKCU\\Software\\PellmorE2E\\$E2E_NAME" "$1"; }

# A Windows path as a robot field: the robot reads "\r", "\n", "\t" and "\\" as
# escapes, so every backslash is doubled ("C:\users\root" holds a "\r").
robot_path() { printf '%s' "${1//\\/\\\\}"; }

# Waits (at most 60 s) until the robot has seen the finished state COUNT times.
await_finished() {
  local i
  for i in $(seq 600); do
    [ "$(e2e_robot_seen | grep -c '^text 2 "&Finish"')" -ge "$1" ] && return 0
    kill -0 "$E2E_ROBOT_PID" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

# start_stub UNIXDIR COMMAND...: runs a Windows command line under the stub's
# Wine loader with UNIXDIR as the current directory, in the background;
# E2E_STUB_PID is the installer's run, and E2E_STUB_DIRECT says so to e2e_wait_stub.
start_stub() {
  local dir=$1
  shift
  (cd "$dir" && exec timeout 150 "$E2E_STUB_WINE" "$@") >>"$E2E_DIR/stub.log" 2>&1 &
  E2E_STUB_PID=$!
  E2E_STUB_DIRECT=1
}

# Waits (at most 30 s) until the path exists.
await_path() {
  local i
  for i in $(seq 3000); do
    [ -e "$1" ] && return 0
    sleep 0.01
  done
  return 1
}

# A link planted as $Pellmor.Tmp, pointing at the person's folder: the run makes
# $Pellmor-2.Tmp instead and never writes through the link; Close deletes only
# what it wrote, inside its own folder.
case_link_as_work_folder() {
  local title='Pellmor E2E: planted link'
  user_temp
  make_victim
  write_inf
  ln -s "$E2E_C/Victim" "$TEMP_UNIX/\$Pellmor.Tmp"
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1
  e2e_start setup.exe
  r_install_held_at_finish "$title" folder-checked
  e2e_robot_start
  if e2e_robot_await '^text 2 "&Finish"'; then
    e2e_check "while setup runs, the run's own folder is \$Pellmor-2.Tmp, holding its INF" \
      e2e_equal "$(cd "$TEMP_UNIX/\$Pellmor-2.Tmp" 2>/dev/null && ls e2e.inf)" "e2e.inf"
    e2e_check "nothing was written through the link" \
      e2e_equal "$(cd "$E2E_C/Victim" && ls | tr '\n' ' ')" "hello.txt "
  fi
  e2e_signal folder-checked
  e2e_robot_join
  e2e_wait_stub
  check_installed
  check_victim
  e2e_check "the link is still there, as it was" \
    e2e_equal "$(readlink "$TEMP_UNIX/\$Pellmor.Tmp")" "$E2E_C/Victim"
  e2e_check "the run's own folder is gone" test ! -e "$TEMP_UNIX/\$Pellmor-2.Tmp"
}

# A link on a sub-folder: inside a planted $Pellmor.Tmp (the run never uses that
# folder), and inside the run's own folder, planted while it extracts (another
# process wins the race to the name "docs"). The run refuses the folder it did
# not make: "Error in directory .." names it, nothing goes through the link.
case_link_as_sub_folder() {
  local title='Pellmor E2E: planted sub-folder link'
  user_temp
  make_victim
  write_inf
  mkdir "$TEMP_UNIX/\$Pellmor.Tmp"
  ln -s "$E2E_C/Victim" "$TEMP_UNIX/\$Pellmor.Tmp/docs"
  mapfile -t options < <(base_options)
  # Many small files before docs/ give the racing process its time.
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 0 --many 300=pad \
    --text 'docs/hello.txt=overwritten' --text 'docs/planted.txt=planted'
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r timeout 60
  r msgbox 'Error in directory ..' "$(robot_path "$TEMP_WIN\\\$Pellmor-2.Tmp\\docs")"
  r msgbox Error 'Error extracting file(s).'
  r gone "$title"
  e2e_robot_start
  if await_path "$TEMP_UNIX/\$Pellmor-2.Tmp"; then
    ln -s "$E2E_C/Victim" "$TEMP_UNIX/\$Pellmor-2.Tmp/docs"
  else
    e2e_log "not ok - the run's folder never appeared"
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
  e2e_robot_join
  e2e_wait_stub 1603
  check_not_installed
  check_victim
  e2e_check "the planted folder's link is still there" \
    e2e_equal "$(readlink "$TEMP_UNIX/\$Pellmor.Tmp/docs")" "$E2E_C/Victim"
}

# The administrator variant against another process of the user that tries to
# swap the INF for its own (rewriting it, renaming it away, deleting it) from the
# moment it appears until setup is done. The swapper is first shown to win
# against a file nobody holds. Under Wine every process runs elevated and Wine
# does not enforce DACLs on its files; the folder's protected DACL shows only as
# the Unix mode Wine derives from it (no access for others).
case_inf_swap_elevated() {
  local title='Pellmor E2E: INF swap'
  user_temp
  write_inf
  write_foreign_inf Swapped "$E2E_C/e2e/evil.inf"
  cp "$E2E_WIN64/pellmor-swapper.exe" "$E2E_C/e2e/swapper.exe"
  cp "$E2E_DIR/e2e.inf" "$E2E_C/e2e/plain.inf"
  timeout 60 "$E2E_WINE" 'C:\e2e\swapper.exe' --once 'C:\e2e\plain.inf' 'C:\e2e\evil.inf' \
    'C:\e2e\once-report.txt' >/dev/null 2>&1
  e2e_check "the swapper replaces a file nobody holds" \
    e2e_equal "$(tr -d '\r' <"$E2E_C/e2e/once-report.txt")" "attempts 1 rewritten 1 renamed 0 deleted 0"
  e2e_package setup.exe --stub "$E2E_STUB_ADMIN" --needs-admin 1 --inf '><e2e.inf' --title "$title" --keep-open 1 \
    --file "e2e.inf=$E2E_DIR/e2e.inf" --file "hello.txt=$E2E_DIR/hello.txt" --many 200=pad
  (timeout 150 "$E2E_WINE" 'C:\e2e\swapper.exe' "$TEMP_WIN" e2e.inf 'C:\e2e\evil.inf' 'C:\e2e\stop-swapper' \
    'C:\e2e\swapper-report.txt' >/dev/null 2>&1) &
  local swapper=$!
  e2e_start setup.exe
  r timeout 60
  r window "$title" 3002
  r click 1
  r text 2 '&Finish'
  r waitfile 'C:\e2e\swap-checked'
  r click 2
  r gone "$title"
  e2e_robot_start
  if e2e_robot_await '^text 2 "&Finish"'; then
    local work=$TEMP_UNIX/\$Pellmor.Tmp
    e2e_check "the working folder was made with the protected DACL (Wine: no access for others)" \
      e2e_equal "$(stat -c %A "$work" | cut -c8-10)" "---"
    e2e_check "the INF in the working folder is the package's" \
      e2e_equal "$(e2e_hex <"$work/e2e.inf")" "$(e2e_hex <"$E2E_DIR/e2e.inf")"
  fi
  e2e_signal stop-swapper
  wait "$swapper"
  local report
  report=$(tr -d '\r' <"$E2E_C/e2e/swapper-report.txt" 2>/dev/null)
  e2e_log "swapper: $report"
  e2e_check "the swapper tried, again and again" grep -qE '^attempts [1-9][0-9]* ' <<<"$report"
  e2e_check "every swap was refused" grep -qE ' rewritten 0 renamed 0 deleted 0$' <<<"$report"
  e2e_signal swap-checked
  e2e_robot_join
  e2e_wait_stub
  check_installed
  e2e_check "the swapper's INF never ran" e2e_equal "$(foreign_value Swapped)" ""
  check_work_dir_gone
}

# Two packages at once, each with an e2e.inf of its own: A waits in its finished
# state (its folder and files still there) while B runs in a folder of its own,
# with no question about A's files; each installs its own INF.
case_two_packages_at_once() {
  local title_a='Pellmor E2E: package A' title_b='Pellmor E2E: package B'
  user_temp
  mkdir -p "$E2E_DIR/a" "$E2E_DIR/b"
  write_named_inf "${E2E_NAME}_a" "$E2E_DIR/a/e2e.inf"
  write_named_inf "${E2E_NAME}_b" "$E2E_DIR/b/e2e.inf"
  printf '%s' 'Hello from A' >"$E2E_DIR/a/hello.txt"
  printf '%s' 'Hello from B' >"$E2E_DIR/b/hello.txt"
  local p
  for p in a b; do
    e2e_package "$p.exe" --stub "$E2E_STUB" --inf '><e2e.inf' --keep-open 1 \
      --title "$([ $p = a ] && echo "$title_a" || echo "$title_b")" \
      --file "e2e.inf=$E2E_DIR/$p/e2e.inf" --file "hello.txt=$E2E_DIR/$p/hello.txt"
  done
  start_stub "$E2E_C/Downloads" 'C:\Downloads\a.exe'
  local stub_a=$E2E_STUB_PID
  r window "$title_a" 3002
  r click 1
  r text 2 '&Finish'
  r window "$title_b" 3002
  r click 1
  r text 2 '&Finish'
  r waitfile 'C:\e2e\both-checked'
  r click 2
  r gone "$title_b"
  r window "$title_a" 3002
  r click 2
  r gone "$title_a"
  e2e_robot_start
  await_finished 1
  start_stub "$E2E_C/Downloads" 'C:\Downloads\b.exe'
  local stub_b=$E2E_STUB_PID
  if await_finished 2; then
    e2e_check "two working folders, one per package" \
      e2e_equal "$(cd "$TEMP_UNIX" && ls -d \$Pellmor*.Tmp | tr '\n' ' ')" "\$Pellmor-2.Tmp \$Pellmor.Tmp "
    e2e_check "A's folder holds A's INF" e2e_equal "$(cat "$TEMP_UNIX/\$Pellmor.Tmp/hello.txt")" 'Hello from A'
    e2e_check "B's folder holds B's INF" e2e_equal "$(cat "$TEMP_UNIX/\$Pellmor-2.Tmp/hello.txt")" 'Hello from B'
  else
    e2e_log "not ok - B never reached its finished state"
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
  e2e_signal both-checked
  e2e_robot_join
  E2E_STUB_PID=$stub_b E2E_STUB_DIRECT=1
  e2e_wait_stub
  E2E_STUB_PID=$stub_a E2E_STUB_DIRECT=1
  e2e_wait_stub
  for p in a b; do
    local name=${E2E_NAME}_$p
    e2e_check "$p: its INF copied its hello.txt" \
      e2e_equal "$(cat "$E2E_C/PellmorE2E/$name/hello.txt" 2>/dev/null)" "Hello from ${p^^}"
    e2e_check "$p: its INF wrote its value" \
      e2e_equal "$(e2e_reg_value "HKCU\\Software\\PellmorE2E\\$name" Greeting)" "Hello from $name"
  done
  check_work_dir_gone
}

# A stale INF left in an old $Pellmor.Tmp (it would install something else): the
# run never asks about it, never runs it and never deletes it.
case_stale_inf_in_old_folder() {
  local title='Pellmor E2E: stale INF'
  user_temp
  write_inf
  mkdir "$TEMP_UNIX/\$Pellmor.Tmp"
  write_foreign_inf Stale "$TEMP_UNIX/\$Pellmor.Tmp/e2e.inf"
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 0
  e2e_install_to_end setup.exe "$title"
  check_installed
  e2e_check "the stale INF never ran" e2e_equal "$(foreign_value Stale)" ""
  e2e_check "the old folder and its INF are not the run's to delete" test -f "$TEMP_UNIX/\$Pellmor.Tmp/e2e.inf"
  e2e_check "the run's own folder is gone" test ! -e "$TEMP_UNIX/\$Pellmor-2.Tmp"
}

# The caption's close box during a long extraction (2000 files): the run stops
# after the current entry, deletes what it wrote, never starts the engine and ends
# with the code of a cancelled setup.
case_close_during_extraction() {
  local title='Pellmor E2E: close during extraction'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1 --many 2000=many
  e2e_start setup.exe
  r timeout 60
  r window "$title" 3002
  r click 1
  r textstarts 3002 "$EXTRACTING"
  r sysclose
  r gone "$title"
  r absent Error
  e2e_robot
  e2e_wait_stub 1602
  check_not_installed
  check_work_dir_gone
}

# The caption's close box of the setup window while the licence dialog is open,
# then "I agree". The licence dialog has the setup window as its owner, which is
# disabled meanwhile, so the close box does nothing: the window stays, the one
# consent installs once, visibly, and Finish removes the folder.
case_close_then_agree() {
  local title='Pellmor E2E: close then agree'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1 --licence 'Licence of the e2e package.'
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r window 'Licence agreement' 2002
  r window "$title" 3002
  r sysclose
  r click 1
  r sleep 500
  r window 'Licence agreement' 2002
  r click 1
  r gone 'Licence agreement'
  r window "$title" 3002
  r text 2 '&Finish'
  r click 2
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# A Close command that reaches the setup window while the licence dialog is open
# (sent by another program, or by a system that lets the close box through): the
# window takes no command now, and the setup is cancelled when the licence
# dialog ends, even with "I agree". Nothing is extracted or installed.
case_close_command_during_licence() {
  local title='Pellmor E2E: close command during licence'
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1 --licence 'Licence of the e2e package.'
  e2e_start setup.exe
  r window "$title" 3002
  r click 1
  r window 'Licence agreement' 2002
  r window "$title" 3002
  r command 1
  r command 2
  r window 'Licence agreement' 2002
  r click 1
  r gone 'Licence agreement'
  r gone "$title"
  e2e_robot
  e2e_wait_stub 1602
  check_not_installed
  check_work_dir_gone
}

# The package in C:\Загрузки and TEMP/TMP set to C:\Темп for the run: the ANSI
# code page (1252 here) holds neither, so the package is opened by its wide path
# and the working folder lies in the temp folder's short form.
case_cyrillic_paths() {
  local title='Pellmor E2E: Cyrillic paths'
  write_inf
  mkdir -p "$E2E_C/Загрузки" "$E2E_C/Темп"
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1
  mv "$E2E_C/Downloads/setup.exe" "$E2E_C/Загрузки/установка.exe"
  start_stub "$E2E_C/Загрузки" cmd /c 'set TEMP=C:\Темп&& set TMP=C:\Темп&& start /wait "" C:\Загрузки\установка.exe'
  r_install_held_at_finish "$title" folder-checked
  e2e_robot_start
  if e2e_robot_await '^text 2 "&Finish"'; then
    e2e_check "the working folder lies in C:\\Темп" \
      e2e_equal "$(e2e_work_dirs | sed "s|^$E2E_C/||")" "Темп/\$Pellmor.Tmp"
  fi
  e2e_signal folder-checked
  e2e_robot_join
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# A package path of 270 characters, started from its own folder.
case_long_package_path() {
  local title='Pellmor E2E: long path'
  write_inf
  local dir="$(printf 'd%.0s' $(seq 120))/$(printf 'e%.0s' $(seq 120))"
  local file="$(printf 's%.0s' $(seq 21)).exe"
  local windows="C:\\${dir//\//\\}\\$file"
  mkdir -p "$E2E_C/$dir"
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 0
  mv "$E2E_C/Downloads/setup.exe" "$E2E_C/$dir/$file"
  e2e_check "the package path has 270 characters" e2e_equal "${#windows}" 270
  start_stub "$E2E_C/$dir" "$windows"
  r window "$title" 3002
  r click 1
  r gone "$title"
  e2e_robot
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# Started with the temp folder as its current directory: the working folder is
# still below the temp path, never in the system directory.
case_start_from_temp() {
  local title='Pellmor E2E: start from temp'
  user_temp
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1
  start_stub "$TEMP_UNIX" 'C:\Downloads\setup.exe'
  r_install_held_at_finish "$title" folder-checked
  e2e_robot_start
  if e2e_robot_await '^text 2 "&Finish"'; then
    e2e_check "the working folder is below the temp path" \
      e2e_equal "$(e2e_work_dirs)" "$TEMP_UNIX/\$Pellmor.Tmp"
    e2e_check "nothing in the system directory" \
      e2e_equal "$(find "$E2E_C/windows" -maxdepth 2 -name '$Pellmor*' | head -n1)" ""
  fi
  e2e_signal folder-checked
  e2e_robot_join
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

# Another process of the user races each run for its working folder: it watches
# the temp folder and, the moment a folder $Pellmor*.Tmp appears, deletes it (a
# fresh folder is empty) and makes its own of that name with its marker. The
# racer is first shown to win against a folder nobody holds. The run's folder
# comes with its handle from its creation, sharing no deleting: the racer never
# replaces it, and the run installs from its own folder.
folder_race() {
  local stub=$1 title=$2
  user_temp
  write_inf
  cp "$E2E_WIN64/pellmor-swapper.exe" "$E2E_C/e2e/swapper.exe"
  mkdir -p "$E2E_C/e2e/calibration/fresh"
  timeout 60 "$E2E_WINE" 'C:\e2e\swapper.exe' --folder-once 'C:\e2e\calibration\fresh' \
    'C:\e2e\once-report.txt' >/dev/null 2>&1
  e2e_check "the racer replaces a folder nobody holds" \
    e2e_equal "$(tr -d '\r' <"$E2E_C/e2e/once-report.txt")" "seen 1 replaced 1"
  e2e_check "its marker is in the folder it made" test -f "$E2E_C/e2e/calibration/fresh/racer.txt"
  e2e_package setup.exe --stub "$stub" --inf '><e2e.inf' --title "$title" --keep-open 1 \
    --file "e2e.inf=$E2E_DIR/e2e.inf" --file "hello.txt=$E2E_DIR/hello.txt"
  (timeout 150 "$E2E_WINE" 'C:\e2e\swapper.exe' --folder "$TEMP_WIN" 'C:\e2e\stop-racer' \
    'C:\e2e\racer-report.txt' >/dev/null 2>&1) &
  local racer=$!
  sleep 2  # the racer is watching before the run begins
  e2e_start setup.exe
  r timeout 60
  r window "$title" 3002
  r click 1
  r text 2 '&Finish'
  r waitfile 'C:\e2e\checked-folder-race'
  r click 2
  r gone "$title"
  e2e_robot_start
  if e2e_robot_await '^text 2 "&Finish"'; then
    e2e_check "the run works in \$Pellmor.Tmp, without the racer's marker" \
      e2e_equal "$(cd "$TEMP_UNIX/\$Pellmor.Tmp" 2>/dev/null && ls | tr '\n' ' ')" "e2e.inf hello.txt "
  fi
  e2e_signal stop-racer
  wait "$racer"
  local report
  report=$(tr -d '\r' <"$E2E_C/e2e/racer-report.txt" 2>/dev/null)
  e2e_log "racer: $report"
  e2e_check "the racer saw the run's folder and never replaced it" e2e_equal "$report" "seen 1 replaced 0"
  e2e_signal checked-folder-race
  e2e_robot_join
  e2e_wait_stub
  check_installed
  check_work_dir_gone
}

case_folder_substitution_race() { folder_race "$E2E_STUB" 'Pellmor E2E: folder race'; }
case_folder_substitution_race_admin() { folder_race "$E2E_STUB_ADMIN" 'Pellmor E2E: folder race (admin)'; }

# Runs killed before their clean-up (or another process) have left every fixed
# name taken, $Pellmor.Tmp and $Pellmor-2.Tmp to $Pellmor-99.Tmp: the run makes
# a folder with a random part in its name, installs from it, removes it, and
# leaves the 99 it did not make as they were.
case_fixed_names_taken() {
  local title='Pellmor E2E: fixed names taken' i
  user_temp
  write_inf
  mkdir "$TEMP_UNIX/\$Pellmor.Tmp"
  for i in $(seq 2 99); do mkdir "$TEMP_UNIX/\$Pellmor-$i.Tmp"; done
  printf '%s' 'left by a killed run' >"$TEMP_UNIX/\$Pellmor-7.Tmp/left.txt"
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 1
  e2e_start setup.exe
  r_install_held_at_finish "$title" folder-checked
  e2e_robot_start
  if e2e_robot_await '^text 2 "&Finish"'; then
    local made
    made=$(cd "$TEMP_UNIX" && ls -d \$Pellmor-????????.Tmp 2>/dev/null)
    e2e_check "the run's folder has a random part: $made" grep -qE '^\$Pellmor-[0-9a-f]{8}\.Tmp$' <<<"$made"
    e2e_check "it holds the package's INF" test -f "$TEMP_UNIX/$made/e2e.inf"
  fi
  e2e_signal folder-checked
  e2e_robot_join
  e2e_wait_stub
  check_installed
  e2e_check "the 99 folders it did not make are still there" \
    e2e_equal "$(cd "$TEMP_UNIX" && ls -d \$Pellmor*.Tmp | wc -l)" 99
  e2e_check "what a killed run left is untouched" \
    e2e_equal "$(cat "$TEMP_UNIX/\$Pellmor-7.Tmp/left.txt")" 'left by a killed run'
  e2e_check "no folder with a random part is left" \
    e2e_equal "$(cd "$TEMP_UNIX" && ls -d \$Pellmor-????????.Tmp 2>/dev/null)" ""
}

# The descriptors of the installer's process, sampled every half second until it
# ends: the largest count seen goes to DESCRIPTORS_PEAK.
sample_descriptors() {
  local peak=0 pid n
  while :; do
    pid=$(pgrep -f 'Downloads.setup\.exe' | while read -r p; do
      grep -qa launcher "/proc/$p/cmdline" 2>/dev/null || echo "$p"
    done | head -n1)
    [ -n "$pid" ] && n=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l) && [ "$n" -gt "$peak" ] && peak=$n
    [ -e "$E2E_DIR/stop-sampling" ] && break
    sleep 0.5
  done
  echo "$peak" >"$E2E_DIR/descriptors-peak"
}

# A package of 20,000 tiny stored files, ten to a folder: it installs and is
# removed completely, with the process's descriptors bounded throughout (the run
# holds the working folder, the folders down to the file it writes, and the INF,
# not a handle per entry), in time linear in the entries.
case_twenty_thousand_entries() {
  local title='Pellmor E2E: 20,000 entries'
  user_temp
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 0 --spread 20000=many/10
  rm -f "$E2E_DIR/stop-sampling"
  sample_descriptors &
  local sampler=$! start=$SECONDS
  # Started and watched with room for a loaded machine (the usual helpers allow
  # 150 s): the launcher reports the exit code as e2e_start's does.
  (cd "$E2E_C/Downloads" && exec timeout 800 "$E2E_WINE" 'C:\e2e\launcher.exe' 'C:\Downloads\setup.exe') \
    >"$E2E_DIR/stub.log" 2>&1 &
  E2E_STUB_PID=$!
  r timeout 780
  r window "$title" 3002
  r click 1
  r gone "$title"
  e2e_write_script
  timeout 790 "$E2E_WINE" 'C:\e2e\robot.exe' "C:\\e2e\\$E2E_SCRIPT_NAME" 2>>"$E2E_DIR/robot.err" |
    tr -d '\r' | tee -a "$E2E_LOG"
  e2e_check "the robot saw every expected text" e2e_equal "${PIPESTATUS[0]}" 0
  e2e_wait_stub
  : >"$E2E_DIR/stop-sampling"
  wait "$sampler"
  local peak
  peak=$(cat "$E2E_DIR/descriptors-peak")
  e2e_log "20,000 entries: $((SECONDS - start)) s from start to end; at most $peak descriptors in the installer's process"
  e2e_check "the installer's descriptors stayed bounded (at most $peak seen, limit 200)" test "$peak" -gt 0 -a "$peak" -le 200
  check_installed
  check_work_dir_gone
}
