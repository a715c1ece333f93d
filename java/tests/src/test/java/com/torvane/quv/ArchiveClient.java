package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

/** One session against the stand-in's archive, with the calls the archive tests make. */
final class ArchiveClient {
    final quvjapi api = new quvjapi();
    STATUSINFO status = new STATUSINFO();

    /** Connects; the texts are a user and a password the archive neither keeps nor logs. */
    static ArchiveClient connect() {
        ArchiveClient c = new ArchiveClient();
        c.check(c.api.ZamSessionConnect("tester", "pass-word-7", null, null, null, null, null,
                null, new CONNECTPARMS(), c.status()), "connect");
        return c;
    }

    /** A fresh status object for the next call. */
    STATUSINFO status() {
        status = new STATUSINFO();
        return status;
    }

    int check(int result, String what) {
        assertEquals(0, result, what + ": rc " + status.ulClientRC + " reasons " + status.ulClientReas1
                + "/" + status.ulClientReas2 + " host " + status.HostRC + "/" + status.HostReas1
                + "/" + status.HostReas2);
        return result;
    }

    static FOLDERKEY folder(String id) {
        FOLDERKEY key = new FOLDERKEY();
        key.FolderID = id;
        return key;
    }

    static ANNOTATIONS annotations(byte[] idx, byte[] obj) {
        ANNOTATIONS a = new ANNOTATIONS();
        a.pIdxBuffer = idx;
        a.ulIdxLength = idx == null ? 0 : idx.length;
        a.pObjBuffer = obj;
        a.ulObjLength = obj == null ? 0 : obj.length;
        return a;
    }

    /** A document buffer of location option 1 that sends these parts. */
    static DOCBUFFER sending(byte[] content, byte[] idx, byte[] obj) {
        DOCBUFFER d = new DOCBUFFER();
        d.LocOpts = 1;
        d.pBuffer = content;
        d.ulBuflen = content.length;
        d.Annotations = annotations(idx, obj);
        return d;
    }

    /** Stores into the folder; returns the new document's ID. */
    String store(String folder, DOCBUFFER doc) {
        String[] id = new String[1];
        STOREOPTS options = new STOREOPTS();
        options.szCollName = "TESTS";
        check(api.ZamStoreDocument(doc, (short) 3, options, folder, id, null, status()), "store");
        return id[0];
    }

    int getDocument(String docId, DOCBUFFER doc) {
        return api.ZamGetDocument(docId, (short) 0, null, null, 0, 0, 0, 0, doc, null, status());
    }

    DOCUMENTINFO[] listDocuments(String folder) {
        DOCUMENTINFO[] docs = new DOCUMENTINFO[100];
        for (int i = 0; i < docs.length; i++) {
            docs[i] = new DOCUMENTINFO();
        }
        check(api.ZamFindDocumentsAll(folder(folder), null, null, 0, (short) 0, null, status(),
                docs), "list");
        return java.util.Arrays.copyOf(docs, status.usCount1);
    }

    FOLDERINFO folderInfo(String id) {
        FOLDERINFO info = new FOLDERINFO();
        check(api.ZamFindFolderSingle(folder(id), null, status(), info), "folder " + id);
        return info;
    }

    int lockAnnotation(String docId, byte[] key) {
        return api.ZamLockDocAnnotation((short) 0, docId, null, null, null, 0, key, null, null,
                status());
    }

    /** Replaces the annotation's object part and releases the lock (flag 0) or keeps it. */
    int updateAnnotation(String docId, byte[] key, byte[] obj, boolean keep) {
        DOCBUFFER doc = sending(new byte[0], null, obj);
        return api.ZamUpdateDocAnnotation((byte) (keep ? 1 : 0), 0, (short) 4, docId, null, null,
                null, key, doc, null, null, null, status());
    }

    int itemLock(String item, int action, byte[] key) {
        return api.ZamUpdateItemLock(item, action, key, null, status());
    }

    void disconnect() {
        check(api.ZamSessionDisconnect(null, status()), "disconnect");
    }
}
