package com.torvane.quv;

/** A document's content with its annotation; LocOpts says where the content lies (0: buffers of the archive, 1: the arrays here, 2: the named files). */
public class DOCBUFFER {
    public ANNOTATIONS Annotations;
    public int LocOpts;
    public int ulBuflen;
    public String szFileName;
    public byte[] pBuffer;

    public DOCBUFFER() {
    }
}
