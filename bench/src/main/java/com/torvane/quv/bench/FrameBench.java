package com.torvane.quv.bench;

import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;

/**
 * What every call pays: the start line, the session handle, one native call, the status record
 * copied back, the end line. ZamFreeResource(0) gives nothing back and lends nothing.
 */
public class FrameBench extends Case {
    STATUSINFO status;

    @Override
    protected void script(boolean full) {
        StandIn.enqueue("ZamFreeResource", Outcome.result(0));
    }

    @Override
    protected void fresh() {
    }

    @Override
    protected int call(Way way) {
        status = new STATUSINFO();
        return switch (way) {
            case BRIDGE -> api.ZamFreeResource(0, status);
            case FLOOR -> floor.ZamFreeResource(0, status);
            case JNA -> jna.ZamFreeResource(0, status);
        };
    }

    @Override
    protected Object[] written() {
        return new Object[] {status};
    }

    @Override
    protected void verify() {
        if (status.HostRC == null || status.ulClientRC != 0) {
            throw new IllegalStateException("the status was not copied back");
        }
    }
}
