package com.torvane.quv;

/** The event entry of a document redefinition. */
public class DOCEVENT {
    public String EventCode;
    public boolean fCreateEntry;
    public String szEventDesc;
    public String szEventData;

    public DOCEVENT() {
    }
}
