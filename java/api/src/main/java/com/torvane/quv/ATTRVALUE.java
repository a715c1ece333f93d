package com.torvane.quv;

/** One attribute ID with its new value. */
public class ATTRVALUE {
    /** Which attribute; its meaning is the archive's. */
    public int AttrID;
    /** The new value (cut to 256 bytes). */
    public String szAttrValue;

    /** An object with every field zero or null. */
    public ATTRVALUE() {
    }
}
