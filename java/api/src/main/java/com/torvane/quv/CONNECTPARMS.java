package com.torvane.quv;

/** The two servers a session talks to: protocol, port and IP address of each. */
public class CONNECTPARMS {
    public int ZamProtocol;
    public int ObriProtocol;
    public short usZamIpPort;
    public short usObriIpPort;
    public String szZamIP;
    public String szObriIP;

    public CONNECTPARMS() {
    }
}
