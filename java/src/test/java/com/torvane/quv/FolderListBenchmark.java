package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Time per entry of a folder list written back into Java, at a short and at the longest list.
 * A write-back that keeps its local references grows with the list; one that gives them back
 * as it goes stays flat. Run with: ./bench.sh (not part of the test run); BENCH_SIZES=1000,4000
 * picks other list lengths.
 */
@Tag("benchmark")
class FolderListBenchmark {
    @Test
    void folderListWriteBack() {
        quvjapi api = new quvjapi();
        INDEXVALUE criterion = new INDEXVALUE();
        String sizes = System.getenv().getOrDefault("BENCH_SIZES", "1000,65535,1000,65535");
        for (String size : sizes.split(",")) {
            int n = Integer.parseInt(size.trim());
            Rec list = FolderTest.folderList(n);
            FOLDERINFO[] found = FolderTest.folders(n);
            int rounds = Math.max(3, 200_000 / n);
            long best = Long.MAX_VALUE;
            for (int r = 0; r < rounds; r++) {
                StandIn.enqueue("ZamFindFolders", Outcome.result(0).list(list.b, n));
                long t0 = System.nanoTime();
                api.ZamFindFolders(0, criterion, null, null, null, null, (short) 0, null,
                        new STATUSINFO(), found);
                best = Math.min(best, System.nanoTime() - t0);
                StandIn.reset();
            }
            FolderTest.assertFolder(found[n - 1], n - 1);
            assertEquals(0, StandIn.liveApiBlocks());
            System.out.printf("folder list of %5d entries: %7.0f ns per entry (best of %d)%n",
                    n, (double) best / n, rounds);
        }
    }
}
