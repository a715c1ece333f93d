package com.torvane.quv.bench;

import com.torvane.quv.CONNECTPARMS;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import org.openjdk.jmh.annotations.Param;

/** A connect: eight texts and the connection parameters in, the new session handle out. */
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
    protected String sentTo() {
        return "ZamSessionConnect";
    }

    @Override
    protected void verify() {
        if (session(Way.BRIDGE) != HANDLE || status.pRetVals1 != HANDLE) {
            throw new IllegalStateException("the session handle was not stored");
        }
    }
}
