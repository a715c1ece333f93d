package com.torvane.quv.bench;

import com.torvane.quv.FOLDERINFO;
import com.torvane.quv.INDEXVALUE;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.Warmup;

/** A folder search whose list of n entries is written back into the caller's FOLDERINFO objects. */
@State(Scope.Thread)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 3, time = 2)
@Measurement(iterations = 5, time = 2)
@Fork(1)
public class FolderListBench extends Case {
    @Param({"1000", "65535"})
    public int entries;

    byte[] list;
    INDEXVALUE criterion;
    FOLDERINFO[] folders;
    STATUSINFO status;

    @Override
    protected void script(boolean full) {
        if (list == null) {
            list = Records.folderList(entries);
        }
        StandIn.enqueue("ZamFindFolders", Outcome.result(0).list(list, entries));
    }

    @Override
    protected void fresh() {
        criterion = new INDEXVALUE();
        criterion.IndexID = "ACCT";
        criterion.szIndexValue = "12345";
    }

    @Override
    protected int call(Way way) {
        // As a caller makes them for each search: objects that die young, with their strings.
        folders = new FOLDERINFO[entries];
        for (int i = 0; i < entries; i++) {
            folders[i] = new FOLDERINFO();
        }
        status = new STATUSINFO();
        return switch (way) {
            case BRIDGE -> api.ZamFindFolders(0, criterion, null, null, null, null, (short) 0,
                    null, status, folders);
            case FLOOR -> floor.ZamFindFolders(0, criterion, null, null, null, null, (short) 0,
                    null, status, folders);
            case JNA -> jna.ZamFindFolders(0, criterion, null, null, null, null, (short) 0,
                    null, status, folders);
        };
    }

    @Override
    protected Object[] written() {
        return new Object[] {status, folders};
    }

    @Override
    protected Set<String> unstable() {
        return Set.of("[0].pRetVals1");
    }

    @Override
    protected void verify() {
        FOLDERINFO last = folders[entries - 1];
        if (!String.format("F-%08d", entries - 1).equals(last.FolderID)
                || !"2026-12-18-10.15.30.123456".equals(last.tsTimeChanged)
                || (status.usCount1 & 0xFFFF) != entries) {
            throw new IllegalStateException("the folder list was not written back");
        }
    }

    @Benchmark
    public int bridge() {
        return call(Way.BRIDGE);
    }

    @Benchmark
    public int floor() {
        return call(Way.FLOOR);
    }

    @Benchmark
    public int jna() {
        return call(Way.JNA);
    }
}
