package com.torvane.quv;

/** Description of one document, as the document searches return it. */
public class DOCUMENTINFO {
    /** Document ID. */
    public String docid;
    /** Version. */
    public short usVersion;
    /** Name. */
    public String szDocName;
    /** Collection. */
    public String szCollName;
    /** Document class. */
    public short usDocClass;
    /** Received date. */
    public String ReceiveDate;
    /** User status. */
    public String UserStatus;
    /** Code page. */
    public short usCodePage;
    /** Whether the original is kept. */
    public boolean fOrigKept;
    /** Document status flag. */
    public boolean fDocStatus;
    /** User date. */
    public String UserDate;
    /** Number of pages. */
    public short usNumPages;
    /** File date. */
    public String FileDate;
    /** Description. */
    public String szDocDesc;
    /** Number of versions. */
    public short usVersions;
    /** Tab code. */
    public short usTabCode;
    /** Form code. */
    public short usFormCode;
    /** Form number. */
    public String FormNumber;
    /** User data. */
    public String szUserData;
    /** Store site. */
    public String szStoreSite;
    /** Security class. */
    public String szSecClass;
    /** Time stamp of the last change. */
    public String tsTimeChanged;

    /** An object with every field zero or null. */
    public DOCUMENTINFO() {
    }
}
