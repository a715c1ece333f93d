#include "content/lent_buffers.h"

#include "bridge/frame.h"

LentBuffers::LentBuffers(HZAMSESSION session) : session_(session) {
    PrepareStatusInfo(&release_);
}

void LentBuffers::Take(void* buffer) {
    if (buffer == nullptr) return;
    for (std::size_t i = 0; i < count_; ++i) {
        if (buffers_[i] == buffer) return;
    }
    // The records hold at most kCapacity pointers, so there is always room.
    if (count_ < kCapacity) buffers_[count_++] = buffer;
}

void LentBuffers::HandBack(void* buffer) {
    if (buffer == nullptr) return;
    for (std::size_t i = 0; i < count_; ++i) {
        if (buffers_[i] == buffer) {
            buffers_[i] = nullptr;
            ZamFreeResource(session_, buffer, &release_);
            return;
        }
    }
}

void LentBuffers::HandBackAll() {
    for (std::size_t i = 0; i < count_; ++i) HandBack(buffers_[i]);
    count_ = 0;
}
