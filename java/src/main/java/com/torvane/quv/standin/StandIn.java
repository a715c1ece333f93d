package com.torvane.quv.standin;

/**
 * Control of the stand-in native document API: what it answers, what it saw, what it lent.
 *
 * <p>The stand-in records every call in a journal, answers with the outcomes queued for each
 * function name, and keeps count of the blocks it lends and of the process-heap blocks that are
 * taken, so that a test can show that everything was given back.
 */
public final class StandIn {
    static {
        System.loadLibrary("quvwapi");
    }

    private StandIn() {
    }

    /** Forgets the journal, the queued outcomes, the counters and any injected fault. */
    public static native void reset();

    /** Queues an outcome for the next call of {@code function}; outcomes apply first in, first out. */
    public static native void enqueue(String function, Outcome outcome);

    /** The journal since the last reset, in call order. */
    public static native Call[] calls();

    /** Process-heap blocks not yet freed. */
    public static native int liveHeapBlocks();

    /** Stand-in blocks (lists, buffers) not yet handed back through ZamFreeResource. */
    public static native int liveApiBlocks();

    /** Releases of unknown or already released blocks, and heap blocks found with damaged guards. */
    public static native int badReleases();

    /** Makes the nth next process-heap allocation fail (1 = the next one); 0 = none. */
    public static native void failHeapAllocation(int nth);

    /** The journalled calls of one function, in call order. */
    public static Call[] calls(String function) {
        return java.util.Arrays.stream(calls()).filter(c -> c.function.equals(function))
                .toArray(Call[]::new);
    }
}
