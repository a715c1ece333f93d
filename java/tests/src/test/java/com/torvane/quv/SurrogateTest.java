package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.Record;
import com.torvane.quv.standin.Script;
import com.torvane.quv.standin.StandIn;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.concurrent.CountDownLatch;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The 64-bit bridge's surrogate process itself: a fault in reading what the library lent costs
 * the call's content, not the process, and the process holds no descriptor but those the bridge
 * handed it and the memory it shares with the bridge.
 */
@EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
class SurrogateTest {
    final quvjapi api = new quvjapi();

    /** The JVM's one live surrogate. */
    static ProcessHandle surrogate() {
        List<ProcessHandle> live = surrogatesOf(ProcessHandle.current());
        assertEquals(1, live.size(), "live surrogates: " + live);
        return live.get(0);
    }

    /** The live surrogates among the children of `jvm`. */
    static List<ProcessHandle> surrogatesOf(ProcessHandle jvm) {
        return jvm.children().filter(p -> p.info().command().orElse("")
                .endsWith("quvwapi-surrogate") && !ended(p.pid())).toList();
    }

    /** Whether the process is gone or has ended and waits to be reaped. */
    static boolean ended(long pid) {
        try {
            String stat = Files.readString(Path.of("/proc/" + pid + "/stat"));
            char state = stat.charAt(stat.lastIndexOf(')') + 2);
            return state == 'Z' || state == 'X';
        } catch (IOException gone) {
            return true;
        }
    }

    static STATUSINFO archiveStatus() {
        STATUSINFO status = new STATUSINFO();
        status.HostRC = "left";
        return status;
    }

    static Record hostCodes() {
        return Record.of("STATUSINFO").set("ulClientReas1", 17).set("HostRC", "00")
                .set("HostReas1", "DOCU").set("HostReas2", "OK");
    }

    /** A call that read lent content short: 4011 with the archive's status, the same process. */
    void assertReadShort(int result, STATUSINFO status, long surrogateBefore) {
        assertEquals(4011, result);
        assertEquals(0, status.ulClientRC, "the archive's status");
        assertEquals(17, status.ulClientReas1);
        assertEquals("00/DOCU/OK", status.HostRC + "/" + status.HostReas1 + "/" + status.HostReas2);
        assertEquals(surrogateBefore, surrogate().pid(), "the same surrogate");
        assertFalse(Arrays.stream(StandIn.calls()).anyMatch(c -> c.function.equals("StoreLog")
                && c.value(1) == 4010), "no surrogate ended");
        // Every block lent, read or not, went back to the same stand-in (the extension counts
        // what was not); the thread's channel goes on.
        Script.of("ZamCountDocumentsAll").enqueue();
        assertEquals(0, api.ZamCountDocumentsAll(ArchiveClient.folder("F-1001"), (byte) 0, null,
                new STATUSINFO()));
    }

    /**
     * The archive states a part longer than the block it lent, which ends right before memory
     * that cannot be read: the read faults in the surrogate, whose handler turns the fault into
     * a short read. Within the first step of a read, and after several; the parts before the
     * one read short are delivered.
     */
    @ParameterizedTest(name = "{0} of {1} bytes stated as {2}")
    @CsvSource({
        "document, 100,    4196",
        "document, 300000, 500000",
        "object,   300000, 300001",
    })
    void lengthStatedBeyondTheLentBlockReturns4011AndKeepsTheSurrogate(String part, int lent,
            int stated) {
        byte[] document = RetrievalTest.content(part.equals("document") ? lent : 5000, 3);
        byte[] index = RetrievalTest.content(40, 4);
        byte[] object = RetrievalTest.content(part.equals("object") ? lent : 30, 5);
        Script.of("ZamGetDocument").status(hostCodes()).content(9, document, index, object)
                .set(9, part.equals("document") ? "ulBuflen" : "Annotations.ulObjLength", stated)
                .enqueue();
        long before = surrogate().pid();
        DOCBUFFER doc = DocBufferTest.docBuffer(0, 0, null, null);
        STATUSINFO status = archiveStatus();

        int result = api.ZamGetDocument("QD00000001", (short) 0, null, null, 0, 0, 0, 0, doc,
                null, status);

        if (part.equals("document")) {
            assertNull(doc.pBuffer, "nothing read short is delivered");
        } else {
            assertArrayEquals(document, doc.pBuffer, "the part before stays delivered");
        }
        assertEquals(3, StandIn.handedBack().length, "every block lent went back");
        assertReadShort(result, status, before);
    }

    /** With overlays: the document and the annotation are delivered, the overlays are not. */
    @Test
    void overlayStatedBeyondItsBlockReturns4011AfterTheDocumentAndAnnotation() {
        int overlays = OverlayRetrievalTest.OVERLAYS;
        Outcome o = Outcome.result(0).status(hostCodes().bytes())
                .patch(Patch.at(overlays, 4, RetrievalTest.u32(30)))
                .patch(Patch.block(overlays, 8, RetrievalTest.content(30, 100)))
                .patch(Patch.at(overlays, 12, RetrievalTest.u32(3)))
                .patch(Patch.at(overlays, 2672, RetrievalTest.u32(4)))
                .patch(Patch.block(overlays, 2676, RetrievalTest.content(4, 50)));
        OverlayRetrievalTest.overlay(OverlayRetrievalTest.overlay(OverlayRetrievalTest.overlay(
                o, 0, 10, true), 1, 20, true), 2, 7, true);
        o.patch(Patch.at(overlays, OverlayRetrievalTest.entry(1), RetrievalTest.u32(20 + 4096)));
        StandIn.enqueue("ZamGetDocAndOverlays", o);
        long before = surrogate().pid();
        DOCOVERLAYS d = OverlayRetrievalTest.previous();
        OVERLAYSTRG[] previous = d.aOverlays;
        STATUSINFO status = archiveStatus();

        int result = api.ZamGetDocAndOverlays("QD00000001", (short) 0, null, null, 0, 0, d, null,
                status);

        assertArrayEquals(RetrievalTest.content(30, 100), d.pDocument);
        assertArrayEquals(RetrievalTest.content(4, 50), d.Annotations.pIdxBuffer);
        assertSame(previous, d.aOverlays, "no overlay delivered");
        assertEquals(55, d.ulNumOverlays);
        assertArrayEquals(new int[] {30, 4, 10, 20, 7}, StandIn.handedBack(),
                "every block lent went back");
        assertReadShort(result, status, before);
    }

    // ---- descriptors ----

    /**
     * What each of the process's descriptors is, with the inode of the file it holds: its
     * standard streams, the lifeline (a pipe the JVM holds the other end of), the control socket,
     * and the memory files of the channels and segments; anything else by its number and link.
     */
    static Map<String, Set<Object>> descriptors(long pid) throws IOException {
        Map<String, Set<Object>> kinds = new TreeMap<>();
        List<String> jvmHolds = new ArrayList<>();
        try (Stream<Path> fds = Files.list(Path.of("/proc/self/fd"))) {
            for (Path fd : fds.toList()) {
                try {
                    jvmHolds.add(Files.readSymbolicLink(fd).toString());
                } catch (NoSuchFileException closed) {
                    // the listing's own descriptor, or one closed since
                }
            }
        }
        try (Stream<Path> fds = Files.list(Path.of("/proc/" + pid + "/fd"))) {
            for (Path fd : fds.toList()) {
                int number = Integer.parseInt(fd.getFileName().toString());
                String link;
                Object inode;
                try {
                    link = Files.readSymbolicLink(fd).toString();
                    inode = Files.getAttribute(fd, "unix:ino");
                } catch (NoSuchFileException closed) {
                    continue;
                }
                String kind;
                if (number <= 2) {
                    kind = "standard stream";
                } else if (number == 3 && link.startsWith("pipe:") && jvmHolds.contains(link)) {
                    kind = "lifeline";
                } else if (number == 4 && link.startsWith("socket:")) {
                    kind = "control socket";
                } else if (link.startsWith("/memfd:quvwapi-channel ")) {
                    kind = "channel";
                } else if (link.startsWith("/memfd:quvwapi-segment ")) {
                    kind = "segment";
                } else {
                    kind = number + " -> " + link;
                }
                kinds.computeIfAbsent(kind, k -> new HashSet<>()).add(number <= 2 ? number : inode);
            }
        }
        return kinds;
    }

    static void assertOnlyItsOwn(Map<String, Set<Object>> kinds) {
        Map<String, Integer> counts = new TreeMap<>();
        kinds.forEach((kind, files) -> counts.put(kind, files.size()));
        counts.keySet().removeAll(List.of("channel", "segment"));
        assertEquals(Map.of("standard stream", 3, "lifeline", 1, "control socket", 1), counts,
                "descriptors: " + kinds);
    }

    static Set<Object> channels(Map<String, Set<Object>> kinds) {
        return kinds.getOrDefault("channel", Set.of());
    }

    /**
     * After a large buffer of the bridge's own was shared, and while 8 more threads each have a
     * channel: the listed descriptors, a channel's memory file more for each thread; once the
     * threads have ended, their channels are closed.
     */
    @Test
    void surrogateHoldsItsStreamsLifelineControlSocketAndSharedMemoryOnly() throws Exception {
        long pid = surrogate().pid();
        StandIn.enqueue("ZamGetDocument", Outcome.result(0));
        byte[] large = new byte[2 << 20];
        assertEquals(0, api.ZamGetDocument("QD00000001", (short) 0, null, null, 0, 0, 0, 0,
                DocBufferTest.docBuffer(1, large.length, large, null), null, new STATUSINFO()));
        Map<String, Set<Object>> before = descriptors(pid);
        assertOnlyItsOwn(before);
        assertFalse(channels(before).isEmpty(), "this thread's channel: " + before);

        int threads = 8;
        CountDownLatch called = new CountDownLatch(threads), done = new CountDownLatch(1);
        List<Thread> started = new ArrayList<>();
        List<Integer> results = new ArrayList<>();
        for (int i = 0; i < threads; i++) {
            StandIn.enqueue("ZamCountDocumentsAll", Outcome.result(0));
            Thread t = new Thread(() -> {
                int r = new quvjapi().ZamCountDocumentsAll(ArchiveClient.folder("F-1001"),
                        (byte) 0, null, new STATUSINFO());
                synchronized (results) {
                    results.add(r);
                }
                called.countDown();
                try {
                    done.await();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            });
            t.start();
            started.add(t);
        }
        called.await();
        Map<String, Set<Object>> during = descriptors(pid);
        done.countDown();
        for (Thread t : started) {
            t.join();
        }
        assertEquals(List.of(0, 0, 0, 0, 0, 0, 0, 0), results);
        assertOnlyItsOwn(during);
        // Channels of threads that ended before may close meanwhile: only the new ones count.
        Set<Object> theirs = new HashSet<>(channels(during));
        theirs.removeAll(channels(before));
        assertEquals(threads, theirs.size(), "a channel per thread: " + during);

        Set<Object> left = new HashSet<>(theirs);
        for (long deadline = System.nanoTime() + 5_000_000_000L; !left.isEmpty()
                && System.nanoTime() < deadline; ) {
            Thread.sleep(10);
            Map<String, Set<Object>> after = descriptors(pid);
            assertOnlyItsOwn(after);
            left.retainAll(channels(after));
        }
        assertEquals(Set.of(), left, "the ended threads' channels closed");
    }
}
