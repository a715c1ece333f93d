package com.torvane.quv;

/** Storage options of a document store. */
public class STOREOPTS {
    /** Collection (at most 44 bytes, refused when longer). */
    public String szCollName;
    /** Retention period (cut to 10 bytes). */
    public String RetPer;
    /** Management class (at most 8 bytes, refused when longer). */
    public String szMgmtCl;
    /** Storage class (at most 8 bytes, refused when longer). */
    public String szStgClass;
    /** Store site (at most 4 bytes, refused when longer). */
    public String szStoreSite;

    /** An object with every field zero or null. */
    public STOREOPTS() {
    }
}
