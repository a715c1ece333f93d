package com.torvane.quv.bench;

import com.torvane.quv.quvjapi;
import com.torvane.quv.standin.StandIn;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Level;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;
import org.openjdk.jmh.annotations.Warmup;

/**
 * One benchmarked call, made the three ways against the same stand-in. Before it is timed, the
 * three ways are made once each on fresh inputs with the stand-in in its normal mode, and must
 * leave Java alike (see {@link Agreement}); then the stand-in turns quiet, its outcome standing
 * for every call, so that it copies nothing of its own while the bridge is timed. Every case
 * inherits the three benchmarks, bridge, floor and jna, and how they are run; the table leaves
 * out the ways a case lacks (see {@link #ways()}).
 */
@State(Scope.Thread)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 3, time = 1)
@Measurement(iterations = 5, time = 1)
@Fork(1)
public abstract class Case {
    protected final quvjapi api = new quvjapi();
    // Null where the way is not available (a 64-bit JVM): made, their libraries would load.
    protected final Floor floor = Way.FLOOR.available() ? new Floor() : null;
    protected final Jna jna = Way.JNA.available() ? new Jna() : null;

    /**
     * Queues what the stand-in answers to one call. `full`: everything the API would write,
     * for the check; otherwise only what the call cannot do without (quiet mode repeats it).
     */
    protected abstract void script(boolean full);

    /** New inputs for the next call. */
    protected abstract void fresh();

    /** One call, made `way`, with the inputs of the last fresh(). */
    protected abstract int call(Way way);

    /** The objects the last call wrote into (or made), compared across the three ways. */
    protected abstract Object[] written();

    /** Throws when the bridge's call did not deliver what the stand-in handed out. */
    protected abstract void verify();

    /**
     * The native function whose arguments, as the API received them, must be alike across the
     * three ways (a pointer's bytes, a value's value), or null: for a case whose inputs are the
     * point, where what Java gets back would not show a text sent wrong.
     */
    protected String sentTo() {
        return null;
    }

    /**
     * The ways this case can be made in this JVM: all that are available, unless the floor
     * library and JNA lack the call.
     */
    protected List<Way> ways() {
        return Way.AVAILABLE;
    }

    /** Fields, by path, whose values differ between equal calls (addresses of lent blocks). */
    protected Set<String> unstable() {
        return Set.of();
    }

    protected int session(Way way) {
        return switch (way) {
            case BRIDGE -> api.hFSession;
            case FLOOR -> floor.hFSession;
            case JNA -> jna.hFSession;
        };
    }

    @Setup(Level.Trial)
    public void prepare() {
        Agreement.check(this);
        StandIn.reset();
        fresh();
        script(false);
        StandIn.quiet();
    }

    @TearDown(Level.Trial)
    public void finish() {
        Agreement.nothingLeft(getClass().getSimpleName());
        StandIn.reset();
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
