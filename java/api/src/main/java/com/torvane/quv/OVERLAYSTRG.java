package com.torvane.quv;

/** One overlay: its bytes and the host codes returned for it. */
public class OVERLAYSTRG {
    public int ulOverLen;
    public byte[] pOverBuf;
    public String HostRC;
    public String HostReas1;
    public String HostReas2;

    public OVERLAYSTRG() {
    }
}
