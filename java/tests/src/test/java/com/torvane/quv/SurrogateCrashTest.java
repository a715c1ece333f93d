package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Record;
import com.torvane.quv.standin.Script;
import com.torvane.quv.standin.StandIn;
import com.torvane.quv.standin.StandIn.Crash;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The 64-bit bridge outlives its surrogate: the stand-in in the surrogate ends its process at a
 * call, and the call returns 4010 with the reason and the surrogate's generation, the JVM goes
 * on, the next call starts the next generation, whose library is told how the last one ended and
 * gets the failed call's end line, and what the ended one issued is answered without reaching
 * the new one. The suite's JVM lets more surrogates end in a minute than the default limit, so
 * that each case here may end one (the pom's restarts property); the limit itself is the proxy's
 * native check.
 */
class SurrogateCrashTest {
    static final String PREFIX = "Java_com_torvane_quv_quvjapi_";
    static final Pattern RESTART = Pattern.compile("the surrogate of generation (\\d+) \\(process "
            + "\\d+\\) ended: (.*); generation (\\d+) started \\(process \\d+\\)");

    final quvjapi api = new quvjapi();

    int countDocuments(quvjapi on, STATUSINFO status) {
        return on.ZamCountDocumentsAll(ArchiveClient.folder("F-1001"), (byte) 0, null, status);
    }

    static void assertEnded(int result, STATUSINFO status, int reason, int generation) {
        assertEquals(4010, result);
        assertEquals(4010, status.ulClientRC);
        assertEquals(reason, status.ulClientReas1, "reason");
        assertEquals(generation, status.ulClientReas2, "generation");
        assertEquals("//", status.HostRC + "/" + status.HostReas1 + "/" + status.HostReas2);
        assertEquals(0, status.usCount1);
        assertEquals(0, status.pRetVals1);
    }

    static String text(byte[] bytes) {
        return new String(bytes, StandardCharsets.UTF_8);
    }

    /**
     * The journal of the new surrogate's stand-in after a call that ended the last one: the line
     * that says how it ended, then the failed call's end line with the status it returned.
     * Returns the generation that ended.
     */
    static int assertToldInTheNextLog(String entry, int reason, String ending) {
        Call[] calls = StandIn.calls();
        assertTrue(calls.length >= 2, Arrays.toString(calls));
        assertEquals("StoreLog", calls[0].function);
        assertEquals(4010, calls[0].value(1));
        assertEquals("quvwjapi", text(calls[0].memory(2)));
        Matcher told = RESTART.matcher(text(calls[0].memory(3)));
        assertTrue(told.matches(), text(calls[0].memory(3)));
        assertEquals(ending, told.group(2));
        int ended = Integer.parseInt(told.group(1));
        assertEquals(ended + 1, Integer.parseInt(told.group(3)));

        assertEquals("WriteLog", calls[1].function);
        Rec logged = Rec.of(calls[1].memory(1));
        assertEquals(4010, logged.u32(4));
        assertEquals(reason, logged.u32(8));
        assertEquals(ended, logged.u32(12));
        assertEquals(PREFIX + entry, text(calls[1].memory(2)));
        assertEquals("End of JNI API", text(calls[1].memory(3)));
        return ended;
    }

    /**
     * A crash at a call and in a named function, in each way a process ends: the call that was
     * running when it ended may have run (1), one whose turn had not come never did (2: the
     * crash in its start line). After the crash, the next call runs in the next generation.
     */
    @ParameterizedTest(name = "{0} call {1} of {2}, {3}: reason {4}")
    @CsvSource({
        "at,    1, ZamCountDocumentsAll, ABORT, 1, killed by signal 6 (Aborted)",
        "at,    1, StoreLog,             SEGV,  2, killed by signal 11 (Segmentation fault)",
        "at,    2, ,                     EXIT,  1, exited with code 77",
        "after, 1, ZamCountDocumentsAll, KILL,  1, killed by signal 9 (Killed)",
    })
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void crashCostsTheCallAndTheNextCallStartsTheNextGeneration(String when, int nth,
            String function, Crash how, int reason, String ending) {
        Script.of("ZamCountDocumentsAll")
                .status(Record.of("STATUSINFO").set("HostRC", "00").set("usCount1", 5)).enqueue();
        if (when.equals("at")) {
            StandIn.crashAt(function, nth, how);
        } else {
            StandIn.crashAfter(function, nth, how);
        }
        STATUSINFO status = new STATUSINFO();
        status.HostRC = "left";

        int result = countDocuments(api, status);

        assertEquals(0, StandIn.pendingOutcomes(), "a new stand-in: nothing queued");
        int ended = assertToldInTheNextLog("ZamCountDocumentsAll", reason, ending);
        assertEnded(result, status, reason, ended);
        StandIn.reset();
        STATUSINFO next = new STATUSINFO();
        assertEquals(0, countDocuments(api, next));
        assertEquals("[StoreLog, ZamCountDocumentsAll, WriteLog]", Arrays.toString(
                Arrays.stream(StandIn.calls()).map(c -> c.function).toArray()));
    }

    /**
     * The surrogate ends in the bridge's hand-back of the first of three parts it lent, once that
     * part is delivered: the read of the next part finds it gone (4010, the status the archive's,
     * as the call ran), and the hand-backs of the two blocks left, the first of which starts the
     * next surrogate, are never sent to it, where they would free what lies at those addresses.
     */
    @Test
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void handBacksAfterTheSurrogateEndedInOneNeverReachTheNextOne() {
        byte[] document = RetrievalTest.content(50, 1);
        Script.of("ZamGetDocument").status(Record.of("STATUSINFO").set("HostRC", "00"))
                .content(9, document, RetrievalTest.content(20, 2), RetrievalTest.content(30, 3))
                .enqueue();
        StandIn.crashAt("ZamFreeResource", 1, Crash.KILL);
        DOCBUFFER doc = DocBufferTest.docBuffer(0, 0, null, null);
        STATUSINFO status = new STATUSINFO();

        int result = api.ZamGetDocument("QD00000001", (short) 0, null, null, 0, 0, 0, 0, doc,
                null, status);

        assertEquals(4010, result);
        assertEquals("00", status.HostRC);
        assertArrayEquals(document, doc.pBuffer, "the part before stays delivered");
        Call[] calls = StandIn.calls();
        assertEquals("StoreLog", calls[0].function);
        assertTrue(RESTART.matcher(text(calls[0].memory(3))).matches(), "a next surrogate");
        assertEquals(0, StandIn.calls("ZamFreeResource").length, "no hand-back reached it");
        assertEquals(0, StandIn.badReleases());
    }

    @TempDir
    Path dir;

    /**
     * In archive mode: a store that returned 0 before the surrogate was killed is found after
     * reconnecting; the store in flight returned reason 1 (it was committed: its outcome was
     * unknown, not undone); the old session and a block the ended surrogate lent are answered
     * with reason 3 and never reach the new one; another thread's calls went on, on a session
     * of the new generation. The archive file outlives the surrogate as a server would; the new
     * stand-in is pointed at it again as the old one was.
     */
    @Test
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void storeBeforeTheCrashIsFoundAfterReconnectingAndTheEndedSessionNeverReachesTheNewOne()
            throws Exception {
        String archive = dir.resolve("archive.db").toString();
        assertTrue(StandIn.openArchive(archive));
        ArchiveClient c = ArchiveClient.connect();
        int before = c.listDocuments("F-2002").length;
        String stored = c.store("F-2002", ArchiveClient.sending(ArchiveTest.content(300, 7), null,
                null));
        Script.of("ZamCountDocumentsAll").lend(4, "pRetVals2", new byte[] {1, 2, 3}).enqueue();
        c.check(c.api.ZamCountDocumentsAll(ArchiveClient.folder("F-2002"), (byte) 0, null,
                c.status()), "count, a block lent");
        int lentBlock = c.status.pRetVals2;

        AtomicBoolean crashed = new AtomicBoolean(), stop = new AtomicBoolean();
        AtomicInteger countsBefore = new AtomicInteger(), endedCalls = new AtomicInteger();
        AtomicInteger countsAfter = new AtomicInteger();
        List<Throwable> failures = new ArrayList<>();
        Thread other = new Thread(() -> {
            try {
                quvjapi mine = new quvjapi();
                while (!stop.get()) {
                    Thread.sleep(1);
                    STATUSINFO status = new STATUSINFO();
                    if (mine.hFSession == 0) {
                        mine.ZamSessionConnect("other", null, null, null, null, null, null, null,
                                new CONNECTPARMS(), status);
                        continue;
                    }
                    int result = countDocuments(mine, status);
                    if (result == 4010) {
                        assertTrue(status.ulClientReas1 >= 1 && status.ulClientReas1 <= 3,
                                "reason " + status.ulClientReas1);
                        endedCalls.incrementAndGet();
                        mine.hFSession = 0;
                    } else if (result == 0 && status.usCount1 == 3) {
                        (crashed.get() ? countsAfter : countsBefore).incrementAndGet();
                    }
                }
            } catch (Throwable t) {
                synchronized (failures) {
                    failures.add(t);
                }
            }
        });
        other.start();
        long deadline = System.nanoTime() + 20_000_000_000L;
        while (countsBefore.get() < 1 && System.nanoTime() < deadline && other.isAlive()) {
            Thread.sleep(1);
        }

        StandIn.crashAfter("ZamStoreDocument", 1, Crash.KILL);
        STATUSINFO inFlight = new STATUSINFO();
        STOREOPTS options = new STOREOPTS();
        options.szCollName = "TESTS";
        int result = c.api.ZamStoreDocument(ArchiveClient.sending(ArchiveTest.content(40, 9), null,
                null), (short) 3, options, "F-2002", new String[1], null, inFlight);
        assertEquals(4010, result);
        assertEquals(1, inFlight.ulClientReas1, "in flight");
        int ended = inFlight.ulClientReas2;

        assertTrue(StandIn.openArchive(archive));
        crashed.set(true);
        STATUSINFO old = new STATUSINFO();
        int oldSession = c.api.hFSession;
        assertEnded(c.api.ZamFindFolderSingle(ArchiveClient.folder("F-2002"), null, old,
                new FOLDERINFO()), old, 3, ended);
        STATUSINFO freed = new STATUSINFO();
        assertEnded(c.api.ZamFreeResource(lentBlock, freed), freed, 3, ended);
        assertEquals(oldSession, c.api.hFSession, "the session is the caller's to drop");
        assertEquals(0, StandIn.calls("ZamFindFolderSingle").length, "never reached the new one");
        assertEquals(0, StandIn.calls("ZamFreeResource").length, "never reached the new one");
        assertTrue(Arrays.stream(StandIn.calls("WriteLog")).anyMatch(w -> Rec.of(w.memory(1))
                .u32(8) == 3 && text(w.memory(2)).equals(PREFIX + "ZamFindFolderSingle")),
                "the end line of the call answered here still reaches the log");

        ArchiveClient again = ArchiveClient.connect();
        DOCUMENTINFO[] docs = again.listDocuments("F-2002");
        assertTrue(Arrays.stream(docs).anyMatch(d -> d.docid.equals(stored)), stored);
        assertEquals(before + 2, docs.length, "the store in flight was committed");
        DOCBUFFER doc = new DOCBUFFER();
        again.check(again.getDocument(stored, doc), "fetch");
        assertArrayEquals(ArchiveTest.content(300, 7), doc.pBuffer);

        deadline = System.nanoTime() + 20_000_000_000L;
        while (countsAfter.get() < 3 && System.nanoTime() < deadline && other.isAlive()) {
            Thread.sleep(10);
        }
        stop.set(true);
        other.join();
        assertEquals(List.of(), failures);
        assertTrue(endedCalls.get() >= 1, "the other thread's session ended with its surrogate");
        assertTrue(countsAfter.get() >= 3, "the other thread went on: " + countsAfter.get());
        again.disconnect();

        // The kit's reset forgets what ended surrogates issued: a test's numbers reach the
        // stand-in again, whatever test ended a surrogate before it.
        StandIn.reset();
        c.api.ZamFindFolderSingle(ArchiveClient.folder("F-2002"), null, new STATUSINFO(),
                new FOLDERINFO());
        assertEquals(oldSession, StandIn.calls("ZamFindFolderSingle")[0].value(1));
    }

    /**
     * An unchanged program on the archive and log of its environment: the new surrogate opens the
     * archive again by itself, the program reconnects and finds its store, and the log file says
     * how the surrogate ended, followed by the failed call's end line.
     */
    @Test
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void programOnTheArchiveOfItsEnvironmentReconnectsAndTheLogTellsTheEnd() throws Exception {
        Path log = dir.resolve("native.log");
        try (ArchiveChild child = ArchiveChild.startWithEnvironment(dir.resolve("env.db"), log,
                "crash")) {
            String id = child.line();
            assertTrue(id.matches("QD\\d{8}"), id);
            assertEquals("4010 1 1", child.line(), "in flight, generation 1");
            assertEquals("found " + id, child.line());
            child.waitForExit();
        }
        List<String> lines = java.nio.file.Files.readAllLines(log);
        int told = -1;
        for (int i = 0; i < lines.size(); i++) {
            if (lines.get(i).contains(" StoreLog value=4010 name=quvwjapi message=")) {
                assertEquals(-1, told, "told once");
                told = i;
            }
        }
        assertTrue(told >= 0 && told + 1 < lines.size(), String.join("\n", lines));
        Matcher restart = RESTART.matcher(lines.get(told).replaceFirst(".* message=", ""));
        assertTrue(restart.matches(), lines.get(told));
        assertEquals("1 killed by signal 9 (Killed) 2",
                restart.group(1) + " " + restart.group(2) + " " + restart.group(3));
        assertTrue(lines.get(told + 1).matches(".* WriteLog rc=4010 reas1=1 reas2=1 host=// name="
                + PREFIX + "ZamStoreDocument message=End of JNI API"), lines.get(told + 1));
    }

    /** The hook's arguments; in a 32-bit JVM, where it would end the JVM, it is refused. */
    @Test
    void crashHookIsRefusedInProcessAndForUnknownCalls() {
        if (!"64".equals(System.getProperty("sun.arch.data.model"))) {
            assertThrows(UnsupportedOperationException.class,
                    () -> StandIn.crashAt("ZamCountDocumentsAll", 1, Crash.KILL));
            assertEquals(0, countDocuments(api, new STATUSINFO()));
            return;
        }
        assertThrows(IllegalArgumentException.class, () -> StandIn.crashAt("ZamNoSuch", 1,
                Crash.KILL));
        assertThrows(IllegalArgumentException.class, () -> StandIn.crashAfter(null, 0,
                Crash.KILL));
        StandIn.crashAt("ZamCountDocumentsAll", 1, Crash.KILL);
        StandIn.reset();
        assertEquals(0, countDocuments(api, new STATUSINFO()), "reset disarms it");
        assertFalse(Arrays.stream(StandIn.calls()).anyMatch(c -> c.function.equals("StoreLog")
                && c.value(1) == 4010), "no surrogate ended");
    }
}
