package com.torvane.quv.standin;

import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;

/**
 * The stand-in around each test of code that uses the archive: register it with
 * {@code @ExtendWith(StandInExtension.class)}.
 *
 * <p>Before each test the stand-in is reset and put in strict mode ({@link StandIn#strict}): a
 * {@code Zam} call the test scripted no outcome for fails the test, naming the function. After
 * each test it shows that the code gave back what it took: no process-heap block left, no block
 * the archive lent kept (an address in {@code pRetVals2} is the caller's to hand back, say),
 * nothing released twice, no freed memory handed to the archive, and every outcome the test queued used.
 * A test fails with every counter that is not 0, or with the scripting mistake the stand-in found.
 *
 * <p>The stand-in's state is process-wide: tests that use it must run one at a time. It runs on
 * Linux in a 32-bit JVM.
 */
public class StandInExtension implements BeforeEachCallback, AfterEachCallback {
    private final boolean strict;

    /** Strict mode on. */
    public StandInExtension() {
        this(true);
    }

    /**
     * For a suite whose tests call without scripting on purpose.
     *
     * @param strict whether strict mode is on in each test
     */
    protected StandInExtension(boolean strict) {
        this.strict = strict;
    }

    @Override
    public void beforeEach(ExtensionContext context) {
        StandIn.reset();
        if (strict) {
            StandIn.strict(true);
        }
    }

    @Override
    public void afterEach(ExtensionContext context) {
        // A scripting mistake found during the test is thrown by the first of these.
        StringBuilder found = new StringBuilder();
        count(found, StandIn.liveHeapBlocks(), "process-heap blocks left");
        count(found, StandIn.liveApiBlocks(),
                "blocks the archive lent not handed back through ZamFreeResource");
        count(found, StandIn.badReleases(),
                "bad releases (a block freed or handed back twice, or unknown)");
        count(found, StandIn.staleUses(), "freed memory handed to the archive");
        count(found, StandIn.pendingOutcomes(), "queued outcomes never used");
        if (found.length() > 0) {
            throw new AssertionError("the stand-in after the test: " + found);
        }
    }

    private static void count(StringBuilder found, int n, String what) {
        if (n != 0) {
            found.append(found.length() == 0 ? "" : "; ").append(what).append(": ").append(n);
        }
    }
}
