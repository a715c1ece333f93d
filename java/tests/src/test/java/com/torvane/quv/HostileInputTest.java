package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.EntryPoints.EntryPoint;
import com.torvane.quv.EntryPoints.Kind;
import com.torvane.quv.EntryPoints.Param;
import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.lang.reflect.Array;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Hostile input at every entry point, from both sides: what Java hands in (nulls, odd arrays,
 * look-alike classes with a field missing or mistyped, extreme numbers) and what the archive
 * hands back (texts without a zero byte, the longest lists, counts beyond the table). Each case
 * is made from the entry point's description in {@link EntryPoints}, so every entry point meets
 * every case that applies to it.
 *
 * <p>Besides what each case checks, every case ends under {@link StandInCheck} (nothing leaked,
 * nothing released twice, every lent block handed back) and under checked JNI (no JNI call made
 * with an exception pending), and every framed call ends with its end line.
 */
class HostileInputTest {
    final quvjapi api = new quvjapi();

    /** What one call did: its result or what it threw, and the journal since the case began. */
    record Run(int result, Throwable thrown, Call[] calls) {
        Call[] of(String function) {
            return Arrays.stream(calls).filter(c -> c.function.equals(function)).toArray(Call[]::new);
        }

        Call only(String function) {
            Call[] found = of(function);
            assertEquals(1, found.length, function + " calls");
            return found[0];
        }
    }

    Run run(EntryPoint e, Object[] args, Outcome outcome) {
        if (outcome != null) {
            StandIn.enqueue(e.function(), outcome);
        }
        int result = 0;
        Throwable thrown = null;
        try {
            result = e.call(api, args);
        } catch (Throwable t) {
            thrown = t;
        }
        return new Run(result, thrown, StandIn.calls());
    }

    /** The frame held: start line first, end line last, and the native function as expected. */
    static void assertFramed(EntryPoint e, Run run, boolean called) {
        assertEquals(called ? 1 : 0, run.of(e.function()).length, "native function called");
        if (!e.framed()) {
            return;
        }
        String name = "Java_com_torvane_quv_quvjapi_" + e.function();
        Call start = run.calls()[0];
        assertEquals("StoreLog", start.function);
        assertArrayEquals(Rec.utf8(name), start.memory(2));
        Call end = run.calls()[run.calls().length - 1];
        assertEquals("WriteLog", end.function, "the end line comes last");
        assertArrayEquals(Rec.utf8(name), end.memory(2));
    }

    static void assertNothingThrown(Run run) {
        if (run.thrown() != null) {
            throw new AssertionError("the bridge threw", run.thrown());
        }
    }

    /** A record built from nothing: all zero but its length field. */
    static void assertEmptyRecord(byte[] memory, String what) {
        Rec r = Rec.of(memory);
        assertEquals(memory.length, r.u32(0), what + ": length field");
        assertTrue(r.isZero(4, memory.length - 4), what + ": all else zero");
    }

    static Stream<EntryPoint> entryPoints() {
        return EntryPoints.ALL.stream();
    }

    @Test
    void everyNativeMethodIsDescribedWithItsParameters() {
        Map<String, Integer> described = new java.util.TreeMap<>();
        EntryPoints.ALL.forEach(e -> described.put(e.function(), e.params().size()));
        Map<String, Integer> declared = new java.util.TreeMap<>();
        for (Method m : quvjapi.class.getDeclaredMethods()) {
            if (Modifier.isNative(m.getModifiers())) {
                declared.put(m.getName(), m.getParameterCount());
            }
        }
        assertEquals(declared, described);
    }

    // ---- null for every object, array and string parameter ---------------------------------

    static Stream<Arguments> nullParameters() {
        return entryPoints().flatMap(e -> e.params().stream().filter(Param::isReference)
                .map(p -> Arguments.of(e, p.name(), e.params().indexOf(p))));
    }

    @ParameterizedTest(name = "{0}: {1} null")
    @MethodSource("nullParameters")
    void nullIsTakenAsAbsent(EntryPoint e, String name, int index) {
        Param p = e.params().get(index);
        Object[] args = e.goodArgs();
        args[index] = null;

        Run run = run(e, args, e.outcome().get());

        assertNothingThrown(run);
        assertFramed(e, run, true);
        Call call = run.only(e.function());
        switch (p.kind()) {
            case TEXT -> assertEquals(0, call.value(p.nativeArg()), "null text as null pointer");
            case RECORD -> assertEmptyRecord(call.memory(p.nativeArg()), name);
            case CONTENT -> {
                if (e.function().equals("ZamUpdateDocAnnotation")) {
                    assertEquals(0, call.value(10), "no document buffer record");
                    assertEmptyRecord(call.memory(11), "the empty overlay record in its place");
                } else {
                    assertEmptyRecord(call.memory(p.nativeArg()), name);
                }
            }
            case KEY -> assertArrayEquals(new byte[128], call.memory(p.nativeArg()), "128 zero bytes");
            case ATTRS -> assertArrayEquals(new byte[2 * FolderAttrTest.ATTRVALUE],
                    call.memory(p.nativeArg()), "the list's entries zero");
            case INDEX_IDS -> {
                Rec requests = Rec.of(call.memory(p.nativeArg()));
                for (int i = 0; i < 3; i++) {
                    assertEquals(12, requests.u32(12 * i), "request " + i + " keeps its length");
                    assertTrue(requests.isZero(12 * i + 4, 8));
                }
                assertTrue(requests.isZero(36, 84));
            }
            default -> { }  // receivers and unread objects: nothing goes, nothing comes back
        }
    }

    // ---- result, input and key arrays of every shape ------------------------------------------

    /** An object of a class of its own, with the marker fields of every result class. */
    public static final class Foreign {
        public String FolderID = "foreign";
        public String IndexID = "foreign";
        public String docid = "foreign";
    }

    /** An attribute of a class of its own: read through its own fields. */
    public static final class OtherAttr {
        public int AttrID;
        public String szAttrValue;

        OtherAttr(int id) {
            AttrID = id;
            szAttrValue = "v" + id;
        }
    }

    /**
     * A shape of array: `layout` gives the elements ("c" the entry point's class, "s" a subclass
     * of it, "f" a foreign class, "x" an unrelated one, "-" null), `typed` whether the array is
     * of the subclass, and `expected` what each element shows afterwards (entry "e<i>", "U" for
     * untouched, "F" foreign and untouched, "-" still null).
     */
    record Shape(String name, String layout, boolean typed, String expected) {
        @Override
        public String toString() {
            return name;
        }

        String[] elements() {
            return layout.isEmpty() ? new String[0] : layout.split(" ");
        }
    }

    static final List<Shape> RESULT_SHAPES = List.of(
            new Shape("empty", "", false, ""),
            new Shape("short", "c c", false, "e0 e1"),
            new Shape("all null", "- - - -", false, "- - - -"),
            new Shape("null first", "- c c c", false, "- e1 e2 e3"),
            new Shape("mixed with another class", "c f - c c", false, "e0 F - e3 U"),
            new Shape("typed array of a subclass", "s s s", true, "e0 e1 e2"),
            new Shape("subclass first", "s c s", false, "e0 U e2"));

    static Object element(String kind, Class<?> type, EntryPoints.ListShape shape) {
        try {
            return switch (kind) {
                case "c", "s" -> {
                    Class<?> c = kind.equals("s") ? BrokenClasses.subclassOf(type) : type;
                    Object o = c.getDeclaredConstructor().newInstance();
                    c.getField(shape.marker()).set(o, EntryPoints.UNTOUCHED);
                    yield o;
                }
                case "f" -> new Foreign();
                default -> null;
            };
        } catch (ReflectiveOperationException ex) {
            throw new AssertionError(ex);
        }
    }

    static EntryPoints.ListShape listShape(Class<?> type) {
        if (type == FOLDERINFO.class) {
            return EntryPoints.FOLDERS;
        }
        return type == INDEXVALUE.class ? EntryPoints.INDEX_VALUES : EntryPoints.DOCUMENTS;
    }

    static Stream<Arguments> resultArrays() {
        return entryPoints().flatMap(e -> e.params().stream().filter(p -> p.kind() == Kind.RESULTS)
                .flatMap(p -> RESULT_SHAPES.stream().map(s -> Arguments.of(e, s, e.params().indexOf(p)))));
    }

    @ParameterizedTest(name = "{0}: results {1}")
    @MethodSource("resultArrays")
    void resultArraysAreFilledAsFarAsTheyGoAndOnlyWithTheirOwnClass(EntryPoint e, Shape shape,
                                                                     int index) throws Exception {
        Class<?> type = e.params().get(index).objectClass();
        EntryPoints.ListShape list = listShape(type);
        String[] layout = shape.elements();
        Class<?> arrayType = shape.typed() ? BrokenClasses.subclassOf(type) : Object.class;
        Object[] results = (Object[]) Array.newInstance(arrayType, layout.length);
        for (int i = 0; i < layout.length; i++) {
            results[i] = element(layout[i], type, list);
        }
        Object[] args = e.goodArgs();
        args[index] = results;
        STATUSINFO status = (STATUSINFO) args[e.paramIndex(Kind.STATUS)];

        Run run = run(e, args, EntryPoints.withList(list, 4));

        assertNothingThrown(run);
        assertFramed(e, run, true);
        assertEquals(1, run.of("ZamFreeResource").length, "the list goes back once");
        assertEquals(4, status.usCount1, "the status shows the whole list");
        String[] expected = shape.expected().isEmpty() ? new String[0] : shape.expected().split(" ");
        for (int i = 0; i < expected.length; i++) {
            Object got = results[i];
            switch (expected[i]) {
                case "-" -> assertNull(got, "element " + i);
                default -> assertEquals(switch (expected[i]) {
                    case "U" -> EntryPoints.UNTOUCHED;
                    case "F" -> "foreign";
                    default -> expected[i];
                }, got.getClass().getField(list.marker()).get(got), "element " + i);
            }
        }
    }

    /** Attribute arrays: each element read through its own class; missing ones give zeros. */
    record AttrShape(String name, Object[] attrs, int[] ids, boolean fails) {
        @Override
        public String toString() {
            return name;
        }
    }

    static ATTRVALUE attr(int id) {
        return FolderAttrTest.attr(id, "v" + id);
    }

    static Object subAttr(int id) {
        try {
            Object o = BrokenClasses.subclassOf(ATTRVALUE.class).getDeclaredConstructor().newInstance();
            ((ATTRVALUE) o).AttrID = id;
            ((ATTRVALUE) o).szAttrValue = "v" + id;
            return o;
        } catch (ReflectiveOperationException ex) {
            throw new AssertionError(ex);
        }
    }

    static Stream<Arguments> attrArrays() {
        Object[] typed = (Object[]) Array.newInstance(BrokenClasses.subclassOf(ATTRVALUE.class), 3);
        for (int i = 0; i < 3; i++) {
            typed[i] = subAttr(i + 1);
        }
        List<AttrShape> shapes = List.of(
                new AttrShape("empty", new Object[0], new int[] {0, 0, 0}, false),
                new AttrShape("short", new Object[] {attr(1)}, new int[] {1, 0, 0}, false),
                new AttrShape("all null", new Object[3], new int[] {0, 0, 0}, false),
                new AttrShape("null first", new Object[] {null, attr(2), attr(3)}, new int[] {0, 2, 3}, false),
                new AttrShape("mixed with classes of the same fields",
                        new Object[] {attr(1), new OtherAttr(2), subAttr(3)}, new int[] {1, 2, 3}, false),
                new AttrShape("typed array of a subclass", typed, new int[] {1, 2, 3}, false),
                new AttrShape("mixed with an unrelated class",
                        new Object[] {attr(1), "not an attribute", attr(3)}, null, true));
        return entryPoints().flatMap(e -> e.params().stream().filter(p -> p.kind() == Kind.ATTRS)
                .flatMap(p -> shapes.stream().map(s -> Arguments.of(e, s, e.params().indexOf(p)))));
    }

    @ParameterizedTest(name = "{0}: attributes {1}")
    @MethodSource("attrArrays")
    void attributeArraysOfEveryShapeMakeAListOfTheFullCount(EntryPoint e, AttrShape shape, int index) {
        Object[] args = e.goodArgs();
        args[index] = shape.attrs();
        args[e.paramIndex(Kind.ATTR_COUNT)] = (short) 3;

        Run run = run(e, args, shape.fails() ? null : e.outcome().get());

        if (shape.fails()) {
            assertInstanceOf(NoSuchFieldError.class, run.thrown());
            assertFramed(e, run, false);
            return;
        }
        assertNothingThrown(run);
        assertFramed(e, run, true);
        Rec list = Rec.of(run.only(e.function()).memory(e.params().get(index).nativeArg()));
        assertEquals(3 * FolderAttrTest.ATTRVALUE, list.b.length);
        for (int i = 0; i < 3; i++) {
            int at = i * FolderAttrTest.ATTRVALUE;
            assertEquals(shape.ids()[i], list.u32(at), "entry " + i);
            assertEquals(shape.ids()[i] == 0 ? "" : "v" + shape.ids()[i], list.text(at + 4, 257));
        }
    }

    static Stream<Arguments> indexIdArrays() {
        Object[][] shapes = {
            {"empty", new String[0], "- - -"},
            {"short", new String[] {"A"}, "A - -"},
            {"all null", new String[3], "- - -"},
            {"null first", new String[] {null, "B", "C"}, "- B C"},
            {"longer than the count", new String[] {"A", "B", "C", "D"}, "A B C"},
        };
        EntryPoint e = EntryPoints.named("ZamGetFolderIndexValues");
        return Arrays.stream(shapes).map(s -> Arguments.of(e, s[0], s[1], s[2]));
    }

    @ParameterizedTest(name = "{0}: index IDs {1}")
    @MethodSource("indexIdArrays")
    void indexIdArraysOfEveryShapeMakeTheFullRequestList(EntryPoint e, String name, String[] ids,
                                                        String expected) {
        int index = e.paramIndex(Kind.INDEX_IDS);
        Object[] args = e.goodArgs();
        args[index] = ids;

        Run run = run(e, args, e.outcome().get());

        assertNothingThrown(run);
        Rec requests = Rec.of(run.only(e.function()).memory(e.params().get(index).nativeArg()));
        String[] want = expected.split(" ");
        for (int i = 0; i < 3; i++) {
            assertEquals(12, requests.u32(12 * i));
            assertEquals(want[i].equals("-") ? "" : want[i], requests.text(12 * i + 4, 6));
        }
        assertTrue(requests.isZero(36, 84), "no entry beyond the count");
    }

    static Stream<Arguments> receiverArrays() {
        return entryPoints().flatMap(e -> e.params().stream().filter(p -> p.kind() == Kind.RECEIVER)
                .flatMap(p -> Stream.of(new String[0], new String[] {null}, new String[] {"old", "kept"})
                        .map(r -> Arguments.of(e, r.length + " elements", e.params().indexOf(p), r))));
    }

    @ParameterizedTest(name = "{0}: receiver of {1}")
    @MethodSource("receiverArrays")
    void textReceiversGetElementZeroOnly(EntryPoint e, String name, int index, String[] receiver) {
        Object[] args = e.goodArgs();
        args[index] = receiver;
        Outcome outcome = e.outcome().get();
        String delivered = new String(Arrays.stream(outcome.patches)
                .filter(p -> p.argument == e.params().get(index).nativeArg()).findFirst()
                .orElseThrow().bytes, java.nio.charset.StandardCharsets.UTF_8);

        Run run = run(e, args, outcome);

        assertNothingThrown(run);
        if (receiver.length > 0) {
            assertEquals(delivered, receiver[0]);
        }
        if (receiver.length > 1) {
            assertEquals("kept", receiver[1]);
        }
    }

    static Stream<Arguments> keyArrays() {
        return entryPoints().flatMap(e -> e.params().stream().filter(p -> p.kind() == Kind.KEY)
                .flatMap(p -> Stream.of(0, 10, 127, 200)
                        .map(n -> Arguments.of(e, n, e.params().indexOf(p)))));
    }

    @ParameterizedTest(name = "{0}: key of {1} bytes")
    @MethodSource("keyArrays")
    void keyArraysAreReadAndWrittenWithinTheirLength(EntryPoint e, int length, int index) {
        Param p = e.params().get(index);
        byte[] key = RetrievalTest.content(length, 100);
        Object[] args = e.goodArgs();
        args[index] = key;
        Outcome outcome = e.outcome().get();
        byte[] returned = Arrays.stream(outcome.patches == null ? new Patch[0] : outcome.patches)
                .filter(q -> q.argument == p.nativeArg()).map(q -> q.bytes).findFirst().orElse(null);

        Run run = run(e, args, outcome);

        assertNothingThrown(run);
        byte[] sent = run.only(e.function()).memory(p.nativeArg());
        assertEquals(128, sent.length);
        // FEA keys are made by the archive: it gets a zeroed block, not the array.
        byte[] expectedSent = e.function().equals("ZamCreateFEAKey") ? new byte[128]
                : Arrays.copyOf(RetrievalTest.content(length, 100), 128);
        assertArrayEquals(expectedSent, sent, "the array's bytes, then zeros");
        byte[] expectedKey = RetrievalTest.content(length, 100);
        if (returned != null) {
            System.arraycopy(returned, 0, expectedKey, 0, Math.min(length, 128));
        }
        assertArrayEquals(expectedKey, key, "written back no further than the array");
    }

    @ParameterizedTest(name = "size array of {0} elements")
    @ValueSource(ints = {0, 1, 3})
    void sizeArraysGetElementZeroOnly(int length) {
        EntryPoint e = EntryPoints.named("ZamGetDocumentSize");
        int[] size = new int[length];
        Arrays.fill(size, -7);
        Object[] args = e.goodArgs();
        args[e.paramIndex(Kind.SIZE)] = size;

        assertNothingThrown(run(e, args, e.outcome().get()));

        int[] expected = new int[length];
        Arrays.fill(expected, -7);
        if (length > 0) {
            expected[0] = 0x12345;
        }
        assertArrayEquals(expected, size);
    }

    // ---- look-alike classes with one field broken ---------------------------------------------

    static Stream<Arguments> brokenObjects() {
        return entryPoints().flatMap(e -> e.params().stream()
                .filter(p -> p.objectClass() != null && (!p.read().isEmpty() || !p.written().isEmpty()))
                .flatMap(p -> BrokenClasses.breaksOf(p.objectClass()).stream()
                        .map(b -> Arguments.of(e, p.name(), b, e.params().indexOf(p)))));
    }

    @ParameterizedTest(name = "{0}: {1} {2}")
    @MethodSource("brokenObjects")
    void fieldTheBridgeNeedsAndCannotFindIsTheJvmErrorAfterTheNativeDuties(
            EntryPoint e, String name, BrokenClasses.Break broken, int index) {
        Param p = e.params().get(index);
        Object[] args = e.goodArgs();
        Object good = args[index];
        args[index] = good instanceof Object[] elements
                ? Arrays.stream(elements).map(x -> BrokenClasses.instance(broken, x)).toArray()
                : BrokenClasses.instance(broken, good);
        boolean neededBefore = p.read().contains(broken.field());
        boolean neededAfter = p.written().contains(broken.field());
        // A request the bridge cannot build never reaches the archive; the log entry points log
        // with what they could read.
        boolean called = !neededBefore || !e.framed();

        Run run = run(e, args, called ? e.outcome().get() : null);

        if (neededBefore || neededAfter) {
            assertInstanceOf(NoSuchFieldError.class, run.thrown());
            assertTrue(run.thrown().getMessage().contains(broken.field()), run.thrown().getMessage());
        } else {
            assertNothingThrown(run);
        }
        assertFramed(e, run, called);
        if (called) {
            assertEquals(e.handBacks(), StandIn.handedBack().length, "every lent block back");
        }
    }

    // ---- extreme numbers -----------------------------------------------------------------------

    static Stream<Arguments> numbers() {
        return entryPoints().flatMap(e -> e.params().stream().flatMap(p -> {
            int index = e.params().indexOf(p);
            Stream<Object> values = switch (p.kind()) {
                case SHORT, INDEX_COUNT, ATTR_COUNT -> Stream.of((short) 0, (short) -1,
                        Short.MAX_VALUE, Short.MIN_VALUE);
                case INT -> Stream.of(0, -1, Integer.MIN_VALUE, Integer.MAX_VALUE);
                case BYTE -> Stream.of((byte) 0, (byte) -1, Byte.MIN_VALUE);
                default -> Stream.empty();
            };
            return values.map(v -> Arguments.of(e, p.name(), v, index));
        }));
    }

    @ParameterizedTest(name = "{0}: {1} = {2}")
    @MethodSource("numbers")
    void numbersPassAsTheirBitsOrAreRejectedBeforeTheArchive(EntryPoint e, String name, Object value,
                                                            int index) {
        Param p = e.params().get(index);
        Object[] args = e.goodArgs();
        args[index] = value;
        int v = ((Number) value).intValue();
        int rejection = switch (p.kind()) {
            case INDEX_COUNT -> v >= 1 && v <= 10 ? 0 : 4004;
            case ATTR_COUNT -> v == 0 ? 4004 : v < 0 ? 2014 : 0;
            default -> 0;
        };
        STATUSINFO status = (STATUSINFO) (e.paramIndex(Kind.STATUS) >= 0
                ? args[e.paramIndex(Kind.STATUS)] : null);

        Run run = run(e, args, rejection == 0 ? e.outcome().get() : null);

        assertNothingThrown(run);
        assertFramed(e, run, rejection == 0);
        if (rejection != 0) {
            assertEquals(rejection, run.result());
            assertEquals(0, status.ulClientRC, "status object untouched");
            return;
        }
        Call call = run.only(e.function());
        long expected = switch (p.kind()) {
            case SHORT, INDEX_COUNT, ATTR_COUNT -> v & 0xFFFF;
            case BYTE -> v & 0xFF;
            default -> v;
        };
        assertEquals(expected, call.value(p.nativeArg()));
        if (p.kind() == Kind.ATTR_COUNT) {
            Rec list = Rec.of(call.memory(p.nativeArg() + 1));
            assertEquals(v * FolderAttrTest.ATTRVALUE, list.b.length, "a list of the full count");
            assertTrue(list.isZero(2 * FolderAttrTest.ATTRVALUE, (v - 2) * FolderAttrTest.ATTRVALUE),
                    "entries beyond the array zero");
        }
    }

    // ---- what the archive hands back -----------------------------------------------------------

    /** Widths of the text fields the bridge reads back, zero byte included. */
    static final Map<Class<?>, Map<String, Integer>> TEXT_WIDTHS = Map.of(
            FOLDERINFO.class, Map.of("FolderID", 41, "FolderToken", 27, "dCreateDate", 11,
                    "szFolderDesc", 254, "szFolderSec", 3, "szUserData", 254, "tsTimeChanged", 27),
            INDEXVALUE.class, Map.of("IndexID", 6, "szIndexValue", 41),
            DOCUMENTINFO.class, Map.ofEntries(Map.entry("docid", 31), Map.entry("szDocName", 254),
                    Map.entry("szCollName", 45), Map.entry("ReceiveDate", 11),
                    Map.entry("UserStatus", 3), Map.entry("UserDate", 11), Map.entry("FileDate", 11),
                    Map.entry("szDocDesc", 254), Map.entry("FormNumber", 17),
                    Map.entry("szUserData", 254), Map.entry("szStoreSite", 5),
                    Map.entry("szSecClass", 3), Map.entry("tsTimeChanged", 27)),
            STATUSINFO.class, Map.of("HostRC", 3, "HostReas1", 5, "HostReas2", 8),
            ANNOTATIONS.class, Map.of("IdxHostRC", 3, "IdxHostReas1", 5, "IdxHostReas2", 5,
                    "ObjHostRC", 3, "ObjHostReas1", 5, "ObjHostReas2", 5),
            OVERLAYSTRG.class, Map.of("HostRC", 3, "HostReas1", 5, "HostReas2", 5));

    /** Every text field read from a field that was all `fill`: as wide as its field, no wider. */
    static void assertFullTexts(Object o, char fill) throws ReflectiveOperationException {
        Class<?> type = TEXT_WIDTHS.keySet().stream().filter(c -> c.isInstance(o)).findFirst().orElseThrow();
        for (Map.Entry<String, Integer> f : TEXT_WIDTHS.get(type).entrySet()) {
            assertEquals(Rec.repeat(fill, f.getValue()), type.getField(f.getKey()).get(o),
                    type.getSimpleName() + "." + f.getKey());
        }
    }

    static byte[] filled(int n, char c) {
        byte[] b = new byte[n];
        Arrays.fill(b, (byte) c);
        return b;
    }

    static Stream<EntryPoint> framedEntryPoints() {
        return entryPoints().filter(EntryPoint::framed);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("framedEntryPoints")
    void hostCodesWithoutAZeroByteAreReadToTheirFieldsEnd(EntryPoint e) throws Exception {
        Object[] args = e.goodArgs();
        STATUSINFO status = (STATUSINFO) args[e.paramIndex(Kind.STATUS)];
        Outcome outcome = e.outcome().get();
        // The API's own area and every host code filled: no zero byte from offset 32 on.
        System.arraycopy(filled(40, 'H'), 0, outcome.status, 32, 40);

        Run run = run(e, args, outcome);

        assertNothingThrown(run);
        assertFullTexts(status, 'H');
    }

    /** An entry point's list, every byte of it 'A' but where a count or pointer must stay. */
    static Stream<Arguments> listsWithoutZeroBytes() {
        return entryPoints().filter(e -> e.handBacks() == 1 && e.outcome().get().list != null)
                .flatMap(e -> Stream.of(2, 65535).map(n -> Arguments.of(e, n)));
    }

    @ParameterizedTest(name = "{0}: {1} entries")
    @MethodSource("listsWithoutZeroBytes")
    void listEntriesWithoutAZeroByteAreReadWithinTheirFieldsUpToTheLongestList(EntryPoint e, int n)
            throws Exception {
        int results = e.paramIndex(Kind.RESULTS);
        int index = results >= 0 ? results : e.paramIndex(Kind.RESULT);
        Class<?> type = e.params().get(index).objectClass();
        int entry = listShape(type).entry();
        Object[] args = e.goodArgs();
        if (results >= 0) {
            args[index] = (Object[]) Array.newInstance(type, n);
            for (int i = 0; i < n; i++) {
                ((Object[]) args[index])[i] = type.getDeclaredConstructor().newInstance();
            }
        }
        // The short list is full throughout. The longest is empty but for one full entry: its
        // last, or for a single lookup the first, which is all it reads.
        byte[] list = new byte[n * entry];
        int full = n == 2 || results < 0 ? 0 : n - 1;
        Arrays.fill(list, full * entry, n == 2 ? n * entry : (full + 1) * entry, (byte) 'A');
        STATUSINFO status = (STATUSINFO) args[e.paramIndex(Kind.STATUS)];

        Run run = run(e, args, EntryPoints.status(0).list(list, n));

        assertNothingThrown(run);
        assertEquals((short) n, status.usCount1);
        assertEquals(1, run.of("ZamFreeResource").length);
        if (results < 0) {
            assertFullTexts(args[index], 'A');   // a single lookup: the first entry only
            return;
        }
        Object[] written = (Object[]) args[index];
        for (int i = full; i < n; i++) {
            assertFullTexts(written[i], 'A');
        }
        if (n > 2) {
            assertEquals("", type.getField(listShape(type).marker()).get(written[0]));
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("contentRetrievals")
    void annotationAndOverlayCodesWithoutAZeroByteAreReadWithinTheirFields(String function,
            Function<Outcome, Outcome> codes, Function<Object, List<Object>> written) throws Exception {
        EntryPoint e = EntryPoints.named(function);
        Object[] args = e.goodArgs();

        Run run = run(e, args, codes.apply(e.outcome().get()));

        assertNothingThrown(run);
        for (Object o : written.apply(args)) {
            assertFullTexts(o, 'C');
        }
    }

    static Stream<Arguments> contentRetrievals() {
        Function<Outcome, Outcome> document = o -> o
                .patch(Patch.at(10, 540, filled(13, 'C'))).patch(Patch.at(10, 824, filled(13, 'C')));
        Function<Outcome, Outcome> overlays = o -> {
            o.patch(Patch.at(8, 2684, filled(13, 'C'))).patch(Patch.at(8, 2968, filled(13, 'C')));
            for (int i = 0; i < 3; i++) {
                o.patch(Patch.at(8, OverlayRetrievalTest.entry(i) + 8, filled(13, 'C')));
            }
            return o;
        };
        Function<Object, List<Object>> docBuffer = args -> List.of(((DOCBUFFER) ((Object[]) args)[8]).Annotations);
        Function<Object, List<Object>> docOverlays = args -> {
            DOCOVERLAYS d = (DOCOVERLAYS) ((Object[]) args)[6];
            List<Object> all = new ArrayList<>(List.of(d.Annotations));
            all.addAll(Arrays.asList(d.aOverlays));
            return all;
        };
        return Stream.of(Arguments.of("ZamGetDocument", document, docBuffer),
                Arguments.of("ZamGetDocAndOverlays", overlays, docOverlays));
    }

    @ParameterizedTest(name = "overlay count {0}")
    @ValueSource(longs = {101, 0x7FFFFFFFL, 0x80000000L, 0xFFFFFFFFL})
    void overlayCountAboveTheTableDeliversItsHundredEntries(long count) {
        EntryPoint e = EntryPoints.named("ZamGetDocAndOverlays");
        Outcome o = Outcome.result(0).patch(Patch.at(8, 12, EntryPoints.u32(count)));
        for (int i = 0; i < 100; i++) {
            OverlayRetrievalTest.overlay(o, i, 1, true);
        }
        Object[] args = e.goodArgs();
        DOCOVERLAYS d = (DOCOVERLAYS) args[6];

        assertNothingThrown(run(e, args, o));

        assertEquals(100, d.ulNumOverlays);
        assertEquals(100, d.aOverlays.length);
        assertArrayEquals(RetrievalTest.content(1, 99), d.aOverlays[99].pOverBuf);
        assertEquals(100, StandIn.handedBack().length);
    }

    /** Content entry points with stated lengths beyond their arrays, or arrays missing. */
    static Stream<Arguments> contentLengths() {
        return entryPoints().filter(e -> e.paramIndex(Kind.CONTENT) >= 0)
                .flatMap(e -> Stream.of(Arguments.of(e, "longer than the arrays", true),
                        Arguments.of(e, "without arrays", false)));
    }

    @ParameterizedTest(name = "{0}: lengths {1}")
    @MethodSource("contentLengths")
    void contentLengthsBeyondTheArraysGiveBuffersOfTheStatedLength(EntryPoint e, String name,
                                                                  boolean arrays) {
        byte[] doc = {1, 2, 3};
        byte[] idx = {4, 5};
        byte[] obj = {6};
        DOCBUFFER content = DocBufferTest.docBuffer(1, 9, arrays ? doc : null,
                DocBufferTest.annotations(7, arrays ? idx : null, 5, arrays ? obj : null));
        int index = e.paramIndex(Kind.CONTENT);
        Object[] args = e.goodArgs();
        args[index] = content;
        boolean retrieval = e.function().equals("ZamGetDocument");
        int arg = e.params().get(index).nativeArg();
        // A retrieval's archive fills the whole stated length of the document.
        Outcome outcome = retrieval ? EntryPoints.status(0)
                .patch(Patch.at(arg, 0, RetrievalTest.content(9, 50)).through(268))
                : e.outcome().get();

        Run run = run(e, args, outcome);

        assertNothingThrown(run);
        byte[][] buffers = run.only(e.function()).buffers;
        if (!arrays) {
            assertArrayEquals(new byte[][] {null, null, null}, buffers, "no array, no buffer");
            return;
        }
        assertArrayEquals(new byte[] {1, 2, 3, 0, 0, 0, 0, 0, 0}, buffers[0]);
        assertArrayEquals(new byte[] {4, 5, 0, 0, 0, 0, 0}, buffers[1]);
        // The stray block of the outcome replaces the object part's buffer after the call only.
        assertArrayEquals(new byte[] {6, 0, 0, 0, 0}, buffers[2]);
        if (retrieval) {
            assertArrayEquals(RetrievalTest.content(3, 50), doc, "as much as the array holds");
            assertEquals(9, content.ulBuflen);
        } else {
            assertArrayEquals(new byte[] {1, 2, 3}, doc, "a store leaves the array alone");
        }
    }

    // ---- an entry point called near stack overflow ---------------------------------------------

    /** Calls the entry point from each of the frames just above where the stack overflows. */
    static final class Deep {
        final Runnable call;
        int calls = 1500;
        int completed;
        int overflowed;

        Deep(Runnable call) {
            this.call = call;
        }

        void descend() {
            try {
                descend();
            } catch (StackOverflowError bottom) {
                // the deepest frame: from here up, each frame calls once
            }
            if (calls > 0) {
                calls--;
                try {
                    call.run();
                    completed++;
                } catch (StackOverflowError e) {
                    overflowed++;
                }
            }
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("entryPoints")
    void nearStackOverflowEveryCallEndsWholeOrThrowsAndLosesNothing(EntryPoint e) throws Exception {
        Object[] args = e.goodArgs();
        Deep deep = new Deep(() -> e.call(api, args));
        for (int i = 0; i < deep.calls; i++) {
            StandIn.enqueue(e.function(), e.outcome().get());
        }
        Thread t = new Thread(null, deep::descend, "deep", 256 * 1024);
        t.start();
        t.join();

        assertTrue(deep.completed > 0 && deep.overflowed > 0,
                "calls near the overflow both failed and went through: " + deep.completed + " / "
                        + deep.overflowed);
        Call[] calls = StandIn.calls();
        long natives = Arrays.stream(calls).filter(c -> c.function.equals(e.function())).count();
        if (e.framed()) {
            long starts = Arrays.stream(calls).filter(c -> c.function.equals("StoreLog")).count();
            long ends = Arrays.stream(calls).filter(c -> c.function.equals("WriteLog")).count();
            assertEquals(starts, ends, "every call that started ended with its end line");
            assertTrue(natives <= starts);
            assertEquals(natives * e.handBacks(), StandIn.handedBack().length, "every lent block back");
        }
        assertTrue(natives >= deep.completed, "a call that went through reached the archive");
        // Outcomes of calls that overflowed before the archive are left over: the rest of the
        // checks first, then drop them.
        assertEquals(0, StandIn.liveHeapBlocks(), "heap blocks left");
        assertEquals(0, StandIn.liveApiBlocks(), "lent blocks left");
        assertEquals(0, StandIn.badReleases());
        assertEquals(0, StandIn.staleUses());
        StandIn.reset();
    }
}
