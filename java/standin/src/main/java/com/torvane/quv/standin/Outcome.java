package com.torvane.quv.standin;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * What the stand-in does on one call of a function: the status record it writes (its length
 * field kept), a list it lends in the first result set, patches into the caller's memory, and the
 * result it returns.
 */
public final class Outcome {
    public int result;
    /** Bytes written over the STATUSINFO from offset 0 (at most 72; the length field is kept). */
    public byte[] status;
    /** Lent as a stand-in block: usCount1 = count, pRetVals1 = its address. */
    public byte[] list;
    public int count;
    public Patch[] patches;

    public Outcome() {
    }

    public static Outcome result(int result) {
        Outcome o = new Outcome();
        o.result = result;
        return o;
    }

    public Outcome status(byte[] bytes) {
        status = bytes;
        return this;
    }

    public Outcome list(byte[] bytes, int entries) {
        list = bytes;
        count = entries;
        return this;
    }

    public Outcome patch(Patch p) {
        List<Patch> all = new ArrayList<>(
                patches == null ? Collections.<Patch>emptyList() : Arrays.asList(patches));
        all.add(p);
        patches = all.toArray(new Patch[0]);
        return this;
    }
}
