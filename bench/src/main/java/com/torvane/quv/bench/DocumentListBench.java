package com.torvane.quv.bench;

import com.torvane.quv.DOCUMENTINFO;
import com.torvane.quv.FOLDERKEY;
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

/** A document search whose list of n entries is written back into the caller's DOCUMENTINFO objects. */
@State(Scope.Thread)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 3, time = 2)
@Measurement(iterations = 5, time = 2)
@Fork(1)
public class DocumentListBench extends Case {
    @Param({"1000", "65535"})
    public int entries;

    byte[] list;
    FOLDERKEY folderKey;
    DOCUMENTINFO[] documents;
    STATUSINFO status;

    @Override
    protected void script(boolean full) {
        if (list == null) {
            list = Records.documentList(entries);
        }
        StandIn.enqueue("ZamFindDocumentsAll", Outcome.result(0).list(list, entries));
    }

    @Override
    protected void fresh() {
        folderKey = new FOLDERKEY();
        folderKey.FolderToken = "T1";
        folderKey.FolderID = "F-0001";
    }

    @Override
    protected int call(Way way) {
        // As a caller makes them for each search: objects that die young, with their strings.
        documents = new DOCUMENTINFO[entries];
        for (int i = 0; i < entries; i++) {
            documents[i] = new DOCUMENTINFO();
        }
        status = new STATUSINFO();
        return switch (way) {
            case BRIDGE -> api.ZamFindDocumentsAll(folderKey, null, null, 0, (short) 0, null,
                    status, documents);
            case FLOOR -> floor.ZamFindDocumentsAll(folderKey, null, null, 0, (short) 0, null,
                    status, documents);
            case JNA -> jna.ZamFindDocumentsAll(folderKey, null, null, 0, (short) 0, null,
                    status, documents);
        };
    }

    @Override
    protected Object[] written() {
        return new Object[] {status, documents};
    }

    @Override
    protected Set<String> unstable() {
        return Set.of("[0].pRetVals1");
    }

    @Override
    protected void verify() {
        DOCUMENTINFO last = documents[entries - 1];
        if (!String.format("D-%012d", entries - 1).equals(last.docid)
                || !"2026-12-18-10.15.30.123456".equals(last.tsTimeChanged)
                || (status.usCount1 & 0xFFFF) != entries) {
            throw new IllegalStateException("the document list was not written back");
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
