package com.torvane.quv.bench;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;

/** Record bytes for the stand-in to hand out: little-endian, at the offsets of the API's records. */
final class Records {
    static final int FOLDERINFO = 640;
    static final int DOCUMENTINFO = 964;
    static final int STATUSINFO = 72;

    private Records() {
    }

    static ByteBuffer le(int size) {
        return ByteBuffer.allocate(size).order(ByteOrder.LITTLE_ENDIAN);
    }

    static void text(ByteBuffer b, int offset, String text) {
        byte[] bytes = text.getBytes(StandardCharsets.US_ASCII);
        b.put(offset, bytes, 0, bytes.length);
    }

    static byte[] u32(int value) {
        return le(4).putInt(0, value).array();
    }

    /** A folder list as a search returns it: every text field set, of everyday lengths. */
    static byte[] folderList(int n) {
        ByteBuffer b = le(n * FOLDERINFO);
        for (int i = 0; i < n; i++) {
            int at = i * FOLDERINFO;
            text(b, at + 8, String.format("F-%08d", i));
            text(b, at + 49, String.format("TOK%016d", i));
            b.putShort(at + 76, (short) 1208);
            text(b, at + 78, "2026-12-18");
            b.putInt(at + 92, i % 2);
            text(b, at + 96, "Account folder of customer " + i);
            b.putShort(at + 350, (short) (i % 7));
            text(b, at + 352, "S" + i % 10);
            text(b, at + 355, "branch " + i % 100 + ", region north");
            text(b, at + 609, "2026-12-18-10.15.30.123456");
        }
        return b.array();
    }

    /** A document list as a search returns it: every text field set, of everyday lengths. */
    static byte[] documentList(int n) {
        ByteBuffer b = le(n * DOCUMENTINFO);
        for (int i = 0; i < n; i++) {
            int at = i * DOCUMENTINFO;
            text(b, at + 8, String.format("D-%012d", i));
            b.putShort(at + 40, (short) (1 + i % 3));
            text(b, at + 42, "Statement " + i + ".pdf");
            text(b, at + 296, "STATEMENTS");
            b.putShort(at + 342, (short) 4);
            text(b, at + 344, "2026-12-01");
            text(b, at + 355, "OK");
            b.putShort(at + 358, (short) 1208);
            b.putInt(at + 360, 1);
            b.putInt(at + 364, i % 2);
            text(b, at + 368, "2026-12-02");
            b.putShort(at + 380, (short) (1 + i % 20));
            text(b, at + 382, "2026-12-03");
            text(b, at + 393, "Monthly statement, account " + i);
            b.putShort(at + 648, (short) 1);
            b.putShort(at + 650, (short) 2);
            b.putShort(at + 652, (short) 3);
            text(b, at + 654, "FORM-" + i % 1000);
            text(b, at + 671, "mailed " + i % 28);
            text(b, at + 925, "SITE");
            text(b, at + 930, "C1");
            text(b, at + 933, "2026-12-18-10.15.30.123456");
        }
        return b.array();
    }

    /** A status record with `handle` in pRetVals1, as a connect returns it. */
    static byte[] connectStatus(int handle) {
        return le(STATUSINFO).putInt(0, STATUSINFO).putInt(20, handle).array();
    }

    /** Content that is not all zeros, so that a copy that is skipped shows. */
    static byte[] content(int size, int seed) {
        byte[] b = new byte[size];
        for (int i = 0; i < size; i++) {
            b[i] = (byte) (i * 31 + seed);
        }
        return b;
    }
}
