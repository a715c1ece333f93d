package com.torvane.quv;

/** The dates of a document redefinition. */
public class DOCDATES {
    public String ReceiveDate;
    public String tsTimeChanged;

    public DOCDATES() {
    }
}
