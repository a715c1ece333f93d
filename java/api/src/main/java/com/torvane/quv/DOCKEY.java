package com.torvane.quv;

/** Names one document by its document ID, folder ID and folder token. */
public class DOCKEY {
    /** Document ID (at most 30 bytes, refused when longer). */
    public String DocID;
    /** Folder ID (at most 40 bytes, refused when longer). */
    public String FolderID;
    /** Folder token (at most 26 bytes, refused when longer). */
    public String FolderToken;

    /** An object with every field zero or null. */
    public DOCKEY() {
    }
}
