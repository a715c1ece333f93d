package com.torvane.quv.bench.jna;

import com.sun.jna.Library;
import com.sun.jna.Pointer;
import com.sun.jna.Structure;
import com.sun.jna.Structure.FieldOrder;

/**
 * The native document API as JNA sees it: the records of {@code quvwapi.h} as structures, field
 * for field and filler for filler, and the functions the benchmarks call.
 *
 * <p>Fixed text fields are byte arrays of the header's width, addresses are {@link Pointer}s
 * (4 bytes in the 32-bit process), unsigned values travel as the signed type of their width.
 * {@link #SIZES} holds the header's size of every record; {@code Jna} checks each structure
 * against it once.
 */
public interface QuvwApi extends Library {

    int ZamSessionConnect(String text1, String text2, String text3, String text4, String text5,
            String text6, String text7, String text8, ConnectParms parms, StatusInfo status);

    int ZamFreeResource(int session, Pointer resource, StatusInfo status);

    int ZamFindFolders(int session, int value, IndexValue criterion, String text1, String text2,
            String text3, String text4, short number, Pointer reserved, StatusInfo status);

    int ZamRedefineFolderAttrs(int session, FolderKey folder, short count, AttrValue[] attrs,
            String text, Pointer reserved, StatusInfo status);

    int ZamFindDocumentsAll(int session, FolderKey folder, String text1, String text2, int value,
            short number, Pointer reserved, StatusInfo status);

    int ZamGetDocument(int session, String text1, short number, String text2, String text3,
            int value1, int value2, int value3, int value4, DocBuffer doc, Pointer reserved,
            StatusInfo status);

    int ZamGetDocAndOverlays(int session, String text1, short number, String text2, String text3,
            int value1, int value2, DocOverlays doc, Pointer reserved, StatusInfo status);

    int StoreLog(int value, String name, String message);

    int WriteLog(StatusInfo status, String name, String message);

    /** Location options of {@code DocBuffer.LocOpts}. */
    int LOC_API_BUFFERS = 0;
    int LOC_CALLER_BUFFERS = 1;
    int LOC_FILES = 2;

    /** Entries of the overlay table of {@code DocOverlays}. */
    int MAX_OVERLAYS = 100;

    @FieldOrder({"ulLength", "ulClientRC", "ulClientReas1", "ulClientReas2", "usCount1",
            "padding1", "pRetVals1", "usCount2", "padding2", "pRetVals2", "ApiArea", "HostRC",
            "HostReas1", "HostReas2"})
    class StatusInfo extends Structure {
        public int ulLength = 72;
        public int ulClientRC;
        public int ulClientReas1;
        public int ulClientReas2;
        public short usCount1;
        public byte[] padding1 = new byte[2];
        public Pointer pRetVals1;
        public short usCount2;
        public byte[] padding2 = new byte[2];
        public Pointer pRetVals2;
        public byte[] ApiArea = new byte[24];
        public byte[] HostRC = new byte[3];
        public byte[] HostReas1 = new byte[5];
        public byte[] HostReas2 = new byte[8];
    }

    @FieldOrder({"ulLength", "ZamProtocol", "usZamIpPort", "szZamIP", "ObriProtocol",
            "usObriIpPort", "szObriIP"})
    class ConnectParms extends Structure {
        public int ulLength = 52;
        public int ZamProtocol;
        public short usZamIpPort;
        public byte[] szZamIP = new byte[18];
        public int ObriProtocol;
        public short usObriIpPort;
        public byte[] szObriIP = new byte[18];
    }

    @FieldOrder({"ulLength", "FolderToken", "FolderID"})
    class FolderKey extends Structure {
        public int ulLength = 72;
        public byte[] FolderToken = new byte[27];
        public byte[] FolderID = new byte[41];
    }

    @FieldOrder({"ulLength", "IndexID", "szIndexValue", "filler1"})
    class IndexValue extends Structure {
        public int ulLength = 52;
        public byte[] IndexID = new byte[6];
        public byte[] szIndexValue = new byte[41];
        public byte[] filler1 = new byte[1];
    }

    /** An entry of the attribute list a redefinition sends; it has no length field. */
    @FieldOrder({"AttrID", "szAttrValue", "filler1"})
    class AttrValue extends Structure {
        public int AttrID;
        public byte[] szAttrValue = new byte[257];
        public byte[] filler1 = new byte[3];
    }

    /** An entry of the folder list that a search lends. */
    @FieldOrder({"filler0", "FolderID", "FolderToken", "usCodePage", "dCreateDate", "filler1",
            "fEmptyFolder", "szFolderDesc", "usFolderType", "szFolderSec", "szUserData",
            "tsTimeChanged", "filler2"})
    class FolderInfo extends Structure {
        public byte[] filler0 = new byte[8];
        public byte[] FolderID = new byte[41];
        public byte[] FolderToken = new byte[27];
        public short usCodePage;
        public byte[] dCreateDate = new byte[11];
        public byte[] filler1 = new byte[3];
        public int fEmptyFolder;
        public byte[] szFolderDesc = new byte[254];
        public short usFolderType;
        public byte[] szFolderSec = new byte[3];
        public byte[] szUserData = new byte[254];
        public byte[] tsTimeChanged = new byte[27];
        public byte[] filler2 = new byte[4];

        public FolderInfo() {
        }

        public FolderInfo(Pointer p) {
            super(p);
        }
    }

    /** An entry of the document list that a search lends. */
    @FieldOrder({"filler0", "docid", "filler1", "usVersion", "szDocName", "szCollName",
            "filler2", "usDocClass", "ReceiveDate", "UserStatus", "usCodePage", "fOrigKept",
            "fDocStatus", "UserDate", "filler3", "usNumPages", "FileDate", "szDocDesc", "filler4",
            "usVersions", "usTabCode", "usFormCode", "FormNumber", "szUserData", "szStoreSite",
            "szSecClass", "tsTimeChanged", "filler5"})
    class DocumentInfo extends Structure {
        public byte[] filler0 = new byte[8];
        public byte[] docid = new byte[31];
        public byte[] filler1 = new byte[1];
        public short usVersion;
        public byte[] szDocName = new byte[254];
        public byte[] szCollName = new byte[45];
        public byte[] filler2 = new byte[1];
        public short usDocClass;
        public byte[] ReceiveDate = new byte[11];
        public byte[] UserStatus = new byte[3];
        public short usCodePage;
        public int fOrigKept;
        public int fDocStatus;
        public byte[] UserDate = new byte[11];
        public byte[] filler3 = new byte[1];
        public short usNumPages;
        public byte[] FileDate = new byte[11];
        public byte[] szDocDesc = new byte[254];
        public byte[] filler4 = new byte[1];
        public short usVersions;
        public short usTabCode;
        public short usFormCode;
        public byte[] FormNumber = new byte[17];
        public byte[] szUserData = new byte[254];
        public byte[] szStoreSite = new byte[5];
        public byte[] szSecClass = new byte[3];
        public byte[] tsTimeChanged = new byte[27];
        public byte[] filler5 = new byte[4];

        public DocumentInfo() {
        }

        public DocumentInfo(Pointer p) {
            super(p);
        }
    }

    /** The annotation part of {@code DocBuffer} and {@code DocOverlays}, held inline. */
    @FieldOrder({"szIdxName", "ulIdxLength", "pIdxBuffer", "ulIdxRC", "IdxHostRC",
            "IdxHostReas1", "IdxHostReas2", "szObjName", "padding1", "ulObjLength", "pObjBuffer",
            "ulObjRC", "ObjHostRC", "ObjHostReas1", "ObjHostReas2", "padding2"})
    class AnnotInfo extends Structure {
        public byte[] szIdxName = new byte[256];
        public int ulIdxLength;
        public Pointer pIdxBuffer;
        public int ulIdxRC;
        public byte[] IdxHostRC = new byte[3];
        public byte[] IdxHostReas1 = new byte[5];
        public byte[] IdxHostReas2 = new byte[5];
        public byte[] szObjName = new byte[256];
        public byte[] padding1 = new byte[3];
        public int ulObjLength;
        public Pointer pObjBuffer;
        public int ulObjRC;
        public byte[] ObjHostRC = new byte[3];
        public byte[] ObjHostReas1 = new byte[5];
        public byte[] ObjHostReas2 = new byte[5];
        public byte[] padding2 = new byte[3];
    }

    @FieldOrder({"ulLength", "LocOpts", "szFileName", "ulBuflen", "pBuffer", "Annotations"})
    class DocBuffer extends Structure {
        public int ulLength = 840;
        public int LocOpts;
        public byte[] szFileName = new byte[256];
        public int ulBuflen;
        public Pointer pBuffer;
        public AnnotInfo Annotations = new AnnotInfo();
    }

    @FieldOrder({"ulOverLen", "pOverBuf", "HostRC", "HostReas1", "HostReas2", "padding1"})
    class OverlayEntry extends Structure {
        public int ulOverLen;
        public Pointer pOverBuf;
        public byte[] HostRC = new byte[3];
        public byte[] HostReas1 = new byte[5];
        public byte[] HostReas2 = new byte[5];
        public byte[] padding1 = new byte[3];
    }

    @FieldOrder({"ulLength", "ulDoclength", "pDocument", "ulNumOverlays", "Overlays",
            "Annotations"})
    class DocOverlays extends Structure {
        public int ulLength = 2984;
        public int ulDoclength;
        public Pointer pDocument;
        public int ulNumOverlays;
        public OverlayEntry[] Overlays = new OverlayEntry[MAX_OVERLAYS];
        public AnnotInfo Annotations = new AnnotInfo();
    }

    /** The header's size of each record, as it asserts them. */
    java.util.Map<Class<? extends Structure>, Integer> SIZES = java.util.Map.ofEntries(
            java.util.Map.entry(StatusInfo.class, 72),
            java.util.Map.entry(ConnectParms.class, 52),
            java.util.Map.entry(FolderKey.class, 72),
            java.util.Map.entry(IndexValue.class, 52),
            java.util.Map.entry(AttrValue.class, 264),
            java.util.Map.entry(FolderInfo.class, 640),
            java.util.Map.entry(DocumentInfo.class, 964),
            java.util.Map.entry(AnnotInfo.class, 568),
            java.util.Map.entry(DocBuffer.class, 840),
            java.util.Map.entry(OverlayEntry.class, 24),
            java.util.Map.entry(DocOverlays.class, 2984));
}
