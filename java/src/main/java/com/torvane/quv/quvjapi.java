package com.torvane.quv;

import java.io.File;

/**
 * The archive's native document API, one native method per call.
 *
 * <p>Every {@code Zam} method writes the outcome into the status object it is given and returns
 * the native result unchanged, after every list the API lent has been copied and handed back.
 * The bridge's own codes: 4004 for a rejected count, 2014 when the process heap cannot hold a
 * text or buffer of the request (the call is then not made and the status object is untouched).
 * A null object, string or array is taken as absent; a result array or receiver that is short
 * is filled as far as it goes. Objects are read and written by field name, so any class with
 * the fields of the ready-made classes of this package serves; one that lacks a field gets the
 * JVM's own error, after the call's native duties are done. The session handle of the last
 * successful connect lives in {@link #hFSession}; callers that share one instance between threads
 * serialise connect and disconnect themselves.
 */
public class quvjapi {
    static {
        // Windows looks for the bridge's import, quvwapi.dll, beside the program, in the system
        // folders, the current folder and PATH, but not beside the bridge: when it is on
        // java.library.path, it is loaded from there first, and the bridge's import binds to it.
        // (On Linux the bridge finds it beside itself.)
        if (System.getProperty("os.name", "").startsWith("Windows")) {
            String api = System.mapLibraryName("quvwapi");
            String path = System.getProperty("java.library.path", "");
            for (String dir : path.split(File.pathSeparator)) {
                File file = new File(dir, api);
                if (!dir.isEmpty() && file.isFile()) {
                    System.load(file.getAbsolutePath());
                    break;
                }
            }
        }
        System.loadLibrary("quvwjapi");
    }

    /** Native session handle: set by a successful connect, 0 after a successful disconnect. */
    public int hFSession;

    public quvjapi() {
    }

    /**
     * Opens a session. On result 0 the new handle is stored in {@link #hFSession}; on failure it
     * keeps its value.
     */
    public native int ZamSessionConnect(String s1, String s2, String s3, String s4, String s5,
            String s6, String s7, String s8, Object connectParms, Object status);

    /**
     * Closes the session. On result 0 {@link #hFSession} becomes 0; on failure it keeps its
     * value.
     */
    public native int ZamSessionDisconnect(Object reserved, Object status);

    /**
     * Gives back a list or buffer the API lent (an address from a status object). Delivers only
     * the status.
     *
     * <p>Every list and buffer the bridge delivered has been handed back before its method
     * returned: never pass {@code pRetVals1} of a status whose {@code usCount1} was not 0, nor
     * {@code pRetVals1} after a connect (it is the session handle). After any call but a
     * connect, when {@code usCount1} is 0 and {@code pRetVals1} is not, that address is the
     * caller's to give back, and so is {@code pRetVals2}, which the bridge never reads.
     */
    public native int ZamFreeResource(int address, Object status);

    /**
     * Searches folders by one index value. The found folders fill the first elements of {@code
     * folders} (their count in {@code usCount1} of the status), whatever the result; the list is
     * handed back before the method returns.
     */
    public native int ZamFindFolders(int value, Object criterion, String text1, String text2,
            String text3, String text4, short number, Object reserved, Object status,
            Object[] folders);

    /**
     * Looks up one folder. Its description goes into {@code folderInfo}, whatever the result,
     * when the archive returns one.
     */
    public native int ZamFindFolderSingle(Object folderKey, Object reserved, Object status,
            Object folderInfo);

    /**
     * Reads 1 to 10 index values of a folder into the first elements of {@code indexValues},
     * whatever the result. Returns 4004 (status object untouched) for a count outside 1 to 10.
     */
    public native int ZamGetFolderIndexValues(Object folderKey, short count, String[] indexIds,
            Object reserved, Object status, Object[] indexValues);

    /**
     * Changes folder attributes. Delivers only the status. Returns 4004 for a count of 0, 2014
     * for a negative count or when the attribute list cannot be allocated (status object
     * untouched).
     */
    public native int ZamRedefineFolderAttrs(Object folderKey, short count, Object[] attrs,
            String text, Object reserved, Object status);

    /** Counts a folder's documents. Delivers only the result and the status. */
    public native int ZamCountDocumentsAll(Object folderKey, byte flag, Object reserved,
            Object status);

    /**
     * Searches a folder's documents. The found documents fill the first elements of {@code
     * documents} (their count in {@code usCount1} of the status), whatever the result; the list
     * is handed back before the method returns.
     */
    public native int ZamFindDocuments(Object folderKey, String text1, String text2, String text3,
            String text4, int value, short number, Object reserved, Object status,
            Object[] documents);

    /** Lists a folder's documents, delivered as by {@link #ZamFindDocuments}. */
    public native int ZamFindDocumentsAll(Object folderKey, String text1, String text2, int value,
            short number, Object reserved, Object status, Object[] documents);

    /**
     * Changes document attributes with its dates and an event entry. Delivers only the status.
     * Returns 4004 for a count of 0, 2014 for a negative count or when the attribute list cannot
     * be allocated (status object untouched).
     */
    public native int ZamRedefineDocument(Object docKey, Object docDates, short count,
            Object[] attrs, Object docEvent, Object reserved, Object status);

    /**
     * Creates an FEA key. On result 0 the 128-byte key goes to the start of {@code key} (as much
     * as the array holds); on failure the array is untouched.
     */
    public native int ZamCreateFEAKey(String text1, String text2, short number, byte[] key,
            Object reserved, Object status);

    /**
     * Asks a document's size. On result 0 it goes into {@code size[0]} (an unsigned 32-bit value
     * as its bit pattern); on failure the array is untouched.
     */
    public native int ZamGetDocumentSize(String text1, short number, String text2, String text3,
            int[] size, Object reserved, Object status);

    /**
     * Asks a document's defined name. On result 0 it goes into {@code name[0]}; on failure the
     * array is untouched.
     */
    public native int ZamGetDefinedDocName(String text, String[] name, Object reserved,
            Object status);

    /**
     * Fetches a document with its annotation. On result 0: "ulBuflen" and a new "Annotations"
     * object with the returned lengths and codes, and the content by the "LocOpts" sent
     * (whatever the archive leaves in the record): 0, new arrays in "pBuffer" and the new
     * object's "pIdxBuffer" and "pObjBuffer"; 1, the caller's own arrays filled, each from its
     * own part and no further than its stated length or the array's end; 2 or any other,
     * nothing more. Under option 0 a part is delivered only when its length is not 0, its buffer
     * is not null and its length fits a Java array: a part not delivered leaves "pBuffer" as it
     * was, or the new object's array null, and its length field is what tells. On failure the
     * object is untouched. Every buffer the API lent is handed back either way, uncopied where it
     * is not delivered. Returns 2014 (status object untouched) when a buffer for option 1 cannot
     * be allocated.
     */
    public native int ZamGetDocument(String text1, short number, String text2, String text3,
            int value1, int value2, int value3, int value4, Object docBuffer, Object reserved,
            Object status);

    /**
     * Fetches a document with its overlays and annotation. On result 0: "ulDoclength",
     * "pDocument", a new "Annotations" object, "ulNumOverlays" (at most 100) and, when there are
     * overlays, a new "aOverlays" array of that many distinct objects. The document and the
     * annotation's parts are delivered only when their length is not 0, their buffer is not null
     * and their length fits a Java array: one not delivered leaves "pDocument" as it was, or the
     * new object's array null, and its length field is what tells. Every overlay is delivered,
     * with an empty "pOverBuf" when its length is 0, its buffer null or its length more than a
     * Java array holds ("ulOverLen" tells). "aOverlays" and "ulNumOverlays" agree on every path:
     * both are set together or neither is, and with no overlays "ulNumOverlays" is 0 and
     * "aOverlays" keeps what it held. On failure the object is untouched. Every buffer the API
     * lent is handed back either way.
     */
    public native int ZamGetDocAndOverlays(String text1, short number, String text2, String text3,
            int value1, int value2, Object docOverlays, Object reserved, Object status);

    /**
     * Stores a defined document from the content of {@code docBuffer}. Delivers only the status;
     * the Java objects are only read. Returns 2014 (status object untouched) when a content
     * buffer cannot be allocated.
     */
    public native int ZamStoreDefinedDoc(Object docBuffer, Object reserved1, short number1,
            short number2, String text1, String text2, String text3, Object reserved2,
            Object status);

    /**
     * Stores a document under the given options. On result 0 the new document ID goes into {@code
     * docId[0]}, also when the status object cannot take the status (the store is committed: the
     * ID is delivered, then the JVM's error reaches the caller); on failure the array is
     * untouched. The other Java objects are only read. Returns 2014 (status object untouched)
     * when a content buffer cannot be allocated.
     */
    public native int ZamStoreDocument(Object docBuffer, short number, Object storeOpts,
            String text, String[] docId, Object reserved, Object status);

    /**
     * Locks a document's annotation with the first 128 bytes of {@code key} (zeros beyond a
     * shorter or null array). Delivers only the status; the key array and the document objects
     * are only read.
     */
    public native int ZamLockDocAnnotation(short number, String text1, String text2, String text3,
            String text4, int value, byte[] key, Object docBuffer, Object reserved, Object status);

    /**
     * Updates a document's annotation; with a null {@code docBuffer} the archive receives an
     * empty overlay record instead. Delivers only the status; the key array and the document
     * objects are only read.
     */
    public native int ZamUpdateDocAnnotation(byte flag, int value, short number, String text1,
            String text2, String text3, String text4, byte[] key, Object docBuffer,
            Object reserved1, String text5, Object reserved2, Object status);

    /**
     * Sets or changes an item lock with the first 128 bytes of {@code key} (zeros beyond a
     * shorter or null array). For action 172 the archive's key block goes back into the array's
     * first 128 bytes (as far as the array reaches), whatever the result, also when the status
     * object cannot take the status (the key block is delivered, then the JVM's error reaches the
     * caller); for every other action the array is untouched.
     */
    public native int ZamUpdateItemLock(String text, int action, byte[] key, Object reserved,
            Object status);

    /** Writes a line of the caller's into the API's log. Returns the log function's result. */
    public native int StoreLog(int value, String name, String message);

    /**
     * Writes a line with the codes of a status object into the API's log. Returns the log
     * function's result.
     */
    public native int WriteLog(Object status, String name, String message);
}
