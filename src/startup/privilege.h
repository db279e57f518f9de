// Whether the user belongs to the built-in Administrators group, and whether the
// process runs elevated.
#pragma once

namespace startup {

// True on non-NT Windows (every user counts as administrator), and on NT when
// the thread's (else the process's) token lists S-1-5-32-544 among its groups as
// an enabled group: a deny-only entry (a filtered token under UAC) does not
// count. Any failing call: false.
bool IsAdministrator();

// True when the process's token is elevated (TokenElevation): the administrator
// variant, or an administrator who runs everything elevated. False where the
// query fails (systems before Vista, where no split token exists).
bool IsElevated();

}  // namespace startup
