package com.torvane.quv;

/** Names one folder by its folder ID and folder token. */
public class FOLDERKEY {
    public String FolderID;
    public String FolderToken;

    public FOLDERKEY() {
    }
}
