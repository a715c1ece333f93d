package com.torvane.quv;

/** A document with its overlays and annotation, as one retrieval returns them. */
public class DOCOVERLAYS {
    public int ulDoclength;
    public byte[] pDocument;
    public ANNOTATIONS Annotations;
    public int ulNumOverlays;
    public OVERLAYSTRG[] aOverlays;

    public DOCOVERLAYS() {
    }
}
