package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Retrieval of a document with its overlays: every buffer is the API's, copied and handed back. */
class OverlayRetrievalTest {
    static final int OVERLAYS = 8;  // the DOCOVERLAYS argument
    static final int DOCOVERLAYS = 2984;
    static final int ANNOTATION = 2416;

    final quvjapi api = new quvjapi();

    static byte[] u32(long value) {
        return RetrievalTest.u32(value);
    }

    static int entry(int i) {
        return 16 + 24 * i;
    }

    /** Overlay i of `length` bytes (a buffer only when `lent`), with host codes of its own. */
    static Outcome overlay(Outcome o, int i, int length, boolean lent) {
        o.patch(Patch.at(OVERLAYS, entry(i), u32(length)))
                .patch(Patch.at(OVERLAYS, entry(i) + 8, Rec.utf8("R" + i % 10)))
                .patch(Patch.at(OVERLAYS, entry(i) + 11, Rec.utf8("A" + i)))
                .patch(Patch.at(OVERLAYS, entry(i) + 16, Rec.utf8("B" + i)));
        return lent ? o.patch(Patch.block(OVERLAYS, entry(i) + 4, RetrievalTest.content(length, i)))
                : o;
    }

    int retrieve(Object docOverlays, STATUSINFO status) {
        return api.ZamGetDocAndOverlays("t1", (short) 0x8000, "t3", null, -1, 2, docOverlays,
                "unread", status);
    }

    static DOCOVERLAYS previous() {
        DOCOVERLAYS d = new DOCOVERLAYS();
        d.ulDoclength = 77;
        d.pDocument = new byte[] {7};
        d.Annotations = new ANNOTATIONS();
        d.ulNumOverlays = 55;
        d.aOverlays = new OVERLAYSTRG[0];
        return d;
    }

    @Test
    void documentAnnotationAndOverlaysArriveAndEveryBufferGoesBackInOrder() {
        Outcome o = Outcome.result(0)
                .patch(Patch.at(OVERLAYS, 4, u32(30))).patch(Patch.block(OVERLAYS, 8,
                        RetrievalTest.content(30, 100)))
                .patch(Patch.at(OVERLAYS, 12, u32(3)))
                .patch(Patch.at(OVERLAYS, 2672, u32(4))).patch(Patch.block(OVERLAYS, 2676,
                        RetrievalTest.content(4, 50)))
                .patch(Patch.at(OVERLAYS, 2956, u32(5))).patch(Patch.block(OVERLAYS, 2960,
                        RetrievalTest.content(5, 60)));
        overlay(overlay(overlay(o, 0, 10, true), 1, 0, true), 2, 7, true);
        StandIn.enqueue("ZamGetDocAndOverlays", RetrievalTest.annotationCodes(o, OVERLAYS, ANNOTATION));
        DOCOVERLAYS d = previous();
        ANNOTATIONS callers = d.Annotations;

        assertEquals(0, retrieve(d, new STATUSINFO()));

        assertEquals(30, d.ulDoclength);
        assertArrayEquals(RetrievalTest.content(30, 100), d.pDocument);
        assertNotSame(callers, d.Annotations);
        assertArrayEquals(RetrievalTest.content(4, 50), d.Annotations.pIdxBuffer);
        assertArrayEquals(RetrievalTest.content(5, 60), d.Annotations.pObjBuffer);
        assertEquals(4, d.Annotations.ulIdxLength);
        assertEquals(5, d.Annotations.ulObjLength);
        RetrievalTest.assertAnnotationCodes(d.Annotations);
        assertEquals(3, d.ulNumOverlays);
        assertEquals(3, d.aOverlays.length);
        int[] lengths = {10, 0, 7};
        for (int i = 0; i < 3; i++) {
            OVERLAYSTRG v = d.aOverlays[i];
            assertEquals(lengths[i], v.ulOverLen);
            assertArrayEquals(RetrievalTest.content(lengths[i], i), v.pOverBuf);
            assertEquals("R" + i, v.HostRC);
            assertEquals("A" + i, v.HostReas1);
            assertEquals("B" + i, v.HostReas2);
        }
        assertNotSame(d.aOverlays[0], d.aOverlays[1], "every overlay an object of its own");
        assertArrayEquals(new int[] {30, 4, 5, 10, 0, 7}, StandIn.handedBack(),
                "document, index part, object part, overlays in order");
    }

    @Test
    void recordGoesOutEmptyAndArgumentsPassThrough() {
        retrieve(null, new STATUSINFO());

        Call call = StandIn.calls("ZamGetDocAndOverlays")[0];
        assertEquals(10, call.values.length);
        assertArrayEquals(Rec.utf8("t1"), call.memory(2));
        assertEquals(0x8000, call.value(3));
        assertArrayEquals(Rec.utf8("t3"), call.memory(4));
        assertEquals(0, call.value(5), "null text as null pointer");
        assertEquals(-1, call.value(6));
        assertEquals(2, call.value(7));
        Rec r = Rec.of(call.memory(OVERLAYS));
        assertEquals(DOCOVERLAYS, r.b.length);
        assertEquals(DOCOVERLAYS, r.u32(0));
        assertTrue(r.isZero(4, DOCOVERLAYS - 4));
        assertEquals(0, call.value(9), "unread parameter passes as null");
    }

    @Test
    void noOverlaysAndNoDocumentLeaveTheirFields() {
        StandIn.enqueue("ZamGetDocAndOverlays", Outcome.result(0)
                .patch(Patch.block(OVERLAYS, 8, RetrievalTest.content(3, 0))));  // length 0
        DOCOVERLAYS d = previous();
        byte[] document = d.pDocument;
        OVERLAYSTRG[] overlays = d.aOverlays;

        retrieve(d, new STATUSINFO());

        assertEquals(0, d.ulDoclength);
        assertSame(document, d.pDocument, "no document bytes: the field keeps its array");
        assertEquals(0, d.ulNumOverlays);
        assertSame(overlays, d.aOverlays);
        assertEquals(0, d.Annotations.ulIdxLength);
        assertNull(d.Annotations.pIdxBuffer);
        assertNull(d.Annotations.szObjName);
        assertArrayEquals(new int[] {3}, StandIn.handedBack(), "an uncopied buffer still goes back");
    }

    @Test
    void failedRetrievalChangesNothingAndHandsBackEverything() {
        StandIn.enqueue("ZamGetDocAndOverlays", overlay(Outcome.result(4)
                .patch(Patch.at(OVERLAYS, 4, u32(2)))
                .patch(Patch.block(OVERLAYS, 8, RetrievalTest.content(2, 0)))
                .patch(Patch.at(OVERLAYS, 12, u32(1))), 0, 6, true));
        DOCOVERLAYS d = previous();
        ANNOTATIONS callers = d.Annotations;

        assertEquals(4, retrieve(d, new STATUSINFO()));

        assertEquals(77, d.ulDoclength);
        assertSame(callers, d.Annotations);
        assertEquals(55, d.ulNumOverlays);
        assertEquals(0, d.aOverlays.length);
        assertArrayEquals(new int[] {2, 6}, StandIn.handedBack());
    }

    @Test
    void countAboveTheTableDeliversItsHundredEntries() {
        Outcome o = Outcome.result(0).patch(Patch.at(OVERLAYS, 12, u32(150)));
        for (int i = 0; i < 100; i++) {
            overlay(o, i, i % 5, i != 3);   // overlay 3 comes without a buffer
        }
        StandIn.enqueue("ZamGetDocAndOverlays", o);
        DOCOVERLAYS d = previous();

        retrieve(d, new STATUSINFO());

        assertEquals(100, d.aOverlays.length);
        assertEquals(100, d.ulNumOverlays, "the count matches what was delivered");
        assertEquals(3, d.aOverlays[3].ulOverLen);
        assertArrayEquals(new byte[0], d.aOverlays[3].pOverBuf, "no buffer: an empty array");
        assertArrayEquals(RetrievalTest.content(4, 99), d.aOverlays[99].pOverBuf);
        assertEquals(99, StandIn.handedBack().length, "every lent overlay back, once");
    }

    @Test
    void overlayLongerThanAnyJavaArrayArrivesEmptyAndTheRestStillCome() {
        Outcome o = Outcome.result(0).patch(Patch.at(OVERLAYS, 12, u32(3)));
        overlay(overlay(o, 0, 5, true), 2, 7, true);
        overlay(o, 1, 0, false).patch(Patch.at(OVERLAYS, entry(1), u32(0x80000000L)))
                .patch(Patch.block(OVERLAYS, entry(1) + 4, RetrievalTest.content(8, 0)));
        StandIn.enqueue("ZamGetDocAndOverlays", o);
        DOCOVERLAYS d = previous();

        assertEquals(0, retrieve(d, new STATUSINFO()));

        assertEquals(3, d.ulNumOverlays);
        assertEquals(3, d.aOverlays.length, "the array is stored, with every overlay");
        assertEquals(0x80000000, d.aOverlays[1].ulOverLen, "its length tells what came");
        assertArrayEquals(new byte[0], d.aOverlays[1].pOverBuf);
        assertEquals("A1", d.aOverlays[1].HostReas1);
        assertArrayEquals(RetrievalTest.content(7, 2), d.aOverlays[2].pOverBuf);
        assertArrayEquals(new int[] {5, 8, 7}, StandIn.handedBack(), "each back in its turn");
    }

    /** Two slots of the record hold one block the API lent: both copies are made from it. */
    @ParameterizedTest(name = "offsets {0} and {2}")
    @CsvSource({
        "8, 4, 44, 40",          // the document, and overlay 1
        "2676, 2672, 2960, 2956", // the index part, and the object part
        "20, 16, 68, 64",        // overlay 0, and overlay 2
    })
    void blockLentInTwoPlacesIsCopiedIntoBothThenHandedBackOnce(int first, int firstLength,
                                                                int second, int secondLength) {
        byte[] lent = RetrievalTest.content(6, 80);
        StandIn.enqueue("ZamGetDocAndOverlays", Outcome.result(0)
                .patch(Patch.at(OVERLAYS, 12, u32(3)))
                .patch(Patch.at(OVERLAYS, firstLength, u32(6))).patch(Patch.block(OVERLAYS, first, lent))
                .patch(Patch.at(OVERLAYS, secondLength, u32(6))).patch(Patch.copy(OVERLAYS, first, second)));
        DOCOVERLAYS d = previous();

        assertEquals(0, retrieve(d, new STATUSINFO()));

        byte[][] delivered = {d.pDocument, d.Annotations.pIdxBuffer, d.Annotations.pObjBuffer,
                d.aOverlays[0].pOverBuf, d.aOverlays[1].pOverBuf, d.aOverlays[2].pOverBuf};
        long copies = Arrays.stream(delivered).filter(b -> Arrays.equals(b, lent)).count();
        assertEquals(2, copies, "both copies hold the block's bytes");
        assertArrayEquals(new int[] {6}, StandIn.handedBack(), "handed back once, after both");
    }

    @Test
    void overlayTheJavaHeapCannotHoldLeavesTheCountAndTheArrayAgreeing() {
        // 1.5 GiB stated for overlay 1: its array cannot be made, the overlays are not delivered.
        Outcome o = Outcome.result(0).patch(Patch.at(OVERLAYS, 12, u32(2)));
        overlay(o, 0, 4, true).patch(Patch.at(OVERLAYS, entry(1), u32(0x60000000L)))
                .patch(Patch.block(OVERLAYS, entry(1) + 4, RetrievalTest.content(16, 0)));
        StandIn.enqueue("ZamGetDocAndOverlays", o);
        DOCOVERLAYS d = previous();
        OVERLAYSTRG[] overlays = d.aOverlays;

        assertThrows(OutOfMemoryError.class, () -> retrieve(d, new STATUSINFO()));

        assertEquals(55, d.ulNumOverlays, "no count of overlays that never arrived");
        assertSame(overlays, d.aOverlays);
        assertArrayEquals(new int[] {4, 16}, StandIn.handedBack());
    }
}
