package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Texts go to the archive and come back in the platform's charset (native.encoding), not the
 * JVM's default, unless com.torvane.quv.charset says otherwise; a character the charset cannot
 * hold refuses the call with 4005, and bytes it cannot read are replaced on the way back.
 * This JVM runs under C.UTF-8, so its platform charset is UTF-8, in which an unpaired surrogate
 * is the character that cannot be encoded.
 */
class TextCharsetTest {
    final quvjapi api = new quvjapi();

    static final String UTF8_SENT = "text 0 47 72 c3 bc c3 9f 65";
    static final String UTF8_READ = "name fc fffd host fffd 78";
    static final String LATIN1_SENT = "text 0 47 72 fc df 65";
    static final String LATIN1_READ = "name c3 bc fc host fc 78";

    static Stream<Arguments> platforms() {
        return Stream.of(
                // JDK 17 under C: the platform's charset is ASCII, the default one UTF-8.
                Arguments.of("C", List.of("-Dfile.encoding=UTF-8"),
                        "text 4005 -", "name fffd fffd fffd host fffd 78"),
                Arguments.of("C", List.of("-Dfile.encoding=UTF-8", "-Dcom.torvane.quv.charset=default"),
                        UTF8_SENT, UTF8_READ),
                Arguments.of("C.UTF-8", List.of("-Dfile.encoding=ISO-8859-1"), UTF8_SENT, UTF8_READ),
                Arguments.of("C.UTF-8", List.of("-Dfile.encoding=ISO-8859-1",
                        "-Dcom.torvane.quv.charset=DEFAULT"), LATIN1_SENT, LATIN1_READ),
                Arguments.of("C.UTF-8", List.of("-Dcom.torvane.quv.charset=ISO-8859-1"),
                        LATIN1_SENT, LATIN1_READ),
                // A charset this JVM does not know: the default one.
                Arguments.of("C", List.of("-Dfile.encoding=ISO-8859-1",
                        "-Dcom.torvane.quv.charset=no-such-charset"), LATIN1_SENT, LATIN1_READ));
    }

    @ParameterizedTest(name = "LC_ALL={0} {1}")
    @MethodSource("platforms")
    void theCharsetFollowsThePlatformUnlessTheyChooseAnother(String locale, List<String> options,
            String sent, String read) throws IOException, InterruptedException {
        ProcessBuilder builder = ChildJvm.command(options, CharsetRun.class).redirectErrorStream(true);
        builder.environment().put("LC_ALL", locale);
        Process child = builder.start();
        List<String> output;
        try (var lines = child.inputReader(StandardCharsets.UTF_8)) {
            output = lines.lines().toList();
        }
        assertTrue(child.waitFor(2, TimeUnit.MINUTES));
        assertEquals(List.of(sent, read, "clean 0 0 0 0"), output);
        assertEquals(0, child.exitValue());
    }

    static final String LONE = "a\uD800b";  // an unpaired surrogate: no charset encodes it

    static Stream<Arguments> refusals() {
        return Stream.<Arguments>of(
                Arguments.of("a text argument", "parameter 1",
                        (Function<STATUSINFO, Integer>) s -> new quvjapi().ZamGetDocument(LONE,
                                (short) 0, null, null, 0, 0, 0, 0, null, null, s)),
                Arguments.of("a connect text", "parameter 2",
                        (Function<STATUSINFO, Integer>) s -> new quvjapi().ZamSessionConnect("u",
                                LONE, null, null, null, null, null, null, null, s)),
                Arguments.of("a record's name", "parameter 1, field FolderID",
                        (Function<STATUSINFO, Integer>) s -> new quvjapi().ZamFindFolderSingle(
                                FolderTest.key(LONE, null), null, s, null)),
                Arguments.of("a record's value", "parameter 5, field szEventDesc",
                        (Function<STATUSINFO, Integer>) s -> new quvjapi().ZamRedefineDocument(null,
                                null, (short) 1, new ATTRVALUE[] {FolderAttrTest.attr(1, "a")},
                                DocumentRedefinitionTest.event("E1", true, LONE, "x"), null, s)),
                Arguments.of("an entry of a list", "parameter 3, element 2, field szAttrValue",
                        (Function<STATUSINFO, Integer>) s -> new quvjapi().ZamRedefineFolderAttrs(
                                null, (short) 3, new ATTRVALUE[] {FolderAttrTest.attr(1, "a"),
                                    FolderAttrTest.attr(2, "b"), FolderAttrTest.attr(3, LONE)},
                                null, null, s)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusals")
    void aCharacterTheCharsetCannotHoldRefusesTheCall(String where, String named,
            Function<STATUSINFO, Integer> call) {
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;

        assertEquals(4005, call.apply(status));

        FolderAttrTest.assertRejected(4005, "Text not in the platform's charset: " + named, status);
    }

    @Test
    void theLogEntryPointsLogAReplacementInstead() {
        STATUSINFO status = new STATUSINFO();
        status.HostRC = "\uD800";
        api.StoreLog(1, LONE, "m\uD800");
        api.WriteLog(status, "n", LONE);

        Call[] calls = StandIn.calls();
        assertArrayEquals(Rec.utf8("a?b"), calls[0].memory(2));
        assertArrayEquals(Rec.utf8("m?"), calls[0].memory(3));
        assertArrayEquals(Rec.utf8("a?b"), calls[1].memory(3));
        assertEquals("?", Rec.of(calls[1].memory(1)).text(56, 3));
    }

    @Test
    void bytesTheCharsetCannotReadBecomeTheReplacementCharacter() {
        StandIn.enqueue("ZamFindFolderSingle", Outcome.result(0)
                .status(Rec.status().bytes(56, new byte[] {'A', (byte) 0xFF}).b));
        STATUSINFO status = new STATUSINFO();

        api.ZamFindFolderSingle(FolderTest.key("F", null), null, status, null);

        assertEquals("A\uFFFD", status.HostRC);
    }
}
