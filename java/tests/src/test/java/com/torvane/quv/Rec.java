package com.torvane.quv;

import static java.nio.charset.StandardCharsets.UTF_8;

import java.util.Arrays;

/** Little-endian record bytes, written and read at offsets given by the test itself. */
final class Rec {
    final byte[] b;

    Rec(int size) {
        b = new byte[size];
    }

    private Rec(byte[] bytes) {
        b = bytes;
    }

    static Rec of(byte[] bytes) {
        return new Rec(bytes);
    }

    /** A STATUSINFO as the stand-in writes it over the caller's record. */
    static Rec status() {
        return new Rec(72).u32(0, 72);
    }

    Rec u8(int offset, int value) {
        b[offset] = (byte) value;
        return this;
    }

    Rec u16(int offset, int value) {
        b[offset] = (byte) value;
        b[offset + 1] = (byte) (value >>> 8);
        return this;
    }

    Rec u32(int offset, long value) {
        for (int i = 0; i < 4; i++) {
            b[offset + i] = (byte) (value >>> (8 * i));
        }
        return this;
    }

    /** The text's UTF-8 bytes at offset, without a zero byte. */
    Rec text(int offset, String text) {
        return bytes(offset, text.getBytes(UTF_8));
    }

    Rec bytes(int offset, byte[] bytes) {
        System.arraycopy(bytes, 0, b, offset, bytes.length);
        return this;
    }

    int u8(int offset) {
        return b[offset] & 0xFF;
    }

    int u16(int offset) {
        return (b[offset] & 0xFF) | (b[offset + 1] & 0xFF) << 8;
    }

    long u32(int offset) {
        long v = 0;
        for (int i = 3; i >= 0; i--) {
            v = v << 8 | (b[offset + i] & 0xFF);
        }
        return v;
    }

    /** The field's bytes up to its first zero byte or its end, as UTF-8. */
    String text(int offset, int width) {
        int n = 0;
        while (n < width && b[offset + n] != 0) {
            n++;
        }
        return new String(b, offset, n, UTF_8);
    }

    byte[] slice(int offset, int length) {
        return Arrays.copyOfRange(b, offset, offset + length);
    }

    boolean isZero(int offset, int length) {
        for (int i = offset; i < offset + length; i++) {
            if (b[i] != 0) {
                return false;
            }
        }
        return true;
    }

    static byte[] utf8(String s) {
        return s.getBytes(UTF_8);
    }

    static String repeat(char c, int n) {
        return String.valueOf(c).repeat(n);
    }
}
