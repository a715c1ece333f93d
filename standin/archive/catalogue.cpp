// Folders and the document catalogue: searches, lookups, counts and redefinitions.
#include <cstring>

#include "calls.h"
#include "catalogue.h"

namespace standin::archive {
namespace {

constexpr std::size_t kMaxListed = 0xFFFF;  // what usCount1 can say

// The FOLDERINFO columns, in the order putFolderInfo reads them.
#define FOLDER_COLUMNS                                                                   \
    "f.folder_id, f.token, f.code_page, f.created, f.description, f.folder_type, "     \
    "f.security, f.user_data, f.changed, "                                              \
    "NOT EXISTS (SELECT 1 FROM document d WHERE d.folder_id = f.folder_id)"

void putFolderInfo(const Statement& row, FOLDERINFO* info) {
    std::memset(info, 0, sizeof *info);
    putField(info->FolderID, row.text(0));
    putField(info->FolderToken, row.text(1));
    info->usCodePage = static_cast<uint16_t>(row.integer(2));
    putField(info->dCreateDate, row.text(3));
    putField(info->szFolderDesc, row.text(4));
    info->usFolderType = static_cast<uint16_t>(row.integer(5));
    putField(info->szFolderSec, row.text(6));
    putField(info->szUserData, row.text(7));
    putField(info->tsTimeChanged, row.text(8));
    info->fEmptyFolder = row.integer(9) != 0 ? 1 : 0;
}

// The DOCUMENTINFO columns, in the order putDocumentInfo reads them. A document's status flag
// says that its annotation is locked.
#define DOCUMENT_COLUMNS                                                                  \
    "d.doc_id, d.version, d.name, d.collection, d.doc_class, d.received, d.user_status, " \
    "d.code_page, EXISTS (SELECT 1 FROM annotation_lock l WHERE l.doc_id = d.doc_id), "   \
    "d.user_date, d.pages, d.file_date, d.description, d.tab_code, d.form_code, "         \
    "d.form_number, d.user_data, d.store_site, d.security, d.changed"

void putDocumentInfo(const Statement& row, DOCUMENTINFO* info) {
    std::memset(info, 0, sizeof *info);
    putField(info->docid, row.text(0));
    info->usVersion = static_cast<uint16_t>(row.integer(1));
    putField(info->szDocName, row.text(2));
    putField(info->szCollName, row.text(3));
    info->usDocClass = static_cast<uint16_t>(row.integer(4));
    putField(info->ReceiveDate, row.text(5));
    putField(info->UserStatus, row.text(6));
    info->usCodePage = static_cast<uint16_t>(row.integer(7));
    info->fOrigKept = 1;  // the content is kept as it was stored
    info->fDocStatus = row.integer(8) != 0 ? 1 : 0;
    putField(info->UserDate, row.text(9));
    info->usNumPages = static_cast<uint16_t>(row.integer(10));
    putField(info->FileDate, row.text(11));
    putField(info->szDocDesc, row.text(12));
    info->usVersions = info->usVersion;  // every version but the newest is replaced
    info->usTabCode = static_cast<uint16_t>(row.integer(13));
    info->usFormCode = static_cast<uint16_t>(row.integer(14));
    putField(info->FormNumber, row.text(15));
    putField(info->szUserData, row.text(16));
    putField(info->szStoreSite, row.text(17));
    putField(info->szSecClass, row.text(18));
    putField(info->tsTimeChanged, row.text(19));
}

// The rows of a query as a list of records: the first `limit` of them (0: as many as usCount1
// can count), and how many there were.
struct Rows {
    Blob list;
    std::size_t listed = 0;
    std::size_t found = 0;
};

template <typename Record>
Rows collect(Statement& query, uint32_t limit, void (*put)(const Statement&, Record*)) {
    const std::size_t most = limit == 0 || limit > kMaxListed ? kMaxListed : limit;
    Rows rows;
    while (query.step()) {
        if (rows.found++ >= most) continue;
        Record record;
        put(query, &record);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        rows.list.insert(rows.list.end(), bytes, bytes + sizeof record);
        ++rows.listed;
    }
    return rows;
}

// Lends the rows in usCount1 and pRetVals1, how many were found in usCount2. Done last, after
// the commit, so that no failure can follow and lose the list; no rows lend nothing.
void lendRows(Context& c, const Rows& rows) {
    c.reply.count1 = static_cast<uint16_t>(rows.listed);
    c.reply.count2 = static_cast<uint16_t>(rows.found < kMaxListed ? rows.found : kMaxListed);
    if (rows.listed > 0) c.reply.list1 = lendBytes(c, rows.list);
}

// A text argument as a filter: absent when null or empty.
const char* filter(const Context& c, int at) {
    const char* text = c.text(at);
    return text != nullptr && *text != '\0' ? text : nullptr;
}

// An index value compared by `mode`: 0 equal, 1 begins with.
#define INDEX_MATCHES(alias, id, value)                                                   \
    "EXISTS (SELECT 1 FROM folder_index " alias " WHERE " alias ".folder_id = f.folder_id " \
    "AND " alias ".index_id = " id " AND CASE ?3 WHEN 0 THEN " alias ".value = " value     \
    " ELSE substr(" alias ".value, 1, length(" value ")) = " value " END)"

std::string attrValue(const ATTRVALUE& attr) { return fieldText(attr.szAttrValue); }

bool isNumber(const std::string& text, uint32_t most) {
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<uint32_t>(ch - '0');
    }
    return value <= most;
}

// The attribute list at `at`, of `count` entries; 3002 for a missing list.
const ATTRVALUE* attrList(const Context& c, int at, uint32_t count) {
    const auto* attrs = c.record<const ATTRVALUE>(at);
    if (count > 0 && attrs == nullptr) refuse(kBadArgument, static_cast<uint32_t>(at));
    return attrs;
}

}  // namespace

std::string folderOf(Context& c, int at) {
    const FOLDERKEY* key = c.record<const FOLDERKEY>(at);
    if (key == nullptr) refuse(kBadArgument, static_cast<uint32_t>(at));
    const std::string id = fieldText(key->FolderID);
    const std::string token = fieldText(key->FolderToken);
    if (id.empty()) refuse(kBadArgument, static_cast<uint32_t>(at));
    Statement folder(c.db, "SELECT token FROM folder WHERE folder_id = ?1");
    folder.bind(1, id);
    if (!folder.step() || (!token.empty() && folder.text(0) != token))
        refuse(kNotFound, static_cast<uint32_t>(at));
    return id;
}

std::string documentOf(Context& c, int idAt, int folderAt) {
    const std::string id = c.textOr(idAt);
    if (id.empty()) refuse(kBadArgument, static_cast<uint32_t>(idAt));
    Statement doc(c.db, "SELECT folder_id FROM document WHERE doc_id = ?1");
    doc.bind(1, id);
    if (!doc.step()) refuse(kNotFound, static_cast<uint32_t>(idAt));
    const char* folder = folderAt > 0 ? filter(c, folderAt) : nullptr;
    if (folder != nullptr && doc.text(0) != folder) refuse(kNotFound, static_cast<uint32_t>(idAt));
    return id;
}

void touchDocument(Context& c, const std::string& docId) {
    Statement(c.db, "UPDATE document SET changed = ?1 WHERE doc_id = ?2")
        .bind(1, timeStamp()).bind(2, docId).run();
}

// 1 session, 2 mode (0 equal, 1 begins with), 3 INDEXVALUE, 4 a second index ID, 5 its value,
// 6-7 not read, 8 at most this many (0: all), 10 status.
void findFolders(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    const int32_t mode = c.int32(2);
    if (mode != 0 && mode != 1) refuse(kBadArgument, 2);
    const INDEXVALUE* criterion = c.record<const INDEXVALUE>(3);
    if (criterion == nullptr || fieldText(criterion->IndexID).empty()) refuse(kBadArgument, 3);
    Statement query(c.db,
                    "SELECT " FOLDER_COLUMNS " FROM folder f WHERE "
                    INDEX_MATCHES("v", "?1", "?2")
                    " AND (?4 IS NULL OR " INDEX_MATCHES("w", "?4", "?5") ") ORDER BY f.folder_id");
    query.bind(1, fieldText(criterion->IndexID))
        .bind(2, fieldText(criterion->szIndexValue))
        .bind(3, int64_t{mode})
        .bind(4, filter(c, 4))
        .bind(5, c.textOr(5));
    const Rows rows = collect<FOLDERINFO>(query, c.number(8), putFolderInfo);
    t.commit();
    lendRows(c, rows);
}

// 1 session, 2 FOLDERKEY, 4 status. One FOLDERINFO in the list.
void findFolderSingle(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    const std::string id = folderOf(c, 2);
    Statement query(c.db, "SELECT " FOLDER_COLUMNS " FROM folder f WHERE f.folder_id = ?1");
    query.bind(1, id);
    const Rows rows = collect<FOLDERINFO>(query, 1, putFolderInfo);
    t.commit();
    lendRows(c, rows);
}

// 1 session, 2 FOLDERKEY, 3 count (1-10), 4 the requests, 6 status. One INDEXVALUE per
// request, in their order; an index the folder lacks has an empty value. usCount2: how many
// had one.
void getFolderIndexValues(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    const std::string id = folderOf(c, 2);
    const uint32_t count = c.number(3);
    if (count < 1 || count > ZAM_INDEX_REQUESTS) refuse(kBadArgument, 3);
    const INDEXREQ* requests = c.record<const INDEXREQ>(4);
    if (requests == nullptr) refuse(kBadArgument, 4);
    Blob list;
    uint16_t found = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string indexId = fieldText(requests[i].IndexID);
        if (indexId.empty()) refuse(kBadArgument, 4, i + 1);
        INDEXVALUE value;
        std::memset(&value, 0, sizeof value);
        value.ulLength = sizeof value;
        putField(value.IndexID, indexId);
        Statement query(c.db, "SELECT value FROM folder_index WHERE folder_id = ?1 AND index_id = ?2");
        query.bind(1, id).bind(2, indexId);
        if (query.step()) {
            putField(value.szIndexValue, query.text(0));
            ++found;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        list.insert(list.end(), bytes, bytes + sizeof value);
    }
    t.commit();
    c.reply.count1 = static_cast<uint16_t>(count);
    c.reply.count2 = found;
    c.reply.list1 = lendBytes(c, list);
}

// 1 session, 2 FOLDERKEY, 3 count, 4 ATTRVALUE list, 5 the folder's time stamp as last read
// (absent: not compared), 7 status. Attributes: 1 description, 2 user data, 3 security class,
// 4 folder type (a number). All of them change, or none.
void redefineFolderAttrs(Context& c) {
    Transaction t(c.db, true);
    requireSession(c);
    const std::string id = folderOf(c, 2);
    const uint32_t count = c.number(3);
    const ATTRVALUE* attrs = attrList(c, 4, count);
    if (const char* stamp = filter(c, 5)) {
        Statement changed(c.db, "SELECT changed FROM folder WHERE folder_id = ?1");
        changed.bind(1, id).step();
        if (changed.text(0) != stamp) refuse(kChangedSince, 5);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const std::string value = attrValue(attrs[i]);
        const auto attrId = static_cast<uint32_t>(attrs[i].AttrID);
        const char* sql = nullptr;
        bool ok = false;
        switch (attrs[i].AttrID) {
            case 1:
                sql = "UPDATE folder SET description = ?1 WHERE folder_id = ?2";
                ok = fits(value, sizeof(FOLDERINFO::szFolderDesc));
                break;
            case 2:
                sql = "UPDATE folder SET user_data = ?1 WHERE folder_id = ?2";
                ok = fits(value, sizeof(FOLDERINFO::szUserData));
                break;
            case 3:
                sql = "UPDATE folder SET security = ?1 WHERE folder_id = ?2";
                ok = fits(value, sizeof(FOLDERINFO::szFolderSec));
                break;
            case 4:
                sql = "UPDATE folder SET folder_type = CAST(?1 AS INTEGER) WHERE folder_id = ?2";
                ok = isNumber(value, 0xFFFF);
                break;
            default:
                break;
        }
        if (!ok) refuse(kBadArgument, 4, attrId);
        Statement(c.db, sql).bind(1, value).bind(2, id).run();
    }
    Statement(c.db, "UPDATE folder SET changed = ?1 WHERE folder_id = ?2").bind(1, timeStamp()).bind(2, id).run();
    t.commit();
}

// 1 session, 2 FOLDERKEY, 3 flag (0 all documents, 1 those with an annotation), 5 status. The
// count in usCount1 (at most 65535) and in reason 1; no list.
void countDocumentsAll(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    const std::string id = folderOf(c, 2);
    const uint32_t flag = c.number(3);
    if (flag > 1) refuse(kBadArgument, 3);
    Statement query(c.db,
                    "SELECT count(*) FROM document d WHERE d.folder_id = ?1 AND (?2 = 0 OR EXISTS "
                    "(SELECT 1 FROM part p WHERE p.doc_id = d.doc_id AND p.kind IN (1, 2)))");
    query.bind(1, id).bind(2, int64_t{flag}).step();
    const auto count = static_cast<uint32_t>(query.integer(0));
    t.commit();
    c.reply.count1 = static_cast<uint16_t>(count < kMaxListed ? count : kMaxListed);
    c.reply.reason1 = count;
}

// 1 session, 2 FOLDERKEY, 3 name contains (any case), 4 collection, 5 received on or after,
// 6 received on or before, 7 document class (0: any), 8 at most this many (0: all), 10 status.
// Absent or empty texts do not filter. In document ID order.
void findDocuments(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    const std::string id = folderOf(c, 2);
    for (int at : {5, 6})
        if (filter(c, at) != nullptr && !isDate(c.text(at))) refuse(kBadArgument, static_cast<uint32_t>(at));
    const int32_t docClass = c.int32(7);
    if (docClass < 0 || docClass > 0xFFFF) refuse(kBadArgument, 7);
    Statement query(c.db,
                    "SELECT " DOCUMENT_COLUMNS " FROM document d WHERE d.folder_id = ?1"
                    " AND (?2 IS NULL OR instr(lower(d.name), lower(?2)) > 0)"
                    " AND (?3 IS NULL OR d.collection = ?3)"
                    " AND (?4 IS NULL OR d.received >= ?4) AND (?5 IS NULL OR d.received <= ?5)"
                    " AND (?6 = 0 OR d.doc_class = ?6) ORDER BY d.doc_id");
    query.bind(1, id).bind(2, filter(c, 3)).bind(3, filter(c, 4)).bind(4, filter(c, 5))
        .bind(5, filter(c, 6)).bind(6, int64_t{docClass});
    const Rows rows = collect<DOCUMENTINFO>(query, c.number(8), putDocumentInfo);
    t.commit();
    lendRows(c, rows);
}

// 1 session, 2 FOLDERKEY, 3 only documents after this ID (for the next page), 4 not read,
// 5 0 all documents, 1 those with an annotation, 6 at most this many (0: all), 8 status.
void findDocumentsAll(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    const std::string id = folderOf(c, 2);
    const int32_t which = c.int32(5);
    if (which != 0 && which != 1) refuse(kBadArgument, 5);
    Statement query(c.db,
                    "SELECT " DOCUMENT_COLUMNS " FROM document d WHERE d.folder_id = ?1"
                    " AND (?2 IS NULL OR d.doc_id > ?2) AND (?3 = 0 OR EXISTS"
                    " (SELECT 1 FROM part p WHERE p.doc_id = d.doc_id AND p.kind IN (1, 2)))"
                    " ORDER BY d.doc_id");
    query.bind(1, id).bind(2, filter(c, 3)).bind(3, int64_t{which});
    const Rows rows = collect<DOCUMENTINFO>(query, c.number(6), putDocumentInfo);
    t.commit();
    lendRows(c, rows);
}

// 1 session, 2 DOCKEY (DocID; FolderID and FolderToken compared when given), 3 DOCDATES (a new
// ReceiveDate; tsTimeChanged compared when given), 4 count, 5 ATTRVALUE list, 6 DOCEVENT
// (with fCreateEntry, an event entry is kept), 8 status. Attributes: 1 name, 2 description,
// 3 user status, 4 user data, 5 user date, 6 form number, 7 security class. All or nothing.
void redefineDocument(Context& c) {
    Transaction t(c.db, true);
    requireSession(c);
    const DOCKEY* key = c.record<const DOCKEY>(2);
    if (key == nullptr) refuse(kBadArgument, 2);
    const std::string docId = fieldText(key->DocID);
    if (docId.empty()) refuse(kBadArgument, 2);
    Statement doc(c.db,
                  "SELECT d.folder_id, f.token, d.changed FROM document d JOIN folder f USING (folder_id) "
                  "WHERE d.doc_id = ?1");
    doc.bind(1, docId);
    if (!doc.step()) refuse(kNotFound, 2);
    const std::string folderId = fieldText(key->FolderID), token = fieldText(key->FolderToken);
    if ((!folderId.empty() && folderId != doc.text(0)) || (!token.empty() && token != doc.text(1)))
        refuse(kNotFound, 2);

    if (const DOCDATES* dates = c.record<const DOCDATES>(3)) {
        const std::string stamp = fieldText(dates->tsTimeChanged);
        if (!stamp.empty() && stamp != doc.text(2)) refuse(kChangedSince, 3);
        const std::string received = fieldText(dates->ReceiveDate);
        if (!received.empty()) {
            if (!isDate(received)) refuse(kBadArgument, 3);
            Statement(c.db, "UPDATE document SET received = ?1 WHERE doc_id = ?2")
                .bind(1, received).bind(2, docId).run();
        }
    }
    const uint32_t count = c.number(4);
    const ATTRVALUE* attrs = attrList(c, 5, count);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string value = attrValue(attrs[i]);
        const char* sql = nullptr;
        bool ok = false;
        switch (attrs[i].AttrID) {
            case 1:
                sql = "UPDATE document SET name = ?1 WHERE doc_id = ?2";
                ok = !value.empty() && fits(value, sizeof(DOCUMENTINFO::szDocName));
                break;
            case 2:
                sql = "UPDATE document SET description = ?1 WHERE doc_id = ?2";
                ok = fits(value, sizeof(DOCUMENTINFO::szDocDesc));
                break;
            case 3:
                sql = "UPDATE document SET user_status = ?1 WHERE doc_id = ?2";
                ok = fits(value, sizeof(DOCUMENTINFO::UserStatus));
                break;
            case 4:
                sql = "UPDATE document SET user_data = ?1 WHERE doc_id = ?2";
                ok = fits(value, sizeof(DOCUMENTINFO::szUserData));
                break;
            case 5:
                sql = "UPDATE document SET user_date = ?1 WHERE doc_id = ?2";
                ok = value.empty() || isDate(value);
                break;
            case 6:
                sql = "UPDATE document SET form_number = ?1 WHERE doc_id = ?2";
                ok = fits(value, sizeof(DOCUMENTINFO::FormNumber));
                break;
            case 7:
                sql = "UPDATE document SET security = ?1 WHERE doc_id = ?2";
                ok = fits(value, sizeof(DOCUMENTINFO::szSecClass));
                break;
            default:
                break;
        }
        if (!ok) refuse(kBadArgument, 5, static_cast<uint32_t>(attrs[i].AttrID));
        Statement(c.db, sql).bind(1, value).bind(2, docId).run();
    }
    const DOCEVENT* event = c.record<const DOCEVENT>(6);
    if (event != nullptr && event->fCreateEntry != 0) {
        const std::string code = fieldText(event->EventCode);
        if (code.empty()) refuse(kBadArgument, 6);
        Statement(c.db, "INSERT INTO event (doc_id, at, code, description, data) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, docId).bind(2, timeStamp()).bind(3, code)
            .bind(4, fieldText(event->szEventDesc)).bind(5, fieldText(event->szEventData)).run();
    }
    touchDocument(c, docId);
    t.commit();
}

}  // namespace standin::archive
