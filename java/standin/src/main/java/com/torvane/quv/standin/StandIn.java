package com.torvane.quv.standin;

/**
 * Control of the stand-in native document API: what it answers, what it saw, what it lent.
 *
 * <p>The stand-in records every call in a journal, answers with the outcomes queued for each
 * function name, and keeps count of the blocks it lends and of the process-heap blocks that are
 * taken, so that a test can show that everything was given back.
 *
 * <p>It also watches for mistakes that would pass unseen against the real archive. Freed
 * process-heap blocks and lent blocks already handed back are kept for a while, filled with
 * non-zero poison, and a pointer into one that reaches a native function counts in
 * {@link #staleUses()}. Every lent block ends right before memory that cannot be read, so a
 * write-back that reads past a list stops the JVM instead of reading garbage.
 *
 * <p><b>All of this is process-wide state.</b> There is one journal, one set of queues, one
 * process heap with its counters and one set of injected faults for the whole JVM, shared by
 * every thread and every test. Tests that use the stand-in must therefore run one at a time:
 * the project's Surefire configuration runs them in one thread, and test suites of your own must
 * not run them in parallel either. Call {@link #reset()} before each test.
 *
 * <p>A native function cannot throw into the code that called it. So when a queued outcome turns
 * out at call time to be impossible (a patch past the end of an attribute list, say), the call
 * skips that part (the rest still applies), returns the outcome's result, and the next call of
 * any native method of this class throws an {@link IllegalStateException} that names the mistake,
 * once, instead of doing what it was asked; {@link #reset()} alone still resets when it throws so,
 * and the next test starts afresh.
 *
 * <p>In a 64-bit JVM the stand-in runs in the bridge's 32-bit surrogate process, with the
 * journal, the queued outcomes and the lent blocks, while the process heap stays in the JVM's
 * process, where the bridge allocates: loading this class loads the bridge first, which starts
 * the surrogate, and each method here that the stand-in answers is a message to it, in order
 * with the calling thread's native calls. A method that cannot reach the surrogate throws an
 * {@link IllegalStateException} saying so.
 */
public final class StandIn {
    static {
        // In a 64-bit JVM the stand-in runs in the bridge's 32-bit surrogate, which the bridge
        // starts when it loads; the natives here reach it through the bridge, so it goes first.
        if ("64".equals(System.getProperty("sun.arch.data.model"))) {
            com.torvane.quv.Natives.load("quvwjapi");
        }
        com.torvane.quv.Natives.load("quvwapi");
    }

    private StandIn() {
    }

    /**
     * Forgets the journal, the queued outcomes, the counters, any injected fault and any recorded
     * mistake; blocks still lent are freed and the kept freed blocks are released; an open
     * archive is closed. Throws
     * {@link IllegalStateException} for a mistake recorded since the last control call, after
     * resetting all the same.
     */
    public static native void reset();

    /**
     * Queues an outcome for the next call of {@code function}; outcomes apply first in, first out.
     *
     * @throws IllegalArgumentException when the outcome can never apply: an unknown function, a
     *     patch outside the memory it lands in, a status or list for a function without a status
     *     record, or a list shorter than {@code count} entries of the records the function
     *     returns (FOLDERINFO for ZamFindFolders and ZamFindFolderSingle, INDEXVALUE for
     *     ZamGetFolderIndexValues, DOCUMENTINFO for ZamFindDocuments and ZamFindDocumentsAll;
     *     for other functions any length goes)
     * @param function the function's name, as in the native API
     * @param outcome what that call does
     */
    public static native void enqueue(String function, Outcome outcome);

    /**
     * Quiet mode, for benchmarks, until the next {@link #reset()}: the stand-in keeps no journal
     * and no record of block sizes, frees heap blocks at once without filling them, and the
     * outcome at the head of each function's queue stands for every call of that function. The
     * blocks such an outcome lends (its list, its block patches) are made at its first call and
     * lent again, unchanged, each time they have been handed back, so that a call copies nothing
     * of its own. Live blocks and bad releases are still counted.
     */
    public static native void quiet();

    /**
     * Strict mode, for tests of code that uses the archive, until the next {@link #reset()}: a
     * {@code Zam} function called with no outcome queued and no archive open (the hand-back of
     * a lent block, {@code ZamFreeResource}, and the two log functions aside) still returns 0 and
     * changes nothing, and the next call of a method of this class throws an
     * {@link IllegalStateException} naming the function: a test that forgot to script an outcome
     * does not pass unseen. {@link StandInExtension} turns it on before each test.
     *
     * @param on true to turn it on, false to turn it off
     */
    public static native void strict(boolean on);

    /** The records and functions of the native API, for {@link Layouts}. */
    static native String layouts();

    /**
     * The journal since the last reset, in call order.
     *
     * @return the calls
     */
    public static native Call[] calls();

    /**
     * Process-heap blocks not yet freed.
     *
     * @return their number
     */
    public static native int liveHeapBlocks();

    /**
     * Stand-in blocks (lists, buffers) not yet handed back through ZamFreeResource.
     *
     * @return their number
     */
    public static native int liveApiBlocks();

    /**
     * Releases of unknown or already released blocks, and heap blocks found with damaged guards.
     *
     * @return their number
     */
    public static native int badReleases();

    /**
     * Pointer arguments, since the last reset, that lay inside a freed process-heap block or
     * inside a lent block already handed back: texts, records, the attribute list, the status
     * record, a DOCBUFFER and the content buffers it points to. Such memory is journalled only as
     * far as its block goes, and outcomes do not write into it. Freed blocks are kept for a while
     * only (the last few thousand, or a few MiB), so a pointer kept far longer may go unseen. In a
     * 64-bit JVM a pointer into a freed heap block is counted by the bridge before the call leaves
     * the JVM's process; the copy of its memory that the stand-in gets is journalled and written
     * like any other.
     *
     * @return their number
     */
    public static native int staleUses();

    /**
     * Outcomes queued and not yet used by a call, over all functions.
     *
     * @return their number
     */
    public static native int pendingOutcomes();

    /**
     * Switches to the archive mode: from now on every call that no queued outcome answers is
     * answered from the archive file at {@code path}, as the README's table of the sample
     * archive sets out (a queued outcome still wins). Where no file is, one is made and filled
     * with the sample archive, and a line on stderr (and in the log) says so; a file that is
     * there is only used when it holds an archive. Lists and buffers it lends are tracked as
     * scripted ones are. An archive already open is closed first. The environment variable
     * QUVWAPI_ARCHIVE opens one the same way when the library loads.
     *
     * <p>The file's write-ahead log ({@code path-wal}) is emptied into the file when this
     * process's last session ends, when the archive is closed, and when the process exits
     * normally, so that the file alone then holds every stored document.
     *
     * @param path the archive file
     * @return false when the file cannot be used (unreadable, corrupt, empty, not an archive):
     *     it is left untouched, a line says why in the log (stderr without QUVWAPI_LOG), and
     *     every call answers 3009 until the archive is closed
     */
    public static native boolean openArchive(String path);

    /**
     * Ends this process's archive sessions, releasing their locks, and closes the archive: back
     * to the scripted mode. {@link #reset()} does this too.
     */
    public static native void closeArchive();

    /** How {@link #crashAt} and {@link #crashAfter} end the stand-in's process. */
    public enum Crash {
        /** {@code abort()}: the process ends by SIGABRT. */
        ABORT,
        /** The process ends by SIGSEGV, as a stray pointer in the library would end it. */
        SEGV,
        /** The process ends by SIGKILL, as a kill from outside would end it. */
        KILL,
        /** The process exits with code 77 at once, its exit handlers not run. */
        EXIT
    }

    /**
     * A test of the 64-bit bridge's surrogate: ends the process the stand-in runs in at the nth
     * next call of {@code function} (of any function, the log functions included, when null),
     * before the call is carried out. In a 64-bit JVM that process is the bridge's surrogate, and
     * the bridge survives it: the call returns 4010 and the next call starts another surrogate,
     * whose stand-in starts afresh (no journal, no queued outcome, no archive open). In a 32-bit
     * JVM the stand-in runs in the JVM's own process, which it would end: refused there.
     * {@link #reset()} disarms it.
     *
     * @param function the function's name, as in the native API, or null for any
     * @param nth which call ends the process, from 1
     * @param how how the process ends
     * @throws UnsupportedOperationException in a 32-bit JVM
     * @throws IllegalArgumentException for an unknown function or an nth below 1
     */
    public static void crashAt(String function, int nth, Crash how) {
        armCrash(function, nth, how.ordinal() + 1, false);
    }

    /**
     * As {@link #crashAt}, but once the call has been carried out (a store committed, a lock
     * taken), before it returns: its outcome is done, and the caller never hears of it.
     *
     * @param function the function's name, as in the native API, or null for any
     * @param nth which call ends the process, from 1
     * @param how how the process ends
     * @throws UnsupportedOperationException in a 32-bit JVM
     * @throws IllegalArgumentException for an unknown function or an nth below 1
     */
    public static void crashAfter(String function, int nth, Crash how) {
        armCrash(function, nth, how.ordinal() + 1, true);
    }

    /**
     * A test of the 64-bit bridge's surrogate: the nth next call of {@code function} (of any
     * function, the log functions included, when null), and every later one, never returns: the
     * stand-in's thread sleeps in it until its process is ended from outside, as a library
     * waiting on a server that stopped answering would. In a 64-bit JVM that process is the
     * bridge's surrogate: the call waits until the surrogate is killed, or until the bridge's
     * watchdog ({@code com.torvane.quv.surrogate.callTimeout}) kills it, and then returns 4010.
     * Meanwhile the other control methods here wait for the hung call too. In a 32-bit JVM the
     * call would hang the JVM's own thread for good: refused there. {@link #reset()} disarms it.
     *
     * @param function the function's name, as in the native API, or null for any
     * @param nth which call is the first to hang, from 1
     * @throws UnsupportedOperationException in a 32-bit JVM
     * @throws IllegalArgumentException for an unknown function or an nth below 1
     */
    public static void hangFrom(String function, int nth) {
        armCrash(function, nth, HANG, false);
    }

    /** The stand-in's way to "end" its process by a call that never returns. */
    private static final int HANG = Crash.values().length + 1;

    private static native void armCrash(String function, int nth, int how, boolean after);

    /**
     * Makes the nth next process-heap allocation fail, once (1 = the next one); 0 = none. Also
     * ends {@link #failHeapAllocationsFrom(int)}.
     *
     * @param nth which allocation fails, from 1; 0 for none
     */
    public static native void failHeapAllocation(int nth);

    /**
     * Makes every process-heap allocation from the nth next on fail (1 = the next one), until
     * {@link #reset()} or {@code failHeapAllocation(0)}; 0 = none.
     *
     * @param nth the first allocation that fails, from 1; 0 for none
     */
    public static native void failHeapAllocationsFrom(int nth);

    /**
     * How many process-heap allocations were made to fail since the last reset. A test can try
     * n = 1, 2, ... and stop at the first n for which this stays 0: the call then went through
     * without reaching the injected fault.
     *
     * @return their number
     */
    public static native int failedHeapAllocations();

    /**
     * The sizes of the stand-in blocks handed back through ZamFreeResource since {@link #reset()},
     * in the order they came back: which lent buffers went back, and in what order.
     *
     * @return the sizes in bytes
     */
    public static native int[] handedBack();

    /**
     * The sizes of the process-heap blocks taken since {@link #reset()}, in the order they were
     * taken (the first million of a long run): the order in which a call made its texts and
     * buffers.
     *
     * @return the sizes in bytes
     */
    public static native int[] heapAllocationSizes();

    /**
     * For benchmarks: the best time, in nanoseconds, of a native memcpy of {@code bytes} bytes in
     * this process over {@code rounds} rounds; the floor a content copy is measured against.
     *
     * @param bytes how many bytes are copied
     * @param rounds how many times
     * @return the best time in nanoseconds
     */
    public static native long memcpyNanos(int bytes, int rounds);

    /**
     * The journalled calls of one function, in call order.
     *
     * @param function the function's name, as in the native API
     * @return its calls
     */
    public static Call[] calls(String function) {
        return java.util.Arrays.stream(calls()).filter(c -> c.function.equals(function))
                .toArray(Call[]::new);
    }
}
