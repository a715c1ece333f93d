package com.torvane.quv.bench;

/**
 * The benchmarks' lower bound: the seven benchmarked calls of {@link com.torvane.quv.quvjapi} done
 * with the least JNI each needs (libquvbenchfloor, built from {@code bench/floor}), against the
 * same native API library. Each method takes exactly the arguments of the bridge's method of the
 * same name and, for the inputs the benchmarks pass, leaves the Java objects as the bridge does.
 * Never part of the product.
 */
public final class Floor {
    static {
        System.loadLibrary("quvbenchfloor");
    }

    /** Native session handle, as in the bridge's class: read by each call, set by the connect. */
    public int hFSession;

    public Floor() {
    }

    public native int ZamFreeResource(int address, Object status);

    public native int ZamFindFolders(int value, Object criterion, String text1, String text2,
            String text3, String text4, short number, Object reserved, Object status,
            Object[] folders);

    public native int ZamFindDocumentsAll(Object folderKey, String text1, String text2, int value,
            short number, Object reserved, Object status, Object[] documents);

    public native int ZamGetDocument(String text1, short number, String text2, String text3,
            int value1, int value2, int value3, int value4, Object docBuffer, Object reserved,
            Object status);

    public native int ZamGetDocAndOverlays(String text1, short number, String text2, String text3,
            int value1, int value2, Object docOverlays, Object reserved, Object status);

    public native int ZamRedefineFolderAttrs(Object folderKey, short count, Object[] attrs,
            String text, Object reserved, Object status);

    public native int ZamSessionConnect(String s1, String s2, String s3, String s4, String s5,
            String s6, String s7, String s8, Object connectParms, Object status);

    /**
     * One native memcpy of {@code bytes} bytes between two buffers of the library's own, made and
     * written once and grown when a larger size comes (never shrunk); a size of 0 or less copies
     * nothing. Not safe for use from several threads at once.
     */
    public static native void copy(int bytes);

    /** Bytes of the C allocator in use: uordblks + hblkhd of glibc's mallinfo2(). */
    public static native long nativeHeapInUse();
}
