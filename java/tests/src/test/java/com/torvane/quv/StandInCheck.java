package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;

/**
 * Starts every test with a fresh stand-in and ends it by showing that every path gave back
 * what it took: no process-heap block left, no API block kept, no bad release; that no freed
 * memory reached the API; and that every outcome the test queued was used. A scripting mistake
 * found during a call makes the first of these checks throw; the next test's reset starts it
 * afresh all the same.
 */
public final class StandInCheck implements BeforeEachCallback, AfterEachCallback {
    @Override
    public void beforeEach(ExtensionContext context) {
        StandIn.reset();
    }

    @Override
    public void afterEach(ExtensionContext context) {
        assertEquals(0, StandIn.liveHeapBlocks(), "process-heap blocks left");
        assertEquals(0, StandIn.liveApiBlocks(), "API blocks not handed back");
        assertEquals(0, StandIn.badReleases(), "bad releases");
        assertEquals(0, StandIn.staleUses(), "freed memory handed to the API");
        assertEquals(0, StandIn.pendingOutcomes(), "queued outcomes never used");
    }
}
