// The surrogate's stand-in in the transport's tests: an i386 program that binds itself to the
// bridge as the surrogate does and answers the test service (test_service.h) on every channel.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>

#include "remote/channel.h"
#include "remote/doorbell.h"
#include "remote/segments.h"
#include "remote/surrogate_side.h"
#include "remote/tests/test_service.h"

namespace {

using remote::ChannelHeader;
using remote::SurrogateChannel;

// The segments the bridge has this child map, on Windows only (the Linux tests check that a
// child without a table refuses them).
remote::SegmentTable* segments = nullptr;

uint32_t ReadWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Answers in the header what the bridge must refuse. The request being answered is the one
// whose number is in the request doorbell.
void AnswerRogue(SurrogateChannel* channel, uint32_t op) {
    ChannelHeader* header = channel->header();
    const uint32_t number = remote::LoadShared(&header->requestBell);
    remote::StoreShared(&header->replyStatus, static_cast<uint32_t>(remote::ReplyStatus::Answered));
    remote::StoreShared(&header->replyBytes, 0);
    switch (op) {
        case test_service::kRogueSize:
            remote::StoreShared(&header->replyBytes, channel->blockBytes());
            break;
        case test_service::kRogueBlock:
            remote::StoreShared(&header->blockBytes, channel->blockBytes() + 64 * 1024);
            break;
        default:
            break;
    }
    remote::Ring(&header->replyBell, &header->bridgeSleeping,
                 op == test_service::kRogueNumber ? number + 7 : number);
}

void ServeChannel(std::unique_ptr<SurrogateChannel> channel) {
    uint32_t carried = 0;
    uint32_t total = 0;
    SurrogateChannel::Request request;
    while (channel->NextRequest(nullptr, &request) == remote::ChannelResult::Ok) {
        uint32_t replyLength = 0;
        uint32_t rogue = 0;
        SurrogateChannel::Message message;
        while (request.Next(&message)) {
            ++carried;
            if (message.length < test_service::kHeadBytes) continue;
            const uint32_t op = ReadWord(message.bytes);
            const uint32_t argument = ReadWord(message.bytes + 4);
            const uint8_t* payload = message.bytes + test_service::kHeadBytes;
            const uint32_t payloadLength = message.length - test_service::kHeadBytes;
            if (op == test_service::kAdd) total += argument;
            if (!message.last) continue;
            switch (op) {
                case test_service::kEcho: {
                    // The reply is shorter than the request, which already fits the block, so
                    // the room is at the area's start and the payload still where it was.
                    uint8_t* room = channel->ReplyRoom(4 + payloadLength);
                    if (room == nullptr) break;
                    std::memmove(room + 4, payload, payloadLength);
                    std::memcpy(room, &carried, 4);
                    replyLength = 4 + payloadLength;
                    break;
                }
                case test_service::kProduce: {
                    const uint32_t seed = payloadLength >= 4 ? ReadWord(payload) : 0;
                    uint8_t* room = channel->ReplyRoom(argument);
                    if (room == nullptr) break;
                    test_service::FillPattern(room, argument, seed);
                    replyLength = argument;
                    break;
                }
                case test_service::kTotal: {
                    uint8_t* room = channel->ReplyRoom(4);
                    if (room == nullptr) break;
                    std::memcpy(room, &total, 4);
                    replyLength = 4;
                    break;
                }
                case test_service::kHang:
#ifdef _WIN32
                    Sleep(60 * 1000);
#else
                    sleep(60);
#endif
                    break;
                case test_service::kStream: {
                    const uint32_t seed = payloadLength >= 4 ? ReadWord(payload) : 0;
                    uint8_t* room = channel->ReplyRoom(argument);
                    if (room == nullptr) break;
                    for (uint32_t done = 0; done < argument;) {
                        const uint32_t step = std::min<uint32_t>(argument - done, 64 * 1024);
                        test_service::FillPatternRange(room, done, done + step, seed);
                        done += step;
                        channel->ReplyWritten(done);
                    }
                    uint32_t* seen = &channel->header()->requestSpare[0];
                    for (int i = 0; i < 10000 && remote::LoadShared(seen) == 0; ++i) {
#ifdef _WIN32
                        Sleep(1);
#else
                        usleep(1000);
#endif
                    }
                    replyLength = argument;
                    break;
                }
                case test_service::kSegment: {
                    // The `length` bytes at `offset` of segment `argument`, as the surrogate
                    // finds them.
                    const uint32_t offset = payloadLength >= 8 ? ReadWord(payload) : 0;
                    const uint32_t length = payloadLength >= 8 ? ReadWord(payload + 4) : 0;
                    const uint8_t* bytes = segments != nullptr ? segments->BytesAt(argument, offset, length) : nullptr;
                    uint8_t* room = bytes != nullptr ? channel->ReplyRoom(length) : nullptr;
                    if (room == nullptr) break;
                    std::memcpy(room, bytes, length);
                    replyLength = length;
                    break;
                }
                case test_service::kRogueSize:
                case test_service::kRogueNumber:
                case test_service::kRogueBlock:
                    rogue = op;
                    break;
                default:
                    break;
            }
        }
        if (rogue != 0) {
            AnswerRogue(channel.get(), rogue);
        } else {
            channel->Answer(replyLength);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (int failed = remote::BindToBridge(argc, argv)) return failed;
#ifdef _WIN32
    segments = new remote::SegmentTable();
#endif
    return remote::ServeControl(ServeChannel, segments);
}
