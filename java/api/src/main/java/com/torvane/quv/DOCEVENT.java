package com.torvane.quv;

/** The event entry of a document redefinition. */
public class DOCEVENT {
    /** Event code (at most 5 bytes, refused when longer). */
    public String EventCode;
    /** Whether an event entry is to be made. */
    public boolean fCreateEntry;
    /** Event description (cut to 253 bytes). */
    public String szEventDesc;
    /** Event data (cut to 253 bytes). */
    public String szEventData;

    /** An object with every field zero or null. */
    public DOCEVENT() {
    }
}
