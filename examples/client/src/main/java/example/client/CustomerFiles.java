package example.client;

import com.torvane.quv.CONNECTPARMS;
import com.torvane.quv.DOCBUFFER;
import com.torvane.quv.DOCUMENTINFO;
import com.torvane.quv.FOLDERINFO;
import com.torvane.quv.FOLDERKEY;
import com.torvane.quv.INDEXVALUE;
import com.torvane.quv.STATUSINFO;
import com.torvane.quv.quvjapi;
import java.util.ArrayList;
import java.util.List;

/**
 * The customer files of a region, as an application reads them: a session, the folders of a
 * region, their documents, a document's content. Every failure is an {@link ArchiveException}
 * with the archive's codes.
 */
public final class CustomerFiles implements AutoCloseable {
    private final quvjapi api = new quvjapi();

    /** Opens a session for the user on the server at {@code address}, port {@code port}. */
    public CustomerFiles(String user, String password, String address, int port) {
        CONNECTPARMS server = new CONNECTPARMS();
        server.szZamIP = address;
        server.usZamIpPort = (short) port;
        STATUSINFO status = new STATUSINFO();
        check("connect", api.ZamSessionConnect(user, password, null, null, null, null, null, null,
                server, status), status);
    }

    /** The IDs of the folders whose index REGN holds {@code region}. */
    public List<String> folders(String region) {
        INDEXVALUE criterion = new INDEXVALUE();
        criterion.IndexID = "REGN";
        criterion.szIndexValue = region;
        FOLDERINFO[] found = new FOLDERINFO[100];
        for (int i = 0; i < found.length; i++) {
            found[i] = new FOLDERINFO();
        }
        STATUSINFO status = new STATUSINFO();
        check("folder search", api.ZamFindFolders(0, criterion, null, null, null, null, (short) 0,
                null, status, found), status);
        List<String> ids = new ArrayList<String>();
        for (int i = 0; i < Math.min(status.usCount1 & 0xFFFF, found.length); i++) {
            ids.add(found[i].FolderID);
        }
        return ids;
    }

    /** The IDs of a folder's documents. */
    public List<String> documents(String folder) {
        FOLDERKEY key = new FOLDERKEY();
        key.FolderID = folder;
        DOCUMENTINFO[] found = new DOCUMENTINFO[100];
        for (int i = 0; i < found.length; i++) {
            found[i] = new DOCUMENTINFO();
        }
        STATUSINFO status = new STATUSINFO();
        check("document list", api.ZamFindDocumentsAll(key, null, null, 0, (short) 0, null, status,
                found), status);
        List<String> ids = new ArrayList<String>();
        for (int i = 0; i < Math.min(status.usCount1 & 0xFFFF, found.length); i++) {
            ids.add(found[i].docid);
        }
        return ids;
    }

    /** A document's content, in a buffer the archive lends (location option 0). */
    public byte[] content(String document) {
        DOCBUFFER buffer = new DOCBUFFER();
        buffer.LocOpts = 0;
        STATUSINFO status = new STATUSINFO();
        check("fetch", api.ZamGetDocument(document, (short) 1, null, null, 0, 0, 0, 0, buffer, null,
                status), status);
        return buffer.pBuffer != null ? buffer.pBuffer : new byte[0];
    }

    /** Ends the session. */
    @Override
    public void close() {
        STATUSINFO status = new STATUSINFO();
        check("disconnect", api.ZamSessionDisconnect(null, status), status);
    }

    private static void check(String what, int result, STATUSINFO status) {
        if (result != 0) {
            throw new ArchiveException(what, result, status);
        }
    }
}
