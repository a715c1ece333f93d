package com.torvane.quv;

/** A document's annotation: its index part and its object part, each with a name, a length, a buffer and the codes the archive returned for it. */
public class ANNOTATIONS {
    /** Length of the index part in bytes; under option 1 how much of {@code pIdxBuffer} is used. */
    public int ulIdxLength;
    /** Length of the object part in bytes; under option 1 how much of {@code pObjBuffer} is used. */
    public int ulObjLength;
    /** File of the index part under location option 2 (at most 255 bytes, refused when longer). */
    public String szIdxName;
    /** File of the object part under location option 2 (at most 255 bytes, refused when longer). */
    public String szObjName;
    /** Bytes of the index part: sent and filled under option 1, a new array under option 0. */
    public byte[] pIdxBuffer;
    /** Bytes of the object part: sent and filled under option 1, a new array under option 0. */
    public byte[] pObjBuffer;
    /** Return code the archive gave for the index part. */
    public int ulIdxRC;
    /** Host return code of the index part. */
    public String IdxHostRC;
    /** Host reason 1 of the index part. */
    public String IdxHostReas1;
    /** Host reason 2 of the index part. */
    public String IdxHostReas2;
    /** Return code the archive gave for the object part. */
    public int ulObjRC;
    /** Host return code of the object part. */
    public String ObjHostRC;
    /** Host reason 1 of the object part. */
    public String ObjHostReas1;
    /** Host reason 2 of the object part. */
    public String ObjHostReas2;

    /** An object with every field zero or null. */
    public ANNOTATIONS() {
    }
}
