package com.torvane.quv;

/** A document with its overlays and annotation, as one retrieval returns them. */
public class DOCOVERLAYS {
    /** Length of the document in bytes. */
    public int ulDoclength;
    /** Bytes of the document. */
    public byte[] pDocument;
    /** The annotation, a new object on each retrieval. */
    public ANNOTATIONS Annotations;
    /** Number of overlays (at most 100). */
    public int ulNumOverlays;
    /** The overlays, a new array of {@code ulNumOverlays} objects when there are any. */
    public OVERLAYSTRG[] aOverlays;

    /** An object with every field zero or null. */
    public DOCOVERLAYS() {
    }
}
