package com.torvane.quv;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.util.stream.Collectors;

/**
 * Run by {@link TextCharsetTest} in a JVM of its own, under a locale and properties of the
 * test's choosing: one text outside ASCII sent, bytes outside ASCII received, printed as the
 * bytes the archive got and the characters Java got, so that the test sees which charset was
 * used each way.
 */
public final class CharsetRun {
    private CharsetRun() {
    }

    static String hex(byte[] bytes) {
        StringBuilder out = new StringBuilder();
        for (byte b : bytes) {
            out.append(out.length() == 0 ? "" : " ").append(String.format("%02x", b & 0xFF));
        }
        return out.toString();
    }

    static String chars(String s) {
        return s.chars().mapToObj(Integer::toHexString).collect(Collectors.joining(" "));
    }

    public static void main(String[] args) {
        quvjapi api = new quvjapi();
        StandIn.reset();
        int result = api.ZamGetDefinedDocName("Grüße", new String[1], null, new STATUSINFO());
        Call[] sent = StandIn.calls("ZamGetDefinedDocName");
        System.out.println("text " + result + " " + (sent.length == 0 ? "-" : hex(sent[0].memory(2))));

        // "ü" in UTF-8, then 0xFC alone: "ü" in Latin-1, no character at all in UTF-8 or ASCII.
        byte[] bytes = {(byte) 0xC3, (byte) 0xBC, (byte) 0xFC};
        StandIn.enqueue("ZamGetDefinedDocName", Outcome.result(0)
                .status(Rec.status().bytes(56, new byte[] {(byte) 0xFC, 'x'}).b)
                .patch(Patch.at(3, 0, bytes)));
        String[] name = new String[1];
        STATUSINFO status = new STATUSINFO();
        api.ZamGetDefinedDocName("doc", name, null, status);
        System.out.println("name " + chars(name[0]) + " host " + chars(status.HostRC));
        System.out.println("clean " + StandIn.liveHeapBlocks() + " " + StandIn.liveApiBlocks()
                + " " + StandIn.badReleases() + " " + StandIn.pendingOutcomes());
    }
}
