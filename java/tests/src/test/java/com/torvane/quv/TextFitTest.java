package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.StandIn;
import java.util.Arrays;
import java.util.List;
import java.util.function.BiFunction;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Texts in fixed-width fields. A text that names a folder, document, index, event, class, site,
 * server or file must fit its field whole: cut, it would name another, so a text longer than
 * W-1 bytes, or holding U+0000, is refused with 4006 before the archive sees it, and the
 * rejection line says where it was, never what. Every other text is cut to the longest prefix of
 * whole characters that fits W-1 bytes.
 */
class TextFitTest {
    static final quvjapi api = new quvjapi();

    /**
     * A field, by the call that carries it: the native function, the record's argument and the
     * field's offset and width there, the Java parameter and list element the rejection names,
     * and the call with a text in that field.
     */
    record Field(String name, String function, int argument, int offset, int width, int parameter,
            int element, BiFunction<String, STATUSINFO, Integer> call) {
        @Override
        public String toString() {
            return function + " " + name;
        }
    }

    static ATTRVALUE[] oneAttr() {
        return new ATTRVALUE[] {FolderAttrTest.attr(1, "a")};
    }

    static int redefine(DOCKEY key, DOCEVENT event, STATUSINFO status) {
        return api.ZamRedefineDocument(key, null, (short) 1, oneAttr(), event, null, status);
    }

    static int storeWith(STOREOPTS options, STATUSINFO status) {
        return api.ZamStoreDocument(DocBufferTest.docBuffer(2, 0, null, null), (short) 1, options,
                "F1", new String[1], null, status);
    }

    static int storeFiles(DOCBUFFER doc, STATUSINFO status) {
        return api.ZamStoreDefinedDoc(doc, null, (short) 1, (short) 1, "N", "F", "D", null, status);
    }

    static DOCBUFFER files(String file, String index, String object) {
        DOCBUFFER doc = DocBufferTest.docBuffer(2, 0, null, DocBufferTest.annotations(0, null, 0, null));
        doc.szFileName = file;
        doc.Annotations.szIdxName = index;
        doc.Annotations.szObjName = object;
        return doc;
    }

    static final List<Field> NAMES = List.of(
            new Field("FolderID", "ZamFindFolderSingle", 2, 31, 41, 1, -1,
                    (t, s) -> api.ZamFindFolderSingle(FolderTest.key(t, "tok"), null, s, new FOLDERINFO())),
            new Field("FolderToken", "ZamFindFolderSingle", 2, 4, 27, 1, -1,
                    (t, s) -> api.ZamFindFolderSingle(FolderTest.key("F1", t), null, s, new FOLDERINFO())),
            new Field("IndexID", "ZamFindFolders", 3, 4, 6, 2, -1,
                    (t, s) -> api.ZamFindFolders(0, FolderTest.criterion(t, "v"), null, null, null,
                            null, (short) 0, null, s, new FOLDERINFO[0])),
            new Field("IndexID", "ZamGetFolderIndexValues", 4, 12 + 4, 6, 3, 1,
                    (t, s) -> api.ZamGetFolderIndexValues(FolderTest.key("F1", null), (short) 2,
                            new String[] {"CUST", t}, null, s, new INDEXVALUE[0])),
            new Field("DocID", "ZamRedefineDocument", 2, 4, 31, 1, -1,
                    (t, s) -> redefine(DocumentRedefinitionTest.docKey(t, "F1", "tok"), null, s)),
            new Field("FolderToken", "ZamRedefineDocument", 2, 35, 27, 1, -1,
                    (t, s) -> redefine(DocumentRedefinitionTest.docKey("D1", "F1", t), null, s)),
            new Field("FolderID", "ZamRedefineDocument", 2, 62, 41, 1, -1,
                    (t, s) -> redefine(DocumentRedefinitionTest.docKey("D1", t, "tok"), null, s)),
            new Field("EventCode", "ZamRedefineDocument", 6, 4, 6, 5, -1,
                    (t, s) -> redefine(null, DocumentRedefinitionTest.event(t, true, "d", "x"), s)),
            new Field("szCollName", "ZamStoreDocument", 4, 4, 45, 3, -1,
                    (t, s) -> storeWith(StorageTest.options(t, "365", "M", "S", "X"), s)),
            new Field("szMgmtCl", "ZamStoreDocument", 4, 60, 9, 3, -1,
                    (t, s) -> storeWith(StorageTest.options("C", "365", t, "S", "X"), s)),
            new Field("szStgClass", "ZamStoreDocument", 4, 69, 9, 3, -1,
                    (t, s) -> storeWith(StorageTest.options("C", "365", "M", t, "X"), s)),
            new Field("szStoreSite", "ZamStoreDocument", 4, 78, 5, 3, -1,
                    (t, s) -> storeWith(StorageTest.options("C", "365", "M", "S", t), s)),
            new Field("szZamIP", "ZamSessionConnect", 9, 10, 18, 9, -1,
                    (t, s) -> api.ZamSessionConnect("u", null, null, null, null, null, null, null,
                            SessionTest.parms(t, "10.0.0.2"), s)),
            new Field("szObriIP", "ZamSessionConnect", 9, 34, 18, 9, -1,
                    (t, s) -> api.ZamSessionConnect("u", null, null, null, null, null, null, null,
                            SessionTest.parms("10.0.0.1", t), s)),
            new Field("szFileName", "ZamStoreDefinedDoc", 2, 8, 256, 1, -1,
                    (t, s) -> storeFiles(files(t, "i", "o"), s)),
            new Field("szIdxName", "ZamStoreDefinedDoc", 2, 272, 256, 1, -1,
                    (t, s) -> storeFiles(files("f", t, "o"), s)),
            new Field("szObjName", "ZamStoreDefinedDoc", 2, 553, 256, 1, -1,
                    (t, s) -> storeFiles(files("f", "i", t), s)));

    static String repeat(int n) {
        return Rec.repeat('n', n);
    }

    static Stream<Arguments> namesThatDoNotFit() {
        return NAMES.stream().flatMap(f -> Stream.of(
                Arguments.of(f, "W bytes", repeat(f.width())),
                Arguments.of(f, "W bytes in W-1 characters", repeat(f.width() - 2) + "é"),
                Arguments.of(f, "U+0000 inside", "ab\u0000cd")));
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("namesThatDoNotFit")
    void aNameThatDoesNotFitIsRefused(Field f, String what, String text) {
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;

        assertEquals(4006, f.call().apply(text, status));

        String element = f.element() >= 0 ? ", element " + f.element() : "";
        FolderAttrTest.assertRejected(4006, "Text does not fit its field: parameter " + f.parameter()
                + element + ", field " + f.name(), status);
    }

    static Stream<Field> names() {
        return NAMES.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("names")
    void aNameOfWMinus1BytesGoesOutWhole(Field f) {
        String text = repeat(f.width() - 3) + "é";  // W-1 bytes

        f.call().apply(text, new STATUSINFO());

        Call[] calls = StandIn.calls(f.function());
        assertEquals(1, calls.length, "called");
        Rec r = Rec.of(calls[0].memory(f.argument()));
        assertArrayEquals(Rec.utf8(text), r.slice(f.offset(), f.width() - 1));
        assertEquals(0, r.u8(f.offset() + f.width() - 1));
    }

    /** A value field: the call that carries it and where the field lands, as above. */
    record Value(String name, String function, int argument, int offset, int width,
            BiFunction<String, STATUSINFO, Integer> call) {
        @Override
        public String toString() {
            return function + " " + name;
        }
    }

    static final List<Value> VALUES = List.of(
            new Value("szIndexValue", "ZamFindFolders", 3, 10, 41,
                    (t, s) -> api.ZamFindFolders(0, FolderTest.criterion("CUST", t), null, null,
                            null, null, (short) 0, null, s, new FOLDERINFO[0])),
            new Value("szAttrValue", "ZamRedefineFolderAttrs", 4, 4, 257,
                    (t, s) -> api.ZamRedefineFolderAttrs(FolderTest.key("F1", null), (short) 1,
                            new ATTRVALUE[] {FolderAttrTest.attr(1, t)}, null, null, s)),
            new Value("szEventDesc", "ZamRedefineDocument", 6, 16, 254,
                    (t, s) -> redefine(null, DocumentRedefinitionTest.event("E1", true, t, "x"), s)),
            new Value("RetPer", "ZamStoreDocument", 4, 49, 11,
                    (t, s) -> storeWith(StorageTest.options("C", t, "M", "S", "X"), s)));

    /** The character that straddles byte W-1, in 2, 3 and 4 bytes (the last a surrogate pair). */
    static Stream<Arguments> cuts() {
        return VALUES.stream().flatMap(v -> Stream.of(
                Arguments.of(v, repeat(v.width() - 2) + "éz", repeat(v.width() - 2)),
                Arguments.of(v, repeat(v.width() - 3) + "€z", repeat(v.width() - 3)),
                Arguments.of(v, repeat(v.width() - 4) + "€", repeat(v.width() - 4) + "€"),
                Arguments.of(v, repeat(v.width() - 4) + "\uD83D\uDE00", repeat(v.width() - 4)),
                Arguments.of(v, repeat(v.width() + 10), repeat(v.width() - 1))));
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("cuts")
    void aValueIsCutAtACharacterBoundary(Value v, String text, String expected) {
        assertEquals(0, v.call().apply(text, new STATUSINFO()));

        Rec r = Rec.of(StandIn.calls(v.function())[0].memory(v.argument()));
        byte[] bytes = Rec.utf8(expected);
        assertArrayEquals(bytes, r.slice(v.offset(), bytes.length));
        assertTrue(r.isZero(v.offset() + bytes.length, v.width() - bytes.length),
                "zeros after the cut, " + Arrays.toString(r.slice(v.offset(), v.width())));
    }
}
