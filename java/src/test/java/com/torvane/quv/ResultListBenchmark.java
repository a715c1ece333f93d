package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.util.function.IntConsumer;
import java.util.function.ToIntFunction;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Time per entry of a result list written back into Java, at a short and at the longest list.
 * A write-back that keeps its local references grows with the list; one that gives them back
 * as it goes stays flat. Run with: ./bench.sh (not part of the test run); BENCH_SIZES=1000,4000
 * picks other list lengths.
 */
@Tag("benchmark")
class ResultListBenchmark {
    final quvjapi api = new quvjapi();

    static int[] sizes() {
        String sizes = System.getenv().getOrDefault("BENCH_SIZES", "1000,65535,1000,65535");
        return java.util.Arrays.stream(sizes.split(",")).mapToInt(s -> Integer.parseInt(s.trim()))
                .toArray();
    }

    /** Best time of a few rounds of `search`, which finds the list queued for `function`. */
    static void measure(String what, String function, ToIntFunction<Integer> entryBytes,
                        IntConsumer prepare, Runnable search, IntConsumer check) {
        for (int n : sizes()) {
            byte[] list = new byte[entryBytes.applyAsInt(n)];
            prepare.accept(n);
            int rounds = Math.max(3, 200_000 / n);
            long best = Long.MAX_VALUE;
            for (int r = 0; r < rounds; r++) {
                StandIn.enqueue(function, Outcome.result(0).list(list, n));
                long t0 = System.nanoTime();
                search.run();
                best = Math.min(best, System.nanoTime() - t0);
                StandIn.reset();
            }
            check.accept(n);
            assertEquals(0, StandIn.liveApiBlocks());
            System.out.printf("%s list of %5d entries: %7.0f ns per entry (best of %d)%n",
                    what, n, (double) best / n, rounds);
        }
    }

    FOLDERINFO[] folders;
    DOCUMENTINFO[] documents;

    @Test
    void folderListWriteBack() {
        INDEXVALUE criterion = new INDEXVALUE();
        measure("folder", "ZamFindFolders", n -> n * FolderTest.FOLDERINFO,
                n -> folders = FolderTest.folders(n),
                () -> api.ZamFindFolders(0, criterion, null, null, null, null, (short) 0, null,
                        new STATUSINFO(), folders),
                n -> assertEquals("", folders[n - 1].FolderID));
    }

    @Test
    void documentListWriteBack() {
        measure("document", "ZamFindDocumentsAll", n -> n * DocumentTest.DOCUMENTINFO,
                n -> documents = DocumentTest.documents(n),
                () -> api.ZamFindDocumentsAll(null, null, null, 0, (short) 0, null,
                        new STATUSINFO(), documents),
                n -> assertEquals("", documents[n - 1].docid));
    }
}
