package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Document redefinition: the key, dates and event records, the attribute list, the rejections. */
class DocumentRedefinitionTest {
    static final int ATTRVALUE = 264;

    final quvjapi api = new quvjapi();

    static DOCKEY docKey(String docId, String folderId, String token) {
        DOCKEY k = new DOCKEY();
        k.DocID = docId;
        k.FolderID = folderId;
        k.FolderToken = token;
        return k;
    }

    static DOCDATES dates(String received, String changed) {
        DOCDATES d = new DOCDATES();
        d.ReceiveDate = received;
        d.tsTimeChanged = changed;
        return d;
    }

    static DOCEVENT event(String code, boolean create, String desc, String data) {
        DOCEVENT e = new DOCEVENT();
        e.EventCode = code;
        e.fCreateEntry = create;
        e.szEventDesc = desc;
        e.szEventData = data;
        return e;
    }

    static Object[] attrs() {
        return new Object[] {FolderAttrTest.attr(-1, "first"), FolderAttrTest.attr(7, "second")};
    }

    @Test
    void recordsAndTheAttributeListAreLaidOutExactly() {
        api.hFSession = 8;
        String docId30 = Rec.repeat('d', 30);     // the longest that fits; longer is refused
        String changed26 = Rec.repeat('t', 26);
        String data300 = Rec.repeat('x', 300);
        StandIn.enqueue("ZamRedefineDocument", Outcome.result(5).status(Rec.status().u32(4, 5).b));
        STATUSINFO status = new STATUSINFO();

        assertEquals(5, api.ZamRedefineDocument(docKey(docId30, "folder-id", null),
                dates("2026-12-18", changed26), (short) 2, attrs(),
                event("EVNT5", true, "desc", data300), "unread", status));

        assertEquals(5, status.ulClientRC);
        Call call = StandIn.calls("ZamRedefineDocument")[0];
        assertEquals(8, call.values.length);
        assertEquals(8, call.value(1));

        Rec key = Rec.of(call.memory(2));
        assertEquals(104, key.b.length);
        assertEquals(104, key.u32(0));
        assertArrayEquals(Rec.utf8(docId30), key.slice(4, 30));
        assertEquals(0, key.u8(34));
        assertTrue(key.isZero(35, 27), "null FolderToken");
        assertEquals("folder-id", key.text(62, 41));
        assertTrue(key.isZero(62 + 9, 42 - 9), "rest of FolderID and the filler");

        Rec d = Rec.of(call.memory(3));
        assertEquals(44, d.b.length);
        assertEquals(44, d.u32(0));
        assertEquals("2026-12-18", d.text(4, 11));
        assertEquals(0, d.u8(14));
        assertArrayEquals(Rec.utf8(changed26), d.slice(15, 26));
        assertTrue(d.isZero(41, 3), "terminator and filler");

        assertEquals(2, call.value(4));
        Rec list = Rec.of(call.memory(5));
        assertEquals(2 * ATTRVALUE, list.b.length);
        assertEquals(0xFFFFFFFFL, list.u32(0));
        assertEquals("first", list.text(4, 257));
        assertEquals(7, list.u32(ATTRVALUE));
        assertEquals("second", list.text(ATTRVALUE + 4, 257));

        Rec e = Rec.of(call.memory(6));
        assertEquals(524, e.b.length);
        assertEquals(524, e.u32(0));
        assertArrayEquals(Rec.utf8("EVNT5"), e.slice(4, 5));
        assertTrue(e.isZero(9, 3), "EventCode's zero byte; filler zero");
        assertEquals(1, e.u32(12), "true widened to 32 bits");
        assertEquals("desc", e.text(16, 254));
        assertArrayEquals(Rec.utf8(data300.substring(0, 253)), e.slice(270, 253));
        assertEquals(0, e.u8(523));
        assertEquals(0, call.value(7), "unread parameter passes as null");
    }

    @Test
    void nullObjectsGiveEmptyRecordsThatStillGo() {
        api.ZamRedefineDocument(null, null, (short) 1, null, null, null, new STATUSINFO());
        api.ZamRedefineDocument(docKey("d", "f", "t"), dates(null, null), (short) 1, attrs(),
                event(null, false, null, null), null, new STATUSINFO());

        Call[] calls = StandIn.calls("ZamRedefineDocument");
        int[][] records = {{2, 104}, {3, 44}, {6, 524}};
        for (int[] r : records) {
            Rec empty = Rec.of(calls[0].memory(r[0]));
            assertEquals(r[1], empty.u32(0));
            assertTrue(empty.isZero(4, r[1] - 4), "record of argument " + r[0]);
        }
        assertTrue(Rec.of(calls[0].memory(5)).isZero(0, ATTRVALUE), "null array: zero entry");
        assertTrue(Rec.of(calls[1].memory(3)).isZero(4, 40));
        assertTrue(Rec.of(calls[1].memory(6)).isZero(4, 520), "false as 0, null texts empty");
    }

    @ParameterizedTest(name = "count {0}")
    @CsvSource({
        "0,  4004, Zero number of attributes specified",
        "-1, 2014, Can't allocate needed buffer space",
    })
    void countsThatCannotMakeAListAreRejected(short count, int code, String message) {
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;

        assertEquals(code, api.ZamRedefineDocument(docKey("d", "f", "t"), dates("r", "t"), count,
                attrs(), event("E", true, "d", "d"), null, status));

        FolderAttrTest.assertRejected(code, message, status);
    }

    @Test
    void listThatCannotBeAllocatedIsRejected() {
        StandIn.failHeapAllocation(1);   // null records need no text: the list is the first block
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;

        assertEquals(2014, api.ZamRedefineDocument(null, null, (short) 2, attrs(), null, null,
                status));

        FolderAttrTest.assertRejected(2014, "Can't allocate needed buffer space", status);
    }

    @Test
    void eventLackingAFieldNeverReachesTheArchive() {
        Object noData = new Object() {
            @SuppressWarnings("unused") public String EventCode = "E";
            @SuppressWarnings("unused") public boolean fCreateEntry;
            @SuppressWarnings("unused") public String szEventDesc = "d";
        };

        assertThrows(NoSuchFieldError.class, () -> api.ZamRedefineDocument(docKey("d", "f", "t"),
                dates("r", "t"), (short) 1, attrs(), noData, null, new STATUSINFO()));

        assertArrayEquals(new String[] {"StoreLog", "WriteLog"}, FolderAttrTest.functions());
    }
}
