package com.torvane.quv;

/** A folder index ID and its value: a search criterion, or one index value of a folder. */
public class INDEXVALUE {
    public String IndexID;
    public String szIndexValue;

    public INDEXVALUE() {
    }
}
