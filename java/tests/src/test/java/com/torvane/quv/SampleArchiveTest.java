package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.torvane.quv.standin.StandIn;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.stream.Collectors;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** What the sample archive answers: searches, counts, parts, overlays, keys, names. */
class SampleArchiveTest {
    static final Path SEED = Path.of("../../standin/archive/seed/files");

    @TempDir
    Path dir;
    ArchiveClient c;

    @BeforeEach
    void connect() {
        StandIn.openArchive(dir.resolve("sample.db").toString());
        c = ArchiveClient.connect();
    }

    @AfterEach
    void close() {
        StandIn.closeArchive();
    }

    static String ids(Object[] records, int count) {
        return Arrays.stream(records, 0, count)
                .map(r -> r instanceof FOLDERINFO ? ((FOLDERINFO) r).FolderID : ((DOCUMENTINFO) r).docid)
                .collect(Collectors.joining(" "));
    }

    static FOLDERINFO[] folders(int n) {
        FOLDERINFO[] f = new FOLDERINFO[n];
        Arrays.setAll(f, i -> new FOLDERINFO());
        return f;
    }

    static DOCUMENTINFO[] documents(int n) {
        DOCUMENTINFO[] d = new DOCUMENTINFO[n];
        Arrays.setAll(d, i -> new DOCUMENTINFO());
        return d;
    }

    @ParameterizedTest(name = "{0}={1} mode {2}, {3}={4}, at most {5}")
    @CsvSource({
        "REGN, NORTH,     0, ,     ,      0, 'F-1001 F-1002 F-2001', 3",
        "REGN, NOR,       0, ,     ,      0, '', 0",
        "REGN, NOR,       1, ,     ,      0, 'F-1001 F-1002 F-2001', 3",
        "REGN, NORTH,     0, CUST, 10482, 0, 'F-1001 F-2001', 2",
        "CASE, 2024-01,   1, ,     ,      0, 'F-2002', 1",
        "YEAR, 2024,      0, ,     ,      2, 'F-1002 F-1003', 5",
    })
    void foldersAreFoundByIndexValues(String id, String value, int mode, String id2, String value2,
            short most, String expected, int found) {
        INDEXVALUE criterion = new INDEXVALUE();
        criterion.IndexID = id;
        criterion.szIndexValue = value;
        FOLDERINFO[] list = folders(10);

        c.check(c.api.ZamFindFolders(mode, criterion, id2, value2, null, null, most, null,
                c.status(), list), "find");

        assertEquals(expected, ids(list, c.status.usCount1));
        assertEquals(found, c.status.usCount2, "how many there were");
    }

    @Test
    void folderLookupIndexValuesAndCounts() {
        FOLDERINFO empty = c.folderInfo("F-3001");
        assertTrue(empty.fEmptyFolder);
        assertEquals("Intake, not yet filed", empty.szFolderDesc);
        FOLDERKEY wrongToken = ArchiveClient.folder("F-1001");
        wrongToken.FolderToken = "2000-01-01-00.00.00.000000";
        assertEquals(3003, c.api.ZamFindFolderSingle(wrongToken, null, c.status(), new FOLDERINFO()));
        assertEquals(2, c.status.ulClientReas1, "the key's position");

        INDEXVALUE[] values = {new INDEXVALUE(), new INDEXVALUE(), new INDEXVALUE()};
        c.check(c.api.ZamGetFolderIndexValues(ArchiveClient.folder("F-2001"), (short) 3,
                new String[] {"CASE", "NONE", "REGN"}, null, c.status(), values), "index values");
        assertEquals("CASE=2024-0091 NONE= REGN=NORTH", Arrays.stream(values)
                .map(v -> v.IndexID + "=" + v.szIndexValue).collect(Collectors.joining(" ")));
        assertEquals(2, c.status.usCount2, "the values found");

        for (int flag = 0; flag <= 1; flag++) {
            c.check(c.api.ZamCountDocumentsAll(ArchiveClient.folder("F-1001"), (byte) flag, null,
                    c.status()), "count");
            assertEquals(flag == 0 ? 3 : 2, c.status.usCount1, "flag " + flag);
            assertEquals(0, c.status.pRetVals1, "no list");
        }
    }

    @ParameterizedTest(name = "{0}: name ''{1}'' collection ''{2}'' from {3} to {4} class {5}")
    @CsvSource({
        "F-1001, ,        ,         ,           ,           0, 'QD00000001 QD00000002 QD00000003'",
        "F-1001, INVOICE, ,         ,           ,           0, 'QD00000002'",
        "F-2001, ,        SCANS,    ,           ,           0, 'QD00000009'",
        "F-2001, ,        ,         2024-03-12, 2024-03-14, 0, 'QD00000009 QD00000010'",
        "F-2001, ,        ,         ,           ,           5, 'QD00000010'",
        "F-3001, ,        ,         ,           ,           0, ''",
    })
    void documentsAreSearchedInAFolder(String folder, String name, String collection, String from,
            String to, int docClass, String expected) {
        DOCUMENTINFO[] list = documents(10);

        c.check(c.api.ZamFindDocuments(ArchiveClient.folder(folder), name, collection, from, to,
                docClass, (short) 0, null, c.status(), list), "find");

        assertEquals(expected, ids(list, c.status.usCount1));
    }

    @Test
    void documentDescriptionsAndPagesOfAList() {
        DOCUMENTINFO[] page = documents(2);
        c.check(c.api.ZamFindDocumentsAll(ArchiveClient.folder("F-1001"), "QD00000001", null, 0,
                (short) 1, null, c.status(), page), "the page after QD00000001");
        assertEquals(1, c.status.usCount1);
        assertEquals(2, c.status.usCount2, "two after it");
        DOCUMENTINFO invoice = page[0];
        assertEquals("QD00000002", invoice.docid);
        assertEquals("Invoice 2023-0412", invoice.szDocName);
        assertEquals("INVOICES", invoice.szCollName);
        assertEquals(2, invoice.usDocClass);
        assertEquals("2023-11-20", invoice.ReceiveDate);
        assertEquals("2023-12-20", invoice.UserDate);
        assertEquals("PD", invoice.UserStatus);
        assertEquals("2023-11-20-15.00.00.000000", invoice.tsTimeChanged);
        assertTrue(invoice.fOrigKept);

        c.check(c.lockAnnotation("QD00000002", null), "lock");
        c.check(c.api.ZamFindDocumentsAll(ArchiveClient.folder("F-1001"), "QD00000001", null, 0,
                (short) 1, null, c.status(), page), "again");
        assertTrue(page[0].fDocStatus, "the status flag tells a locked annotation");
    }

    @Test
    void overlaysComeInTheirOrderWithTheDocumentAndItsAnnotation() throws IOException {
        DOCOVERLAYS doc = new DOCOVERLAYS();

        c.check(c.api.ZamGetDocAndOverlays("QD00000012", (short) 0, null, null, 0, 0, doc, null,
                c.status()), "overlays");

        assertArrayEquals(Files.readAllBytes(SEED.resolve("quote-2024-0107.txt")), doc.pDocument);
        assertEquals(2, doc.ulNumOverlays);
        assertArrayEquals(Files.readAllBytes(SEED.resolve("overlay-form.png")), doc.aOverlays[0].pOverBuf);
        assertArrayEquals(Files.readAllBytes(SEED.resolve("overlay-grid.png")), doc.aOverlays[1].pOverBuf);
        assertEquals("00", doc.aOverlays[1].HostRC);

        c.check(c.api.ZamGetDocAndOverlays("QD00000009", (short) 2, null, null, 0, 0,
                doc = new DOCOVERLAYS(), null, c.status()), "index part only");
        assertEquals(0, doc.ulDoclength);
        assertEquals("note 1 page 1 at 16,18 text 0+25\n",
                new String(doc.Annotations.pIdxBuffer, StandardCharsets.UTF_8));
        assertEquals(0, doc.Annotations.ulObjLength);
        assertEquals(1, doc.ulNumOverlays);
    }

    @Test
    void sizeAndDefinedNameOfADocument() throws IOException {
        int[] size = new int[1];
        c.check(c.api.ZamGetDocumentSize("QD00000001", (short) 1, null, null, size, null,
                c.status()), "content size");
        assertEquals(Files.size(SEED.resolve("welcome-letter.txt")), size[0]);
        c.check(c.api.ZamGetDocumentSize("QD00000001", (short) 0, null, null, size, null,
                c.status()), "all parts");
        assertEquals(Files.size(SEED.resolve("welcome-letter.txt")) + 33 + 28, size[0]);
        assertEquals(3003, c.api.ZamGetDocumentSize("QD00000001", (short) 0, "F-2002", null, size,
                null, c.status()), "in another folder");

        String[] name = new String[1];
        c.check(c.api.ZamGetDefinedDocName("QD00000001", name, null, c.status()), "defined");
        assertEquals("WELCOME-10482", name[0]);
        c.check(c.api.ZamGetDefinedDocName("QD00000003", name, null, c.status()), "none defined");
        assertEquals("Delivery receipt 2023-11-18", name[0], "its name stands in");
    }

    @Test
    void definedStoreOfTheSameNameMakesTheNextVersion() {
        for (int version = 1; version <= 2; version++) {
            c.check(c.api.ZamStoreDefinedDoc(ArchiveClient.sending(("memo v" + version).getBytes(),
                    null, null), null, (short) 1, (short) 0, "MEMO-7", "F-1002", "A memo", null,
                    c.status()), "store " + version);
            assertEquals(version, c.status.ulClientReas2);
        }
        int number = c.status.ulClientReas1;
        DOCUMENTINFO[] list = documents(5);
        c.check(c.api.ZamFindDocuments(ArchiveClient.folder("F-1002"), "memo", null, null, null, 0,
                (short) 0, null, c.status(), list), "find");
        assertEquals(1, c.status.usCount1, "one document, not two");
        assertEquals(String.format("QD%08d", number), list[0].docid);
        assertEquals(2, list[0].usVersion);
        assertEquals("A memo", list[0].szDocDesc);
        DOCBUFFER doc = new DOCBUFFER();
        c.check(c.getDocument(list[0].docid, doc), "fetch");
        assertEquals("memo v2", new String(doc.pBuffer));
    }

    /** FNV-1a over the byte 0, the two texts each ended by a zero byte, and the number. */
    static long firstKeyWord(String text1, String text2, int number) {
        long hash = 0xCBF29CE484222325L;
        byte[] input = (text1 + "\0" + text2 + "\0").getBytes(StandardCharsets.UTF_8);
        byte[] all = new byte[1 + input.length + 2];
        System.arraycopy(input, 0, all, 1, input.length);
        all[all.length - 2] = (byte) number;
        all[all.length - 1] = (byte) (number >>> 8);
        for (byte b : all) {
            hash = (hash ^ (b & 0xFF)) * 0x100000001B3L;
        }
        return hash;
    }

    @Test
    void feaKeyDependsOnItsInputsAlone() {
        byte[] key = new byte[128], again = new byte[128], other = new byte[128];
        c.check(c.api.ZamCreateFEAKey("QD00000004", "F-1002", (short) 258, key, null, c.status()), "key");
        ArchiveClient second = ArchiveClient.connect();
        second.check(second.api.ZamCreateFEAKey("QD00000004", "F-1002", (short) 258, again, null,
                second.status()), "same inputs, another session");
        second.check(second.api.ZamCreateFEAKey("QD00000004", "F-1002", (short) 259, other, null,
                second.status()), "another number");

        assertArrayEquals(key, again);
        assertNotEquals(Arrays.toString(key), Arrays.toString(other));
        assertEquals(firstKeyWord("QD00000004", "F-1002", 258), Rec.of(key).u32(0)
                | Rec.of(key).u32(4) << 32);
        assertNotEquals(Arrays.toString(Arrays.copyOf(key, 8)),
                Arrays.toString(Arrays.copyOfRange(key, 8, 16)), "each 8 bytes a round of their own");
    }
}
