package com.torvane.quv.bench;

import com.torvane.quv.DOCUMENTINFO;
import com.torvane.quv.FOLDERKEY;

/** A document search whose list is written back into DOCUMENTINFO objects. */
public class DocumentListBench extends ListCase<DOCUMENTINFO> {
    FOLDERKEY folderKey;

    public DocumentListBench() {
        super("ZamFindDocumentsAll", Records::documentList, DOCUMENTINFO[]::new,
                DOCUMENTINFO::new);
    }

    @Override
    protected void fresh() {
        folderKey = new FOLDERKEY();
        folderKey.FolderToken = "T1";
        folderKey.FolderID = "F-0001";
    }

    @Override
    protected int search(Way way) {
        return switch (way) {
            case BRIDGE -> api.ZamFindDocumentsAll(folderKey, null, null, 0, (short) 0, null,
                    status, results);
            case FLOOR -> floor.ZamFindDocumentsAll(folderKey, null, null, 0, (short) 0, null,
                    status, results);
            case JNA -> jna.ZamFindDocumentsAll(folderKey, null, null, 0, (short) 0, null,
                    status, results);
        };
    }

    @Override
    protected void verify() {
        DOCUMENTINFO last = results[entries - 1];
        verifyLast(String.format("D-%012d", entries - 1), last.docid, last.tsTimeChanged);
    }
}
