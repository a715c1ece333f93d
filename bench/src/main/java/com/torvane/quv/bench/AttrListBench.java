package com.torvane.quv.bench;

import com.torvane.quv.ATTRVALUE;
import com.torvane.quv.FOLDERKEY;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.StandIn;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.Charset;
import java.util.Arrays;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Warmup;

/**
 * A folder's attributes redefined: the folder key, a list of n attributes and a text go in, only
 * the status comes back. Each value has 40 to 60 characters, all ASCII, or ("non-ascii") of the
 * same lengths with umlauts, Greek and CJK letters among them, which the platform charset must
 * hold (bench.sh runs the JVMs under a UTF-8 locale). The inputs are made once per check and
 * trial: the call only reads them, and encodes every text anew each time all the same.
 */
@Warmup(iterations = 3, time = 2)
@Measurement(iterations = 5, time = 2)
public class AttrListBench extends Case {
    static final String FUNCTION = "ZamRedefineFolderAttrs";
    static final int ATTRVALUE = 264;
    static final String ASCII_FILL = "Gruesse, Omega, Tokyo, ";
    static final String NON_ASCII_FILL = "Grüße, Ωmega, 東京, ";

    @Param({"1000", "32767"})
    public int entries;

    @Param({"ascii", "non-ascii"})
    public String values;

    FOLDERKEY key;
    ATTRVALUE[] attrs;
    String text;
    STATUSINFO status;

    boolean ascii() {
        return values.equals("ascii");
    }

    /** Entry i's value: "i: " and the fill, cut to 40 + i % 21 characters. */
    static String value(int i, boolean ascii) {
        String fill = ascii ? ASCII_FILL : NON_ASCII_FILL;
        int length = 40 + i % 21;
        StringBuilder v = new StringBuilder(length + fill.length()).append(i).append(": ");
        while (v.length() < length) {
            v.append(fill);
        }
        v.setLength(length);
        return v.toString();
    }

    /** The charset the bridge encodes with: the platform's, which the JVM's default must match. */
    static Charset platform() {
        return Charset.forName(System.getProperty("native.encoding",
                Charset.defaultCharset().name()));
    }

    @Override
    protected void script(boolean full) {
        StandIn.enqueue(FUNCTION, Outcome.result(0));
    }

    @Override
    protected void fresh() {
        if (!ascii()) {
            // Else the values would go in as '?' (getBytes) or be refused: another path timed.
            Charset platform = platform();
            if (!platform.equals(Charset.defaultCharset())
                    || !platform.newEncoder().canEncode(NON_ASCII_FILL)) {
                throw new IllegalStateException("the platform charset " + platform + " (the "
                        + "JVM's default " + Charset.defaultCharset() + ") cannot hold \""
                        + NON_ASCII_FILL + "\": run under a UTF-8 locale, as bench.sh does");
            }
        }
        key = new FOLDERKEY();
        key.FolderID = "F-00000042";
        key.FolderToken = "TOK0000000000000042";
        attrs = new ATTRVALUE[entries];
        for (int i = 0; i < entries; i++) {
            attrs[i] = new ATTRVALUE();
            attrs[i].AttrID = 1000 + i;
            attrs[i].szAttrValue = value(i, ascii());
        }
        text = ascii() ? "changed on 2026-12-18" : "geändert am 18.12.2026";
    }

    @Override
    protected int call(Way way) {
        status = new STATUSINFO();
        return switch (way) {
            case BRIDGE -> api.ZamRedefineFolderAttrs(key, (short) entries, attrs, text, null,
                    status);
            case FLOOR -> floor.ZamRedefineFolderAttrs(key, (short) entries, attrs, text, null,
                    status);
            case JNA -> jna.ZamRedefineFolderAttrs(key, (short) entries, attrs, text, null,
                    status);
        };
    }

    @Override
    protected Object[] written() {
        return new Object[] {status};
    }

    @Override
    protected String sentTo() {
        return FUNCTION;
    }

    /** Throws unless the archive got the count, every entry's ID and bytes, and the text. */
    @Override
    protected void verify() {
        Call[] calls = StandIn.calls(FUNCTION);
        if (calls.length != 1 || calls[0].value(3) != entries) {
            throw new IllegalStateException(FUNCTION + ": not called once with " + entries
                    + " entries");
        }
        Charset charset = platform();
        ByteBuffer list = ByteBuffer.wrap(calls[0].memory(4)).order(ByteOrder.LITTLE_ENDIAN);
        if (list.capacity() != entries * ATTRVALUE) {
            throw new IllegalStateException(FUNCTION + ": a list of " + list.capacity() + " bytes");
        }
        for (int i = 0; i < entries; i++) {
            byte[] expected = Arrays.copyOf(attrs[i].szAttrValue.getBytes(charset), 257);
            byte[] got = Arrays.copyOfRange(list.array(), i * ATTRVALUE + 4, i * ATTRVALUE + 261);
            if (list.getInt(i * ATTRVALUE) != attrs[i].AttrID || !Arrays.equals(got, expected)) {
                throw new IllegalStateException(FUNCTION + ": entry " + i + " arrived otherwise");
            }
        }
        if (!Arrays.equals(calls[0].memory(5), text.getBytes(charset))) {
            throw new IllegalStateException(FUNCTION + ": the text arrived otherwise");
        }
    }
}
