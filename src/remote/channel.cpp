#include "remote/channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace remote {

namespace {

constexpr uint32_t kGrowthStep = 64 * 1024;

uint64_t RoundUp(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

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

// Maps `*block` bytes more of the file at `*base`, moving the view where it has to.
bool Remap(uint8_t** base, uint32_t* block, uint32_t to) {
    void* view = mremap(*base, *block, to, MREMAP_MAYMOVE);
    if (view == MAP_FAILED) return false;
    *base = static_cast<uint8_t*>(view);
    *block = to;
    return true;
}

// Grows the block to hold `needed` bytes: to twice its size if that is more, or to just what
// is needed when twice cannot be had (the 32-bit side's address space is tight).
bool GrowBlock(int fd, uint8_t** base, uint32_t* block, uint64_t needed) {
    if (needed > kMaxBlockBytes) return false;
    const auto capped = [](uint64_t bytes) {
        return static_cast<uint32_t>(std::min<uint64_t>(bytes, kMaxBlockBytes));
    };
    const uint32_t exact = capped(RoundUp(needed, kGrowthStep));
    const uint32_t doubled = capped(uint64_t{*block} * 2);
    for (uint32_t to : {std::max(exact, doubled), exact}) {
        if (ExtendFile(fd, *block, to) && Remap(base, block, to)) return true;
    }
    return false;
}

uint32_t ReadWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void WriteWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

const char* Describe(ChannelResult result) {
    switch (result) {
        case ChannelResult::Ok: return "ok";
        case ChannelResult::NoRoom: return "no room for the message";
        case ChannelResult::Refused: return "refused by the surrogate";
        case ChannelResult::Corrupt: return "the other side wrote what does not hold together";
        case ChannelResult::PeerGone: return "the other process has ended";
        case ChannelResult::Closed: return "closed";
        case ChannelResult::Stopped: return "stopped waiting";
        case ChannelResult::Overdue: return "no reply in time: the watchdog ended the other process";
    }
    return "?";
}

uint32_t FramedBytes(uint32_t length) {
    const uint64_t framed = RoundUp(uint64_t{length} + kFrameBytes, kFrameAlign);
    return framed > kMaxBlockBytes - kHeaderBytes ? 0 : static_cast<uint32_t>(framed);
}

// ---- the bridge's side ----

std::unique_ptr<BridgeChannel> BridgeChannel::Create(uint32_t areaBytes, const WaitOptions& wait,
                                                     PeerCheck peerCheck) {
    const uint64_t wanted = RoundUp(uint64_t{kHeaderBytes} + areaBytes, kGrowthStep);
    if (wanted > kMaxBlockBytes) return nullptr;
    const uint32_t block = static_cast<uint32_t>(wanted);
    // The name is only a label (it shows in /proc/<pid>/maps); nobody can open the file by it.
    const int fd = memfd_create("quvwapi-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    void* view = MAP_FAILED;
    if (ExtendFile(fd, 0, block) && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) == 0) {
        view = mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (view == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<BridgeChannel> channel(new (std::nothrow) BridgeChannel(
        fd, static_cast<uint8_t*>(view), block, wait, std::move(peerCheck)));
    if (!channel) {
        munmap(view, block);
        close(fd);
    }
    return channel;
}

BridgeChannel::BridgeChannel(int fd, uint8_t* base, uint32_t block, const WaitOptions& wait,
                             PeerCheck peerCheck)
    : fd_(fd),
      base_(base),
      header_(reinterpret_cast<ChannelHeader*>(base)),
      block_(block),
      wait_(wait),
      spin_(wait.spinMicros),
      peerCheck_(std::move(peerCheck)) {
    if (peerCheck_) {
        keepWaiting_ = [this] {
            const ChannelResult now = peerCheck_(MonotonicNanos() - sentNanos_);
            if (now == ChannelResult::Ok) return true;
            waitEnded_ = now == ChannelResult::Overdue ? now : ChannelResult::PeerGone;
            return false;
        };
    }
    // A new file reads as zeros: every number, size and word starts at 0.
    header_->magic = kChannelMagic;
    header_->layout = kChannelLayout;
    header_->headerBytes = kHeaderBytes;
    header_->blockBytes = block_;
}

BridgeChannel::~BridgeChannel() {
    if (failure_ == ChannelResult::Ok && posted_) {
        Reply ignored;
        Collect(&ignored);
    }
    if (failure_ == ChannelResult::Ok) {
        building_ = 0;
        count_ = 0;
        Send(kRequestClose);
    }
    munmap(base_, block_);
    close(fd_);
}

ChannelResult BridgeChannel::Fail(ChannelResult why) {
    failure_ = why;
    return why;
}

uint32_t BridgeChannel::progress() const {
    const uint32_t value = LoadShared(&header_->progress);
    return value <= sentCount_ ? value : 0;
}

ChannelResult BridgeChannel::Grow(uint64_t needed) {
    if (!GrowBlock(fd_, &base_, &block_, needed)) return ChannelResult::NoRoom;
    header_ = reinterpret_cast<ChannelHeader*>(base_);
    StoreShared(&header_->blockBytes, block_);
    return ChannelResult::Ok;
}

ChannelResult BridgeChannel::AddMessage(uint32_t length, uint8_t** room) {
    if (failure_ != ChannelResult::Ok) return failure_;
    if (posted_) {
        // The area is the surrogate's until the posted request is answered.
        Reply ignored;
        const ChannelResult collected = Collect(&ignored);
        if (collected != ChannelResult::Ok) return collected;
    }
    const uint32_t framed = FramedBytes(length);
    const uint64_t needed = uint64_t{kHeaderBytes} + building_ + framed;
    if (framed == 0 || (needed > block_ && Grow(needed) != ChannelResult::Ok)) {
        building_ = 0;
        count_ = 0;
        return ChannelResult::NoRoom;
    }
    uint8_t* frame = area() + building_;
    WriteWord(frame, length);
    WriteWord(frame + 4, 0);
    std::memset(frame + kFrameBytes + length, 0, framed - kFrameBytes - length);
    *room = frame + kFrameBytes;
    building_ += framed;
    ++count_;
    return ChannelResult::Ok;
}

ChannelResult BridgeChannel::AddMessage(const void* bytes, uint32_t length) {
    uint8_t* room = nullptr;
    const ChannelResult added = AddMessage(length, &room);
    if (added == ChannelResult::Ok && length > 0) std::memcpy(room, bytes, length);
    return added;
}

void BridgeChannel::Send(uint32_t flags) {
    StoreShared(&header_->requestBytes, building_);
    StoreShared(&header_->requestCount, count_);
    StoreShared(&header_->requestFlags, flags);
    StoreShared(&header_->progress, 0);
    StoreShared(&header_->replyWritten, 0);
    sentCount_ = count_;
    building_ = 0;
    count_ = 0;
    ++sent_;
    sentNanos_ = MonotonicNanos();
    Ring(&header_->requestBell, &header_->surrogateSleeping, sent_);
}

ChannelResult BridgeChannel::Collect(Reply* reply) {
    uint32_t answered = 0;
    if (!WaitForChange(&header_->replyBell, &header_->bridgeSleeping, sent_ - 1, &spin_,
                       wait_.sleepMillis, keepWaiting_, &answered)) {
        return Fail(waitEnded_);
    }
    posted_ = false;
    if (answered != sent_) return Fail(ChannelResult::Corrupt);
    const uint32_t status = LoadShared(&header_->replyStatus);
    const uint32_t bytes = LoadShared(&header_->replyBytes);
    const uint32_t block = LoadShared(&header_->blockBytes);
    if (block != block_) {
        // The surrogate grew the block for its reply.
        if (block < block_ || block > kMaxBlockBytes || FileBytes(fd_) < block) {
            return Fail(ChannelResult::Corrupt);
        }
        if (!Remap(&base_, &block_, block)) return ChannelResult::NoRoom;
        header_ = reinterpret_cast<ChannelHeader*>(base_);
    }
    switch (static_cast<ReplyStatus>(status)) {
        case ReplyStatus::Answered:
            if (bytes > block_ - kHeaderBytes) return Fail(ChannelResult::Corrupt);
            reply->bytes = area();
            reply->length = bytes;
            return ChannelResult::Ok;
        case ReplyStatus::RefusedSequence:
            // The surrogate has left the channel: nothing more can go through it.
            return Fail(ChannelResult::Refused);
        case ReplyStatus::RefusedSize:
        case ReplyStatus::RefusedFraming:
            return ChannelResult::Refused;
        case ReplyStatus::NoRoom:
            return ChannelResult::NoRoom;
    }
    return Fail(ChannelResult::Corrupt);
}

ChannelResult BridgeChannel::Call(Reply* reply, const Stream& stream) {
    if (failure_ != ChannelResult::Ok) return failure_;
    if (posted_ && count_ == 0) {
        Reply ignored;
        const ChannelResult collected = Collect(&ignored);
        if (collected != ChannelResult::Ok) return collected;
    }
    Send(0);
    ++calls_;
    if (stream) Follow(stream);
    return Collect(reply);
}

void BridgeChannel::Follow(const Stream& stream) {
    // As long as a spin's window goes by without the reply but with more of it written.
    const uint64_t window = uint64_t{kMaxSpinMicros} * 1000;
    uint32_t seen = 0;
    uint64_t since = MonotonicNanos();
    for (unsigned round = 1;; ++round) {
        if (LoadShared(&header_->replyBell) != sent_ - 1) return;
        uint32_t written = LoadShared(&header_->replyWritten);
        if (written > block_ - kHeaderBytes) {
            // The surrogate grew the block for its reply: its size is written before the bytes.
            const uint32_t block = LoadShared(&header_->blockBytes);
            if (block <= block_ || block > kMaxBlockBytes || FileBytes(fd_) < block ||
                !Remap(&base_, &block_, block))
                return;
            header_ = reinterpret_cast<ChannelHeader*>(base_);
            written = std::min(written, block_ - kHeaderBytes);
        }
        if (written > seen) {
            stream(area(), written);
            seen = written;
            since = MonotonicNanos();
            continue;
        }
        CpuRelax();
        if (round % 16 == 0 && MonotonicNanos() - since >= window) return;
    }
}

ChannelResult BridgeChannel::Post() {
    if (failure_ != ChannelResult::Ok) return failure_;
    if (posted_ && count_ == 0) {
        Reply ignored;
        const ChannelResult collected = Collect(&ignored);
        if (collected != ChannelResult::Ok) return collected;
    }
    Send(kRequestPosted);
    posted_ = true;
    ++posts_;
    return ChannelResult::Ok;
}

ChannelResult BridgeChannel::CollectPosted(Reply* reply, const Stream& stream) {
    *reply = Reply();
    if (failure_ != ChannelResult::Ok) return failure_;
    if (!posted_) return ChannelResult::Ok;
    if (stream) Follow(stream);
    return Collect(reply);
}

// ---- the surrogate's side ----

std::unique_ptr<SurrogateChannel> SurrogateChannel::Open(int fd, const WaitOptions& wait) {
    // Only a file sealed against shrinking: otherwise the bridge could cut it short under the
    // mapping, and the next read of the area would fault.
    struct stat st;
    const int seals = fcntl(fd, F_GET_SEALS);
    void* view = MAP_FAILED;
    uint32_t block = 0;
    if (seals >= 0 && (seals & F_SEAL_SHRINK) != 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size >= static_cast<off_t>(kHeaderBytes) &&
        static_cast<uint64_t>(st.st_size) <= kMaxBlockBytes) {
        block = static_cast<uint32_t>(st.st_size);
        view = mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (view == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    const auto* header = static_cast<const ChannelHeader*>(view);
    // A new channel: nothing asked, nothing answered, the block as big as the file.
    const bool fresh = LoadShared(&header->magic) == kChannelMagic &&
                       LoadShared(&header->layout) == kChannelLayout &&
                       LoadShared(&header->headerBytes) == kHeaderBytes &&
                       LoadShared(&header->blockBytes) == block &&
                       LoadShared(&header->requestBell) == 0 && LoadShared(&header->replyBell) == 0;
    std::unique_ptr<SurrogateChannel> channel;
    if (fresh) {
        channel.reset(new (std::nothrow)
                          SurrogateChannel(fd, static_cast<uint8_t*>(view), block, wait));
    }
    if (!channel) {
        munmap(view, block);
        close(fd);
    }
    return channel;
}

SurrogateChannel::SurrogateChannel(int fd, uint8_t* base, uint32_t block, const WaitOptions& wait)
    : fd_(fd),
      base_(base),
      header_(reinterpret_cast<ChannelHeader*>(base)),
      block_(block),
      wait_(wait),
      spin_(wait.spinMicros) {}

SurrogateChannel::~SurrogateChannel() {
    munmap(base_, block_);
    close(fd_);
}

void SurrogateChannel::Refuse(uint32_t number, ReplyStatus why) {
    ++refusals_;
    StoreShared(&header_->replyBytes, 0);
    StoreShared(&header_->replyStatus, static_cast<uint32_t>(why));
    Ring(&header_->replyBell, &header_->bridgeSleeping, number);
}

// Follows the block's size as the bridge wrote it: Answered when the view covers it.
ReplyStatus SurrogateChannel::TakeBlockSize() {
    const uint32_t block = LoadShared(&header_->blockBytes);
    if (block == block_) return ReplyStatus::Answered;
    if (block < block_ || block > kMaxBlockBytes || FileBytes(fd_) < block) return ReplyStatus::RefusedSize;
    if (!Remap(&base_, &block_, block)) return ReplyStatus::NoRoom;
    header_ = reinterpret_cast<ChannelHeader*>(base_);
    return ReplyStatus::Answered;
}

ChannelResult SurrogateChannel::NextRequest(const std::function<bool()>& keepWaiting,
                                            Request* request) {
    for (;;) {
        uint32_t number = 0;
        if (!WaitForChange(&header_->requestBell, &header_->surrogateSleeping, taken_, &spin_,
                           wait_.sleepMillis, keepWaiting, &number)) {
            return ChannelResult::Stopped;
        }
        if (number != taken_ + 1) {
            // Out of step: whatever the bridge meant, this side can no longer tell which reply
            // it waits for.
            Refuse(number, ReplyStatus::RefusedSequence);
            taken_ = number;
            return ChannelResult::Corrupt;
        }
        taken_ = number;
        const uint32_t flags = LoadShared(&header_->requestFlags);
        const uint32_t bytes = LoadShared(&header_->requestBytes);
        const uint32_t count = LoadShared(&header_->requestCount);
        if ((flags & ~kKnownRequestFlags) != 0) {
            Refuse(number, ReplyStatus::RefusedFraming);
            continue;
        }
        if ((flags & kRequestClose) != 0) return ChannelResult::Closed;
        const ReplyStatus block = TakeBlockSize();
        if (block != ReplyStatus::Answered) {
            Refuse(number, block);
            continue;
        }
        if (bytes > block_ - kHeaderBytes) {
            Refuse(number, ReplyStatus::RefusedSize);
            continue;
        }
        // The frames must fill the request exactly. At most bytes / kFrameBytes rounds.
        uint32_t offset = 0;
        bool framed = true;
        for (uint32_t i = 0; i < count && framed; ++i) {
            framed = bytes - offset >= kFrameBytes;
            if (!framed) break;
            const uint32_t length = ReadWord(area() + offset);
            const uint32_t frame = FramedBytes(length);
            framed = ReadWord(area() + offset + 4) == 0 && frame != 0 && frame <= bytes - offset;
            offset += framed ? frame : 0;
        }
        if (!framed || offset != bytes) {
            Refuse(number, ReplyStatus::RefusedFraming);
            continue;
        }
        *request = Request();
        request->channel_ = this;
        request->bytes_ = bytes;
        request->count_ = count;
        request->posted_ = (flags & kRequestPosted) != 0;
        roomFailed_ = false;
        return ChannelResult::Ok;
    }
}

bool SurrogateChannel::Request::Next(Message* message) {
    if (index_ >= count_) return false;
    // Checked again as it is read: the bridge could have written the area since.
    const uint8_t* area = channel_->area();
    const uint32_t length = bytes_ - offset_ >= kFrameBytes ? ReadWord(area + offset_) : 0;
    const uint32_t frame = FramedBytes(length);
    if (bytes_ - offset_ < kFrameBytes || frame == 0 || frame > bytes_ - offset_) {
        index_ = count_;
        return false;
    }
    ++index_;
    message->bytes = area + offset_ + kFrameBytes;
    message->length = length;
    message->index = index_;
    message->last = index_ == count_;
    offset_ += frame;
    StoreShared(&channel_->header_->progress, index_);
    return true;
}

uint8_t* SurrogateChannel::ReplyRoom(uint32_t length) {
    const uint64_t needed = uint64_t{kHeaderBytes} + length;
    if (needed > block_) {
        if (!GrowBlock(fd_, &base_, &block_, needed)) {
            roomFailed_ = true;
            return nullptr;
        }
        header_ = reinterpret_cast<ChannelHeader*>(base_);
    }
    roomFailed_ = false;
    return area();
}

void SurrogateChannel::ReplyWritten(uint32_t bytes) {
    StoreShared(&header_->blockBytes, block_);
    StoreShared(&header_->replyWritten, bytes);
}

void SurrogateChannel::Answer(uint32_t length) {
    const bool fits = !roomFailed_ && length <= block_ - kHeaderBytes;
    StoreShared(&header_->blockBytes, block_);
    StoreShared(&header_->replyBytes, fits ? length : 0);
    StoreShared(&header_->replyStatus,
                static_cast<uint32_t>(fits ? ReplyStatus::Answered : ReplyStatus::NoRoom));
    Ring(&header_->replyBell, &header_->bridgeSleeping, taken_);
}

}  // namespace remote
