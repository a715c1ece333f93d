package com.torvane.quv.bench;

import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import com.sun.jna.Structure;
import com.torvane.quv.ANNOTATIONS;
import com.torvane.quv.ATTRVALUE;
import com.torvane.quv.CONNECTPARMS;
import com.torvane.quv.DOCBUFFER;
import com.torvane.quv.DOCOVERLAYS;
import com.torvane.quv.DOCUMENTINFO;
import com.torvane.quv.FOLDERINFO;
import com.torvane.quv.FOLDERKEY;
import com.torvane.quv.INDEXVALUE;
import com.torvane.quv.OVERLAYSTRG;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.bench.jna.QuvwApi;
import com.torvane.quv.bench.jna.QuvwApi.AnnotInfo;
import com.torvane.quv.bench.jna.QuvwApi.AttrValue;
import com.torvane.quv.bench.jna.QuvwApi.ConnectParms;
import com.torvane.quv.bench.jna.QuvwApi.DocBuffer;
import com.torvane.quv.bench.jna.QuvwApi.DocOverlays;
import com.torvane.quv.bench.jna.QuvwApi.DocumentInfo;
import com.torvane.quv.bench.jna.QuvwApi.FolderInfo;
import com.torvane.quv.bench.jna.QuvwApi.FolderKey;
import com.torvane.quv.bench.jna.QuvwApi.IndexValue;
import com.torvane.quv.bench.jna.QuvwApi.OverlayEntry;
import com.torvane.quv.bench.jna.QuvwApi.StatusInfo;
import java.util.Map;

/**
 * Seven calls of the native API written in plain Java on JNA, with the methods of {@code quvjapi}
 * they stand beside: what a user would write without the bridge, leaving the Java objects as
 * the bridge leaves them.
 *
 * <p>Each method writes the same two log lines as the bridge, with its entry point's name, and
 * hands back every list and buffer the API lends once it is copied. Only the inputs the
 * benchmarks pass are covered: the ready-made classes of {@code com.torvane.quv}, a session in
 * {@link #hFSession}; an object of another class is taken as absent.
 */
public final class Jna {
    private static final QuvwApi API = Native.load("quvwapi", QuvwApi.class);

    static {
        for (Map.Entry<Class<? extends Structure>, Integer> record : QuvwApi.SIZES.entrySet()) {
            int size = Structure.newInstance(record.getKey()).size();
            if (size != record.getValue()) {
                throw new IllegalStateException(record.getKey().getSimpleName() + " is " + size
                        + " bytes, the header's " + record.getValue());
            }
        }
    }

    private static final String START = "Start of JNI API";
    private static final String END = "End of JNI API";
    private static final String FREE_RESOURCE = "Java_com_torvane_quv_quvjapi_ZamFreeResource";
    private static final String FIND_FOLDERS = "Java_com_torvane_quv_quvjapi_ZamFindFolders";
    private static final String REDEFINE_FOLDER_ATTRS =
            "Java_com_torvane_quv_quvjapi_ZamRedefineFolderAttrs";
    private static final String FIND_DOCUMENTS_ALL =
            "Java_com_torvane_quv_quvjapi_ZamFindDocumentsAll";
    private static final String GET_DOCUMENT = "Java_com_torvane_quv_quvjapi_ZamGetDocument";
    private static final String GET_DOC_AND_OVERLAYS =
            "Java_com_torvane_quv_quvjapi_ZamGetDocAndOverlays";
    private static final String SESSION_CONNECT = "Java_com_torvane_quv_quvjapi_ZamSessionConnect";

    /** Native session handle: set by a successful connect. */
    public int hFSession;

    public Jna() {
    }

    public int ZamFreeResource(int address, Object status) {
        API.StoreLog(0, FREE_RESOURCE, START);
        StatusInfo s = new StatusInfo();
        Pointer resource = address == 0 ? null : new Pointer(Integer.toUnsignedLong(address));
        int rc = API.ZamFreeResource(hFSession, resource, s);
        putStatus(status, s);
        API.WriteLog(s, FREE_RESOURCE, END);
        return rc;
    }

    public int ZamFindFolders(int value, Object criterion, String text1, String text2,
            String text3, String text4, short number, Object reserved, Object status,
            Object[] folders) {
        API.StoreLog(0, FIND_FOLDERS, START);
        int session = hFSession;
        StatusInfo s = new StatusInfo();
        IndexValue index = new IndexValue();
        if (criterion instanceof INDEXVALUE c) {
            putText(index.IndexID, c.IndexID);
            putText(index.szIndexValue, c.szIndexValue);
        }
        int rc = API.ZamFindFolders(session, value, index, text1, text2, text3, text4, number,
                null, s);
        putStatus(status, s);
        int count = Short.toUnsignedInt(s.usCount1);
        Pointer list = s.pRetVals1;
        if (count != 0 && list != null) {
            putFolders(folders, list, count);
            API.ZamFreeResource(session, list, s);
        }
        API.WriteLog(s, FIND_FOLDERS, END);
        return rc;
    }

    /** The list as a structure array of `count` entries: the array's first elements, then zeros. */
    public int ZamRedefineFolderAttrs(Object folderKey, short count, Object[] attrs, String text,
            Object reserved, Object status) {
        API.StoreLog(0, REDEFINE_FOLDER_ATTRS, START);
        int session = hFSession;
        StatusInfo s = new StatusInfo();
        FolderKey key = folderKey(folderKey);
        AttrValue[] list = (AttrValue[]) new AttrValue().toArray(count);
        int n = attrs == null ? 0 : Math.min(attrs.length, count);
        for (int i = 0; i < n; i++) {
            if (attrs[i] instanceof ATTRVALUE a) {
                list[i].AttrID = a.AttrID;
                putText(list[i].szAttrValue, a.szAttrValue);
            }
        }
        // The list only goes in: JNA would read it all back after the call, for nothing.
        for (AttrValue entry : list) {
            entry.setAutoRead(false);
        }
        int rc = API.ZamRedefineFolderAttrs(session, key, count, list, text, null, s);
        putStatus(status, s);
        API.WriteLog(s, REDEFINE_FOLDER_ATTRS, END);
        return rc;
    }

    public int ZamFindDocumentsAll(Object folderKey, String text1, String text2, int value,
            short number, Object reserved, Object status, Object[] documents) {
        API.StoreLog(0, FIND_DOCUMENTS_ALL, START);
        int session = hFSession;
        StatusInfo s = new StatusInfo();
        FolderKey key = folderKey(folderKey);
        int rc = API.ZamFindDocumentsAll(session, key, text1, text2, value, number, null, s);
        putStatus(status, s);
        int count = Short.toUnsignedInt(s.usCount1);
        Pointer list = s.pRetVals1;
        if (count != 0 && list != null) {
            putDocuments(documents, list, count);
            API.ZamFreeResource(session, list, s);
        }
        API.WriteLog(s, FIND_DOCUMENTS_ALL, END);
        return rc;
    }

    public int ZamGetDocument(String text1, short number, String text2, String text3,
            int value1, int value2, int value3, int value4, Object docBuffer, Object reserved,
            Object status) {
        API.StoreLog(0, GET_DOCUMENT, START);
        int session = hFSession;
        StatusInfo s = new StatusInfo();
        DOCBUFFER doc = docBuffer instanceof DOCBUFFER d ? d : null;
        DocBuffer record = new DocBuffer();
        // Under location option 1, the buffers sent for the document and the annotation parts,
        // and the caller's arrays they come from and go back to.
        Memory[] own = new Memory[PARTS];
        byte[][] arrays = new byte[PARTS][];
        try {
            if (doc != null) {
                buildDocBuffer(doc, record, own, arrays);
            }
            int rc = API.ZamGetDocument(session, text1, number, text2, text3, value1, value2,
                    value3, value4, record, null, s);
            Lent lent = new Lent(session);
            for (int part = 0; part < PARTS; part++) {
                Pointer buffer = partBuffer(record, part);
                if (buffer != null && !buffer.equals(own[part])) {
                    lent.take(buffer);
                }
            }
            putStatus(status, s);
            if (rc == 0 && doc != null) {
                putDocBufferResults(doc, record, own, arrays, lent);
            }
            lent.handBackAll();
            API.WriteLog(s, GET_DOCUMENT, END);
            return rc;
        } finally {
            for (Memory buffer : own) {
                if (buffer != null) {
                    buffer.close();
                }
            }
        }
    }

    public int ZamGetDocAndOverlays(String text1, short number, String text2, String text3,
            int value1, int value2, Object docOverlays, Object reserved, Object status) {
        API.StoreLog(0, GET_DOC_AND_OVERLAYS, START);
        int session = hFSession;
        StatusInfo s = new StatusInfo();
        DocOverlays record = new DocOverlays();
        int rc = API.ZamGetDocAndOverlays(session, text1, number, text2, text3, value1, value2,
                record, null, s);
        // The record went out empty: every buffer in it is the API's, overlay table and all.
        Lent lent = new Lent(session);
        lent.take(record.pDocument);
        lent.take(record.Annotations.pIdxBuffer);
        lent.take(record.Annotations.pObjBuffer);
        for (OverlayEntry entry : record.Overlays) {
            lent.take(entry.pOverBuf);
        }
        putStatus(status, s);
        if (rc == 0 && docOverlays instanceof DOCOVERLAYS d) {
            putDocOverlaysResults(d, record, lent);
        }
        lent.handBackAll();
        API.WriteLog(s, GET_DOC_AND_OVERLAYS, END);
        return rc;
    }

    public int ZamSessionConnect(String s1, String s2, String s3, String s4, String s5,
            String s6, String s7, String s8, Object connectParms, Object status) {
        API.StoreLog(0, SESSION_CONNECT, START);
        StatusInfo s = new StatusInfo();
        ConnectParms parms = new ConnectParms();
        if (connectParms instanceof CONNECTPARMS p) {
            parms.ZamProtocol = p.ZamProtocol;
            parms.ObriProtocol = p.ObriProtocol;
            parms.usZamIpPort = p.usZamIpPort;
            parms.usObriIpPort = p.usObriIpPort;
            putText(parms.szZamIP, p.szZamIP);
            putText(parms.szObriIP, p.szObriIP);
        }
        int rc = API.ZamSessionConnect(s1, s2, s3, s4, s5, s6, s7, s8, parms, s);
        putStatus(status, s);
        if (rc == 0) {
            hFSession = (int) Pointer.nativeValue(s.pRetVals1);
        }
        API.WriteLog(s, SESSION_CONNECT, END);
        return rc;
    }

    // ---- texts and the status -----------------------------------------------------------

    /** The folder key's two texts in a new record; all zero but its length for another object. */
    private static FolderKey folderKey(Object folderKey) {
        FolderKey key = new FolderKey();
        if (folderKey instanceof FOLDERKEY k) {
            putText(key.FolderID, k.FolderID);
            putText(key.FolderToken, k.FolderToken);
        }
        return key;
    }

    /** At most width-1 bytes of the text into a zeroed field; a null text leaves it zero. */
    private static void putText(byte[] field, String text) {
        if (text == null) {
            return;
        }
        byte[] bytes = Native.toByteArray(text);  // with its zero byte
        int n = 0;
        while (n < field.length - 1 && bytes[n] != 0) {
            n++;
        }
        System.arraycopy(bytes, 0, field, 0, n);
    }

    /** A text field up to its zero byte, or all of it when it has none. */
    private static String text(byte[] field) {
        return Native.toString(field);
    }

    /** A 32-bit flag as the archive means it: only its first byte counts. */
    private static boolean flag(int value) {
        return (value & 0xFF) != 0;
    }

    private static void putStatus(Object target, StatusInfo s) {
        if (!(target instanceof STATUSINFO status)) {
            return;
        }
        status.ulClientRC = s.ulClientRC;
        status.ulClientReas1 = s.ulClientReas1;
        status.ulClientReas2 = s.ulClientReas2;
        status.usCount1 = s.usCount1;
        status.pRetVals1 = (int) Pointer.nativeValue(s.pRetVals1);
        status.usCount2 = s.usCount2;
        status.pRetVals2 = (int) Pointer.nativeValue(s.pRetVals2);
        status.HostRC = text(s.HostRC);
        status.HostReas1 = text(s.HostReas1);
        status.HostReas2 = text(s.HostReas2);
    }

    // ---- result lists -------------------------------------------------------------------

    /** Entries of the lent list read into the first elements of the array, as far as it goes. */
    private static void putFolders(Object[] folders, Pointer list, int count) {
        int n = folders == null ? 0 : Math.min(folders.length, count);
        if (n == 0) {
            return;
        }
        FolderInfo first = new FolderInfo(list);
        first.read();
        FolderInfo[] entries = (FolderInfo[]) first.toArray(n);
        for (int i = 0; i < n; i++) {
            if (!(folders[i] instanceof FOLDERINFO f)) {
                continue;
            }
            FolderInfo e = entries[i];
            f.FolderID = text(e.FolderID);
            f.FolderToken = text(e.FolderToken);
            f.usCodePage = e.usCodePage;
            f.dCreateDate = text(e.dCreateDate);
            f.fEmptyFolder = flag(e.fEmptyFolder);
            f.szFolderDesc = text(e.szFolderDesc);
            f.usFolderType = e.usFolderType;
            f.szFolderSec = text(e.szFolderSec);
            f.szUserData = text(e.szUserData);
            f.tsTimeChanged = text(e.tsTimeChanged);
        }
    }

    private static void putDocuments(Object[] documents, Pointer list, int count) {
        int n = documents == null ? 0 : Math.min(documents.length, count);
        if (n == 0) {
            return;
        }
        DocumentInfo first = new DocumentInfo(list);
        first.read();
        DocumentInfo[] entries = (DocumentInfo[]) first.toArray(n);
        for (int i = 0; i < n; i++) {
            if (!(documents[i] instanceof DOCUMENTINFO d)) {
                continue;
            }
            DocumentInfo e = entries[i];
            d.docid = text(e.docid);
            d.usVersion = e.usVersion;
            d.szDocName = text(e.szDocName);
            d.szCollName = text(e.szCollName);
            d.usDocClass = e.usDocClass;
            d.ReceiveDate = text(e.ReceiveDate);
            d.UserStatus = text(e.UserStatus);
            d.usCodePage = e.usCodePage;
            d.fOrigKept = flag(e.fOrigKept);
            d.fDocStatus = flag(e.fDocStatus);
            d.UserDate = text(e.UserDate);
            d.usNumPages = e.usNumPages;
            d.FileDate = text(e.FileDate);
            d.szDocDesc = text(e.szDocDesc);
            d.usVersions = e.usVersions;
            d.usTabCode = e.usTabCode;
            d.usFormCode = e.usFormCode;
            d.FormNumber = text(e.FormNumber);
            d.szUserData = text(e.szUserData);
            d.szStoreSite = text(e.szStoreSite);
            d.szSecClass = text(e.szSecClass);
            d.tsTimeChanged = text(e.tsTimeChanged);
        }
    }

    // ---- document content ---------------------------------------------------------------

    /** The document and the annotation's index and object parts. */
    private static final int PARTS = 3;

    private static int partLength(DocBuffer record, int part) {
        return switch (part) {
            case 0 -> record.ulBuflen;
            case 1 -> record.Annotations.ulIdxLength;
            default -> record.Annotations.ulObjLength;
        };
    }

    private static Pointer partBuffer(DocBuffer record, int part) {
        return switch (part) {
            case 0 -> record.pBuffer;
            case 1 -> record.Annotations.pIdxBuffer;
            default -> record.Annotations.pObjBuffer;
        };
    }

    private static void setPartBuffer(DocBuffer record, int part, Pointer buffer) {
        switch (part) {
            case 0 -> record.pBuffer = buffer;
            case 1 -> record.Annotations.pIdxBuffer = buffer;
            default -> record.Annotations.pObjBuffer = buffer;
        }
    }

    private static byte[] partArray(DOCBUFFER doc, int part) {
        ANNOTATIONS a = doc.Annotations;
        return switch (part) {
            case 0 -> doc.pBuffer;
            case 1 -> a == null ? null : a.pIdxBuffer;
            default -> a == null ? null : a.pObjBuffer;
        };
    }

    /**
     * The location option and the three lengths; the file names under option 2; under option 1
     * a buffer of each stated length holding the array's bytes (zeros after a shorter array).
     */
    private static void buildDocBuffer(DOCBUFFER doc, DocBuffer record, Memory[] own,
            byte[][] arrays) {
        ANNOTATIONS a = doc.Annotations;
        record.LocOpts = doc.LocOpts;
        record.ulBuflen = doc.ulBuflen;
        if (a != null) {
            record.Annotations.ulIdxLength = a.ulIdxLength;
            record.Annotations.ulObjLength = a.ulObjLength;
        }
        if (record.LocOpts == QuvwApi.LOC_FILES) {
            putText(record.szFileName, doc.szFileName);
            if (a != null) {
                putText(record.Annotations.szIdxName, a.szIdxName);
                putText(record.Annotations.szObjName, a.szObjName);
            }
        } else if (record.LocOpts == QuvwApi.LOC_CALLER_BUFFERS) {
            for (int part = 0; part < PARTS; part++) {
                long length = Integer.toUnsignedLong(partLength(record, part));
                byte[] array = partArray(doc, part);
                if (length == 0 || array == null) {
                    continue;
                }
                Memory buffer = new Memory(length);
                int copied = (int) Math.min(array.length, length);
                buffer.write(0, array, 0, copied);
                if (copied < length) {
                    buffer.setMemory(copied, length - copied, (byte) 0);
                }
                setPartBuffer(record, part, buffer);
                own[part] = buffer;
                arrays[part] = array;
            }
        }
    }

    /**
     * "ulBuflen", then a new ANNOTATIONS object, and the content by location option: new arrays
     * from the lent buffers (each handed back after its copy), or the sent buffers back into the
     * caller's arrays.
     */
    private static void putDocBufferResults(DOCBUFFER doc, DocBuffer record, Memory[] own,
            byte[][] arrays, Lent lent) {
        doc.ulBuflen = record.ulBuflen;
        ANNOTATIONS annotations = newAnnotations(record.Annotations);
        if (record.LocOpts == QuvwApi.LOC_API_BUFFERS) {
            byte[] document = lent.copy(record.pBuffer, record.ulBuflen);
            if (document != null) {
                doc.pBuffer = document;
            }
            putLentAnnotation(annotations, record.Annotations, lent);
        } else if (record.LocOpts == QuvwApi.LOC_CALLER_BUFFERS) {
            for (int part = 0; part < PARTS; part++) {
                if (own[part] != null) {
                    int n = (int) Math.min(arrays[part].length, own[part].size());
                    own[part].read(0, arrays[part], 0, n);
                }
            }
        }
        doc.Annotations = annotations;
    }

    /** The annotation's lengths, return codes and host codes; its names and arrays null. */
    private static ANNOTATIONS newAnnotations(AnnotInfo a) {
        ANNOTATIONS annotations = new ANNOTATIONS();
        annotations.ulIdxLength = a.ulIdxLength;
        annotations.ulIdxRC = a.ulIdxRC;
        annotations.IdxHostRC = text(a.IdxHostRC);
        annotations.IdxHostReas1 = text(a.IdxHostReas1);
        annotations.IdxHostReas2 = text(a.IdxHostReas2);
        annotations.ulObjLength = a.ulObjLength;
        annotations.ulObjRC = a.ulObjRC;
        annotations.ObjHostRC = text(a.ObjHostRC);
        annotations.ObjHostReas1 = text(a.ObjHostReas1);
        annotations.ObjHostReas2 = text(a.ObjHostReas2);
        return annotations;
    }

    private static void putLentAnnotation(ANNOTATIONS annotations, AnnotInfo a, Lent lent) {
        byte[] index = lent.copy(a.pIdxBuffer, a.ulIdxLength);
        if (index != null) {
            annotations.pIdxBuffer = index;
        }
        byte[] object = lent.copy(a.pObjBuffer, a.ulObjLength);
        if (object != null) {
            annotations.pObjBuffer = object;
        }
    }

    /**
     * "ulDoclength" and the document, a new ANNOTATIONS object with its parts, "ulNumOverlays"
     * (at most the table's 100) and, when there are overlays, a new OVERLAYSTRG array.
     */
    private static void putDocOverlaysResults(DOCOVERLAYS doc, DocOverlays record, Lent lent) {
        doc.ulDoclength = record.ulDoclength;
        byte[] document = lent.copy(record.pDocument, record.ulDoclength);
        if (document != null) {
            doc.pDocument = document;
        }
        ANNOTATIONS annotations = newAnnotations(record.Annotations);
        putLentAnnotation(annotations, record.Annotations, lent);
        doc.Annotations = annotations;

        int count = Integer.compareUnsigned(record.ulNumOverlays, QuvwApi.MAX_OVERLAYS) < 0
                ? record.ulNumOverlays : QuvwApi.MAX_OVERLAYS;
        doc.ulNumOverlays = count;
        if (count == 0) {
            return;
        }
        OVERLAYSTRG[] overlays = new OVERLAYSTRG[count];
        for (int i = 0; i < count; i++) {
            OverlayEntry entry = record.Overlays[i];
            int length = entry.pOverBuf != null ? entry.ulOverLen : 0;
            if (length < 0) {
                return;  // more than a Java array holds: this overlay and the rest stay undelivered
            }
            OVERLAYSTRG overlay = new OVERLAYSTRG();
            overlay.ulOverLen = entry.ulOverLen;
            overlay.pOverBuf = length == 0 ? new byte[0] : entry.pOverBuf.getByteArray(0, length);
            lent.handBack(entry.pOverBuf);
            overlay.HostRC = text(entry.HostRC);
            overlay.HostReas1 = text(entry.HostReas1);
            overlay.HostReas2 = text(entry.HostReas2);
            overlays[i] = overlay;
        }
        doc.aOverlays = overlays;
    }

    /**
     * The buffers one returned record lends, each handed back once: right after its copy, or at
     * the end of the call. The releases share one status record of their own, which neither the
     * status object nor the end line shows.
     */
    private static final class Lent {
        private final int session;
        private final Pointer[] buffers = new Pointer[PARTS + QuvwApi.MAX_OVERLAYS];
        private int count;
        private StatusInfo release;

        Lent(int session) {
            this.session = session;
        }

        /** Takes a buffer of the returned record; null is none, and an address is taken once. */
        void take(Pointer buffer) {
            if (buffer == null) {
                return;
            }
            for (int i = 0; i < count; i++) {
                if (buffer.equals(buffers[i])) {
                    return;
                }
            }
            buffers[count++] = buffer;
        }

        /** Hands the buffer back now, if it was taken and is not back yet. */
        void handBack(Pointer buffer) {
            if (buffer == null) {
                return;
            }
            for (int i = 0; i < count; i++) {
                if (buffer.equals(buffers[i])) {
                    buffers[i] = null;
                    if (release == null) {
                        release = new StatusInfo();
                    }
                    API.ZamFreeResource(session, buffer, release);
                    return;
                }
            }
        }

        /**
         * A new array of the buffer's `length` bytes, the buffer then handed back; null, and
         * the buffer kept for the end, for no buffer, no length, or more than an array holds.
         */
        byte[] copy(Pointer buffer, int length) {
            if (buffer == null || length <= 0) {
                return null;
            }
            byte[] bytes = buffer.getByteArray(0, length);
            handBack(buffer);
            return bytes;
        }

        /** Hands back every buffer not back yet, in the order they were taken. */
        void handBackAll() {
            for (int i = 0; i < count; i++) {
                handBack(buffers[i]);
            }
            count = 0;
        }
    }
}
