// osslsigncode as pellmor-pack's signing tool: option checks, the password
// pipe, the private output folder, and the rename over the built package.
// osslsigncode refuses to write over an existing file, hence the folder: a
// fresh one (mode 0700) that only this run knows, beside the package so that
// the rename stays on one file system.
#include "packer/pe/signing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace packer {
namespace {

constexpr char kProgram[] = "osslsigncode";
constexpr int kPasswordFd = 3;          // the child's descriptor behind -readpass /dev/fd/3
constexpr std::size_t kLongestPassword = 1024;  // well inside a pipe's buffer, written before the child starts
constexpr std::size_t kLongestReport = 4000;    // osslsigncode's messages quoted in an error
constexpr int kSignalPollMs = 100;              // how soon a held signal is passed on to osslsigncode
// Room a signature takes beyond the package's own bytes: the certificate
// chain, the signed attributes and a timestamp's countersignature are a few
// KiB; a file system with less left than the package and this is full for it.
constexpr std::uint64_t kRoomForSignature = 64 * 1024;

Failure Usage(const std::string& message) { return {kExitUsage, message}; }
Failure Io(const std::string& message) { return {kExitIo, message}; }

std::string JoinPath(const std::string& base, const std::string& path) {
  if (base.empty() || path.empty() || path[0] == '/') return path;
  return base + "/" + path;
}

// A path as an argument: one that begins with '-' would read as an option.
std::string PathArgument(const std::string& path) { return path.compare(0, 1, "-") == 0 ? "./" + path : path; }

Failure Readable(const std::string& option, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Io("--" + option + ": cannot read " + path + ": " + std::strerror(errno));
  close(fd);
  return {};
}

// The first executable osslsigncode on PATH; "" when there is none.
std::string FindProgram() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + kProgram;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return "";
}

// A pipe whose two ends lie above the descriptors the child is given (0 to
// 3), close-on-exec: a dup2 onto descriptor 3 then never meets itself.
bool Pipe(int ends[2]) {
  int low[2];
  if (pipe(low) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ends[i] = fcntl(low[i], F_DUPFD_CLOEXEC, 10);
    close(low[i]);
  }
  return ends[0] >= 0 && ends[1] >= 0;
}

// Holds SIGINT, SIGTERM and SIGHUP back while it lives; a signal that came
// meanwhile is delivered when it ends (after the clean-up).
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  const sigset_t& before() const { return before_; }  // the mask a child should run with

 private:
  sigset_t before_;
};

struct RunResult {
  bool started = false;
  int status = 0;      // exit status; 128 + signal when killed
  std::string output;  // stdout and stderr together
  std::string error;   // why it could not start
};

// Runs the program with the password (when any) on descriptor 3 and its output
// collected. The child runs in a new session, so it has no controlling
// terminal: OpenSSL's prompt for a missing passphrase ("Enter PEM pass
// phrase:") then goes to the collected output and reads the end of /dev/null,
// instead of waiting on the user's terminal. The child runs with `mask`, the
// signal mask from before the hold; an interruption of this process (held
// meanwhile) is passed on to it below, and this process cleans up after it.
// Handlers do not survive exec, and ignored signals stay ignored (nohup).
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& password, const sigset_t& mask) {
  RunResult result;
  int output[2] = {-1, -1}, secret[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {output[0], output[1], secret[0], secret[1]})
      if (fd >= 0) close(fd);
  };
  if (!Pipe(output) || (password && !Pipe(secret))) {
    result.error = std::strerror(errno);
    close_all();
    return result;
  }
  if (password) {
    // The whole password fits the pipe's buffer, so it is written before the
    // child starts and the write end is closed: the child reads it, then EOF.
    ssize_t put = write(secret[1], password->data(), password->size());
    close(secret[1]);
    secret[1] = -1;
    if (put != static_cast<ssize_t>(password->size())) {
      result.error = "cannot hand the password over";
      close_all();
      return result;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  if (password) posix_spawn_file_actions_adddup2(&actions, secret[0], kPasswordFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(output[1]);
  if (secret[0] >= 0) close(secret[0]);
  if (spawned != 0) {
    result.error = std::strerror(spawned);
    close(output[0]);
    return result;
  }
  result.started = true;
  // Collects the output until the child closes it. A held signal that arrives
  // meanwhile (a kill aimed at this process alone) is passed on to the child,
  // so the build ends soon after it, not when osslsigncode would have.
  char buffer[4096];
  bool passed_on = false;
  for (;;) {
    pollfd ready = {output[0], POLLIN, 0};
    if (poll(&ready, 1, kSignalPollMs) == 0 || (ready.revents & POLLIN) == 0) {
      sigset_t pending;
      sigpending(&pending);
      if (!passed_on && (sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) ||
                         sigismember(&pending, SIGHUP))) {
        kill(child, SIGTERM);
        passed_on = true;
      }
      if (!(ready.revents & (POLLHUP | POLLERR))) continue;
    }
    ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (result.output.size() < kLongestReport) result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(output[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// True for a line of OpenSSL's error queue ("40C07EAF157F0000:error:..."):
// the library's trace behind osslsigncode's own words, left out of the report.
bool OpenSslTrace(const std::string& line) {
  std::size_t hex = 0;
  while (hex < line.size() && std::isxdigit(static_cast<unsigned char>(line[hex]))) ++hex;
  return hex >= 8 && line.compare(hex, 7, ":error:") == 0;
}

// Whether a PEM private key file is encrypted: it then needs its passphrase.
// (PKCS#8 "ENCRYPTED PRIVATE KEY" blocks, and the older "Proc-Type:
// 4,ENCRYPTED" header of traditional keys.)
bool EncryptedPemKey(const std::string& path) {
  constexpr std::size_t kEnough = 1 << 20;  // a key file is a few KiB
  std::ifstream in(path, std::ios::binary);
  std::string text(kEnough, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
         text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

// Whether osslsigncode's output says the key or PKCS#12 file did not open
// with the password it had (none, or a wrong one).
bool PasswordRefused(const std::string& output) {
  for (const char* sign : {"Wrong password?", "mac verify failure", "bad decrypt", "pass phrase"})
    if (output.find(sign) != std::string::npos) return true;
  return false;
}

// Whether the file system holding `folder` has less room than `needed` bytes
// (its free blocks for unprivileged users).
bool DiskFull(const std::string& folder, std::uint64_t needed) {
  struct statvfs fs;
  if (statvfs(folder.c_str(), &fs) != 0) return false;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < needed;
}

// osslsigncode's messages, indented under the error line.
std::string Report(const std::string& output) {
  std::string out;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && !OpenSslTrace(line)) out += "\n  " + line;
    start = end + 1;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& SigningOptionKeys() {
  static const std::vector<std::string> keys = {"sign-cert",          "sign-key",          "sign-pkcs12",
                                                "sign-password-file", "sign-password-env", "sign-timestamp"};
  return keys;
}

bool IsSigningOptionKey(const std::string& key) {
  for (const std::string& k : SigningOptionKeys())
    if (k == key) return true;
  return false;
}

void SetSigningOption(SigningOptions* o, const std::string& key, const std::string& value,
                      const std::string& base_dir) {
  if (key == "sign-cert") o->cert = JoinPath(base_dir, value);
  else if (key == "sign-key") o->key = JoinPath(base_dir, value);
  else if (key == "sign-pkcs12") o->pkcs12 = JoinPath(base_dir, value);
  else if (key == "sign-password-file") o->password_file = JoinPath(base_dir, value);
  else if (key == "sign-password-env") o->password_env = value;
  else if (key == "sign-timestamp") o->timestamp_url = value;
}

Failure PrepareSigning(const SigningOptions& o, SigningPlan* plan) {
  if (!o.requested()) {
    if (o.password_file || o.password_env || o.timestamp_url)
      return Usage("--sign-password-file, --sign-password-env and --sign-timestamp need --sign-pkcs12 or "
                   "--sign-cert with --sign-key");
    return {};
  }
  if (o.pkcs12 && (o.cert || o.key)) return Usage("give --sign-pkcs12, or --sign-cert with --sign-key, not both");
  if (!o.pkcs12 && !(o.cert && o.key))
    return Usage(o.cert ? "--sign-cert needs --sign-key, the certificate's private key"
                        : "--sign-key needs --sign-cert, the certificate it belongs to");
  if (o.password_file && o.password_env) return Usage("give --sign-password-file or --sign-password-env, not both");
  if (o.timestamp_url && o.timestamp_url->compare(0, 7, "http://") != 0 &&
      o.timestamp_url->compare(0, 8, "https://") != 0)
    return Usage("--sign-timestamp: \"" + *o.timestamp_url + "\" is no http:// or https:// URL");
  Failure f;
  if (o.pkcs12 && (f = Readable("sign-pkcs12", *o.pkcs12)).code) return f;
  if (o.cert && (f = Readable("sign-cert", *o.cert)).code) return f;
  if (o.key && (f = Readable("sign-key", *o.key)).code) return f;

  plan->password.reset();
  if (o.password_file) {
    std::ifstream in(*o.password_file, std::ios::binary);
    std::string line;
    if (!in) return Io("--sign-password-file: cannot read " + *o.password_file);
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    plan->password = line;
  } else if (o.password_env) {
    const char* value = std::getenv(o.password_env->c_str());
    if (!value) return Usage("--sign-password-env: the environment variable " + *o.password_env + " is not set");
    plan->password = value;
  }
  if (plan->password && plan->password->size() > kLongestPassword)
    return Usage("the signing key's password is longer than " + std::to_string(kLongestPassword) + " bytes");
  if (plan->password && plan->password->empty()) plan->password.reset();  // a key without a password
  plan->key_file = o.pkcs12 ? *o.pkcs12 : *o.key;
  plan->password_option = !plan->password ? "" : o.password_file ? "--sign-password-file" : "--sign-password-env";
  if (!plan->password && o.key && EncryptedPemKey(*o.key))
    return Usage("--sign-key " + *o.key + " is protected by a passphrase, and none was given: give it with "
                 "--sign-password-file FILE or --sign-password-env NAME (it is never asked for on the terminal)");

  plan->program = FindProgram();
  if (plan->program.empty())
    return Io("signing needs osslsigncode, which is not on PATH (Debian and Ubuntu: apt-get install "
              "osslsigncode); or build without the --sign options and sign the package afterwards");
  plan->arguments = {"sign", "-h", "sha256"};
  if (o.pkcs12) {
    plan->arguments.insert(plan->arguments.end(), {"-pkcs12", PathArgument(*o.pkcs12)});
  } else {
    plan->arguments.insert(plan->arguments.end(),
                           {"-certs", PathArgument(*o.cert), "-key", PathArgument(*o.key)});
  }
  if (plan->password)
    plan->arguments.insert(plan->arguments.end(), {"-readpass", "/dev/fd/" + std::to_string(kPasswordFd)});
  if (o.timestamp_url) plan->arguments.insert(plan->arguments.end(), {"-ts", *o.timestamp_url});
  return {};
}

Failure SignFile(const SigningPlan& plan, const std::string& path) {
  struct stat input;
  if (stat(path.c_str(), &input) != 0) return Io("cannot read " + path + ": " + std::strerror(errno));
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

  HeldSignals held;
  std::string folder = dir + "/." + base + ".sign-XXXXXX";
  if (!mkdtemp(&folder[0])) return Io("cannot create a folder beside " + path + ": " + std::strerror(errno));
  std::string signed_path = folder + "/signed.exe";
  std::vector<std::string> args = plan.arguments;
  args.insert(args.end(), {"-in", PathArgument(path), "-out", PathArgument(signed_path)});
  RunResult run = Run(plan.program, args, plan.password, held.before());

  // The signed copy needs the package's bytes again, and a signature: a
  // disk with less room than that is full for it.
  const std::uint64_t needed = static_cast<std::uint64_t>(input.st_size) + kRoomForSignature;
  const std::string detail = "; osslsigncode said:" + Report(run.output);
  Failure failure;
  if (!run.started) {
    failure = Io("cannot run " + plan.program + ": " + run.error);
  } else if (run.status != 0 && PasswordRefused(run.output)) {
    failure = {kExitRefused,
               plan.password_option.empty()
                   ? "the signing key " + plan.key_file + " needs a password: give it with --sign-password-file FILE "
                     "or --sign-password-env NAME" + detail
                   : "the signing key " + plan.key_file + " does not open with the password from " +
                         plan.password_option + detail};
  } else if (run.status != 0 && DiskFull(folder, needed)) {
    failure = Io("the disk holding " + dir + " is full: the signed copy of the package (about " +
                 std::to_string(needed) + " bytes) does not fit beside it" + detail);
  } else if (run.status != 0) {
    failure = {kExitRefused, "osslsigncode could not sign the package (exit status " + std::to_string(run.status) +
                                 ")" + detail};
  } else {
    int fd = open(signed_path.c_str(), O_RDONLY | O_CLOEXEC);
    bool sealed = fd >= 0 && fchmod(fd, input.st_mode & 07777) == 0 && fsync(fd) == 0;
    int error = errno;
    if (fd >= 0) close(fd);
    if (sealed && rename(signed_path.c_str(), path.c_str()) != 0) {
      sealed = false;
      error = errno;
    }
    if (!sealed)
      failure = Io(error == ENOSPC || error == EDQUOT
                       ? "the disk holding " + dir + " is full: the signed package could not be written"
                       : "cannot take over the signed package " + signed_path + ": " + std::strerror(error));
  }
  unlink(signed_path.c_str());
  rmdir(folder.c_str());
  return failure;
}

void AlignForSigning(Bytes* package) {
  constexpr std::size_t kEndRecord = 22;  // the end record without its comment
  constexpr std::size_t kLongestComment = 0xFFFF;
  std::size_t n = package->size();
  if (n < kEndRecord) return;
  Bytes& p = *package;
  // The end record whose comment (pellmor-pack records the code page in it)
  // ends the file; the comment grows by the blanks that align the package.
  for (std::size_t back = 0; back <= kLongestComment && back + kEndRecord <= n; ++back) {
    std::size_t at = n - kEndRecord - back;
    bool end_record = p[at] == 0x50 && p[at + 1] == 0x4B && p[at + 2] == 0x05 && p[at + 3] == 0x06;
    if (!end_record || static_cast<std::size_t>(p[at + 20] | (p[at + 21] << 8)) != back) continue;
    std::size_t comment = back + (8 - n % 8) % 8;
    if (comment > kLongestComment) return;
    p[at + 20] = static_cast<std::uint8_t>(comment);  // the comment length, little-endian
    p[at + 21] = static_cast<std::uint8_t>(comment >> 8);
    p.insert(p.end(), comment - back, ' ');
    return;
  }
}

}  // namespace packer
