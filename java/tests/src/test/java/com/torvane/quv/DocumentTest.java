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

/** Document searches and their description lists, and the count of a folder's documents. */
class DocumentTest {
    static final int DOCUMENTINFO = 964;
    static final int[] FILLERS = {0, 1, 2, 3, 4, 5, 6, 7, 39, 341, 379, 647, 960, 961, 962, 963};

    final quvjapi api = new quvjapi();

    static String docid(int i) {
        return i == 0 ? Rec.repeat('D', 31) : "doc-" + i;     // entry 0: no zero byte
    }

    static String userStatus(int i) {
        return i == 0 ? "XYZ" : "U" + i % 10;
    }

    static String timeChanged(int i) {
        return i == 0 ? Rec.repeat('T', 27) : "ts" + i;
    }

    /** DOCUMENTINFO entry i, with values that tell the entries apart and fillers that are not zero. */
    static void documentEntry(Rec list, int i) {
        int at = i * DOCUMENTINFO;
        for (int f : FILLERS) {
            list.u8(at + f, 'A');
        }
        list.text(at + 8, docid(i)).u16(at + 40, 65535 - i).text(at + 42, "name " + i)
                .text(at + 296, "coll" + i).u16(at + 342, 0x8000 + i)
                .text(at + 344, "2026-12-1" + i % 10).text(at + 355, userStatus(i))
                .u16(at + 358, 1200 + i)
                // Only a flag's first byte counts: the upper ones are set the other way round.
                .u32(at + 360, i % 2 == 0 ? 0x00000001L : 0xFFFFFF00L)
                .u32(at + 364, i % 2 == 0 ? 0xFFFFFF00L : 0x00000001L)
                .text(at + 368, "2026-01-0" + i % 10).u16(at + 380, 0x8000 | i)
                .text(at + 382, "2025-02-0" + i % 10).text(at + 393, "desc " + i)
                .u16(at + 648, i).u16(at + 650, 7).u16(at + 652, 0xFFFE)
                .text(at + 654, "form" + i).text(at + 671, "user " + i)
                .text(at + 925, "S" + i % 10).text(at + 930, "C" + i % 10)
                .text(at + 933, timeChanged(i));
    }

    static Rec documentList(int entries) {
        Rec list = new Rec(entries * DOCUMENTINFO);
        for (int i = 0; i < entries; i++) {
            documentEntry(list, i);
        }
        return list;
    }

    static void assertDocument(DOCUMENTINFO d, int i) {
        assertEquals(docid(i), d.docid);
        assertEquals((short) (65535 - i), d.usVersion);
        assertEquals("name " + i, d.szDocName);
        assertEquals("coll" + i, d.szCollName);
        assertEquals((short) (0x8000 + i), d.usDocClass);
        assertEquals("2026-12-1" + i % 10, d.ReceiveDate);
        assertEquals(userStatus(i), d.UserStatus);
        assertEquals((short) (1200 + i), d.usCodePage);
        assertEquals(i % 2 == 0, d.fOrigKept);
        assertEquals(i % 2 != 0, d.fDocStatus);
        assertEquals("2026-01-0" + i % 10, d.UserDate);
        assertEquals((short) (0x8000 | i), d.usNumPages);
        assertEquals("2025-02-0" + i % 10, d.FileDate);
        assertEquals("desc " + i, d.szDocDesc);
        assertEquals((short) i, d.usVersions);
        assertEquals((short) 7, d.usTabCode);
        assertEquals((short) -2, d.usFormCode);
        assertEquals("form" + i, d.FormNumber);
        assertEquals("user " + i, d.szUserData);
        assertEquals("S" + i % 10, d.szStoreSite);
        assertEquals("C" + i % 10, d.szSecClass);
        assertEquals(timeChanged(i), d.tsTimeChanged);
    }

    static DOCUMENTINFO[] documents(int n) {
        DOCUMENTINFO[] a = new DOCUMENTINFO[n];
        for (int i = 0; i < n; i++) {
            a[i] = new DOCUMENTINFO();
            a[i].docid = "untouched";
        }
        return a;
    }

    static FOLDERKEY key() {
        return FolderTest.key("folder", "token");
    }

    int findDocuments(STATUSINFO status, Object[] documents) {
        return api.ZamFindDocuments(key(), "t1", null, "t3", "t4", -5, (short) -1, "unread",
                status, documents);
    }

    static String[] functions() {
        return Arrays.stream(StandIn.calls()).map(c -> c.function).toArray(String[]::new);
    }

    // --- requests -----------------------------------------------------------------------------

    @Test
    void searchesAndCountPassTheirArgumentsExactly() {
        api.hFSession = 31;
        findDocuments(new STATUSINFO(), documents(1));
        api.ZamFindDocumentsAll(FolderTest.key(Rec.repeat('i', 40), null), null, "b", 0x7FFFFFFF,
                (short) 0x8000, "unread", new STATUSINFO(), documents(1));
        api.ZamCountDocumentsAll(null, (byte) 0xFF, "unread", new STATUSINFO());

        Call[] calls = StandIn.calls();
        assertArrayEquals(new String[] {"StoreLog", "ZamFindDocuments", "WriteLog", "StoreLog",
                "ZamFindDocumentsAll", "WriteLog", "StoreLog", "ZamCountDocumentsAll", "WriteLog"},
                functions());
        Call find = calls[1];
        assertEquals(10, find.values.length);
        assertEquals(31, find.value(1));
        Rec k = Rec.of(find.memory(2));
        assertEquals(72, k.u32(0));
        assertEquals("token", k.text(4, 27));
        assertEquals("folder", k.text(31, 41));
        assertArrayEquals(Rec.utf8("t1"), find.memory(3));
        assertEquals(0, find.value(4), "null text as null pointer");
        assertArrayEquals(Rec.utf8("t3"), find.memory(5));
        assertArrayEquals(Rec.utf8("t4"), find.memory(6));
        assertEquals(-5, find.value(7));
        assertEquals(65535, find.value(8), "short -1 as 0xFFFF");
        assertEquals(0, find.value(9), "unread parameter passes as null");

        Call all = calls[4];
        assertEquals(8, all.values.length);
        Rec allKey = Rec.of(all.memory(2));
        assertArrayEquals(Rec.utf8(Rec.repeat('i', 40)), allKey.slice(31, 40));
        assertEquals(0, allKey.u8(71));
        assertTrue(allKey.isZero(4, 27), "null FolderToken");
        assertEquals(0, all.value(3));
        assertArrayEquals(Rec.utf8("b"), all.memory(4));
        assertEquals(0x7FFFFFFF, all.value(5));
        assertEquals(0x8000, all.value(6));
        assertEquals(0, all.value(7));

        Call count = calls[7];
        assertEquals(5, count.values.length);
        Rec nullKey = Rec.of(count.memory(2));
        assertEquals(72, nullKey.u32(0));
        assertTrue(nullKey.isZero(4, 68), "a null key object goes, empty");
        assertEquals(255, count.value(3), "byte 0xFF as 255");
        assertEquals(0, count.value(4));
    }

    @Test
    void countDeliversOnlyTheStatus() {
        StandIn.enqueue("ZamCountDocumentsAll", Outcome.result(3)
                .status(Rec.status().u32(4, 3).u32(8, 1234).text(56, "OK").b));
        STATUSINFO status = new STATUSINFO();

        assertEquals(3, api.ZamCountDocumentsAll(key(), (byte) 1, null, status));

        assertEquals(3, status.ulClientRC);
        assertEquals(1234, status.ulClientReas1);
        assertEquals("OK", status.HostRC);
    }

    // --- description lists ----------------------------------------------------------------------

    @Test
    void foundDocumentsFillTheFirstElementsFromEveryFieldAndTheListGoesBackOnce() {
        StandIn.enqueue("ZamFindDocuments", Outcome.result(0).list(documentList(3).b, 3));
        StandIn.enqueue("ZamFreeResource", Outcome.result(0).status(Rec.status().u32(4, 66).b));
        DOCUMENTINFO[] found = documents(5);
        STATUSINFO status = new STATUSINFO();

        assertEquals(0, findDocuments(status, found));

        for (int i = 0; i < 3; i++) {
            assertDocument(found[i], i);
        }
        assertEquals("untouched", found[3].docid);
        assertEquals("untouched", found[4].docid);
        assertArrayEquals(new String[] {"StoreLog", "ZamFindDocuments", "ZamFreeResource", "WriteLog"},
                functions());
        assertEquals(status.pRetVals1 & 0xFFFFFFFFL, StandIn.calls("ZamFreeResource")[0].value(2));
        assertEquals(0, status.ulClientRC, "status object keeps the search's outcome");
        assertEquals(66, Rec.of(StandIn.calls("WriteLog")[0].memory(1)).u32(4),
                "end line shows the record the release left");
    }

    @Test
    void listThatComesWithAFailureIsStillWrittenAndHandedBackOnce() {
        StandIn.enqueue("ZamFindDocumentsAll", Outcome.result(12).list(documentList(2).b, 2)
                .status(Rec.status().u32(4, 12).b));
        DOCUMENTINFO[] found = documents(2);
        STATUSINFO status = new STATUSINFO();

        assertEquals(12, api.ZamFindDocumentsAll(key(), "a", "b", 1, (short) 2, null, status, found));

        assertDocument(found[0], 0);
        assertDocument(found[1], 1);
        assertEquals(12, status.ulClientRC);
        assertEquals(1, StandIn.calls("ZamFreeResource").length);
    }

    @Test
    void noListMeansNothingWrittenAndNothingReleased() {
        StandIn.enqueue("ZamFindDocuments", Outcome.result(0).list(documentList(1).b, 0));
        StandIn.enqueue("ZamFindDocuments", Outcome.result(0).status(Rec.status().u16(16, 3).b));
        DOCUMENTINFO[] found = documents(1);
        STATUSINFO zeroCount = new STATUSINFO();

        findDocuments(zeroCount, found);
        findDocuments(new STATUSINFO(), found);

        assertEquals("untouched", found[0].docid);
        assertEquals(0, StandIn.calls("ZamFreeResource").length);
        api.ZamFreeResource(zeroCount.pRetVals1, new STATUSINFO());  // the caller's to give back
    }

    static final class OtherInfo {
        public String docid = "other";
    }

    @Test
    void resultArraysThatDoNotFitTheListAreWrittenAsFarAsTheyGo() {
        DOCUMENTINFO[] shortArray = documents(2);
        Object[] mixed = {null, new DOCUMENTINFO(), new OtherInfo(), new DOCUMENTINFO()};
        for (Object[] target : new Object[][] {shortArray, null, mixed}) {
            StandIn.enqueue("ZamFindDocuments", Outcome.result(0).list(documentList(4).b, 4));
            findDocuments(new STATUSINFO(), target);
        }

        assertDocument(shortArray[0], 0);
        assertDocument(shortArray[1], 1);
        assertNull(mixed[0]);
        assertDocument((DOCUMENTINFO) mixed[1], 1);
        assertEquals("other", ((OtherInfo) mixed[2]).docid, "a foreign class is skipped");
        assertDocument((DOCUMENTINFO) mixed[3], 3);
        assertEquals(3, StandIn.calls("ZamFreeResource").length, "every list handed back");
    }

    static final class InfoWithoutName {
        public String docid;
        public short usVersion;
    }

    @Test
    void elementLackingAFieldRaisesTheJvmErrorAndTheListStillGoesBack() {
        StandIn.enqueue("ZamFindDocuments", Outcome.result(0).list(documentList(2).b, 2));
        InfoWithoutName[] target = {new InfoWithoutName(), new InfoWithoutName()};

        assertThrows(NoSuchFieldError.class, () -> findDocuments(new STATUSINFO(), target));

        assertEquals(docid(0), target[0].docid);
        assertNull(target[1].docid, "nothing written after the failure");
        assertArrayEquals(new String[] {"StoreLog", "ZamFindDocuments", "ZamFreeResource", "WriteLog"},
                functions());
    }

    @Test
    void theLongestListIsWrittenWhole() {
        int n = 65535;
        Rec list = new Rec(n * DOCUMENTINFO);
        for (int i : new int[] {1, n / 2, n - 1}) {
            documentEntry(list, i);
        }
        StandIn.enqueue("ZamFindDocumentsAll", Outcome.result(0).list(list.b, n));
        DOCUMENTINFO[] found = documents(n);
        STATUSINFO status = new STATUSINFO();

        api.ZamFindDocumentsAll(key(), null, null, 0, (short) 0, null, status, found);

        assertEquals((short) n, status.usCount1);
        for (int i : new int[] {1, n / 2, n - 1}) {
            assertDocument(found[i], i);
        }
        assertEquals("", found[0].docid, "an empty entry gives empty strings, not null");
        assertFalse(found[0].fOrigKept);
        assertEquals(1, StandIn.calls("ZamFreeResource").length);
    }
}
