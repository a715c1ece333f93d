package com.torvane.quv;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.function.Supplier;

/**
 * One description of each of the 23 entry points, for the tests that treat them all alike: its
 * parameters (what each is, a value that fills it in, where it lands in the native call), how to
 * call it with an argument array, and an outcome that makes the archive lend and write
 * everything the entry point can receive.
 */
final class EntryPoints {
    private EntryPoints() {
    }

    enum Kind {
        INT, SHORT, BYTE,   // values passed through
        ADDRESS,            // ZamFreeResource's address: never made up, as a wrong one is a bad release
        INDEX_COUNT,        // 1 to 10 or rejected with 4004
        ATTR_COUNT,         // the length of the attribute list: 0 is 4004, negative 2014
        TEXT,
        RESERVED,           // an object the bridge never reads
        RECORD,             // an object read into a record before the call
        CONTENT,            // a document buffer object: read before the call, a retrieval writes it
        STATUS,
        RESULT,             // an object written from what the call returned
        RESULTS,            // Object[] filled from a result list
        ATTRS,              // Object[] of attributes, read into the attribute list
        INDEX_IDS,          // String[] of index IDs, read into the request list
        RECEIVER,           // String[] whose element 0 receives a text
        KEY,                // byte[] of a key block
        SIZE,               // int[] whose element 0 receives a size
    }

    /**
     * One parameter. {@code nativeArg} is the 1-based argument of the native function it lands
     * in (for the arrays that are only written back, the argument the bridge hands in their
     * place, if any). {@code read} and {@code written} name the Java fields the entry point
     * reads before the call and writes after it, with the good value and the entry point's full
     * outcome; a class lacking any of them is a caller's mistake that the JVM reports.
     */
    record Param(String name, Kind kind, Supplier<Object> good, int nativeArg, Set<String> read,
                 Set<String> written) {
        boolean isReference() {
            return switch (kind) {
                case INT, SHORT, BYTE, ADDRESS, INDEX_COUNT, ATTR_COUNT -> false;
                default -> true;
            };
        }

        /** The class whose fields the entry point uses: the object's, or an array's elements'. */
        Class<?> objectClass() {
            Object value = good.get();
            if (value instanceof Object[] array) {
                return array.length > 0 && array[0] != null ? array[0].getClass() : null;
            }
            return value == null || value instanceof String || value.getClass().isArray()
                    ? null : value.getClass();
        }
    }

    interface Invoker {
        int call(quvjapi api, Object[] args);
    }

    /**
     * One entry point. {@code framed} ones write start and end lines around the native call;
     * the two log entry points do not. {@code handBacks} is how many blocks the bridge hands back
     * after the call with {@code outcome}.
     */
    record EntryPoint(String function, boolean framed, List<Param> params, Invoker invoker,
                      Supplier<Outcome> outcome, int handBacks) {
        Object[] goodArgs() {
            return params.stream().map(p -> p.good().get()).toArray();
        }

        int call(quvjapi api, Object[] args) {
            return invoker.call(api, args);
        }

        int paramIndex(Kind kind) {
            for (int i = 0; i < params.size(); i++) {
                if (params.get(i).kind() == kind) {
                    return i;
                }
            }
            return -1;
        }

        @Override
        public String toString() {
            return function;
        }
    }

    // ---- the values ---------------------------------------------------------------------------

    static final String UNTOUCHED = "untouched";
    /** The session handle the archive hands out on connect. */
    static final int HANDLE = 0x5E55;

    /** Every public instance field of the class, in declaration order. */
    static Set<String> fieldsOf(Class<?> type) {
        Set<String> names = new LinkedHashSet<>();
        for (Field f : type.getDeclaredFields()) {
            if (!Modifier.isStatic(f.getModifiers())) {
                names.add(f.getName());
            }
        }
        return names;
    }

    static FOLDERKEY folderKey() {
        return FolderTest.key("folder-id", "folder-token");
    }

    /** Content in three caller buffers: three heap blocks besides the texts. */
    static DOCBUFFER callerBuffers() {
        return DocBufferTest.docBuffer(1, 3, new byte[] {1, 2, 3},
                DocBufferTest.annotations(2, new byte[] {4, 5}, 1, new byte[] {6}));
    }

    static FOLDERINFO[] folderResults(int n) {
        FOLDERINFO[] a = new FOLDERINFO[n];
        for (int i = 0; i < n; i++) {
            a[i] = new FOLDERINFO();
            a[i].FolderID = UNTOUCHED;
        }
        return a;
    }

    static INDEXVALUE[] indexResults(int n) {
        INDEXVALUE[] a = new INDEXVALUE[n];
        for (int i = 0; i < n; i++) {
            a[i] = new INDEXVALUE();
            a[i].IndexID = UNTOUCHED;
        }
        return a;
    }

    static DOCUMENTINFO[] documentResults(int n) {
        DOCUMENTINFO[] a = new DOCUMENTINFO[n];
        for (int i = 0; i < n; i++) {
            a[i] = new DOCUMENTINFO();
            a[i].docid = UNTOUCHED;
        }
        return a;
    }

    /** A result list whose entry i carries "e" + i in its marker field. */
    record ListShape(int entry, int markerOffset, String marker) {
        byte[] list(int n) {
            Rec list = new Rec(n * entry);
            for (int i = 0; i < n; i++) {
                list.text(i * entry + markerOffset, "e" + i);
            }
            return list.b;
        }
    }

    static final ListShape FOLDERS = new ListShape(FolderTest.FOLDERINFO, 8, "FolderID");
    static final ListShape INDEX_VALUES = new ListShape(FolderTest.INDEXVALUE, 4, "IndexID");
    static final ListShape DOCUMENTS = new ListShape(DocumentTest.DOCUMENTINFO, 8, "docid");

    /** A status as the archive writes it: every code set, every host code filled. */
    static Outcome status(int result) {
        return Outcome.result(result).status(Rec.status().u32(4, result).u32(8, 0x11).u32(12, 0x22)
                .text(56, "HR").text(59, "HR1").text(64, "HR2").b);
    }

    static Outcome withList(ListShape shape, int n) {
        return status(0).list(shape.list(n), n);
    }

    static byte[] u32(long value) {
        return RetrievalTest.u32(value);
    }

    /** What a retrieval into the document buffer object at `arg` gets: caller buffers filled,
     *  the index part replaced by a block of the API's own, and the annotation's codes. */
    static Outcome retrieval(int arg) {
        return RetrievalTest.annotationCodes(status(0)
                .patch(Patch.at(arg, 0, new byte[] {9, 8, 7}).through(268))
                .patch(Patch.at(arg, 528, u32(4))).patch(Patch.block(arg, 532, new byte[] {1, 2, 3, 4})),
                arg, 272);
    }

    /** A retrieval with overlays: document, both annotation parts and three overlays lent. */
    static Outcome overlays() {
        int arg = 8;
        Outcome o = status(0)
                .patch(Patch.at(arg, 4, u32(6))).patch(Patch.block(arg, 8, RetrievalTest.content(6, 1)))
                .patch(Patch.at(arg, 12, u32(3)))
                .patch(Patch.at(arg, 2672, u32(2))).patch(Patch.block(arg, 2676, new byte[] {5, 6}))
                .patch(Patch.at(arg, 2956, u32(1))).patch(Patch.block(arg, 2960, new byte[] {7}));
        for (int i = 0; i < 3; i++) {
            OverlayRetrievalTest.overlay(o, i, i + 1, true);
        }
        return o;
    }

    /** A buffer the archive leaves in a record that only sends content: it still goes back. */
    static Outcome stray(int arg) {
        return status(0).patch(Patch.block(arg, 816, new byte[] {1, 2}));
    }

    // ---- the parameters -----------------------------------------------------------------------

    private static Param p(String name, Kind kind, Supplier<Object> good) {
        return new Param(name, kind, good, 0, Set.of(), Set.of());
    }

    static Param num(String name, Kind kind, Object value) {
        return p(name, kind, () -> value);
    }

    static Param text(String name) {
        return p(name, Kind.TEXT, () -> name);
    }

    static Param reserved() {
        return p("reserved", Kind.RESERVED, () -> "unread");
    }

    static Param object(String name, Kind kind, Supplier<Object> good) {
        return p(name, kind, good);
    }

    static Param status() {
        return p("status", Kind.STATUS, STATUSINFO::new);
    }

    /**
     * The document buffer object in caller buffers (location option 1): read are the option,
     * the lengths, the annotation and the document's array. (The annotation's own fields are
     * those of its class, ANNOTATIONS or a subclass: no class can lack them.)
     */
    static Param content() {
        return new Param("docBuffer", Kind.CONTENT, EntryPoints::callerBuffers, 0,
                Set.of("Annotations", "LocOpts", "ulBuflen", "pBuffer"), Set.of());
    }

    /** The document buffer object naming files (location option 2): the file name instead. */
    static Param contentInFiles() {
        return new Param("docBuffer", Kind.CONTENT,
                () -> DocBufferTest.docBuffer(2, 0, null, DocBufferTest.annotations(0, null, 0, null)),
                0, Set.of("Annotations", "LocOpts", "ulBuflen", "szFileName"), Set.of());
    }

    /** Fills in native positions and the default field sets of each kind. */
    private static List<Param> params(boolean session, Param... given) {
        List<Param> all = new ArrayList<>();
        for (int i = 0; i < given.length; i++) {
            Param g = given[i];
            Set<String> read = g.read();
            Set<String> written = g.written();
            Class<?> type = g.objectClass();
            if (read.isEmpty() && written.isEmpty() && type != null) {
                switch (g.kind()) {
                    case RECORD, ATTRS -> read = fieldsOf(type);
                    case STATUS, RESULT, RESULTS -> written = fieldsOf(type);
                    default -> { }
                }
            }
            all.add(new Param(g.name(), g.kind(), g.good(), i + (session ? 2 : 1), read, written));
        }
        return List.copyOf(all);
    }

    static int i(Object o) {
        return (Integer) o;
    }

    static short sh(Object o) {
        return (Short) o;
    }

    static byte b(Object o) {
        return (Byte) o;
    }

    static String s(Object o) {
        return (String) o;
    }

    static Object[] oa(Object o) {
        return (Object[]) o;
    }

    static String[] sa(Object o) {
        return (String[]) o;
    }

    static byte[] ba(Object o) {
        return (byte[]) o;
    }

    static int[] ia(Object o) {
        return (int[]) o;
    }

    private static EntryPoint zam(String function, Invoker invoker, Supplier<Outcome> outcome,
                                  int handBacks, Param... params) {
        return new EntryPoint(function, true, params(!function.equals("ZamSessionConnect"), params),
                invoker, outcome, handBacks);
    }

    static final List<EntryPoint> ALL = List.of(
            zam("ZamSessionConnect", (a, x) -> a.ZamSessionConnect(s(x[0]), s(x[1]), s(x[2]), s(x[3]),
                            s(x[4]), s(x[5]), s(x[6]), s(x[7]), x[8], x[9]),
                    () -> status(0).status(Rec.status().u32(20, HANDLE).text(56, "OK").b), 0,
                    text("s1"), text("s2"), text("s3"), text("s4"), text("s5"), text("s6"),
                    text("s7"), text("s8"),
                    object("connectParms", Kind.RECORD, () -> SessionTest.parms("1.2.3.4", "5.6.7.8")),
                    status()),
            zam("ZamSessionDisconnect", (a, x) -> a.ZamSessionDisconnect(x[0], x[1]),
                    () -> status(0), 0, reserved(), status()),
            zam("ZamFreeResource", (a, x) -> a.ZamFreeResource(i(x[0]), x[1]),
                    () -> status(0), 0, num("address", Kind.ADDRESS, 0), status()),
            zam("ZamFindFolders", (a, x) -> a.ZamFindFolders(i(x[0]), x[1], s(x[2]), s(x[3]), s(x[4]),
                            s(x[5]), sh(x[6]), x[7], x[8], oa(x[9])),
                    () -> withList(FOLDERS, 3), 1,
                    num("value", Kind.INT, 3),
                    object("criterion", Kind.RECORD, () -> FolderTest.criterion("IX", "value")),
                    text("t1"), text("t2"), text("t3"), text("t4"), num("number", Kind.SHORT, (short) 2),
                    reserved(), status(), object("folders", Kind.RESULTS, () -> folderResults(3))),
            zam("ZamFindFolderSingle", (a, x) -> a.ZamFindFolderSingle(x[0], x[1], x[2], x[3]),
                    () -> withList(FOLDERS, 1), 1,
                    object("folderKey", Kind.RECORD, EntryPoints::folderKey), reserved(), status(),
                    object("folderInfo", Kind.RESULT, FOLDERINFO::new)),
            zam("ZamGetFolderIndexValues", (a, x) -> a.ZamGetFolderIndexValues(x[0], sh(x[1]),
                            sa(x[2]), x[3], x[4], oa(x[5])),
                    () -> withList(INDEX_VALUES, 3), 1,
                    object("folderKey", Kind.RECORD, EntryPoints::folderKey),
                    num("count", Kind.INDEX_COUNT, (short) 3),
                    object("indexIds", Kind.INDEX_IDS, () -> new String[] {"A", "B", "C"}),
                    reserved(), status(), object("indexValues", Kind.RESULTS, () -> indexResults(3))),
            zam("ZamRedefineFolderAttrs", (a, x) -> a.ZamRedefineFolderAttrs(x[0], sh(x[1]), oa(x[2]),
                            s(x[3]), x[4], x[5]),
                    () -> status(0), 0,
                    object("folderKey", Kind.RECORD, EntryPoints::folderKey),
                    num("count", Kind.ATTR_COUNT, (short) 2),
                    object("attrs", Kind.ATTRS, () -> new Object[] {FolderAttrTest.attr(1, "one"),
                            FolderAttrTest.attr(2, "two")}),
                    text("text"), reserved(), status()),
            zam("ZamCountDocumentsAll", (a, x) -> a.ZamCountDocumentsAll(x[0], b(x[1]), x[2], x[3]),
                    () -> status(0), 0,
                    object("folderKey", Kind.RECORD, EntryPoints::folderKey),
                    num("flag", Kind.BYTE, (byte) 1), reserved(), status()),
            zam("ZamFindDocuments", (a, x) -> a.ZamFindDocuments(x[0], s(x[1]), s(x[2]), s(x[3]),
                            s(x[4]), i(x[5]), sh(x[6]), x[7], x[8], oa(x[9])),
                    () -> withList(DOCUMENTS, 3), 1,
                    object("folderKey", Kind.RECORD, EntryPoints::folderKey),
                    text("t1"), text("t2"), text("t3"), text("t4"), num("value", Kind.INT, 5),
                    num("number", Kind.SHORT, (short) 6), reserved(), status(),
                    object("documents", Kind.RESULTS, () -> documentResults(3))),
            zam("ZamFindDocumentsAll", (a, x) -> a.ZamFindDocumentsAll(x[0], s(x[1]), s(x[2]),
                            i(x[3]), sh(x[4]), x[5], x[6], oa(x[7])),
                    () -> withList(DOCUMENTS, 3), 1,
                    object("folderKey", Kind.RECORD, EntryPoints::folderKey),
                    text("t1"), text("t2"), num("value", Kind.INT, 5),
                    num("number", Kind.SHORT, (short) 6), reserved(), status(),
                    object("documents", Kind.RESULTS, () -> documentResults(3))),
            zam("ZamRedefineDocument", (a, x) -> a.ZamRedefineDocument(x[0], x[1], sh(x[2]), oa(x[3]),
                            x[4], x[5], x[6]),
                    () -> status(0), 0,
                    object("docKey", Kind.RECORD,
                            () -> DocumentRedefinitionTest.docKey("doc", "folder", "token")),
                    object("docDates", Kind.RECORD,
                            () -> DocumentRedefinitionTest.dates("2026-12-18", "ts")),
                    num("count", Kind.ATTR_COUNT, (short) 2),
                    object("attrs", Kind.ATTRS, DocumentRedefinitionTest::attrs),
                    object("docEvent", Kind.RECORD,
                            () -> DocumentRedefinitionTest.event("E", true, "desc", "data")),
                    reserved(), status()),
            zam("ZamCreateFEAKey", (a, x) -> a.ZamCreateFEAKey(s(x[0]), s(x[1]), sh(x[2]), ba(x[3]),
                            x[4], x[5]),
                    () -> status(0).patch(Patch.at(5, 0, DocumentOutputsTest.pattern(128, 3))), 0,
                    text("t1"), text("t2"), num("number", Kind.SHORT, (short) 3),
                    object("key", Kind.KEY, () -> new byte[128]), reserved(), status()),
            zam("ZamGetDocumentSize", (a, x) -> a.ZamGetDocumentSize(s(x[0]), sh(x[1]), s(x[2]),
                            s(x[3]), ia(x[4]), x[5], x[6]),
                    () -> status(0).patch(Patch.at(6, 0, u32(0x12345))), 0,
                    text("t1"), num("number", Kind.SHORT, (short) 3), text("t2"), text("t3"),
                    object("size", Kind.SIZE, () -> new int[1]), reserved(), status()),
            zam("ZamGetDefinedDocName", (a, x) -> a.ZamGetDefinedDocName(s(x[0]), sa(x[1]), x[2], x[3]),
                    () -> status(0).patch(Patch.at(3, 0, Rec.utf8("DEFINED-NAME"))), 0,
                    text("t1"), object("name", Kind.RECEIVER, () -> new String[1]), reserved(),
                    status()),
            zam("ZamGetDocument", (a, x) -> a.ZamGetDocument(s(x[0]), sh(x[1]), s(x[2]), s(x[3]),
                            i(x[4]), i(x[5]), i(x[6]), i(x[7]), x[8], x[9], x[10]),
                    () -> retrieval(10), 1,
                    text("t1"), num("number", Kind.SHORT, (short) 1), text("t2"), text("t3"),
                    num("value1", Kind.INT, 1), num("value2", Kind.INT, 2),
                    num("value3", Kind.INT, 3), num("value4", Kind.INT, 4),
                    content(), reserved(), status()),
            zam("ZamGetDocAndOverlays", (a, x) -> a.ZamGetDocAndOverlays(s(x[0]), sh(x[1]), s(x[2]),
                            s(x[3]), i(x[4]), i(x[5]), x[6], x[7], x[8]),
                    EntryPoints::overlays, 6,
                    text("t1"), num("number", Kind.SHORT, (short) 1), text("t2"), text("t3"),
                    num("value1", Kind.INT, 1), num("value2", Kind.INT, 2),
                    object("docOverlays", Kind.RESULT, DOCOVERLAYS::new), reserved(), status()),
            zam("ZamStoreDefinedDoc", (a, x) -> a.ZamStoreDefinedDoc(x[0], x[1], sh(x[2]), sh(x[3]),
                            s(x[4]), s(x[5]), s(x[6]), x[7], x[8]),
                    () -> stray(2), 1,
                    contentInFiles(), reserved(), num("number1", Kind.SHORT, (short) 1),
                    num("number2", Kind.SHORT, (short) 2), text("t1"), text("t2"), text("t3"),
                    reserved(), status()),
            zam("ZamStoreDocument", (a, x) -> a.ZamStoreDocument(x[0], sh(x[1]), x[2], s(x[3]),
                            sa(x[4]), x[5], x[6]),
                    () -> stray(2).patch(Patch.at(6, 0, Rec.utf8("NEW-DOCUMENT-ID"))), 1,
                    content(), num("number", Kind.SHORT, (short) 1),
                    object("storeOpts", Kind.RECORD,
                            () -> StorageTest.options("coll", "365", "m", "s", "site")),
                    text("text"), object("docId", Kind.RECEIVER, () -> new String[1]), reserved(),
                    status()),
            zam("ZamLockDocAnnotation", (a, x) -> a.ZamLockDocAnnotation(sh(x[0]), s(x[1]), s(x[2]),
                            s(x[3]), s(x[4]), i(x[5]), ba(x[6]), x[7], x[8], x[9]),
                    () -> stray(9), 1,
                    num("number", Kind.SHORT, (short) 1), text("t1"), text("t2"), text("t3"),
                    text("t4"), num("value", Kind.INT, 5),
                    object("key", Kind.KEY, () -> RetrievalTest.content(128, 1)), content(),
                    reserved(), status()),
            zam("ZamUpdateDocAnnotation", (a, x) -> a.ZamUpdateDocAnnotation(b(x[0]), i(x[1]), sh(x[2]),
                            s(x[3]), s(x[4]), s(x[5]), s(x[6]), ba(x[7]), x[8], x[9], s(x[10]), x[11],
                            x[12]),
                    // The API's block lands in whichever record goes: the document buffer, or
                    // the empty overlay record in its place.
                    () -> stray(10).patch(Patch.block(11, 8, new byte[] {3})), 1,
                    num("flag", Kind.BYTE, (byte) 1), num("value", Kind.INT, 2),
                    num("number", Kind.SHORT, (short) 3), text("t1"), text("t2"), text("t3"),
                    text("t4"), object("key", Kind.KEY, () -> RetrievalTest.content(128, 2)),
                    content(), reserved(), text("t5"), reserved(), status()),
            zam("ZamUpdateItemLock", (a, x) -> a.ZamUpdateItemLock(s(x[0]), i(x[1]), ba(x[2]), x[3], x[4]),
                    () -> status(0).patch(Patch.at(4, 0, DocumentOutputsTest.pattern(128, 5))), 0,
                    text("t1"), num("action", Kind.INT, 172),
                    object("key", Kind.KEY, () -> RetrievalTest.content(128, 3)), reserved(),
                    status()),
            new EntryPoint("StoreLog", false, params(false, num("value", Kind.INT, 5), text("name"),
                    text("message")),
                    (a, x) -> a.StoreLog(i(x[0]), s(x[1]), s(x[2])), () -> Outcome.result(0), 0),
            new EntryPoint("WriteLog", false, params(false,
                    new Param("status", Kind.STATUS, EntryPoints::loggedStatus, 0,
                            Set.of("ulClientRC", "ulClientReas1", "ulClientReas2", "HostRC",
                                    "HostReas1", "HostReas2"), Set.of()),
                    text("name"), text("message")),
                    (a, x) -> a.WriteLog(x[0], s(x[1]), s(x[2])), () -> Outcome.result(0), 0));

    static STATUSINFO loggedStatus() {
        STATUSINFO s = new STATUSINFO();
        s.ulClientRC = 8;
        s.HostRC = "R";
        s.HostReas1 = "S";
        s.HostReas2 = "T";
        return s;
    }

    static EntryPoint named(String function) {
        return ALL.stream().filter(e -> e.function().equals(function)).findFirst().orElseThrow();
    }
}
