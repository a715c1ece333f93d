package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The stand-in's archive mode through the bridge: stores found and fetched again, sessions,
 * locks, and what survives a reopen. Each test has an archive of its own, made from the sample,
 * and closes it, so the next test finds the scripted mode.
 */
class ArchiveTest {
    @TempDir
    Path dir;
    Path archive;

    @BeforeEach
    void openArchive() {
        archive = dir.resolve("archive.db");
        assertTrue(StandIn.openArchive(archive.toString()));
    }

    @AfterEach
    void closeArchive() {
        StandIn.closeArchive();
    }

    /** Every byte value, zeros inside, of a length that is no multiple of 4. */
    static byte[] content(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) {
            b[i] = (byte) (i * 7 + seed);
        }
        return b;
    }

    static void assertStatus(int code, String host, STATUSINFO status) {
        assertEquals(code, status.ulClientRC);
        assertEquals(host, status.HostRC + "/" + status.HostReas1 + "/" + status.HostReas2);
    }

    @ParameterizedTest(name = "stored under option {0}, fetched under option {1}")
    @CsvSource({"1, 0", "1, 1", "1, 2", "2, 0", "2, 1", "2, 2"})
    void storedDocumentIsFoundAndFetchedByteIdentical(int storeOption, int fetchOption)
            throws IOException {
        byte[] body = content(3001, 1), idx = content(37, 50), obj = content(250, 99);
        ArchiveClient c = ArchiveClient.connect();
        DOCBUFFER sent = ArchiveClient.sending(body, idx, obj);
        if (storeOption == 2) {
            sent = new DOCBUFFER();
            sent.LocOpts = 2;
            sent.szFileName = write("report.bin", body).toString();
            sent.Annotations = new ANNOTATIONS();
            sent.Annotations.szIdxName = write("report.idx", idx).toString();
            sent.Annotations.szObjName = write("report.obj", obj).toString();
        }
        String id = c.store("F-1003", sent);

        DOCUMENTINFO found = Arrays.stream(c.listDocuments("F-1003"))
                .filter(d -> d.docid.equals(id)).findFirst().orElseThrow();
        assertEquals(storeOption == 2 ? "report.bin" : id, found.szDocName);
        assertEquals("TESTS", found.szCollName);
        assertEquals(3, found.usDocClass);

        DOCBUFFER doc = new DOCBUFFER();
        doc.LocOpts = fetchOption;
        Path out = dir.resolve("out");
        byte[][] callers = {new byte[body.length], new byte[idx.length], new byte[obj.length]};
        if (fetchOption == 1) {
            doc.pBuffer = callers[0];
            doc.ulBuflen = body.length;
            doc.Annotations = ArchiveClient.annotations(callers[1], callers[2]);
        } else if (fetchOption == 2) {
            doc.szFileName = out + ".doc";
            doc.Annotations = new ANNOTATIONS();
            doc.Annotations.szIdxName = out + ".idx";
            doc.Annotations.szObjName = out + ".obj";
        }
        c.check(c.getDocument(id, doc), "fetch");

        byte[][] got = fetchOption == 0
                ? new byte[][] {doc.pBuffer, doc.Annotations.pIdxBuffer, doc.Annotations.pObjBuffer}
                : fetchOption == 1 ? callers
                : new byte[][] {Files.readAllBytes(Path.of(out + ".doc")),
                        Files.readAllBytes(Path.of(out + ".idx")),
                        Files.readAllBytes(Path.of(out + ".obj"))};
        assertArrayEquals(body, got[0]);
        assertArrayEquals(idx, got[1]);
        assertArrayEquals(obj, got[2]);
        assertEquals(body.length, doc.ulBuflen);
        assertEquals(idx.length, doc.Annotations.ulIdxLength);
        assertEquals(obj.length, doc.Annotations.ulObjLength);
        c.disconnect();
    }

    Path write(String name, byte[] bytes) throws IOException {
        return Files.write(dir.resolve(name), bytes);
    }

    @Test
    void callersBuffersAreFilledUpToTheirLengthsAndTheRealLengthsReported() {
        ArchiveClient c = ArchiveClient.connect();
        String id = c.store("F-1001", ArchiveClient.sending(content(500, 3), content(20, 4), null));
        DOCBUFFER doc = new DOCBUFFER();
        doc.LocOpts = 1;
        doc.pBuffer = new byte[64];
        doc.ulBuflen = 40;                              // less than the array holds
        byte[] idx = new byte[30];
        doc.Annotations = ArchiveClient.annotations(idx, null);

        c.check(c.getDocument(id, doc), "fetch");

        assertArrayEquals(Arrays.copyOf(content(500, 3), 40), Arrays.copyOf(doc.pBuffer, 40));
        assertTrue(Arrays.equals(new byte[24], Arrays.copyOfRange(doc.pBuffer, 40, 64)),
                "nothing past the stated length");
        assertEquals(500, doc.ulBuflen, "the real length");
        assertArrayEquals(content(20, 4), Arrays.copyOf(idx, 20), "a part that fits comes whole");
        assertEquals(20, doc.Annotations.ulIdxLength);
        assertEquals(0, doc.Annotations.ulIdxRC);
        assertStatus(0, "04/DOCU/CUT", c.status);
        assertEquals(1, c.status.ulClientReas2, "the content was cut");
        c.disconnect();
    }

    @Test
    void annotationLockOfOneSessionRefusesAnotherUntilReleased() {
        ArchiveClient a = ArchiveClient.connect(), b = ArchiveClient.connect();
        byte[] key = content(128, 5), otherKey = content(128, 6);
        a.check(a.lockAnnotation("QD00000001", key), "lock");

        assertEquals(3004, b.lockAnnotation("QD00000001", otherKey));
        assertStatus(3004, "12/LOCK/HELD", b.status);
        assertEquals(a.api.hFSession, b.status.ulClientReas1, "the holder");
        assertEquals(3004, b.updateAnnotation("QD00000001", otherKey, content(9, 1), false));
        assertEquals(3005, a.updateAnnotation("QD00000001", otherKey, content(9, 1), false),
                "the holder with another key");
        assertEquals(1, a.status.ulClientReas2);

        a.check(a.updateAnnotation("QD00000001", key, content(9, 1), false), "update, release");

        b.check(b.lockAnnotation("QD00000001", otherKey), "lock once released");
        DOCBUFFER doc = new DOCBUFFER();
        b.check(b.getDocument("QD00000001", doc), "fetch");
        assertArrayEquals(content(9, 1), doc.Annotations.pObjBuffer, "the update was kept");
        assertEquals(3004, a.updateAnnotation("QD00000001", key, content(9, 2), false),
                "the lock is the other's now");
        a.disconnect();
        b.disconnect();
    }

    @Test
    void itemLockIsSetAskedAndReleasedByItsHolderOnly() {
        ArchiveClient a = ArchiveClient.connect(), b = ArchiveClient.connect();
        byte[] key = content(128, 8);
        a.check(a.itemLock("QD00000005", 171, key.clone()), "set");

        assertEquals(3004, b.itemLock("QD00000005", 171, content(128, 9)));
        byte[] asked = new byte[128];
        b.check(b.itemLock("QD00000005", 172, asked), "ask");
        assertArrayEquals(key, asked, "the holder's key");
        assertEquals(1, b.status.usCount1);
        assertEquals(a.api.hFSession, b.status.ulClientReas1);
        assertEquals(3005, b.itemLock("QD00000005", 173, null));

        a.check(a.itemLock("QD00000005", 173, null), "release");
        byte[] free = content(128, 1);
        b.check(b.itemLock("QD00000005", 172, free), "ask");
        assertArrayEquals(new byte[128], free, "no holder");
        assertEquals(0, b.status.usCount1);
        b.check(b.itemLock("QD00000005", 171, null), "set once free");
        a.disconnect();
        b.disconnect();
    }

    /** A call made on whatever session the API object holds. */
    interface SessionCall {
        int call(quvjapi api, STATUSINFO status);
    }

    static Stream<Arguments> callsOnASession() {
        FOLDERKEY folder = ArchiveClient.folder("F-1001");
        return Stream.of(
                call("ZamFindFolderSingle", (a, s) -> a.ZamFindFolderSingle(folder, null, s,
                        new FOLDERINFO())),
                call("ZamCountDocumentsAll", (a, s) -> a.ZamCountDocumentsAll(folder, (byte) 0, null, s)),
                call("ZamGetDocument", (a, s) -> a.ZamGetDocument("QD00000001", (short) 0, null, null,
                        0, 0, 0, 0, new DOCBUFFER(), null, s)),
                call("ZamStoreDocument", (a, s) -> a.ZamStoreDocument(
                        ArchiveClient.sending(content(5, 1), null, null), (short) 0, null, "F-1001",
                        new String[1], null, s)),
                call("ZamLockDocAnnotation", (a, s) -> a.ZamLockDocAnnotation((short) 0, "QD00000001",
                        null, null, null, 0, null, null, null, s)),
                call("ZamUpdateItemLock", (a, s) -> a.ZamUpdateItemLock("x", 171, null, null, s)),
                call("ZamFreeResource", (a, s) -> a.ZamFreeResource(0, s)),
                call("ZamSessionDisconnect", (a, s) -> a.ZamSessionDisconnect(null, s)));
    }

    static Arguments call(String name, SessionCall call) {
        return Arguments.of(name, call);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("callsOnASession")
    void endedOrUnknownSessionIsRefused(String name, SessionCall call) {
        ArchiveClient c = ArchiveClient.connect();
        int handle = c.api.hFSession;
        c.check(c.lockAnnotation("QD00000001", null), "lock");
        c.disconnect();
        assertEquals(0, c.api.hFSession);

        for (int session : new int[] {handle, handle + 1000, 0}) {
            c.api.hFSession = session;
            STATUSINFO status = new STATUSINFO();
            assertEquals(3001, call.call(c.api, status), "session " + session);
            assertStatus(3001, "08/SESS/NOSESS", status);
            assertEquals(session, status.ulClientReas1);
        }
        ArchiveClient other = ArchiveClient.connect();
        other.check(other.lockAnnotation("QD00000001", null), "the lock ended with its session");
        other.disconnect();
        assertNotEquals(0, handle);
    }

    @Test
    void storesAndChangesPersistAcrossAReopen() {
        ArchiveClient c = ArchiveClient.connect();
        String id = c.store("F-2002", ArchiveClient.sending(content(77, 2), null, null));
        FOLDERINFO before = c.folderInfo("F-2002");
        ATTRVALUE attr = new ATTRVALUE();
        attr.AttrID = 2;
        attr.szAttrValue = "reopened";
        assertEquals(3006, c.api.ZamRedefineFolderAttrs(ArchiveClient.folder("F-2002"), (short) 1,
                new Object[] {attr}, "2001-01-01-00.00.00.000000", null, c.status()),
                "a time stamp that is not the folder's");
        c.check(c.api.ZamRedefineFolderAttrs(ArchiveClient.folder("F-2002"), (short) 1,
                new Object[] {attr}, before.tsTimeChanged, null, c.status()), "redefine folder");
        DOCKEY key = new DOCKEY();
        key.DocID = id;
        ATTRVALUE name = new ATTRVALUE();
        name.AttrID = 1;
        name.szAttrValue = "Glazier's invoice";
        c.check(c.api.ZamRedefineDocument(key, new DOCDATES(), (short) 1, new Object[] {name},
                new DOCEVENT(), null, c.status()), "redefine document");
        int handle = c.api.hFSession;

        StandIn.closeArchive();
        assertTrue(StandIn.openArchive(archive.toString()));

        assertEquals(3001, c.api.ZamFindFolderSingle(ArchiveClient.folder("F-2002"), null,
                c.status(), new FOLDERINFO()), "sessions end with the archive");
        ArchiveClient again = ArchiveClient.connect();
        assertNotEquals(handle, again.api.hFSession, "a handle is never given twice");
        FOLDERINFO after = again.folderInfo("F-2002");
        assertEquals("reopened", after.szUserData);
        assertEquals(before.szFolderDesc, after.szFolderDesc);
        assertNotEquals(before.tsTimeChanged, after.tsTimeChanged);
        DOCUMENTINFO stored = Arrays.stream(again.listDocuments("F-2002"))
                .filter(d -> d.docid.equals(id)).findFirst().orElseThrow();
        assertEquals("Glazier's invoice", stored.szDocName);
        DOCBUFFER doc = new DOCBUFFER();
        again.check(again.getDocument(id, doc), "fetch");
        assertArrayEquals(content(77, 2), doc.pBuffer);
        again.disconnect();
    }

    /**
     * In a 64-bit JVM the lock is the child's surrogate's, which goes with the JVM within a short
     * grace; a zombie whose parent is gone counts as gone, as its first process need not reap it.
     */
    @Test
    void storeThatReturnedSurvivesItsJvmKilledAndItsLocksGoWithIt() throws Exception {
        ArchiveClient here = ArchiveClient.connect();
        try (ArchiveChild child = ArchiveChild.start(archive, "store-and-lock")) {
            String id = child.line();          // the child's store has returned 0
            assertTrue(id.matches("QD\\d{8}"), id);
            assertEquals("locked", child.line());
            assertEquals(3004, here.lockAnnotation(id, null), "a lock of another process holds");
            boolean wide = "64".equals(System.getProperty("sun.arch.data.model"));
            List<ProcessHandle> surrogates = wide ? SurrogateTest.surrogatesOf(child.handle())
                    : List.of();
            assertEquals(wide ? 1 : 0, surrogates.size(), "the child's surrogate");

            child.kill();

            long deadline = System.nanoTime() + 5_000_000_000L;
            while (surrogates.stream().anyMatch(s -> !SurrogateTest.ended(s.pid()))
                    && System.nanoTime() < deadline) {
                Thread.sleep(10);
            }
            for (ProcessHandle s : surrogates) {
                assertTrue(SurrogateTest.ended(s.pid()), "the surrogate " + s.pid() + " went too");
            }

            DOCUMENTINFO[] docs = here.listDocuments("F-3001");
            assertEquals(id, docs[docs.length - 1].docid, "found by the next search");
            DOCBUFFER doc = new DOCBUFFER();
            here.check(here.getDocument(id, doc), "fetch");
            assertArrayEquals(ArchiveChild.CONTENT, doc.pBuffer);
            here.check(here.lockAnnotation(id, null), "its holder's process is gone");
        }
        here.disconnect();
    }

    /**
     * A JVM that stored and ended normally leaves the main file holding the document, without
     * its -wal file: after the last disconnect (the JVM still running), returning from main,
     * or System.exit, the last two with the session open.
     */
    @ParameterizedTest(name = "opened by {0}, then {1}")
    @CsvSource({"control, disconnect", "environment, return", "control, exit", "environment, exit"})
    void storeIsInTheMainFileAloneOnceItsJvmEndsNormally(String opened, String ending)
            throws Exception {
        Path file = dir.resolve("child.db");
        Path copy = dir.resolve("copy.db");
        try (ArchiveChild child = opened.equals("control")
                ? ArchiveChild.storeAndEnd(file, ending)
                : ArchiveChild.startWithEnvironment(file, dir.resolve("native.log"), "store", ending)) {
            String id = child.line();
            assertTrue(id.matches("QD\\d{8}"), id);
            if (ending.equals("disconnect")) {
                assertEquals("disconnected 0", child.line());
            } else {
                child.waitForExit();
            }
            Files.copy(file, copy);  // the main file alone, while a disconnected child still runs
            if (opened.equals("environment")) {
                // However the JVM ends, right after the call too, the call's end line is logged.
                List<String> log = Files.readAllLines(dir.resolve("native.log"));
                assertTrue(log.get(log.size() - 1).matches(".* WriteLog .*name="
                        + "Java_com_torvane_quv_quvjapi_ZamStoreDocument message=End of JNI API"),
                        String.join("\n", log));
            }

            assertTrue(StandIn.openArchive(copy.toString()));
            ArchiveClient c = ArchiveClient.connect();
            assertTrue(Arrays.stream(c.listDocuments("F-3001")).anyMatch(d -> d.docid.equals(id)),
                    id + " in the copy");
            DOCBUFFER doc = new DOCBUFFER();
            c.check(c.getDocument(id, doc), "fetch");
            assertArrayEquals(ArchiveChild.CONTENT, doc.pBuffer);
            c.disconnect();
        }
    }

    /**
     * Bytes that make no archive: not SQLite at all, an archive cut short, and an empty file
     * (what mktemp makes), never filled with a new archive.
     */
    static Stream<Arguments> unusableFiles() {
        return Stream.of(Arguments.of("text", "not an archive\n".repeat(300).getBytes()),
                Arguments.of("cut", null), Arguments.of("empty", new byte[0]));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("unusableFiles")
    void unusableArchiveFileFailsTheConnectAndIsLeftAlone(String kind, byte[] bytes)
            throws IOException {
        if (bytes == null) {
            StandIn.closeArchive();               // written out whole, then cut after its header
            byte[] whole = Files.readAllBytes(archive);
            bytes = Arrays.copyOf(whole, whole.length / 2);
        }
        Path file = write("broken.db", bytes);

        assertFalse(StandIn.openArchive(file.toString()));

        quvjapi api = new quvjapi();
        api.hFSession = 5;
        STATUSINFO status = new STATUSINFO();
        assertEquals(3009, api.ZamSessionConnect("tester", null, null, null, null, null, null, null,
                null, status));
        assertStatus(3009, "16/ARCH/BROKEN", status);
        assertEquals(5, api.hFSession, "no session");
        assertArrayEquals(bytes, Files.readAllBytes(file), "the file as it was");
    }

    @Test
    void queuedOutcomeStillWinsOverTheArchive() {
        ArchiveClient c = ArchiveClient.connect();
        StandIn.enqueue("ZamCountDocumentsAll", Outcome.result(77));

        assertEquals(77, c.api.ZamCountDocumentsAll(ArchiveClient.folder("F-1001"), (byte) 0, null,
                c.status()));
        c.check(c.api.ZamCountDocumentsAll(ArchiveClient.folder("F-1001"), (byte) 0, null,
                c.status()), "count");
        assertEquals(3, c.status.usCount1);
        c.disconnect();
    }

    @ParameterizedTest(name = "{0} archive")
    @CsvSource({"new, 0, 00//, created", "broken, 3009, 16/ARCH/BROKEN, unusable",
            "empty, 3009, 16/ARCH/BROKEN, unusable"})
    void unchangedProgramIsPointedAtTheArchiveByTheEnvironment(String kind, int code, String host,
            String logged) throws Exception {
        Path file = dir.resolve(kind + ".db");
        String before = kind.equals("broken") ? "not an archive" : "";
        if (!kind.equals("new")) {
            write(file.getFileName().toString(), before.getBytes());
        }
        Path log = dir.resolve("native.log");

        try (ArchiveChild child = ArchiveChild.startWithEnvironment(file, log)) {
            assertEquals(code + " " + host, child.line());
            child.waitForExit();
        }

        String lines = Files.readString(log);
        assertTrue(lines.contains(" Archive name=" + logged + " message=" + file), lines);
        assertTrue(lines.contains("StoreLog value=0 name=Java_com_torvane_quv_quvjapi_ZamSessionConnect "
                + "message=Start of JNI API"), lines);
        assertTrue(lines.contains("WriteLog rc=" + code + " "), lines);
        assertFalse(lines.contains(ArchiveChild.PASSWORD), "the connect texts are never logged");
        assertFalse(lines.contains(ArchiveChild.USER), "the connect texts are never logged");
        if (!kind.equals("new")) {
            assertEquals(before, Files.readString(file));
        }
    }
}
