package com.torvane.quv.bench;

import com.torvane.quv.DOCOVERLAYS;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import org.openjdk.jmh.annotations.Param;

/** A retrieval with its overlays: a lent document of 64 KiB and 100 lent overlays of 4 KiB. */
public class OverlaysBench extends Case {
    static final int DOCUMENT = 64 << 10;
    static final int OVERLAY = 4 << 10;
    static final int OVERLAYS = 100;

    DOCOVERLAYS overlays;
    STATUSINFO status;
    Outcome outcome;

    @Override
    protected void script(boolean full) {
        if (outcome == null) {
            outcome = Outcome.result(0).patch(Patch.at(8, 4, Records.u32(DOCUMENT)))
                    .patch(Patch.block(8, 8, Records.content(DOCUMENT, 1)))
                    .patch(Patch.at(8, 12, Records.u32(OVERLAYS)));
            for (int i = 0; i < OVERLAYS; i++) {
                outcome.patch(Patch.at(8, 16 + 24 * i, Records.u32(OVERLAY)))
                        .patch(Patch.block(8, 20 + 24 * i, Records.content(OVERLAY, 2 + i)));
            }
        }
        StandIn.enqueue("ZamGetDocAndOverlays", outcome);
    }

    @Override
    protected void fresh() {
    }

    @Override
    protected int call(Way way) {
        overlays = new DOCOVERLAYS();
        status = new STATUSINFO();
        return switch (way) {
            case BRIDGE -> api.ZamGetDocAndOverlays("D-0001", (short) 1, null, null, 0, 0,
                    overlays, null, status);
            case FLOOR -> floor.ZamGetDocAndOverlays("D-0001", (short) 1, null, null, 0, 0,
                    overlays, null, status);
            case JNA -> jna.ZamGetDocAndOverlays("D-0001", (short) 1, null, null, 0, 0,
                    overlays, null, status);
        };
    }

    @Override
    protected Object[] written() {
        return new Object[] {status, overlays};
    }

    @Override
    protected void verify() {
        if (overlays.ulNumOverlays != OVERLAYS || overlays.aOverlays == null
                || overlays.aOverlays.length != OVERLAYS
                || !java.util.Arrays.equals(Records.content(OVERLAY, 2 + OVERLAYS - 1),
                        overlays.aOverlays[OVERLAYS - 1].pOverBuf)
                || !java.util.Arrays.equals(Records.content(DOCUMENT, 1), overlays.pDocument)) {
            throw new IllegalStateException("the overlays were not delivered");
        }
    }
}
