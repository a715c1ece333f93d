package com.torvane.quv;

/** Status of a native call: client return and reason codes, two result sets (count and address) and the host's return and reason codes. Unsigned native values arrive as their bit patterns. */
public class STATUSINFO {
    public int ulClientRC;
    public int ulClientReas1;
    public int ulClientReas2;
    public short usCount1;
    public int pRetVals1;
    public short usCount2;
    public int pRetVals2;
    public String HostRC;
    public String HostReas1;
    public String HostReas2;

    public STATUSINFO() {
    }
}
