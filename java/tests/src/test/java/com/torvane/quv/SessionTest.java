package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Opening and closing a session, and handing back what the API lent. */
class SessionTest {
    final quvjapi api = new quvjapi();

    static CONNECTPARMS parms(String zamIp, String obriIp) {
        CONNECTPARMS p = new CONNECTPARMS();
        p.ZamProtocol = 3;
        p.ObriProtocol = -7;
        p.usZamIpPort = (short) 0xFFFF;
        p.usObriIpPort = (short) 0x8001;
        p.szZamIP = zamIp;
        p.szObriIP = obriIp;
        return p;
    }

    int connect(Object parms, STATUSINFO status) {
        return api.ZamSessionConnect("s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", parms, status);
    }

    @ParameterizedTest(name = "result {0}")
    @CsvSource({"0, 0x7001, 0x7001", "8, 0x7001, 0x55"})
    void connectSetsTheHandleOnlyOnSuccess(int result, String delivered, String expected) {
        api.hFSession = 0x55;
        int handle = Integer.decode(delivered);
        StandIn.enqueue("ZamSessionConnect", Outcome.result(result)
                .status(Rec.status().u32(4, result).u32(20, handle).b));
        STATUSINFO status = new STATUSINFO();

        assertEquals(result, connect(parms("1.2.3.4", "5.6.7.8"), status));

        assertEquals(Integer.decode(expected), api.hFSession);
        assertEquals(result, status.ulClientRC, "status written in both cases");
        assertEquals(handle, status.pRetVals1);
    }

    @Test
    void connectPassesEightTextsAndTheRecordWithoutASessionHandle() {
        api.hFSession = 0x33;
        api.ZamSessionConnect("one", null, "", "four", null, "six", "seven", "äight",
                parms("10.0.0.1", null), new STATUSINFO());

        Call call = StandIn.calls("ZamSessionConnect")[0];
        assertEquals(10, call.values.length);
        String[] expected = {"one", null, "", "four", null, "six", "seven", "äight"};
        for (int i = 0; i < 8; i++) {
            if (expected[i] == null) {
                assertEquals(0, call.value(i + 1), "null string as null pointer, argument " + (i + 1));
                assertNull(call.memory(i + 1));
            } else {
                assertNotEquals(0, call.value(i + 1));
                assertArrayEquals(Rec.utf8(expected[i]), call.memory(i + 1), "argument " + (i + 1));
            }
        }
        Rec status = Rec.of(call.memory(10));
        assertEquals(72, status.u32(0));
        assertTrue(status.isZero(4, 68), "no session handle read into the record");
    }

    @Test
    void connectionParametersAreLaidOutExactly() {
        String ip17 = "123.123.123.12345";          // fills its field but for the zero byte
        String ip11 = "255.255.255";
        connect(parms(ip17, ip11), new STATUSINFO());

        Rec r = Rec.of(StandIn.calls("ZamSessionConnect")[0].memory(9));
        assertEquals(52, r.b.length);
        assertEquals(52, r.u32(0));
        assertEquals(3, r.u32(4));
        assertEquals(0xFFFF, r.u16(8), "port as its 16 bits");
        assertArrayEquals(Rec.utf8(ip17), r.slice(10, 17));
        assertEquals(0, r.u8(27));
        assertEquals(0xFFFFFFF9L, r.u32(28));
        assertEquals(0x8001, r.u16(32));
        assertArrayEquals(Rec.utf8(ip11), r.slice(34, 11));
        assertTrue(r.isZero(45, 7), "zeros after it");
        assertEquals(0, r.u8(51));
    }

    @Test
    void nullTextsAndANullParametersObjectLeaveZeroFields() {
        connect(parms(null, null), new STATUSINFO());
        connect(null, new STATUSINFO());

        Call[] calls = StandIn.calls("ZamSessionConnect");
        Rec nullIps = Rec.of(calls[0].memory(9));
        assertTrue(nullIps.isZero(10, 18) && nullIps.isZero(34, 18));
        Rec nullObject = Rec.of(calls[1].memory(9));
        assertEquals(52, nullObject.u32(0));
        assertTrue(nullObject.isZero(4, 48), "all but the length field zero");
    }

    @ParameterizedTest(name = "disconnect result {0}")
    @CsvSource({"0, 0", "12, 77"})
    void disconnectClearsTheHandleOnlyOnSuccess(int result, int expected) {
        api.hFSession = 77;
        StandIn.enqueue("ZamSessionDisconnect", Outcome.result(result));

        assertEquals(result, api.ZamSessionDisconnect("ignored", new STATUSINFO()));

        assertEquals(77, StandIn.calls("ZamSessionDisconnect")[0].value(1));
        assertEquals(expected, api.hFSession);
    }

    @Test
    void freeResourcePassesZeroOnAndReleasesNothing() {
        api.hFSession = 21;

        assertEquals(0, api.ZamFreeResource(0, new STATUSINFO()));

        Call call = StandIn.calls("ZamFreeResource")[0];
        assertEquals(21, call.value(1));
        assertEquals(0, call.value(2));
    }

    @Test
    void javaHandsBackAListTheApiLent() {
        // The API lends a block in the first result set; Java gives it back itself.
        StandIn.enqueue("ZamSessionDisconnect", Outcome.result(0).list(new byte[16], 0));
        STATUSINFO status = new STATUSINFO();
        api.ZamSessionDisconnect(null, status);
        assertEquals(1, StandIn.liveApiBlocks());

        StandIn.enqueue("ZamFreeResource", Outcome.result(4).status(Rec.status().u32(4, 4).b));
        STATUSINFO release = new STATUSINFO();
        assertEquals(4, api.ZamFreeResource(status.pRetVals1, release));

        Call call = StandIn.calls("ZamFreeResource")[0];
        assertEquals(status.pRetVals1 & 0xFFFFFFFFL, call.value(2), "address passed unchanged");
        assertNull(call.memory(2), "the address is never read");
        assertEquals(0, StandIn.liveApiBlocks());
        assertEquals(4, release.ulClientRC);
    }

    @Test
    void textThatCannotBeAllocatedRejectsTheConnect() {
        // Going ahead would log in with the third text missing and the fourth present.
        StandIn.failHeapAllocation(3);
        STATUSINFO status = new STATUSINFO();
        status.ulClientRC = 42;

        assertEquals(2014, connect(parms("1.1.1.1", "2.2.2.2"), status));

        FolderAttrTest.assertRejected(2014, "Can't allocate needed buffer space", status);
        assertEquals(0, api.hFSession, "no session recorded");
    }
}
