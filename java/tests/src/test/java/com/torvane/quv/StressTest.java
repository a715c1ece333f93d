package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.torvane.quv.EntryPoints.EntryPoint;
import com.torvane.quv.EntryPoints.Kind;
import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import com.torvane.quv.standin.StandIn.Crash;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.regex.Matcher;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledIfSystemProperty;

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

    // ---- a surrogate that ends in the middle of it ----

    static final int PLANNED = 300;      // calls each thread plans; the surrogate ends about a third in
    static final int ON_NEXT = 50;       // calls each thread makes at least on the next surrogate
    static final int OLD_HANDLES = 0x1000, NEXT_HANDLES = 0x2000;

    /** The calls on a session the thread keeps: every entry point but connect and disconnect. */
    static boolean onSession(EntryPoint e) {
        return !e.function().equals("ZamSessionConnect") && !e.function().equals("ZamSessionDisconnect");
    }

    /**
     * A connect for each thread, their handles from {@code firstHandle} on, and the outcomes of
     * every thread's first {@code calls} planned calls.
     */
    static void enqueuePlanned(int calls, int firstHandle) {
        for (int t = 0; t < THREADS; t++) {
            StandIn.enqueue("ZamSessionConnect", Outcome.result(0)
                    .status(Rec.status().u32(20, firstHandle + t).text(56, "OK").b));
            for (int k = 0; k < calls; k++) {
                EntryPoint e = planned(0, t, k);
                if (onSession(e) && queued(e)) {
                    StandIn.enqueue(e.function(), e.outcome().get());
                }
            }
        }
    }

    static void connect(quvjapi api, int firstHandle) {
        STATUSINFO status = new STATUSINFO();
        assertEquals(0, api.ZamSessionConnect("s1", null, null, null, null, null, null, null,
                new CONNECTPARMS(), status), "connect: " + status.ulClientRC);
        assertTrue(api.hFSession >= firstHandle && api.hFSession < firstHandle + THREADS,
                "a handle of the generation: " + api.hFSession);
    }

    /**
     * 16 threads, each on a session of its own, call the 21 other entry points when the
     * surrogate is killed about a third into the run, after a call it carried out. Every call
     * returns as scripted, or 4010 naming the ended generation: reason 1 or 2 for the calls it
     * took, 3 for a call on a session it issued, never sent. On its first 4010 a thread
     * reconnects, and from then on every call returns as scripted, until each thread has made
     * 50 on the next surrogate. That one gets every call made on its sessions, with the bridge's
     * hand-backs, and nothing else; the bridge's heap is whole through the crash.
     */
    @Test
    @EnabledIfSystemProperty(named = "sun.arch.data.model", matches = "64")
    void sixteenThreadsGoOnOnTheNextSurrogateWhenOneEndsMidRun() throws Exception {
        enqueuePlanned(PLANNED, OLD_HANDLES);
        // A call's start and end line and its hand-backs are lines of the journal too.
        StandIn.crashAfter(null, THREADS * PLANNED, Crash.KILL);
        Object reconnect = new Object();
        boolean[] nextScripted = {false};
        Map<String, Integer> onNext = new TreeMap<>();
        Set<Integer> generations = new TreeSet<>(), reasons = new TreeSet<>();
        ConcurrentLinkedQueue<Throwable> failures = new ConcurrentLinkedQueue<>();
        CyclicBarrier start = new CyclicBarrier(THREADS);
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int thread = t;
            threads.add(new Thread(() -> {
                quvjapi api = new quvjapi();
                Map<String, Integer> mine = new TreeMap<>();
                try {
                    start.await();
                    connect(api, OLD_HANDLES);
                    boolean moved = false;
                    int made = 0;
                    for (int k = 0; k < PLANNED || made < ON_NEXT; k++) {
                        if (k == 4 * PLANNED) {
                            fail("no surrogate ended in " + k + " calls");
                        }
                        EntryPoint e = planned(0, thread, k);
                        if (!onSession(e)) {
                            continue;
                        }
                        Object[] args = e.goodArgs();
                        int result = e.call(api, args);
                        if (result == 4010) {
                            assertFalse(moved, e.function() + ": 4010 on the next surrogate");
                            int at = e.paramIndex(Kind.STATUS);
                            STATUSINFO status =
                                    e.framed() && at >= 0 ? (STATUSINFO) args[at] : null;
                            if (status != null && status.ulClientRC == 0
                                    && e.function().equals("ZamGetDocAndOverlays")) {
                                // It ran, and the surrogate ended while its content was fetched:
                                // the status is the archive's.
                                assertEquals(HOST_REASON.get(e.function()), status.HostReas1);
                            } else if (status != null) {
                                SurrogateCrashTest.assertEnded(result, status,
                                        status.ulClientReas1, status.ulClientReas2);
                                synchronized (reasons) {
                                    reasons.add(status.ulClientReas1);
                                    generations.add(status.ulClientReas2);
                                }
                            }
                            synchronized (reconnect) {
                                if (!nextScripted[0]) {
                                    enqueuePlanned(PLANNED + EntryPoints.ALL.size(), NEXT_HANDLES);
                                    nextScripted[0] = true;
                                }
                            }
                            connect(api, NEXT_HANDLES);
                            mine.merge("ZamSessionConnect", 1, Integer::sum);
                            moved = true;
                            continue;
                        }
                        checkDelivered(e, args, result);
                        if (moved && e.framed()) {
                            made++;
                            mine.merge(e.function(), 1, Integer::sum);
                            if (e.handBacks() > 0) {
                                mine.merge("ZamFreeResource", e.handBacks(), Integer::sum);
                            }
                        }
                    }
                } catch (Throwable failure) {
                    failures.add(failure);
                }
                synchronized (onNext) {
                    mine.forEach((f, n) -> onNext.merge(f, n, Integer::sum));
                }
            }, "stress-crash-" + t));
        }
        threads.forEach(Thread::start);
        for (Thread t : threads) {
            t.join();
        }
        if (!failures.isEmpty()) {
            throw new AssertionError(failures.size() + " threads failed", failures.peek());
        }

        assertEquals(1, generations.size(), "every 4010 names the one that ended: " + generations);
        assertTrue(reasons.contains(1) || reasons.contains(2), "the calls it took: " + reasons);
        assertTrue(Set.of(1, 2, 3).containsAll(reasons), reasons.toString());
        Call[] calls = StandIn.calls();
        Matcher told = SurrogateCrashTest.RESTART.matcher(
                SurrogateCrashTest.text(calls[0].memory(3)));
        assertTrue(told.matches(), "the next surrogate is told first");
        assertEquals(generations.iterator().next(), Integer.valueOf(told.group(1)));
        Map<String, Integer> journalled = new TreeMap<>();
        Set<Long> sessions = new TreeSet<>(), expected = new TreeSet<>();
        for (Call c : calls) {
            if (c.function.startsWith("Zam")) {
                journalled.merge(c.function, 1, Integer::sum);
                if (!c.function.equals("ZamSessionConnect")) {
                    sessions.add(c.value(1));
                }
            }
        }
        for (int t = 0; t < THREADS; t++) {
            expected.add((long) NEXT_HANDLES + t);
        }
        assertEquals(expected, sessions, "the next surrogate saw its own sessions only");
        assertEquals(onNext, journalled, "the calls made on the next surrogate, and no others");
        assertEquals(0, StandIn.liveHeapBlocks(), "heap blocks left");
        assertEquals(0, StandIn.liveApiBlocks(), "lent blocks left");
        assertEquals(0, StandIn.badReleases());
        assertEquals(0, StandIn.staleUses());
        StandIn.reset();  // the next surrogate's outcomes left over
    }
}
