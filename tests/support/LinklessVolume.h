#pragma once
// A memory card as its user-space driver serves it (FAT or exFAT through FUSE): a rename that asks
// not to replace what stands at the new name is not understood (EINVAL), and a file cannot be
// given a second name (EPERM). With `refusesNewNames`, every file made there is refused as the
// card refuses a name with a character it does not allow (EINVAL).
// runOnLinklessVolume runs a body in a child process whose system calls answer so on every
// folder, through a seccomp filter that needs no rights; where the kernel refuses the filter, the
// test is skipped (ChildProcess.h).

#include "ChildProcess.h"

#include <cstddef>
#include <vector>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace kpv::test {

inline ChildOutcome runOnLinklessVolume(const std::function<void()>& body, bool refusesNewNames = false)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child != 0)
        return detail::outcomeOf(child);
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
    ::_exit(detail::kCouldNotRun);
    constexpr unsigned arch = 0;
#endif
#ifndef SYS_link
    constexpr long SYS_link = -1;
#endif
    // The flags are the fifth argument; RENAME_NOREPLACE lies in its low half.
    constexpr unsigned flagsLow = offsetof(seccomp_data, args) + 4 * sizeof(__u64);
    const sock_filter einval = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL);
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        allow,
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsLow),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 3, 0),
        einval,
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(SYS_link), 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 1, 0),
        BPF_STMT(BPF_JMP | BPF_JA, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    if (refusesNewNames) {
        // The number is loaded again: the rename's branch left its flags in the accumulator.
        const std::vector<sock_filter> more = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(__u64)),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 1, 0),
            BPF_STMT(BPF_JMP | BPF_JA, 1),
            einval,
        };
        filter.insert(filter.end(), more.begin(), more.end());
    }
    filter.push_back(allow);
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(detail::kCouldNotRun);
    detail::finishChild(body);
}

} // namespace kpv::test
