package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.StandIn;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import com.torvane.quv.EntryPoints.EntryPoint;
import com.torvane.quv.EntryPoints.Kind;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** The document buffer record as the content calls send it, for every location option. */
class DocBufferTest {
    static final int DOCBUFFER = 840;

    final quvjapi api = new quvjapi();

    static ANNOTATIONS annotations(int idxLength, byte[] idx, int objLength, byte[] obj) {
        ANNOTATIONS a = new ANNOTATIONS();
        a.ulIdxLength = idxLength;
        a.pIdxBuffer = idx;
        a.ulObjLength = objLength;
        a.pObjBuffer = obj;
        a.szIdxName = "index.name";
        a.szObjName = "object.name";
        return a;
    }

    static DOCBUFFER docBuffer(int locOpts, int length, byte[] bytes, ANNOTATIONS annotations) {
        DOCBUFFER d = new DOCBUFFER();
        d.LocOpts = locOpts;
        d.ulBuflen = length;
        d.pBuffer = bytes;
        d.szFileName = "document.file";
        d.Annotations = annotations;
        return d;
    }

    /** Sends the object through a store, which reads it and writes nothing back. */
    Call send(Object docBuffer) {
        api.ZamStoreDefinedDoc(docBuffer, null, (short) 1, (short) 2, null, null, null, null,
                new STATUSINFO());
        Call[] calls = StandIn.calls("ZamStoreDefinedDoc");
        return calls[calls.length - 1];
    }

    static byte[] bytes(int... values) {
        byte[] b = new byte[values.length];
        for (int i = 0; i < b.length; i++) {
            b[i] = (byte) values[i];
        }
        return b;
    }

    @ParameterizedTest(name = "location option {0}")
    @ValueSource(ints = {0, 1, 2, 7, -1})
    void eachLocationOptionCarriesTheLengthsAndOnlyWhatItNeeds(int locOpts) {
        byte[] doc = bytes(1, 2, 3, 4);
        byte[] obj = bytes(9, 8);
        DOCBUFFER object = docBuffer(locOpts, 4, doc, annotations(100, null, 2, obj));

        Call call = send(object);

        Rec r = Rec.of(call.memory(2));
        assertEquals(DOCBUFFER, r.b.length);
        assertEquals(DOCBUFFER, r.u32(0));
        assertEquals(locOpts & 0xFFFFFFFFL, r.u32(4));
        assertEquals(4, r.u32(264));
        assertEquals(100, r.u32(528), "a stated length without an array is still carried");
        assertEquals(2, r.u32(812));
        boolean files = locOpts == 2;
        assertEquals(files ? "document.file" : "", r.text(8, 256));
        assertEquals(files ? "index.name" : "", r.text(272, 256));
        assertEquals(files ? "object.name" : "", r.text(553, 256));
        boolean buffers = locOpts == 1;
        assertEquals(buffers, r.u32(268) != 0, "pBuffer");
        assertEquals(0, r.u32(532), "no index array: no buffer");
        assertEquals(buffers, r.u32(816) != 0, "pObjBuffer");
        assertArrayEquals(buffers ? new byte[][] {doc, null, obj} : new byte[][] {null, null, null},
                call.buffers, "the native buffers hold exactly the arrays' bytes");
        // Codes are outputs: zero on the way in, as is all padding.
        for (int[] zero : new int[][] {{536, 17}, {809, 3}, {820, 20}}) {
            assertTrue(r.isZero(zero[0], zero[1]), "bytes at " + zero[0]);
        }
        assertArrayEquals(bytes(1, 2, 3, 4), object.pBuffer, "the Java array is unchanged");
        assertSame(doc, object.pBuffer);
        assertEquals(4, object.ulBuflen);
    }

    @Test
    void namesFillTheirFieldsAndANullNameLeavesItsFieldEmpty() {
        DOCBUFFER object = docBuffer(2, 0, null, annotations(0, null, 0, null));
        object.szFileName = Rec.repeat('f', 255);   // the longest that fits; longer is refused
        object.Annotations.szObjName = null;

        Rec r = Rec.of(send(object).memory(2));

        assertArrayEquals(Rec.utf8(Rec.repeat('f', 255)), r.slice(8, 255));
        assertEquals(0, r.u8(263));
        assertTrue(r.isZero(553, 256), "null name leaves its field empty");
    }

    @ParameterizedTest(name = "stated {0}, array {1}")
    @CsvSource({
        "0, 4",     // a zero length sends no buffer, whatever the array
        "8, 3",     // the stated length wins: the array's bytes first, zeros after
        "2, 5",     // the first stated bytes only
    })
    void callerBuffersHaveTheStatedLength(int stated, int held) {
        byte[] doc = new byte[held];
        Arrays.fill(doc, (byte) 0x5A);

        Call call = send(docBuffer(1, stated, doc, null));

        byte[] expected = new byte[stated];
        Arrays.fill(expected, 0, Math.min(stated, held), (byte) 0x5A);
        assertArrayEquals(stated == 0 ? null : expected, call.buffers[0]);
        assertEquals(stated == 0, Rec.of(call.memory(2)).u32(268) == 0);
    }

    /** `n` bytes that no shift of a pattern repeats. */
    static byte[] random(int n, long seed) {
        byte[] b = new byte[n];
        new java.util.Random(seed).nextBytes(b);
        return b;
    }

    /**
     * Sizes around where the 64-bit bridge's own buffers begin to lie in memory its surrogate
     * maps too (1 MiB), each part of its own: the API reads every byte of each array.
     */
    @ParameterizedTest(name = "{0} bytes")
    @ValueSource(ints = {(1 << 20) - 1, 1 << 20, (3 << 20) + 5})
    void largeBuffersCarryEveryByte(int size) {
        byte[] doc = random(size, 3);
        byte[] obj = random(size + 7, 4);

        Call call = send(docBuffer(1, size, doc, annotations(0, null, obj.length, obj)));

        assertArrayEquals(doc, call.buffers[0]);
        assertArrayEquals(obj, call.buffers[2]);
    }

    @Test
    void nullObjectsGiveEmptyParts() {
        Call nullObject = send(null);
        DOCBUFFER noAnnotations = docBuffer(1, 2, bytes(7, 7), null);
        Call nullAnnotations = send(noAnnotations);

        Rec empty = Rec.of(nullObject.memory(2));
        assertEquals(DOCBUFFER, empty.u32(0));
        assertTrue(empty.isZero(4, DOCBUFFER - 4));
        Rec r = Rec.of(nullAnnotations.memory(2));
        assertEquals(1, r.u32(4));
        assertEquals(0, r.u32(528));
        assertEquals(0, r.u32(812));
        assertArrayEquals(bytes(7, 7), nullAnnotations.buffers[0]);
        assertNull(noAnnotations.Annotations);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "heap exhausted, 4",
        "length beyond the address space, -1",
    })
    void bufferThatCannotBeAllocatedRejectsTheCall(String why, int length) {
        if (length > 0) {
            StandIn.failHeapAllocation(1);  // no texts: the document's buffer is the first block
        }
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;

        int result = api.ZamStoreDefinedDoc(docBuffer(1, length, bytes(1, 2, 3, 4), null), null,
                (short) 1, (short) 2, null, null, null, null, status);

        assertEquals(2014, result, why);
        FolderAttrTest.assertRejected(2014, "Can't allocate needed buffer space", status);
    }

    /**
     * The archive moves the bridge's document buffer to the index slot (where the bridge's index
     * buffer was) and lends a block where the document's was. Only that block is the API's: a
     * pointer is the bridge's when it is any of its buffers, whatever the slot.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "ZamGetDocument, 10",
        "ZamStoreDocument, 2",
        "ZamStoreDefinedDoc, 2",
        "ZamLockDocAnnotation, 9",
        "ZamUpdateDocAnnotation, 10",
    })
    void builderBufferTheArchiveMovesToAnotherSlotStaysTheBridges(String function, int argument) {
        EntryPoint e = EntryPoints.named(function);
        Object[] args = e.goodArgs();
        args[e.paramIndex(Kind.CONTENT)] = EntryPoints.callerBuffers();
        StandIn.enqueue(function, Outcome.result(0)
                .patch(Patch.copy(argument, 268, 532))
                .patch(Patch.block(argument, 268, bytes(1, 2, 3, 4, 5))));

        e.call(api, args);

        assertEquals(1, StandIn.calls("ZamFreeResource").length, "one hand-back: the API's block");
        assertArrayEquals(new int[] {5}, StandIn.handedBack());
        assertEquals(0, StandIn.badReleases(), "no buffer of the bridge's goes to the API");
    }
}
