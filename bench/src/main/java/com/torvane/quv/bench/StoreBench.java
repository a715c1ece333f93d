package com.torvane.quv.bench;

import com.torvane.quv.ANNOTATIONS;
import com.torvane.quv.DOCBUFFER;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import org.openjdk.jmh.annotations.Param;

/**
 * A document stored from the caller's array under location option 1: the bridge hands the API a
 * buffer of the array's bytes, and the API answers with the new document's ID. Quiet, the
 * stand-in writes only the ID and keeps nothing, so the time is the bridge's carrying of the
 * bytes to the API. The floor library and JNA have no store: only the bridge makes it, and the
 * check is the bridge's own, that the API received every byte the caller sent and the ID came
 * back.
 */
public class StoreBench extends Case {
    static final String ID = "QD00000099";

    @Param({"1048576", "67108864"})
    public int size;

    byte[] content;
    DOCBUFFER doc;
    String[] docId;
    STATUSINFO status;

    @Override
    protected List<Way> ways() {
        return List.of(Way.BRIDGE);
    }

    @Override
    protected void script(boolean full) {
        if (content == null) {
            content = Records.content(size, 11);
        }
        StandIn.enqueue("ZamStoreDocument", Outcome.result(0)
                .patch(Patch.at(6, 0, ID.getBytes(StandardCharsets.US_ASCII))));
    }

    @Override
    protected void fresh() {
    }

    @Override
    protected int call(Way way) {
        if (way != Way.BRIDGE) {
            throw new UnsupportedOperationException("a store is made through the bridge only");
        }
        doc = new DOCBUFFER();
        doc.Annotations = new ANNOTATIONS();
        doc.LocOpts = 1;
        doc.ulBuflen = size;
        doc.pBuffer = content;
        docId = new String[1];
        status = new STATUSINFO();
        return api.ZamStoreDocument(doc, (short) 1, null, null, docId, null, status);
    }

    @Override
    protected Object[] written() {
        return new Object[] {status, doc, docId};
    }

    @Override
    protected void verify() {
        Call[] stores = StandIn.calls("ZamStoreDocument");
        if (stores.length != 1 || stores[0].buffers == null
                || !Arrays.equals(content, stores[0].buffers[0])) {
            throw new IllegalStateException("the API did not receive the document");
        }
        if (!ID.equals(docId[0])) {
            throw new IllegalStateException("the store's ID came back as " + docId[0]);
        }
    }
}
