/* A QEMU user-mode TCG plugin that counts the guest instructions executed
 * between two markers: a getpid system call whose first argument is the tag
 * 0x504C4D52 and whose second is 1 (start) or 0 (end), as bench/decode/inflate_count.cpp
 * makes them. Each translation block adds its instruction count to the counter
 * when it runs (an inline add, no call); the counter is read at the markers.
 * At exit it prints "instructions N" (the sum over every marked region) to
 * stderr. Built and used by bench/decode/count_instructions.sh:
 *   qemu-i386 -L / -plugin ./qemu_insn_count.so ./inflate_count ...
 * With the argument profile=FILE it also counts every instruction address on its
 * own and writes "address count" lines of the marked regions to FILE (for
 * addr2line), at some cost in speed:
 *   qemu-i386 -L / -plugin ./qemu_insn_count.so,profile=prof.txt ./inflate_count ...
 *
 * Debian's qemu-user (7.2) has plugin support but ships no plugins or header;
 * the few calls used here are declared below as that version's plugin
 * interface (API version 1) defines them. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
struct qemu_info_t;
enum { kInlineAddU64 = 0 }; /* QEMU_PLUGIN_INLINE_ADD_U64 */

typedef void (*TbTranslated)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*SyscallSeen)(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t a1, uint64_t a2,
                            uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
typedef void (*AtExit)(qemu_plugin_id_t id, void* data);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, TbTranslated cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, int op, void* counter, uint64_t add);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t index);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn* insn);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn* insn, int op, void* counter, uint64_t add);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, SyscallSeen cb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, AtExit cb, void* data);

EXPORT int qemu_plugin_version = 1;

static const uint64_t kTag = 0x504C4D52;
static uint64_t executed;   /* every instruction since start */
static uint64_t started_at; /* `executed` at the open start marker */
static uint64_t counted;    /* sum over the closed regions */
static int open_region;

/* Per-address counters for profile=FILE: an open-addressing table. */
struct Site {
  uint64_t address;
  uint64_t count;   /* executions since the last start marker */
  uint64_t counted; /* executions inside closed regions */
};
enum { kSites = 1 << 20 };
static struct Site* sites;
static const char* profile_path;

static struct Site* SiteOf(uint64_t address) {
  uint64_t h = (address * 0x9E3779B97F4A7C15ull) >> 44;
  for (;; h = (h + 1) & (kSites - 1)) {
    if (sites[h].address == address) return &sites[h];
    if (!sites[h].address) {
      sites[h].address = address;
      return &sites[h];
    }
  }
}

static void OnTranslated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  size_t n = qemu_plugin_tb_n_insns(tb);
  qemu_plugin_register_vcpu_tb_exec_inline(tb, kInlineAddU64, &executed, n);
  if (!sites) return;
  for (size_t i = 0; i < n; ++i) {
    struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
    qemu_plugin_register_vcpu_insn_exec_inline(insn, kInlineAddU64, &SiteOf(qemu_plugin_insn_vaddr(insn))->count, 1);
  }
}

static void OnSyscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t a1, uint64_t a2, uint64_t a3,
                      uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
  if ((a1 & 0xFFFFFFFFu) != kTag) return;
  if ((a2 & 1) && !open_region) {
    open_region = 1;
    started_at = executed;
    for (size_t i = 0; sites && i < kSites; ++i) sites[i].count = 0;
  } else if (!(a2 & 1) && open_region) {
    open_region = 0;
    counted += executed - started_at;
    for (size_t i = 0; sites && i < kSites; ++i) sites[i].counted += sites[i].count;
  }
}

static void OnExit(qemu_plugin_id_t id, void* data) {
  fprintf(stderr, "instructions %llu\n", (unsigned long long)counted);
  FILE* out = sites ? fopen(profile_path, "w") : NULL;
  for (size_t i = 0; out && i < kSites; ++i)
    if (sites[i].counted)
      fprintf(out, "%llx %llu\n", (unsigned long long)sites[i].address, (unsigned long long)sites[i].counted);
  if (out) fclose(out);
}

EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t* info, int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "profile=", 8) == 0) {
      profile_path = argv[i] + 8;
      sites = calloc(kSites, sizeof *sites);
    }
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslated);
  qemu_plugin_register_vcpu_syscall_cb(id, OnSyscall);
  qemu_plugin_register_atexit_cb(id, OnExit, NULL);
  return 0;
}
