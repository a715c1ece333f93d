package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.EntryPoints.EntryPoint;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every entry point with the Java heap full before the call and during the write-back (see
 * {@link FullHeapRun}), in a JVM of its own with an 8 MiB heap, under the same checked JNI; its
 * whole output is read here, so a JNI check line there fails the run as one here would.
 */
class FullJavaHeapTest {
    static final List<String> output = new ArrayList<>();
    static int exit;

    static final String JNI_FINDINGS =
            ".*(WARNING in native method|Warning: Calling other JNI functions|FATAL ERROR in native method"
                    + "|WARNING: JNI local refs).*";

    @BeforeAll
    static void runWithASmallHeap() throws IOException, InterruptedException {
        // A charset in which ASCII is not ASCII (EBCDIC), so that every text, on its way in and
        // out, needs the Java heap: ASCII texts in an ASCII charset are copied without it.
        Process child = ChildJvm.command(List.of("-Xmx8m", "-XX:+UseSerialGC", "-Xss2m",
                "-Dcom.torvane.quv.charset=IBM037"), FullHeapRun.class)
                .redirectErrorStream(true).start();
        try (var lines = child.inputReader(StandardCharsets.UTF_8)) {
            lines.lines().forEach(output::add);
        }
        assertTrue(child.waitFor(10, TimeUnit.MINUTES), "the full-heap run ends");
        exit = child.exitValue();
        output.stream().filter(l -> l.startsWith("CASE ")).forEach(System.out::println);
    }

    @Test
    void theRunEndsCleanlyWithoutAJniCheckFinding() {
        List<String> findings = output.stream().filter(l -> l.matches(JNI_FINDINGS)).toList();
        assertEquals(List.of(), findings, "JNI check findings");
        assertTrue(output.contains("DONE 0 failures"), String.join("\n", output));
        assertEquals(0, exit);
    }

    @Test
    void retrievalMakesItsAnnotationsObjectBeforeItSetsTheLength() {
        String prefix = FullHeapRun.RETRIEVAL_ORDER + ": ";
        assertEquals(List.of(), output.stream().filter(l -> l.startsWith("FAIL " + prefix)).toList());
        assertTrue(output.contains("CASE " + prefix + "OutOfMemoryError"), "the case ran");
    }

    static Stream<EntryPoint> entryPoints() {
        return EntryPoints.ALL.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("entryPoints")
    void fullHeapBeforeTheCallAndDuringTheWriteBack(EntryPoint e) {
        String prefix = e.function() + ": ";
        assertEquals(List.of(), output.stream().filter(l -> l.startsWith("FAIL " + prefix)).toList());
        assertEquals(3, output.stream().filter(l -> l.startsWith("CASE " + prefix)).count(),
                "every case ran");
    }
}
