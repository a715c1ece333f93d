package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The stand-in's control as Java sees it: refused scripts, heap faults. */
@ExtendWith(StandInCheck.class)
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
}

