package com.torvane.quv;

/**
 * The archive's native document API, one native method per call.
 *
 * <p>Every {@code Zam} method writes the outcome into the status object it is given and returns
 * the native result unchanged. Objects are read and written by field name, so any class with the
 * fields of the ready-made classes of this package serves. The session handle of the last
 * successful connect lives in {@link #hFSession}; callers that share one instance between threads
 * serialise connect and disconnect themselves.
 */
public class quvjapi {
    static {
        System.loadLibrary("quvwjapi");
    }

    /** Native session handle: set by a successful connect, 0 after a successful disconnect. */
    public int hFSession;

    public quvjapi() {
    }

    public native int ZamSessionConnect(String s1, String s2, String s3, String s4, String s5,
            String s6, String s7, String s8, Object connectParms, Object status);

    public native int ZamSessionDisconnect(Object reserved, Object status);

    public native int ZamFreeResource(int address, Object status);

    public native int ZamFindFolders(int value, Object criterion, String text1, String text2,
            String text3, String text4, short number, Object reserved, Object status,
            Object[] folders);

    public native int ZamFindFolderSingle(Object folderKey, Object reserved, Object status,
            Object folderInfo);

    public native int ZamGetFolderIndexValues(Object folderKey, short count, String[] indexIds,
            Object reserved, Object status, Object[] indexValues);

    public native int ZamRedefineFolderAttrs(Object folderKey, short count, Object[] attrs,
            String text, Object reserved, Object status);

    public native int ZamCountDocumentsAll(Object folderKey, byte flag, Object reserved,
            Object status);

    public native int ZamFindDocuments(Object folderKey, String text1, String text2, String text3,
            String text4, int value, short number, Object reserved, Object status,
            Object[] documents);

    public native int ZamFindDocumentsAll(Object folderKey, String text1, String text2, int value,
            short number, Object reserved, Object status, Object[] documents);

    public native int ZamRedefineDocument(Object docKey, Object docDates, short count,
            Object[] attrs, Object docEvent, Object reserved, Object status);

    public native int ZamCreateFEAKey(String text1, String text2, short number, byte[] key,
            Object reserved, Object status);

    public native int ZamGetDocumentSize(String text1, short number, String text2, String text3,
            int[] size, Object reserved, Object status);

    public native int ZamGetDefinedDocName(String text, String[] name, Object reserved,
            Object status);

    public native int ZamGetDocument(String text1, short number, String text2, String text3,
            int value1, int value2, int value3, int value4, Object docBuffer, Object reserved,
            Object status);

    public native int ZamGetDocAndOverlays(String text1, short number, String text2, String text3,
            int value1, int value2, Object docOverlays, Object reserved, Object status);

    public native int ZamStoreDefinedDoc(Object docBuffer, Object reserved1, short number1,
            short number2, String text1, String text2, String text3, Object reserved2,
            Object status);

    public native int ZamStoreDocument(Object docBuffer, short number, Object storeOpts,
            String text, String[] docId, Object reserved, Object status);

    public native int ZamLockDocAnnotation(short number, String text1, String text2, String text3,
            String text4, int value, byte[] key, Object docBuffer, Object reserved, Object status);

    public native int ZamUpdateDocAnnotation(byte flag, int value, short number, String text1,
            String text2, String text3, String text4, byte[] key, Object docBuffer,
            Object reserved1, String text5, Object reserved2, Object status);

    public native int ZamUpdateItemLock(String text, int action, byte[] key, Object reserved,
            Object status);

    public native int StoreLog(int value, String name, String message);

    public native int WriteLog(Object status, String name, String message);
}
