package example.client;

import com.torvane.quv.STATUSINFO;

/** A call the archive, or the bridge, refused: its result and the status it left. */
public final class ArchiveException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The call's result: the archive's code, or one of the bridge's own (4004, 2014, 4005, 4006). */
    public final int result;
    /** The host codes, "" when the bridge refused the call before the archive saw it. */
    public final String host;

    ArchiveException(String what, int result, STATUSINFO status) {
        super(what + " failed: " + result + " " + host(status));
        this.result = result;
        this.host = host(status);
    }

    private static String host(STATUSINFO status) {
        return status.HostRC == null ? "" : status.HostRC + "/" + status.HostReas1 + "/" + status.HostReas2;
    }
}
