package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.torvane.quv.standin.StandIn;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;

/**
 * A second JVM on the same archive: the tests start it, read what it prints, one line per step,
 * and kill it. Its main is the child's side.
 */
final class ArchiveChild implements AutoCloseable {
    static final byte[] CONTENT = "stored by a process that was then killed".getBytes(StandardCharsets.UTF_8);
    static final String USER = "child-user-31";
    static final String PASSWORD = "child-secret-42";

    private final Process process;
    private final BufferedReader out;

    private ArchiveChild(Process process) {
        this.process = process;
        this.out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
    }

    /** Opens the archive through the control class, stores, locks, and waits to be killed. */
    static ArchiveChild start(Path archive, String mode) throws IOException {
        return new ArchiveChild(command(mode, archive.toString()).start());
    }

    /** Opens the archive through the control class, stores, and ends as {@link #main} says. */
    static ArchiveChild storeAndEnd(Path archive, String ending) throws IOException {
        return new ArchiveChild(command("store", ending, archive.toString()).start());
    }

    /**
     * An unchanged program: the archive and the log come from the environment alone. Without
     * {@code args} it connects and disconnects; with {@code "store", ending} see {@link #main}.
     */
    static ArchiveChild startWithEnvironment(Path archive, Path log, String... args) throws IOException {
        ProcessBuilder builder = command(args.length == 0 ? new String[] {"connect"} : args);
        builder.environment().put("QUVWAPI_ARCHIVE", archive.toString());
        builder.environment().put("QUVWAPI_LOG", log.toString());
        return new ArchiveChild(builder.start());
    }

    private static ProcessBuilder command(String... args) {
        ProcessBuilder builder = ChildJvm.command(List.of(), ArchiveChild.class, args);
        builder.environment().remove("QUVWAPI_ARCHIVE");
        builder.environment().remove("QUVWAPI_LOG");
        // Its checked-JNI findings land where the test command looks for them.
        builder.redirectError(ProcessBuilder.Redirect.INHERIT);
        return builder;
    }

    /** The next line the child printed; null once it has ended. */
    String line() throws IOException {
        return out.readLine();
    }

    ProcessHandle handle() {
        return process.toHandle();
    }

    /** SIGKILL: nothing of the child's runs after it. */
    void kill() throws InterruptedException {
        process.destroyForcibly();
        process.waitFor();
    }

    void waitForExit() throws InterruptedException {
        assertEquals(0, process.waitFor(), "the child's exit code");
    }

    @Override
    public void close() {
        process.destroyForcibly();
        try {
            process.waitFor();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();  // the child is killed all the same
        }
    }

    public static void main(String[] args) throws IOException {
        quvjapi api = new quvjapi();
        STATUSINFO status = new STATUSINFO();
        if (args[0].equals("connect")) {
            int result = api.ZamSessionConnect(USER, PASSWORD, null, null, null, null, null, null,
                    null, status);
            System.out.println(result + " " + status.HostRC + "/" + status.HostReas1 + "/" + status.HostReas2);
            if (result == 0) {
                api.ZamSessionDisconnect(null, status);
            }
            return;
        }
        if (args[0].equals("store")) {
            storeAndEnd(api, args[1], args.length > 2 ? args[2] : null);
            return;
        }
        if (args[0].equals("crash")) {
            storeCrashAndReconnect(api);
            return;
        }
        StandIn.openArchive(args[1]);
        api.ZamSessionConnect(USER, PASSWORD, null, null, null, null, null, null, null, status);
        String[] id = new String[1];
        api.ZamStoreDocument(ArchiveClient.sending(CONTENT, null, null), (short) 1, null, "F-3001",
                id, null, status);
        System.out.println(status.ulClientRC == 0 ? id[0] : "store failed: " + status.ulClientRC);
        api.ZamLockDocAnnotation((short) 0, id[0], null, null, null, 0, null, null, null, status);
        System.out.println(status.ulClientRC == 0 ? "locked" : "lock failed: " + status.ulClientRC);
        System.out.flush();
        System.in.read();  // until killed
    }

    /** Connects, stores a document into F-3001 and prints its ID (or the code of a failure). */
    private static String[] connectAndStore(quvjapi api, STATUSINFO status) {
        api.ZamSessionConnect(USER, PASSWORD, null, null, null, null, null, null, null, status);
        String[] id = new String[1];
        api.ZamStoreDocument(ArchiveClient.sending(CONTENT, null, null), (short) 1, null, "F-3001",
                id, null, status);
        System.out.println(status.ulClientRC == 0 ? id[0] : "store failed: " + status.ulClientRC);
        return id;
    }

    /**
     * In a 64-bit JVM, on QUVWAPI_ARCHIVE's archive: stores and prints the ID, stores again while
     * the surrogate ends in that store and prints its code and reasons, then reconnects, as a
     * program would after a 4010, and prints whether the first store is found.
     */
    private static void storeCrashAndReconnect(quvjapi api) {
        STATUSINFO status = new STATUSINFO();
        String[] id = connectAndStore(api, status);
        StandIn.crashAt("ZamStoreDocument", 1, StandIn.Crash.KILL);
        int result = api.ZamStoreDocument(ArchiveClient.sending(CONTENT, null, null), (short) 1,
                null, "F-3001", new String[1], null, status);
        System.out.println(result + " " + status.ulClientReas1 + " " + status.ulClientReas2);
        api.ZamSessionConnect(USER, PASSWORD, null, null, null, null, null, null, null, status);
        DOCUMENTINFO[] docs = new DOCUMENTINFO[100];
        for (int i = 0; i < docs.length; i++) {
            docs[i] = new DOCUMENTINFO();
        }
        api.ZamFindDocumentsAll(ArchiveClient.folder("F-3001"), null, null, 0, (short) 0, null,
                status, docs);
        boolean found = false;
        for (int i = 0; i < (status.usCount1 & 0xFFFF) && i < docs.length; i++) {
            found |= docs[i].docid.equals(id[0]);
        }
        System.out.println(found ? "found " + id[0] : "not found after reconnecting");
        api.ZamSessionDisconnect(null, status);
    }

    /**
     * Stores into the archive at {@code path} (null: QUVWAPI_ARCHIVE's), prints the ID, and ends
     * as {@code ending} says: "disconnect" and wait to be killed, "return" from main, or "exit"
     * through System.exit; the last two with the session still open.
     */
    private static void storeAndEnd(quvjapi api, String ending, String path) throws IOException {
        if (path != null) {
            StandIn.openArchive(path);
        }
        STATUSINFO status = new STATUSINFO();
        String[] id = connectAndStore(api, status);
        System.out.flush();
        switch (ending) {
            case "disconnect":
                api.ZamSessionDisconnect(null, status);
                System.out.println("disconnected " + status.ulClientRC);
                System.out.flush();
                System.in.read();  // until killed
                break;
            case "exit":
                System.exit(0);
                break;
            default:
                break;
        }
    }
}
