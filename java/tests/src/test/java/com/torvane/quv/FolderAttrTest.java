package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Folder attribute redefinition: the attribute list, and the bridge's own rejections. */
class FolderAttrTest {
    static final int ATTRVALUE = 264;

    final quvjapi api = new quvjapi();

    static ATTRVALUE attr(int id, String value) {
        ATTRVALUE a = new ATTRVALUE();
        a.AttrID = id;
        a.szAttrValue = value;
        return a;
    }

    static FOLDERKEY key() {
        FOLDERKEY k = new FOLDERKEY();
        k.FolderID = "folder";
        k.FolderToken = "token";
        return k;
    }

    static String[] functions() {
        return Arrays.stream(StandIn.calls()).map(c -> c.function).toArray(String[]::new);
    }

    @Test
    void attributeListHoldsExactlyTheEntriesGiven() {
        String long300 = Rec.repeat('v', 300);
        StandIn.enqueue("ZamRedefineFolderAttrs", Outcome.result(3).status(Rec.status().u32(4, 3).b));
        STATUSINFO status = new STATUSINFO();

        assertEquals(3, api.ZamRedefineFolderAttrs(key(), (short) 2,
                new Object[] {attr(-1, "first"), attr(9, long300)}, "text", "unread", status));

        assertEquals(3, status.ulClientRC);
        Call call = StandIn.calls("ZamRedefineFolderAttrs")[0];
        assertEquals("folder", Rec.of(call.memory(2)).text(31, 41));
        assertEquals(2, call.value(3));
        Rec list = Rec.of(call.memory(4));
        assertEquals(2 * ATTRVALUE, list.b.length);
        assertEquals(0xFFFFFFFFL, list.u32(0), "AttrID -1 as all bits set");
        assertEquals("first", list.text(4, 257));
        assertTrue(list.isZero(9, 255), "rest of the value and the filler zero");
        assertEquals(9, list.u32(ATTRVALUE));
        assertArrayEquals(Rec.utf8(long300.substring(0, 256)), list.slice(ATTRVALUE + 4, 256));
        assertTrue(list.isZero(ATTRVALUE + 260, 4));
        assertArrayEquals(Rec.utf8("text"), call.memory(5));
        assertEquals(0, call.value(6));
        assertArrayEquals(new String[] {"StoreLog", "ZamRedefineFolderAttrs", "WriteLog"}, functions());
    }

    @Test
    void missingAttributesAndTextsLeaveTheirPlacesEmpty() {
        // Elements may be of different classes; null, missing and empty ones give zero entries.
        Object other = new Object() {
            @SuppressWarnings("unused") public int AttrID = 5;
            @SuppressWarnings("unused") public String szAttrValue = "anon";
        };
        api.ZamRedefineFolderAttrs(null, (short) 4, new Object[] {attr(1, null), null, other},
                null, null, new STATUSINFO());
        api.ZamRedefineFolderAttrs(key(), (short) 1, null, null, null, new STATUSINFO());

        Call[] calls = StandIn.calls("ZamRedefineFolderAttrs");
        Rec list = Rec.of(calls[0].memory(4));
        assertEquals(4 * ATTRVALUE, list.b.length);
        assertEquals(1, list.u32(0));
        assertTrue(list.isZero(4, 2 * ATTRVALUE - 4), "null value and null element");
        assertEquals(5, list.u32(2 * ATTRVALUE));
        assertEquals("anon", list.text(2 * ATTRVALUE + 4, 257));
        assertTrue(list.isZero(3 * ATTRVALUE, ATTRVALUE), "beyond the array's end");
        assertEquals(0, calls[0].value(5), "null text as null pointer");
        assertTrue(Rec.of(calls[1].memory(4)).isZero(0, ATTRVALUE), "null array");
    }

    @ParameterizedTest(name = "count {0}")
    @CsvSource({
        "0,  4004, Zero number of attributes specified",
        "-1, 2014, Can't allocate needed buffer space",
        "-32768, 2014, Can't allocate needed buffer space",
    })
    void countsThatCannotMakeAListAreRejected(short count, int code, String message) {
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;

        assertEquals(code, api.ZamRedefineFolderAttrs(key(), count, new Object[] {attr(1, "a")},
                "t", null, status));

        assertRejected(code, message, status);
    }

    @Test
    void listThatCannotBeAllocatedIsRejected() {
        StandIn.failHeapAllocation(1);   // a null key needs no text: the list is the first block
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;

        assertEquals(2014, api.ZamRedefineFolderAttrs(null, (short) 3, new Object[] {attr(1, "a")},
                "t", null, status));

        assertRejected(2014, "Can't allocate needed buffer space", status);
    }

    static void assertRejected(int code, String message, STATUSINFO status) {
        assertArrayEquals(new String[] {"StoreLog", "WriteLog"}, functions(), "native function not called");
        Call end = StandIn.calls("WriteLog")[0];
        Rec logged = Rec.of(end.memory(1));
        assertEquals(code, logged.u32(4));
        assertEquals(0, logged.u32(8), "ulClientReas1 stays 0");
        assertArrayEquals(Rec.utf8(message), end.memory(3));
        assertEquals(42, status.ulClientRC, "status object untouched");
    }

    @Test
    void attributeLackingAFieldNeverReachesTheArchiveAndFreesTheList() {
        Object noValue = new Object() {
            @SuppressWarnings("unused") public int AttrID = 5;
        };

        assertThrows(NoSuchFieldError.class, () -> api.ZamRedefineFolderAttrs(key(), (short) 2,
                new Object[] {attr(1, "a"), noValue}, "t", null, new STATUSINFO()));

        assertArrayEquals(new String[] {"StoreLog", "WriteLog"}, functions());
    }
}
