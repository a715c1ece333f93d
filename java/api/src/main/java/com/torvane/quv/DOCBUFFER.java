package com.torvane.quv;

/** A document's content with its annotation; LocOpts says where the content lies (0: buffers of the archive, 1: the arrays here, 2: the named files). */
public class DOCBUFFER {
    /** The annotation's names, lengths and buffers; a retrieval puts a new object here. */
    public ANNOTATIONS Annotations;
    /** Location option: 0, 1 or 2 (see the class description). */
    public int LocOpts;
    /** Length of the content in bytes; under option 1 how much of {@code pBuffer} is used. */
    public int ulBuflen;
    /** File of the content under location option 2 (at most 255 bytes, refused when longer). */
    public String szFileName;
    /** Bytes of the content: sent and filled under option 1, a new array under option 0. */
    public byte[] pBuffer;

    /** An object with every field zero or null. */
    public DOCBUFFER() {
    }
}
