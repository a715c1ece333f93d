package com.torvane.quv.bench;

import com.torvane.quv.CONNECTPARMS;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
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

/** A connect: eight texts and the connection parameters in, the new session handle out. */
@State(Scope.Thread)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 3, time = 1)
@Measurement(iterations = 5, time = 1)
@Fork(1)
public class ConnectBench extends Case {
    static final int HANDLE = 42;

    CONNECTPARMS parms;
    STATUSINFO status;

    @Override
    protected void script(boolean full) {
        StandIn.enqueue("ZamSessionConnect", Outcome.result(0).status(Records.connectStatus(HANDLE)));
    }

    @Override
    protected void fresh() {
        parms = new CONNECTPARMS();
        parms.ZamProtocol = 1;
        parms.usZamIpPort = 1445;
        parms.szZamIP = "10.0.0.1";
        parms.ObriProtocol = 1;
        parms.usObriIpPort = 1446;
        parms.szObriIP = "10.0.0.2";
        api.hFSession = 0;
        floor.hFSession = 0;
        jna.hFSession = 0;
    }

    @Override
    protected int call(Way way) {
        last = way;
        status = new STATUSINFO();
        return switch (way) {
            case BRIDGE -> api.ZamSessionConnect("user", "password", "ARCHIVE1", "host-a",
                    "host-b", "en_US", "app", "1.0", parms, status);
            case FLOOR -> floor.ZamSessionConnect("user", "password", "ARCHIVE1", "host-a",
                    "host-b", "en_US", "app", "1.0", parms, status);
            case JNA -> jna.ZamSessionConnect("user", "password", "ARCHIVE1", "host-a",
                    "host-b", "en_US", "app", "1.0", parms, status);
        };
    }

    private Way last;

    @Override
    protected Object[] written() {
        return new Object[] {status, session(last)};
    }

    @Override
    protected void verify() {
        if (session(Way.BRIDGE) != HANDLE || status.pRetVals1 != HANDLE) {
            throw new IllegalStateException("the session handle was not stored");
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
