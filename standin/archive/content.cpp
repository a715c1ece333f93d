// Document content by location option, with overlays; both stores; the size and defined name
// of a document; FEA keys.
#include "content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "catalogue.h"

namespace standin::archive {
namespace {

// Larger files are refused (EFBIG): a 32-bit process could not lend them anyway.
constexpr off_t kMaxFileSize = off_t{256} << 20;

constexpr uint32_t kPartBits[3] = {kContentPart, kIndexPart, kObjectPart};

struct Kept {
    Blob part[3];
    std::vector<Blob> overlays;
};

Kept loadParts(sqlite3* db, const std::string& docId, bool withOverlays) {
    Kept kept;
    Statement parts(db, "SELECT kind, bytes FROM part WHERE doc_id = ?1 ORDER BY kind, seq");
    parts.bind(1, docId);
    while (parts.step()) {
        const auto kind = parts.integer(0);
        if (kind >= kContentKind && kind <= kObjectKind)
            kept.part[kind] = parts.blob(1);
        else if (withOverlays && kind == kOverlayKind && kept.overlays.size() < ZAM_MAX_OVERLAYS)
            kept.overlays.push_back(parts.blob(1));
    }
    return kept;
}

// The part bits of the number at `at`: 0 stands for every part.
uint32_t partsOf(const Context& c, int at, uint32_t allowed = kAllParts) {
    const uint32_t mask = c.number(at);
    if (mask == 0) return allowed;
    if ((mask & ~allowed) != 0) refuse(kBadArgument, static_cast<uint32_t>(at));
    return mask;
}

[[noreturn]] void fail(int part, int error) {
    refuse(kFileError, static_cast<uint32_t>(error), kPartBits[part]);
}

// The whole file, by the name the caller gave: opened for reading and nothing else.
Blob readFile(const std::string& name, int part) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(part, errno);
    struct stat info {};
    const int error = fstat(fd, &info) != 0 ? errno
                      : !S_ISREG(info.st_mode)       ? EINVAL
                      : info.st_size > kMaxFileSize  ? EFBIG
                                                     : 0;
    if (error != 0) {
        ::close(fd);
        fail(part, error);
    }
    Blob bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            fail(part, error);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// Writes the file at the name the caller gave, created or replaced.
void writeFile(const std::string& name, const Blob& bytes, int part) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(part, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            fail(part, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) fail(part, errno);
}

// The three parts of a DOCBUFFER: its length, buffer and file name.
uint32_t& partLength(DOCBUFFER& doc, int part) {
    return part == 0 ? doc.ulBuflen : part == 1 ? doc.Annotations.ulIdxLength : doc.Annotations.ulObjLength;
}
void*& partBuffer(DOCBUFFER& doc, int part) {
    return part == 0 ? doc.pBuffer : part == 1 ? doc.Annotations.pIdxBuffer : doc.Annotations.pObjBuffer;
}
std::string partName(const DOCBUFFER& doc, int part) {
    return part == 0 ? fieldText(doc.szFileName)
                     : part == 1 ? fieldText(doc.Annotations.szIdxName) : fieldText(doc.Annotations.szObjName);
}

// A part's own codes in the annotation: 0, or 3010 when it was cut to the caller's buffer.
void putPartCodes(ANNOTINFO& notes, int part, bool cut) {
    uint32_t& rc = part == 1 ? notes.ulIdxRC : notes.ulObjRC;
    rc = cut ? uint32_t{kPartCut} : 0;
    if (part == 1) {
        putField(notes.IdxHostRC, cut ? "04" : "00");
        putField(notes.IdxHostReas1, cut ? "CUT" : "");
        putField(notes.IdxHostReas2, "");
    } else {
        putField(notes.ObjHostRC, cut ? "04" : "00");
        putField(notes.ObjHostReas1, cut ? "CUT" : "");
        putField(notes.ObjHostReas2, "");
    }
}

// The selected parts into the DOCBUFFER by its location option. Unselected parts get a length
// of 0. Option 0 lends a buffer for each part that has bytes; option 1 fills the caller's
// buffers up to their stated lengths and reports the real ones; option 2 writes a file for
// each part the caller named.
void deliver(Context& c, DOCBUFFER& doc, const Kept& kept, uint32_t mask) {
    uint32_t cut = 0;
    for (int part = 0; part < 3; ++part) {
        const bool selected = (mask & kPartBits[part]) != 0;
        const Blob& bytes = kept.part[part];
        bool partCut = false;
        if (!selected) {
            partLength(doc, part) = 0;
            if (doc.LocOpts == ZAM_LOC_API_BUFFERS) partBuffer(doc, part) = nullptr;
        } else if (doc.LocOpts == ZAM_LOC_API_BUFFERS) {
            partBuffer(doc, part) = bytes.empty() ? nullptr : lendBytes(c, bytes);
            partLength(doc, part) = static_cast<uint32_t>(bytes.size());
        } else if (doc.LocOpts == ZAM_LOC_CALLER_BUFFERS) {
            void* buffer = partBuffer(doc, part);
            const std::size_t room = buffer != nullptr ? partLength(doc, part) : 0;
            const std::size_t n = bytes.size() < room ? bytes.size() : room;
            if (n > 0) std::memcpy(buffer, bytes.data(), n);
            partCut = n < bytes.size();
            partLength(doc, part) = static_cast<uint32_t>(bytes.size());
        } else {
            const std::string name = partName(doc, part);
            if (!name.empty()) writeFile(name, bytes, part);
            partLength(doc, part) = static_cast<uint32_t>(bytes.size());
        }
        if (part > 0) putPartCodes(doc.Annotations, part, partCut);
        if (partCut) cut |= kPartBits[part];
    }
    c.reply.cut = cut != 0;
    c.reply.reason2 = cut;
}

DOCBUFFER& docBufferAt(const Context& c, int at) {
    DOCBUFFER* doc = c.record<DOCBUFFER>(at);
    if (doc == nullptr || doc->LocOpts < ZAM_LOC_API_BUFFERS || doc->LocOpts > ZAM_LOC_FILES)
        refuse(kBadArgument, static_cast<uint32_t>(at));
    return *doc;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The next document ID, QD and eight digits, and its number.
std::string newDocumentId(Context& c, int64_t* number) {
    Statement next(c.db, "UPDATE counter SET next = next + 1 WHERE name = 'document' RETURNING next - 1");
    if (!next.step()) throw SqlError{SQLITE_CORRUPT};
    *number = next.integer(0);
    next.run();
    char id[16];
    std::snprintf(id, sizeof id, "QD%08lld", static_cast<long long>(*number));
    return id;
}

int64_t numberOf(const std::string& docId) { return std::strtoll(docId.c_str() + 2, nullptr, 10); }

// FNV-1a, 64 bits: the FEA key's derivation, which anyone can repeat.
uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

}  // namespace

Sent readSent(Context& c, int at, uint32_t mask, bool needContent) {
    DOCBUFFER& doc = docBufferAt(c, at);
    Sent sent;
    if (doc.LocOpts == ZAM_LOC_API_BUFFERS) refuse(kBadArgument, static_cast<uint32_t>(at));
    for (int part = 0; part < 3; ++part) {
        if ((mask & kPartBits[part]) == 0) continue;
        if (doc.LocOpts == ZAM_LOC_CALLER_BUFFERS) {
            const uint32_t length = partLength(doc, part);
            const auto* buffer = static_cast<const uint8_t*>(partBuffer(doc, part));
            if (length > 0 && buffer == nullptr) refuse(kBadArgument, static_cast<uint32_t>(at), kPartBits[part]);
            if (length > 0) sent.bytes[part].assign(buffer, buffer + length);
            sent.given[part] = true;
        } else {
            const std::string name = partName(doc, part);
            if (name.empty()) {
                if (part == 0 && needContent) refuse(kBadArgument, static_cast<uint32_t>(at), kContentPart);
                continue;
            }
            sent.bytes[part] = readFile(name, part);
            sent.given[part] = true;
            if (part == 0) sent.fileName = name;
        }
    }
    return sent;
}

void replaceParts(Context& c, const std::string& docId, const Sent& sent, uint32_t mask) {
    for (int part = 0; part < 3; ++part) {
        if ((mask & kPartBits[part]) == 0) continue;
        Statement(c.db, "DELETE FROM part WHERE doc_id = ?1 AND kind = ?2").bind(1, docId).bind(2, int64_t{part}).run();
        if (part != kContentKind && sent.bytes[part].empty()) continue;
        Statement(c.db, "INSERT INTO part (doc_id, kind, seq, bytes) VALUES (?1, ?2, 0, ?3)")
            .bind(1, docId).bind(2, int64_t{part}).bind(3, sent.bytes[part]).run();
    }
}

// 1 session, 2 document ID, 3 parts (bits: 1 content, 2 annotation index, 4 annotation object;
// 0 all), 4 folder ID (compared when given), 5-9 not read, 10 DOCBUFFER, 12 status.
void getDocument(Context& c) {
    Kept kept;
    uint32_t mask;
    {
        Transaction t(c.db, false);
        requireSession(c);
        const std::string docId = documentOf(c, 2, 4);
        mask = partsOf(c, 3);
        docBufferAt(c, 10);
        kept = loadParts(c.db, docId, false);
        t.commit();
    }
    deliver(c, docBufferAt(c, 10), kept, mask);
}

// As ZamGetDocument, with 5-7 not read and the DOCOVERLAYS at 8: every part and overlay in a
// lent buffer, the overlays in their order (100 at most).
void getDocAndOverlays(Context& c) {
    Kept kept;
    uint32_t mask;
    DOCOVERLAYS* doc = c.record<DOCOVERLAYS>(8);
    {
        Transaction t(c.db, false);
        requireSession(c);
        const std::string docId = documentOf(c, 2, 4);
        mask = partsOf(c, 3);
        if (doc == nullptr) refuse(kBadArgument, 8);
        kept = loadParts(c.db, docId, true);
        t.commit();
    }
    const bool content = (mask & kContentPart) != 0;
    doc->ulDoclength = content ? static_cast<uint32_t>(kept.part[0].size()) : 0;
    doc->pDocument = content && !kept.part[0].empty() ? lendBytes(c, kept.part[0]) : nullptr;
    ANNOTINFO& notes = doc->Annotations;
    for (int part = 1; part < 3; ++part) {
        const bool selected = (mask & kPartBits[part]) != 0;
        const Blob& bytes = kept.part[part];
        uint32_t& length = part == 1 ? notes.ulIdxLength : notes.ulObjLength;
        void*& buffer = part == 1 ? notes.pIdxBuffer : notes.pObjBuffer;
        length = selected ? static_cast<uint32_t>(bytes.size()) : 0;
        buffer = selected && !bytes.empty() ? lendBytes(c, bytes) : nullptr;
        putPartCodes(notes, part, false);
    }
    doc->ulNumOverlays = static_cast<uint32_t>(kept.overlays.size());
    for (std::size_t i = 0; i < kept.overlays.size(); ++i) {
        OVERLAYENTRY& entry = doc->Overlays[i];
        entry.ulOverLen = static_cast<uint32_t>(kept.overlays[i].size());
        entry.pOverBuf = kept.overlays[i].empty() ? nullptr : lendBytes(c, kept.overlays[i]);
        putField(entry.HostRC, "00");
        putField(entry.HostReas1, "");
        putField(entry.HostReas2, "");
    }
}

// 1 session, 2 DOCBUFFER (option 1 or 2), 3 document class, 4 STOREOPTS (collection,
// retention, management and storage class, store site), 5 folder ID, 6 output area, 8 status.
// The new document's ID goes into the output area; its name is the content file's name under
// option 2, its ID under option 1. Committed before the call returns.
void storeDocument(Context& c) {
    Transaction t(c.db, true);
    requireSession(c);
    const std::string folder = c.textOr(5);
    if (folder.empty()) refuse(kBadArgument, 5);
    Statement exists(c.db, "SELECT 1 FROM folder WHERE folder_id = ?1");
    if (!exists.bind(1, folder).step()) refuse(kNotFound, 5);
    const Sent sent = readSent(c, 2, kAllParts, true);
    STOREOPTS none{};
    const STOREOPTS* options = c.record<const STOREOPTS>(4) ? c.record<const STOREOPTS>(4) : &none;
    int64_t number = 0;
    const std::string docId = newDocumentId(c, &number);
    const std::string name = sent.fileName.empty() ? docId : baseName(sent.fileName);
    const std::string now = timeStamp();
    Statement(c.db,
              "INSERT INTO document (doc_id, folder_id, name, collection, doc_class, received, "
              "file_date, store_site, retention, mgmt_class, storage_class, changed) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bind(1, docId).bind(2, folder).bind(3, name).bind(4, fieldText(options->szCollName))
        .bind(5, int64_t{c.number(3)}).bind(6, now.substr(0, 10)).bind(7, fieldText(options->szStoreSite))
        .bind(8, fieldText(options->RetPer)).bind(9, fieldText(options->szMgmtCl))
        .bind(10, fieldText(options->szStgClass)).bind(11, now)
        .run();
    replaceParts(c, docId, sent, kAllParts);
    t.commit();
    if (char* output = c.record<char>(6)) putField(output, ZAM_STORE_OUTPUT_SIZE, docId);
    c.reply.reason1 = static_cast<uint32_t>(number);
    c.reply.reason2 = 1;
}

// 1 session, 2 DOCBUFFER (option 1 or 2), 4 document class, 5 pages, 6 defined name (at most
// 40 bytes), 7 folder ID, 8 description, 10 status. A document of that defined name in the
// folder gets the parts sent as its next version (class, pages and description change where
// given: not 0, not null); otherwise a new document is made. Reason 1: the document's number
// (the digits of its ID), reason 2: its version.
void storeDefinedDoc(Context& c) {
    Transaction t(c.db, true);
    requireSession(c);
    const std::string definedName = c.textOr(6);
    if (definedName.empty() || !fits(definedName, ZAM_DEFINED_NAME_SIZE)) refuse(kBadArgument, 6);
    const std::string folder = c.textOr(7);
    if (folder.empty()) refuse(kBadArgument, 7);
    Statement exists(c.db, "SELECT 1 FROM folder WHERE folder_id = ?1");
    if (!exists.bind(1, folder).step()) refuse(kNotFound, 7);
    const Sent sent = readSent(c, 2, kAllParts, true);
    const uint32_t docClass = c.number(4), pages = c.number(5);
    const std::string now = timeStamp();
    Statement found(c.db, "SELECT doc_id, version FROM document WHERE folder_id = ?1 AND defined_name = ?2");
    found.bind(1, folder).bind(2, definedName);
    std::string docId;
    int64_t number = 0, version = 1;
    if (found.step()) {
        docId = found.text(0);
        number = numberOf(docId);
        version = found.integer(1) + 1;
        Statement(c.db,
                  "UPDATE document SET version = ?2, doc_class = CASE ?3 WHEN 0 THEN doc_class ELSE ?3 END, "
                  "pages = CASE ?4 WHEN 0 THEN pages ELSE ?4 END, description = coalesce(?5, description), "
                  "changed = ?6 WHERE doc_id = ?1")
            .bind(1, docId).bind(2, version).bind(3, int64_t{docClass}).bind(4, int64_t{pages})
            .bind(5, c.text(8)).bind(6, now).run();
    } else {
        docId = newDocumentId(c, &number);
        Statement(c.db,
                  "INSERT INTO document (doc_id, folder_id, name, defined_name, doc_class, received, "
                  "file_date, pages, description, changed) VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?5, ?6, ?7, ?8)")
            .bind(1, docId).bind(2, folder).bind(3, definedName).bind(4, int64_t{docClass})
            .bind(5, now.substr(0, 10)).bind(6, int64_t{pages == 0 ? 1 : pages})
            .bind(7, c.textOr(8)).bind(8, now).run();
    }
    replaceParts(c, docId, sent, kAllParts);
    t.commit();
    c.reply.reason1 = static_cast<uint32_t>(number);
    c.reply.reason2 = static_cast<uint32_t>(version);
}

// 1 session, 2 document ID, 3 parts (as ZamGetDocument; overlays are not counted), 4 folder ID
// (compared when given), 5 not read, 6 the size, 8 status.
void getDocumentSize(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    const std::string docId = documentOf(c, 2, 4);
    const uint32_t mask = partsOf(c, 3);
    auto* size = c.record<uint32_t>(6);
    if (size == nullptr) refuse(kBadArgument, 6);
    const Kept kept = loadParts(c.db, docId, false);
    t.commit();
    uint32_t total = 0;
    for (int part = 0; part < 3; ++part)
        if ((mask & kPartBits[part]) != 0) total += static_cast<uint32_t>(kept.part[part].size());
    *size = total;
}

// 1 session, 2 document ID, 3 the 41-byte name area, 5 status. The defined name, or for a
// document stored without one its name, cut to 40 bytes.
void getDefinedDocName(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    const std::string docId = documentOf(c, 2, 0);
    char* name = c.record<char>(3);
    if (name == nullptr) refuse(kBadArgument, 3);
    Statement query(c.db, "SELECT coalesce(defined_name, name) FROM document WHERE doc_id = ?1");
    query.bind(1, docId).step();
    const std::string defined = query.text(0);
    t.commit();
    putField(name, ZAM_DEFINED_NAME_SIZE, defined);
}

// 1 session, 2 text (required), 3 text, 4 number, 5 the 128-byte key, 7 status. Nothing is
// looked up: the key depends on the three inputs alone. Its bytes 8i to 8i+7 are FNV-1a (64
// bits, little-endian) over the byte i, text 2, a zero byte, text 3, a zero byte and the
// number's two bytes, low first.
void createFeaKey(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    t.commit();
    const std::string first = c.textOr(2), second = c.textOr(3);
    if (first.empty()) refuse(kBadArgument, 2);
    auto* key = c.record<uint8_t>(5);
    if (key == nullptr) refuse(kBadArgument, 5);
    const uint16_t number = static_cast<uint16_t>(c.number(4));
    const uint8_t zero = 0;
    const uint8_t numberBytes[2] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
    for (std::size_t i = 0; i < ZAM_KEY_BLOCK_SIZE / 8; ++i) {
        const uint8_t round = static_cast<uint8_t>(i);
        uint64_t hash = fnv1a(0xCBF29CE484222325ULL, &round, 1);
        hash = fnv1a(hash, reinterpret_cast<const uint8_t*>(first.data()), first.size());
        hash = fnv1a(hash, &zero, 1);
        hash = fnv1a(hash, reinterpret_cast<const uint8_t*>(second.data()), second.size());
        hash = fnv1a(hash, &zero, 1);
        hash = fnv1a(hash, numberBytes, 2);
        for (int b = 0; b < 8; ++b) key[8 * i + b] = static_cast<uint8_t>(hash >> (8 * b));
    }
}

}  // namespace standin::archive
