# Shared machinery of the end-to-end tests under Wine, sourced by cases.sh and
# demo.sh. Each run gets its own scratch folder, a private Wine prefix and its own
# Xvfb display; at the end it stops only what it started (by pid) and ends the
# prefix's Wine processes with `wineserver -k`. Every external step runs under
# `timeout`, so nothing hangs.
#
# The stub under test is chosen in one place, e2e_choose_stub: the i686 product
# (build/win32) under the 32-bit Wine loader where this machine executes 32-bit
# code, else the x86_64 twin (build/win64) under wine64, which the case says in
# one line on its output and in its log. Either runs in the same WoW64 prefix;
# the robot and the impostor are x86_64 programs in both.
#
# Environment (all optional):
#   PELLMOR_E2E_ARCH       i686 or x86_64: the stub under test. Unset: i686 where
#                          tests/e2e/runs_32bit.sh says 32-bit code runs, else x86_64.
#                          i686 on a machine without the 32-bit Wine loader fails.
#   PELLMOR_E2E_PIN        x86_64: this run is one of the twin's own cases (ctest
#                          e2e_x86_64_*); it is skipped where the suite runs the twin anyway
#                          i686-ns: the i686 product through qemu-i386 in a private
#                          namespace (tests/e2e/i386_ns.sh; ctest e2e_i686_ns_*) where the
#                          kernel refuses 32-bit code; skipped where it runs 32-bit code,
#                          since every case runs the product there
#   PELLMOR_WIN32_DIR      the i686 build with pellmor-stub*.exe (default: <source>/build/win32)
#   PELLMOR_WIN64_DIR      the x86_64 build with pellmor-stub*.exe, pellmor-robot.exe,
#                          pellmor-launcher.exe, pellmor-impostor.exe, pellmor-swapper.exe
#                          (default: <source>/build/win64)
#   PELLMOR_MAKE_PACKAGE   the host program make_e2e_package (default: <source>/build/host/make_e2e_package)
#   PELLMOR_E2E_OUT        where transcripts and screenshots are kept (default: <source>/build/e2e)
#   PELLMOR_WINE           the 64-bit Wine loader (default: /usr/lib/wine/wine64, else wine64 on PATH)
#   PELLMOR_WINE32         the 32-bit Wine loader (default: /usr/lib/wine/wine, from wine32)
#   PELLMOR_E2E_STRICT=1   a missing tool or build fails the case instead of skipping it
#                          (run.sh sets it: CI must never pass by skipping)
#   PELLMOR_E2E_KEEP=1     keep the scratch folder and prefix for inspection

E2E_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
E2E_SKIP=77          # ctest's SKIP_RETURN_CODE
E2E_FAILURES=0
E2E_STUB_PID=
E2E_ROBOT_PID=
E2E_XVFB_PID=
E2E_DIR=
E2E_ROBOT_RUNS=0
E2E_SCRIPT=()

e2e_log() { printf '%s\n' "$*"; }

# A tool or build the case needs is missing: skipped by hand, a failure in CI.
e2e_skip() {
  if [ "${PELLMOR_E2E_STRICT:-0}" = 1 ]; then
    e2e_log "FAIL: $* (PELLMOR_E2E_STRICT=1: nothing may be skipped)"
    exit 1
  fi
  e2e_log "SKIP: $*"
  exit "$E2E_SKIP"
}

# A setting that cannot work on this machine: always a failure, never a fallback.
e2e_fail_setup() {
  e2e_log "FAIL: $*"
  exit 1
}

# Records one check: e2e_check WHAT COMMAND... (the command's status decides).
e2e_check() {
  local what=$1
  shift
  if "$@"; then
    e2e_log "ok - $what"
  else
    e2e_log "not ok - $what"
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
}

# The bytes of a file and of a text, as hex: trailing line ends count too.
e2e_hex() { od -An -v -tx1 | tr -d ' \n'; }

e2e_equal() {
  [ "$1" = "$2" ] && return 0
  e2e_log "    got:      $(printf '%q' "$1")"
  e2e_log "    expected: $(printf '%q' "$2")"
  return 1
}

# Finds the tools or skips the test with the reason.
e2e_locate() {
  E2E_WIN64=${PELLMOR_WIN64_DIR:-$E2E_SOURCE/build/win64}
  E2E_MAKE=${PELLMOR_MAKE_PACKAGE:-$E2E_SOURCE/build/host/make_e2e_package}
  E2E_OUT=${PELLMOR_E2E_OUT:-$E2E_SOURCE/build/e2e}
  E2E_WINE=${PELLMOR_WINE:-/usr/lib/wine/wine64}
  [ -x "$E2E_WINE" ] || E2E_WINE=$(command -v wine64 || true)
  [ -n "$E2E_WINE" ] && [ -x "$E2E_WINE" ] || e2e_skip "wine64 not found (install the wine64 package)"
  E2E_WINESERVER=$(dirname "$E2E_WINE")/wineserver
  [ -x "$E2E_WINESERVER" ] || E2E_WINESERVER=$(command -v wineserver || true)
  [ -n "$E2E_WINESERVER" ] || e2e_skip "wineserver not found beside $E2E_WINE"
  command -v Xvfb >/dev/null || e2e_skip "Xvfb not found (install the xvfb package)"
  local tool
  for tool in pellmor-stub.exe pellmor-stub-admin.exe pellmor-stub-utf8.exe pellmor-stub-admin-utf8.exe \
    pellmor-robot.exe pellmor-robot-utf8.exe pellmor-launcher.exe pellmor-impostor.exe pellmor-swapper.exe; do
    [ -f "$E2E_WIN64/$tool" ] ||
      e2e_skip "$E2E_WIN64/$tool is missing: build the win64 preset first (cmake --preset win64 && cmake --build build/win64), or set PELLMOR_WIN64_DIR"
  done
  [ -x "$E2E_MAKE" ] || e2e_skip "$E2E_MAKE is missing: build the host preset first"
  e2e_choose_stub
  mkdir -p "$E2E_OUT"
}

# The installer under test (E2E_STUB), its variant that asks for elevation
# (E2E_STUB_ADMIN), their architecture (E2E_ARCH), the Wine loader that runs them
# (E2E_STUB_WINE), the name of the system directory they see in the prefix
# (E2E_SYSDIR_NAME: a 32-bit process sees syswow64), and the one line that says
# which ran and why (E2E_STUB_LINE).
e2e_choose_stub() {
  local arch=${PELLMOR_E2E_ARCH:-} why probe status
  case "$arch" in
    i686 | x86_64) why="PELLMOR_E2E_ARCH=$arch" ;;
    "")
      probe=$(bash "$E2E_SOURCE/tests/e2e/runs_32bit.sh" 2>&1)
      status=$?
      case $status in
        0) arch=i686 ;;
        1) arch=x86_64 ;;
        *) e2e_fail_setup "cannot tell whether this machine runs 32-bit code: $probe (or set PELLMOR_E2E_ARCH=i686 or x86_64)" ;;
      esac
      why=$probe
      ;;
    *) e2e_fail_setup "PELLMOR_E2E_ARCH=$arch: expected i686 or x86_64" ;;
  esac
  E2E_RUN_SUFFIX=""
  E2E_WINEBOOT_TIMEOUT=120
  case "${PELLMOR_E2E_PIN:-}" in
    i686-ns) e2e_enter_i386_ns "$arch" "$why" ;;
    i686-ns-inside)
      # In the namespace 32-bit code runs, through qemu: every 32-bit Wine process
      # takes seconds to start rather than a blink, and a fresh prefix minutes.
      [ "$arch" = i686 ] || e2e_fail_setup "in the qemu-i386 namespace 32-bit code does not run ($why)"
      why="through qemu-i386 in a private user and mount namespace, as the kernel refuses 32-bit code"
      E2E_OUT=$E2E_OUT/i686-ns
      E2E_WINEBOOT_TIMEOUT=480
      ;;
  esac
  if [ -n "${PELLMOR_E2E_PIN:-}" ] && [[ $PELLMOR_E2E_PIN != i686-ns* ]]; then
    [ "$PELLMOR_E2E_PIN" = x86_64 ] || e2e_fail_setup "PELLMOR_E2E_PIN=$PELLMOR_E2E_PIN: only x86_64 and i686-ns are known"
    if [ "$arch" = x86_64 ]; then
      e2e_log "SKIP: the suite runs every case against the x86_64 twin on this machine ($why)"
      exit "$E2E_SKIP"
    fi
    arch=x86_64
    why="one of the twin's own cases, beside the suite's run against the i686 product"
    E2E_RUN_SUFFIX=.x86_64
  fi
  E2E_ARCH=$arch
  if [ "$arch" = i686 ]; then
    E2E_WIN32=${PELLMOR_WIN32_DIR:-$E2E_SOURCE/build/win32}
    E2E_STUB_WINE=${PELLMOR_WINE32:-/usr/lib/wine/wine}
    [ -x "$E2E_STUB_WINE" ] ||
      e2e_fail_setup "the i686 stub needs the 32-bit Wine loader $E2E_STUB_WINE, which is missing ($why): dpkg --add-architecture i386 && apt-get update && apt-get install wine32 (./run.sh does this), or set PELLMOR_E2E_ARCH=x86_64 to run the twin"
    local tool
    for tool in pellmor-stub.exe pellmor-stub-admin.exe; do
      [ -f "$E2E_WIN32/$tool" ] ||
        e2e_skip "$E2E_WIN32/$tool is missing: build the win32 preset first (cmake --preset win32 && cmake --build build/win32), or set PELLMOR_WIN32_DIR"
    done
    E2E_STUB=$E2E_WIN32/pellmor-stub.exe
    E2E_STUB_ADMIN=$E2E_WIN32/pellmor-stub-admin.exe
    E2E_SYSDIR_NAME=syswow64
    E2E_STUB_LINE="stub under test: $E2E_STUB (i686, the product; 32-bit Wine loader $E2E_STUB_WINE in a WoW64 prefix; $why)"
  else
    E2E_STUB=$E2E_WIN64/pellmor-stub.exe
    E2E_STUB_ADMIN=$E2E_WIN64/pellmor-stub-admin.exe
    E2E_STUB_WINE=$E2E_WINE
    E2E_SYSDIR_NAME=system32
    if [ "${status:-}" = 1 ]; then
      E2E_STUB_LINE="${why^}: the end-to-end cases run the x86_64 twin $E2E_STUB, not the i686 product."
    else
      E2E_STUB_LINE="stub under test: $E2E_STUB (x86_64, the twin; wine64; $why)"
    fi
  fi
}

# e2e_enter_i386_ns ARCH WHY: this run is one of the product's cases through
# qemu-i386 (PELLMOR_E2E_PIN=i686-ns). Where the kernel runs 32-bit code the
# suite runs every case against the product already: skipped. Where it refuses
# 32-bit code the case starts again in a private namespace whose binfmt_misc
# hands i386 programs to qemu-i386 (tests/e2e/i386_ns.sh); a machine that cannot
# do that (no qemu-user-static, a kernel before 6.7) skips the case by hand and
# fails it under PELLMOR_E2E_STRICT=1.
e2e_enter_i386_ns() {
  local arch=$1 why=$2 probe status=0
  [ -z "${PELLMOR_E2E_ARCH:-}" ] || e2e_fail_setup "PELLMOR_E2E_PIN=i686-ns chooses the stub itself: unset PELLMOR_E2E_ARCH"
  if [ "$arch" = i686 ]; then
    e2e_log "SKIP: every case runs against the i686 product on this machine already ($why)"
    exit "$E2E_SKIP"
  fi
  probe=$(bash "$E2E_SOURCE/tests/e2e/i386_ns.sh" probe 2>&1) || status=$?
  case $status in
    0) ;;
    1) e2e_skip "the i686 product cannot run here: ${why,}, and ${probe,}" ;;
    *) e2e_fail_setup "$probe" ;;
  esac
  exec bash "$E2E_SOURCE/tests/e2e/i386_ns.sh" run \
    env PELLMOR_E2E_PIN=i686-ns-inside bash "$E2E_SOURCE/tests/e2e/cases.sh" "$E2E_NAME"
}

# A display of our own: Xvfb picks a free number itself (-displayfd), so runs in
# parallel never collide. The black root (-br) keeps screenshots plain.
e2e_start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br 3>"$E2E_DIR/display" 2>"$E2E_DIR/xvfb.log" &
  E2E_XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$E2E_DIR/display" ] && break
    kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$E2E_DIR/display" ] || { e2e_log "Xvfb did not start:"; cat "$E2E_DIR/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$E2E_DIR/display")"
}

# A fresh prefix (about 6 s). Every program runs on one virtual desktop drawn by
# Wine itself, so windows have captions and the robot shares the desktop with the
# installer. Relay tracing, when a run asks for it, covers only the calls named.
e2e_make_prefix() {
  export WINEPREFIX=$E2E_DIR/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  timeout "$E2E_WINEBOOT_TIMEOUT" "$E2E_WINE" wineboot -i >"$E2E_DIR/wineboot.log" 2>&1 ||
    { e2e_log "wineboot failed:"; cat "$E2E_DIR/wineboot.log"; exit 1; }
  E2E_C=$WINEPREFIX/drive_c
  cat >"$E2E_C/e2e-settings.reg" <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"

[HKEY_CURRENT_USER\Software\Wine\Debug]
"RelayInclude"="kernel32.SetDefaultDllDirectories;kernelbase.SetDefaultDllDirectories;kernel32.SetProcessMitigationPolicy;kernelbase.SetProcessMitigationPolicy;kernel32.CreateProcessA;kernelbase.CreateProcessA"
EOF
  timeout 60 "$E2E_WINE" reg import 'C:\e2e-settings.reg' >/dev/null 2>&1 || { e2e_log "reg import failed"; exit 1; }
  # The desktop process that wineboot started knows nothing of the virtual
  # desktop yet: end it, so the next program starts one with these settings.
  timeout 30 "$E2E_WINESERVER" -k 2>/dev/null
  mkdir -p "$E2E_C/Downloads" "$E2E_C/e2e"
  cp "$E2E_WIN64/pellmor-robot.exe" "$E2E_C/e2e/robot.exe"
  cp "$E2E_WIN64/pellmor-launcher.exe" "$E2E_C/e2e/launcher.exe"
  # The host path of the system directory the stub under test sees.
  E2E_SYSDIR=$E2E_C/windows/$E2E_SYSDIR_NAME
  [ -d "$E2E_SYSDIR" ] || { e2e_log "the prefix has no $E2E_SYSDIR"; exit 1; }
}

e2e_cleanup() {
  local pid
  for pid in $E2E_ROBOT_PID $E2E_STUB_PID; do
    kill "$pid" 2>/dev/null
  done
  if [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX:-}" ]; then
    timeout 30 "$E2E_WINESERVER" -k 2>/dev/null
  fi
  for pid in $E2E_ROBOT_PID $E2E_STUB_PID; do
    wait "$pid" 2>/dev/null
  done
  if [ -n "$E2E_XVFB_PID" ]; then
    kill "$E2E_XVFB_PID" 2>/dev/null
    wait "$E2E_XVFB_PID" 2>/dev/null
  fi
  if [ -n "$E2E_DIR" ] && [ "${PELLMOR_E2E_KEEP:-0}" != 1 ]; then
    rm -rf "$E2E_DIR"
  elif [ -n "$E2E_DIR" ]; then
    e2e_log "kept $E2E_DIR"
  fi
}

# e2e_init NAME: tools, scratch folder, display, prefix.
e2e_init() {
  E2E_NAME=$1
  e2e_locate
  E2E_DIR=$(mktemp -d "/tmp/pellmor-e2e-$E2E_NAME.XXXXXX")
  trap e2e_cleanup EXIT
  trap 'exit 1' INT TERM
  E2E_LOG=$E2E_OUT/$E2E_NAME$E2E_RUN_SUFFIX.log
  printf '%s\n' "$E2E_STUB_LINE" >"$E2E_LOG"
  e2e_log "$E2E_STUB_LINE"
  e2e_start_display
  e2e_make_prefix
}

# e2e_package FILE [make_e2e_package options]: a package in C:\Downloads.
e2e_package() {
  local file=$1
  shift
  timeout 60 "$E2E_MAKE" --out "$E2E_C/Downloads/$file" "$@" >/dev/null ||
    { e2e_log "could not build $file"; exit 1; }
}

# e2e_start FILE: starts C:\Downloads\FILE, a package made with E2E_STUB or
# E2E_STUB_ADMIN, with C:\Downloads as its current directory (the download
# folder), in the background. It starts through the launcher (an x86_64 program,
# under wine64), which waits for it and prints its whole exit code: Wine hands a
# shell only the low 8 bits. Wine runs the stub with the loader its architecture
# needs (the 32-bit one for the i686 product). Extra environment may be given as
# NAME=VALUE words after the file. E2E_ARGS, when set, is the installer's
# command line after its program name, exactly as given (quotes and all).
e2e_start() {
  local file=$1
  shift
  (cd "$E2E_C/Downloads" &&
    exec env "$@" timeout 150 "$E2E_WINE" 'C:\e2e\launcher.exe' "C:\\Downloads\\$file" ${E2E_ARGS:+"$E2E_ARGS"}) \
    >"$E2E_DIR/stub.log" 2>&1 &
  E2E_STUB_PID=$!
}

# e2e_wait_stub [CODE]: waits (at most 60 s) for the installer to end; its exit
# code must be CODE (default 0: setup ran). One still running then is stopped,
# and that is a failure. E2E_STUB_DIRECT set means it was started without the
# launcher (the shell's status is all there is); it is cleared here.
e2e_wait_stub() {
  local expected=${1:-0} i code
  for i in $(seq 600); do
    kill -0 "$E2E_STUB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$E2E_STUB_PID" 2>/dev/null; then
    e2e_log "the installer is still running: stopping it"
    kill "$E2E_STUB_PID" 2>/dev/null
  fi
  local status=0
  wait "$E2E_STUB_PID" || status=$?
  E2E_STUB_PID=
  if [ -n "${E2E_STUB_DIRECT:-}" ]; then
    # Started without the launcher (a command line of its own): the shell sees
    # only the low 8 bits of the code, which still tell 0, 1602 and 1603 apart.
    E2E_STUB_DIRECT=
    e2e_check "the installer ended with exit code $expected (low 8 bits)" \
      e2e_equal "$status" "$((expected & 255))"
    return
  fi
  # The launcher's report: Wine gives the shell only the code's low 8 bits.
  code=$(tr -d '\r' <"$E2E_DIR/stub.log" | sed -n 's/^launcher: exit code //p' | tail -n 1)
  e2e_check "the installer ended with exit code $expected" e2e_equal "$code" "$expected"
}

# Robot script lines: r COMMAND FIELD... (joined with TABs; escapes as the robot reads them).
r() {
  local IFS=$'\t'
  E2E_SCRIPT+=("$*")
}

# The robot's lines of a case that looks into the run's folder while setup
# holds it: in the window TITLE, Install, wait for Finish, then wait for the
# case's e2e_signal SIGNAL before Close.
r_install_held_at_finish() {
  r window "$1" 3002
  r click 1
  r text 2 '&Finish'
  r waitfile "C:\\e2e\\$2"
  r click 2
  r gone "$1"
}

e2e_write_script() {
  E2E_ROBOT_RUNS=$((E2E_ROBOT_RUNS + 1))
  E2E_SCRIPT_NAME=script$E2E_ROBOT_RUNS.txt
  printf '%s\r\n' "${E2E_SCRIPT[@]}" >"$E2E_C/e2e/$E2E_SCRIPT_NAME"
  E2E_SCRIPT=()
}

# Runs the script gathered so far; prints the robot's transcript.
e2e_robot() {
  e2e_write_script
  timeout 150 "$E2E_WINE" 'C:\e2e\robot.exe' "C:\\e2e\\$E2E_SCRIPT_NAME" 2>>"$E2E_DIR/robot.err" |
    tr -d '\r' | tee -a "$E2E_LOG"
  local code=${PIPESTATUS[0]}
  e2e_check "the robot saw every expected text" e2e_equal "$code" 0
}

# Runs C:\Downloads\FILE to the end: in the window TITLE, Install, then the
# window closes itself; waits for the installer to exit.
e2e_install_to_end() {
  e2e_start "$1"
  r window "$2" 3002
  r click 1
  r gone "$2"
  e2e_robot
  e2e_wait_stub
}

# The same in the background, for scripts that wait for the test's signals.
e2e_robot_start() {
  e2e_write_script
  E2E_ROBOT_LOG=$E2E_DIR/robot$E2E_ROBOT_RUNS.log
  timeout 150 "$E2E_WINE" 'C:\e2e\robot.exe' "C:\\e2e\\$E2E_SCRIPT_NAME" >"$E2E_ROBOT_LOG" 2>>"$E2E_DIR/robot.err" &
  E2E_ROBOT_PID=$!
}

# The robot's transcript so far, without the console's CRs.
e2e_robot_seen() { tr -d '\r' <"$E2E_ROBOT_LOG" 2>/dev/null; }

# Waits until the robot's transcript has a line matching the pattern (grep -E).
e2e_robot_await() {
  local i
  for i in $(seq 600); do
    e2e_robot_seen | grep -qE "$1" && return 0
    kill -0 "$E2E_ROBOT_PID" 2>/dev/null || break
    sleep 0.1
  done
  e2e_robot_seen | grep -qE "$1"
}

e2e_signal() { : >"$E2E_C/e2e/$1"; }

e2e_robot_join() {
  wait "$E2E_ROBOT_PID"
  local code=$?
  E2E_ROBOT_PID=
  e2e_robot_seen | tee -a "$E2E_LOG"
  e2e_check "the robot saw every expected text" e2e_equal "$code" 0
}

# A registry value of the prefix, or nothing when it is absent.
e2e_reg_value() {
  timeout 60 "$E2E_WINE" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# The installer's working directories ($Pellmor.Tmp or $Pellmor-N.Tmp below the temp path), if any.
e2e_work_dirs() {
  find "$E2E_C" -maxdepth 6 -name '$Pellmor*.Tmp' 2>/dev/null
}

# e2e_screenshot FILE X Y W H: the rectangle of the Xvfb screen.
e2e_screenshot() {
  local file=$1 x=$2 y=$3 w=$4 h=$5
  if ! command -v import >/dev/null; then
    e2e_log "no screenshot: ImageMagick's import is not installed"
    return 0
  fi
  timeout 30 import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$file" &&
    e2e_log "screenshot: $file"
}

e2e_finish() {
  if [ "$E2E_FAILURES" -eq 0 ]; then
    e2e_log "PASS $E2E_NAME"
    exit 0
  fi
  e2e_log "FAIL $E2E_NAME: $E2E_FAILURES check(s) failed (transcript: $E2E_LOG)"
  exit 1
}
