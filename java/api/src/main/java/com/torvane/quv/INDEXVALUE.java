package com.torvane.quv;

/** A folder index ID and its value: a search criterion, or one index value of a folder. */
public class INDEXVALUE {
    /** Index ID (sent: at most 5 bytes, refused when longer). */
    public String IndexID;
    /** Index value (sent: cut to 40 bytes). */
    public String szIndexValue;

    /** An object with every field zero or null. */
    public INDEXVALUE() {
    }
}
