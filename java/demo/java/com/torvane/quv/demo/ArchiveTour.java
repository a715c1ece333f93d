package com.torvane.quv.demo;

import com.torvane.quv.ANNOTATIONS;
import com.torvane.quv.ATTRVALUE;
import com.torvane.quv.CONNECTPARMS;
import com.torvane.quv.DOCBUFFER;
import com.torvane.quv.DOCDATES;
import com.torvane.quv.DOCEVENT;
import com.torvane.quv.DOCKEY;
import com.torvane.quv.DOCOVERLAYS;
import com.torvane.quv.DOCUMENTINFO;
import com.torvane.quv.FOLDERINFO;
import com.torvane.quv.FOLDERKEY;
import com.torvane.quv.INDEXVALUE;
import com.torvane.quv.OVERLAYSTRG;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.STOREOPTS;
import com.torvane.quv.quvjapi;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Stream;

/**
 * A tour of the whole Java API: one session against an archive, through all 23 entry points.
 *
 * <p>Run it with {@code ./demo.sh}, which builds the libraries and points the stand-in at its
 * sample archive through the environment ({@code QUVWAPI_ARCHIVE}, {@code QUVWAPI_LOG}). The
 * program itself knows nothing of the stand-in: pointed at a real archive client it would make
 * the same calls. Each step is one short method; copy the one you need.
 *
 * <p>Every call goes through {@link #call}, which prints its result and status codes. A call
 * that fails stops the tour with its codes, but for the two the tour makes fail on purpose.
 */
public final class ArchiveTour {
    private final quvjapi api = new quvjapi();
    private final Set<String> called = new TreeSet<>();
    private STATUSINFO status = new STATUSINFO();
    private final Path scratch;

    private ArchiveTour(Path scratch) {
        this.scratch = scratch;
    }

    public static void main(String[] args) throws IOException {
        try {
            Class.forName("com.torvane.quv.quvjapi");   // loads the bridge
        } catch (ClassNotFoundException | UnsatisfiedLinkError | ExceptionInInitializerError e) {
            System.err.println("The bridge cannot be loaded: " + e);
            System.err.println("Build libquvwjapi.so and libquvwapi.so into one folder (./demo.sh does: "
                    + "build/lib) and name it with -Djava.library.path (now: "
                    + System.getProperty("java.library.path") + ").");
            System.exit(2);
        }
        Path scratch = Files.createTempDirectory("quv-tour");
        try {
            new ArchiveTour(scratch).run();
        } catch (TourStopped stop) {
            System.out.println();
            System.out.println("TOUR STOPPED: " + stop.getMessage());
            System.exit(1);
        } finally {
            try (Stream<Path> files = Files.walk(scratch)) {
                files.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }

    private void run() throws IOException {
        System.out.println("QUVWJAPI: a tour of the Java API against an archive");
        System.out.println("  archive  " + env("QUVWAPI_ARCHIVE"));
        System.out.println("  log      " + env("QUVWAPI_LOG"));

        connect();
        String folder = findFolders();
        readFolder(folder);
        changeFolder(folder);
        List<DOCUMENTINFO> docs = listDocuments(folder);
        findInvoices(folder);
        String letter = docs.get(0).docid;
        sizeAndName(letter);
        fetchIntoLentBuffers(letter);
        fetchIntoOwnBuffers(letter);
        fetchIntoFiles("QD00000004");
        fetchWithOverlays("QD00000012");
        byte[] key = feaKey("QD00000003", folder);
        String stored = storeDocument("F-3001");
        String defined = storeDefinedDocument("F-3001");
        redefineDocument(stored);
        lockAndUpdateAnnotation(stored, key);
        itemLock(defined, key);
        freeResource();
        writeLogLines();
        disconnect();
        summary();
        nativeLog();
    }

    // ---- the steps ----

    private void connect() {
        step("Connect");
        CONNECTPARMS parms = new CONNECTPARMS();
        parms.szZamIP = "127.0.0.1";
        parms.usZamIpPort = 7001;
        // The texts are the user and the password: they are never printed or logged.
        call("ZamSessionConnect", api.ZamSessionConnect("demo", "demo-password", null, null, null,
                null, null, null, parms, status()));
        if (api.hFSession == 0) {
            throw new TourStopped("the connect gave no session: is QUVWAPI_ARCHIVE set? "
                    + "Without it the stand-in answers 0 and changes nothing.");
        }
        detail("session handle %d", api.hFSession);
    }

    /** Folders whose index REGN is NORTH. */
    private String findFolders() {
        step("Find folders by an index value: REGN = NORTH");
        INDEXVALUE criterion = new INDEXVALUE();
        criterion.IndexID = "REGN";
        criterion.szIndexValue = "NORTH";
        FOLDERINFO[] found = filled(new FOLDERINFO[20], FOLDERINFO::new);
        call("ZamFindFolders", api.ZamFindFolders(0, criterion, null, null, null, null, (short) 0,
                null, status(), found));
        Table table = new Table("FolderID", "Created", "Type", "Sec", "Empty", "Description");
        for (FOLDERINFO f : Arrays.copyOf(found, status.usCount1)) {
            table.row(f.FolderID, f.dCreateDate, f.usFolderType, f.szFolderSec,
                    f.fEmptyFolder ? "yes" : "no", f.szFolderDesc);
        }
        table.print();
        return found[0].FolderID;
    }

    private void readFolder(String folder) {
        step("Read folder " + folder + " and its index values");
        FOLDERINFO info = new FOLDERINFO();
        call("ZamFindFolderSingle", api.ZamFindFolderSingle(key(folder), null, status(), info));
        detail("token %s, user data \"%s\", changed %s", info.FolderToken, info.szUserData,
                info.tsTimeChanged);
        String[] ids = {"CUST", "REGN", "YEAR"};
        INDEXVALUE[] values = filled(new INDEXVALUE[ids.length], INDEXVALUE::new);
        call("ZamGetFolderIndexValues", api.ZamGetFolderIndexValues(key(folder), (short) ids.length,
                ids, null, status(), values));
        Table table = new Table("Index", "Value");
        for (INDEXVALUE v : values) {
            table.row(v.IndexID, v.szIndexValue);
        }
        table.print();
    }

    /** Attribute 2 is the folder's user data; the time stamp guards against a lost update. */
    private void changeFolder(String folder) {
        step("Change an attribute of folder " + folder);
        FOLDERINFO before = new FOLDERINFO();
        call("ZamFindFolderSingle", api.ZamFindFolderSingle(key(folder), null, status(), before));
        ATTRVALUE userData = new ATTRVALUE();
        userData.AttrID = 2;
        userData.szAttrValue = "visited by the tour";
        call("ZamRedefineFolderAttrs", api.ZamRedefineFolderAttrs(key(folder), (short) 1,
                new Object[] {userData}, before.tsTimeChanged, null, status()));
        FOLDERINFO after = new FOLDERINFO();
        call("ZamFindFolderSingle", api.ZamFindFolderSingle(key(folder), null, status(), after));
        detail("user data \"%s\" -> \"%s\", changed %s", before.szUserData, after.szUserData,
                after.tsTimeChanged);
    }

    private List<DOCUMENTINFO> listDocuments(String folder) {
        step("Count and list the documents of " + folder);
        call("ZamCountDocumentsAll", api.ZamCountDocumentsAll(key(folder), (byte) 0, null, status()));
        detail("%d documents", status.usCount1);
        DOCUMENTINFO[] found = filled(new DOCUMENTINFO[50], DOCUMENTINFO::new);
        call("ZamFindDocumentsAll", api.ZamFindDocumentsAll(key(folder), null, null, 0, (short) 0,
                null, status(), found));
        List<DOCUMENTINFO> docs = List.of(Arrays.copyOf(found, status.usCount1));
        Table table = new Table("DocID", "Name", "Class", "Received", "Pages", "Bytes", "Collection");
        for (DOCUMENTINFO d : docs) {
            int[] size = new int[1];
            call("ZamGetDocumentSize", api.ZamGetDocumentSize(d.docid, (short) 1, null, null, size,
                    null, status()));
            table.row(d.docid, d.szDocName, d.usDocClass, d.ReceiveDate, d.usNumPages, size[0],
                    d.szCollName);
        }
        table.print();
        return docs;
    }

    private void findInvoices(String folder) {
        step("Find the documents of " + folder + " whose name holds \"invoice\"");
        DOCUMENTINFO[] found = filled(new DOCUMENTINFO[10], DOCUMENTINFO::new);
        call("ZamFindDocuments", api.ZamFindDocuments(key(folder), "invoice", null, null, null, 0,
                (short) 0, null, status(), found));
        Table table = new Table("DocID", "Name", "Status", "Due", "Description");
        for (DOCUMENTINFO d : Arrays.copyOf(found, status.usCount1)) {
            table.row(d.docid, d.szDocName, d.UserStatus, d.UserDate, d.szDocDesc);
        }
        table.print();
    }

    /** Part bits: 1 content, 2 annotation index, 4 annotation object; 0 all three. */
    private void sizeAndName(String doc) {
        step("Size and defined name of " + doc);
        int[] size = new int[1];
        call("ZamGetDocumentSize", api.ZamGetDocumentSize(doc, (short) 0, null, null, size, null,
                status()));
        detail("%d bytes with its annotation", size[0]);
        String[] name = new String[1];
        call("ZamGetDefinedDocName", api.ZamGetDefinedDocName(doc, name, null, status()));
        detail("defined name %s", name[0]);
    }

    /** Location option 0: the API lends the buffers; the bridge copies them and hands them back. */
    private void fetchIntoLentBuffers(String doc) {
        step("Fetch " + doc + " into buffers the API lends (location option 0)");
        DOCBUFFER buffer = new DOCBUFFER();
        buffer.LocOpts = 0;
        call("ZamGetDocument", api.ZamGetDocument(doc, (short) 0, null, null, 0, 0, 0, 0, buffer,
                null, status()));
        detail("%d bytes, first line: %s", buffer.ulBuflen, firstLine(buffer.pBuffer));
        ANNOTATIONS notes = buffer.Annotations;
        detail("annotation: index %d bytes \"%s\", object %d bytes \"%s\"", notes.ulIdxLength,
                firstLine(notes.pIdxBuffer), notes.ulObjLength, firstLine(notes.pObjBuffer));
    }

    /** Location option 1: the caller's arrays, filled up to their stated lengths. */
    private void fetchIntoOwnBuffers(String doc) {
        step("Fetch " + doc + " into a buffer of our own, too short on purpose (location option 1)");
        DOCBUFFER buffer = new DOCBUFFER();
        buffer.LocOpts = 1;
        byte[] mine = new byte[64];
        buffer.pBuffer = mine;
        buffer.ulBuflen = mine.length;
        call("ZamGetDocument", api.ZamGetDocument(doc, (short) 1, null, null, 0, 0, 0, 0, buffer,
                null, status()));
        detail("filled %d of %d bytes (host %s/%s: cut): %s", mine.length, buffer.ulBuflen,
                status.HostRC, status.HostReas1, firstLine(mine));
    }

    /** Location option 2: the parts are written into the files named. */
    private void fetchIntoFiles(String doc) throws IOException {
        step("Fetch " + doc + " into files (location option 2)");
        Path pdf = scratch.resolve(doc + ".pdf"), notes = scratch.resolve(doc + ".notes");
        DOCBUFFER buffer = new DOCBUFFER();
        buffer.LocOpts = 2;
        buffer.szFileName = pdf.toString();
        buffer.Annotations = new ANNOTATIONS();
        buffer.Annotations.szObjName = notes.toString();   // no index file named: not written
        call("ZamGetDocument", api.ZamGetDocument(doc, (short) 0, null, null, 0, 0, 0, 0, buffer,
                null, status()));
        // The bridge puts a new ANNOTATIONS object in place, with the lengths and codes.
        detail("%s: %d bytes, begins %s", pdf.getFileName(), Files.size(pdf),
                firstLine(Files.readAllBytes(pdf)));
        detail("%s: %d bytes, \"%s\"", notes.getFileName(), buffer.Annotations.ulObjLength,
                Files.readString(notes));
    }

    private void fetchWithOverlays(String doc) {
        step("Fetch " + doc + " with its overlays");
        DOCOVERLAYS overlays = new DOCOVERLAYS();
        call("ZamGetDocAndOverlays", api.ZamGetDocAndOverlays(doc, (short) 0, null, null, 0, 0,
                overlays, null, status()));
        detail("document %d bytes, %d overlays", overlays.ulDoclength, overlays.ulNumOverlays);
        Table table = new Table("Overlay", "Bytes", "Kind", "Host");
        for (int i = 0; i < overlays.ulNumOverlays; i++) {
            OVERLAYSTRG o = overlays.aOverlays[i];
            table.row(i + 1, o.ulOverLen, kind(o.pOverBuf), o.HostRC);
        }
        table.print();
    }

    /** The same inputs give the same key, in any session. */
    private byte[] feaKey(String doc, String folder) {
        step("Create the FEA key of " + doc);
        byte[] key = new byte[128];
        call("ZamCreateFEAKey", api.ZamCreateFEAKey(doc, folder, (short) 1, key, null, status()));
        detail("key %s...", hex(Arrays.copyOf(key, 16)));
        return key;
    }

    private String storeDocument(String folder) {
        step("Store a new document into " + folder + " and find it again");
        byte[] text = "A note stored by the tour.\n".getBytes(StandardCharsets.UTF_8);
        DOCBUFFER buffer = new DOCBUFFER();
        buffer.LocOpts = 1;
        buffer.pBuffer = text;
        buffer.ulBuflen = text.length;
        STOREOPTS options = new STOREOPTS();
        options.szCollName = "NOTES";
        options.szStoreSite = "S1";
        String[] docId = new String[1];
        call("ZamStoreDocument", api.ZamStoreDocument(buffer, (short) 1, options, folder, docId,
                null, status()));
        detail("stored as %s", docId[0]);
        DOCUMENTINFO[] found = filled(new DOCUMENTINFO[10], DOCUMENTINFO::new);
        call("ZamFindDocumentsAll", api.ZamFindDocumentsAll(key(folder), null, null, 0, (short) 0,
                null, status(), found));
        boolean there = Arrays.stream(found, 0, status.usCount1).anyMatch(d -> d.docid.equals(docId[0]));
        detail("%s %s among the %d documents of %s", docId[0], there ? "found" : "NOT found",
                status.usCount1, folder);
        return docId[0];
    }

    /** A defined document is stored under a name of ours, from a file (location option 2). */
    private String storeDefinedDocument(String folder) throws IOException {
        step("Store a defined document from a file into " + folder);
        Path file = Files.writeString(scratch.resolve("tour-note.txt"), "Written to a file first.\n");
        DOCBUFFER buffer = new DOCBUFFER();
        buffer.LocOpts = 2;
        buffer.szFileName = file.toString();
        buffer.Annotations = new ANNOTATIONS();
        call("ZamStoreDefinedDoc", api.ZamStoreDefinedDoc(buffer, null, (short) 1, (short) 1,
                "TOUR-NOTE", folder, "Stored by the tour", null, status()));
        String docId = String.format("QD%08d", status.ulClientReas1);
        detail("document number %d, version %d", status.ulClientReas1, status.ulClientReas2);
        String[] name = new String[1];
        call("ZamGetDefinedDocName", api.ZamGetDefinedDocName(docId, name, null, status()));
        detail("%s is defined as %s", docId, name[0]);
        return docId;
    }

    /** Attributes: 1 name, 2 description; the event is kept with the document. */
    private void redefineDocument(String doc) {
        step("Change the attributes of " + doc);
        DOCKEY key = new DOCKEY();
        key.DocID = doc;
        ATTRVALUE name = new ATTRVALUE();
        name.AttrID = 1;
        name.szAttrValue = "Tour note";
        ATTRVALUE description = new ATTRVALUE();
        description.AttrID = 2;
        description.szAttrValue = "Renamed by the tour";
        DOCEVENT event = new DOCEVENT();
        event.EventCode = "RENAM";
        event.fCreateEntry = true;
        event.szEventDesc = "renamed";
        call("ZamRedefineDocument", api.ZamRedefineDocument(key, new DOCDATES(), (short) 2,
                new Object[] {name, description}, event, null, status()));
        DOCUMENTINFO[] found = filled(new DOCUMENTINFO[5], DOCUMENTINFO::new);
        call("ZamFindDocuments", api.ZamFindDocuments(key("F-3001"), "tour note", null, null, null,
                0, (short) 0, null, status(), found));
        detail("found by its new name: %s \"%s\", %s", found[0].docid, found[0].szDocName,
                found[0].szDocDesc);
    }

    /** A second session is refused the lock the first one holds. */
    private void lockAndUpdateAnnotation(String doc, byte[] key) {
        step("Lock and update the annotation of " + doc);
        call("ZamLockDocAnnotation", api.ZamLockDocAnnotation((short) 0, doc, null, null, null, 0,
                key, null, null, status()));
        quvjapi other = new quvjapi();
        STATUSINFO otherStatus = new STATUSINFO();
        call("ZamSessionConnect", other.ZamSessionConnect("demo-2", "demo-password", null, null,
                null, null, null, null, null, otherStatus), otherStatus);
        otherStatus = new STATUSINFO();
        refusedAsExpected("ZamLockDocAnnotation", other.ZamLockDocAnnotation((short) 0, doc, null,
                null, null, 0, new byte[128], null, null, otherStatus), otherStatus,
                "a second session is refused the lock");
        call("ZamSessionDisconnect", other.ZamSessionDisconnect(null, otherStatus = new STATUSINFO()),
                otherStatus);

        byte[] index = "note 1 page 1 at 10,10 text 0+17\n".getBytes(StandardCharsets.UTF_8);
        byte[] object = "Added by the tour".getBytes(StandardCharsets.UTF_8);
        DOCBUFFER parts = new DOCBUFFER();
        parts.LocOpts = 1;
        parts.Annotations = new ANNOTATIONS();
        parts.Annotations.pIdxBuffer = index;
        parts.Annotations.ulIdxLength = index.length;
        parts.Annotations.pObjBuffer = object;
        parts.Annotations.ulObjLength = object.length;
        // Flag 0: release the lock with the update.
        call("ZamUpdateDocAnnotation", api.ZamUpdateDocAnnotation((byte) 0, 0, (short) 0, doc, null,
                null, null, key, parts, null, null, null, status()));
        DOCBUFFER fetched = new DOCBUFFER();
        call("ZamGetDocument", api.ZamGetDocument(doc, (short) 4, null, null, 0, 0, 0, 0, fetched,
                null, status()));
        detail("its annotation now says \"%s\"", firstLine(fetched.Annotations.pObjBuffer));
    }

    /** Actions: 171 set, 172 ask (the holder's key comes back), 173 release. */
    private void itemLock(String item, byte[] key) {
        step("Set, ask and release an item lock on " + item);
        call("ZamUpdateItemLock", api.ZamUpdateItemLock(item, 171, key, null, status()));
        byte[] asked = new byte[128];
        call("ZamUpdateItemLock", api.ZamUpdateItemLock(item, 172, asked, null, status()));
        detail("held by session %d, key %s", status.ulClientReas1,
                Arrays.equals(asked, key) ? "as set" : "DIFFERENT");
        call("ZamUpdateItemLock", api.ZamUpdateItemLock(item, 173, key, null, status()));
    }

    /** The bridge hands back every list and buffer itself; address 0 gives nothing back. */
    private void freeResource() {
        step("Hand back a resource");
        call("ZamFreeResource", api.ZamFreeResource(0, status()));
    }

    private void writeLogLines() {
        step("Write lines of our own into the native log");
        note("StoreLog", api.StoreLog(7, "ArchiveTour", "a line of the tour's own"));
        note("WriteLog", api.WriteLog(status, "ArchiveTour", "the codes of the last call"));
    }

    private void disconnect() {
        step("Disconnect");
        int handle = api.hFSession;
        call("ZamSessionDisconnect", api.ZamSessionDisconnect(null, status()));
        api.hFSession = handle;   // the ended session, once more
        INDEXVALUE criterion = new INDEXVALUE();
        criterion.IndexID = "REGN";
        criterion.szIndexValue = "NORTH";
        refusedAsExpected("ZamFindFolders", api.ZamFindFolders(0, criterion, null, null, null, null,
                (short) 0, null, status(), new Object[0]), status, "the session has ended");
        api.hFSession = 0;
    }

    private void summary() {
        System.out.println();
        System.out.println("entry points called: " + called.size() + " of 23");
    }

    private void nativeLog() throws IOException {
        String log = System.getenv("QUVWAPI_LOG");
        System.out.println();
        if (log == null || log.isEmpty()) {
            System.out.println("Native log: QUVWAPI_LOG is not set, so the stand-in kept none.");
            return;
        }
        // A summary: the whole log stays in its file.
        List<String> lines = Files.readAllLines(Path.of(log));
        long starts = lines.stream().filter(l -> l.endsWith("message=Start of JNI API")).count();
        long ends = lines.stream().filter(l -> l.endsWith("message=End of JNI API")).count();
        List<String> own = lines.stream().filter(l -> l.contains(" name=ArchiveTour ")).toList();
        System.out.println("Native log: " + lines.size() + " lines, " + starts + " start and " + ends
                + " end lines of the bridge, " + own.size() + " of the tour's own:");
        own.forEach(line -> System.out.println("  " + line));
        System.out.println("The whole log: " + log);
    }

    // ---- reporting ----

    private STATUSINFO status() {
        status = new STATUSINFO();
        return status;
    }

    private void call(String name, int result) {
        call(name, result, status);
    }

    /** Prints the call's result and codes; a call that failed stops the tour. */
    private void call(String name, int result, STATUSINFO s) {
        print(name, result, s, "");
        if (result != 0) {
            throw new TourStopped(name + " returned " + result + " (" + codes(s) + ")" + hint(result));
        }
    }

    /** What the stand-in archive's codes mean (README, "The sample archive"). */
    private static String hint(int code) {
        switch (code) {
            case 3001: return ": the session is unknown or has ended";
            case 3002: return ": the argument at reason 1 is missing or out of range";
            case 3003: return ": nothing found for the key at reason 1";
            case 3004: return ": another session holds the lock";
            case 3009: return ": the archive file cannot be used; the native log (or stderr) says why";
            default: return "";
        }
    }

    private void refusedAsExpected(String name, int result, STATUSINFO s, String why) {
        print(name, result, s, result != 0 ? "refused as expected: " + why : "");
        if (result == 0) {
            throw new TourStopped(name + " should have been refused: " + why);
        }
    }

    private void note(String name, int result) {
        called.add(name);
        System.out.printf("  %-24s result %4d%n", name, result);
    }

    private void print(String name, int result, STATUSINFO s, String remark) {
        called.add(name);
        System.out.printf("  %-24s result %4d  %s%s%n", name, result, codes(s),
                remark.isEmpty() ? "" : "  " + remark);
    }

    private static String codes(STATUSINFO s) {
        return String.format("rc %4d  reasons %d/%d  host %s/%s/%s", s.ulClientRC, s.ulClientReas1,
                s.ulClientReas2, s.HostRC, s.HostReas1, s.HostReas2);
    }

    private static void step(String title) {
        System.out.println();
        System.out.println("== " + title);
    }

    private static void detail(String format, Object... args) {
        System.out.println("     " + String.format(format, args));
    }

    /** Columns as wide as their widest cell; numbers to the right. */
    private static final class Table {
        private final List<Object[]> rows = new ArrayList<>();
        private final int[] widths;

        Table(String... header) {
            rows.add(header);
            widths = new int[header.length];
        }

        void row(Object... cells) {
            rows.add(cells);
        }

        void print() {
            for (Object[] row : rows) {
                for (int i = 0; i < row.length; i++) {
                    widths[i] = Math.max(widths[i], String.valueOf(row[i]).length());
                }
            }
            for (Object[] row : rows) {
                StringBuilder line = new StringBuilder("     ");
                for (int i = 0; i < row.length; i++) {
                    String cell = String.valueOf(row[i]);
                    String pad = " ".repeat(widths[i] - cell.length());
                    line.append(row[i] instanceof Number ? pad + cell : cell + pad).append("  ");
                }
                System.out.println(line.toString().stripTrailing());
            }
        }
    }

    // ---- small helpers ----

    private static FOLDERKEY key(String folderId) {
        FOLDERKEY key = new FOLDERKEY();
        key.FolderID = folderId;
        return key;
    }

    /** Result arrays are filled in place: each element must be there. */
    private static <T> T[] filled(T[] array, java.util.function.Supplier<T> make) {
        Arrays.setAll(array, i -> make.get());
        return array;
    }

    private static String firstLine(byte[] bytes) {
        if (bytes == null) {
            return "(none)";
        }
        String text = new String(bytes, StandardCharsets.UTF_8);
        int end = text.indexOf('\n');
        return end < 0 ? text : text.substring(0, end);
    }

    private static String kind(byte[] bytes) {
        if (bytes != null && bytes.length > 3 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
            return "PNG image";
        }
        return "other";
    }

    private static String hex(byte[] bytes) {
        StringBuilder s = new StringBuilder();
        for (byte b : bytes) {
            s.append(String.format("%02x", b & 0xFF));
        }
        return s.toString();
    }

    private static String env(String name) {
        String value = System.getenv(name);
        return value == null || value.isEmpty() ? "(" + name + " not set)" : value;
    }

    /** A call failed: the tour ends with its codes. */
    private static final class TourStopped extends RuntimeException {
        private static final long serialVersionUID = 1L;

        TourStopped(String message) {
            super(message);
        }
    }
}
