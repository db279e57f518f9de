/*
 * Preloaded into the 32-bit programs that qemu-i386 runs in the private
 * namespace of tests/e2e/i386_ns.sh (built with cc -m32 -shared).
 *
 * The kernel fails mmap with MAP_FIXED_NOREPLACE and EEXIST when the address
 * asked for is taken. qemu-user 7.2 (Debian 12) takes that flag as a mere hint:
 * it maps the range somewhere else and returns that address. The 32-bit Wine
 * loader reserves its address space with such calls and keeps a misplaced
 * mapping above 2 GiB as reserved, so under qemu it fills that space with its
 * own reservations and then probes it 64 KiB at a time: minutes before the
 * first DLL loads, per process. Giving the caller the kernel's answer (undo the
 * misplaced mapping, fail with EEXIST) brings a 32-bit Wine process up in
 * seconds.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

enum { page_shift = 12 }; /* mmap2 takes its offset in 4096-byte units */

static void *map_checked(void *addr, size_t len, int prot, int flags, int fd, uint64_t offset)
{
    if (offset & ((1u << page_shift) - 1)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void *got = (void *)syscall(SYS_mmap2, addr, len, prot, flags, fd,
                                (unsigned long)(offset >> page_shift));
    if (got != MAP_FAILED && (flags & MAP_FIXED_NOREPLACE) && got != addr) {
        syscall(SYS_munmap, got, len);
        errno = EEXIST;
        return MAP_FAILED;
    }
    return got;
}

void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
    return map_checked(addr, len, prot, flags, fd, (uint64_t)(uint32_t)offset);
}

void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t offset)
{
    return map_checked(addr, len, prot, flags, fd, (uint64_t)offset);
}
