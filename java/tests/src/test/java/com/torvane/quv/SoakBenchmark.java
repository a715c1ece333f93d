package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.torvane.quv.EntryPoints.EntryPoint;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.management.ObjectName;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Memory of the test JVM over a long run: its resident size (VmRSS of /proc/self/status), the
 * Java heap, the JVM's own native memory (from its native memory tracking), what is resident
 * besides ("the rest": the libraries' and the C allocator's), and the stand-in's live heap and
 * lent blocks; every 10^5 of 10^6 mixed calls of all 23 entry points, then every 25 of 100
 * write-backs of a 65,535-entry folder list. What the bridge kept would show as a rest that keeps
 * growing. The stand-in's journal is emptied every 10^3
 * calls, as it would otherwise grow by itself (and the allocator's figures with it). Run with BENCH_SOAK=1 ./bench.sh (not part of the test run).
 */
@Tag("benchmark")
class SoakBenchmark {
    static final int BATCH = 1_000;

    final quvjapi api = new quvjapi();
    final Map<String, Outcome> outcomes = new HashMap<>();

    /**
     * One look at the process. `jvmKiB` is the JVM's own native memory (its code, GC tables,
     * threads, classes: what its native memory tracking counts besides the Java heap); `restKiB`
     * is what is resident and tracked by no one: the libraries' own memory and the C allocator's.
     */
    record Figures(String when, long rssKiB, long heapUsedKiB, long heapCommittedKiB, long jvmKiB,
                   long restKiB, int liveHeapBlocks, int liveApiBlocks) {
        @Override
        public String toString() {
            return String.format("%-26s RSS %7d KiB: Java heap %7d committed (%6d used), JVM's "
                    + "own %6d, the rest %6d; stand-in live heap blocks %d, lent blocks %d", when,
                    rssKiB, heapCommittedKiB, heapUsedKiB, jvmKiB, restKiB, liveHeapBlocks,
                    liveApiBlocks);
        }
    }

    static long rssKiB() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new AssertionError("no VmRSS");
    }

    /** The committed KiB of one line of the JVM's native memory summary. */
    static long committedKiB(String summary, String line) {
        Matcher m = Pattern.compile(Pattern.quote(line) + "[^\n]*committed=(\\d+)KB").matcher(summary);
        if (!m.find()) {
            throw new AssertionError("no " + line + " in\n" + summary);
        }
        return Long.parseLong(m.group(1));
    }

    static Figures figures(String when) throws Exception {
        System.gc();
        // ./bench.sh runs the JVM with its native memory tracking on.
        String summary = (String) ManagementFactory.getPlatformMBeanServer().invoke(
                new ObjectName("com.sun.management:type=DiagnosticCommand"), "vmNativeMemory",
                new Object[] {new String[] {"summary"}}, new String[] {String[].class.getName()});
        long rss = rssKiB();
        long total = committedKiB(summary, "Total:");
        long heap = committedKiB(summary, "Java Heap (");
        long used = ManagementFactory.getMemoryMXBean().getHeapMemoryUsage().getUsed() >> 10;
        return new Figures(when, rss, used, heap, total - heap, rss - total,
                StandIn.liveHeapBlocks(), StandIn.liveApiBlocks());
    }

    /** `batches` x 10^3 calls, every entry point in turn, each batch's blocks all given back. */
    void calls(int batches) {
        for (int b = 0; b < batches; b++) {
            for (int k = 0; k < BATCH; k++) {
                EntryPoint e = EntryPoints.ALL.get((b + k) % EntryPoints.ALL.size());
                if (StressTest.queued(e)) {
                    StandIn.enqueue(e.function(), outcomes.computeIfAbsent(e.function(),
                            f -> e.outcome().get()));
                }
                e.call(api, e.goodArgs());
            }
            assertEquals(0, StandIn.liveHeapBlocks());
            assertEquals(0, StandIn.liveApiBlocks());
            assertEquals(0, StandIn.pendingOutcomes());
            StandIn.reset();
        }
    }

    /**
     * The first 10^5 calls and the first 25 lists settle the JVM (compiled code, the GC's tables
     * for a larger heap, the allocator's arenas); the figures after them show what stays.
     */
    @Test
    void nativeMemoryOverAMillionCallsAndTheLongestWriteBacks() throws Exception {
        calls(100);
        System.out.println("soak: " + figures("warm-up, 10^5 calls"));
        long took = 0;
        Figures settled = null;
        Figures million = null;
        for (int step = 1; step <= 10; step++) {
            long t0 = System.nanoTime();
            calls(100);
            took += System.nanoTime() - t0;
            million = figures("+" + step + " x 10^5 calls");
            System.out.println("soak: " + million);
            if (step == 1) {
                settled = million;
            }
        }

        int n = 65535;
        Outcome longest = EntryPoints.status(0).list(FolderTest.folderList(n).b, n);
        FOLDERINFO[] found = EntryPoints.folderResults(n);
        INDEXVALUE criterion = FolderTest.criterion("IX", "value");
        Figures firstLists = null;
        Figures lists = null;
        for (int i = 1; i <= 100; i++) {
            StandIn.enqueue("ZamFindFolders", longest);
            api.ZamFindFolders(0, criterion, null, null, null, null, (short) 0, null,
                    new STATUSINFO(), found);
            assertEquals(0, StandIn.liveApiBlocks());
            StandIn.reset();
            if (i % 25 == 0) {
                lists = figures("+" + i + " lists of 65,535");
                System.out.println("soak: " + lists);
                if (firstLists == null) {
                    firstLists = lists;
                }
            }
        }
        FolderTest.assertFolder(found[n - 1], n - 1);

        System.out.printf("soak: 10^6 calls in %.1f s (%.1f us per call); the rest changed by "
                + "%+d KiB over the last 9 x 10^5 calls and by %+d KiB over the last 75 lists%n",
                took / 1e9, took / 1e3 / 1e6, million.restKiB() - settled.restKiB(),
                lists.restKiB() - firstLists.restKiB());
    }
}
