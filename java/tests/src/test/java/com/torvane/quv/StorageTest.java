package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** Document storage: the store options, both calls' arguments, and nothing changed in Java. */
class StorageTest {
    final quvjapi api = new quvjapi();

    static STOREOPTS options(String coll, String retPer, String mgmt, String stg, String site) {
        STOREOPTS o = new STOREOPTS();
        o.szCollName = coll;
        o.RetPer = retPer;
        o.szMgmtCl = mgmt;
        o.szStgClass = stg;
        o.szStoreSite = site;
        return o;
    }

    int store(Object docBuffer, Object options, String[] docId, STATUSINFO status) {
        return api.ZamStoreDocument(docBuffer, (short) -2, options, "text", docId, "unread", status);
    }

    @Test
    void storeOptionsAndArgumentsAreLaidOutExactly() {
        api.hFSession = 3;
        byte[] content = {1, 2, 3, 4};
        DOCBUFFER doc = DocBufferTest.docBuffer(1, 4, content, null);
        StandIn.enqueue("ZamStoreDocument", Outcome.result(0)
                .patch(Patch.at(6, 0, Rec.utf8("NEW-DOCUMENT-ID"))));
        String[] docId = {"old", "kept"};

        assertEquals(0, store(doc, options(Rec.repeat('c', 44), "365", "MGMT", "STG", "SITE"),
                docId, new STATUSINFO()));

        Call call = StandIn.calls("ZamStoreDocument")[0];
        assertEquals(8, call.values.length);
        assertEquals(3, call.value(1));
        assertArrayEquals(content, call.buffers[0], "the native buffer holds the array's bytes");
        assertEquals(65534, call.value(3));
        Rec o = Rec.of(call.memory(4));
        assertEquals(84, o.b.length);
        assertEquals(84, o.u32(0));
        assertArrayEquals(Rec.utf8(Rec.repeat('c', 44)), o.slice(4, 44));
        assertEquals(0, o.u8(48));
        assertEquals("365", o.text(49, 11));
        assertTrue(o.isZero(52, 8), "retention period: three characters and zeros");
        assertEquals("MGMT", o.text(60, 9));
        assertEquals("STG", o.text(69, 9));
        assertArrayEquals(Rec.utf8("SITE"), o.slice(78, 4));
        assertTrue(o.isZero(82, 2), "store site cut to 4 bytes; padding zero");
        assertArrayEquals(Rec.utf8("text"), call.memory(5));
        assertArrayEquals(new byte[31], call.memory(6), "output area zeroed before the call");
        assertEquals(0, call.value(7));
        assertArrayEquals(new String[] {"NEW-DOCUMENT-ID", "kept"}, docId);
        assertSame(content, doc.pBuffer);
        assertArrayEquals(new byte[] {1, 2, 3, 4}, content, "Java objects unchanged");
        assertEquals(4, doc.ulBuflen);
    }

    @ParameterizedTest(name = "result {0}")
    @ValueSource(ints = {5, -5})
    void failedStoreDeliversNoDocumentId(int result) {
        StandIn.enqueue("ZamStoreDocument", Outcome.result(result)
                .status(Rec.status().u32(4, result).b).patch(Patch.at(6, 0, Rec.utf8("ID"))));
        String[] docId = {"old"};
        STATUSINFO status = new STATUSINFO();

        assertEquals(result, store(DocBufferTest.docBuffer(2, 0, null, null), null, docId, status));

        assertArrayEquals(new String[] {"old"}, docId);
        assertEquals(result, status.ulClientRC);
    }

    @Test
    void documentIdWithoutAZeroByteAndReceiversThatCannotTakeIt() {
        byte[] full = new byte[31];
        java.util.Arrays.fill(full, (byte) 'D');
        String[] docId = {null};
        for (String[] receiver : new String[][] {docId, null, new String[0]}) {
            StandIn.enqueue("ZamStoreDocument", Outcome.result(0).patch(Patch.at(6, 0, full)));
            assertEquals(0, store(null, null, receiver, new STATUSINFO()));
        }

        assertEquals(Rec.repeat('D', 31), docId[0], "read within its 31 bytes");
        Rec nullOptions = Rec.of(StandIn.calls("ZamStoreDocument")[0].memory(4));
        assertEquals(84, nullOptions.u32(0));
        assertTrue(nullOptions.isZero(4, 80));
    }

    @Test
    void definedStorePassesItsValuesAndConvertsItsTextsSecondFirst() {
        api.hFSession = 6;
        // Texts of 2, 3 and 4 bytes: their heap blocks of 3, 4 and 5 bytes show the order.
        api.ZamStoreDefinedDoc(DocBufferTest.docBuffer(2, 0, null, null), "unread", (short) -1,
                (short) 0x7FFF, "aa", "bbb", "cccc", "unread", new STATUSINFO());

        Call call = StandIn.calls("ZamStoreDefinedDoc")[0];
        assertEquals(10, call.values.length);
        assertEquals(6, call.value(1));
        assertEquals(0, call.value(3));
        assertEquals(65535, call.value(4));
        assertEquals(0x7FFF, call.value(5));
        assertArrayEquals(Rec.utf8("aa"), call.memory(6));
        assertArrayEquals(Rec.utf8("bbb"), call.memory(7));
        assertArrayEquals(Rec.utf8("cccc"), call.memory(8));
        assertEquals(0, call.value(9));
        int[] sizes = StandIn.heapAllocationSizes();
        assertArrayEquals(new int[] {4, 3, 5}, java.util.Arrays.copyOf(sizes, 3));
    }

    @Test
    void bufferTheArchiveLeftInAStoreRecordGoesBack() {
        StandIn.enqueue("ZamStoreDefinedDoc", Outcome.result(0)
                .patch(Patch.block(2, 532, new byte[9])));

        api.ZamStoreDefinedDoc(DocBufferTest.docBuffer(1, 0, null, null), null, (short) 0,
                (short) 0, null, null, null, null, new STATUSINFO());

        assertArrayEquals(new int[] {9}, StandIn.handedBack());
    }

    /** A status object of a class that lacks one of the status fields. */
    static Object brokenStatus(String field) {
        return BrokenClasses.instance(new BrokenClasses.Break(STATUSINFO.class, field,
                BrokenClasses.How.LACKING), new STATUSINFO());
    }

    @ParameterizedTest(name = "status object without {0}")
    @ValueSource(strings = {"ulClientRC", "HostReas2"})
    void committedStoreDeliversItsIdEvenWhenTheStatusObjectFails(String field) {
        StandIn.enqueue("ZamStoreDocument", Outcome.result(0)
                .patch(Patch.at(6, 0, Rec.utf8("QD00000042"))));
        String[] docId = {"old"};

        Throwable thrown = assertThrows(Throwable.class,
                () -> api.ZamStoreDocument(null, (short) 0, null, null, docId, null,
                        brokenStatus(field)));

        assertInstanceOf(NoSuchFieldError.class, thrown);
        assertTrue(thrown.getMessage().contains(field), thrown.getMessage());
        assertArrayEquals(new String[] {"QD00000042"}, docId, "the stored document's ID");
        assertEquals("WriteLog", StandIn.calls()[StandIn.calls().length - 1].function);
    }
}
