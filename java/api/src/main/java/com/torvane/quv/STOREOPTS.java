package com.torvane.quv;

/** Storage options of a document store. */
public class STOREOPTS {
    public String szCollName;
    public String RetPer;
    public String szMgmtCl;
    public String szStgClass;
    public String szStoreSite;

    public STOREOPTS() {
    }
}
