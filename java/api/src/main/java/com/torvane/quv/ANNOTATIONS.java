package com.torvane.quv;

/** A document's annotation: its index part and its object part, each with a name, a length, a buffer and the codes the archive returned for it. */
public class ANNOTATIONS {
    public int ulIdxLength;
    public int ulObjLength;
    public String szIdxName;
    public String szObjName;
    public byte[] pIdxBuffer;
    public byte[] pObjBuffer;
    public int ulIdxRC;
    public String IdxHostRC;
    public String IdxHostReas1;
    public String IdxHostReas2;
    public int ulObjRC;
    public String ObjHostRC;
    public String ObjHostReas1;
    public String ObjHostReas2;

    public ANNOTATIONS() {
    }
}
