package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Java's own lines in the native log. */
class LogBridgeTest {
    final quvjapi api = new quvjapi();

    @Test
    void storeLogPassesItsArgumentsAndReturnsTheNativeResult() {
        StandIn.enqueue("StoreLog", Outcome.result(17));

        assertEquals(17, api.StoreLog(-5, "name", "message"));

        Call[] calls = StandIn.calls();
        assertEquals(1, calls.length, "no frame around the log entry points");
        assertEquals(-5, calls[0].value(1));
        assertArrayEquals(Rec.utf8("name"), calls[0].memory(2));
        assertArrayEquals(Rec.utf8("message"), calls[0].memory(3));
    }

    @Test
    void textsEndAtTheirFirstZeroCharacter() {
        api.StoreLog(0, "ab\u0000cd", "");

        Call call = StandIn.calls()[0];
        assertArrayEquals(Rec.utf8("ab"), call.memory(2));
        assertTrue(call.value(3) != 0, "an empty string is a text, not a null pointer");
        assertEquals(0, call.memory(3).length);
    }

    @Test
    void nullNameOrMessageArriveAsNullPointers() {
        api.StoreLog(1, null, null);
        api.WriteLog(new STATUSINFO(), null, null);

        for (Call call : StandIn.calls()) {
            assertEquals(0, call.value(2), call.function);
            assertEquals(0, call.value(3), call.function);
        }
    }

    @ParameterizedTest(name = "host codes [{0}] [{1}] [{2}]")
    @CsvSource({
        "ABCD,   EFGHIJ,   KLMNOPQRS",   // cut to 2, 4 and 7 bytes
        "A,      B,        C",
    })
    void writeLogCutsHostCodesToTheirFields(String rc, String reas1, String reas2) {
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = -1;
        status.ulClientReas1 = 0x12345678;
        status.ulClientReas2 = 3;
        status.HostRC = rc;
        status.HostReas1 = reas1;
        status.HostReas2 = reas2;
        StandIn.enqueue("WriteLog", Outcome.result(6));

        assertEquals(6, api.WriteLog(status, "n", "m"));

        Rec r = Rec.of(StandIn.calls()[0].memory(1));
        assertEquals(72, r.u32(0));
        assertEquals(0xFFFFFFFFL, r.u32(4));
        assertEquals(0x12345678L, r.u32(8));
        assertEquals(3, r.u32(12));
        assertArrayEquals(Rec.utf8(cut(rc, 2)), r.slice(56, cut(rc, 2).length()));
        assertEquals(cut(rc, 2), r.text(56, 3));
        assertEquals(cut(reas1, 4), r.text(59, 5), "HostReas1 not touched by HostRC");
        assertEquals(cut(reas2, 7), r.text(64, 8));
        assertEquals(0, r.u8(58));
        assertEquals(0, r.u8(63));
        assertEquals(0, r.u8(71));
    }

    static String cut(String s, int n) {
        return s.length() > n ? s.substring(0, n) : s;
    }

    @Test
    void writeLogTakesNoCountsOrAddressesAndWritesNothingBack() {
        STATUSINFO status = new STATUSINFO();
        status.usCount1 = 9;
        status.pRetVals1 = 0x1234;
        status.usCount2 = -1;
        status.pRetVals2 = -1;

        api.WriteLog(status, "n", "m");

        Rec r = Rec.of(StandIn.calls()[0].memory(1));
        assertTrue(r.isZero(4, 68), "counts, addresses, API area and null host codes all zero");
        assertEquals(9, status.usCount1);
        assertNull(status.HostRC, "status object not written");
    }

    @Test
    void writeLogWithoutAStatusObjectLogsAnEmptyRecord() {
        api.WriteLog(null, "n", "m");

        Rec r = Rec.of(StandIn.calls()[0].memory(1));
        assertEquals(72, r.u32(0));
        assertTrue(r.isZero(4, 68));
    }
}
