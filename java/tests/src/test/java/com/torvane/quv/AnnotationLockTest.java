package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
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
import org.junit.jupiter.params.provider.ValueSource;

/** Annotation lock and update, and item locks: the key block and the records they send. */
class AnnotationLockTest {
    final quvjapi api = new quvjapi();

    static byte[] key(int n) {
        return RetrievalTest.content(n, 1);
    }

    int lock(byte[] key, Object docBuffer) {
        return api.ZamLockDocAnnotation((short) -1, "t1", null, "t3", "t4", -9, key, docBuffer,
                "unread", new STATUSINFO());
    }

    int update(byte[] key, Object docBuffer) {
        return api.ZamUpdateDocAnnotation((byte) 0xFF, 77, (short) 0x8001, "t1", "t2", null, "t4",
                key, docBuffer, "unread", "t5", "unread", new STATUSINFO());
    }

    // --- annotation lock ----------------------------------------------------------------------

    @Test
    void lockPassesItsArgumentsInOrderAndKeepsTheJavaObjects() {
        api.hFSession = 5;
        byte[] keyArray = key(200);
        byte[] index = RetrievalTest.content(10, 40);
        ANNOTATIONS notes = DocBufferTest.annotations(10, index, 0, null);
        DOCBUFFER doc = DocBufferTest.docBuffer(1, 0, null, notes);

        assertEquals(0, lock(keyArray, doc));

        Call call = StandIn.calls("ZamLockDocAnnotation")[0];
        assertEquals(11, call.values.length);
        assertEquals(5, call.value(1));
        assertEquals(65535, call.value(2));
        assertArrayEquals(Rec.utf8("t1"), call.memory(3));
        assertEquals(0, call.value(4), "null text as null pointer");
        assertArrayEquals(Rec.utf8("t3"), call.memory(5));
        assertArrayEquals(Rec.utf8("t4"), call.memory(6));
        assertEquals(-9, call.value(7));
        assertArrayEquals(key(128), call.memory(8), "the first 128 bytes of the array");
        assertArrayEquals(new byte[][] {null, index, null}, call.buffers,
                "a 10-byte index buffer, freed after the call");
        assertEquals(0, call.value(10), "unread parameter passes as null");
        assertArrayEquals(key(200), keyArray, "the key array is unchanged");
        assertSame(notes, doc.Annotations);
        assertSame(index, notes.pIdxBuffer);
        assertArrayEquals(RetrievalTest.content(10, 40), index);
    }

    @Test
    void whatTheArchiveWritesIntoALockIsDropped() {
        byte[] keyArray = key(128);
        DOCBUFFER doc = DocBufferTest.docBuffer(1, 3, new byte[] {1, 2, 3}, null);
        StandIn.enqueue("ZamLockDocAnnotation", Outcome.result(0)
                .patch(Patch.at(8, 0, new byte[128]))
                .patch(Patch.at(9, 0, new byte[] {9, 9, 9}).through(268))
                .patch(Patch.at(9, 264, RetrievalTest.u32(99))));

        lock(keyArray, doc);

        assertArrayEquals(key(128), keyArray);
        assertArrayEquals(new byte[] {1, 2, 3}, doc.pBuffer);
        assertEquals(3, doc.ulBuflen);
    }

    @ParameterizedTest(name = "key array of {0} bytes")
    @ValueSource(ints = {-1, 0, 5, 127})
    void shortOrNullKeyArraysGive128DefinedBytes(int length) {
        byte[] keyArray = length < 0 ? null : key(length);

        lock(keyArray, null);
        update(keyArray, null);
        api.ZamUpdateItemLock("t", 172, keyArray, null, new STATUSINFO());

        byte[] expected = Arrays.copyOf(key(Math.max(length, 0)), 128);
        for (String function : new String[] {"ZamLockDocAnnotation", "ZamUpdateDocAnnotation",
                "ZamUpdateItemLock"}) {
            Call call = StandIn.calls(function)[0];
            int argument = function.equals("ZamLockDocAnnotation") ? 8
                    : function.equals("ZamUpdateDocAnnotation") ? 9 : 4;
            assertArrayEquals(expected, call.memory(argument), function);
        }
    }

    @Test
    void lockWithoutADocumentBufferObjectSendsAnEmptyRecord() {
        assertEquals(0, lock(key(128), null));

        Rec r = Rec.of(StandIn.calls("ZamLockDocAnnotation")[0].memory(9));
        assertEquals(840, r.u32(0));
        assertTrue(r.isZero(4, 836));
    }

    // --- annotation update ------------------------------------------------------------------------

    @Test
    void updateWithoutADocumentSendsTheEmptyOverlayRecordInstead() {
        api.hFSession = 8;

        update(key(128), null);

        Call call = StandIn.calls("ZamUpdateDocAnnotation")[0];
        assertEquals(14, call.values.length);
        assertEquals(8, call.value(1));
        assertEquals(255, call.value(2), "byte 0xFF as 255");
        assertEquals(77, call.value(3));
        assertEquals(0x8001, call.value(4));
        assertArrayEquals(Rec.utf8("t1"), call.memory(5));
        assertArrayEquals(Rec.utf8("t2"), call.memory(6));
        assertEquals(0, call.value(7), "null text as null pointer");
        assertArrayEquals(Rec.utf8("t4"), call.memory(8));
        assertArrayEquals(key(128), call.memory(9));
        assertEquals(0, call.value(10), "no DOCBUFFER");
        Rec empty = Rec.of(call.memory(11));
        assertEquals(2984, empty.b.length);
        assertEquals(2984, empty.u32(0));
        assertTrue(empty.isZero(4, 2980), "zero but for its length");
        assertArrayEquals(Rec.utf8("t5"), call.memory(12));
        assertEquals(0, call.value(13));
        assertNull(call.buffers, "no document buffers");
    }

    @Test
    void updateWithADocumentSendsItsRecordAndNoOverlays() {
        byte[] content = {4, 5, 6, 7};
        DOCBUFFER doc = DocBufferTest.docBuffer(1, 4, content, null);

        update(key(128), doc);

        Call call = StandIn.calls("ZamUpdateDocAnnotation")[0];
        assertNotEquals(0, call.value(10));
        assertEquals(0, call.value(11), "exactly one of the two records");
        assertArrayEquals(content, call.buffers[0]);
        assertArrayEquals(new byte[] {4, 5, 6, 7}, doc.pBuffer);
    }

    // --- item lock --------------------------------------------------------------------------------

    static byte[] rewritten() {
        return RetrievalTest.content(128, 100);
    }

    /** An item lock whose archive rewrites the key block. */
    int itemLock(int action, int result, byte[] keyArray) {
        StandIn.enqueue("ZamUpdateItemLock", Outcome.result(result)
                .status(Rec.status().u32(4, result).b).patch(Patch.at(4, 0, rewritten())));
        return api.ZamUpdateItemLock("item", action, keyArray, "unread", new STATUSINFO());
    }

    @ParameterizedTest(name = "action {0}, result {1}")
    @CsvSource({"172, 0, true", "172, 5, true", "171, 0, false", "173, 0, false", "-172, 0, false"})
    void onlyAction172CopiesTheKeyBlockBackWhateverTheResult(int action, int result, boolean back) {
        byte[] keyArray = key(200);

        assertEquals(result, itemLock(action, result, keyArray));

        assertArrayEquals(back ? rewritten() : key(128), Arrays.copyOf(keyArray, 128));
        assertArrayEquals(Arrays.copyOfRange(key(200), 128, 200),
                Arrays.copyOfRange(keyArray, 128, 200), "bytes 128 to 199 kept");
        Call call = StandIn.calls("ZamUpdateItemLock")[0];
        assertEquals(6, call.values.length);
        assertArrayEquals(Rec.utf8("item"), call.memory(2));
        assertEquals(action, call.value(3));
        assertArrayEquals(key(128), call.memory(4));
        assertEquals(0, call.value(5), "unread parameter passes as null");
    }

    @Test
    void keyBlockGoesBackNoFurtherThanTheArray() {
        byte[] shortKey = key(10);

        itemLock(172, 0, shortKey);
        itemLock(172, 0, null);

        assertArrayEquals(Arrays.copyOf(rewritten(), 10), shortKey);
        assertEquals(2, StandIn.calls("ZamUpdateItemLock").length);
    }

    @ParameterizedTest(name = "status object without {0}")
    @ValueSource(strings = {"ulClientRC", "HostReas2"})
    void keyBlockOf172ReachesTheArrayEvenWhenTheStatusObjectFails(String field) {
        StandIn.enqueue("ZamUpdateItemLock", Outcome.result(0).patch(Patch.at(4, 0, rewritten())));
        byte[] keyArray = key(128);

        Throwable thrown = assertThrows(Throwable.class,
                () -> api.ZamUpdateItemLock("item", 172, keyArray, null,
                        StorageTest.brokenStatus(field)));

        assertInstanceOf(NoSuchFieldError.class, thrown);
        assertTrue(thrown.getMessage().contains(field), thrown.getMessage());
        assertArrayEquals(rewritten(), keyArray, "the archive's key block");
        assertEquals("WriteLog", StandIn.calls()[StandIn.calls().length - 1].function);
    }
}
