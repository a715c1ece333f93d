package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The stand-in's control as Java sees it: refused scripts. */
@ExtendWith(StandInCheck.class)
class StandInControlTest {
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
}
