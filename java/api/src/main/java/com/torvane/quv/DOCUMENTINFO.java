package com.torvane.quv;

/** Description of one document, as the document searches return it. */
public class DOCUMENTINFO {
    public String docid;
    public short usVersion;
    public String szDocName;
    public String szCollName;
    public short usDocClass;
    public String ReceiveDate;
    public String UserStatus;
    public short usCodePage;
    public boolean fOrigKept;
    public boolean fDocStatus;
    public String UserDate;
    public short usNumPages;
    public String FileDate;
    public String szDocDesc;
    public short usVersions;
    public short usTabCode;
    public short usFormCode;
    public String FormNumber;
    public String szUserData;
    public String szStoreSite;
    public String szSecClass;
    public String tsTimeChanged;

    public DOCUMENTINFO() {
    }
}
