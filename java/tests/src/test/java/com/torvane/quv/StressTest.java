package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.torvane.quv.EntryPoints.EntryPoint;
import com.torvane.quv.EntryPoints.Kind;
import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.StandIn;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import org.junit.jupiter.api.Test;

/**
 * 16 threads, each with an API object of its own, make 10^5 calls of all 23 entry points between
 * them, in an order of their own, against scripted outcomes. The stand-in is one for the whole
 * process (one journal, one queue per function), so every outcome of a function is the same and
 * each thread's results are known whatever the interleaving; the journal is checked in total.
 * Run in rounds of 10^4 calls, so that the journal of a round is small enough to read back.
 */
class StressTest {
    static final int THREADS = 16;
    static final int ROUNDS = 10;
    static final int CALLS_PER_THREAD = 625;   // 16 x 625 x 10 = 10^5

    /** Functions whose queues the frame itself uses (log lines, hand-backs): no outcome there. */
    static boolean queued(EntryPoint e) {
        return e.framed() && !e.function().equals("ZamFreeResource");
    }

    /**
     * The entry point thread t calls at its k-th call of round r: every thread its own order
     * through all 23 (a step of 1 to 22, prime to 23).
     */
    static EntryPoint planned(int round, int t, int k) {
        int n = EntryPoints.ALL.size();
        return EntryPoints.ALL.get((k * (t % (n - 1) + 1) + round + t) % n);
    }

    /** The HostReas1 each function's outcome writes. */
    static final Map<String, String> HOST_REASON = new TreeMap<>();

    static {
        for (EntryPoint e : EntryPoints.ALL) {
            if (queued(e)) {
                HOST_REASON.put(e.function(), Rec.of(e.outcome().get().status).text(59, 5));
            }
        }
    }

    /** What a call delivered, against what its outcome says it must. */
    static void checkDelivered(EntryPoint e, Object[] args, int result) throws ReflectiveOperationException {
        assertEquals(0, result, e.function());
        int at = e.paramIndex(Kind.STATUS);
        if (queued(e) && at >= 0) {
            STATUSINFO status = (STATUSINFO) args[at];
            assertEquals(HOST_REASON.get(e.function()), status.HostReas1, e.function());
        }
        int results = e.paramIndex(Kind.RESULTS);
        if (results >= 0) {
            Object[] written = (Object[]) args[results];
            String marker = HostileInputTest.listShape(e.params().get(results).objectClass()).marker();
            for (int i = 0; i < written.length; i++) {
                assertEquals("e" + i, written[i].getClass().getField(marker).get(written[i]),
                        e.function() + " result " + i);
            }
        }
    }

    @Test
    void sixteenThreadsOfMixedCallsLoseNothingAndMixNothingUp() throws Exception {
        Map<String, Integer> totals = new TreeMap<>();
        for (int round = 0; round < ROUNDS; round++) {
            Map<String, Integer> planned = new TreeMap<>();
            int handBacks = 0;
            int framed = 0;
            for (int t = 0; t < THREADS; t++) {
                for (int k = 0; k < CALLS_PER_THREAD; k++) {
                    EntryPoint e = planned(round, t, k);
                    planned.merge(e.function(), 1, Integer::sum);
                    handBacks += e.handBacks();
                    framed += e.framed() ? 1 : 0;
                    if (queued(e)) {
                        StandIn.enqueue(e.function(), e.outcome().get());
                    }
                }
            }
            ConcurrentLinkedQueue<Throwable> failures = new ConcurrentLinkedQueue<>();
            CyclicBarrier start = new CyclicBarrier(THREADS);
            List<Thread> threads = new ArrayList<>();
            final int r = round;
            for (int t = 0; t < THREADS; t++) {
                final int thread = t;
                threads.add(new Thread(() -> {
                    quvjapi api = new quvjapi();
                    try {
                        start.await();
                        for (int k = 0; k < CALLS_PER_THREAD; k++) {
                            EntryPoint e = planned(r, thread, k);
                            Object[] args = e.goodArgs();
                            checkDelivered(e, args, e.call(api, args));
                        }
                    } catch (Throwable failure) {
                        failures.add(failure);
                    }
                }, "stress-" + t));
            }
            threads.forEach(Thread::start);
            for (Thread t : threads) {
                t.join();
            }
            if (!failures.isEmpty()) {
                throw new AssertionError("round " + round + ": " + failures.size() + " threads failed",
                        failures.peek());
            }

            Map<String, Integer> journalled = new TreeMap<>();
            for (Call c : StandIn.calls()) {
                journalled.merge(c.function, 1, Integer::sum);
            }
            Map<String, Integer> expected = new TreeMap<>(planned);
            expected.merge("StoreLog", framed, Integer::sum);
            expected.merge("WriteLog", framed, Integer::sum);
            expected.merge("ZamFreeResource", handBacks, Integer::sum);
            assertEquals(expected, journalled, "round " + round + ": calls journalled by function");
            assertEquals(handBacks, StandIn.handedBack().length, "round " + round + ": blocks handed back");
            assertEquals(0, StandIn.pendingOutcomes(), "round " + round + ": every outcome used");
            assertEquals(0, StandIn.liveHeapBlocks(), "round " + round + ": heap blocks left");
            assertEquals(0, StandIn.liveApiBlocks(), "round " + round + ": lent blocks left");
            assertEquals(0, StandIn.badReleases(), "round " + round);
            assertEquals(0, StandIn.staleUses(), "round " + round);
            StandIn.reset();
            planned.forEach((f, n) -> totals.merge(f, n, Integer::sum));
        }
        assertEquals(EntryPoints.ALL.size(), totals.size(), "every entry point was called");
        System.out.println("stress: " + THREADS * CALLS_PER_THREAD * ROUNDS + " calls in " + THREADS
                + " threads: " + totals);
    }
}
