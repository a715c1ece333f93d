package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.StandIn;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.regex.Matcher;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;
import org.junit.jupiter.api.io.TempDir;

/**
 * A call that hangs in the library, through the stand-in's hang hook. Without the watchdog it
 * waits as long as the surrogate lives, as a hang in-process would, and the JVM can still end;
 * with {@code com.torvane.quv.surrogate.callTimeout} the watchdog ends the surrogate: the hung
 * call returns 4010 reason 4, another thread's call then in flight reason 1, the next call runs
 * on the next generation, and the log says that the watchdog ended the last one.
 */
class SurrogateHangTest {
    static final String SURROGATE = "quvwapi-surrogate";

    @TempDir
    Path dir;

    /** Kills this JVM's surrogate from outside, as a user would end a hung process. */
    static void killSurrogate() {
        List<ProcessHandle> surrogates = ProcessHandle.current().children()
                .filter(p -> p.info().command().map(c -> c.endsWith("/" + SURROGATE)).orElse(false))
                .toList();
        assertEquals(1, surrogates.size(), "the JVM's surrogate");
        surrogates.forEach(ProcessHandle::destroyForcibly);
    }

    /**
     * Without the watchdog, the hung call is still waiting after 2 s, until the surrogate is
     * killed: then it returns reason 1, and the next generation's log tells of the kill.
     */
    @Test
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void withoutTheWatchdogAHungCallWaitsUntilTheSurrogateIsKilled() throws Exception {
        StandIn.hangFrom("ZamCountDocumentsAll", 1);
        STATUSINFO status = new STATUSINFO();
        AtomicInteger result = new AtomicInteger(-1);
        Thread caller = new Thread(() -> result.set(HangRun.count(new quvjapi(), status)));
        caller.start();
        boolean waiting;
        try {
            caller.join(2000);
            waiting = caller.isAlive();
        } finally {
            // Whatever came of it: the stand-in's checks after the test would wait for the call.
            killSurrogate();
            caller.join();
        }
        assertTrue(waiting, "still waiting after 2 s");
        int ended = SurrogateCrashTest.assertToldInTheNextLog("ZamCountDocumentsAll", 1,
                "killed by signal 9 (Killed)");
        SurrogateCrashTest.assertEnded(result.get(), status, 1, ended);
        StandIn.reset();
        assertEquals(0, HangRun.count(new quvjapi(), new STATUSINFO()));
    }

    static Process run(List<String> options, Path log, String mode) throws IOException {
        ProcessBuilder builder = ChildJvm.command(options, HangRun.class, mode);
        builder.environment().remove("QUVWAPI_ARCHIVE");
        builder.environment().put("QUVWAPI_LOG", log.toString());
        // Its checked-JNI findings land where the test command looks for them.
        builder.redirectError(ProcessBuilder.Redirect.INHERIT);
        return builder.start();
    }

    /** The child's lines, once it has ended by itself (its output is a few lines). */
    static List<String> output(Process child) throws Exception {
        try {
            assertTrue(child.waitFor(60, TimeUnit.SECONDS), "the child ends by itself");
            assertEquals(0, child.exitValue(), "the child's exit code");
            try (var lines = child.inputReader(StandardCharsets.UTF_8)) {
                return lines.lines().toList();
            }
        } finally {
            child.destroyForcibly();
        }
    }

    /**
     * With a watchdog of 1 s, in a child JVM: the hung call comes back with reason 4 after its
     * second, the other thread's, hung for less, with reason 1, both of generation 1; the next
     * call works. The log tells the watchdog's end once, then both calls' end lines follow.
     */
    @Test
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void theWatchdogEndsTheHungCallWithReasonFourAndTheNextCallRunsOnTheNextGeneration()
            throws Exception {
        Path log = dir.resolve("native.log");
        List<String> lines = output(run(
                List.of("-Dcom.torvane.quv.surrogate.callTimeout=1"), log, "watchdog"));
        assertEquals(List.of("4010 4 1 waited 1 s", "4010 1 1", "0"), lines);

        List<String> logged = Files.readAllLines(log);
        List<Integer> told = new java.util.ArrayList<>();
        for (int i = 0; i < logged.size(); i++) {
            if (logged.get(i).contains(" StoreLog value=4010 name=quvwjapi message=")) {
                told.add(i);
            }
        }
        assertEquals(1, told.size(), String.join("\n", logged));
        Matcher restart = SurrogateCrashTest.RESTART.matcher(
                logged.get(told.get(0)).replaceFirst(".* message=", ""));
        assertTrue(restart.matches(), logged.get(told.get(0)));
        assertEquals("1 killed by the watchdog after 1 s without a reply to a call 2",
                restart.group(1) + " " + restart.group(2) + " " + restart.group(3));
        List<String> after = logged.subList(told.get(0) + 1, logged.size());
        for (int reason : new int[] {4, 1}) {
            String end = ".* WriteLog rc=4010 reas1=" + reason + " reas2=1 host=// name="
                    + SurrogateCrashTest.PREFIX + "ZamCountDocumentsAll message=End of JNI API";
            assertEquals(1, after.stream().filter(l -> l.matches(end)).count(),
                    "the end line of reason " + reason + " after the watchdog's line:\n"
                            + String.join("\n", logged));
        }
    }

    /** A call hung in a daemon thread does not keep the JVM from ending when main returns. */
    @Test
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void theJvmEndsWithACallHung() throws Exception {
        assertEquals(List.of("returning with a call hung: true"),
                output(run(List.of(), dir.resolve("native.log"), "exit")));
    }

    /** A watchdog of no seconds is refused at the load, as a value that is no number would be. */
    @Test
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void aWatchdogOfNoSecondsFailsTheLoad() throws Exception {
        ProcessBuilder builder = ChildJvm.command(
                List.of("-Dcom.torvane.quv.surrogate.callTimeout=0"), NativesRun.class);
        builder.redirectError(ProcessBuilder.Redirect.INHERIT);
        List<String> lines = output(builder.start());
        assertEquals(1, lines.size(), lines.toString());
        assertTrue(lines.get(0).startsWith("refused quvwjapi: the system property "
                + "com.torvane.quv.surrogate.callTimeout is \"0\""), lines.get(0));
    }

    /** The hook's arguments; in a 32-bit JVM, where the call would hang for good, refused. */
    @Test
    void hangHookIsRefusedInProcessAndForUnknownCalls() {
        if (!"64".equals(System.getProperty("sun.arch.data.model"))) {
            assertThrows(UnsupportedOperationException.class,
                    () -> StandIn.hangFrom("ZamCountDocumentsAll", 1));
            assertEquals(0, HangRun.count(new quvjapi(), new STATUSINFO()));
            return;
        }
        assertThrows(IllegalArgumentException.class, () -> StandIn.hangFrom("ZamNoSuch", 1));
        assertThrows(IllegalArgumentException.class, () -> StandIn.hangFrom(null, 0));
    }
}
