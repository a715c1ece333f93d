package com.torvane.quv;

/** The two servers a session talks to: protocol, port and IP address of each. */
public class CONNECTPARMS {
    /** Protocol code of the {@code Zam} server. */
    public int ZamProtocol;
    /** Protocol code of the {@code Obri} server. */
    public int ObriProtocol;
    /** Port of the {@code Zam} server, an unsigned 16-bit value as its bit pattern. */
    public short usZamIpPort;
    /** Port of the {@code Obri} server, an unsigned 16-bit value as its bit pattern. */
    public short usObriIpPort;
    /** IP address of the {@code Zam} server as text (at most 17 bytes, refused when longer). */
    public String szZamIP;
    /** IP address of the {@code Obri} server as text (at most 17 bytes, refused when longer). */
    public String szObriIP;

    /** An object with every field zero or null. */
    public CONNECTPARMS() {
    }
}
