package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Retrieval of a document with its annotation, by location option, and what the API lent. */
class RetrievalTest {
    static final int DOC = 10;  // the DOCBUFFER argument of ZamGetDocument

    final quvjapi api = new quvjapi();

    static byte[] content(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) {
            b[i] = (byte) (seed + i);
        }
        return b;
    }

    static byte[] u32(long value) {
        return Rec.of(new byte[4]).u32(0, value).b;
    }

    /** What the archive returns in the annotation part of a DOCBUFFER at `at`. */
    static Outcome annotationCodes(Outcome o, int argument, int at) {
        return o.patch(Patch.at(argument, at + 264, u32(0x80000001L)))
                .patch(Patch.at(argument, at + 268, Rec.utf8("I1")))
                .patch(Patch.at(argument, at + 271, Rec.utf8("IR1")))
                .patch(Patch.at(argument, at + 276, Rec.utf8("IR22")))
                .patch(Patch.at(argument, at + 548, u32(7)))
                .patch(Patch.at(argument, at + 552, Rec.utf8("O1")))
                // ObjHostReas1 left empty; ObjHostReas2 fills its field without a zero byte
                .patch(Patch.at(argument, at + 560, Rec.utf8("OR2XY")));
    }

    static void assertAnnotationCodes(ANNOTATIONS a) {
        assertEquals(0x80000001, a.ulIdxRC);
        assertEquals("I1", a.IdxHostRC);
        assertEquals("IR1", a.IdxHostReas1);
        assertEquals("IR22", a.IdxHostReas2);
        assertEquals(7, a.ulObjRC);
        assertEquals("O1", a.ObjHostRC);
        assertEquals("", a.ObjHostReas1, "an empty code is an empty string");
        assertEquals("OR2XY", a.ObjHostReas2, "read to the field's end");
        assertNull(a.szIdxName);
        assertNull(a.szObjName);
    }

    int getDocument(Object docBuffer, STATUSINFO status) {
        return api.ZamGetDocument("t1", (short) -1, null, "t3", 5, 6, 7, -8, docBuffer, "unread",
                status);
    }

    static long[] releases() {
        return Arrays.stream(StandIn.calls("ZamFreeResource")).mapToLong(c -> c.value(2)).toArray();
    }

    @Test
    void apiBuffersBecomeNewArraysAndGoBackInOrderOnAPrivateRecord() {
        api.hFSession = 12;
        ANNOTATIONS callers = DocBufferTest.annotations(0, null, 0, null);
        DOCBUFFER doc = DocBufferTest.docBuffer(0, 0, null, callers);
        StandIn.enqueue("ZamGetDocument", annotationCodes(Outcome.result(0)
                .status(Rec.status().u32(4, 0).text(56, "OK").b)
                .patch(Patch.at(DOC, 264, u32(500))).patch(Patch.block(DOC, 268, content(500, 1)))
                .patch(Patch.at(DOC, 812, u32(20))).patch(Patch.block(DOC, 816, content(20, 9))),
                DOC, 272));
        StandIn.enqueue("ZamFreeResource", Outcome.result(0).status(Rec.status().u32(4, 99).b));
        StandIn.enqueue("ZamFreeResource", Outcome.result(0).status(Rec.status().u32(4, 99).b));
        STATUSINFO status = new STATUSINFO();

        assertEquals(0, getDocument(doc, status));

        assertEquals(500, doc.ulBuflen);
        assertArrayEquals(content(500, 1), doc.pBuffer);
        ANNOTATIONS a = doc.Annotations;
        assertNotSame(callers, a, "a new ANNOTATIONS object");
        assertEquals(0, a.ulIdxLength);
        assertNull(a.pIdxBuffer);
        assertEquals(20, a.ulObjLength);
        assertArrayEquals(content(20, 9), a.pObjBuffer);
        assertAnnotationCodes(a);
        assertEquals("document.file", doc.szFileName, "never written");

        Call get = StandIn.calls("ZamGetDocument")[0];
        assertArrayEquals(new int[] {500, 20}, StandIn.handedBack(), "the document, then the object part");
        Call[] frees = StandIn.calls("ZamFreeResource");
        assertEquals(12, frees[1].value(1));
        assertNotEquals(get.value(12), frees[0].value(3), "releases use a record of their own");
        assertEquals(0, status.ulClientRC, "the status object shows the retrieval");
        assertEquals("OK", status.HostRC);
        Rec logged = Rec.of(StandIn.calls("WriteLog")[0].memory(1));
        assertEquals(0, logged.u32(4), "and so does the end line");
        assertEquals("OK", logged.text(56, 3));
        String[] order = Arrays.stream(StandIn.calls()).map(c -> c.function).toArray(String[]::new);
        assertArrayEquals(new String[] {"StoreLog", "ZamGetDocument", "ZamFreeResource",
                "ZamFreeResource", "WriteLog"}, order);
    }

    @Test
    void retrievalArgumentsPassThrough() {
        getDocument(DocBufferTest.docBuffer(0, 0, null, null), new STATUSINFO());

        Call call = StandIn.calls("ZamGetDocument")[0];
        assertEquals(12, call.values.length);
        assertArrayEquals(Rec.utf8("t1"), call.memory(2));
        assertEquals(65535, call.value(3));
        assertEquals(0, call.value(4), "null text as null pointer");
        assertArrayEquals(Rec.utf8("t3"), call.memory(5));
        assertArrayEquals(new long[] {5, 6, 7, -8}, Arrays.copyOfRange(call.values, 5, 9));
        assertEquals(0, call.value(11), "unread parameter passes as null");
    }

    @Test
    void failedRetrievalChangesNothingButHandsEveryLentBufferBack() {
        ANNOTATIONS callers = DocBufferTest.annotations(0, null, 0, null);
        byte[] before = {1};
        DOCBUFFER doc = DocBufferTest.docBuffer(0, 3, before, callers);
        StandIn.enqueue("ZamGetDocument", Outcome.result(8).status(Rec.status().u32(4, 8).b)
                .patch(Patch.at(DOC, 264, u32(50))).patch(Patch.block(DOC, 268, content(50, 0)))
                .patch(Patch.block(DOC, 532, content(5, 0)))
                .patch(Patch.block(DOC, 816, content(6, 0))));
        STATUSINFO status = new STATUSINFO();

        assertEquals(8, getDocument(doc, status));

        assertEquals(3, doc.ulBuflen);
        assertSame(before, doc.pBuffer);
        assertSame(callers, doc.Annotations);
        assertEquals(8, status.ulClientRC);
        assertArrayEquals(new int[] {50, 5, 6}, StandIn.handedBack(), "a failed call loses no lent buffer");
    }

    @Test
    void lentBufferOfLengthZeroGoesBackUncopied() {
        DOCBUFFER doc = DocBufferTest.docBuffer(0, 0, null, null);
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.block(DOC, 268, content(4, 0))));

        getDocument(doc, new STATUSINFO());

        assertNull(doc.pBuffer, "nothing delivered for a length of 0");
        assertEquals(1, releases().length);
    }

    @Test
    void callerBuffersReceiveWhatTheArchiveWroteIntoThem() {
        byte[] doc = new byte[6];
        byte[] idx = new byte[3];
        ANNOTATIONS callers = DocBufferTest.annotations(3, idx, 0, null);
        DOCBUFFER object = DocBufferTest.docBuffer(1, 4, doc, callers);
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.at(DOC, 0, content(4, 40)).through(268))
                .patch(Patch.at(DOC, 0, content(3, 70)).through(532))
                .patch(Patch.at(DOC, 528, u32(2))));

        assertEquals(0, getDocument(object, new STATUSINFO()));

        assertSame(doc, object.pBuffer, "the caller's own array");
        assertArrayEquals(new byte[] {40, 41, 42, 43, 0, 0}, doc, "the first 4 bytes filled");
        assertArrayEquals(content(3, 70), idx);
        assertNotSame(callers, object.Annotations);
        assertEquals(2, object.Annotations.ulIdxLength, "the returned length");
        assertNull(object.Annotations.pIdxBuffer);
        assertEquals(0, releases().length, "the bridge's buffers never reach the API");
    }

    /**
     * Sizes around where the 64-bit bridge's own buffers begin to lie in memory its surrogate
     * maps too (1 MiB), each part of its own: every byte where the archive wrote it.
     */
    @ParameterizedTest(name = "{0} bytes")
    @ValueSource(ints = {(1 << 20) - 1, 1 << 20, (3 << 20) + 5})
    void largeCallerBuffersReceiveEveryByte(int size) {
        byte[] content = DocBufferTest.random(size, 1);
        byte[] object = DocBufferTest.random(size + 7, 2);
        byte[] doc = new byte[size];
        byte[] obj = new byte[size + 7];
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.at(DOC, 0, content).through(268))
                .patch(Patch.at(DOC, 0, object).through(816)));

        assertEquals(0, getDocument(DocBufferTest.docBuffer(1, size, doc,
                DocBufferTest.annotations(0, null, obj.length, obj)), new STATUSINFO()));

        assertArrayEquals(content, doc);
        assertArrayEquals(object, obj);
        assertEquals(0, releases().length);
    }

    /**
     * A 64-bit JVM's surrogate whose address space cannot take another large buffer: the
     * retrieval is rejected before the archive sees it, as when the process heap is full in a
     * 32-bit JVM; once there is room it goes through.
     */
    @Test
    void largeBufferTheSurrogateCannotMapIsRejectedWith2014() throws Exception {
        assumeTrue("64".equals(System.getProperty("sun.arch.data.model")), "a 64-bit JVM only");
        long surrogate = ProcessHandle.current().children()
                .filter(p -> p.info().command().orElse("").endsWith("quvwapi-surrogate"))
                .findFirst().orElseThrow().pid();
        String held = prlimit(surrogate, "--as", "--raw", "--noheadings", "--output=SOFT,HARD");
        String[] limits = held.trim().split("\\s+");
        long used = 0;
        for (String line : java.nio.file.Files.readAllLines(
                java.nio.file.Paths.get("/proc/" + surrogate + "/status"))) {
            if (line.startsWith("VmSize:")) {
                used = Long.parseLong(line.replaceAll("[^0-9]", "")) * 1024;
            }
        }
        assertNotEquals(0, used);
        byte[] doc = new byte[4 << 20];
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;
        prlimit(surrogate, "--as=" + (used + (256 << 10)) + ":" + limits[1]);
        int result;
        try {
            result = getDocument(DocBufferTest.docBuffer(1, doc.length, doc, null), status);
        } finally {
            prlimit(surrogate, "--as=" + limits[0] + ":" + limits[1]);
        }

        assertEquals(2014, result);
        FolderAttrTest.assertRejected(2014, "Can't allocate needed buffer space", status);
        StandIn.reset();
        assertEquals(0, getDocument(DocBufferTest.docBuffer(1, doc.length, doc, null),
                new STATUSINFO()));
    }

    /** What prlimit(1) prints for `arguments` about the process `pid`. */
    static String prlimit(long pid, String... arguments) throws Exception {
        java.util.List<String> command = new java.util.ArrayList<>(
                java.util.List.of("prlimit", "--pid", Long.toString(pid)));
        command.addAll(java.util.List.of(arguments));
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(),
                java.nio.charset.StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), "prlimit: " + out);
        return out;
    }

    @Test
    void filesDeliverLengthsAndCodesOnly() {
        DOCBUFFER doc = DocBufferTest.docBuffer(2, 0, null, null);
        StandIn.enqueue("ZamGetDocument", annotationCodes(Outcome.result(0)
                .patch(Patch.at(DOC, 264, u32(1234))).patch(Patch.at(DOC, 528, u32(55))), DOC, 272));

        getDocument(doc, new STATUSINFO());

        assertEquals(1234, doc.ulBuflen);
        assertNull(doc.pBuffer);
        assertEquals(55, doc.Annotations.ulIdxLength);
        assertNull(doc.Annotations.pIdxBuffer);
        assertAnnotationCodes(doc.Annotations);
        assertEquals(0, releases().length);
    }

    @Test
    void nullDocumentBufferObjectStillHandsTheBuffersBack() {
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.at(DOC, 264, u32(4))).patch(Patch.block(DOC, 268, content(4, 0))));

        assertEquals(0, getDocument(null, new STATUSINFO()));

        assertEquals(1, releases().length);
    }

    @Test
    void documentTheJavaHeapCannotHoldRaisesTheJvmErrorAndLosesNothing() {
        // 1.5 GiB stated, more than a 32-bit JVM's heap holds: the array cannot be made, so the
        // small block behind it is never read.
        DOCBUFFER doc = DocBufferTest.docBuffer(0, 0, null, null);
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.at(DOC, 264, u32(0x60000000L))).patch(Patch.block(DOC, 268, content(16, 0)))
                .patch(Patch.at(DOC, 812, u32(2))).patch(Patch.block(DOC, 816, content(2, 0))));

        assertThrows(OutOfMemoryError.class, () -> getDocument(doc, new STATUSINFO()));

        assertArrayEquals(new int[] {16, 2}, StandIn.handedBack(), "every lent buffer handed back");
        assertEquals("WriteLog", StandIn.calls()[StandIn.calls().length - 1].function);
        assertNull(doc.pBuffer);
    }

    @Test
    void blockLentAsTwoPartsIsCopiedIntoBothThenHandedBackOnce() {
        DOCBUFFER doc = DocBufferTest.docBuffer(0, 0, null, null);
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.at(DOC, 264, u32(6))).patch(Patch.block(DOC, 268, content(6, 20)))
                .patch(Patch.at(DOC, 812, u32(6))).patch(Patch.copy(DOC, 268, 816)));

        assertEquals(0, getDocument(doc, new STATUSINFO()));

        assertArrayEquals(content(6, 20), doc.pBuffer);
        assertArrayEquals(content(6, 20), doc.Annotations.pObjBuffer, "read before it went back");
        assertArrayEquals(new int[] {6}, StandIn.handedBack());
    }

    /**
     * The archive rewrites "LocOpts" in the record it returns: the content still goes by the
     * option the bridge sent. Under option 1 its own 7-byte buffer is never read as 64 bytes of
     * the API's; under 0 the API's block is delivered; under 2 nothing is, and the block goes back.
     */
    @ParameterizedTest(name = "sent {0}, the archive left {1}")
    @CsvSource({"1, 0", "1, 2", "0, 1", "2, 0"})
    void contentGoesByTheOptionSentWhateverTheArchiveLeftInTheRecord(int sent, int left) {
        byte[] before = new byte[7];
        DOCBUFFER doc = DocBufferTest.docBuffer(sent, 7, before, null);
        Outcome o = Outcome.result(0).patch(Patch.at(DOC, 4, u32(left)))
                .patch(Patch.at(DOC, 264, u32(64)));
        StandIn.enqueue("ZamGetDocument", sent == 1
                ? o.patch(Patch.at(DOC, 0, content(7, 30)).through(268))
                : o.patch(Patch.block(DOC, 268, content(64, 30))));

        assertEquals(0, getDocument(doc, new STATUSINFO()));

        assertEquals(64, doc.ulBuflen, "the returned length");
        switch (sent) {
            case 1 -> {
                assertSame(before, doc.pBuffer, "the caller's own array");
                assertArrayEquals(content(7, 30), before, "filled from the bridge's own buffer");
                assertEquals(0, releases().length, "the bridge's buffer never reaches the API");
            }
            case 0 -> {
                assertArrayEquals(content(64, 30), doc.pBuffer);
                assertArrayEquals(new int[] {64}, StandIn.handedBack());
            }
            default -> {
                assertSame(before, doc.pBuffer, "no content under option 2");
                assertArrayEquals(new int[] {64}, StandIn.handedBack(), "handed back uncopied");
            }
        }
    }

    @Test
    void callerArraysGetTheirOwnPartsWhereverTheArchiveMovedThePointers() {
        byte[] document = new byte[4];
        byte[] index = {5, 5, 5};
        DOCBUFFER doc = DocBufferTest.docBuffer(1, 4, document,
                DocBufferTest.annotations(3, index, 0, null));
        // The document's buffer filled and moved to the index slot; a block of the API's where
        // it was.
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.at(DOC, 0, content(4, 60)).through(268))
                .patch(Patch.copy(DOC, 268, 532))
                .patch(Patch.block(DOC, 268, content(9, 0))));

        assertEquals(0, getDocument(doc, new STATUSINFO()));

        assertArrayEquals(content(4, 60), document);
        assertArrayEquals(new byte[] {5, 5, 5}, index, "its own buffer, as the archive left it");
        assertEquals(1, releases().length, "only the API's block goes back, not the bridge's");
        assertArrayEquals(new int[] {9}, StandIn.handedBack());
    }
}
