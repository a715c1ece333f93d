package com.torvane.quv.bench;

import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.util.Set;
import java.util.function.IntFunction;
import java.util.function.Supplier;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Warmup;

/**
 * A search whose lent list of n entries is written back into the caller's objects, new for each
 * search as a caller makes them: objects that die young, with their strings.
 */
@Warmup(iterations = 3, time = 2)
@Measurement(iterations = 5, time = 2)
public abstract class ListCase<T> extends Case {
    @Param({"1000", "65535"})
    public int entries;

    private final String function;
    private final IntFunction<byte[]> listOf;
    private final IntFunction<T[]> newArray;
    private final Supplier<T> newEntry;
    private byte[] list;
    protected T[] results;
    protected STATUSINFO status;

    protected ListCase(String function, IntFunction<byte[]> listOf, IntFunction<T[]> newArray,
                       Supplier<T> newEntry) {
        this.function = function;
        this.listOf = listOf;
        this.newArray = newArray;
        this.newEntry = newEntry;
    }

    /** The search, made `way`, into `results` and `status`. */
    protected abstract int search(Way way);

    @Override
    protected void script(boolean full) {
        if (list == null) {
            list = listOf.apply(entries);
        }
        StandIn.enqueue(function, Outcome.result(0).list(list, entries));
    }

    @Override
    protected int call(Way way) {
        results = newArray.apply(entries);
        for (int i = 0; i < entries; i++) {
            results[i] = newEntry.get();
        }
        status = new STATUSINFO();
        return search(way);
    }

    @Override
    protected Object[] written() {
        return new Object[] {status, results};
    }

    @Override
    protected Set<String> unstable() {
        return Set.of("[0].pRetVals1");
    }

    /** Throws unless the last entry and the count are as the stand-in handed them out. */
    protected void verifyLast(String id, String delivered, String timeChanged) {
        if (!id.equals(delivered) || !"2026-12-18-10.15.30.123456".equals(timeChanged)
                || (status.usCount1 & 0xFFFF) != entries) {
            throw new IllegalStateException(function + ": the list was not written back");
        }
    }
}
