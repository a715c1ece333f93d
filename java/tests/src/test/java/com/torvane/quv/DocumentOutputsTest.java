package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** FEA key, document size and defined name: single outputs, delivered on result 0 only. */
class DocumentOutputsTest {
    final quvjapi api = new quvjapi();

    static byte[] pattern(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) {
            b[i] = (byte) (seed + i * 7);
        }
        return b;
    }

    static byte[] filled(int n, int value) {
        byte[] b = new byte[n];
        Arrays.fill(b, (byte) value);
        return b;
    }

    // --- FEA key ------------------------------------------------------------------------------

    int createKey(int result, byte[] key, STATUSINFO status) {
        StandIn.enqueue("ZamCreateFEAKey", Outcome.result(result)
                .status(Rec.status().u32(4, result).b).patch(Patch.at(5, 0, pattern(128, 3))));
        return api.ZamCreateFEAKey("one", null, (short) -1, key, "unread", status);
    }

    @Test
    void feaKeyFillsTheFirst128BytesOnSuccess() {
        byte[] key = filled(200, 0x55);
        STATUSINFO status = new STATUSINFO();
        api.hFSession = 4;

        assertEquals(0, createKey(0, key, status));

        assertArrayEquals(pattern(128, 3), Arrays.copyOf(key, 128));
        assertArrayEquals(filled(72, 0x55), Arrays.copyOfRange(key, 128, 200), "rest kept");
        Call call = StandIn.calls("ZamCreateFEAKey")[0];
        assertEquals(7, call.values.length);
        assertEquals(4, call.value(1));
        assertArrayEquals(Rec.utf8("one"), call.memory(2));
        assertEquals(0, call.value(3), "null text as null pointer");
        assertEquals(65535, call.value(4));
        assertArrayEquals(new byte[128], call.memory(5), "key buffer zeroed before the call");
        assertEquals(0, call.value(6));
    }

    @Test
    void feaKeyOfAFailedCallLeavesTheArrayAlone() {
        byte[] key = filled(200, 0x55);
        STATUSINFO status = new STATUSINFO();

        assertEquals(9, createKey(9, key, status));

        assertArrayEquals(filled(200, 0x55), key);
        assertEquals(9, status.ulClientRC, "status written all the same");
    }

    @Test
    void feaKeyIntoAShortOrNullArrayStopsAtItsEnd() {
        byte[] shortKey = filled(10, 0x55);
        createKey(0, shortKey, new STATUSINFO());
        createKey(0, null, new STATUSINFO());
        createKey(0, new byte[0], new STATUSINFO());

        assertArrayEquals(Arrays.copyOf(pattern(128, 3), 10), shortKey);
        assertEquals(3, StandIn.calls("ZamCreateFEAKey").length);
    }

    // --- size -----------------------------------------------------------------------------------

    int getSize(int result, int[] size) {
        StandIn.enqueue("ZamGetDocumentSize", Outcome.result(result)
                .patch(Patch.at(6, 0, Rec.of(new byte[4]).u32(0, 0x80000001L).b)));
        return api.ZamGetDocumentSize("a", (short) -1, null, "c", size, "unread", new STATUSINFO());
    }

    @Test
    void sizeGoesIntoElementZeroAsItsBitPattern() {
        int[] size = {1, 2, 3};

        assertEquals(0, getSize(0, size));

        assertArrayEquals(new int[] {0x80000001, 2, 3}, size);
        Call call = StandIn.calls("ZamGetDocumentSize")[0];
        assertEquals(8, call.values.length);
        assertArrayEquals(Rec.utf8("a"), call.memory(2));
        assertEquals(65535, call.value(3));
        assertEquals(0, call.value(4), "null text as null pointer");
        assertArrayEquals(Rec.utf8("c"), call.memory(5));
        assertArrayEquals(new byte[4], call.memory(6), "size zeroed before the call");
        assertEquals(0, call.value(7));
    }

    @Test
    void sizeIsDeliveredOnSuccessOnlyAndNeverOutsideTheArray() {
        int[] size = {1, 2, 3};
        assertEquals(4, getSize(4, size));
        assertEquals(0, getSize(0, null));
        assertEquals(0, getSize(0, new int[0]));

        assertArrayEquals(new int[] {1, 2, 3}, size);
        assertEquals(3, StandIn.calls("ZamGetDocumentSize").length);
    }

    // --- defined name -----------------------------------------------------------------------------

    int definedName(int result, byte[] name, String[] receiver) {
        StandIn.enqueue("ZamGetDefinedDocName", Outcome.result(result).patch(Patch.at(3, 0, name)));
        return api.ZamGetDefinedDocName("doc", receiver, "unread", new STATUSINFO());
    }

    @Test
    void definedNameGoesIntoElementZeroOnSuccess() {
        String[] name = {"old", "kept"};

        assertEquals(0, definedName(0, Rec.utf8("DEFINED.NAME"), name));

        assertArrayEquals(new String[] {"DEFINED.NAME", "kept"}, name);
        Call call = StandIn.calls("ZamGetDefinedDocName")[0];
        assertEquals(5, call.values.length);
        assertArrayEquals(Rec.utf8("doc"), call.memory(2));
        assertArrayEquals(new byte[41], call.memory(3), "name buffer zeroed before the call");
        assertEquals(0, call.value(4));
    }

    @Test
    void definedNameWithoutAZeroByteIsReadWithinItsBuffer() {
        String[] name = {null};

        definedName(0, filled(41, 'N'), name);

        assertEquals(Rec.repeat('N', 41), name[0]);
    }

    @ParameterizedTest(name = "result {0}")
    @ValueSource(ints = {1, -1})
    void definedNameOfAFailedCallLeavesTheArrayAlone(int result) {
        String[] name = {"old"};

        assertEquals(result, definedName(result, Rec.utf8("NAME"), name));

        assertArrayEquals(new String[] {"old"}, name);
    }

    @Test
    void definedNameIntoANullOrEmptyArrayIsDropped() {
        assertEquals(0, definedName(0, Rec.utf8("NAME"), null));
        assertEquals(0, definedName(0, Rec.utf8("NAME"), new String[0]));

        assertEquals(2, StandIn.calls("ZamGetDefinedDocName").length);
        assertEquals(2, StandIn.calls("WriteLog").length, "both calls ended normally");
    }
}
