package com.torvane.quv;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;

/**
 * Where this library's native files come from, and their loading.
 *
 * <p>A native library is loaded from {@code java.library.path} when a folder there holds it
 * (found by its mapped name, {@code libquvwjapi.so} or {@code quvwjapi.dll}), exactly as {@link
 * System#loadLibrary} loads it. Otherwise it comes from the jars on the class path: every native
 * file of the JVM's platform set ({@code linux-x86}, {@code linux-x86_64}, {@code windows-x86},
 * {@code windows-x86_64}, picked by the JVM's data model) that the jars of {@code quvjapi} and
 * {@code quvjapi-standin} carry is extracted into one folder, so that the bridge finds the
 * stand-in beside itself (and in a 64-bit JVM, the 32-bit process it hands the native API's calls
 * to, {@code quvwapi-surrogate} or {@code quvwapi-surrogate.exe}, which loads the 32-bit library
 * of the API), and each file is checked against the SHA-256 its jar lists before it is loaded.
 * The folder is {@code <version>-<digest>} in
 * {@code $XDG_CACHE_HOME/quvjapi} (else {@code ~/.cache/quvjapi}), or in
 * {@code %LOCALAPPDATA%\quvjapi} on Windows, or in the folder the system property
 * {@code com.torvane.quv.natives} names; it is made private to the user and refused when someone
 * else owns it. The closed API library is never carried: it stays where its installation put it.
 */
public final class Natives {
    /** The version of this library's jars, which the native bridge must be of. */
    public static final String VERSION = readVersion();

    /** The system property that names the folder natives are extracted into. */
    public static final String FOLDER_PROPERTY = "com.torvane.quv.natives";

    private static final String RESOURCES = "com/torvane/quv/natives/";
    private static final String[] ARTIFACTS = {"quvjapi", "quvjapi-standin"};

    private static final Map<String, String> LOADED = new HashMap<String, String>();
    private static Path extracted;

    private Natives() {
    }

    /**
     * Loads the native library {@code library} ({@code "quvwjapi"}, {@code "quvwapi"}) once, from
     * {@code java.library.path} or from the jars, as the class documentation says.
     *
     * @param library the library's name without prefix and suffix
     * @throws UnsatisfiedLinkError when it is in neither place, or cannot be loaded, with what
     *     this JVM needs
     */
    public static synchronized void load(String library) {
        if (LOADED.containsKey(library)) {
            return;
        }
        String mapped = System.mapLibraryName(library);
        File onPath = onLibraryPath(mapped);
        if (onPath != null) {
            System.loadLibrary(library);
            LOADED.put(library, onPath.getAbsolutePath());
            return;
        }
        String set = platformSet();
        Path folder;
        try {
            folder = set != null ? extract(set) : null;
        } catch (IOException e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(
                    "quvjapi: cannot extract the natives of " + set + ": " + e.getMessage());
            error.initCause(e);
            throw error;
        }
        Path file = folder != null ? folder.resolve(mapped) : null;
        if (file == null || !Files.isRegularFile(file)) {
            throw new UnsatisfiedLinkError("quvjapi " + VERSION + ": no " + mapped
                    + " for this JVM ("
                    + System.getProperty("os.name") + ", " + System.getProperty("os.arch")
                    + "): none on java.library.path, and the jars on the class path carry no "
                    + "natives of " + (set != null ? set : "this platform") + ". The jars carry "
                    + "linux-x86, linux-x86_64, windows-x86 and windows-x86_64: run such a JVM, "
                    + "or put " + mapped + " on java.library.path.");
        }
        System.load(file.toAbsolutePath().toString());
        LOADED.put(library, file.toAbsolutePath().toString());
    }

    /**
     * The file the native library {@code library} was loaded from.
     *
     * @param library the library's name without prefix and suffix
     * @return the file's absolute path; null when it was not loaded
     */
    public static synchronized String loadedFrom(String library) {
        return LOADED.get(library);
    }

    /**
     * This JVM's platform set: {@code linux-x86}, {@code windows-x86}, {@code linux-x86_64} or
     * {@code windows-x86_64}; null for any other platform.
     *
     * @return the platform set, or null
     */
    public static String platformSet() {
        return platformSet(System.getProperty("os.name", ""), System.getProperty("os.arch", ""),
                System.getProperty("sun.arch.data.model"));
    }

    /**
     * The platform set of an x86 JVM of that system: its width is the data model when the JVM
     * tells it ({@code "32"}, {@code "64"}), else the one os.arch names.
     */
    static String platformSet(String osName, String osArch, String dataModel) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        String system = os.startsWith("windows") ? "windows"
                : os.startsWith("linux") ? "linux" : null;
        if (system == null || !arch.matches("x86|i[3-6]86|amd64|x86_64")) {
            return null;
        }
        return system + (is64Bit(arch, dataModel) ? "-x86_64" : "-x86");
    }

    /** Whether this JVM is a 64-bit one: its data model, else its os.arch. */
    static boolean is64Bit() {
        return is64Bit(System.getProperty("os.arch", "").toLowerCase(Locale.ROOT),
                System.getProperty("sun.arch.data.model"));
    }

    private static boolean is64Bit(String arch, String dataModel) {
        if ("64".equals(dataModel) || "32".equals(dataModel)) {
            return "64".equals(dataModel);
        }
        return arch.endsWith("64");
    }

    /** The file name of the closed API's library on Windows. */
    static final String WINDOWS_API_LIBRARY = "quvwapi.dll";

    /**
     * What {@link quvjapi}'s static initialiser does with the closed API's library on Windows
     * before the bridge loads. Windows looks for a DLL's imports beside the program, in the system
     * folders, the current folder and PATH, but not beside the importing DLL, so the first
     * {@code quvwapi.dll} in a folder of {@code java.library.path} is taken by its full path: a
     * 32-bit JVM loads it, and the bridge's import binds to it; a 64-bit JVM cannot load a 32-bit
     * DLL and never tries, but keeps the path for the bridge, whose surrogate loads it from there.
     * Elsewhere (Linux: the bridge or the surrogate finds the library beside itself) nothing.
     */
    static final class ApiLibrary {
        /** The file to load into this JVM now; null for none. */
        final String load;
        /** The file the bridge's surrogate is to load; null for none (it then searches). */
        final String keep;

        ApiLibrary(String load, String keep) {
            this.load = load;
            this.keep = keep;
        }
    }

    /**
     * The closed API's library for a JVM of that system and width whose library path is
     * {@code libraryPath} (folders split by the platform's separator), as {@link ApiLibrary}
     * says.
     */
    static ApiLibrary apiLibrary(String osName, boolean wide, String libraryPath) {
        if (!osName.toLowerCase(Locale.ROOT).startsWith("windows")) {
            return new ApiLibrary(null, null);
        }
        File found = onLibraryPath(libraryPath, WINDOWS_API_LIBRARY);
        String path = found != null ? found.getAbsolutePath() : null;
        return wide ? new ApiLibrary(null, path) : new ApiLibrary(path, null);
    }

    private static File onLibraryPath(String mapped) {
        return onLibraryPath(System.getProperty("java.library.path", ""), mapped);
    }

    private static File onLibraryPath(String libraryPath, String mapped) {
        for (String dir : libraryPath.split(File.pathSeparator)) {
            File file = new File(dir, mapped);
            if (!dir.isEmpty() && file.isFile()) {
                return file;
            }
        }
        return null;
    }

    /** One native file as an index lists it. */
    private static final class Entry {
        final String name;
        final String digest;
        final URL source;

        Entry(String name, String digest, URL source) {
            this.name = name;
            this.digest = digest;
            this.source = source;
        }
    }

    /** The set's files, extracted and checked; null when no jar carries the set. */
    private static Path extract(String set) throws IOException {
        if (extracted != null) {
            return extracted;
        }
        ClassLoader loader = Natives.class.getClassLoader();
        if (loader == null) {
            loader = ClassLoader.getSystemClassLoader();
        }
        List<Entry> entries = new ArrayList<Entry>();
        StringBuilder indexes = new StringBuilder();
        for (String artifact : ARTIFACTS) {
            URL index = loader.getResource(RESOURCES + set + "/" + artifact + ".sha256");
            if (index == null) {
                continue;
            }
            for (String line : lines(index)) {
                String[] parts = line.trim().split("\\s+\\*?", 2);
                if (parts.length != 2 || !parts[0].matches("[0-9a-f]{64}") || parts[1].contains("/")
                        || parts[1].contains("\\")) {
                    throw new IOException("a bad line in " + index + ": " + line);
                }
                URL source = loader.getResource(RESOURCES + set + "/" + parts[1]);
                if (source == null) {
                    throw new IOException(index + " lists " + parts[1] + ", which is not there");
                }
                entries.add(new Entry(parts[1], parts[0], source));
                indexes.append(line.trim()).append('\n');
            }
        }
        if (entries.isEmpty()) {
            return null;
        }
        byte[] listed = indexes.toString().getBytes(StandardCharsets.UTF_8);
        String digest = hex(sha256(listed)).substring(0, 16);
        Path base = baseFolder();
        Path folder = base.resolve(VERSION + "-" + digest);
        makePrivate(base);
        makePrivate(folder);
        for (Entry entry : entries) {
            place(folder, entry);
        }
        extracted = folder;
        return folder;
    }

    private static Path baseFolder() {
        String chosen = System.getProperty(FOLDER_PROPERTY, "");
        if (!chosen.isEmpty()) {
            return Paths.get(chosen).toAbsolutePath();
        }
        String home = System.getProperty("user.home");
        if (System.getProperty("os.name", "").startsWith("Windows")) {
            String local = System.getenv("LOCALAPPDATA");
            return (local != null && !local.isEmpty() ? Paths.get(local)
                    : Paths.get(home, "AppData", "Local")).resolve("quvjapi");
        }
        String cache = System.getenv("XDG_CACHE_HOME");
        return (cache != null && cache.startsWith("/") ? Paths.get(cache)
                : Paths.get(home, ".cache")).resolve("quvjapi");
    }

    /** Makes the folder where there is none, private to this user; refuses one another owns. */
    private static void makePrivate(Path folder) throws IOException {
        boolean posix = FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
        if (!Files.isDirectory(folder)) {
            Files.createDirectories(folder.getParent());
            try {
                if (posix) {
                    Files.createDirectory(folder, PosixFilePermissions.asFileAttribute(
                            PosixFilePermissions.fromString("rwx------")));
                } else {
                    Files.createDirectory(folder);
                }
            } catch (java.nio.file.FileAlreadyExistsException raced) {
                // another JVM made it first: its owner is checked below
            }
        }
        UserPrincipal owner = Files.getOwner(folder);
        UserPrincipal me = ownerOfWhatThisJvmMakes();
        if (!owner.equals(me)) {
            throw new IOException(folder + " belongs to " + owner.getName() + ", not to "
                    + me.getName() + ": natives are never loaded from a folder another user owns");
        }
    }

    /**
     * Who owns the files this JVM makes: its user, or where Windows gives an administrator's new
     * files to the Administrators group, that group. Read off a file made for the purpose.
     */
    private static UserPrincipal ownerOfWhatThisJvmMakes() throws IOException {
        Path probe = Files.createTempFile("quvjapi-owner", ".tmp");
        try {
            return Files.getOwner(probe);
        } finally {
            Files.deleteIfExists(probe);
        }
    }

    /**
     * The entry's file in the folder, its digest checked. A file that is missing, or whose bytes
     * are not the listed ones, is written anew under a temporary name and renamed into place, and
     * checked again; a file whose bytes are right is never replaced, so one in use stays as it is.
     */
    private static void place(Path folder, Entry entry) throws IOException {
        Path target = folder.resolve(entry.name);
        for (int attempt = 0; attempt < 2; attempt++) {
            if (Files.isRegularFile(target) && entry.digest.equals(hex(sha256(target)))) {
                makeRunnable(target);
                return;
            }
            Path part = Files.createTempFile(folder, entry.name + ".", ".part");
            try {
                InputStream in = entry.source.openStream();
                try {
                    Files.copy(in, part, StandardCopyOption.REPLACE_EXISTING);
                } finally {
                    in.close();
                }
                try {
                    Files.move(part, target, StandardCopyOption.ATOMIC_MOVE,
                            StandardCopyOption.REPLACE_EXISTING);
                } catch (AtomicMoveNotSupportedException e) {
                    Files.move(part, target, StandardCopyOption.REPLACE_EXISTING);
                }
            } finally {
                Files.deleteIfExists(part);
            }
        }
        throw new IOException(target + " does not hold the bytes its jar lists (SHA-256 "
                + entry.digest + "), even when extracted again");
    }

    /**
     * Lets the user run the file: a set may hold a program (the 64-bit bridge's 32-bit process),
     * and the folder is the user's alone. On Windows, whose files have no such mode, the exe runs
     * as it was extracted.
     */
    private static void makeRunnable(Path file) throws IOException {
        if (FileSystems.getDefault().supportedFileAttributeViews().contains("posix")
                && !Files.isExecutable(file)) {
            Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rwx------"));
        }
    }

    private static List<String> lines(URL url) throws IOException {
        List<String> lines = new ArrayList<String>();
        BufferedReader reader = new BufferedReader(
                new InputStreamReader(url.openStream(), StandardCharsets.UTF_8));
        try {
            for (String line = reader.readLine(); line != null; line = reader.readLine()) {
                if (!line.trim().isEmpty()) {
                    lines.add(line);
                }
            }
        } finally {
            reader.close();
        }
        return lines;
    }

    private static MessageDigest newDigest() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every JVM has SHA-256", e);
        }
    }

    private static byte[] sha256(byte[] bytes) {
        return newDigest().digest(bytes);
    }

    private static byte[] sha256(Path file) throws IOException {
        MessageDigest digest = newDigest();
        InputStream in = Files.newInputStream(file);
        try {
            byte[] buffer = new byte[1 << 16];
            for (int n = in.read(buffer); n >= 0; n = in.read(buffer)) {
                digest.update(buffer, 0, n);
            }
        } finally {
            in.close();
        }
        return digest.digest();
    }

    private static String hex(byte[] bytes) {
        StringBuilder out = new StringBuilder(bytes.length * 2);
        for (byte b : bytes) {
            out.append(Character.forDigit((b >> 4) & 0xF, 16))
                    .append(Character.forDigit(b & 0xF, 16));
        }
        return out.toString();
    }

    private static String readVersion() {
        Properties properties = new Properties();
        try {
            InputStream in = Natives.class.getResourceAsStream("version.properties");
            if (in != null) {
                try {
                    properties.load(in);
                } finally {
                    in.close();
                }
            }
        } catch (IOException e) {
            // no version to tell: the bridge's check names it "unknown"
        }
        return properties.getProperty("version", "unknown");
    }
}
