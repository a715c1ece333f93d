package com.torvane.quv.bench;

import com.torvane.quv.FOLDERINFO;
import com.torvane.quv.INDEXVALUE;

/** A folder search whose list is written back into FOLDERINFO objects. */
public class FolderListBench extends ListCase<FOLDERINFO> {
    INDEXVALUE criterion;

    public FolderListBench() {
        super("ZamFindFolders", Records::folderList, FOLDERINFO[]::new, FOLDERINFO::new);
    }

    @Override
    protected void fresh() {
        criterion = new INDEXVALUE();
        criterion.IndexID = "ACCT";
        criterion.szIndexValue = "12345";
    }

    @Override
    protected int search(Way way) {
        return switch (way) {
            case BRIDGE -> api.ZamFindFolders(0, criterion, null, null, null, null, (short) 0,
                    null, status, results);
            case FLOOR -> floor.ZamFindFolders(0, criterion, null, null, null, null, (short) 0,
                    null, status, results);
            case JNA -> jna.ZamFindFolders(0, criterion, null, null, null, null, (short) 0,
                    null, status, results);
        };
    }

    @Override
    protected void verify() {
        FOLDERINFO last = results[entries - 1];
        verifyLast(String.format("F-%08d", entries - 1), last.FolderID, last.tsTimeChanged);
    }
}
