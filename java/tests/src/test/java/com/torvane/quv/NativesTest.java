package com.torvane.quv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import java.util.stream.Stream;
import java.util.zip.Deflater;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The natives the jars carry, in child JVMs with nothing on java.library.path: extracted into a
 * private folder, checked against their digests before every load, extracted again when their
 * bytes changed, refused in a folder another user owns; a bridge of another version fails
 * naming both; a JVM whose platform set no jar carries is told what it needs.
 */
class NativesTest {
    static final Path LIBS = Path.of(System.getProperty("java.library.path"));
    static final boolean WIDE = "64".equals(System.getProperty("sun.arch.data.model"));
    static final String SET = WIDE ? "linux-x86_64" : "linux-x86";
    /**
     * The files of this JVM's set, by artifact: in a 64-bit JVM the bridge goes with the 32-bit
     * process that holds the API, and the test library with the 32-bit stand-in that it loads.
     */
    static final String[][] FILES = WIDE
            ? new String[][] {{"quvjapi", "libquvwjapi.so", "quvwapi-surrogate"},
                    {"quvjapi-standin", "libquvwapi.so", "libquvwapi-i386.so"}}
            : new String[][] {{"quvjapi", "libquvwjapi.so"}, {"quvjapi-standin", "libquvwapi.so"}};
    /** A JVM of the other data model, whose set the jar below does not carry. */
    static final Path OTHER_JAVA = Path.of(WIDE ? "/usr/lib/jvm/java-17-openjdk-i386/bin/java"
            : "/usr/lib/jvm/java-17-openjdk-amd64/bin/java");

    @TempDir
    static Path work;
    static Path jar;

    /** A jar as quvjapi's and quvjapi-standin's together carry the natives of this JVM's set. */
    @BeforeAll
    static void jarOfNatives() throws Exception {
        jar = work.resolve("natives.jar");
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar))) {
            // Stored, not deflated: the sanitizer build's libraries are large, and this is a test.
            out.setLevel(Deflater.NO_COMPRESSION);
            String dir = "com/torvane/quv/natives/" + SET + "/";
            for (String[] artifact : FILES) {
                StringBuilder index = new StringBuilder();
                for (String file : List.of(artifact).subList(1, artifact.length)) {
                    byte[] bytes = Files.readAllBytes(LIBS.resolve(file));
                    put(out, dir + file, bytes);
                    index.append(sha256(bytes)).append("  ").append(file).append('\n');
                }
                put(out, dir + artifact[0] + ".sha256",
                        index.toString().getBytes(StandardCharsets.UTF_8));
            }
        }
    }

    static void put(JarOutputStream out, String name, byte[] bytes) throws IOException {
        out.putNextEntry(new JarEntry(name));
        out.write(bytes);
        out.closeEntry();
    }

    static String sha256(byte[] bytes) throws Exception {
        return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(bytes));
    }

    /**
     * The child's output lines; its class path `before`, the natives' jar, then this JVM's; its
     * java.library.path `libraryPath`.
     */
    static List<String> run(String java, String libraryPath, Path folder, String... before)
            throws Exception {
        List<String> classPath = new ArrayList<>(List.of(before));
        classPath.add(jar.toString());
        classPath.add(System.getProperty("java.class.path"));
        boolean thisJava = java.startsWith(System.getProperty("java.home"));
        List<String> command = new ArrayList<>(List.of(java, "-Xcheck:jni"));
        if (thisJava && Runtime.version().feature() >= 24) {
            command.add("--enable-native-access=ALL-UNNAMED");  // else a warning line
        }
        command.addAll(List.of("-Djava.library.path=" + libraryPath,
                "-D" + Natives.FOLDER_PROPERTY + "=" + folder,
                "-cp", String.join(File.pathSeparator, classPath), NativesRun.class.getName()));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().put("LC_ALL", "C.UTF-8");
        if (!thisJava) {
            // A JVM of the other data model: the sanitizer run's preload is not for it.
            builder.environment().remove("LD_PRELOAD");
        }
        Process child = builder.start();
        List<String> lines;
        try (var reader = child.inputReader(StandardCharsets.UTF_8)) {
            lines = reader.lines().toList();
        }
        assertTrue(child.waitFor(2, TimeUnit.MINUTES));
        return lines;
    }

    static List<String> run(Path folder, String... before) throws Exception {
        Path java = Path.of(System.getProperty("java.home"), "bin", "java");
        return run(java.toString(), "", folder, before);
    }

    /** The one version folder the natives went into. */
    static Path versionFolder(Path base) throws IOException {
        try (Stream<Path> folders = Files.list(base)) {
            List<Path> all = folders.toList();
            assertEquals(1, all.size(), all.toString());
            assertTrue(all.get(0).getFileName().toString().startsWith(Natives.VERSION + "-"));
            return all.get(0);
        }
    }

    @Test
    void nativesAreExtractedIntoAPrivateFolderAndLoadedFromThere() throws Exception {
        Path base = work.resolve("fresh");

        List<String> out = run(base);

        Path folder = versionFolder(base);
        assertEquals(List.of("bridge " + folder.resolve("libquvwjapi.so"), "result 0"), out);
        for (String[] artifact : FILES) {
            for (String file : List.of(artifact).subList(1, artifact.length)) {
                assertTrue(Files.isRegularFile(folder.resolve(file)), file + " beside it");
            }
        }
        if (WIDE) {
            assertTrue(Files.isExecutable(folder.resolve("quvwapi-surrogate")), "runnable");
        }
        for (Path made : List.of(base, folder)) {
            assertEquals("rwx------",
                    PosixFilePermissions.toString(Files.getPosixFilePermissions(made)));
        }
    }

    @Test
    void aCachedFileWhoseBytesChangedIsExtractedAgain() throws Exception {
        Path base = work.resolve("changed");
        assertEquals("result 0", run(base).get(1));
        Path bridge = versionFolder(base).resolve("libquvwjapi.so");
        byte[] good = Files.readAllBytes(bridge);
        byte[] bad = good.clone();
        bad[bad.length / 2] ^= 0x55;
        Files.write(bridge, bad);

        List<String> out = run(base);

        assertEquals(List.of("bridge " + bridge, "result 0"), out);
        assertEquals(sha256(good), sha256(Files.readAllBytes(bridge)));
    }

    @Test
    void aFolderAnotherUserOwnsIsRefused() throws Exception {
        assumeTrue("root".equals(System.getProperty("user.name")),
                "only root can give a folder away");
        Path base = work.resolve("theirs");
        Files.createDirectories(base, PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
        Files.setOwner(base, base.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName("nobody"));

        List<String> out = run(base);

        assertEquals(1, out.size(), out.toString());
        assertTrue(out.get(0).startsWith(
                "refused quvjapi: cannot extract the natives of " + SET + ": "), out.get(0));
        assertTrue(out.get(0).contains("belongs to nobody, not to root"), out.get(0));
    }

    @Test
    void aBridgeOfAnotherVersionOnTheLibraryPathFailsNamingBoth() throws Exception {
        // The jars of 9.9.9, and this build's bridge on java.library.path, found first.
        Path other = work.resolve("other-version/com/torvane/quv");
        Files.createDirectories(other);
        Files.writeString(other.resolve("version.properties"), "version=9.9.9\n");
        Path java = Path.of(System.getProperty("java.home"), "bin", "java");

        List<String> out = run(java.toString(), LIBS.toString(), work.resolve("versions"),
                work.resolve("other-version").toString());

        assertEquals(1, out.size(), out.toString());
        assertEquals("refused the native bridge quvwjapi is of version " + Natives.VERSION
                + ", the jars of quvjapi of version 9.9.9: use the bridge of the jars' version (an"
                + " older one on java.library.path or PATH comes first)", out.get(0));
    }

    @Test
    void aJvmWhosePlatformSetNoJarCarriesIsToldWhatItNeeds() throws Exception {
        assumeTrue(Files.isExecutable(OTHER_JAVA), "a JVM of the other data model");

        List<String> out = run(OTHER_JAVA.toString(), "", work.resolve("none"));

        assertEquals(1, out.size(), out.toString());
        assertTrue(out.get(0).startsWith("refused quvjapi " + Natives.VERSION
                + ": no libquvwjapi.so for this JVM (Linux, " + (WIDE ? "i386" : "amd64")
                + "): none on java.library.path, and the jars on the class path carry no natives"
                + " of " + (WIDE ? "linux-x86" : "linux-x86_64") + "."), out.get(0));
        assertNotEquals(true, Files.exists(work.resolve("none")), "nothing extracted");
    }
}
