package com.torvane.quv;

import java.io.File;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * The archive's native document API, one native method per call.
 *
 * <p>Every {@code Zam} method writes the outcome into the status object it is given and returns
 * the native result unchanged, after every list the API lent has been copied and handed back.
 * The bridge's own codes, when it refuses a call (the call is then not made and the status
 * object is untouched): 4004 for a rejected count, 2014 when the process heap cannot hold a text
 * or buffer of the request, 4005 for a text holding a character the platform's charset cannot
 * hold, 4006 for a text that names something and does not fit its field (the README's table of
 * the bridge's own codes).
 *
 * <p>Texts travel in the platform's own charset ({@code native.encoding}), or in the one the
 * system property {@code com.torvane.quv.charset} names ({@code native}, {@code default} or a
 * charset name), read once when this class loads. A text argument goes whole; a text in a record
 * field follows the README's table of text fields: a name (folder, document, index, event, class,
 * site, server, file) longer than its field, or holding U+0000, is refused with 4006, any other
 * text is cut to the whole characters that fit.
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
        Natives.load("quvwjapi");
    }

    /**
     * The file the bridge was loaded from: a folder of {@code java.library.path}, or the folder
     * the jar's natives were extracted into (see {@link Natives}). For a support line.
     */
    public static String bridgeLocation() {
        return Natives.loadedFrom("quvwjapi");
    }

    /**
     * The charset of every text between Java and the archive, both ways: the platform's own
     * ({@code native.encoding}, the code page the closed API reads) unless the system property
     * {@code com.torvane.quv.charset} says otherwise ({@code native}, {@code default} for the
     * JVM's default charset, or a charset name). Read by the bridge.
     */
    private static final Charset TEXT_CHARSET = resolveTextCharset();

    /**
     * Whether every ASCII character is that one byte in {@link #TEXT_CHARSET}, both ways, with no
     * shift state: the bridge then copies texts of ASCII characters itself, without a call back
     * into Java.
     */
    private static final boolean TEXT_ASCII = isAsciiCompatible(TEXT_CHARSET);

    @SuppressWarnings("removal")  // AccessController: still the way under a security manager
    private static Charset resolveTextCharset() {
        try {
            return java.security.AccessController.doPrivileged(
                    (java.security.PrivilegedAction<Charset>) quvjapi::chosenTextCharset);
        } catch (RuntimeException e) {
            // A property that cannot be read, or a charset this JVM lacks.
            return Charset.defaultCharset();
        }
    }

    private static Charset chosenTextCharset() {
        String chosen = System.getProperty("com.torvane.quv.charset", "native").trim();
        Charset charset;
        if (chosen.equalsIgnoreCase("native")) {
            // Absent before JDK 17, where the default charset is the platform's own anyway.
            String platform = System.getProperty("native.encoding");
            charset = platform != null ? Charset.forName(platform) : Charset.defaultCharset();
        } else if (chosen.equalsIgnoreCase("default")) {
            charset = Charset.defaultCharset();
        } else {
            charset = Charset.forName(chosen);
        }
        return charset.canEncode() ? charset : Charset.defaultCharset();
    }

    private static boolean isAsciiCompatible(Charset charset) {
        // Every ASCII character, then sequences that would shift a stateful or 7-bit charset.
        StringBuilder probe = new StringBuilder();
        for (char c = 1; c < 0x80; c++) {
            probe.append(c);
        }
        probe.append("\u001b$B!!\u001b(B~{!!~}+AGE-");
        String text = probe.toString();
        byte[] ascii = text.getBytes(StandardCharsets.US_ASCII);
        try {
            return Arrays.equals(text.getBytes(charset), ascii)
                    && new String(ascii, charset).equals(text);
        } catch (RuntimeException e) {
            return false;
        }
    }

    /**
     * The bytes with which {@link #TEXT_CHARSET} replaces what it cannot encode: where they are
     * absent from a text's bytes, nothing was replaced.
     */
    private static final byte[] TEXT_REPLACEMENT = TEXT_CHARSET.newEncoder().replacement();

    /**
     * For the bridge: the text in {@link #TEXT_CHARSET}, or, when its bytes exceed {@code limit}
     * (0 or more), the longest prefix of whole characters whose bytes fit. A character the
     * charset cannot hold (an unpaired surrogate among them) makes it null when {@code strict},
     * and the charset's replacement otherwise.
     */
    private static byte[] encodeText(String text, int limit, boolean strict) {
        byte[] all = text.getBytes(TEXT_CHARSET);
        // The replacement's bytes may be the text's own ("?"): only then is the text asked.
        if (strict && contains(all, TEXT_REPLACEMENT)
                && !TEXT_CHARSET.newEncoder().canEncode(text)) {
            return null;
        }
        if (limit < 0 || all.length <= limit) {
            return all;
        }
        // Bytes grow with the characters, and no character takes fewer than one byte: the
        // prefix sought has at most `limit` code points.
        int low = 0;
        int high = Math.min(text.codePointCount(0, text.length()), limit);
        byte[] best = new byte[0];
        while (low < high) {
            int middle = (low + high + 1) >>> 1;
            String prefix = text.substring(0, text.offsetByCodePoints(0, middle));
            byte[] bytes = prefix.getBytes(TEXT_CHARSET);
            if (bytes.length <= limit) {
                low = middle;
                best = bytes;
            } else {
                high = middle - 1;
            }
        }
        return best;
    }

    private static boolean contains(byte[] bytes, byte[] part) {
        for (int i = 0; i + part.length <= bytes.length; i++) {
            int n = 0;
            while (n < part.length && bytes[i + n] == part[n]) {
                n++;
            }
            if (n == part.length) {
                return true;
            }
        }
        return false;
    }

    /** Native session handle: set by a successful connect, 0 after a successful disconnect. */
    public int hFSession;

    public quvjapi() {
    }

    /**
     * Opens a session. On result 0 the new handle is stored in {@link #hFSession}; on failure it
     * keeps its value.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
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
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamFindFolders(int value, Object criterion, String text1, String text2,
            String text3, String text4, short number, Object reserved, Object status,
            Object[] folders);

    /**
     * Looks up one folder. Its description goes into {@code folderInfo}, whatever the result,
     * when the archive returns one.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamFindFolderSingle(Object folderKey, Object reserved, Object status,
            Object folderInfo);

    /**
     * Reads 1 to 10 index values of a folder into the first elements of {@code indexValues},
     * whatever the result. Returns 4004 (status object untouched) for a count outside 1 to 10.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamGetFolderIndexValues(Object folderKey, short count, String[] indexIds,
            Object reserved, Object status, Object[] indexValues);

    /**
     * Changes folder attributes. Delivers only the status. Returns 4004 for a count of 0, 2014
     * for a negative count or when the attribute list cannot be allocated (status object
     * untouched).
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamRedefineFolderAttrs(Object folderKey, short count, Object[] attrs,
            String text, Object reserved, Object status);

    /**
     * Counts a folder's documents. Delivers only the result and the status.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamCountDocumentsAll(Object folderKey, byte flag, Object reserved,
            Object status);

    /**
     * Searches a folder's documents. The found documents fill the first elements of {@code
     * documents} (their count in {@code usCount1} of the status), whatever the result; the list
     * is handed back before the method returns.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamFindDocuments(Object folderKey, String text1, String text2, String text3,
            String text4, int value, short number, Object reserved, Object status,
            Object[] documents);

    /**
     * Lists a folder's documents, delivered as by {@link #ZamFindDocuments}.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamFindDocumentsAll(Object folderKey, String text1, String text2, int value,
            short number, Object reserved, Object status, Object[] documents);

    /**
     * Changes document attributes with its dates and an event entry. Delivers only the status.
     * Returns 4004 for a count of 0, 2014 for a negative count or when the attribute list cannot
     * be allocated (status object untouched).
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamRedefineDocument(Object docKey, Object docDates, short count,
            Object[] attrs, Object docEvent, Object reserved, Object status);

    /**
     * Creates an FEA key. On result 0 the 128-byte key goes to the start of {@code key} (as much
     * as the array holds); on failure the array is untouched.
     * Texts: 4005 for a character the platform's charset cannot hold.
     */
    public native int ZamCreateFEAKey(String text1, String text2, short number, byte[] key,
            Object reserved, Object status);

    /**
     * Asks a document's size. On result 0 it goes into {@code size[0]} (an unsigned 32-bit value
     * as its bit pattern); on failure the array is untouched.
     * Texts: 4005 for a character the platform's charset cannot hold.
     */
    public native int ZamGetDocumentSize(String text1, short number, String text2, String text3,
            int[] size, Object reserved, Object status);

    /**
     * Asks a document's defined name. On result 0 it goes into {@code name[0]}; on failure the
     * array is untouched.
     * Texts: 4005 for a character the platform's charset cannot hold.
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
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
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
     * Texts: 4005 for a character the platform's charset cannot hold.
     */
    public native int ZamGetDocAndOverlays(String text1, short number, String text2, String text3,
            int value1, int value2, Object docOverlays, Object reserved, Object status);

    /**
     * Stores a defined document from the content of {@code docBuffer}. Delivers only the status;
     * the Java objects are only read. Returns 2014 (status object untouched) when a content
     * buffer cannot be allocated.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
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
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamStoreDocument(Object docBuffer, short number, Object storeOpts,
            String text, String[] docId, Object reserved, Object status);

    /**
     * Locks a document's annotation with the first 128 bytes of {@code key} (zeros beyond a
     * shorter or null array). Delivers only the status; the key array and the document objects
     * are only read.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
     */
    public native int ZamLockDocAnnotation(short number, String text1, String text2, String text3,
            String text4, int value, byte[] key, Object docBuffer, Object reserved, Object status);

    /**
     * Updates a document's annotation; with a null {@code docBuffer} the archive receives an
     * empty overlay record instead. Delivers only the status; the key array and the document
     * objects are only read.
     * Texts: 4005 for a character the platform's charset cannot hold, 4006 for a name that does
     * not fit its field (the README's table of text fields).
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
     * Texts: 4005 for a character the platform's charset cannot hold.
     */
    public native int ZamUpdateItemLock(String text, int action, byte[] key, Object reserved,
            Object status);

    /**
     * Writes a line of the caller's into the API's log. Returns the log function's result. A
     * character the platform's charset cannot hold is logged as the charset's replacement.
     */
    public native int StoreLog(int value, String name, String message);

    /**
     * Writes a line with the codes of a status object into the API's log. Returns the log
     * function's result. A character the platform's charset cannot hold is logged as the
     * charset's replacement; host codes longer than their fields are cut to the whole characters
     * that fit.
     */
    public native int WriteLog(Object status, String name, String message);
}
