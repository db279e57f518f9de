#!/usr/bin/env bash
# End-to-end cases under Wine: the installer runs real packages (the i686
# product under 32-bit Wine where this machine executes 32-bit code, else its
# x86_64 twin; lib.sh chooses), the robot plays the person, and Wine's own
# `rundll32 setupapi,InstallHinfSection` runs each package's INF, which copies
# hello.txt to C:\PellmorE2E\<case>\ and writes HKCU\Software\PellmorE2E\<case>.
# Each case checks the texts shown at every step, what the INF did, and that
# the working directory is gone after Close.
#
# The cases live in tests/e2e/cases/, one file per concern; each file appends
# its case names to E2E_CASES and defines a function case_<name> for each. A
# case named in E2E_TWIN_CASES also runs against the x86_64 twin where the
# suite runs the product (ctest e2e_x86_64_<case>), so the twin keeps its proof.
#
# Where the kernel refuses 32-bit code, the cases named in E2E_NS_CASES also
# run against the i686 product through qemu-i386 in a private namespace (ctest
# e2e_i686_ns_<case>).
#
# Usage: cases.sh CASE        (cases.sh --list prints the cases, --list-twin the
#                              twin's own, --list-ns those run through qemu-i386;
#                              PELLMOR_E2E_ARCH=i686|x86_64 picks the stub)
set -u
. "$(dirname "$0")/lib.sh"

# Texts the installer shows (escaped as the robot reads them).
NOTICE='Pellmor setup package. Its files are unpacked to a temporary folder and removed when setup is done.\r\n'
DEFAULT_WELCOME='\r\n\r\n\r\nPlease click "Install" to start setup.'
FINISH_TEXT='\r\n\r\n\r\n\r\nPlease click the "Finish" button to close this window after setup.'
LICENCE_PROMPT='To continue with this installation, you must agree to all terms of this licence agreement.'
PASSWORD_CAPTION='Please enter the password to continue...'
INF_MISSING='The package holds no setup information file (INF) of this name:'
HELLO=$'Hello from the Pellmor end-to-end test.\r\n'

# The INF of a case: copy hello.txt to C:\PellmorE2E\<case> (24 = the system
# drive's root), write one HKCU value.
write_inf() {
  cat >"$E2E_DIR/e2e.inf" <<EOF
[Version]
Signature="\$Chicago\$"

[DefaultInstall]
CopyFiles=E2E.Files
AddReg=E2E.Reg

[DestinationDirs]
E2E.Files=24,PellmorE2E\\$E2E_NAME

[E2E.Files]
hello.txt

[E2E.Reg]
HKCU,Software\\PellmorE2E\\$E2E_NAME,Greeting,,"Hello from $E2E_NAME"
EOF
  printf '%s' "$HELLO" >"$E2E_DIR/hello.txt"
}

# make_e2e_package options shared by most cases: stub, INF field, the INF and hello.txt.
base_options() {
  printf '%s\n' --stub "$E2E_STUB" --inf '><e2e.inf' \
    --file "e2e.inf=$E2E_DIR/e2e.inf" --file "hello.txt=$E2E_DIR/hello.txt"
}

installed_hex() { { e2e_hex <"$E2E_C/PellmorE2E/$E2E_NAME/hello.txt"; } 2>/dev/null; }
registry_value() { e2e_reg_value "HKCU\\Software\\PellmorE2E\\$E2E_NAME" Greeting; }

check_installed() {
  e2e_check "the INF copied hello.txt" e2e_equal "$(installed_hex)" "$(printf '%s' "${1:-$HELLO}" | e2e_hex)"
  e2e_check "the INF wrote the registry value" e2e_equal "$(registry_value)" "Hello from $E2E_NAME"
}

check_not_installed() {
  e2e_check "the INF copied nothing" test ! -e "$E2E_C/PellmorE2E/$E2E_NAME"
  e2e_check "the INF wrote no registry value" e2e_equal "$(registry_value)" ""
}

check_work_dir_gone() {
  e2e_check "the working directory is gone" e2e_equal "$(e2e_work_dirs)" ""
}

E2E_CASES=""
E2E_TWIN_CASES=""
# The product's own cases through qemu-i386 where the kernel refuses 32-bit code
# (ctest e2e_i686_ns_<case>; see e2e_enter_i386_ns in lib.sh).
E2E_NS_CASES="no_licence engine_wow64_32bit engine_wow64_native"
for file in "$(dirname "$0")"/cases/*.sh; do
  . "$file"
done

case "${1:-}" in
  --list) printf '%s\n' $E2E_CASES; exit 0 ;;
  --list-twin) printf '%s\n' $E2E_TWIN_CASES; exit 0 ;;
  --list-ns) printf '%s\n' $E2E_NS_CASES; exit 0 ;;
esac
[ $# -eq 1 ] && [[ " $(echo $E2E_CASES) " == *" $1 "* ]] ||
  { echo "usage: $0 CASE (one of: $(echo $E2E_CASES))" >&2; exit 2; }
e2e_init "$1"
"case_$1"
e2e_finish
