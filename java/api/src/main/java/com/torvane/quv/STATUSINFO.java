package com.torvane.quv;

/** Status of a native call: client return and reason codes, two result sets (count and address) and the host's return and reason codes. Unsigned native values arrive as their bit patterns. */
public class STATUSINFO {
    /** Client return code. */
    public int ulClientRC;
    /** Client reason 1. */
    public int ulClientReas1;
    /** Client reason 2. */
    public int ulClientReas2;
    /** Number of entries of the first result set. */
    public short usCount1;
    /** Address of the first result set (the session handle after a connect). */
    public int pRetVals1;
    /** Count of the second result set. */
    public short usCount2;
    /** Address of the second result set; never read by the bridge. */
    public int pRetVals2;
    /** Host return code (logged: cut to 2 bytes). */
    public String HostRC;
    /** Host reason 1 (logged: cut to 4 bytes). */
    public String HostReas1;
    /** Host reason 2 (logged: cut to 7 bytes). */
    public String HostReas2;

    /** An object with every field zero or null. */
    public STATUSINFO() {
    }
}
