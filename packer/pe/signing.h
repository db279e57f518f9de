// Signing a built package with Authenticode by handing it to osslsigncode:
// the signing options of pellmor-pack build and package.ini, their checks
// before anything is built, and the run of osslsigncode on the written file.
// The key's password never appears on a command line: it reaches osslsigncode
// through a pipe (-readpass /dev/fd/3).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packer/base/exit_codes.h"
#include "packer/zip/package_writer.h"

namespace packer {

struct SigningOptions {
  std::optional<std::string> cert;           // PEM certificate with its chain (with `key`)
  std::optional<std::string> key;            // PEM private key
  std::optional<std::string> pkcs12;         // PKCS#12 file: certificate and key together
  std::optional<std::string> password_file;  // the key's password: the first line of this file
  std::optional<std::string> password_env;   // the key's password: this environment variable
  std::optional<std::string> timestamp_url;  // RFC 3161 timestamp server
  bool requested() const { return cert || key || pkcs12; }
};

// The keys of the signing options (command line without dashes, package.ini).
const std::vector<std::string>& SigningOptionKeys();
bool IsSigningOptionKey(const std::string& key);
// Sets one signing option; paths relative to `base_dir` ("" for the command line).
void SetSigningOption(SigningOptions* options, const std::string& key, const std::string& value,
                      const std::string& base_dir);

// Everything a signing run needs, checked before the package is built.
struct SigningPlan {
  std::string program;                // osslsigncode, found on PATH
  std::vector<std::string> arguments;  // after the program name, before -in and -out
  std::optional<std::string> password;
  std::string key_file;         // the key or PKCS#12 file, for messages
  std::string password_option;  // "--sign-password-file" or "--sign-password-env"; "" without a password
};

// Checks the options (a certificate and its key, or a PKCS#12 file; one
// password source; readable files; an http(s) timestamp URL; a PEM key that
// is encrypted comes with its password), reads the password and finds
// osslsigncode. Usage errors give kExitUsage, unreadable files and a missing
// osslsigncode kExitIo.
Failure PrepareSigning(const SigningOptions& options, SigningPlan* plan);

// Replaces the package at `path` by its signed form: osslsigncode writes it
// into a private folder beside `path`, and it is renamed over `path` (same
// mode, synced) only when osslsigncode succeeded. Signals are held back while
// osslsigncode runs, so an interruption leaves no folder behind. osslsigncode
// runs in a session of its own, with no terminal to prompt on and standard
// input from /dev/null. Its refusal gives kExitRefused, said in our words
// where we can tell the cause (a key that needs a password, or a wrong one),
// with its own messages as detail; a full disk gives kExitIo.
Failure SignFile(const SigningPlan& plan, const std::string& path);

// Sizes the archive comment of a package that ends with an end record and its
// comment (as the writer makes it) with blanks so that the package's length is
// a multiple of 8: the certificate table then follows the archive directly,
// with no alignment padding between them.
void AlignForSigning(Bytes* package);

}  // namespace packer
