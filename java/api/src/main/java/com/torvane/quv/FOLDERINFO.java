package com.torvane.quv;

/** Description of one folder, as the archive returns it. */
public class FOLDERINFO {
    public String FolderID;
    public String FolderToken;
    public short usCodePage;
    public String dCreateDate;
    public boolean fEmptyFolder;
    public String szFolderDesc;
    public short usFolderType;
    public String szFolderSec;
    public String szUserData;
    public String tsTimeChanged;

    public FOLDERINFO() {
    }
}
