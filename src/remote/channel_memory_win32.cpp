// A channel's memory on Windows: an unnamed section for the header, another for the area, and an
// auto-reset event per doorbell. A section cannot grow, so a larger area is a new section: the
// side that grows makes it, copies the area into it and names it in the header (always as a
// handle of the surrogate's: the bridge duplicates its own into the surrogate, and duplicates
// the surrogate's out when that side grew); the other side maps it when it sees the new size,
// and each side closes its old one. The header and the doorbells never move.
//
// Every section is committed whole when it is made, so a lack of memory is an error here, and a
// view of it never faults; a view larger than the section cannot be mapped, which is how a side
// finds that the other's size does not hold.
#include "remote/channel_memory.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace remote {

namespace {

constexpr DWORD kViewAccess = FILE_MAP_READ | FILE_MAP_WRITE;

HANDLE NewSection(uint32_t bytes) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, bytes,
                              nullptr);
}

uint8_t* MapSection(HANDLE section, uint32_t bytes) {
    return static_cast<uint8_t*>(MapViewOfFile(section, kViewAccess, 0, 0, bytes));
}

HANDLE NewEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

uint32_t AreaBytes(uint32_t block) { return block - kHeaderBytes; }

}  // namespace

bool MakeChannelMemory(uint32_t block, ChannelMemory* memory) {
    ChannelMemory made;
    made.file = NewSection(kHeaderBytes);
    made.areaFile = NewSection(AreaBytes(block));
    made.requestEvent = NewEvent();
    made.replyEvent = NewEvent();
    if (made.file != nullptr && made.areaFile != nullptr && made.requestEvent != nullptr &&
        made.replyEvent != nullptr) {
        made.header = reinterpret_cast<ChannelHeader*>(MapSection(made.file, kHeaderBytes));
        made.area = MapSection(made.areaFile, AreaBytes(block));
    }
    if (made.header == nullptr || made.area == nullptr) {
        ReleaseChannelMemory(&made);
        return false;
    }
    made.block = block;
    *memory = made;
    return true;
}

bool ShareChannelMemory(ChannelMemory* memory, OsHandle peer) {
    if (peer == kNoHandle) return true;
    const uint32_t area = GiveHandle(peer, memory->areaFile);
    const uint32_t request = GiveHandle(peer, memory->requestEvent);
    const uint32_t reply = GiveHandle(peer, memory->replyEvent);
    if (area == 0 || request == 0 || reply == 0) {
        for (uint32_t given : {area, request, reply})
            if (given != 0) TakeBackHandle(peer, given);
        return false;
    }
    memory->peer = peer;
    StoreShared(&memory->header->areaSection, area);
    StoreShared(&memory->header->requestEvent, request);
    StoreShared(&memory->header->replyEvent, reply);
    return true;
}

bool ExtendChannelMemory(ChannelMemory* memory, uint32_t to, bool bridge) {
    HANDLE section = NewSection(AreaBytes(to));
    uint8_t* view = section != nullptr ? MapSection(section, AreaBytes(to)) : nullptr;
    uint32_t value = 0;
    if (view != nullptr) value = bridge ? GiveHandle(memory->peer, section) : HandleValue(section);
    if (value == 0) {
        if (view != nullptr) UnmapViewOfFile(view);
        if (section != nullptr) CloseHandle(section);
        return false;
    }
    std::memcpy(view, memory->area, std::min(AreaBytes(memory->block), AreaBytes(to)));
    if (bridge) {
        // Grown again before the surrogate took the last one: that one is nobody's.
        if (memory->unfollowed != 0) TakeBackHandle(memory->peer, memory->unfollowed);
        memory->unfollowed = value;
    }
    StoreShared(&memory->header->areaSection, value);
    UnmapViewOfFile(memory->area);
    CloseHandle(memory->areaFile);
    memory->area = view;
    memory->areaFile = section;
    memory->block = to;
    return true;
}

Followed FollowChannelMemory(ChannelMemory* memory, uint32_t to, bool bridge) {
    const uint32_t value = LoadShared(&memory->header->areaSection);
    HANDLE section = nullptr;
    if (bridge) {
        section = TakeHandleFrom(memory->peer, value);
        if (section == nullptr) return Followed::Corrupt;
    } else {
        section = HandleFromValue(value);
        // The bridge names a section it gave: one this side holds already is no new area.
        if (section == memory->areaFile) return Followed::Corrupt;
    }
    uint8_t* view = MapSection(section, AreaBytes(to));
    if (view == nullptr) {
        const DWORD why = GetLastError();
        if (bridge) CloseHandle(section);
        return why == ERROR_NOT_ENOUGH_MEMORY ? Followed::NoRoom : Followed::Corrupt;
    }
    UnmapViewOfFile(memory->area);
    CloseHandle(memory->areaFile);
    memory->area = view;
    memory->areaFile = section;
    memory->block = to;
    return Followed::Ok;
}

void ChannelMemorySent(ChannelMemory* memory) { memory->unfollowed = 0; }

bool OpenChannelMemory(OsHandle file, uint32_t maxBlock, OsHandle bridge, ChannelMemory* memory) {
    ChannelMemory opened;
    opened.file = file;
    opened.header = reinterpret_cast<ChannelHeader*>(MapSection(file, kHeaderBytes));
    if (opened.header == nullptr) {
        ReleaseChannelMemory(&opened);
        return false;
    }
    const uint32_t block = LoadShared(&opened.header->blockBytes);
    const HANDLE area = HandleFromValue(LoadShared(&opened.header->areaSection));
    const HANDLE request = HandleFromValue(LoadShared(&opened.header->requestEvent));
    const HANDLE reply = HandleFromValue(LoadShared(&opened.header->replyEvent));
    if (block <= kHeaderBytes || block > maxBlock || area == nullptr || request == nullptr ||
        reply == nullptr) {
        ReleaseChannelMemory(&opened);
        return false;
    }
    // The bridge gave these with the header: this side's from now on. Nothing has rung yet, so a
    // look at the events takes nothing from them.
    opened.areaFile = area;
    opened.requestEvent = request;
    opened.replyEvent = reply;
    opened.area = MapSection(area, AreaBytes(block));
    if (opened.area == nullptr || WaitForSingleObject(request, 0) == WAIT_FAILED ||
        WaitForSingleObject(reply, 0) == WAIT_FAILED) {
        ReleaseChannelMemory(&opened);
        return false;
    }
    opened.block = block;
    opened.peer = bridge;
    *memory = opened;
    return true;
}

void ReleaseChannelMemory(ChannelMemory* memory) {
    if (memory->header != nullptr) UnmapViewOfFile(memory->header);
    if (memory->area != nullptr) UnmapViewOfFile(memory->area);
    for (HANDLE handle : {memory->file, memory->areaFile, memory->requestEvent, memory->replyEvent})
        if (handle != nullptr) CloseHandle(handle);
    *memory = ChannelMemory();
}

Wake RequestWake(const ChannelMemory& memory, bool waiting) {
    Wake wake;
    wake.event = memory.requestEvent;
    if (waiting) wake.watch = memory.peer;
    return wake;
}

Wake ReplyWake(const ChannelMemory& memory, bool waiting) {
    Wake wake;
    wake.event = memory.replyEvent;
    if (waiting) wake.watch = memory.peer;
    return wake;
}

}  // namespace remote
