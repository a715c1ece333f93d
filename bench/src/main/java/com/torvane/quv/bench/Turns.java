package com.torvane.quv.bench;

import com.torvane.quv.standin.StandIn;
import java.io.BufferedReader;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.io.UncheckedIOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Optional;
import java.util.function.Supplier;

/**
 * The bridge in JVMs that take turns: in-process in a 32-bit JVM, and through the surrogate in
 * 64-bit ones. The driver starts each JVM as a child of its own and tells one child at a time to
 * time one case for one turn, while the others wait idle; each round rotates the order of the
 * cases and of the JVMs, so that a machine that gets slower or faster for a while moves all of
 * them alike. A round that warms every JVM up goes first and is not counted. Per case it reports
 * each JVM's median and, against the first JVM, the median of the rounds' ratios with their range
 * (for the frame also the time added, likewise), which a goal is judged by, and the difference
 * and ratio of the medians. It also reports the CPU each child's surrogate used while its JVM
 * waited for its next turn, and in a few seconds after the last turn when no JVM calls.
 *
 * <p>Arguments: rounds, milliseconds per case and turn, then one JVM each, the first the one
 * the others are compared with: {@code label=jdk,library path[,JVM option]...}. The system
 * property {@code bench.turns} names a file the table is also written to.
 */
public final class Turns {
    private Turns() {
    }

    /**
     * One case: made for every turn of every JVM, timed per call divided by perOp. A goal is the
     * most time added per call (addedNanos) or the highest ratio (ratio); neither, no goal.
     */
    record Turn(String label, Supplier<Case> make, int perOp, double addedNanos, double ratio) {
        String goal() {
            if (addedNanos > 0) {
                return String.format("adds at most %.0f µs", addedNanos / 1000);
            }
            return ratio > 0 ? String.format("at most %.2fx", ratio) : "";
        }
    }

    static final List<Turn> TURNS = List.of(
            new Turn("frame: ZamFreeResource(0)", FrameBench::new, 1, 3000, 0),
            new Turn("folder list of 1,000, per entry", Interleaved.folders(1000), 1000, 0, 1.05),
            new Turn("folder list of 65,535, per entry", Interleaved.folders(65535), 65535, 0,
                    1.05),
            new Turn("document list of 1,000, per entry", Interleaved.documents(1000), 1000, 0,
                    1.05),
            new Turn("document list of 65,535, per entry", Interleaved.documents(65535), 65535,
                    0, 1.05),
            new Turn("content, option 0, 1 MiB", content(0, 1 << 20), 1, 0, 1.3),
            new Turn("content, option 0, 64 MiB", content(0, 64 << 20), 1, 0, 1.3),
            new Turn("content, option 1, 1 MiB", content(1, 1 << 20), 1, 0, 1.2),
            new Turn("content, option 1, 64 MiB", content(1, 64 << 20), 1, 0, 1.2),
            new Turn("store, option 1, 1 MiB", store(1 << 20), 1, 0, 1.2),
            new Turn("store, option 1, 64 MiB", store(64 << 20), 1, 0, 1.2));

    static Supplier<Case> content(int option, int size) {
        return () -> {
            ContentBench c = new ContentBench();
            c.option = option;
            c.size = size;
            return c;
        };
    }

    static Supplier<Case> store(int size) {
        return () -> {
            StoreBench c = new StoreBench();
            c.size = size;
            return c;
        };
    }

    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("--child")) {
            child(Long.parseLong(args[1]));
            return;
        }
        if (args.length < 4) {
            throw new IllegalArgumentException("usage: Turns rounds millis "
                    + "label=jdk,library-path[,option]... (two JVMs at least)");
        }
        int rounds = Integer.parseInt(args[0]);
        long millis = Long.parseLong(args[1]);
        List<Child> children = new ArrayList<>();
        try {
            for (int i = 2; i < args.length; i++) {
                children.add(Child.start(args[i], millis));
            }
            for (Child child : children) {
                child.awaitReady();
            }
            double[][][] nanos = run(children, rounds);
            quiet(children);
            for (Child child : children) {
                child.end();
            }
            report(children, nanos, rounds, millis);
        } finally {
            for (Child child : children) {
                child.process.destroy();
            }
        }
    }

    /** nanos[case][child][round]: per call, divided by the case's perOp. */
    static double[][][] run(List<Child> children, int rounds) throws IOException {
        int cases = TURNS.size();
        int jvms = children.size();
        double[][][] nanos = new double[cases][jvms][rounds];
        for (Child child : children) {
            child.startIdle();
        }
        // Round -1 warms every JVM up on every case and is not counted.
        for (int r = -1; r < rounds; r++) {
            int turn = r + 1;
            for (int k = 0; k < cases; k++) {
                int c = (k + turn) % cases;
                for (int j = 0; j < jvms; j++) {
                    int v = (j + turn) % jvms;
                    double ns = children.get(v).time(c) / TURNS.get(c).perOp();
                    if (r >= 0) {
                        nanos[c][v][r] = ns;
                    }
                }
            }
        }
        return nanos;
    }

    /** Seconds in which no JVM calls, a second after the last turn, for the surrogates' CPU. */
    static final int QUIET_SECONDS = 5;

    static void quiet(List<Child> children) throws InterruptedException {
        Thread.sleep(1000);
        for (Child child : children) {
            child.quietCpu = child.surrogateCpu();
        }
        Thread.sleep(QUIET_SECONDS * 1000L);
        for (Child child : children) {
            child.quietCpu = child.surrogateCpu() - child.quietCpu;
        }
    }

    static void report(List<Child> children, double[][][] nanos, int rounds, long millis)
            throws IOException {
        System.out.printf("%d rounds of %d ms per case and JVM, after one not counted:%n", rounds,
                millis);
        for (Child child : children) {
            System.out.printf("  %s: %s%n", child.label, child.jvm);
        }
        Child base = children.get(0);
        StringBuilder table = new StringBuilder("| case | " + base.label);
        StringBuilder rule = new StringBuilder("|---|--:");
        for (Child child : children.subList(1, children.size())) {
            table.append(" | ").append(child.label);
            rule.append("|--:");
        }
        for (Child child : children.subList(1, children.size())) {
            table.append(" | ").append(child.label).append(" against ").append(base.label);
            rule.append("|--:");
        }
        table.append(" | goal | |\n").append(rule).append("|---|---|\n");
        for (int c = 0; c < TURNS.size(); c++) {
            Turn turn = TURNS.get(c);
            double[] medians = new double[children.size()];
            for (int v = 0; v < children.size(); v++) {
                medians[v] = median(nanos[c][v]);
            }
            table.append("| ").append(turn.label());
            for (double m : medians) {
                table.append(" | ").append(Table.ns(m));
            }
            StringBuilder verdicts = new StringBuilder();
            for (int v = 1; v < children.size(); v++) {
                double[] ratios = new double[rounds];
                double[] added = new double[rounds];
                for (int r = 0; r < rounds; r++) {
                    ratios[r] = nanos[c][v][r] / nanos[c][0][r];
                    added[r] = nanos[c][v][r] - nanos[c][0][r];
                }
                double ratio = median(ratios);
                double[] range = range(ratios);
                String against = String.format("%.2f (%.2f to %.2f)", ratio, range[0], range[1]);
                boolean met = ratio <= turn.ratio();
                if (turn.addedNanos() > 0) {
                    double[] spread = range(added);
                    against = String.format("%+.2f µs (%+.2f to %+.2f), %.2fx",
                            median(added) / 1000, spread[0] / 1000, spread[1] / 1000, ratio);
                    met = median(added) <= turn.addedNanos();
                }
                System.out.printf("%s, %s: %s against %s, %s; of the medians %+.2f µs, %.2fx%n",
                        turn.label(), children.get(v).label, Table.ns(medians[v]), base.label,
                        Table.ns(medians[0]), (medians[v] - medians[0]) / 1000,
                        medians[v] / medians[0]);
                table.append(" | ").append(against);
                if (!turn.goal().isEmpty()) {
                    verdicts.append(verdicts.length() == 0 ? "" : ", ")
                            .append(met ? "met" : "missed");
                    if (children.size() > 2) {
                        verdicts.append(" (").append(children.get(v).label).append(")");
                    }
                }
            }
            table.append(" | ").append(turn.goal()).append(" | ").append(verdicts).append(" |\n");
        }
        System.out.println();
        System.out.print(table);
        System.out.println();
        for (Child child : children) {
            if (child.surrogate.isPresent()) {
                System.out.printf("surrogate of %s: %.2f ms CPU in %.1f s idle between its JVM's "
                        + "turns (%d pauses, %.0f µs each, %.4f %%); %.1f s CPU in %.1f s of "
                        + "its JVM's turns%n", child.label, child.idleCpu / 1e6,
                        child.idleWall / 1e9, child.pauses, child.idleCpu / 1e3 / child.pauses,
                        100.0 * child.idleCpu / child.idleWall, child.busyCpu / 1e9,
                        child.busyWall / 1e9);
                System.out.printf("surrogate of %s: %.0f µs CPU in %d s without a call, a second "
                        + "after the last%n", child.label, child.quietCpu / 1e3, QUIET_SECONDS);
            }
        }
        String out = System.getProperty("bench.turns");
        if (out != null) {
            Path path = Path.of(out);
            Files.createDirectories(path.toAbsolutePath().getParent());
            Files.writeString(path, table);
        }
    }

    static double median(double[] values) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        int n = sorted.length;
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }

    static double[] range(double[] values) {
        return new double[] {Arrays.stream(values).min().orElseThrow(),
                Arrays.stream(values).max().orElseThrow()};
    }

    /** A JVM that takes turns: its process, the lines it answers on, its surrogate's CPU. */
    static final class Child {
        final String label;
        final Process process;
        final BufferedReader in;
        final Writer out;
        String jvm;
        Optional<ProcessHandle> surrogate = Optional.empty();
        long idleCpu;
        long idleWall;
        long busyCpu;
        long busyWall;
        int pauses;
        long quietCpu;
        private long lastCpu;
        private long lastWall;

        private Child(String label, Process process) {
            this.label = label;
            this.process = process;
            in = new BufferedReader(new InputStreamReader(process.getInputStream(),
                    StandardCharsets.UTF_8));
            out = process.outputWriter(StandardCharsets.UTF_8);
        }

        static Child start(String jvm, long millis) throws IOException {
            int eq = jvm.indexOf('=');
            String[] fields = jvm.substring(eq + 1).split(",");
            if (eq <= 0 || fields.length < 2) {
                throw new IllegalArgumentException("not label=jdk,library-path[,option]...: "
                        + jvm);
            }
            List<String> command = new ArrayList<>(List.of(fields[0] + "/bin/java", "-Xms1g",
                    "-Xmx1g", "-XX:+AlwaysPreTouch", "-Djava.library.path=" + fields[1]));
            command.addAll(Arrays.asList(fields).subList(2, fields.length));
            command.addAll(List.of("-cp", System.getProperty("java.class.path"),
                    Turns.class.getName(), "--child", Long.toString(millis)));
            Process p = new ProcessBuilder(command)
                    .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            return new Child(jvm.substring(0, eq), p);
        }

        /** The child's next reply, its words after "turns"; other lines go to stderr. */
        String reply() throws IOException {
            String line;
            while ((line = in.readLine()) != null) {
                if (line.startsWith("turns ")) {
                    return line.substring(6);
                }
                System.err.println(label + ": " + line);
            }
            throw new IOException(label + " ended (exit status " + waitForExit() + ")");
        }

        private int waitForExit() {
            try {
                return process.waitFor();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return -1;
            }
        }

        void awaitReady() throws IOException {
            String ready = reply();
            if (!ready.startsWith("ready ")) {
                throw new IOException(label + " answers " + ready);
            }
            jvm = ready.substring(6);
            surrogate = process.toHandle().children()
                    .filter(h -> h.info().command().orElse("").endsWith("quvwapi-surrogate"))
                    .findFirst();
        }

        void startIdle() {
            lastCpu = surrogateCpu();
            lastWall = System.nanoTime();
        }

        /** Nanoseconds per call of case c, timed by the child for one turn. */
        double time(int c) throws IOException {
            long cpu = surrogateCpu();
            long wall = System.nanoTime();
            idleCpu += cpu - lastCpu;
            idleWall += wall - lastWall;
            pauses++;
            out.write("time " + c + "\n");
            out.flush();
            double nanos = Double.parseDouble(reply());
            lastCpu = surrogateCpu();
            lastWall = System.nanoTime();
            busyCpu += lastCpu - cpu;
            busyWall += lastWall - wall;
            return nanos;
        }

        void end() throws IOException {
            out.write("end\n");
            out.flush();
            String done = reply();
            int status = waitForExit();
            if (!done.equals("done") || status != 0) {
                throw new IOException(label + " ends with " + done + ", exit status " + status);
            }
        }

        /**
         * The surrogate's CPU time so far in nanoseconds, the run time of each of its threads
         * (schedstat), or 0 without a surrogate.
         */
        long surrogateCpu() {
            if (surrogate.isEmpty()) {
                return 0;
            }
            long sum = 0;
            Path tasks = Path.of("/proc", Long.toString(surrogate.get().pid()), "task");
            try (DirectoryStream<Path> threads = Files.newDirectoryStream(tasks)) {
                for (Path thread : threads) {
                    try {
                        String stat = Files.readString(thread.resolve("schedstat"));
                        sum += Long.parseLong(stat.substring(0, stat.indexOf(' ')));
                    } catch (NoSuchFileException ended) {
                        // A thread that ended since the listing.
                    }
                }
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
            return sum;
        }
    }

    /**
     * The child: checks every case (see {@link Agreement}), says it is ready, then times the
     * case each "time c" line names for one turn and answers with nanoseconds per call, until
     * "end". Replies go to the standard output, which nothing else writes to.
     */
    static void child(long millis) throws IOException {
        PrintStream reply = new PrintStream(new FileOutputStream(FileDescriptor.out), true,
                StandardCharsets.UTF_8);
        System.setOut(System.err);
        Case[] cases = new Case[TURNS.size()];
        for (int c = 0; c < cases.length; c++) {
            cases[c] = TURNS.get(c).make().get();
            Agreement.check(cases[c]);
        }
        reply.println("turns ready " + System.getProperty("java.vm.name") + " "
                + System.getProperty("java.runtime.version") + " ("
                + System.getProperty("os.arch") + ")");
        BufferedReader commands = new BufferedReader(new InputStreamReader(System.in,
                StandardCharsets.UTF_8));
        String line;
        while ((line = commands.readLine()) != null) {
            if (line.equals("end")) {
                Agreement.nothingLeft("the turns");
                StandIn.reset();
                reply.println("turns done");
                return;
            }
            int c = Integer.parseInt(line.substring("time ".length()));
            reply.println("turns " + Interleaved.time(cases[c], Way.BRIDGE, millis));
        }
        throw new IOException("the driver ended before it said end");
    }
}
