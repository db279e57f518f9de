/* A QEMU user-mode TCG plugin that counts the guest instructions executed
 * between two markers: a getpid system call whose first argument is the tag
 * 0x504C4D52 and whose second is 1 (start) or 0 (end), as bench/decode/inflate_count.cpp
 * makes them. Each translation block adds its instruction count to the counter
 * when it runs (an inline add, no call); the counter is read at the markers.
 * At exit it prints "instructions N" (the sum over every marked region) to
 * stderr. Built and used by bench/decode/count_instructions.sh:
 *   qemu-i386 -L / -plugin ./qemu_insn_count.so ./inflate_count ...
 *
 * Debian's qemu-user (7.2) has plugin support but ships no plugins or header;
 * the few calls used here are declared below as that version's plugin
 * interface (API version 1) defines them. */
#include <stdint.h>
#include <stdio.h>

#define EXPORT __attribute__((visibility("default")))

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_info_t;
enum { kInlineAddU64 = 0 }; /* QEMU_PLUGIN_INLINE_ADD_U64 */

typedef void (*TbTranslated)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*SyscallSeen)(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t a1, uint64_t a2,
                            uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
typedef void (*AtExit)(qemu_plugin_id_t id, void* data);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, TbTranslated cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, int op, void* counter, uint64_t add);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, SyscallSeen cb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, AtExit cb, void* data);

EXPORT int qemu_plugin_version = 1;

static const uint64_t kTag = 0x504C4D52;
static uint64_t executed;   /* every instruction since start */
static uint64_t started_at; /* `executed` at the open start marker */
static uint64_t counted;    /* sum over the closed regions */
static int open_region;

static void OnTranslated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  qemu_plugin_register_vcpu_tb_exec_inline(tb, kInlineAddU64, &executed, qemu_plugin_tb_n_insns(tb));
}

static void OnSyscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t a1, uint64_t a2, uint64_t a3,
                      uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
  if ((a1 & 0xFFFFFFFFu) != kTag) return;
  if ((a2 & 1) && !open_region) {
    open_region = 1;
    started_at = executed;
  } else if (!(a2 & 1) && open_region) {
    open_region = 0;
    counted += executed - started_at;
  }
}

static void OnExit(qemu_plugin_id_t id, void* data) {
  fprintf(stderr, "instructions %llu\n", (unsigned long long)counted);
}

EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t* info, int argc, char** argv) {
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslated);
  qemu_plugin_register_vcpu_syscall_cb(id, OnSyscall);
  qemu_plugin_register_atexit_cb(id, OnExit, NULL);
  return 0;
}
