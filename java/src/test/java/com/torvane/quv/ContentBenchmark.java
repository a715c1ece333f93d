package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Retrieval of a document in a buffer the API lends (location option 0), against a native memcpy
 * of the same size in the same process. The stand-in copies the content into the block it lends
 * during the call; the same call with the content left in files (option 2, nothing delivered)
 * measures that part alone, so the difference is what the bridge's delivery costs. Run with
 * ./bench.sh (not part of the test run).
 */
@Tag("benchmark")
class ContentBenchmark {
    final quvjapi api = new quvjapi();

    long bestRetrieval(int locOpts, byte[] content, int rounds) {
        long best = Long.MAX_VALUE;
        for (int r = 0; r < rounds; r++) {
            StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                    .patch(Patch.at(10, 264, RetrievalTest.u32(content.length)))
                    .patch(Patch.block(10, 268, content)));
            DOCBUFFER doc = DocBufferTest.docBuffer(locOpts, 0, null, null);
            long t0 = System.nanoTime();
            api.ZamGetDocument(null, (short) 0, null, null, 0, 0, 0, 0, doc, null, new STATUSINFO());
            best = Math.min(best, System.nanoTime() - t0);
            if (locOpts == 0) {
                assertEquals(content.length, doc.pBuffer.length);
            }
            StandIn.reset();
        }
        return best;
    }

    @Test
    void lentDocumentDeliveryAgainstMemcpy() {
        for (int size : new int[] {1 << 20, 64 << 20, 1 << 20, 64 << 20}) {
            byte[] content = RetrievalTest.content(size, 3);
            int rounds = size > (8 << 20) ? 5 : 50;
            long delivered = bestRetrieval(0, content, rounds);
            long standInOnly = bestRetrieval(2, content, rounds);
            long memcpy = StandIn.memcpyNanos(size, rounds);
            long bridge = delivered - standInOnly;
            System.out.printf("document of %5.1f MiB: call %9d ns, stand-in alone %9d ns, "
                    + "delivery %9d ns, memcpy %9d ns, delivery/memcpy %5.2f%n",
                    size / 1048576.0, delivered, standInOnly, bridge, memcpy,
                    (double) bridge / memcpy);
        }
    }
}
