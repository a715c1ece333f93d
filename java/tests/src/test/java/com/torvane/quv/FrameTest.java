package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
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

/** What every entry point shares: log lines around the call, the status record, JNI failures. */
class FrameTest {
    static final String DISCONNECT = "Java_com_torvane_quv_quvjapi_ZamSessionDisconnect";

    final quvjapi api = new quvjapi();

    @Test
    void testsRunInTheJvmTheRunNamesWithCheckedJni() {
        // The test command runs the suite in a 32-bit JVM against the i386 build, and in 64-bit
        // JVMs against the 64-bit one: each run names the data model it means to test.
        assertEquals(System.getProperty("quv.test.dataModel", "32"),
                System.getProperty("sun.arch.data.model"));
        assertTrue(java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments()
                .contains("-Xcheck:jni"));
    }

    @Test
    void theSanitizerRuntimeIsInTheTestJvmExactlyWhenPreloaded() throws java.io.IOException {
        // The sanitizer run (.ci/asan.sh) preloads it; a run that only claims to be sanitized
        // would pass without finding anything.
        boolean preloaded = !System.getenv().getOrDefault("LD_PRELOAD", "").isEmpty();
        boolean mapped = java.nio.file.Files.readAllLines(java.nio.file.Path.of("/proc/self/maps"))
                .stream().anyMatch(line -> line.contains("libasan"));
        assertEquals(preloaded, mapped, "AddressSanitizer runtime mapped");
    }

    @Test
    void oneCallIsFramedByStartAndEndLines() {
        api.hFSession = 1234;
        StandIn.enqueue("ZamSessionDisconnect", Outcome.result(0)
                .status(Rec.status().u32(4, 77).text(56, "RC").b));

        assertEquals(0, api.ZamSessionDisconnect(null, new STATUSINFO()));

        Call[] calls = StandIn.calls();
        assertEquals("[StoreLog, ZamSessionDisconnect, WriteLog]",
                Arrays.toString(Arrays.stream(calls).map(c -> c.function).toArray()));
        Call start = calls[0];
        assertEquals(0, start.value(1));
        assertArrayEquals(Rec.utf8(DISCONNECT), start.memory(2));
        assertArrayEquals(Rec.utf8("Start of JNI API"), start.memory(3));

        Call disconnect = calls[1];
        assertEquals(1234, disconnect.value(1), "session handle from hFSession");
        assertEquals(0, disconnect.value(2), "reserved argument is null");
        Rec sent = Rec.of(disconnect.memory(3));
        assertEquals(72, sent.u32(0));
        assertTrue(sent.isZero(4, 68), "status record cleared before the call");

        Call end = calls[2];
        Rec logged = Rec.of(end.memory(1));
        assertEquals(77, logged.u32(4), "end line shows the record the call left");
        assertEquals("RC", logged.text(56, 3));
        assertArrayEquals(Rec.utf8(DISCONNECT), end.memory(2));
        assertArrayEquals(Rec.utf8("End of JNI API"), end.memory(3));
    }

    @Test
    void statusObjectReceivesEveryFieldAsItsBitPattern() {
        api.hFSession = 5;
        StandIn.enqueue("ZamSessionDisconnect", Outcome.result(-3).status(Rec.status()
                .u32(4, 0xFFFFFFFEL).u32(8, 7).u32(12, 0x80000000L)
                .u16(16, 40000).u32(20, 0x80000004L).u16(24, 65535).u32(28, 0xFFFFFFFFL)
                .text(56, "12").text(59, "3456").text(64, "7890123").b));
        STATUSINFO status = new STATUSINFO();

        assertEquals(-3, api.ZamSessionDisconnect(null, status), "native result unchanged");

        assertEquals(-2, status.ulClientRC);
        assertEquals(7, status.ulClientReas1);
        assertEquals(Integer.MIN_VALUE, status.ulClientReas2);
        assertEquals((short) 40000, status.usCount1);
        assertEquals(0x80000004, status.pRetVals1);
        assertEquals((short) -1, status.usCount2);
        assertEquals(-1, status.pRetVals2);
        assertEquals("12", status.HostRC);
        assertEquals("3456", status.HostReas1);
        assertEquals("7890123", status.HostReas2);
        assertEquals(5, api.hFSession, "a failed disconnect keeps the handle");
    }

    @ParameterizedTest(name = "host codes [{0}] [{1}] [{2}]")
    @CsvSource({
        "'',    '',      ''",
        "X,     R,       S",
        // Fields that hold no zero byte are read to their own end, never into the next field.
        "XYZ,   ABCDE,   12345678",
    })
    void hostCodesAreReadWithinTheirFields(String rc, String reas1, String reas2) {
        StandIn.enqueue("ZamSessionDisconnect", Outcome.result(0).status(Rec.status()
                .text(56, rc).text(59, reas1).text(64, reas2).b));
        STATUSINFO status = new STATUSINFO();

        api.ZamSessionDisconnect(null, status);

        assertEquals(rc, status.HostRC);
        assertEquals(reas1, status.HostReas1);
        assertEquals(reas2, status.HostReas2);
    }

    @Test
    void nullStatusObjectIsNotWritten() {
        api.hFSession = 9;
        StandIn.enqueue("ZamSessionDisconnect", Outcome.result(0).status(Rec.status().u32(4, 1).b));

        assertEquals(0, api.ZamSessionDisconnect(null, null));

        assertEquals(0, api.hFSession);
        assertEquals(3, StandIn.calls().length);
    }

    /** A status class without usCount2: the JVM's own error, after every native duty is done. */
    static final class StatusWithoutCount2 {
        public int ulClientRC;
        public int ulClientReas1;
        public int ulClientReas2;
        public short usCount1;
        public int pRetVals1;
        public int pRetVals2;
        public String HostRC;
        public String HostReas1;
        public String HostReas2;
    }

    @Test
    void statusClassLackingAFieldRaisesTheJvmErrorAndStillEndsTheCall() {
        StandIn.enqueue("ZamSessionDisconnect", Outcome.result(0).status(Rec.status().u32(4, 3).b));
        api.hFSession = 44;
        StatusWithoutCount2 status = new StatusWithoutCount2();

        NoSuchFieldError error = assertThrows(NoSuchFieldError.class,
                () -> api.ZamSessionDisconnect(null, status));

        assertTrue(error.getMessage().contains("usCount2"), error.getMessage());
        assertEquals(0, api.hFSession, "the closed session is recorded all the same");
        Call[] calls = StandIn.calls();
        assertEquals("WriteLog", calls[calls.length - 1].function, "end line still written");
        assertNull(status.HostRC, "nothing after the failed lookup is written");
    }

    @Test
    void successfulConnectRecordsItsHandleDespiteABrokenStatusObject() {
        StandIn.enqueue("ZamSessionConnect", Outcome.result(0).status(Rec.status().u32(20, 0x1001).b));

        assertThrows(NoSuchFieldError.class, () -> api.ZamSessionConnect(
                null, null, null, null, null, null, null, null, null, new StatusWithoutCount2()));

        assertEquals(0x1001, api.hFSession);
    }

    @Test
    void failureBeforeTheNativeCallKeepsTheRequestFromTheArchive() {
        // A connection-parameters object without ports: the record cannot be built.
        Object parms = new Object() {
            @SuppressWarnings("unused") public int ZamProtocol;
            @SuppressWarnings("unused") public int ObriProtocol;
        };
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 99;

        assertThrows(NoSuchFieldError.class, () -> api.ZamSessionConnect(
                "a", "b", "c", "d", "e", "f", "g", "h", parms, status));

        assertEquals(0, StandIn.calls("ZamSessionConnect").length, "native function not called");
        assertEquals(99, status.ulClientRC, "status object untouched");
        assertNotEquals(0, StandIn.calls("WriteLog").length, "end line written");
    }
}
