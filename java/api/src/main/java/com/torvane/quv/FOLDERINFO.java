package com.torvane.quv;

/** Description of one folder, as the archive returns it. */
public class FOLDERINFO {
    /** Folder ID. */
    public String FolderID;
    /** Folder token. */
    public String FolderToken;
    /** Code page. */
    public short usCodePage;
    /** Creation date. */
    public String dCreateDate;
    /** Whether the folder holds no document. */
    public boolean fEmptyFolder;
    /** Description. */
    public String szFolderDesc;
    /** Folder type. */
    public short usFolderType;
    /** Security class. */
    public String szFolderSec;
    /** User data. */
    public String szUserData;
    /** Time stamp of the last change. */
    public String tsTimeChanged;

    /** An object with every field zero or null. */
    public FOLDERINFO() {
    }
}
