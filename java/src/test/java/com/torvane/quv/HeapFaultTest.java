package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.StandIn;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.ToIntBiFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * An exhausted process heap never changes a request: with the heap failing at each allocation
 * in turn, once or from then on, a call is either rejected with 2014 before the archive sees it,
 * or reaches the archive exactly as it does with a healthy heap. Nothing leaks either way.
 */
class HeapFaultTest {
    /** An entry point with every text and record it can take filled in. */
    record EntryPoint(String function, ToIntBiFunction<quvjapi, STATUSINFO> call) {
        @Override
        public String toString() {
            return function;
        }
    }

    static FOLDERKEY key() {
        return FolderTest.key("folder-id", "folder-token");
    }

    static final List<EntryPoint> ENTRY_POINTS = List.of(
            new EntryPoint("ZamSessionConnect", (api, status) -> api.ZamSessionConnect(
                    "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8",
                    SessionTest.parms("1.2.3.4", "5.6.7.8"), status)),
            new EntryPoint("ZamFindFolders", (api, status) -> api.ZamFindFolders(
                    3, FolderTest.criterion("IX", "value"), "t1", "t2", "t3", "t4", (short) 2,
                    null, status, FolderTest.folders(1))),
            new EntryPoint("ZamFindFolderSingle", (api, status) -> api.ZamFindFolderSingle(
                    key(), null, status, new FOLDERINFO())),
            new EntryPoint("ZamGetFolderIndexValues", (api, status) -> api.ZamGetFolderIndexValues(
                    key(), (short) 3, new String[] {"A", "B", "C"}, null, status,
                    FolderTest.indexValues(3))),
            new EntryPoint("ZamRedefineFolderAttrs", (api, status) -> api.ZamRedefineFolderAttrs(
                    key(), (short) 2, new Object[] {FolderAttrTest.attr(1, "one"),
                            FolderAttrTest.attr(2, "two")}, "text", null, status)),
            new EntryPoint("ZamCountDocumentsAll", (api, status) -> api.ZamCountDocumentsAll(
                    key(), (byte) 1, null, status)),
            new EntryPoint("ZamFindDocuments", (api, status) -> api.ZamFindDocuments(
                    key(), "t1", "t2", "t3", "t4", 5, (short) 6, null, status,
                    DocumentTest.documents(1))),
            new EntryPoint("ZamFindDocumentsAll", (api, status) -> api.ZamFindDocumentsAll(
                    key(), "t1", "t2", 5, (short) 6, null, status, DocumentTest.documents(1))),
            new EntryPoint("ZamRedefineDocument", (api, status) -> api.ZamRedefineDocument(
                    DocumentRedefinitionTest.docKey("doc", "folder", "token"),
                    DocumentRedefinitionTest.dates("2026-12-18", "ts"), (short) 2,
                    DocumentRedefinitionTest.attrs(),
                    DocumentRedefinitionTest.event("E", true, "desc", "data"), null, status)),
            new EntryPoint("ZamCreateFEAKey", (api, status) -> api.ZamCreateFEAKey(
                    "t1", "t2", (short) 3, new byte[128], null, status)),
            new EntryPoint("ZamGetDocumentSize", (api, status) -> api.ZamGetDocumentSize(
                    "t1", (short) 3, "t2", "t3", new int[1], null, status)),
            new EntryPoint("ZamGetDefinedDocName", (api, status) -> api.ZamGetDefinedDocName(
                    "t1", new String[1], null, status)),
            new EntryPoint("ZamGetDocument", (api, status) -> api.ZamGetDocument(
                    "t1", (short) 1, "t2", "t3", 1, 2, 3, 4, callerBuffers(), null, status)),
            new EntryPoint("ZamGetDocAndOverlays", (api, status) -> api.ZamGetDocAndOverlays(
                    "t1", (short) 1, "t2", "t3", 1, 2, new DOCOVERLAYS(), null, status)),
            new EntryPoint("ZamStoreDocument", (api, status) -> api.ZamStoreDocument(
                    callerBuffers(), (short) 1, StorageTest.options("coll", "365", "m", "s", "site"),
                    "text", new String[1], null, status)),
            new EntryPoint("ZamStoreDefinedDoc", (api, status) -> api.ZamStoreDefinedDoc(
                    DocBufferTest.docBuffer(2, 0, null, DocBufferTest.annotations(0, null, 0, null)),
                    null, (short) 1, (short) 2, "t1", "t2", "t3", null, status)),
            new EntryPoint("ZamLockDocAnnotation", (api, status) -> api.ZamLockDocAnnotation(
                    (short) 1, "t1", "t2", "t3", "t4", 5, new byte[128], callerBuffers(), null,
                    status)),
            new EntryPoint("ZamUpdateDocAnnotation", (api, status) -> api.ZamUpdateDocAnnotation(
                    (byte) 1, 2, (short) 3, "t1", "t2", "t3", "t4", new byte[128], callerBuffers(),
                    null, "t5", null, status)),
            new EntryPoint("ZamUpdateItemLock", (api, status) -> api.ZamUpdateItemLock(
                    "t1", 172, new byte[128], null, status)));

    /** Content in three caller buffers: three heap blocks besides the texts. */
    static DOCBUFFER callerBuffers() {
        return DocBufferTest.docBuffer(1, 3, new byte[] {1, 2, 3},
                DocBufferTest.annotations(2, new byte[] {4, 5}, 1, new byte[] {6}));
    }

    static Stream<Arguments> faults() {
        return ENTRY_POINTS.stream().flatMap(e -> Stream.of(
                Arguments.of(e, "once"), Arguments.of(e, "from then on")));
    }

    final quvjapi api = new quvjapi();

    /** What the archive received: every pointer's bytes, and the values where there are none. */
    static List<String> request(Call call) {
        List<String> seen = new ArrayList<>();
        for (int i = 0; i < call.values.length; i++) {
            byte[] memory = call.memory[i];
            if (memory != null && memory.length == DocBufferTest.DOCBUFFER) {
                // Its buffers are the bridge's heap blocks: their bytes count, not their addresses.
                memory = memory.clone();
                for (int pointer : new int[] {268, 532, 816}) {
                    Arrays.fill(memory, pointer, pointer + 4, (byte) 0);
                }
                seen.add(Arrays.deepToString(call.buffers));
            }
            seen.add(memory != null ? Arrays.toString(memory) : "value " + call.values[i]);
        }
        return seen;
    }

    List<String> healthyRequest(EntryPoint e) {
        StandIn.reset();
        e.call().applyAsInt(api, new STATUSINFO());
        Call[] calls = StandIn.calls(e.function());
        assertEquals(1, calls.length);
        return request(calls[0]);
    }

    @ParameterizedTest(name = "{0}, heap failing {1}")
    @MethodSource("faults")
    void exhaustedHeapRejectsTheCallOrLeavesTheRequestWhole(EntryPoint e, String how) {
        List<String> healthy = healthyRequest(e);
        int rejected = 0;
        for (int n = 1; ; n++) {
            StandIn.reset();
            if (how.equals("once")) {
                StandIn.failHeapAllocation(n);
            } else {
                StandIn.failHeapAllocationsFrom(n);
            }
            STATUSINFO status = new STATUSINFO();
            status.ulClientRC = 42;

            int result = e.call().applyAsInt(api, status);

            boolean fired = StandIn.failedHeapAllocations() > 0;
            StandIn.failHeapAllocation(0);
            assertEquals(0, StandIn.liveHeapBlocks(), "heap blocks left, n = " + n);
            assertEquals(0, StandIn.badReleases(), "bad releases, n = " + n);
            Call[] calls = StandIn.calls(e.function());
            if (calls.length == 0) {
                assertTrue(fired, "not called without a heap fault, n = " + n);
                assertEquals(2014, result, "n = " + n);
                FolderAttrTest.assertRejected(2014, "Can't allocate needed buffer space", status);
                rejected++;
            } else {
                assertEquals(healthy, request(calls[0]), "request changed by a fault at n = " + n);
                assertEquals(0, result);
            }
            if (!fired) {
                break;
            }
            if (n > 200) {
                fail("the call never went through");
            }
        }
        assertTrue(rejected > 0, "the first allocation is a text or a list: it must reject");
    }

    @Test
    void logEntryPointsLogWithWhatTheHeapCouldHold() {
        STATUSINFO status = new STATUSINFO();
        status.HostRC = "R";
        status.HostReas1 = "S";
        status.HostReas2 = "T";
        // Name, message, then the three host codes: the first host code cannot be held.
        StandIn.failHeapAllocation(3);
        api.WriteLog(status, "name", "message");
        StandIn.failHeapAllocationsFrom(1);
        api.StoreLog(5, "name", "message");
        StandIn.failHeapAllocation(0);

        Call[] calls = StandIn.calls();
        assertEquals(2, calls.length, "both lines logged");
        Rec logged = Rec.of(calls[0].memory(1));
        assertArrayEquals(Rec.utf8("message"), calls[0].memory(3));
        assertTrue(logged.isZero(56, 3), "HostRC left empty");
        assertEquals("S", logged.text(59, 5));
        assertEquals("T", logged.text(64, 8));
        assertEquals(5, calls[1].value(1));
        assertEquals(0, calls[1].value(2), "no name without a heap");
        assertEquals(0, calls[1].value(3));
    }
}
