package example.client;

import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.quvjapi;
import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import com.torvane.quv.standin.StandInExtension;
import java.io.File;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;

/**
 * The client against the stand-in: scripted outcomes, and its small archive. The kit's extension
 * resets the stand-in before each test, fails a call that nothing was scripted for, and after
 * each test shows that nothing was left: no heap block, no lent block, no unused outcome.
 */
@ExtendWith(StandInExtension.class)
class CustomerFilesTest {
    /** A STATUSINFO as the archive leaves it: a client code and three host codes. */
    static byte[] status(int code, String rc, String reas1, String reas2) {
        byte[] record = new byte[72];
        record[4] = (byte) code;
        System.arraycopy(rc.getBytes(UTF_8), 0, record, 56, rc.length());
        System.arraycopy(reas1.getBytes(UTF_8), 0, record, 59, reas1.length());
        System.arraycopy(reas2.getBytes(UTF_8), 0, record, 64, reas2.length());
        return record;
    }

    @Test
    void theBridgeCameOutOfTheJarsNotFromALibraryPath() {
        new quvjapi();
        String folder = System.getProperty("com.torvane.quv.natives");
        assertTrue(quvjapi.bridgeLocation().startsWith(folder), quvjapi.bridgeLocation());
        for (String dir : System.getProperty("java.library.path").split(File.pathSeparator)) {
            assertFalse(new File(dir, "libquvwjapi.so").exists(), dir);
        }
    }

    @Test
    void aRefusedConnectCarriesTheArchiveCodes() {
        StandIn.enqueue("ZamSessionConnect", Outcome.result(8).status(status(8, "08", "SESS", "DENIED")));

        ArchiveException refused = assertThrows(ArchiveException.class,
                () -> new CustomerFiles("clerk", "secret", "10.0.0.1", 7001));

        assertEquals(8, refused.result);
        assertEquals("08/SESS/DENIED", refused.host);
        Call connect = StandIn.calls("ZamSessionConnect")[0];
        assertArrayEquals("clerk".getBytes(UTF_8), connect.memory(1));
    }

    @Test
    void aDocumentTheArchiveLendsIsCopiedAndHandedBack() {
        StandIn.enqueue("ZamSessionConnect", Outcome.result(0));
        StandIn.enqueue("ZamSessionDisconnect", Outcome.result(0));
        byte[] length = {5, 0, 0, 0};
        // ZamGetDocument's DOCBUFFER is its 10th argument: ulBuflen at 264, pBuffer at 268.
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.at(10, 264, length))
                .patch(Patch.block(10, 268, "hello".getBytes(UTF_8))));

        byte[] content;
        try (CustomerFiles files = new CustomerFiles("clerk", "secret", "10.0.0.1", 7001)) {
            content = files.content("QD00000001");
        }

        assertArrayEquals("hello".getBytes(UTF_8), content);
        assertEquals(1, StandIn.handedBack().length, "the lent buffer went back");
    }

    @Test
    void theSampleArchiveHasCustomerFilesInTheNorth(@TempDir Path dir) {
        assertTrue(StandIn.openArchive(dir.resolve("sample.db").toString()));
        try (CustomerFiles files = new CustomerFiles("clerk", "secret", "127.0.0.1", 7001)) {
            List<String> folders = files.folders("NORTH");
            assertFalse(folders.isEmpty(), "folders of the region");
            List<String> documents = files.documents(folders.get(0));
            assertFalse(documents.isEmpty(), "documents of " + folders.get(0));
            assertTrue(files.content(documents.get(0)).length > 0, "content of " + documents.get(0));
        } finally {
            StandIn.closeArchive();
        }
    }
}
