package com.torvane.quv;

/** Names one document by its document ID, folder ID and folder token. */
public class DOCKEY {
    public String DocID;
    public String FolderID;
    public String FolderToken;

    public DOCKEY() {
    }
}
