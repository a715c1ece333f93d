package com.torvane.quv.bench;

import com.torvane.quv.ANNOTATIONS;
import com.torvane.quv.DOCBUFFER;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import org.openjdk.jmh.annotations.Param;

/**
 * A document retrieved into Java: under option 0 the API lends the document and the call makes
 * a new byte[] of it, under option 1 the API fills a buffer of the caller's size, which reaches
 * the caller's byte[]. Quiet, the stand-in lends the same block again (option 0) and writes only
 * the length (option 1), so the time is the delivery's; MemcpyBench is its measure.
 */
public class ContentBench extends Case {
    @Param({"0", "1"})
    public int option;

    @Param({"65536", "1048576", "67108864"})
    public int size;

    byte[] content;
    byte[] callerBuffer;
    DOCBUFFER doc;
    STATUSINFO status;

    @Override
    protected void script(boolean full) {
        if (content == null) {
            content = Records.content(size, 7);
        }
        Outcome outcome = Outcome.result(0).patch(Patch.at(10, 264, Records.u32(size)));
        if (option == 0) {
            outcome.patch(Patch.block(10, 268, content));
        } else if (full) {
            outcome.patch(Patch.at(10, 0, content).through(268));
        }
        StandIn.enqueue("ZamGetDocument", outcome);
    }

    @Override
    protected void fresh() {
        callerBuffer = option == 1 ? new byte[size] : null;
    }

    @Override
    protected int call(Way way) {
        doc = new DOCBUFFER();
        doc.Annotations = new ANNOTATIONS();
        doc.LocOpts = option;
        if (option == 1) {
            doc.ulBuflen = size;
            doc.pBuffer = callerBuffer;
        }
        status = new STATUSINFO();
        return switch (way) {
            case BRIDGE -> api.ZamGetDocument("D-0001", (short) 1, null, null, 0, 0, 0, 0, doc,
                    null, status);
            case FLOOR -> floor.ZamGetDocument("D-0001", (short) 1, null, null, 0, 0, 0, 0, doc,
                    null, status);
            case JNA -> jna.ZamGetDocument("D-0001", (short) 1, null, null, 0, 0, 0, 0, doc,
                    null, status);
        };
    }

    @Override
    protected Object[] written() {
        return new Object[] {status, doc};
    }

    @Override
    protected void verify() {
        if (!java.util.Arrays.equals(content, doc.pBuffer) || doc.ulBuflen != size) {
            throw new IllegalStateException("the document was not delivered");
        }
    }
}
