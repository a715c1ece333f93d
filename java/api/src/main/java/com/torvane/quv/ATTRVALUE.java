package com.torvane.quv;

/** One attribute ID with its new value. */
public class ATTRVALUE {
    public int AttrID;
    public String szAttrValue;

    public ATTRVALUE() {
    }
}
