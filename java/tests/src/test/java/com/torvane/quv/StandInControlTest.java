package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.util.stream.Stream;
import org.junit.jupiter.api.Named;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/** The stand-in's control as Java sees it: refused scripts, mistakes found at call time, heap faults. */
class StandInControlTest {
    final quvjapi api = new quvjapi();

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "ZamFindFolders, 640",
        "ZamFindFolderSingle, 640",
        "ZamGetFolderIndexValues, 52",
        "ZamFindDocuments, 964",
        "ZamFindDocumentsAll, 964",
    })
    void listShorterThanItsCountIsRefusedWhenQueued(String function, int entry) {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                () -> StandIn.enqueue(function, Outcome.result(0).list(new byte[2 * entry - 1], 2)));

        assertTrue(e.getMessage().contains(function), e.getMessage());
        assertEquals(0, StandIn.pendingOutcomes(), "nothing queued");
    }

    /** Queues a patch past the end of a one-entry attribute list, which only the call can tell. */
    int callWithAMistake() {
        StandIn.enqueue("ZamRedefineFolderAttrs", Outcome.result(7)
                .status(Rec.status().u32(4, 7).b).patch(Patch.at(4, 260, new byte[8])));
        STATUSINFO status = new STATUSINFO();
        int result = api.ZamRedefineFolderAttrs(FolderAttrTest.key(), (short) 1,
                new Object[] {FolderAttrTest.attr(1, "a")}, "t", null, status);
        assertEquals(7, status.ulClientRC, "the rest of the outcome applied");
        return result;
    }

    static Stream<Named<Executable>> controlCalls() {
        return Stream.of(
                Named.of("reset", StandIn::reset),
                Named.of("enqueue", () -> StandIn.enqueue("StoreLog", Outcome.result(1))),
                Named.of("calls", StandIn::calls),
                Named.of("liveHeapBlocks", StandIn::liveHeapBlocks),
                Named.of("liveApiBlocks", StandIn::liveApiBlocks),
                Named.of("badReleases", StandIn::badReleases),
                Named.of("staleUses", StandIn::staleUses),
                Named.of("pendingOutcomes", StandIn::pendingOutcomes),
                Named.of("failHeapAllocation", () -> StandIn.failHeapAllocation(1)),
                Named.of("failHeapAllocationsFrom", () -> StandIn.failHeapAllocationsFrom(1)),
                Named.of("failedHeapAllocations", StandIn::failedHeapAllocations),
                Named.of("quiet", StandIn::quiet));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("controlCalls")
    void mistakeFoundAtCallTimeIsRaisedOnceByTheNextControlCall(Executable control) {
        assertEquals(7, callWithAMistake(), "the call returns the outcome's result");

        IllegalStateException e = assertThrows(IllegalStateException.class, control);

        assertTrue(e.getMessage().contains(
                "ZamRedefineFolderAttrs argument 4: patch up to byte 268 of 264"), e.getMessage());
        assertEquals(0, StandIn.pendingOutcomes(), "raised once; the raising call queued nothing");
        api.StoreLog(0, "n", "m");
        assertEquals(0, StandIn.failedHeapAllocations(), "the raising call injected no fault");
    }

    @Test
    void resetThatRaisesAMistakeStillStartsAfresh() {
        StandIn.enqueue("StoreLog", Outcome.result(1));
        callWithAMistake();

        assertThrows(IllegalStateException.class, StandIn::reset);

        assertEquals(0, StandIn.calls().length);
        assertEquals(0, StandIn.pendingOutcomes());
    }

    @Test
    void allocationsFromTheNthOnFailUntilTheCallNoLongerReachesThem() {
        // Every heap text and the attribute list of one call, in turn, and all after it.
        int n = 1;
        for (; n < 100; n++) {
            StandIn.reset();
            StandIn.failHeapAllocationsFrom(n);
            api.ZamRedefineFolderAttrs(FolderAttrTest.key(), (short) 2,
                    new Object[] {FolderAttrTest.attr(1, "a"), FolderAttrTest.attr(2, "b")},
                    "text", null, new STATUSINFO());
            if (StandIn.failedHeapAllocations() == 0) {
                break;
            }
            assertEquals(0, StandIn.liveHeapBlocks(), "left behind with allocations from " + n + " failing");
        }
        assertTrue(n > 1 && n < 100, "stopped at " + n);
        assertEquals(1, StandIn.calls("ZamRedefineFolderAttrs").length, "the call that went through");
        assertNotEquals(0, StandIn.calls("ZamRedefineFolderAttrs")[0].value(5), "with its text");
    }

    @Test
    void quietModeRepeatsTheOutcomeAndLendsItsListAgainUntilReset() {
        StandIn.enqueue("ZamFindFolders", Outcome.result(5).list(FolderTest.folderList(3).b, 3));
        StandIn.quiet();
        int[] lentAt = new int[3];
        for (int round = 0; round < 3; round++) {
            FOLDERINFO[] folders = FolderTest.folders(3);
            STATUSINFO status = new STATUSINFO();
            assertEquals(5, api.ZamFindFolders(0, FolderTest.criterion("ACCT", "1"), null, null,
                    null, null, (short) 0, null, status, folders), "round " + round);
            FolderTest.assertFolder(folders[2], 2);
            lentAt[round] = status.pRetVals1;
            assertEquals(0, StandIn.liveApiBlocks(), "handed back, round " + round);
            assertEquals(0, StandIn.liveHeapBlocks(), "texts freed, round " + round);
        }
        assertEquals(lentAt[0], lentAt[2], "the list's block is lent again");
        assertEquals(0, StandIn.calls().length, "no journal");
        assertEquals(0, StandIn.heapAllocationSizes().length, "no record of sizes");
        assertEquals(0, StandIn.badReleases());
        assertEquals(1, StandIn.pendingOutcomes(), "the outcome stands");

        StandIn.reset();
        api.StoreLog(0, "n", "m");
        assertEquals(1, StandIn.calls().length, "reset ends quiet mode");
    }
}
