package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Folder search, single lookup and index values: records sent, lists written back and handed back. */
class FolderTest {
    static final int FOLDERINFO = 640;
    static final int INDEXVALUE = 52;

    final quvjapi api = new quvjapi();

    /** FOLDERINFO entry i of a list, with values that tell the entries apart. */
    static void folderEntry(Rec list, int i, String id) {
        int at = i * FOLDERINFO;
        list.text(at + 8, id).text(at + 49, "tok" + i).u16(at + 76, 65535 - i)
                .text(at + 78, "2026-12-18").u32(at + 92, i % 2 == 0 ? 1 : 0x100)
                .text(at + 96, "desc " + i).u16(at + 350, 0x8000 + i).text(at + 352, "S" + i % 10)
                .text(at + 355, "user " + i).text(at + 609, "ts" + i);
    }

    static Rec folderList(int entries) {
        Rec list = new Rec(entries * FOLDERINFO);
        for (int i = 0; i < entries; i++) {
            folderEntry(list, i, "folder-" + i);
        }
        return list;
    }

    static void assertFolder(FOLDERINFO f, int i) {
        assertEquals("folder-" + i, f.FolderID);
        assertEquals("tok" + i, f.FolderToken);
        assertEquals((short) (65535 - i), f.usCodePage);
        assertEquals("2026-12-18", f.dCreateDate);
        assertEquals(i % 2 == 0, f.fEmptyFolder, "only the flag's first byte counts");
        assertEquals("desc " + i, f.szFolderDesc);
        assertEquals((short) (0x8000 + i), f.usFolderType);
        assertEquals("S" + i % 10, f.szFolderSec);
        assertEquals("user " + i, f.szUserData);
        assertEquals("ts" + i, f.tsTimeChanged);
    }

    static FOLDERINFO[] folders(int n) {
        FOLDERINFO[] a = new FOLDERINFO[n];
        for (int i = 0; i < n; i++) {
            a[i] = new FOLDERINFO();
            a[i].FolderID = "untouched";
        }
        return a;
    }

    static INDEXVALUE criterion(String id, String value) {
        INDEXVALUE v = new INDEXVALUE();
        v.IndexID = id;
        v.szIndexValue = value;
        return v;
    }

    static FOLDERKEY key(String id, String token) {
        FOLDERKEY k = new FOLDERKEY();
        k.FolderID = id;
        k.FolderToken = token;
        return k;
    }

    int findFolders(Object criterion, STATUSINFO status, Object[] folders) {
        return api.ZamFindFolders(7, criterion, "t1", null, "t3", "", (short) -1, "unread",
                status, folders);
    }

    static String[] functions() {
        return Arrays.stream(StandIn.calls()).map(c -> c.function).toArray(String[]::new);
    }

    // --- records sent ---------------------------------------------------------------------

    @Test
    void folderKeyTextsFillAndTerminateTheirFields() {
        String id40 = Rec.repeat('i', 40);        // the longest that fits; longer is refused
        String token26 = Rec.repeat('t', 26);
        api.ZamFindFolderSingle(key(id40, token26), null, new STATUSINFO(), new FOLDERINFO());
        api.ZamFindFolderSingle(key(null, "x"), null, new STATUSINFO(), new FOLDERINFO());
        api.ZamFindFolderSingle(null, null, new STATUSINFO(), new FOLDERINFO());

        Call[] calls = StandIn.calls("ZamFindFolderSingle");
        Rec k = Rec.of(calls[0].memory(2));
        assertEquals(72, k.b.length);
        assertEquals(72, k.u32(0));
        assertArrayEquals(Rec.utf8(token26), k.slice(4, 26));
        assertEquals(0, k.u8(30));
        assertArrayEquals(Rec.utf8(id40), k.slice(31, 40));
        assertEquals(0, k.u8(71));
        assertEquals(0, calls[0].value(3), "reserved argument is null");

        Rec nullId = Rec.of(calls[1].memory(2));
        assertTrue(nullId.isZero(31, 41), "null FolderID leaves its field zero");
        assertEquals("x", nullId.text(4, 27));
        Rec nullKey = Rec.of(calls[2].memory(2));
        assertEquals(72, nullKey.u32(0));
        assertTrue(nullKey.isZero(4, 68), "a null key object still goes, empty");
    }

    @Test
    void searchCriterionAndPassThroughArguments() {
        findFolders(criterion("IDX12", Rec.repeat('v', 50)), new STATUSINFO(), folders(1));
        findFolders(null, new STATUSINFO(), folders(1));

        Call[] calls = StandIn.calls("ZamFindFolders");
        Call call = calls[0];
        assertEquals(7, call.value(2));
        Rec c = Rec.of(call.memory(3));
        assertEquals(52, c.b.length);
        assertEquals(52, c.u32(0));
        assertEquals("IDX12", c.text(4, 6));
        assertEquals(0, c.u8(9));
        assertArrayEquals(Rec.utf8(Rec.repeat('v', 40)), c.slice(10, 40));
        assertEquals(0, c.u8(50));
        assertEquals(0, c.u8(51), "filler");
        assertArrayEquals(Rec.utf8("t1"), call.memory(4));
        assertEquals(0, call.value(5), "null text as null pointer");
        assertArrayEquals(Rec.utf8("t3"), call.memory(6));
        assertEquals(0, call.memory(7).length);
        assertEquals(65535, call.value(8), "short -1 as the 16-bit 0xFFFF");
        assertEquals(0, call.value(9), "unread parameter passes as null");

        Rec nullCriterion = Rec.of(calls[1].memory(3));
        assertEquals(52, nullCriterion.u32(0));
        assertTrue(nullCriterion.isZero(4, 48));
    }

    // --- write-backs ----------------------------------------------------------------------

    @Test
    void foundFoldersFillTheFirstElementsAndTheListGoesBackOnceAfterwards() {
        StandIn.enqueue("ZamFindFolders", Outcome.result(0).list(folderList(3).b, 3));
        StandIn.enqueue("ZamFreeResource", Outcome.result(0).status(Rec.status().u32(4, 55).b));
        FOLDERINFO[] found = folders(10);
        STATUSINFO status = new STATUSINFO();

        assertEquals(0, findFolders(criterion("I", "v"), status, found));

        for (int i = 0; i < 3; i++) {
            assertFolder(found[i], i);
        }
        for (int i = 3; i < 10; i++) {
            assertEquals("untouched", found[i].FolderID);
        }
        assertArrayEquals(new String[] {"StoreLog", "ZamFindFolders", "ZamFreeResource", "WriteLog"},
                functions());
        Call release = StandIn.calls("ZamFreeResource")[0];
        assertEquals(status.pRetVals1 & 0xFFFFFFFFL, release.value(2));
        assertEquals(3, status.usCount1);
        assertEquals(0, status.ulClientRC, "status object keeps the search's outcome");
        Rec logged = Rec.of(StandIn.calls("WriteLog")[0].memory(1));
        assertEquals(55, logged.u32(4), "end line shows the record the release left");
    }

    @Test
    void listThatComesWithAFailureIsStillWrittenAndHandedBack() {
        StandIn.enqueue("ZamFindFolders", Outcome.result(12).list(folderList(1).b, 1)
                .status(Rec.status().u32(4, 12).b));
        FOLDERINFO[] found = folders(1);
        STATUSINFO status = new STATUSINFO();

        assertEquals(12, findFolders(criterion("I", "v"), status, found));

        assertFolder(found[0], 0);
        assertEquals(12, status.ulClientRC);
        assertEquals(1, StandIn.calls("ZamFreeResource").length);
    }

    @Test
    void noListMeansNothingWrittenAndNothingReleased() {
        // A block at pRetVals1 with a count of 0 is not a list: the bridge leaves it alone.
        StandIn.enqueue("ZamFindFolders", Outcome.result(0).list(folderList(1).b, 0));
        // A count without an address is not one either.
        StandIn.enqueue("ZamFindFolders", Outcome.result(0).status(Rec.status().u16(16, 3).b));
        FOLDERINFO[] found = folders(2);
        STATUSINFO zeroCount = new STATUSINFO();
        STATUSINFO nullList = new STATUSINFO();

        findFolders(criterion("I", "v"), zeroCount, found);
        findFolders(criterion("I", "v"), nullList, found);

        assertEquals("untouched", found[0].FolderID);
        assertEquals(0, StandIn.calls("ZamFreeResource").length);
        assertEquals(3, nullList.usCount1);
        assertEquals(1, StandIn.liveApiBlocks());
        api.ZamFreeResource(zeroCount.pRetVals1, new STATUSINFO());  // the caller's to give back
    }

    @Test
    void textFieldsWithoutAZeroByteAreReadToTheirEnd() {
        Rec list = new Rec(FOLDERINFO);
        folderEntry(list, 0, Rec.repeat('F', 41));
        list.text(352, "ABC").text(609, Rec.repeat('T', 27)).u32(636, 0x41414141L);
        StandIn.enqueue("ZamFindFolders", Outcome.result(0).list(list.b, 1));
        FOLDERINFO[] found = folders(1);

        findFolders(criterion("I", "v"), new STATUSINFO(), found);

        assertEquals(Rec.repeat('F', 41), found[0].FolderID);
        assertEquals("ABC", found[0].szFolderSec, "read to the field's end, not into the next");
        assertEquals(Rec.repeat('T', 27), found[0].tsTimeChanged, "filler after it not read");
    }

    @Test
    void singleLookupWritesOnlyTheFirstEntry() {
        StandIn.enqueue("ZamFindFolderSingle", Outcome.result(0).list(folderList(2).b, 2));
        FOLDERINFO info = new FOLDERINFO();
        STATUSINFO status = new STATUSINFO();

        assertEquals(0, api.ZamFindFolderSingle(key("f", "t"), "unread", status, info));

        assertFolder(info, 0);
        assertEquals(2, status.usCount1);
        assertArrayEquals(new String[] {"StoreLog", "ZamFindFolderSingle", "ZamFreeResource", "WriteLog"},
                functions());
    }

    @Test
    void singleLookupOfAMissingFolderKeepsTheObject() {
        StandIn.enqueue("ZamFindFolderSingle", Outcome.result(8).status(Rec.status().u32(4, 8).b));
        FOLDERINFO info = new FOLDERINFO();
        info.FolderID = "kept";
        STATUSINFO status = new STATUSINFO();

        assertEquals(8, api.ZamFindFolderSingle(key("f", "t"), null, status, info));

        assertEquals("kept", info.FolderID);
        assertEquals(8, status.ulClientRC);
        assertEquals(0, StandIn.calls("ZamFreeResource").length);
    }

    // --- index values -----------------------------------------------------------------------

    static INDEXVALUE[] indexValues(int n) {
        INDEXVALUE[] a = new INDEXVALUE[n];
        for (int i = 0; i < n; i++) {
            a[i] = criterion("old", "old");
        }
        return a;
    }

    @Test
    void indexRequestListFillsExactlyTheFirstNEntries() {
        String[] ids = {"A", "LONGI", null, "D"};
        api.ZamGetFolderIndexValues(key("f", "t"), (short) 3, ids, "unread", new STATUSINFO(),
                indexValues(1));

        Call call = StandIn.calls("ZamGetFolderIndexValues")[0];
        assertEquals(3, call.value(3));
        Rec req = Rec.of(call.memory(4));
        assertEquals(120, req.b.length);
        assertEquals(12, req.u32(0));
        assertEquals("A", req.text(4, 6));
        assertEquals(12, req.u32(12));
        assertEquals("LONGI", req.text(16, 6), "an ID of 5 bytes fills its field");
        assertEquals(0, req.u8(21));
        assertEquals(12, req.u32(24), "a null ID still has its length field");
        assertTrue(req.isZero(28, 8));
        assertTrue(req.isZero(36, 84), "entries 3 to 9 all zero, length fields included");
        assertEquals(0, call.value(5));
    }

    @Test
    void tenIndexIdsFillTheWholeListAndAShortArrayCountsAsNulls() {
        String[] ten = new String[10];
        for (int i = 0; i < 10; i++) {
            ten[i] = "ID" + i;
        }
        api.ZamGetFolderIndexValues(key("f", "t"), (short) 10, ten, null, new STATUSINFO(), null);
        api.ZamGetFolderIndexValues(key("f", "t"), (short) 4, new String[] {"X"}, null,
                new STATUSINFO(), null);
        api.ZamGetFolderIndexValues(key("f", "t"), (short) 2, null, null, new STATUSINFO(), null);

        Call[] calls = StandIn.calls("ZamGetFolderIndexValues");
        Rec full = Rec.of(calls[0].memory(4));
        for (int i = 0; i < 10; i++) {
            assertEquals(12, full.u32(12 * i));
            assertEquals("ID" + i, full.text(12 * i + 4, 6));
        }
        Rec shortArray = Rec.of(calls[1].memory(4));
        assertEquals("X", shortArray.text(4, 6));
        for (int i = 1; i < 4; i++) {
            assertEquals(12, shortArray.u32(12 * i));
            assertTrue(shortArray.isZero(12 * i + 4, 8));
        }
        assertTrue(shortArray.isZero(48, 72));
        Rec nullArray = Rec.of(calls[2].memory(4));
        assertEquals(12, nullArray.u32(0));
        assertEquals(12, nullArray.u32(12));
        assertTrue(nullArray.isZero(24, 96));
    }

    @Test
    void indexValuesAreWrittenBackIntoTheFirstElements() {
        Rec list = new Rec(2 * INDEXVALUE).text(4, "IDA").text(10, "value a")
                .text(INDEXVALUE + 4, "IDBCDE").text(INDEXVALUE + 10, Rec.repeat('b', 41));
        StandIn.enqueue("ZamGetFolderIndexValues", Outcome.result(0).list(list.b, 2));
        INDEXVALUE[] values = indexValues(3);

        api.ZamGetFolderIndexValues(key("f", "t"), (short) 2, new String[] {"a", "b"}, null,
                new STATUSINFO(), values);

        assertEquals("IDA", values[0].IndexID);
        assertEquals("value a", values[0].szIndexValue);
        assertEquals("IDBCDE", values[1].IndexID, "a full field is read to its end");
        assertEquals(Rec.repeat('b', 41), values[1].szIndexValue);
        assertEquals("old", values[2].IndexID);
        assertEquals(1, StandIn.calls("ZamFreeResource").length);
    }

    @ParameterizedTest(name = "count {0}")
    @CsvSource({"0, 0", "11, 11", "-1, 4294967295"})
    void indexCountOutsideOneToTenIsRejected(short count, long reason) {
        STATUSINFO status = new STATUSINFO();
        status.HostRC = "kept";
        INDEXVALUE[] values = indexValues(1);

        assertEquals(4004, api.ZamGetFolderIndexValues(key("f", "t"), count, new String[] {"a"},
                null, status, values));

        assertArrayEquals(new String[] {"StoreLog", "WriteLog"}, functions(), "native function not called");
        Call end = StandIn.calls("WriteLog")[0];
        Rec logged = Rec.of(end.memory(1));
        assertEquals(4004, logged.u32(4));
        assertEquals(reason, logged.u32(8), "the rejected count, sign-extended");
        assertArrayEquals(Rec.utf8("Incorrect number of indices specified"), end.memory(3));
        assertEquals("kept", status.HostRC, "status object untouched");
        assertEquals(0, status.ulClientRC);
        assertEquals("old", values[0].IndexID);
    }

    // --- bad input from Java ---------------------------------------------------------------

    static final class OtherInfo {
        public String FolderID = "other";
    }

    @Test
    void resultArraysThatDoNotFitTheListAreWrittenAsFarAsTheyGo() {
        FOLDERINFO[] shortArray = folders(2);
        Object[] mixed = {new FOLDERINFO(), null, new OtherInfo(), new FOLDERINFO()};
        Object[] nullFirst = {null, new FOLDERINFO()};
        for (Object[] target : new Object[][] {shortArray, null, mixed, nullFirst}) {
            StandIn.enqueue("ZamFindFolders", Outcome.result(0).list(folderList(4).b, 4));
            findFolders(criterion("I", "v"), new STATUSINFO(), target);
        }

        assertFolder(shortArray[0], 0);
        assertFolder(shortArray[1], 1);
        assertFolder((FOLDERINFO) mixed[0], 0);
        assertNull(mixed[1]);
        assertEquals("other", ((OtherInfo) mixed[2]).FolderID, "a foreign class is skipped");
        assertFolder((FOLDERINFO) mixed[3], 3);
        assertFolder((FOLDERINFO) nullFirst[1], 1);
        assertEquals(4, StandIn.calls("ZamFreeResource").length, "every list handed back");
    }

    static final class InfoWithoutDesc {
        public String FolderID;
        public String FolderToken;
        public short usCodePage;
        public String dCreateDate;
        public boolean fEmptyFolder;
    }

    @Test
    void elementLackingAFieldRaisesTheJvmErrorAndTheListStillGoesBack() {
        StandIn.enqueue("ZamFindFolders", Outcome.result(0).list(folderList(3).b, 3));
        InfoWithoutDesc[] target = {new InfoWithoutDesc(), new InfoWithoutDesc()};

        assertThrows(NoSuchFieldError.class,
                () -> findFolders(criterion("I", "v"), new STATUSINFO(), target));

        assertEquals("folder-0", target[0].FolderID);
        assertNull(target[1].FolderID, "nothing written after the failure");
        assertArrayEquals(new String[] {"StoreLog", "ZamFindFolders", "ZamFreeResource", "WriteLog"},
                functions());
    }

    @Test
    void criterionLackingAFieldNeverReachesTheArchive() {
        Object noValue = new Object() {
            @SuppressWarnings("unused") public String IndexID = "I";
        };

        assertThrows(NoSuchFieldError.class,
                () -> findFolders(noValue, new STATUSINFO(), folders(1)));

        assertArrayEquals(new String[] {"StoreLog", "WriteLog"}, functions());
    }

    @Test
    void singleLookupIntoANullObjectStillHandsTheListBack() {
        StandIn.enqueue("ZamFindFolderSingle", Outcome.result(0).list(folderList(1).b, 1));

        assertEquals(0, api.ZamFindFolderSingle(key("f", "t"), null, new STATUSINFO(), null));

        assertEquals(1, StandIn.calls("ZamFreeResource").length);
    }

    @Test
    void theLongestListIsWrittenWhole() {
        int n = 65535;
        Rec list = new Rec(n * FOLDERINFO);
        for (int i : new int[] {0, n / 2, n - 1}) {
            folderEntry(list, i, "folder-" + i);
        }
        StandIn.enqueue("ZamFindFolders", Outcome.result(0).list(list.b, n));
        FOLDERINFO[] found = folders(n);
        STATUSINFO status = new STATUSINFO();

        findFolders(criterion("I", "v"), status, found);

        assertEquals((short) n, status.usCount1);
        for (int i : new int[] {0, n / 2, n - 1}) {
            assertFolder(found[i], i);
        }
        assertEquals("", found[1].FolderID, "an empty entry gives empty strings, not null");
        assertFalse(found[1].fEmptyFolder);
        assertEquals(1, StandIn.calls("ZamFreeResource").length);
    }
}
