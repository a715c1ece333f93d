package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.torvane.quv.EntryPoints.EntryPoint;
import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.StandIn;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * An exhausted process heap never changes a request: with the heap failing at each allocation
 * in turn, once or from then on, a call of any of the 23 entry points is either rejected with
 * 2014 before the archive sees it, or reaches the archive exactly as it does with a healthy heap.
 * The two log entry points log with what they could make instead; an entry point that takes no
 * heap block meets no fault. Nothing leaks either way. Prints the rounds each entry point took.
 */
class HeapFaultTest {
    static Stream<Arguments> faults() {
        return EntryPoints.ALL.stream().flatMap(e -> Stream.of(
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

    /** A call with every text and record the entry point can take, and its status object. */
    record Made(int result, STATUSINFO status) {
    }

    static Made call(quvjapi api, EntryPoint e) {
        Object[] args = e.goodArgs();
        int at = e.paramIndex(EntryPoints.Kind.STATUS);
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;
        if (at >= 0 && e.framed()) {
            args[at] = status;
        }
        return new Made(e.call(api, args), status);
    }

    List<String> healthyRequest(EntryPoint e) {
        StandIn.reset();
        call(api, e);
        Call[] calls = StandIn.calls(e.function());
        assertEquals(1, calls.length);
        return request(calls[0]);
    }

    /**
     * The log entry points log whatever the heap lets them make: each text as it was or none,
     * each host code of the logged status as it was or empty, nothing else changed.
     */
    static void assertLoggedWithWhatCouldBeMade(List<String> healthy, Call logged, int n) {
        List<String> got = request(logged);
        boolean withStatus = logged.function.equals("WriteLog");
        for (int i = withStatus ? 1 : 0; i < got.size(); i++) {
            assertTrue(got.get(i).equals(healthy.get(i)) || got.get(i).equals("value 0"),
                    "argument " + (i + 1) + " is the text or none, n = " + n + ": " + got.get(i));
        }
        if (withStatus) {
            Rec status = Rec.of(logged.memory(1));
            Rec was = Rec.of(new Rec(72).b);
            was.u32(0, 72).u32(4, 8);
            assertArrayEquals(was.slice(0, 56), status.slice(0, 56), "codes are no heap texts");
            int[][] hostCodes = {{56, 3}, {59, 5}, {64, 8}};
            String[] before = {"R", "S", "T"};
            for (int c = 0; c < 3; c++) {
                String text = status.text(hostCodes[c][0], hostCodes[c][1]);
                assertTrue(text.isEmpty() || text.equals(before[c]), "host code " + c + ": " + text);
            }
        }
    }

    @ParameterizedTest(name = "{0}, heap failing {1}")
    @MethodSource("faults")
    void exhaustedHeapRejectsTheCallOrLeavesTheRequestWhole(EntryPoint e, String how) {
        List<String> healthy = healthyRequest(e);
        boolean allocates = StandIn.heapAllocationSizes().length > 0;
        int rejected = 0;
        int rounds = 0;
        for (int n = 1; ; n++) {
            StandIn.reset();
            if (how.equals("once")) {
                StandIn.failHeapAllocation(n);
            } else {
                StandIn.failHeapAllocationsFrom(n);
            }

            Made made = call(api, e);
            STATUSINFO status = made.status();

            rounds++;
            boolean fired = StandIn.failedHeapAllocations() > 0;
            StandIn.failHeapAllocation(0);
            assertEquals(0, StandIn.liveHeapBlocks(), "heap blocks left, n = " + n);
            assertEquals(0, StandIn.badReleases(), "bad releases, n = " + n);
            Call[] calls = StandIn.calls(e.function());
            if (!e.framed()) {
                assertEquals(1, calls.length, "a log line is always written, n = " + n);
                assertLoggedWithWhatCouldBeMade(healthy, calls[0], n);
            } else if (calls.length == 0) {
                assertTrue(fired, "not called without a heap fault, n = " + n);
                assertEquals(2014, made.result(), "n = " + n);
                FolderAttrTest.assertRejected(2014, "Can't allocate needed buffer space", status);
                rejected++;
            } else {
                assertEquals(healthy, request(calls[0]), "request changed by a fault at n = " + n);
                assertEquals(0, made.result());
                assertEquals(0, status.ulClientRC, "the call's own status, n = " + n);
            }
            if (!fired) {
                break;
            }
            if (n > 200) {
                fail("the call never went through");
            }
        }
        System.out.printf("heap-fault loop: %-24s failing %-12s %3d rounds, %3d rejected%n",
                e.function(), how, rounds, rejected);
        if (!allocates) {
            assertEquals(1, rounds, "an entry point that takes no heap block meets no fault");
        } else if (e.framed()) {
            assertTrue(rejected > 0, "the first allocation is a text or a list: it must reject");
        }
    }

    @Test
    void logEntryPointsLogWithWhatTheHeapCouldHold() {
        STATUSINFO status = new STATUSINFO();
        status.HostRC = "R";
        status.HostReas1 = "S";
        status.HostReas2 = "T";
        // Name, then message: the message cannot be held. The host codes take no heap block.
        StandIn.failHeapAllocation(2);
        api.WriteLog(status, "name", "message");
        StandIn.failHeapAllocationsFrom(1);
        api.StoreLog(5, "name", "message");
        StandIn.failHeapAllocation(0);

        Call[] calls = StandIn.calls();
        assertEquals(2, calls.length, "both lines logged");
        Rec logged = Rec.of(calls[0].memory(1));
        assertArrayEquals(Rec.utf8("name"), calls[0].memory(2));
        assertEquals(0, calls[0].value(3), "no message without a heap");
        assertEquals("R", logged.text(56, 3));
        assertEquals("S", logged.text(59, 5));
        assertEquals("T", logged.text(64, 8));
        assertEquals(5, calls[1].value(1));
        assertEquals(0, calls[1].value(2), "no name without a heap");
        assertEquals(0, calls[1].value(3));
    }
}
