package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.Record;
import com.torvane.quv.standin.Script;
import com.torvane.quv.standin.StandIn;
import java.lang.reflect.Method;
import java.util.Arrays;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The kit's typed outcomes and journal readers: records by field name and parameters by the Java
 * method's numbers make the bytes that hand-written offsets and native argument numbers make.
 */
class TypedKitTest {
    /** Typed records beside the hand-written bytes of the same record. */
    static Stream<Arguments> records() {
        return Stream.of(
                Arguments.of("a folder entry", (Supplier<Record>) () -> Record.of("FOLDERINFO")
                        .set("FolderID", "F-1001").set("FolderToken", "T9").set("usCodePage", 850)
                        .set("fEmptyFolder", 1).set("szFolderDesc", "Grüße").set("usFolderType", 0xFFFF),
                        new Rec(640).text(8, "F-1001").text(49, "T9").u16(76, 850).u32(92, 1)
                                .text(96, "Grüße").u16(350, 0xFFFF).b),
                Arguments.of("a status with its codes", (Supplier<Record>) () -> Record.of("STATUSINFO")
                        .set("ulLength", 72).set("ulClientRC", 3001).set("ulClientReas1", -1)
                        .set("HostRC", "E12").set("HostReas1", "R0001").set("HostReas2", "12345678"),
                        Rec.status().u32(4, 3001).u32(8, 0xFFFFFFFFL).text(56, "E12")
                                .text(59, "R0001").text(64, "12345678").b),
                Arguments.of("a document entry", (Supplier<Record>) () -> Record.of("DOCUMENTINFO")
                        .set("docid", "D-1").set("usVersion", 3).set("fDocStatus", 2)
                        .set("tsTimeChanged", "2026-12-18-10.00.00.000000"),
                        new Rec(964).text(8, "D-1").u16(40, 3).u32(364, 2)
                                .text(933, "2026-12-18-10.00.00.000000").b),
                Arguments.of("fields of nested records", (Supplier<Record>) () -> Record.of("DOCOVERLAYS")
                        .set("Overlays[2].ulOverLen", 9).set("Overlays[99].HostRC", "OK")
                        .set("Annotations.szObjName", "obj.bin").set("Annotations.pObjBuffer", 0x1000),
                        new Rec(2984).u32(16 + 2 * 24, 9).text(16 + 99 * 24 + 8, "OK")
                                .text(2416 + 281, "obj.bin").u32(2416 + 544, 0x1000).b),
                Arguments.of("a nested record and raw bytes", (Supplier<Record>) () -> Record.of("DOCBUFFER")
                        .set("Annotations", Record.of("ANNOTINFO").set("ulObjRC", 7))
                        .set("szFileName", new byte[] {1, 0, 2}).set("LocOpts", -2),
                        new Rec(840).u32(272 + 548, 7).bytes(8, new byte[] {1, 0, 2})
                                .u32(4, 0xFFFFFFFEL).b));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("records")
    void aTypedRecordHasTheHandWrittenBytes(String what, Supplier<Record> typed, byte[] handWritten) {
        Record record = typed.get();
        assertArrayEquals(handWritten, record.bytes(), record.toString());
    }

    @Test
    void aRecordReadsBackWhatWasWritten() {
        Record r = Record.of("DOCOVERLAYS", new Rec(2984).u32(12, 0xFFFFFFFFL).text(16 + 24 + 8, "E1")
                .text(2416, "index.idx").b);

        assertEquals(0xFFFFFFFFL, r.number("ulNumOverlays"));
        assertEquals("E1", r.record("Overlays[1]").text("HostRC"));
        assertEquals("index.idx", r.text("Annotations.szIdxName"));
        assertEquals(-1, Record.of("DOCBUFFER").set("LocOpts", 0xFFFFFFFFL).number("LocOpts"), "signed");
        assertEquals(2416 + 260, r.offset("Annotations.pIdxBuffer"));
    }

    /** A script against the patches written by hand with native arguments and offsets. */
    @Test
    void aScriptMakesTheHandWrittenPatches() {
        byte[] document = Rec.utf8("the document");
        byte[] object = {9, 8, 7};
        Outcome typed = Script.of("ZamGetDocument").result(4).content(9, document, null, object)
                .set(9, "Annotations.ulObjRC", 5).set(9, "Annotations.ObjHostRC", "E1")
                .into(9, "Annotations.pIdxBuffer", new byte[] {1, 2}).outcome();
        Outcome byHand = Outcome.result(4)
                .patch(Patch.at(10, 264, new Rec(4).u32(0, document.length).b))
                .patch(Patch.block(10, 268, document))
                .patch(Patch.at(10, 812, new Rec(4).u32(0, 3).b))
                .patch(Patch.block(10, 816, object))
                .patch(Patch.at(10, 820, new Rec(4).u32(0, 5).b))
                .patch(Patch.at(10, 824, new byte[] {'E', '1', 0}))
                .patch(Patch.at(10, 0, new byte[] {1, 2}).through(532));

        assertEquals(byHand.result, typed.result);
        assertEquals(describe(byHand.patches), describe(typed.patches));
    }

    private static String describe(Patch[] patches) {
        StringBuilder out = new StringBuilder();
        for (Patch p : patches) {
            out.append(p.argument).append('@').append(p.offset).append(Arrays.toString(p.bytes))
                    .append(p.block ? " block" : "").append(" through ").append(p.through)
                    .append(" from ").append(p.from).append('\n');
        }
        return out.toString();
    }

    /** Typed outcomes through the bridge: the Java objects receive the fields by their names. */
    @Test
    void typedOutcomesReachTheJavaObjects() {
        Script.of("ZamFindFolders")
                .status(Record.of("STATUSINFO").set("ulClientRC", 12).set("HostRC", "W1"))
                .list(Record.of("FOLDERINFO").set("FolderID", "F-1").set("usCodePage", 850),
                        Record.of("FOLDERINFO").set("FolderID", "F-2").set("szUserData", "Grüße"))
                .enqueue();
        Script.of("ZamGetDocument").content(9, Rec.utf8("content"), null, null).enqueue();
        quvjapi api = new quvjapi();
        STATUSINFO status = new STATUSINFO();
        FOLDERINFO[] folders = {new FOLDERINFO(), new FOLDERINFO()};
        DOCBUFFER doc = new DOCBUFFER();
        doc.Annotations = new ANNOTATIONS();

        assertEquals(0, api.ZamFindFolders(0, null, null, null, null, null, (short) 0, null, status, folders));
        assertEquals(0, api.ZamGetDocument(null, (short) 0, null, null, 0, 0, 0, 0, doc, null, new STATUSINFO()));

        assertEquals(12, status.ulClientRC);
        assertEquals("W1", status.HostRC);
        assertEquals(2, status.usCount1);
        assertEquals("F-1", folders[0].FolderID);
        assertEquals(850, folders[0].usCodePage);
        assertEquals("Grüße", folders[1].szUserData);
        assertEquals("content", new String(doc.pBuffer, java.nio.charset.StandardCharsets.UTF_8));
    }

    /** The typed readers name the very bytes and values the journal holds by native argument. */
    @Test
    void aTypedReadNamesTheBytesOfCallMemory() {
        quvjapi api = new quvjapi();
        FOLDERKEY key = new FOLDERKEY();
        key.FolderID = "F-7";
        key.FolderToken = "TOK";
        api.ZamFindFolderSingle(key, null, new STATUSINFO(), null);
        ATTRVALUE first = new ATTRVALUE();
        first.AttrID = 11;
        ATTRVALUE second = new ATTRVALUE();
        second.AttrID = 22;
        second.szAttrValue = "zwei";
        api.ZamRedefineFolderAttrs(key, (short) 2, new Object[] {first, second}, "Grüße", null, new STATUSINFO());
        api.ZamSessionConnect("server", null, null, null, null, null, null, null, null, null);

        Call single = StandIn.calls("ZamFindFolderSingle")[0];
        assertEquals(2, single.argument(1));
        assertArrayEquals(Arrays.copyOfRange(single.memory(2), 31, 72), single.record(1).bytes("FolderID"));
        assertEquals("F-7", single.record(1).text("FolderID"));
        assertEquals("TOK", single.record(1).text("FolderToken"));
        assertArrayEquals(single.memory(4), single.record(3).bytes(), "the status as received");

        Call attrs = StandIn.calls("ZamRedefineFolderAttrs")[0];
        assertEquals(attrs.value(3), attrs.number(2));
        Record[] entries = attrs.records(3);
        assertEquals(2, entries.length);
        assertArrayEquals(Arrays.copyOfRange(attrs.memory(4), 264, 528), entries[1].bytes());
        assertEquals(22, entries[1].number("AttrID"));
        assertEquals("zwei", entries[1].text("szAttrValue"));
        assertEquals("Grüße", attrs.text(4));
        assertArrayEquals(attrs.memory(5), attrs.bytes(4));

        Call connect = StandIn.calls("ZamSessionConnect")[0];
        assertEquals("server", connect.text(1), "no session: parameter 1 is argument 1");
        assertNull(connect.text(2));
        assertEquals(52, connect.record(9).number("ulLength"), "the bridge's own CONNECTPARMS for null");
    }

    /**
     * Every method of quvjapi against the stand-in's table: each parameter arrives as the native
     * argument the table maps it to (a distinct value or text per parameter shows which), or is a
     * result array past the native arguments.
     */
    @Test
    void theTableMapsEveryParameterToItsArgument() throws Exception {
        int methods = 0;
        for (Method m : quvjapi.class.getDeclaredMethods()) {
            if (!java.lang.reflect.Modifier.isNative(m.getModifiers())) {
                continue;
            }
            methods++;
            Class<?>[] types = m.getParameterTypes();
            StandIn.reset();
            m.invoke(new quvjapi(), marked(types, true));
            // A count that the bridge refuses (no array that long): once more with counts of 1.
            boolean shortsMarked = StandIn.calls(m.getName()).length > 0;
            if (!shortsMarked) {
                m.invoke(new quvjapi(), marked(types, false));
            }
            Call[] calls = StandIn.calls(m.getName());
            assertEquals(1, calls.length, m.getName() + " reached the stand-in");
            Call call = calls[0];
            for (int p = 1; p <= types.length; p++) {
                Class<?> type = types[p - 1];
                String where = m.getName() + " parameter " + p + " (" + type.getSimpleName() + ")";
                int parameter = p;
                boolean result;
                try {
                    call.argument(p);
                    result = false;
                } catch (IllegalArgumentException e) {
                    result = true;
                }
                if (result) {
                    assertTrue(p == types.length && (type.isArray() || type == Object.class), where + ": a result");
                } else if (type == String.class) {
                    assertEquals("p" + p, call.text(p), where);
                } else if (type == int.class || type == byte.class || type == short.class) {
                    assertEquals(type == short.class && !shortsMarked ? 1 : 100 + p, call.number(p), where);
                } else {
                    assertThrows(IllegalArgumentException.class, () -> call.text(parameter), where + ": no text");
                }
            }
        }
        assertEquals(23, methods);
        // ZamFreeResource's marked address is none the stand-in lent, a bad release the reset
        // before the next method clears; the JVM's order of the methods may make it the last.
        StandIn.reset();
    }

    /**
     * Arguments that tell the parameters apart: 100 + p for numbers (for shorts, 1 unless
     * {@code shorts}), "p" + p for texts, arrays of one element.
     */
    private static Object[] marked(Class<?>[] types, boolean shorts) {
        Object[] args = new Object[types.length];
        for (int i = 0; i < args.length; i++) {
            int mark = 100 + i + 1;
            if (types[i] == short.class) {
                args[i] = (short) (shorts ? mark : 1);
            } else if (types[i] == byte.class) {
                args[i] = (byte) mark;
            } else if (types[i] == int.class) {
                args[i] = mark;
            } else if (types[i] == String.class) {
                args[i] = "p" + (i + 1);
            } else if (types[i].isArray()) {
                args[i] = java.lang.reflect.Array.newInstance(types[i].getComponentType(), 1);
            }
        }
        return args;
    }

    /** Mistakes in a script or record, each refused with what is wrong. */
    static Stream<Arguments> mistakes() {
        return Stream.of(
                Arguments.of((Executable) () -> Record.of("FOLDERINFOS"), "no record FOLDERINFOS in the"
                        + " native API; its records: STATUSINFO, CONNECTPARMS, FOLDERKEY, INDEXVALUE,"
                        + " FOLDERINFO, INDEXREQ, ATTRVALUE, DOCUMENTINFO, DOCKEY, DOCDATES, DOCEVENT,"
                        + " ANNOTINFO, DOCBUFFER, OVERLAYENTRY, DOCOVERLAYS, STOREOPTS"),
                Arguments.of((Executable) () -> Record.of("FOLDERKEY").set("FolderId", "x"),
                        "FOLDERKEY has no field FolderId; its fields: ulLength, FolderToken, FolderID"),
                Arguments.of((Executable) () -> Record.of("INDEXREQ").set("IndexID", "1234567"),
                        "INDEXREQ.IndexID (text, 6 bytes): \"1234567\" is 7 bytes in UTF-8"),
                Arguments.of((Executable) () -> Record.of("STATUSINFO").set("usCount1", 65536),
                        "65536 does not fit STATUSINFO.usCount1 (unsigned, 2 bytes)"),
                Arguments.of((Executable) () -> Record.of("STATUSINFO").set("HostRC", 1),
                        "STATUSINFO.HostRC (text, 3 bytes) is no number"),
                Arguments.of((Executable) () -> Record.of("DOCOVERLAYS").set("Overlays[100].ulOverLen", 1),
                        "DOCOVERLAYS.Overlays has no entry 100 (100 entries)"),
                Arguments.of((Executable) () -> Script.of("ZamFindDocuments").list(Record.of("FOLDERINFO")),
                        "a list entry of ZamFindDocuments is a DOCUMENTINFO, not a FOLDERINFO"),
                Arguments.of((Executable) () -> Script.of("ZamFindFolders").set(10, "FolderID", "x"),
                        "parameter 10 of quvjapi.ZamFindFolders becomes no native argument: it receives the result"),
                Arguments.of((Executable) () -> Script.of("ZamFindFolders").set(11, "FolderID", "x"),
                        "quvjapi.ZamFindFolders has parameters 1 to 10, not 11"),
                Arguments.of((Executable) () -> Script.of("ZamFindFolders").set(3, "FolderID", "x"),
                        "parameter 3 of ZamFindFolders (native argument 4, text) is no memory the archive writes"),
                Arguments.of((Executable) () -> Script.of("ZamGetDocument").lend(9, "ulBuflen", new byte[1]),
                        "DOCBUFFER.ulBuflen (unsigned, 4 bytes) is no address"),
                Arguments.of((Executable) () -> Script.of("ZamRedefineFolderAttrs").set(3, "szAttrValue", "x"),
                        "parameter 3 of ZamRedefineFolderAttrs is a list of ATTRVALUE: name an entry first,"
                                + " such as [0].szAttrValue"),
                Arguments.of((Executable) () -> Script.of("ZamGetDefinedDocName").write(2, "x".repeat(42)),
                        "ZamGetDefinedDocName.(parameter 2) (text, 41 bytes): \"" + "x".repeat(42)
                                + "\" is 42 bytes in UTF-8"));
    }

    @ParameterizedTest(name = "{1}")
    @MethodSource("mistakes")
    void aMistakeIsRefusedWithWhatIsWrong(Executable mistake, String message) {
        assertEquals(message, assertThrows(IllegalArgumentException.class, mistake).getMessage());
    }

    /** Scripts of list arguments and areas without a record land where the stand-in writes. */
    @Test
    void listEntriesAndAreasAreWrittenByTheirParameter() {
        Script.of("ZamGetDefinedDocName").write(2, "Grüße").enqueue();
        Script.of("ZamRedefineFolderAttrs").set(3, "[1].szAttrValue", "neu").enqueue();
        quvjapi api = new quvjapi();
        String[] name = new String[1];
        ATTRVALUE second = new ATTRVALUE();

        api.ZamGetDefinedDocName("doc", name, null, new STATUSINFO());
        api.ZamRedefineFolderAttrs(null, (short) 2, new Object[] {new ATTRVALUE(), second}, null, null,
                new STATUSINFO());

        assertEquals("Grüße", name[0]);
        assertEquals(2, StandIn.calls("ZamRedefineFolderAttrs")[0].records(3).length);
    }
}
