// Annotation locks and updates, and item locks.
//
// A lock belongs to a session. Another session is refused it while the holder's session is
// open and its process lives; a lock whose holder is gone is free.
#include <algorithm>
#include <cstring>

#include "catalogue.h"
#include "content.h"

namespace standin::archive {
namespace {

// Item lock actions.
constexpr int32_t kSetLock = 171;
constexpr int32_t kQueryLock = 172;
constexpr int32_t kReleaseLock = 173;

struct Holder {
    int64_t session = 0;  // 0: nobody
    Blob key;
};

// The live holder of a lock row; a row whose holder is gone is removed.
Holder holderOf(Context& c, const char* select, const char* remove, const std::string& what) {
    Holder holder;
    Statement row(c.db, select);
    row.bind(1, what);
    if (!row.step()) return holder;
    const int64_t session = row.integer(0);
    if (session != c.session && !sessionLives(c.db, session)) {
        Statement(c.db, remove).bind(1, what).run();
        return holder;
    }
    holder.session = session;
    holder.key = row.blob(1);
    return holder;
}

Holder annotationHolder(Context& c, const std::string& docId) {
    return holderOf(c, "SELECT session, key FROM annotation_lock WHERE doc_id = ?1",
                    "DELETE FROM annotation_lock WHERE doc_id = ?1", docId);
}

Holder itemHolder(Context& c, const std::string& item) {
    return holderOf(c, "SELECT session, key FROM item_lock WHERE item = ?1",
                    "DELETE FROM item_lock WHERE item = ?1", item);
}

Blob keyAt(const Context& c, int at) {
    const auto* key = c.record<const uint8_t>(at);
    if (key == nullptr) refuse(kBadArgument, static_cast<uint32_t>(at));
    return Blob(key, key + ZAM_KEY_BLOCK_SIZE);
}

}  // namespace

// 1 session, 2 not read, 3 document ID, 4 folder ID (compared when given), 5-7 not read, 8 the
// key block, 9 DOCBUFFER (not read), 11 status. Locks the annotation for this session under
// the key; locking it again replaces the key. 3004 while another session holds it.
void lockDocAnnotation(Context& c) {
    Transaction t(c.db, true);
    requireSession(c);
    const std::string docId = documentOf(c, 3, 4);
    const Blob key = keyAt(c, 8);
    const Holder holder = annotationHolder(c, docId);
    if (holder.session != 0 && holder.session != c.session)
        refuse(kLockedByOther, static_cast<uint32_t>(holder.session));
    Statement(c.db, "INSERT OR REPLACE INTO annotation_lock (doc_id, session, key, since) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, docId).bind(2, int64_t{c.session}).bind(3, key).bind(4, timeStamp()).run();
    t.commit();
}

// 1 session, 2 flag (0: release the lock afterwards, else keep it), 3 not read, 4 parts (bits:
// 2 annotation index, 4 annotation object; 0 both), 5 document ID, 6 folder ID (compared when
// given), 7-8 not read, 9 the key block the lock was taken with, 10 DOCBUFFER (option 1 or 2:
// the new parts; a part sent empty, or not named, is removed), 11 DOCOVERLAYS (not read: with
// no DOCBUFFER the parts stay), 12 not read, 14 status. Needs this session's lock: 3005 without
// it (reason 2 is 1 for a key that differs), 3004 while another session holds it.
void updateDocAnnotation(Context& c) {
    Transaction t(c.db, true);
    requireSession(c);
    const std::string docId = documentOf(c, 5, 6);
    const uint32_t parts = c.number(4) == 0 ? (kIndexPart | kObjectPart) : c.number(4);
    if ((parts & ~(kIndexPart | kObjectPart)) != 0) refuse(kBadArgument, 4);
    const Blob key = keyAt(c, 9);
    const Holder holder = annotationHolder(c, docId);
    if (holder.session == 0) refuse(kNotLockHolder, 0);
    if (holder.session != c.session) refuse(kLockedByOther, static_cast<uint32_t>(holder.session));
    if (holder.key != key) refuse(kNotLockHolder, static_cast<uint32_t>(holder.session), 1);
    if (c.record<DOCBUFFER>(10) != nullptr) {
        replaceParts(c, docId, readSent(c, 10, parts, false), parts);
        touchDocument(c, docId);
    }
    if (c.number(2) == 0)
        Statement(c.db, "DELETE FROM annotation_lock WHERE doc_id = ?1").bind(1, docId).run();
    t.commit();
}

// 1 session, 2 the item (any name), 3 action, 4 the key block, 6 status. 171 sets the lock
// for this session with the key (again: the key is replaced), 3004 while another session holds
// it; 172 asks: the holder's key block into the key (zeros when free), usCount1 1 when held
// and reason 1 the holder's handle; 173 releases this session's lock, 3005 when it holds none.
void updateItemLock(Context& c) {
    Transaction t(c.db, true);
    requireSession(c);
    const std::string item = c.textOr(2);
    if (item.empty()) refuse(kBadArgument, 2);
    const int32_t action = c.int32(3);
    if (action != kSetLock && action != kQueryLock && action != kReleaseLock) refuse(kBadArgument, 3);
    const Blob key = keyAt(c, 4);
    const Holder holder = itemHolder(c, item);
    switch (action) {
        case kSetLock:
            if (holder.session != 0 && holder.session != c.session)
                refuse(kLockedByOther, static_cast<uint32_t>(holder.session));
            Statement(c.db, "INSERT OR REPLACE INTO item_lock (item, session, key, since) VALUES (?1, ?2, ?3, ?4)")
                .bind(1, item).bind(2, int64_t{c.session}).bind(3, key).bind(4, timeStamp()).run();
            break;
        case kQueryLock: {
            auto* out = c.record<uint8_t>(4);
            std::memset(out, 0, ZAM_KEY_BLOCK_SIZE);
            if (holder.session != 0) {
                std::memcpy(out, holder.key.data(), std::min(holder.key.size(), ZAM_KEY_BLOCK_SIZE));
                c.reply.count1 = 1;
                c.reply.reason1 = static_cast<uint32_t>(holder.session);
            }
            break;
        }
        default:
            if (holder.session != c.session) refuse(kNotLockHolder, static_cast<uint32_t>(holder.session));
            Statement(c.db, "DELETE FROM item_lock WHERE item = ?1").bind(1, item).run();
            break;
    }
    t.commit();
}

}  // namespace standin::archive
