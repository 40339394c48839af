// A 1 MiB tmpfs mounted on a fresh folder, for tests of saves that meet a full
// or read-only disk. Mounting needs the right to mount; where it is missing,
// mounted() is false and the test skips that case. The folder is unmounted
// (lazily, so an open file cannot keep it) and removed at the end.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

class small_disk {
public:
    small_disk() {
        std::string pattern = "/tmp/zt-disk-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    }
    ~small_disk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;

    bool mounted() const { return mounted_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Fills what is left of the disk with one file; true once a write met ENOSPC.
    bool fill(const std::string& name = "enchimento") const {
        int fd = ::open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        static const char block[4096] = {};
        bool full = false;
        for (int i = 0; i < 1024 && !full; i++) full = ::write(fd, block, sizeof block) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // Makes the disk read-only; true when the remount worked.
    bool make_read_only() const {
        return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
};
