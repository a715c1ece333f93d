// A channel's memory on Linux: one memory file, sealed against shrinking, grown in place.
#include "remote/channel_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace remote {

namespace {

// The file's size, or 0 when it cannot be told.
uint64_t FileBytes(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// Extends the memory file from `from` to `to` bytes with its pages allocated, so that a lack of
// memory shows here rather than as a fault when the pages are first written.
bool ExtendFile(int fd, uint32_t from, uint32_t to) {
    if (FileBytes(fd) >= to) return true;
    if (fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    return ftruncate(fd, static_cast<off_t>(to)) == 0;
}

void Place(ChannelMemory* memory, void* view, uint32_t block) {
    memory->header = static_cast<ChannelHeader*>(view);
    memory->area = static_cast<uint8_t*>(view) + kHeaderBytes;
    memory->block = block;
}

// Maps more of the file, moving the view where it has to.
bool Remap(ChannelMemory* memory, uint32_t to) {
    void* view = mremap(memory->header, memory->block, to, MREMAP_MAYMOVE);
    if (view == MAP_FAILED) return false;
    Place(memory, view, to);
    return true;
}

// Maps the whole of `block` bytes of `fd` into `*memory`, which takes `fd` over; closes it when
// it cannot be mapped (or when `mappable` is false).
bool MapWhole(int fd, uint32_t block, bool mappable, ChannelMemory* memory) {
    void* view = mappable ? mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (view == MAP_FAILED) {
        close(fd);
        return false;
    }
    memory->file = fd;
    Place(memory, view, block);
    return true;
}

}  // namespace

bool MakeChannelMemory(uint32_t block, ChannelMemory* memory) {
    // The name is only a label (it shows in /proc/<pid>/maps); nobody can open the file by it.
    const int fd = memfd_create("quvwapi-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    const bool sealed =
        ExtendFile(fd, 0, block) && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) == 0;
    return MapWhole(fd, block, sealed, memory);
}

bool ShareChannelMemory(ChannelMemory*, OsHandle) { return true; }

bool ExtendChannelMemory(ChannelMemory* memory, uint32_t to, bool) {
    return ExtendFile(memory->file, memory->block, to) && Remap(memory, to);
}

Followed FollowChannelMemory(ChannelMemory* memory, uint32_t to, bool) {
    if (FileBytes(memory->file) < to) return Followed::Corrupt;
    return Remap(memory, to) ? Followed::Ok : Followed::NoRoom;
}

void ChannelMemorySent(ChannelMemory*) {}

bool OpenChannelMemory(OsHandle fd, uint32_t maxBlock, OsHandle, ChannelMemory* memory) {
    // Only a file sealed against shrinking: otherwise the bridge could cut it short under the
    // mapping, and the next read of the area would fault.
    struct stat st;
    const int seals = fcntl(fd, F_GET_SEALS);
    const bool sealed = seals >= 0 && (seals & F_SEAL_SHRINK) != 0 && fstat(fd, &st) == 0 &&
                        S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kHeaderBytes) &&
                        static_cast<uint64_t>(st.st_size) <= maxBlock;
    return MapWhole(fd, sealed ? static_cast<uint32_t>(st.st_size) : 0, sealed, memory);
}

void ReleaseChannelMemory(ChannelMemory* memory) {
    if (memory->header != nullptr) munmap(memory->header, memory->block);
    if (memory->file >= 0) close(memory->file);
    *memory = ChannelMemory();
}

Wake RequestWake(const ChannelMemory&, bool) { return Wake(); }
Wake ReplyWake(const ChannelMemory&, bool) { return Wake(); }

}  // namespace remote
