-- The stand-in's archive: folders with index values, documents with their parts, the sessions
-- and the locks they hold. Every text is UTF-8; dates are YYYY-MM-DD and time stamps
-- YYYY-MM-DD-HH.MM.SS.ffffff (UTC), as the records carry them.

-- Tells an archive from any other SQLite file: a file without this row is never written.
CREATE TABLE archive_info (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE folder (
    folder_id   TEXT PRIMARY KEY,           -- FolderID, at most 40 bytes
    token       TEXT NOT NULL UNIQUE,       -- FolderToken, at most 26 bytes
    code_page   INTEGER NOT NULL DEFAULT 1252,
    created     TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',   -- attribute 1
    user_data   TEXT NOT NULL DEFAULT '',   -- attribute 2
    security    TEXT NOT NULL DEFAULT '',   -- attribute 3, at most 2 bytes
    folder_type INTEGER NOT NULL DEFAULT 0, -- attribute 4
    changed     TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE folder_index (
    folder_id TEXT NOT NULL REFERENCES folder,
    index_id  TEXT NOT NULL,                -- at most 5 bytes
    value     TEXT NOT NULL,                -- at most 40 bytes
    PRIMARY KEY (folder_id, index_id)
) WITHOUT ROWID;
CREATE INDEX folder_index_by_value ON folder_index (index_id, value);

CREATE TABLE document (
    doc_id        TEXT PRIMARY KEY,         -- QD and eight digits
    folder_id     TEXT NOT NULL REFERENCES folder,
    version       INTEGER NOT NULL DEFAULT 1,
    name          TEXT NOT NULL,            -- attribute 1
    defined_name  TEXT,                     -- set by a defined store; unique in its folder
    collection    TEXT NOT NULL DEFAULT '',
    doc_class     INTEGER NOT NULL DEFAULT 0,
    received      TEXT NOT NULL,
    user_status   TEXT NOT NULL DEFAULT '', -- attribute 3, at most 2 bytes
    code_page     INTEGER NOT NULL DEFAULT 1252,
    user_date     TEXT NOT NULL DEFAULT '', -- attribute 5
    pages         INTEGER NOT NULL DEFAULT 1,
    file_date     TEXT NOT NULL DEFAULT '',
    description   TEXT NOT NULL DEFAULT '', -- attribute 2
    tab_code      INTEGER NOT NULL DEFAULT 0,
    form_code     INTEGER NOT NULL DEFAULT 0,
    form_number   TEXT NOT NULL DEFAULT '', -- attribute 6
    user_data     TEXT NOT NULL DEFAULT '', -- attribute 4
    store_site    TEXT NOT NULL DEFAULT '',
    security      TEXT NOT NULL DEFAULT '', -- attribute 7, at most 2 bytes
    retention     TEXT NOT NULL DEFAULT '',
    mgmt_class    TEXT NOT NULL DEFAULT '',
    storage_class TEXT NOT NULL DEFAULT '',
    changed       TEXT NOT NULL,
    UNIQUE (folder_id, defined_name)
) WITHOUT ROWID;
CREATE INDEX document_by_folder ON document (folder_id, doc_id);

-- The parts of a document: its content (kind 0), the annotation's index part (1) and object
-- part (2), and its overlays (3, numbered by seq from 0). `seed` names the bundled file that
-- fills `bytes` when the sample archive is made.
CREATE TABLE part (
    doc_id TEXT NOT NULL REFERENCES document,
    kind   INTEGER NOT NULL CHECK (kind BETWEEN 0 AND 3),
    seq    INTEGER NOT NULL DEFAULT 0,
    bytes  BLOB,
    seed   TEXT,
    PRIMARY KEY (doc_id, kind, seq)
) WITHOUT ROWID;

-- Entries written by a document redefinition whose event asks for one.
CREATE TABLE event (
    doc_id      TEXT NOT NULL REFERENCES document,
    at          TEXT NOT NULL,
    code        TEXT NOT NULL,
    description TEXT NOT NULL,
    data        TEXT NOT NULL
);

-- Open sessions. A handle is never given out twice (AUTOINCREMENT), and is valid only in the
-- process that opened it; a session whose process is gone holds nothing.
CREATE TABLE session (
    handle INTEGER PRIMARY KEY AUTOINCREMENT,
    pid    INTEGER NOT NULL,
    opened TEXT NOT NULL
);

CREATE TABLE annotation_lock (
    doc_id  TEXT PRIMARY KEY REFERENCES document,
    session INTEGER NOT NULL,
    key     BLOB NOT NULL,
    since   TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE item_lock (
    item    TEXT PRIMARY KEY,
    session INTEGER NOT NULL,
    key     BLOB NOT NULL,
    since   TEXT NOT NULL
) WITHOUT ROWID;

-- The number of the next document stored.
CREATE TABLE counter (
    name TEXT PRIMARY KEY,
    next INTEGER NOT NULL
) WITHOUT ROWID;
