package com.torvane.quv.bench;

import com.torvane.quv.ANNOTATIONS;
import com.torvane.quv.DOCBUFFER;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.quvjapi;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.util.Arrays;

/**
 * The bridge's own buffers (location option 1), in whichever JVM runs it: a document retrieved
 * into the caller's array, and a document stored from it, at 1 MiB and 64 MiB, through the
 * bridge only (the floor and JNA ways are 32-bit libraries), so that the in-process bridge in
 * the i386 JVM and the 64-bit bridge with its surrogate can be set side by side. The stand-in is
 * quiet: it writes only the length of a retrieval and stores nothing, so the time is the
 * bridge's carrying of the bytes. Each case is timed in rounds that take turns; a figure is the
 * median of its rounds. Arguments: rounds (default 15) and milliseconds per case and round
 * (default 300). Run from the benchmarks' jar in either JVM, its natives on java.library.path:
 * {@code java -Xms1g -Xmx1g -XX:+AlwaysPreTouch -Djava.library.path=build-amd64/lib -cp
 * bench/target/benchmarks.jar com.torvane.quv.bench.OwnBuffers}.
 */
public final class OwnBuffers {
    private OwnBuffers() {
    }

    static final int[] SIZES = {1 << 20, 64 << 20};

    /** One case: a retrieval or a store of `size` bytes. */
    static final class Run {
        final boolean store;
        final int size;
        final byte[] array;
        final quvjapi api = new quvjapi();

        Run(boolean store, int size) {
            this.store = store;
            this.size = size;
            this.array = Records.content(size, 7);
        }

        void script() {
            if (store) {
                StandIn.enqueue("ZamStoreDocument", Outcome.result(0)
                        .patch(Patch.at(6, 0, "QD00000099".getBytes())));
            } else {
                StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                        .patch(Patch.at(10, 264, Records.u32(size))));
            }
        }

        int call() {
            DOCBUFFER doc = new DOCBUFFER();
            doc.Annotations = new ANNOTATIONS();
            doc.LocOpts = 1;
            doc.ulBuflen = size;
            doc.pBuffer = array;
            STATUSINFO status = new STATUSINFO();
            if (store) {
                return api.ZamStoreDocument(doc, (short) 1, null, null, new String[1], null,
                        status);
            }
            return api.ZamGetDocument("D-0001", (short) 1, null, null, 0, 0, 0, 0, doc, null,
                    status);
        }

        String name() {
            return (store ? "store, option 1, " : "retrieval, option 1, ") + (size >> 20) + " MiB";
        }
    }

    public static void main(String[] args) {
        int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 15;
        long millis = args.length > 1 ? Long.parseLong(args[1]) : 300;
        Run[] runs = new Run[SIZES.length * 2];
        int n = 0;
        for (boolean store : new boolean[] {false, true}) {
            for (int size : SIZES) {
                runs[n++] = new Run(store, size);
            }
        }
        double[][] nanos = new double[runs.length][rounds];
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < runs.length; k++) {
                int v = (k + r) % runs.length;
                Run run = runs[v];
                StandIn.reset();
                run.script();
                StandIn.quiet();
                for (int i = 0; i < 3; i++) {
                    check(run, run.call());
                }
                long ops = 0;
                long start = System.nanoTime();
                long end = start + millis * 1_000_000;
                long now;
                do {
                    check(run, run.call());
                    ops++;
                    now = System.nanoTime();
                } while (now < end);
                nanos[v][r] = (double) (now - start) / ops;
            }
        }
        StandIn.reset();
        System.out.printf("%s %s, %s, %d rounds%n", System.getProperty("java.vm.name"),
                System.getProperty("java.version"), System.getProperty("os.arch"), rounds);
        for (int v = 0; v < runs.length; v++) {
            double[] sorted = nanos[v].clone();
            Arrays.sort(sorted);
            System.out.printf("  %-30s %10.1f us  (%.1f to %.1f)%n", runs[v].name(),
                    sorted[rounds / 2] / 1000, sorted[0] / 1000, sorted[rounds - 1] / 1000);
        }
    }

    static void check(Run run, int result) {
        if (result != 0) {
            throw new IllegalStateException(run.name() + " returned " + result);
        }
    }
}
