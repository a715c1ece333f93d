package com.torvane.quv;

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
 * <p>In a 64-bit JVM the native API runs in a 32-bit process of the bridge's own, the surrogate.
 * When it ends (a crash in the library), the JVM goes on: the call it had returns 4010, written
 * into the status object with empty host codes, {@code ulClientReas1} 1 when the call may have
 * run (a store may have been committed), 2 when it never did (safe to repeat), and
 * {@code ulClientReas2} the surrogate's generation; the next call starts another surrogate. Its
 * sessions and the blocks it lent are gone: a call on such a session, or a hand-back of such an
 * address, returns 4010 with reason 3 without reaching the new one, so connect again (the README's
 * section on a surrogate that ends). A call that hangs in the library waits, as it would
 * in-process, unless the system property {@code com.torvane.quv.surrogate.callTimeout} gives the
 * seconds a call may wait: past them the surrogate is ended, and the call returns 4010 with
 * reason 4.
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
 *
 * <p>The parameters. Native arguments are counted from 1 as in the native functions, where the
 * session handle ({@link #hFSession}) is argument 1 of every {@code Zam} function but the
 * connect: a method's parameter N is mostly native argument N + 1. Nothing is written into a
 * parameter unless its description says what it receives and when; every other one is only read,
 * whatever the result. The kinds that recur:
 * <table>
 * <caption>Parameters that recur</caption>
 * <tr><th scope="col">parameter</th><th scope="col">what the bridge does with it</th></tr>
 * <tr><td>a text "sent as is" ({@code text1}...)</td><td>sent whole, null as a null pointer;
 *     4005 when the charset cannot hold a character of it. Its meaning is the archive's</td></tr>
 * <tr><td>{@code value}, {@code number}, {@code flag}</td><td>an {@code int} passed unchanged, a
 *     {@code short} passed as a 16-bit value (-1 is 65535), a {@code byte} as an unsigned 8-bit
 *     value. Their meaning is the archive's</td></tr>
 * <tr><td>{@code reserved}, {@code reserved1}, {@code reserved2}</td><td>not read, of any
 *     type; the native argument is null</td></tr>
 * <tr><td>{@code statusObject}</td><td>receives the fields of {@link STATUSINFO} from the
 *     native function's {@code STATUSINFO} whenever the function was called, whatever its
 *     result (before any result is delivered); untouched when the call is refused; null: not
 *     written. Its {@code pRetVals1} may name a list already handed back</td></tr>
 * <tr><td>{@code folderKey}</td><td>a {@code FOLDERKEY} built from the fields of {@link
 *     FOLDERKEY} ({@code FolderID}: W 41, {@code FolderToken}: W 27, both refused); only
 *     read</td></tr>
 * <tr><td>{@code docBuffer}</td><td>a {@code DOCBUFFER} built from the fields of {@link
 *     DOCBUFFER} and its {@link ANNOTATIONS}: {@code LocOpts} and the three lengths always;
 *     under option 1 a copy of each array for its own stated length (zeros beyond a shorter
 *     array; none for a length of 0); under option 2 {@code szFileName}, {@code szIdxName},
 *     {@code szObjName} (W 256, refused)</td></tr>
 * <tr><td>a result array ({@code folders}, {@code documents}, {@code indexValues})</td><td>not
 *     read; elements 0 to {@code usCount1} - 1 receive the list, whatever the result, later
 *     elements keep what they held; an element of another class than element 0's is
 *     skipped</td></tr>
 * </table>
 * W is a field's width in bytes, its zero byte included: a text holds at most W - 1 bytes, and
 * "refused" or "cut" is what happens to a longer one.
 */
public class quvjapi {
    /**
     * On Windows in a 64-bit JVM: the full path of the closed API's {@code quvwapi.dll}, the first
     * in a folder of {@code java.library.path}, for the bridge's surrogate to load (null when no
     * folder holds one: it then searches as the in-process import would). Set before the bridge
     * loads; read by the bridge when it loads.
     */
    private static String apiLibrary;

    static {
        // Windows looks for the bridge's import, quvwapi.dll, beside the program, in the system
        // folders, the current folder and PATH, but not beside the bridge: when it is on
        // java.library.path, a 32-bit JVM loads it from there first, and the bridge's import binds
        // to it; a 64-bit JVM, which cannot load it, hands its path to the bridge instead.
        // (On Linux the bridge, or its surrogate, finds it beside itself.)
        Natives.ApiLibrary api = Natives.apiLibrary(System.getProperty("os.name", ""),
                Natives.is64Bit(), System.getProperty("java.library.path", ""));
        if (api.load != null) {
            System.load(api.load);
        }
        apiLibrary = api.keep;
        Natives.load("quvwjapi");
    }

    /**
     * The file the bridge was loaded from: a folder of {@code java.library.path}, or the folder
     * the jar's natives were extracted into (see {@link Natives}). For a support line.
     *
     * @return the bridge's path
     */
    public static String bridgeLocation() {
        return Natives.loadedFrom("quvwjapi");
    }

    /**
     * The charset in which the bridge sends texts to the archive and reads them back (see the
     * class description): for code that must write or compare an archive's bytes, such as the
     * test kit's records.
     *
     * @return the charset, chosen once when this class loaded
     */
    public static Charset textCharset() {
        return TEXT_CHARSET;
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

    /** An API object with no session yet ({@link #hFSession} 0). */
    public quvjapi() {
    }

    /**
     * Opens a session. On result 0 the new handle (the status's {@code pRetVals1}) is stored in
     * {@link #hFSession}; on failure it keeps its value. No text of the connect is ever logged.
     *
     * @param text1 sent as is: native argument 1
     * @param text2 sent as is: native argument 2
     * @param text3 sent as is: native argument 3
     * @param text4 sent as is: native argument 4
     * @param text5 sent as is: native argument 5
     * @param text6 sent as is: native argument 6
     * @param text7 sent as is: native argument 7
     * @param text8 sent as is: native argument 8
     * @param connectParms a {@code CONNECTPARMS} built from the fields of {@link CONNECTPARMS}
     *     ({@code szZamIP}, {@code szObriIP}: W 18, refused): native argument 9
     * @param statusObject the status: native argument 10
     * @return the native result, or the bridge's own code
     */
    public native int ZamSessionConnect(String text1, String text2, String text3, String text4,
            String text5, String text6, String text7, String text8, Object connectParms,
            Object statusObject);

    /**
     * Closes the session. On result 0 {@link #hFSession} becomes 0; on failure it keeps its
     * value.
     *
     * @param reserved not read: native argument 2 is null
     * @param statusObject the status: native argument 3
     * @return the native result
     */
    public native int ZamSessionDisconnect(Object reserved, Object statusObject);

    /**
     * Gives back a list or buffer the API lent (an address from a status object). Delivers only
     * the status.
     *
     * <p>Every list and buffer the bridge delivered has been handed back before its method
     * returned: never pass {@code pRetVals1} of a status whose {@code usCount1} was not 0, nor
     * {@code pRetVals1} after a connect (it is the session handle). After any call but a
     * connect, when {@code usCount1} is 0 and {@code pRetVals1} is not, that address is the
     * caller's to give back, and so is {@code pRetVals2}, which the bridge never reads.
     *
     * @param address the lent block's address, its 32 bits unchanged (0 included): native
     *     argument 2
     * @param statusObject the status: native argument 3
     * @return the native result
     */
    public native int ZamFreeResource(int address, Object statusObject);

    /**
     * Searches folders by one index value. The list is handed back before the method returns.
     *
     * @param value passed unchanged: native argument 2
     * @param criterion an {@code INDEXVALUE} built from the fields of {@link INDEXVALUE}
     *     ({@code IndexID}: W 6, refused; {@code szIndexValue}: W 41, cut): native argument 3
     * @param text1 sent as is: native argument 4
     * @param text2 sent as is: native argument 5
     * @param text3 sent as is: native argument 6
     * @param text4 sent as is: native argument 7
     * @param number passed as a 16-bit value: native argument 8
     * @param reserved not read: native argument 9 is null
     * @param statusObject the status: native argument 10
     * @param folders receives the result list, whatever the result: elements 0 to {@code
     *     usCount1} - 1 become the found folders (the fields of {@link FOLDERINFO}), later
     *     elements keep what they held; no list, or a refused call: untouched
     * @return the native result, or the bridge's own code
     */
    public native int ZamFindFolders(int value, Object criterion, String text1, String text2,
            String text3, String text4, short number, Object reserved, Object statusObject,
            Object[] folders);

    /**
     * Looks up one folder.
     *
     * @param folderKey the folder key (see the class description): native argument 2
     * @param reserved not read: native argument 3 is null
     * @param statusObject the status: native argument 4
     * @param folderInfo receives the first entry of the result list (the fields of {@link
     *     FOLDERINFO}), whatever the result; no list, or a refused call: untouched
     * @return the native result, or the bridge's own code
     */
    public native int ZamFindFolderSingle(Object folderKey, Object reserved, Object statusObject,
            Object folderInfo);

    /**
     * Reads 1 to 10 index values of a folder. Returns 4004 (status object untouched) for a
     * count outside 1 to 10.
     *
     * @param folderKey the folder key (see the class description): native argument 2
     * @param count n, the number of index IDs, 1 to 10; passed as a 16-bit value: native
     *     argument 3
     * @param indexIds its first n elements become the {@code IndexID} (W 6, refused) of the
     *     n {@code INDEXREQ} entries of the request list, native argument 4; a missing element
     *     gives an empty ID
     * @param reserved not read: native argument 5 is null
     * @param statusObject the status: native argument 6
     * @param indexValues receives the result list, whatever the result: elements 0 to {@code
     *     usCount1} - 1 (the fields of {@link INDEXVALUE}), later elements keep what they held;
     *     no list, or a refused call: untouched
     * @return the native result, or the bridge's own code
     */
    public native int ZamGetFolderIndexValues(Object folderKey, short count, String[] indexIds,
            Object reserved, Object statusObject, Object[] indexValues);

    /**
     * Changes folder attributes. Delivers only the status. Returns 4004 for a count of 0, 2014
     * for a negative count or when the attribute list cannot be allocated (status object
     * untouched).
     *
     * @param folderKey the folder key (see the class description): native argument 2
     * @param count n, the number of attributes; passed as a 16-bit value: native argument 3
     * @param attrs its first n elements become the {@code ATTRVALUE} list, native argument 4
     *     (the fields of {@link ATTRVALUE}; {@code szAttrValue}: W 257, cut); a missing element
     *     gives an entry of zeros
     * @param text sent as is: native argument 5
     * @param reserved not read: native argument 6 is null
     * @param statusObject the status: native argument 7
     * @return the native result, or the bridge's own code
     */
    public native int ZamRedefineFolderAttrs(Object folderKey, short count, Object[] attrs,
            String text, Object reserved, Object statusObject);

    /**
     * Counts a folder's documents. Delivers only the result and the status.
     *
     * @param folderKey the folder key (see the class description): native argument 2
     * @param flag passed as an unsigned 8-bit value: native argument 3
     * @param reserved not read: native argument 4 is null
     * @param statusObject the status: native argument 5
     * @return the native result, or the bridge's own code
     */
    public native int ZamCountDocumentsAll(Object folderKey, byte flag, Object reserved,
            Object statusObject);

    /**
     * Searches a folder's documents. The list is handed back before the method returns.
     *
     * @param folderKey the folder key (see the class description): native argument 2
     * @param text1 sent as is: native argument 3
     * @param text2 sent as is: native argument 4
     * @param text3 sent as is: native argument 5
     * @param text4 sent as is: native argument 6
     * @param value passed unchanged: native argument 7
     * @param number passed as a 16-bit value: native argument 8
     * @param reserved not read: native argument 9 is null
     * @param statusObject the status: native argument 10
     * @param documents receives the result list, whatever the result: elements 0 to {@code
     *     usCount1} - 1 become the found documents (the fields of {@link DOCUMENTINFO}), later
     *     elements keep what they held; no list, or a refused call: untouched
     * @return the native result, or the bridge's own code
     */
    public native int ZamFindDocuments(Object folderKey, String text1, String text2, String text3,
            String text4, int value, short number, Object reserved, Object statusObject,
            Object[] documents);

    /**
     * Lists a folder's documents, delivered as by {@link #ZamFindDocuments}.
     *
     * @param folderKey the folder key (see the class description): native argument 2
     * @param text1 sent as is: native argument 3
     * @param text2 sent as is: native argument 4
     * @param value passed unchanged: native argument 5
     * @param number passed as a 16-bit value: native argument 6
     * @param reserved not read: native argument 7 is null
     * @param statusObject the status: native argument 8
     * @param documents receives the result list as {@code documents} of {@link
     *     #ZamFindDocuments}
     * @return the native result, or the bridge's own code
     */
    public native int ZamFindDocumentsAll(Object folderKey, String text1, String text2, int value,
            short number, Object reserved, Object statusObject, Object[] documents);

    /**
     * Changes document attributes with its dates and an event entry. Delivers only the status.
     * Returns 4004 for a count of 0, 2014 for a negative count or when the attribute list cannot
     * be allocated (status object untouched).
     *
     * @param docKey a {@code DOCKEY} built from the fields of {@link DOCKEY} ({@code DocID}:
     *     W 31, {@code FolderToken}: W 27, {@code FolderID}: W 41, all refused): native
     *     argument 2
     * @param docDates a {@code DOCDATES} built from the fields of {@link DOCDATES} ({@code
     *     ReceiveDate}: W 11, {@code tsTimeChanged}: W 27, both cut): native argument 3
     * @param count n, the number of attributes; passed as a 16-bit value: native argument 4
     * @param attrs its first n elements become the {@code ATTRVALUE} list, native argument 5,
     *     as {@code attrs} of {@link #ZamRedefineFolderAttrs}
     * @param docEvent a {@code DOCEVENT} built from the fields of {@link DOCEVENT} ({@code
     *     EventCode}: W 6, refused; {@code szEventDesc}, {@code szEventData}: W 254, cut):
     *     native argument 6
     * @param reserved not read: native argument 7 is null
     * @param statusObject the status: native argument 8
     * @return the native result, or the bridge's own code
     */
    public native int ZamRedefineDocument(Object docKey, Object docDates, short count,
            Object[] attrs, Object docEvent, Object reserved, Object statusObject);

    /**
     * Creates an FEA key.
     *
     * @param text1 sent as is: native argument 2
     * @param text2 sent as is: native argument 3
     * @param number passed as a 16-bit value: native argument 4
     * @param key not read; the 128-byte key block, zeroed before the call, is native argument
     *     5. On result 0 the key goes to the start of the array (as much as it holds); on
     *     failure the array is untouched
     * @param reserved not read: native argument 6 is null
     * @param statusObject the status: native argument 7
     * @return the native result, or the bridge's own code
     */
    public native int ZamCreateFEAKey(String text1, String text2, short number, byte[] key,
            Object reserved, Object statusObject);

    /**
     * Asks a document's size.
     *
     * @param text1 sent as is: native argument 2
     * @param number passed as a 16-bit value: native argument 3
     * @param text2 sent as is: native argument 4
     * @param text3 sent as is: native argument 5
     * @param size not read; the 32-bit size variable, zeroed before the call, is native
     *     argument 6. On result 0 it goes into element 0 (an unsigned value as its bit
     *     pattern); on failure the array is untouched
     * @param reserved not read: native argument 7 is null
     * @param statusObject the status: native argument 8
     * @return the native result, or the bridge's own code
     */
    public native int ZamGetDocumentSize(String text1, short number, String text2, String text3,
            int[] size, Object reserved, Object statusObject);

    /**
     * Asks a document's defined name.
     *
     * @param text sent as is: native argument 2
     * @param name not read; the 41-byte name buffer, zeroed before the call, is native argument
     *     3. On result 0 its text (at most 40 bytes) goes into element 0; on failure the array
     *     is untouched
     * @param reserved not read: native argument 4 is null
     * @param statusObject the status: native argument 5
     * @return the native result, or the bridge's own code
     */
    public native int ZamGetDefinedDocName(String text, String[] name, Object reserved,
            Object statusObject);

    /**
     * Fetches a document with its annotation. Every buffer the API lent is handed back before
     * the method returns, uncopied where it is not delivered. Returns 2014 (status object
     * untouched) when a buffer for option 1 cannot be allocated.
     *
     * @param text1 sent as is: native argument 2
     * @param number passed as a 16-bit value: native argument 3
     * @param text2 sent as is: native argument 4
     * @param text3 sent as is: native argument 5
     * @param value1 passed unchanged: native argument 6
     * @param value2 passed unchanged: native argument 7
     * @param value3 passed unchanged: native argument 8
     * @param value4 passed unchanged: native argument 9
     * @param docBuffer the document buffer (see the class description): native argument 10. On
     *     result 0: "ulBuflen" and a new "Annotations" object with the returned lengths and
     *     codes, and the content by the "LocOpts" sent (whatever the archive leaves in the
     *     record): 0, new arrays in "pBuffer" and the new object's "pIdxBuffer" and
     *     "pObjBuffer"; 1, the caller's own arrays filled, each from its own part and no further
     *     than its stated length or the array's end; 2 or any other, nothing more. Under option
     *     0 a part is delivered only when its length is not 0, its buffer is not null and its
     *     length fits a Java array: a part not delivered leaves "pBuffer" as it was, or the new
     *     object's array null, and its length field is what tells. On failure: untouched
     * @param reserved not read: native argument 11 is null
     * @param statusObject the status: native argument 12
     * @return the native result, or the bridge's own code
     */
    public native int ZamGetDocument(String text1, short number, String text2, String text3,
            int value1, int value2, int value3, int value4, Object docBuffer, Object reserved,
            Object statusObject);

    /**
     * Fetches a document with its overlays and annotation. Every buffer the API lent is handed
     * back before the method returns.
     *
     * @param text1 sent as is: native argument 2
     * @param number passed as a 16-bit value: native argument 3
     * @param text2 sent as is: native argument 4
     * @param text3 sent as is: native argument 5
     * @param value1 passed unchanged: native argument 6
     * @param value2 passed unchanged: native argument 7
     * @param docOverlays not read; an empty {@code DOCOVERLAYS} is native argument 8. On result
     *     0 it receives the fields of {@link DOCOVERLAYS}: "ulDoclength", "pDocument", a new
     *     "Annotations" object, "ulNumOverlays" (at most 100) and, when there are overlays, a
     *     new "aOverlays" array of that many distinct {@link OVERLAYSTRG} objects. The document
     *     and the annotation's parts are delivered only when their length is not 0, their
     *     buffer is not null and their length fits a Java array: one not delivered leaves
     *     "pDocument" as it was, or the new object's array null, and its length field is what
     *     tells. Every overlay is delivered, with an empty "pOverBuf" when its length is 0, its
     *     buffer null or its length more than a Java array holds ("ulOverLen" tells).
     *     "aOverlays" and "ulNumOverlays" are set together or neither is; with no overlays
     *     "ulNumOverlays" is 0 and "aOverlays" keeps what it held. On failure: untouched
     * @param reserved not read: native argument 9 is null
     * @param statusObject the status: native argument 10
     * @return the native result, or the bridge's own code
     */
    public native int ZamGetDocAndOverlays(String text1, short number, String text2, String text3,
            int value1, int value2, Object docOverlays, Object reserved, Object statusObject);

    /**
     * Stores a defined document. Delivers only the status. Returns 2014 (status object
     * untouched) when a content buffer cannot be allocated.
     *
     * @param docBuffer the document buffer (see the class description), only read: native
     *     argument 2
     * @param reserved1 not read: native argument 3 is null
     * @param number1 passed as a 16-bit value: native argument 4
     * @param number2 passed as a 16-bit value: native argument 5
     * @param text1 sent as is: native argument 6
     * @param text2 sent as is: native argument 7
     * @param text3 sent as is: native argument 8
     * @param reserved2 not read: native argument 9 is null
     * @param statusObject the status: native argument 10
     * @return the native result, or the bridge's own code
     */
    public native int ZamStoreDefinedDoc(Object docBuffer, Object reserved1, short number1,
            short number2, String text1, String text2, String text3, Object reserved2,
            Object statusObject);

    /**
     * Stores a document. Returns 2014 (status object untouched) when a content buffer cannot be
     * allocated.
     *
     * @param docBuffer the document buffer (see the class description), only read: native
     *     argument 2
     * @param number passed as a 16-bit value: native argument 3
     * @param storeOpts a {@code STOREOPTS} built from the fields of {@link STOREOPTS} ({@code
     *     szCollName}: W 45, {@code szMgmtCl}, {@code szStgClass}: W 9, {@code szStoreSite}: W 5,
     *     all refused; {@code RetPer}: W 11, cut): native argument 4
     * @param text sent as is: native argument 5
     * @param docId not read; the 31-byte output area, zeroed before the call, is native argument
     *     6. On result 0 the new document ID goes into element 0, also when the status object
     *     cannot take the status (the store is committed: the ID is delivered, then the JVM's
     *     error reaches the caller); on failure the array is untouched
     * @param reserved not read: native argument 7 is null
     * @param statusObject the status: native argument 8
     * @return the native result, or the bridge's own code
     */
    public native int ZamStoreDocument(Object docBuffer, short number, Object storeOpts,
            String text, String[] docId, Object reserved, Object statusObject);

    /**
     * Locks a document's annotation. Delivers only the status.
     *
     * @param number passed as a 16-bit value: native argument 2
     * @param text1 sent as is: native argument 3
     * @param text2 sent as is: native argument 4
     * @param text3 sent as is: native argument 5
     * @param text4 sent as is: native argument 6
     * @param value passed unchanged: native argument 7
     * @param key its first 128 bytes (zeros beyond a shorter or null array) become the key
     *     block, native argument 8; only read
     * @param docBuffer the document buffer (see the class description), only read: native
     *     argument 9
     * @param reserved not read: native argument 10 is null
     * @param statusObject the status: native argument 11
     * @return the native result, or the bridge's own code
     */
    public native int ZamLockDocAnnotation(short number, String text1, String text2, String text3,
            String text4, int value, byte[] key, Object docBuffer, Object reserved,
            Object statusObject);

    /**
     * Updates a document's annotation. Delivers only the status.
     *
     * @param flag passed as an unsigned 8-bit value: native argument 2
     * @param value passed unchanged: native argument 3
     * @param number passed as a 16-bit value: native argument 4
     * @param text1 sent as is: native argument 5
     * @param text2 sent as is: native argument 6
     * @param text3 sent as is: native argument 7
     * @param text4 sent as is: native argument 8
     * @param key its first 128 bytes (zeros beyond a shorter or null array) become the key
     *     block, native argument 9; only read
     * @param docBuffer the document buffer (see the class description), only read: native
     *     argument 10; when null, native argument 10 is null and argument 11 an empty {@code
     *     DOCOVERLAYS}
     * @param reserved1 not read: native argument 11 is null, or the empty {@code DOCOVERLAYS}
     *     when {@code docBuffer} is null
     * @param text5 sent as is: native argument 12
     * @param reserved2 not read: native argument 13 is null
     * @param statusObject the status: native argument 14
     * @return the native result, or the bridge's own code
     */
    public native int ZamUpdateDocAnnotation(byte flag, int value, short number, String text1,
            String text2, String text3, String text4, byte[] key, Object docBuffer,
            Object reserved1, String text5, Object reserved2, Object statusObject);

    /**
     * Sets, asks or releases an item lock.
     *
     * @param text sent as is: native argument 2
     * @param action passed unchanged: native argument 3
     * @param key its first 128 bytes (zeros beyond a shorter or null array) become the key
     *     block, native argument 4. For action 172 the archive's key block goes back into the
     *     array's first 128 bytes (as far as the array reaches), whatever the result, also when
     *     the status object cannot take the status (the key block is delivered, then the JVM's
     *     error reaches the caller); for every other action, and a refused call, the array is
     *     untouched
     * @param reserved not read: native argument 5 is null
     * @param statusObject the status: native argument 6
     * @return the native result, or the bridge's own code
     */
    public native int ZamUpdateItemLock(String text, int action, byte[] key, Object reserved,
            Object statusObject);

    /**
     * Writes a line of the caller's into the API's log. A character the platform's charset
     * cannot hold is logged as the charset's replacement; nothing is refused.
     *
     * @param value passed unchanged: native argument 1
     * @param name the name of the line, sent as is: native argument 2
     * @param message the message of the line, sent as is: native argument 3
     * @return the log function's result
     */
    public native int StoreLog(int value, String name, String message);

    /**
     * Writes a line with the codes of a status object into the API's log. A character the
     * platform's charset cannot hold is logged as the charset's replacement; nothing is refused.
     *
     * @param statusObject only read: a {@code STATUSINFO} built from its {@code ulClientRC},
     *     {@code ulClientReas1}, {@code ulClientReas2} and its host codes {@code HostRC}, {@code
     *     HostReas1}, {@code HostReas2} (W 3, 5, 8, cut), native argument 1; null: an empty
     *     record
     * @param name the name of the line, sent as is: native argument 2
     * @param message the message of the line, sent as is: native argument 3
     * @return the log function's result
     */
    public native int WriteLog(Object statusObject, String name, String message);
}
