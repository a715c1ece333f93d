#include "remote/segments.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace remote {

namespace {

#ifdef _WIN32

// A new unnamed section of `bytes`, committed whole; kNoHandle when it cannot be had. A section
// never changes its size.
OsHandle NewSegmentFile(uint32_t bytes) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, bytes,
                              nullptr);
}

// The first `bytes` of the section; null when it is smaller, or no section.
uint8_t* MapWhole(OsHandle section, uint32_t bytes) {
    return static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes));
}

void UnmapWhole(uint8_t* base, uint32_t) { UnmapViewOfFile(base); }

// Whether `file` can hold a segment of `bytes`: the view says so when it is mapped.
bool HoldsSegment(OsHandle, uint32_t) { return true; }

#else

// A new memory file of `bytes`, its pages allocated and its size sealed; -1 when it cannot be
// had.
OsHandle NewSegmentFile(uint32_t bytes) {
    const int fd = memfd_create(kSegmentLabel, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    bool sized = fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0;
    if (!sized && (errno == EOPNOTSUPP || errno == ENOSYS))
        sized = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (!sized || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The whole file, shared, its pages mapped at once: they are allocated already.
uint8_t* MapWhole(OsHandle fd, uint32_t bytes) {
    void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    return view == MAP_FAILED ? nullptr : static_cast<uint8_t*>(view);
}

void UnmapWhole(uint8_t* base, uint32_t bytes) { munmap(base, bytes); }

// Only a file that cannot shrink: otherwise the bridge could cut it short under the mapping,
// and the library's next access would fault.
bool HoldsSegment(OsHandle fd, uint32_t bytes) {
    struct stat st;
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & F_SEAL_SHRINK) != 0 && fstat(fd, &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) >= bytes;
}

#endif

}  // namespace

// ---- the bridge's side ----

SegmentPool::SegmentPool(Map map, Unmap unmap, PoolLimits limits)
    : map_(std::move(map)), unmap_(std::move(unmap)), limits_(limits) {}

SegmentPool::~SegmentPool() {
    for (const Segment& segment : segments_) UnmapWhole(segment.base, segment.bytes);
}

void SegmentPool::Release(const Segment& segment) {
    UnmapWhole(segment.base, segment.bytes);
    if (segment.number != 0) unmap_(segment.number);
}

void* SegmentPool::Take(std::size_t bytes) {
    if (bytes == 0 || bytes > kMaxSegmentBytes) return nullptr;
    const auto size = static_cast<uint32_t>((bytes + kSegmentStep - 1) / kSegmentStep * kSegmentStep);
    {
        // The smallest kept one that holds the block and wastes no more than the block's size.
        std::lock_guard<std::mutex> hold(mutex_);
        Segment* best = nullptr;
        for (Segment& s : segments_) {
            if (s.lent || s.number == 0 || s.bytes < size || s.bytes - size > size) continue;
            if (best == nullptr || s.bytes < best->bytes) best = &s;
        }
        if (best != nullptr) {
            best->lent = true;
            return best->base;
        }
    }
    const OsHandle fd = NewSegmentFile(size);
    if (fd == kNoHandle) return nullptr;
    uint8_t* view = MapWhole(fd, size);
    if (view == nullptr) {
        CloseOsHandle(fd);
        return nullptr;
    }
    uint32_t number;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (++lastNumber_ == 0) ++lastNumber_;
        number = lastNumber_;
    }
    uint32_t address = 0;
    bool gone = false;
    const bool mapped = map_(number, fd, size, &address, &gone);
    CloseOsHandle(fd);
    if (!mapped && !gone) {
        UnmapWhole(view, size);
        return nullptr;
    }
    const Segment segment{mapped ? number : 0, view, size, true};
    try {
        std::lock_guard<std::mutex> hold(mutex_);
        segments_.push_back(segment);
    } catch (...) {
        Release(segment);
        return nullptr;
    }
    return view;
}

bool SegmentPool::Give(void* memory) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto given = std::find_if(segments_.begin(), segments_.end(), [memory](const Segment& s) {
        return s.lent && s.base == memory;
    });
    if (given == segments_.end()) return false;
    Segment segment = *given;
    segments_.erase(given);
    if (segment.number == 0) {
        Release(segment);
        return true;
    }
    segment.lent = false;
    segments_.push_back(segment);  // the latest given back last: the oldest leave first
    std::size_t kept = 0, keptBytes = 0;
    for (const Segment& s : segments_) {
        if (s.lent) continue;
        ++kept;
        keptBytes += s.bytes;
    }
    for (auto s = segments_.begin(); s != segments_.end() &&
                                     (kept > limits_.segments || keptBytes > limits_.bytes);) {
        if (s->lent) {
            ++s;
            continue;
        }
        --kept;
        keptBytes -= s->bytes;
        Release(*s);
        s = segments_.erase(s);
    }
    return true;
}

void SegmentPool::Forget() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto s = segments_.begin(); s != segments_.end();) {
        s->number = 0;
        if (s->lent) {
            ++s;
            continue;
        }
        Release(*s);
        s = segments_.erase(s);
    }
}

bool SegmentPool::Find(const void* p, SegmentPlace* place) const {
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Segment& s : segments_) {
        const auto base = reinterpret_cast<uintptr_t>(s.base);
        if (!s.lent || s.number == 0 || at < base || at - base >= s.bytes) continue;
        const auto offset = static_cast<uint32_t>(at - base);
        *place = {s.number, offset, s.bytes - offset};
        return true;
    }
    return false;
}

std::size_t SegmentPool::segments() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return segments_.size();
}

// ---- the surrogate's side ----

uint8_t* SegmentTable::Map(uint32_t segment, OsHandle fd, uint32_t bytes) {
    const bool fit = segment != 0 && bytes > 0 && bytes <= kMaxSegmentBytes && HoldsSegment(fd, bytes);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!fit || mappings_.count(segment) != 0 || mappings_.size() >= kMaxMappedSegments) {
            CloseOsHandle(fd);
            return nullptr;
        }
    }
    uint8_t* base = MapWhole(fd, bytes);
    CloseOsHandle(fd);
    if (base == nullptr) return nullptr;
    bool added = false;
    try {
        std::lock_guard<std::mutex> hold(mutex_);
        added = mappings_.emplace(segment, Mapping{base, bytes}).second;
    } catch (...) {
        added = false;
    }
    if (!added) {
        UnmapWhole(base, bytes);
        return nullptr;
    }
    return base;
}

void SegmentTable::Unmap(uint32_t segment) {
    Mapping mapping{nullptr, 0};
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = mappings_.find(segment);
        if (found == mappings_.end()) return;
        mapping = found->second;
        mappings_.erase(found);
    }
    UnmapWhole(mapping.base, mapping.bytes);
}

uint8_t* SegmentTable::BytesAt(uint32_t segment, uint32_t offset, uint32_t length) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = mappings_.find(segment);
    if (found == mappings_.end() || uint64_t{offset} + length > found->second.bytes) return nullptr;
    return found->second.base + offset;
}

std::size_t SegmentTable::size() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return mappings_.size();
}

}  // namespace remote
