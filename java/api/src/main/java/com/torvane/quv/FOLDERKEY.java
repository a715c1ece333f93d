package com.torvane.quv;

/** Names one folder by its folder ID and folder token. */
public class FOLDERKEY {
    /** Folder ID (at most 40 bytes, refused when longer). */
    public String FolderID;
    /** Folder token (at most 26 bytes, refused when longer). */
    public String FolderToken;

    /** An object with every field zero or null. */
    public FOLDERKEY() {
    }
}
