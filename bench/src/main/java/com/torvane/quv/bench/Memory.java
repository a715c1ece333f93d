package com.torvane.quv.bench;

import com.torvane.quv.standin.StandIn;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Native memory over a long run of the bridge: resident size (VmRSS) and the C allocator's bytes
 * in use, after a warm-up and then every 2 x 10^5 of 10^6 calls that cycle through the benchmarked
 * cases (short lists, a lent document of 64 KiB, 100 overlays, connects, the frame),
 * and every 25 of 100 write-backs of 65,535-entry folder and document lists, by the bridge and
 * then, as the control, by the floor library, after 50 of each way that settle the JVM. What the bridge kept would show as growth from
 * one line to the next that the floor's lines do not show. The C heap's figure is glibc's main
 * arena, where this thread's blocks go (the stand-in's copies of the long lists show there);
 * the JVM's other threads have arenas of their own. Run by ./bench.sh after the table.
 */
public final class Memory {
    private Memory() {
    }

    static long rssKiB() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IllegalStateException("no VmRSS");
    }

    static long[] look(String when) throws IOException {
        System.gc();
        long rss = rssKiB();
        long heap = Floor.nativeHeapInUse() >> 10;
        System.out.printf("%-34s RSS %,9d KiB, C heap in use %,9d KiB, stand-in blocks: "
                + "heap %d, lent %d%n", when, rss, heap, StandIn.liveHeapBlocks(),
                StandIn.liveApiBlocks());
        return new long[] {rss, heap};
    }

    static Case quiet(Case c) {
        StandIn.reset();
        c.fresh();
        c.script(false);
        return c;
    }

    /** `n` write-backs of a 65,535-entry folder list and of a document list, made `way`. */
    static void longLists(Way way, int n, boolean shown) throws IOException {
        StandIn.reset();
        FolderListBench folders = new FolderListBench();
        folders.entries = 65535;
        DocumentListBench documents = new DocumentListBench();
        documents.entries = 65535;
        for (Case c : new Case[] {folders, documents}) {
            c.fresh();
            c.script(false);
        }
        StandIn.quiet();
        for (int i = 0; i < 5; i++) {
            folders.call(way);
            documents.call(way);
        }
        String who = way.name().toLowerCase();
        long[] first = shown ? look(who + ": after 5 long lists of each") : null;
        long[] last = first;
        for (int i = 1; i <= n; i++) {
            folders.call(way);
            documents.call(way);
            if (shown && i % 25 == 0) {
                last = look(String.format("%s: after %d more", who, i));
            }
        }
        if (shown) {
            System.out.printf("%s, over %d write-backs of each: RSS %+,d KiB, C heap in use %+,d "
                    + "KiB%n", who, n, last[0] - first[0], last[1] - first[1]);
        }
    }

    public static void main(String[] args) throws IOException {
        int total = args.length > 0 ? Integer.parseInt(args[0]) : 1_000_000;
        FolderListBench folders = new FolderListBench();
        folders.entries = 10;
        DocumentListBench documents = new DocumentListBench();
        documents.entries = 10;
        ContentBench lent = new ContentBench();
        lent.option = 0;
        lent.size = 64 << 10;
        // One outcome stands per function: the retrieval is the lent kind.
        Case[] cases = {new FrameBench(), folders, documents, lent, new OverlaysBench(),
            new ConnectBench()};
        StandIn.reset();
        for (Case c : cases) {
            c.fresh();
            c.script(false);
        }
        StandIn.quiet();
        for (int i = 0; i < 100_000; i++) {
            cases[i % cases.length].call(Way.BRIDGE);
        }
        long[] first = look("after 10^5 calls of warm-up");
        long[] last = first;
        for (int i = 1; i <= total; i++) {
            cases[i % cases.length].call(Way.BRIDGE);
            if (i % (total / 5) == 0) {
                last = look(String.format("after %,d calls", i));
            }
        }
        System.out.printf("over %,d calls: RSS %+,d KiB, C heap in use %+,d KiB%n", total,
                last[0] - first[0], last[1] - first[1]);

        // A fresh JVM's first hundred long write-backs grow its own memory whichever way makes
        // them (seen with either first); 50 each way settle it before anything is counted. The
        // floor's figures after the bridge's are the control.
        for (Way way : new Way[] {Way.FLOOR, Way.BRIDGE}) {
            longLists(way, 50, false);
        }
        for (Way way : new Way[] {Way.BRIDGE, Way.FLOOR}) {
            longLists(way, 100, true);
        }
        Agreement.nothingLeft("the memory run");
        StandIn.reset();
    }
}
