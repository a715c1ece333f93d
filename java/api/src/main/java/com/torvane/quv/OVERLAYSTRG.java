package com.torvane.quv;

/** One overlay: its bytes and the host codes returned for it. */
public class OVERLAYSTRG {
    /** Length of the overlay in bytes. */
    public int ulOverLen;
    /** Bytes of the overlay; empty when none could be delivered. */
    public byte[] pOverBuf;
    /** Host return code of the overlay. */
    public String HostRC;
    /** Host reason 1 of the overlay. */
    public String HostReas1;
    /** Host reason 2 of the overlay. */
    public String HostReas2;

    /** An object with every field zero or null. */
    public OVERLAYSTRG() {
    }
}
