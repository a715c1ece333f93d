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
    /** The function's result. */
    public int result;
    /** Bytes written over the STATUSINFO from offset 0 (at most 72; the length field is kept). */
    public byte[] status;
    /** Lent as a stand-in block: usCount1 = count, pRetVals1 = its address. */
    public byte[] list;
    /** The number of entries of {@code list}: usCount1. */
    public int count;
    /** Applied in their order; null for none. */
    public Patch[] patches;

    /** Result 0, nothing else. */
    public Outcome() {
    }

    /**
     * An outcome that returns {@code result}.
     *
     * @param result the function's result
     * @return the new outcome
     */
    public static Outcome result(int result) {
        Outcome o = new Outcome();
        o.result = result;
        return o;
    }

    /**
     * Sets {@link #status}.
     *
     * @param bytes the bytes written over the STATUSINFO from offset 0
     * @return this outcome
     */
    public Outcome status(byte[] bytes) {
        status = bytes;
        return this;
    }

    /**
     * Sets {@link #list} and {@link #count}.
     *
     * @param bytes the list's bytes, lent as a stand-in block
     * @param entries its number of entries
     * @return this outcome
     */
    public Outcome list(byte[] bytes, int entries) {
        list = bytes;
        count = entries;
        return this;
    }

    /**
     * Adds a patch after those already there.
     *
     * @param p the patch
     * @return this outcome
     */
    public Outcome patch(Patch p) {
        List<Patch> all = new ArrayList<>(
                patches == null ? Collections.<Patch>emptyList() : Arrays.asList(patches));
        all.add(p);
        patches = all.toArray(new Patch[0]);
        return this;
    }
}
