package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The loader's choices that depend on the platform, made here for any system: which set of
 * natives a JVM takes, and what quvjapi does with the closed API's library before the bridge
 * loads.
 */
class PlatformChoiceTest {
    @ParameterizedTest(name = "{0} {1} data model {2}: {3}")
    @CsvSource(nullValues = "-", value = {
        "Linux,      i386,    32, linux-x86",
        "Linux,      amd64,   64, linux-x86_64",
        "Windows 10, x86,     32, windows-x86",
        "Windows 11, amd64,   64, windows-x86_64",
        // The data model decides where a JVM tells it; os.arch only where it does not.
        "Windows 10, amd64,   32, windows-x86",
        "Windows 10, x86,     64, windows-x86_64",
        "Windows 10, amd64,   -,  windows-x86_64",
        "Windows 10, x86,     -,  windows-x86",
        "Linux,      x86_64,  -,  linux-x86_64",
        // No set for another processor, whatever its width, nor for another system.
        "Windows 11, aarch64, 64, -",
        "Linux,      aarch64, 64, -",
        "Mac OS X,   x86_64,  64, -",
    })
    void theSetFollowsTheSystemAndTheDataModel(String os, String arch, String model,
            String set) {
        assertEquals(set, Natives.platformSet(os, arch, model));
    }

    @TempDir
    static Path work;

    /**
     * Folders of a library path: none holds the API, one holds a folder of its name, two hold
     * it. Only the first of those two counts.
     */
    static String libraryPath(boolean withApi) throws Exception {
        Path empty = Files.createDirectories(work.resolve("empty"));
        Path fake = Files.createDirectories(work.resolve("fake/quvwapi.dll")).getParent();
        Path first = Files.createDirectories(work.resolve("client"));
        Path second = Files.createDirectories(work.resolve("other"));
        Files.write(first.resolve("quvwapi.dll"), new byte[] {1});
        Files.write(second.resolve("quvwapi.dll"), new byte[] {2});
        String before = String.join(File.pathSeparator, "", empty.toString(), fake.toString(),
                work.resolve("missing").toString());
        return withApi ? String.join(File.pathSeparator, before, first.toString(),
                second.toString()) : before;
    }

    @ParameterizedTest(name = "{0}, 64-bit {1}, the API on the path {2}: load {3}, keep {4}")
    @CsvSource(nullValues = "-", value = {
        // A 32-bit Windows JVM loads it; a 64-bit one keeps its path for the surrogate.
        "Windows 10, false, true,  client, -",
        "Windows 10, true,  true,  -,      client",
        "Windows 10, false, false, -,      -",
        "Windows 10, true,  false, -,      -",
        // Linux finds it beside the bridge or the surrogate: nothing is taken from the path.
        "Linux,      false, true,  -,      -",
        "Linux,      true,  true,  -,      -",
    })
    void theApiLibraryIsLoadedOnlyIn32BitWindowsAndKeptIn64Bit(String os, boolean wide,
            boolean onPath, String load, String keep) throws Exception {
        Natives.ApiLibrary api = Natives.apiLibrary(os, wide, libraryPath(onPath));

        assertEquals(load == null ? null : work.resolve(load + "/quvwapi.dll").toString(),
                api.load);
        assertEquals(keep == null ? null : work.resolve(keep + "/quvwapi.dll").toString(),
                api.keep);
    }

    @Test
    void aRelativeFolderGivesTheFullPath() throws Exception {
        Path here = Path.of("").toAbsolutePath();
        Path folder = Files.createTempDirectory(here.resolve("target"), "api");
        try {
            Files.write(folder.resolve("quvwapi.dll"), new byte[] {1});

            Natives.ApiLibrary api = Natives.apiLibrary("Windows 10", true,
                    here.relativize(folder).toString());

            assertEquals(folder.resolve("quvwapi.dll").toString(), api.keep);
        } finally {
            Files.delete(folder.resolve("quvwapi.dll"));
            Files.delete(folder);
        }
    }
}
