package com.torvane.quv;

/** The dates of a document redefinition. */
public class DOCDATES {
    /** Received date (cut to 10 bytes). */
    public String ReceiveDate;
    /** Time stamp of the last change (cut to 26 bytes). */
    public String tsTimeChanged;

    /** An object with every field zero or null. */
    public DOCDATES() {
    }
}
